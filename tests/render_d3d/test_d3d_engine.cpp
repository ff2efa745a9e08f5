// The accelerated-mode engine end to end, headless on the Direct3D stand-in:
// tile sets as textures, layers drawn from their vertex buffers and compared
// with the software mode's frame of the same world; device loss and recovery,
// screen captures, the minimum requirements and the layer buffers' layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "formats/DGPngImage.h"
#include "formats/DGPngWriter.h"
#include "formats/TSClass.h"
#include "platform/d3d9/internal/D3D9TestHooks.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_d3d/DGDirect3DObjects.h"
#include "render_d3d/DGLayerDirect3D.h"
#include "render_d3d/DGSpriteDirect3D.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"
#include "render_d3d/DGFontDirect3D.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteItemInstance.h"
#include "sprites/DGSpriteObject.h"
#include "text/DGFont.h"
#include "text/DGOverlay.h"
#include "text/DGTextArea.h"

namespace {

// Used both as the tile set header's transparent value and as the colour Art returns for the keyed
// half of pattern 2.
constexpr uint32_t Key = 0xFF00FF; // the tile sets' transparent colour
// Every frame read back is checked against these sizes, and Differences reports pixel coordinates
// using W.
constexpr int W = 64, H = 48;      // 4 : 3, which the accelerated mode requires

// Gives each tile a distinct pattern chosen by tile % 4, so a tile drawn from the wrong cell,
// texel or orientation shows up in a comparison. Pattern 0 ramps red with x and green with y over
// blue 0x40, and pattern 1 ramps green and blue over red 0x80. Pattern 2 is keyed out for x < 4.
// Other tiles get a red byte of 0x20 + tile, so tiles 3 and 7 differ. For tile 0 at (2, 3) the
// colour is 0x203040.
uint32_t Art(int tile, int x, int y) {
    switch (tile % 4) {
    case 0:
        return uint32_t((x * 16) << 16 | (y * 16) << 8 | 0x40);
    case 1:
        return uint32_t(0x80 << 16 | (x * 20) << 8 | (y * 20));
    case 2:
        return x < 4 ? Key : 0x102030u; // left half keyed out
    default:
        return uint32_t(0x20 + tile) << 16 | 0xC000u | uint32_t(x + y);
    }
}

// Builds an n-tile set of w x h 24-bit tiles with Art's patterns and saves it to file, returning
// false on the first failure. Tile 0's pixels go into the tile New made, and each later tile is
// appended.
bool WriteTileSet(std::string const &file, int internalID, int n, int w, int h) {
    TSClass ts;
    if (!ts.New(internalID, w, h, 24)) return false;
    ts.GetHeader()->ChangeTransparentValue(int(Key));
    // One tile's pixels at three bytes each, reused for every tile because each pass rewrites all
    // of it.
    std::vector<unsigned char> px(size_t(w) * h * 3);
    for (int t = 0; t < n; t++) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t c = Art(t, x, y);
                unsigned char *p = &px[(size_t(y) * w + x) * 3];
                // Stores the colour's red byte first, then green, then blue.
                p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
            }
        bool ok = t == 0 ? ts.GetTiles()->GetTile(0)->ChangeGraphicData(px.data())
                         : ts.GetTiles()->Add(px.data(), nullptr, nullptr, -1);
        if (!ok) return false;
    }
    // The file is opened only after every tile succeeded, so a failed build writes no file.
    FILE *f = fopen(file.c_str(), "wb");
    if (!f) return false;
    bool ok = ts.SaveTileSet(f);
    fclose(f);
    return ok;
}

// A 24-bit PCX of w x h pixels from a colour function.
bool WritePcx(std::string const &file, int w, int h, std::function<uint32_t(int, int)> color) {
    std::vector<unsigned char> b(128, 0);
    // PCX header: manufacturer 10, version 5, run-length encoding, 8 bits per plane. The window's
    // maximum x and y that follow are the last column and row, not the size.
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
    auto put16 = [&](int off, int v) { b[off] = v & 0xFF, b[off + 1] = (v >> 8) & 0xFF; };
    put16(8, w - 1);
    put16(10, h - 1);
    // Three colour planes: red, green and blue.
    b[65] = 3;
    // Bytes per plane line must be even, so an odd width gets one pad byte: w = 15 gives a line of
    // 16.
    int line = w + (w & 1);
    put16(66, line);
    put16(68, 1);
    // Each row is stored as its red plane line, then green, then blue. Plane 0 shifts by 16 to
    // take red, plane 2 by 0 to take blue, and pad bytes are zero.
    for (int y = 0; y < h; y++)
        for (int plane = 0; plane < 3; plane++)
            for (int x = 0; x < line; x++) {
                unsigned char v = x < w ? (color(x, y) >> (16 - 8 * plane)) & 0xFF : 0;
                // In run-length PCX a byte with both top bits set is a run count. A literal of
                // 0xC0 or more therefore goes out as a run of one (0xC1) followed by the value,
                // while smaller values are written as they are.
                if (v >= 0xC0) b.push_back(0xC1);
                b.push_back(v);
            }
    FILE *f = fopen(file.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose's result counts too, since buffered bytes may only reach the file there; both steps
    // must succeed.
    return fclose(f) == 0 && ok;
}

// Turns an error into its message, or an empty string when it has none, so tests compare messages
// as strings and an empty result means success.
std::string Msg(DGError const &e) {
    return e.GetErrorMessage() ? e.GetErrorMessage() : "";
}

// Packs a layer cell with the tile index in the high 16 bits and settings in the low 16. Cell(3,
// 6) is 0x00030006; with no settings the cell just names the tile.
uint32_t Cell(int tile, int settings = 0) {
    return uint32_t(tile) << 16 | uint32_t(settings);
}

// Reaches what tests need of the accelerated engine.
class D3DEngine : public DGraphicsEngineDirect3D {
public:
    explicit D3DEngine(DGDirect3DInit init) : DGraphicsEngineDirect3D(init) {}
    using DGraphicsEngineDirect3D::ReadPresentedFrame;
    using DGraphicsEngineDirect3D::ResolutionSupported;
};

// Puts the stand-in's global hooks back however a test ends.
struct HookReset {
    // As the fixture's first member this is destroyed after the others, so a test that stops at a
    // failed assertion still leaves every hook off for the next test.
    ~HookReset() {
        dg2d::d3d9::TestFailDirect3DCreate(false);
        dg2d::d3d9::TestFailCreateDevice(-1, 0);
        dg2d::d3d9::TestFailCreateResource(-1, 0);
        dg2d::d3d9::TestSetCapsFilter(nullptr);
        dg2d::d3d9::TestSetDirectXVersion(0);
    }
};

struct D3DEngineTest : ::testing::Test {
    HookReset hooks;
    std::string dir, oldDir;
    HWND window = nullptr, softWindow = nullptr;
    D3DEngine *engine = nullptr;
    DGraphicsEngineDirectDraw *soft = nullptr;
    int liveBefore = 0;

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        // mkdtemp fills in the Xs in place, giving each test its own empty directory for its files
        // and for the software engine's log.
        char tmpl[] = "/tmp/dg2d-d3dXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The software engine writes its performance log into the current directory.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Taken after the directory change and before any engine exists, so every object counted
        // later belongs to this test.
        liveBefore = dg2d::d3d9::TestLiveObjects();
    }
    void TearDown() override {
        // Engines are deleted before the windows they draw to, and before the leak check, since
        // the objects they still hold count as live until then.
        delete engine;
        engine = nullptr;
        delete soft;
        soft = nullptr;
        DGDestroyWindow(window);
        DGDestroyWindow(softWindow);
        EXPECT_EQ(dg2d::d3d9::TestLiveObjects(), liveBefore) << "a Direct3D object leaked";
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        // The path comes from mkdtemp's fixed template, so quoting it for the shell is enough.
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    std::string File(std::string const &n) { return dir + "/" + n; }

    // Opens a w x h window, makes the accelerated engine for it and initializes it at 32-bit
    // colour with a black back buffer. The error is returned rather than asserted, so tests can
    // also check failures; window and engine are kept for TearDown either way.
    DGError Start(int w = W, int h = H) {
        window = DGCreateWindow("d3d", w, h, true);
        EXPECT_NE(window, nullptr);
        DGDirect3DInit init;
        init.mainWindow = window;
        engine = new D3DEngine(init);
        DGraphicsEngineInit settings;
        settings.horizResolution = w;
        settings.vertResolution = h;
        settings.colorDepth = 32;
        settings.backBufferColor = 0x000000;
        return engine->Initialize(&settings);
    }

    void StartSoft() {
        // The same settings for the software engine on its own window, so both modes draw the same
        // size and background; here a failure stops the test.
        softWindow = DGCreateWindow("soft", W, H, false);
        ASSERT_NE(softWindow, nullptr);
        DGDirectDrawInit init;
        init.mainWindow = softWindow;
        soft = new DGraphicsEngineDirectDraw(init);
        DGraphicsEngineInit settings;
        settings.horizResolution = W;
        settings.vertResolution = H;
        settings.colorDepth = 32;
        settings.backBufferColor = 0x000000;
        DGError e = soft->Initialize(&settings);
        ASSERT_FALSE(e.IsError()) << Msg(e);
    }

    // The test world: two wrapping layers of 8 x 8 tiles (the back one
    // scrolling at half speed, even cameras keep it on whole pixels), mirrored, turned, keyed and
    // animated tiles, shown through a viewport that covers the screen but its first column and row.
    // Tiles are set before the level is shown: the accelerated mode builds its buffers when a layer
    // is bound to a viewport.
    void BuildScene(DGraphicsEngine *e, double camX, double camY) {
        std::string f = File("tiles.dts");
        // Five 8 x 8 tiles. Tile 4 repeats pattern 0, so the animation below alternates between
        // visibly different patterns.
        ASSERT_TRUE(WriteTileSet(f, 7, 5, 8, 8));
        // Loaded as the engine's tile set 1.
        DGError err = e->LoadTileSet(f.data(), 1);
        ASSERT_FALSE(err.IsError()) << Msg(err);
        DGTileAnimSequence *seq = e->GetTileSet(1)->AddAnimSequence();
        ASSERT_NE(seq, nullptr);
        // The sequence shows tile 4 and then tile 1, each for 100 time units.
        seq->Add(DGTileAnimTile(4, 100));
        seq->Add(DGTileAnimTile(1, 100));
        // Level 5 holds two layers of 10 x 8 cells and names internal ID 7, the one the tile set
        // was written with.
        ASSERT_FALSE(e->NewLevel(3, 7, 10, 8, 2, 5).IsError());
        DGLevel *level = e->GetLevel(5);
        DGLayer *front = level->GetLayer(0), *back = level->GetLayer(1);
        for (int i = 0; i < 2; i++)
            level->GetLayer(i)->GetSettings()[0] |= DGLayerSettingDrawn;
        // A checkerboard of tiles 0 and 3 fills the back layer, so the scene covers the viewport;
        // the comparison test's lit-pixel check relies on this.
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 10; x++)
                back->SetTile(x, y, Cell((x + y) % 2 ? 0 : 3));
        back->SetTile(5, 2, Cell(3, 6));
        back->SetScrollTypeX(3);
        back->SetScrollTypeY(3);
        back->SetConstantScroll(DPoint(500, 500));
        front->SetTile(1, 0, Cell(1, 2));
        front->SetTile(2, 1, Cell(1, 4));
        front->SetTile(3, 2, Cell(2));
        front->SetTile(9, 3, Cell(2, 2));
        front->SetTile(0, 4, Cell(4)); // animated
        front->SetTile(6, 7, Cell(3));
        front->SetTile(4, 5, 0xFFFF0006);
        ASSERT_FALSE(e->CreateViewPort(0, tagRECT{1, 1, W - 1, H - 1}, W, H).IsError());
        ASSERT_FALSE(e->SetViewPortLevel(0, 5).IsError());
        // Only a starting camera; the comparison test moves it for each case.
        e->SetCameraPos(0, camX, camY);
    }

    // Advances to time, updates the world and interpolates fully to the new state. Both modes go
    // through the same three calls, so their frames match for the same time.
    static void Step(DGraphicsEngine *e, unsigned time) {
        e->SetTime(time);
        e->UpdateFrame();
        e->Interpolate(1.0f);
    }

    // Draws one frame at time on the accelerated engine and reads back what was presented,
    // expecting W x H. Failures are recorded, but the pixels are still returned.
    std::vector<uint32_t> D3DFrame(unsigned time = 1000) {
        Step(engine, time);
        DGError e = engine->DrawFrame();
        EXPECT_FALSE(e.IsError()) << Msg(e);
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        e = engine->ReadPresentedFrame(&px, &w, &h);
        EXPECT_FALSE(e.IsError()) << Msg(e);
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        return px;
    }

    // The software counterpart reads the frame from its window instead of from the engine.
    std::vector<uint32_t> SoftFrame(unsigned time = 1000) {
        Step(soft, time);
        DGError e = soft->DrawFrame();
        EXPECT_FALSE(e.IsError()) << Msg(e);
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(DGReadPresentedFrame(softWindow, &px, &w, &h));
        return px;
    }
};

// Counts pixels whose channels differ by more than tolerance, reporting the first few.
int Differences(std::vector<uint32_t> const &a, std::vector<uint32_t> const &b, int tolerance) {
    // Frames of different sizes return -1, which never equals the 0 that tests expect.
    if (a.size() != b.size()) return -1;
    int bad = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int shift = 0; shift < 24; shift += 8) {
            int d = int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF);
            if (d > tolerance || d < -tolerance) {
                // Only the first five differing pixels are reported, with coordinates computed for
                // a W-wide frame.
                if (bad < 5)
                    ADD_FAILURE() << "pixel (" << i % W << ", " << i / W << "): " << std::hex
                                  << (a[i] & 0xFFFFFF) << " against " << (b[i] & 0xFFFFFF);
                bad++;
                // One differing channel is enough: the pixel counts once, not once per channel.
                break;
            }
        }
    return bad;
}

// Tiles drawn one texel to one pixel with texel centres on pixel centres:
// filtering reads single texels, so both modes agree on every pixel (exactly
// on llvmpipe; a GPU's filter may round one step off in a channel).
constexpr int Tolerance = 1;

TEST_F(D3DEngineTest, LayersDrawAsTheSoftwareModeDrawsThem) {
    ASSERT_FALSE(Start().IsError());
    StartSoft();
    // Cases run in order on one pair of scenes, and each sets the camera and time for both
    // engines.
    struct Case {
        const char *what;
        double camX, camY;
        unsigned time;
    } cases[] = {
        {"camera at the origin", 0, 0, 1000},
        {"inside the map, animated tile on its second frame", 14, 22, 1150},
        {"across both seams of the wrapping layers", 70, 50, 1000},
        {"left of and above the map", -12, -6, 1000},
    };
    // Both scenes are built once with the camera at the origin; only camera and time change per
    // case.
    BuildScene(engine, 0, 0);
    BuildScene(soft, 0, 0);
    for (auto const &c : cases) {
        SCOPED_TRACE(c.what);
        engine->SetCameraPos(0, c.camX, c.camY);
        soft->SetCameraPos(0, c.camX, c.camY);
        // Both engines draw at the same time, so the animated tile shows the same frame in each.
        std::vector<uint32_t> hw = D3DFrame(c.time), sw = SoftFrame(c.time);
        ASSERT_EQ(hw.size(), sw.size());
        // Counts pixels in the software frame that are not black. Requiring more than half of 64 x
        // 48, over 1536, keeps both modes from passing by agreeing on an empty screen.
        int lit = 0;
        for (uint32_t p : sw)
            lit += (p & 0xFFFFFF) != 0;
        EXPECT_GT(lit, W * H / 2) << "the scene fills the viewport";
        EXPECT_EQ(Differences(hw, sw, Tolerance), 0);
    }
}

TEST_F(D3DEngineTest, DeviceLostEveryFewFramesKeepsFramesComingAndCaptureFailsMeanwhile) {
    ASSERT_FALSE(Start().IsError());
    BuildScene(engine, 14, 22);
    // The frame before any loss, compared with the first frame after the last recovery.
    std::vector<uint32_t> reference = D3DFrame();
    DGDirect3DObjects *objects = engine->GetD3DObjects();
    // Counts taken once the scene is drawn, so recovery must recreate exactly what was there, no
    // more and no less.
    const int textures = objects->GetTextureCount(), buffers = objects->GetVertexBufferCount();
    const int live = dg2d::d3d9::TestLiveObjects();
    std::string capture = File("capture.png");
    int lostCaptures = 0, shown = 0;
    for (int frame = 0; frame < 24; frame++) {
        // A loss is armed at frames 0, 6, 12 and 18. Each leaves the device not ready for two
        // frames, so 24 frames give 8 lost and 16 shown.
        if (frame % 6 == 0) dg2d::d3d9::TestLoseDeviceAtPresent(objects->GetDevice(), 1, 2);
        Step(engine, 1000);
        // DrawFrame reports no error while the device is lost; the test sees the loss only through
        // IsD3DDeviceReady.
        DGError e = engine->DrawFrame();
        ASSERT_FALSE(e.IsError()) << Msg(e) << " at frame " << frame;
        if (!engine->IsD3DDeviceReady()) {
            e = engine->ScreenCapture(capture.data());
            EXPECT_EQ(Msg(e), "Failed to Capture the Screen\nCause: The Direct3D Device Is Lost");
            // access returns -1 when the file is absent; no capture has succeeded yet in this
            // test.
            EXPECT_EQ(access(capture.c_str(), F_OK), -1) << "a failed capture writes nothing";
            lostCaptures++;
            continue;
        }
        shown++;
    }
    EXPECT_EQ(lostCaptures, 8) << "each loss skips the frame it happened in and the next";
    EXPECT_EQ(shown, 16);
    EXPECT_EQ(Differences(D3DFrame(), reference, 0), 0) << "the reset world draws as before";
    EXPECT_EQ(objects->GetTextureCount(), textures);
    EXPECT_EQ(objects->GetVertexBufferCount(), buffers);
    EXPECT_EQ(dg2d::d3d9::TestLiveObjects(), live) << "recreation leaks nothing";

    // With the device back, the capture is a PNG of the screen.
    DGError e = engine->ScreenCapture(capture.data());
    ASSERT_FALSE(e.IsError()) << Msg(e);
    FILE *f = fopen(capture.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    DGPngImage img;
    EXPECT_TRUE(img.Load(f, true)) << img.GetLoadError();
    fclose(f);
    EXPECT_GT(img.width, 0);
}

TEST_F(D3DEngineTest, LevelShownWhileTheDeviceIsLostDrawsOnceItIsBack) {
    ASSERT_FALSE(Start().IsError());
    BuildScene(engine, 14, 22);
    std::vector<uint32_t> reference = D3DFrame();
    // The next DrawFrame leaves the device not ready, as the assertions below require.
    dg2d::d3d9::TestLoseDeviceAtPresent(engine->GetD3DObjects()->GetDevice(), 1, 2);
    Step(engine, 1000);
    ASSERT_FALSE(engine->DrawFrame().IsError());
    ASSERT_FALSE(engine->IsD3DDeviceReady());
    // Shown again (and a layer added) while no vertex buffer can be made.
    ASSERT_FALSE(engine->SetViewPortLevel(0, -1).IsError());
    ASSERT_FALSE(engine->SetViewPortLevel(0, 5).IsError());
    DGLevel *level = engine->GetLevel(5);
    // The new layer 2 holds no tiles, so once it draws, the frame still matches the reference.
    ASSERT_TRUE(level->InsertLayer(2, 7, 10, 8));
    engine->SetCameraPos(0, 14, 22);
    // Three frames give the device time to come back, and the assertion after the loop requires
    // that it did.
    for (int frame = 0; frame < 3; frame++) {
        Step(engine, 1000);
        DGError e = engine->DrawFrame();
        ASSERT_FALSE(e.IsError()) << Msg(e) << " at frame " << frame;
    }
    ASSERT_TRUE(engine->IsD3DDeviceReady());
    EXPECT_EQ(Differences(D3DFrame(), reference, 0), 0) << "every layer draws again";
}

TEST_F(D3DEngineTest, FailedCaptureLeavesAnEarlierFileWhole) {
    ASSERT_FALSE(Start().IsError());
    BuildScene(engine, 0, 0);
    D3DFrame();
    std::string capture = File("capture.png");
    // A first capture succeeds, so a file exists before the device is lost.
    ASSERT_FALSE(engine->ScreenCapture(capture.data()).IsError());
    dg2d::d3d9::TestLoseDeviceAtPresent(engine->GetD3DObjects()->GetDevice(), 1, 2);
    Step(engine, 1000);
    ASSERT_FALSE(engine->DrawFrame().IsError());
    ASSERT_FALSE(engine->IsD3DDeviceReady());
    EXPECT_TRUE(engine->ScreenCapture(capture.data()).IsError());
    EXPECT_EQ(access(capture.c_str(), F_OK), 0) << "the earlier capture is kept";
    std::string nowhere = File("no/such/folder/capture.png");
    EXPECT_FALSE(engine->RecoverD3DDevice()) << "still lost for one more query";
    EXPECT_TRUE(engine->RecoverD3DDevice());
    // With the device back, the capture fails only because the folder does not exist, and the
    // error comes from the save step.
    EXPECT_EQ(Msg(engine->ScreenCapture(nowhere.data())), "Failed to Save Screen Capture to File");
}

void NoSecondTexture(D3DCAPS9 *c) {
    c->MaxSimultaneousTextures = 1;
    c->TextureCaps &= ~D3DPTEXTURECAPS_ALPHA; // not reached: textures are checked first
}
void NoAlpha(D3DCAPS9 *c) {
    c->TextureCaps &= ~D3DPTEXTURECAPS_ALPHA;
}
// Powers of two required without the conditional exception, so non-power-of-two sizes are refused.
void PowerOfTwoOnly(D3DCAPS9 *c) {
    c->TextureCaps |= D3DPTEXTURECAPS_POW2;
    c->TextureCaps &= ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
}
void SquareOnly(D3DCAPS9 *c) {
    c->TextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
}
void NoClamp(D3DCAPS9 *c) {
    c->TextureAddressCaps &= ~D3DPTADDRESSCAPS_CLAMP;
}
void NoWrap(D3DCAPS9 *c) {
    c->TextureAddressCaps &= ~D3DPTADDRESSCAPS_WRAP;
}
void NoSrcAlpha(D3DCAPS9 *c) {
    c->SrcBlendCaps &= ~D3DPBLENDCAPS_SRCALPHA;
}
void NoInvSrcAlpha(D3DCAPS9 *c) {
    c->DestBlendCaps &= ~D3DPBLENDCAPS_INVSRCALPHA;
}

TEST_F(D3DEngineTest, InitializationChecksTheMinimumRequirements) {
    struct Case {
        void (*filter)(D3DCAPS9 *);
        const char *detail;
    } cases[] = {
        {NoSecondTexture, "Fewer Than Two Simultanoues Textures Supported"},
        {NoAlpha, "Texture Alpha Blending Not Supported"},
        {PowerOfTwoOnly, "Non Power-of-Two Texture Are Not Conditionally Supported"},
        {SquareOnly, "Non Square Textures Are Not Supported"},
        {NoClamp, "Texture Clamping Not Supported"},
        {NoWrap, "Texture Wrapping Not Supported"},
        {NoSrcAlpha, "Source Alpha Blending Not Supported"},
        {NoInvSrcAlpha, "Destination Alpha Blending Not Supported"},
    };
    window = DGCreateWindow("d3d", W, H, true);
    DGDirect3DInit init;
    init.mainWindow = window;
    DGraphicsEngineInit settings;
    settings.horizResolution = W;
    settings.vertResolution = H;
    settings.colorDepth = 32;
    for (auto const &c : cases) {
        dg2d::d3d9::TestSetCapsFilter(c.filter);
        DGraphicsEngineDirect3D e(init);
        // Each case uses a fresh engine. The message is a common prefix followed by the detail of
        // the failed requirement.
        EXPECT_EQ(Msg(e.Initialize(&settings)),
                  std::string("Primary Video Card Fails To Meet Minimum System Requirements\n"
                              "Details: ") +
                      c.detail);
        EXPECT_FALSE(e.IsInitialized());
    }
    // The filter is off before the version and creation checks, so only those fail.
    dg2d::d3d9::TestSetCapsFilter(nullptr);

    // The engine refuses this reported DirectX version. rfind at position 0 returns 0 exactly when
    // the message begins with the given text, so only the start of the message is checked.
    dg2d::d3d9::TestSetDirectXVersion(0x00040008);
    {
        DGraphicsEngineDirect3D e(init);
        EXPECT_EQ(Msg(e.Initialize(&settings))
                      .rfind("This game requires DirectX 9.0 or above for "
                             "3D accelerated mode.\nYou can download",
                             0),
                  0u);
    }
    // This version is accepted, so the failure now comes from creating the Direct3D object.
    dg2d::d3d9::TestSetDirectXVersion(0x00040009);
    dg2d::d3d9::TestFailDirect3DCreate(true);
    {
        DGraphicsEngineDirect3D e(init);
        EXPECT_EQ(Msg(e.Initialize(&settings)), "Direct3D Object Creation Failure");
    }
    dg2d::d3d9::TestFailDirect3DCreate(false);
    // With this hook setting the next engine's device creation fails, and the engine after it
    // initializes normally.
    dg2d::d3d9::TestFailCreateDevice(0, 1);
    {
        DGraphicsEngineDirect3D e(init);
        EXPECT_EQ(Msg(e.Initialize(&settings)), "Failure To Create Primary Direct3D Device");
        // An engine whose initialization failed refuses captures.
        EXPECT_EQ(Msg(e.ScreenCapture(File("x.png").data())), "Direct3D Not Initialized");
    }
    {
        DGraphicsEngineDirect3D e(init);
        DGError err = e.Initialize(&settings);
        EXPECT_FALSE(err.IsError()) << Msg(err);
        EXPECT_TRUE(e.IsD3DDeviceReady());
    }
}

TEST_F(D3DEngineTest, ResolutionsTexturesAndFade) {
    ASSERT_FALSE(Start().IsError());
    struct Res {
        int w, h;
        bool ok;
    } res[] = {{640, 480, true},   {1280, 1024, true}, {1680, 1050, true},
               {1280, 720, false}, {1280, 768, false}, {480, 640, false}};
    for (auto const &r : res)
        EXPECT_EQ(engine->ResolutionSupported(r.w, r.h), r.ok) << r.w << " x " << r.h;

    DGDirect3DObjects *objects = engine->GetD3DObjects();
    // Asked for 33 x 17, the texture is made 34 x 18: each odd size is rounded up to even, both in
    // the object's fields and in the texture itself.
    std::unique_ptr<DGDirect3DTexture> t(
        objects->CreateTexture(33, 17, false, 0, 0, D3DFMT_A8R8G8B8));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 34);
    EXPECT_EQ(t->height, 18);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(t->texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 34u);
    EXPECT_EQ(desc.Height, 18u);

    struct Fade {
        float f;
        int want;
    } fades[] = {{1.5f, 255}, {-0.1f, 0}, {0.5f, 127}, {0.0f, 0}};
    for (auto const &f : fades) {
        objects->ChangeGammaFade(f.f);
        EXPECT_EQ(objects->GetGammaFade(), f.want) << f.f;
    }
    // A full fade draws the screen black over the world.
    BuildScene(engine, 0, 0);
    objects->ChangeGammaFade(1.0f);
    std::vector<uint32_t> px = D3DFrame();
    for (uint32_t p : px)
        ASSERT_EQ(p & 0xFFFFFF, 0u);
}

TEST_F(D3DEngineTest, LayerBuffersCoverTheMapAndTheWrapMargin) {
    // A 320 x 240 screen with 32 x 32 tiles, so a 10 x 8 map is 320 x 256 pixels.
    ASSERT_FALSE(Start(320, 240).IsError());
    std::string f = File("big.dts");
    ASSERT_TRUE(WriteTileSet(f, 9, 3, 32, 32));
    ASSERT_FALSE(engine->LoadTileSet(f.data(), 2).IsError());
    ASSERT_FALSE(engine->NewLevel(4, 9, 10, 8, 2, 6).IsError());
    DGLevel *level = engine->GetLevel(6);
    // Layer 1 is set not to wrap, while layer 0 is left as the level made it.
    level->GetLayer(1)->SetWrapping(false, false);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++)
            level->GetLayer(0)->SetTile(x, y, Cell((x + y) % 3));
    ASSERT_FALSE(engine->CreateViewPort(0, tagRECT{0, 0, 319, 239}, 320, 240).IsError());
    ASSERT_FALSE(engine->SetViewPortLevel(0, 6).IsError());
    auto *wrapping = dynamic_cast<DGLayerDirect3D *>(level->GetLayer(0));
    auto *plain = dynamic_cast<DGLayerDirect3D *>(level->GetLayer(1));
    ASSERT_NE(wrapping, nullptr);
    ASSERT_NE(plain, nullptr);
    DGLayerVBuffer *b = wrapping->GetVBuffer(0);
    ASSERT_NE(b, nullptr);
    // The wrapping layer's buffer doubles the map in each direction, to 20 x 16 cells. With four
    // vertices per cell that is 1280 vertices.
    EXPECT_EQ(b->GetColumns(), 20);
    EXPECT_EQ(b->GetRows(), 16);
    EXPECT_EQ(b->GetVertexBuffer()->count, 20 * 16 * 4);
    int cells = 0;
    // Within each row of each tile list the cells are in increasing x, and all lists together
    // count 320 cells.
    for (auto const &list : b->GetTileLists())
        for (auto const &row : list.rows) {
            for (size_t i = 1; i < row.cells.size(); i++)
                EXPECT_LT(row.cells[i - 1].x, row.cells[i].x);
            cells += int(row.cells.size());
        }
    EXPECT_EQ(cells, 20 * 16) << "every cell of the map and the margin shows a tile";
    // The second layer has no tiles: its buffer exists, its lists are empty.
    ASSERT_NE(plain->GetVBuffer(0), nullptr);
    EXPECT_EQ(plain->GetVBuffer(0)->GetColumns(), 10);
    EXPECT_EQ(plain->GetVBuffer(0)->GetRows(), 8);
    // Viewport 3 was never bound, so no buffer matches it.
    EXPECT_EQ(Msg(plain->UnbindFromViewPort(3)), "Could Find Proper Vertex Buffer For Removal");
    EXPECT_FALSE(engine->DrawFrame().IsError());
}

TEST_F(D3DEngineTest, HostVertexFormatTileCallbackAndTileStage) {
    ASSERT_FALSE(Start().IsError());
    BuildScene(engine, 14, 22);
    std::vector<uint32_t> plain = D3DFrame();
    DGLevel *level = engine->GetLevel(5);
    auto *front = dynamic_cast<DGLayerDirect3D *>(level->GetLayer(0));
    ASSERT_NE(front, nullptr);
    IDirect3DDevice9 *device = engine->GetD3DObjects()->GetDevice();

    // The lists' memory, summed over the layer's buffers (a second viewport
    // of the same size doubles it).
    const long long mem = front->GetVBufferMemUsed();
    EXPECT_EQ(mem, front->GetVBuffer(0)->GetMemUsed());
    EXPECT_GT(mem, 0);
    // A second viewport with the same size and level gets its own buffer, which doubles the
    // memory. Deleting it gives that memory back.
    ASSERT_FALSE(engine->CreateViewPort(1, tagRECT{1, 1, W - 1, H - 1}, W, H).IsError());
    ASSERT_FALSE(engine->SetViewPortLevel(1, 5).IsError());
    EXPECT_EQ(front->GetVBufferMemUsed(), 2 * mem);
    ASSERT_TRUE(engine->DeleteViewPort(1));
    EXPECT_EQ(front->GetVBufferMemUsed(), mem);

    // A host format with a diffuse colour before the texture coordinates draws
    // the same; one without room for the coordinates is refused and changes nothing.
    ASSERT_FALSE(front->SetVBufferType(0x142, 24, 16).IsError());
    EXPECT_EQ(front->GetVBuffer(0)->GetVertexBuffer()->fvf, 0x142ul);
    EXPECT_EQ(front->GetVBuffer(0)->GetVertexBuffer()->stride, 24);
    EXPECT_EQ(Differences(D3DFrame(), plain, 0), 0);
    // Each refused pair leaves the earlier format in place: the stride stays 24 and the frame is
    // unchanged.
    for (auto bad : {std::pair{16ul, 12ul}, std::pair{24ul, 8ul}, std::pair{8ul, 0ul}})
        EXPECT_EQ(Msg(front->SetVBufferType(0x102, bad.first, bad.second)),
                  "Invalid Vertex Buffer Type");
    EXPECT_EQ(front->GetVBuffer(0)->GetVertexBuffer()->stride, 24);
    EXPECT_EQ(Differences(D3DFrame(), plain, 0), 0);

    // The callback gets each visible cell's tile and first vertex with the
    // layer's buffer bound: drawing the cell itself gives the same frame, and
    // skipping every cell leaves only the background.
    int calls = 0;
    bool bound = true;
    // Draws the cell's two-triangle strip from its first vertex, using the buffer and state the
    // engine left bound. It also checks that a stream is bound and that the tile index is below
    // the set's five tiles.
    engine->RegisterDrawTileFunc(DGDrawTileFunc([&](DGraphicsEngine *, DGDrawTileInfo *info) {
        auto *d = static_cast<DGDrawTileInfoD3D *>(info);
        ++calls;
        IDirect3DVertexBuffer9 *vb = nullptr;
        UINT offset = 0, stride = 0;
        // GetStreamSource adds a reference to the buffer it returns, so that reference is released
        // here.
        device->GetStreamSource(0, &vb, &offset, &stride);
        bound = bound && vb && d->tileID < 5;
        if (vb) vb->Release();
        return device->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(d->firstVertex), 2) == D3D_OK;
    }));
    EXPECT_EQ(Differences(D3DFrame(), plain, 0), 0);
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(bound);
    // A callback that draws nothing and returns true leaves every pixel black.
    engine->RegisterDrawTileFunc(
        DGDrawTileFunc([](DGraphicsEngine *, DGDrawTileInfo *) { return true; }));
    for (uint32_t p : D3DFrame())
        ASSERT_EQ(p & 0xFFFFFF, 0u);

    // The tile stage: configured and given the tile's texture only as asked.
    // A level draw puts the default back, so the layer is drawn here by hand.
    IDirect3DBaseTexture9 *seen = nullptr;
    DWORD colorOp = 0, nextOp = 0;
    // Records stage 1's texture and colour operation and stage 2's operation at each tile.
    // GetTexture adds a reference, so the previous texture is released first.
    engine->RegisterDrawTileFunc(DGDrawTileFunc([&](DGraphicsEngine *, DGDrawTileInfo *) {
        if (seen) seen->Release();
        device->GetTexture(1, &seen);
        device->GetTextureStageState(1, D3DTSS_COLOROP, &colorOp);
        device->GetTextureStageState(2, D3DTSS_COLOROP, &nextOp);
        return true;
    }));
    auto drawByHand = [&] {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        engine->GetD3DObjects()->ClipToViewport(0);
        EXPECT_FALSE(front->Draw(0).IsError());
        ASSERT_EQ(device->EndScene(), D3D_OK);
    };
    // Stage 1 is emptied and stage 2 enabled beforehand, so whatever the draw sets is visible
    // afterwards.
    device->SetTexture(1, nullptr);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // With this setting the draw gives stage 1 no texture, sets its colour operation to select the
    // first argument and disables stage 2.
    front->SetTileTextureStage(0x101, true, false);
    EXPECT_EQ(front->GetTileTextureStage(), 0x80000001ul);
    drawByHand();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(colorOp, DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(nextOp, DWORD(D3DTOP_DISABLE));
    // With this setting stage 1 gets the tile's texture, and the colour operation set just before
    // is left as it was.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    front->SetTileTextureStage(1, false, true);
    EXPECT_EQ(front->GetTileTextureStage(), 0x40000001ul);
    drawByHand();
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(colorOp, DWORD(D3DTOP_MODULATE));
    if (seen) seen->Release();
    // An empty callback removes the previous one; the next level draw restores the default stage
    // setting.
    engine->RegisterDrawTileFunc(DGDrawTileFunc());
    EXPECT_EQ(Differences(D3DFrame(), plain, 0), 0);
    EXPECT_EQ(front->GetTileTextureStage(), 0xC0000000ul)
        << "each level draw starts from the default";
}

TEST_F(D3DEngineTest, FullScreenRefreshRatesAndGammaKeepTheWorld) {
    ASSERT_FALSE(Start().IsError());
    BuildScene(engine, 14, 22);
    std::vector<uint32_t> windowed = D3DFrame();
    DGDirect3DObjects *objects = engine->GetD3DObjects();
    const int live = dg2d::d3d9::TestLiveObjects();

    // Full screen and back: managed textures and system-memory layer buffers
    // survive the resets, and the frame is the same.
    DGError e = engine->ChangeFullScreenMode(true);
    ASSERT_FALSE(e.IsError()) << Msg(e);
    EXPECT_TRUE(engine->GetFullScreenMode());
    EXPECT_TRUE(engine->IsInitialized());
    EXPECT_EQ(Differences(D3DFrame(), windowed, 0), 0);
    DTVector<int> *rates = engine->GetRefreshRateList();
    ASSERT_NE(rates, nullptr);
    // Only display modes of the engine's size give rates; any rate can be asked for.
    const int rate = rates->GetCount() > 0 ? (*rates)[0] : 60;
    e = engine->ChangeRefreshRate(rate);
    ASSERT_FALSE(e.IsError()) << Msg(e);
    EXPECT_EQ(engine->GetRefreshRate(), rate);
    EXPECT_EQ(Differences(D3DFrame(), windowed, 0), 0);
    e = engine->ChangeFullScreenMode(false);
    ASSERT_FALSE(e.IsError()) << Msg(e);
    // Asking for the mode already in use is an error.
    EXPECT_EQ(Msg(engine->ChangeFullScreenMode(false)), "Screen Mode Already Chosen");
    EXPECT_EQ(Differences(D3DFrame(), windowed, 0), 0);
    EXPECT_EQ(dg2d::d3d9::TestLiveObjects(), live);

    // A change refused while the device is lost leaves the engine as it was,
    // and frames come back once the device does.
    dg2d::d3d9::TestLoseDeviceAtPresent(objects->GetDevice(), 1, 2);
    Step(engine, 1000);
    ASSERT_FALSE(engine->DrawFrame().IsError());
    ASSERT_FALSE(engine->IsD3DDeviceReady());
    EXPECT_EQ(Msg(engine->ChangeFullScreenMode(true)), "Device is Not Ready");
    EXPECT_FALSE(engine->GetFullScreenMode());
    EXPECT_TRUE(engine->IsInitialized());
    EXPECT_EQ(Msg(engine->ChangeRefreshRate(rate)), "Device is Not Ready");
    // At most three frames for recovery, stopping as soon as the device is ready.
    for (int i = 0; i < 3 && !engine->IsD3DDeviceReady(); i++) {
        Step(engine, 1000);
        ASSERT_FALSE(engine->DrawFrame().IsError());
    }
    EXPECT_EQ(Differences(D3DFrame(), windowed, 0), 0);

    // A fade with an exclusion list cannot spare colours in this mode: it
    // leaves the screen as it is; without one the fade darkens it.
    DTVector<DGGammaExclude> exclude;
    DGGammaExclude white;
    white.level = 255;
    white.red = white.green = white.blue = true;
    exclude.Add(white);
    // With an exclusion list the fade is not applied: the level stays 0 and the frame is
    // unchanged.
    ASSERT_FALSE(engine->CreateGammaFade(1.0f, &exclude).IsError());
    EXPECT_EQ(objects->GetGammaFade(), 0);
    EXPECT_EQ(Differences(D3DFrame(), windowed, 0), 0);
    // Without a list a full fade sets the level to 255.
    ASSERT_FALSE(engine->CreateGammaFade(1.0f, nullptr).IsError());
    EXPECT_EQ(objects->GetGammaFade(), 255);
}

// A 16 x 16 sprite with its origin at (4, 8): column 0 keyed out (the sprite
// surface's first pixel is its key), columns 1 to 7 red, 8 to 15 blue.
uint32_t SpriteArt(int x, int) {
    // The second argument is unused, so every row is the same. Column 0 holds the key colour
    // 0xFF00FF, and the surface takes its key from its first pixel.
    return x == 0 ? 0xFF00FFu : x < 8 ? 0xFF0000u : 0x0000FFu;
}

TEST_F(D3DEngineTest, SpriteItemsAreQuadsPlacedAboutTheirOrigin) {
    ASSERT_FALSE(Start().IsError());
    std::string pcx = File("sprite.pcx");
    ASSERT_TRUE(WritePcx(pcx, 16, 16, SpriteArt));
    // Surface 2. Loading a second file into the same ID fails, and the message names the file.
    ASSERT_FALSE(engine->LoadSpriteSurface(pcx.data(), 2).IsError());
    EXPECT_EQ(Msg(engine->LoadSpriteSurface(pcx.data(), 2)),
              "Surface ID Already In Use\nFile: " + pcx);
    // Sprite 1 is the whole 16 x 16 surface, with its origin at (4, 8).
    ASSERT_TRUE(engine->NewSprite(1, 2, 0, 0, 16, 16, 4, 8));
    // x from 1 to 17 passes the surface's right edge at 16.
    EXPECT_FALSE(engine->NewSprite(3, 2, 1, 0, 16, 16, 0, 0)) << "one pixel beyond the surface";
    EXPECT_FALSE(engine->NewSprite(3, 9, 0, 0, 4, 4, 0, 0)) << "no such surface";
    std::string f = File("tiles.dts");
    ASSERT_TRUE(WriteTileSet(f, 7, 2, 8, 8));
    ASSERT_FALSE(engine->LoadTileSet(f.data(), 1).IsError());
    ASSERT_FALSE(engine->NewLevel(3, 7, 10, 8, 1, 5).IsError());
    engine->GetLevel(5)->SetWrapping(0, false, false);
    ASSERT_FALSE(engine->CreateViewPort(0, tagRECT{0, 0, W - 1, H - 1}, W, H).IsError());
    ASSERT_FALSE(engine->SetViewPortLevel(0, 5).IsError());
    engine->SetCameraPos(0, 0, 0);
    DGSpriteObject *o = engine->NewSpriteObject(1, 0);
    ASSERT_NE(o, nullptr);
    o->NewSpriteObjectItem(DGSpriteNoParent, 1, 0)
        ->CreateSpriteAnimSequence(0, 1, DGSpriteAnimSequenceLoop);
    DGSpriteInstance *inst = engine->NewSpriteInstance(1, 5, 0);
    ASSERT_NE(inst, nullptr);
    DGSpriteItemInstance *item = inst->GetPrimaryItem();
    ASSERT_NE(dynamic_cast<DGSpriteItemInstanceDirect3D *>(item), nullptr);
    item->UseSpriteAnimSequence(0);
    // Origin at (30, 20), so the quad spans x 26..41 and y 12..27, and screen row 14 is the
    // sprite's row 2.
    item->Move(30, 20, false);

    // Row 14 crosses the sprite; what each column shows, left to right.
    auto row = [&](std::vector<uint32_t> const &px) {
        std::vector<uint32_t> r(px.begin() + 14 * W, px.begin() + 15 * W);
        for (auto &p : r)
            p &= 0xFFFFFF;
        return r;
    };
    std::vector<uint32_t> plain = row(D3DFrame()), want(W, 0);
    for (int x = 27; x < 42; x++) // the origin's column 4 lands on x = 30
        want[size_t(x)] = x < 34 ? 0xFF0000u : 0x0000FFu;
    EXPECT_EQ(plain, want);

    // Flipped, the quad's left edge lies 11 pixels left of the origin and
    // the image is mirrored.
    item->SetHorzFlip(true, false);
    std::vector<uint32_t> flipped = row(D3DFrame(1010));
    std::fill(want.begin(), want.end(), 0u);
    // 11 is 16 - 1 - 4: mirrored, the origin's column counts from the right, so the quad spans x
    // 19..34. Columns 15..8 fill x 19..26 in blue, 7..1 fill x 27..33 in red, and keyed column 0
    // lands on x = 34.
    for (int x = 19; x < 34; x++)
        want[size_t(x)] = x < 27 ? 0x0000FFu : 0xFF0000u;
    EXPECT_EQ(flipped, want);

    // Half transparent over the black background.
    item->SetHorzFlip(false, false);
    item->SetAlpha(128);
    std::vector<uint32_t> faded = row(D3DFrame(1020));
    // Alpha 128 of 255 over black gives about half red; green and blue stay zero.
    EXPECT_NEAR(int(faded[30] >> 16), 128, 2);
    EXPECT_EQ(faded[30] & 0xFFFF, 0u);

    // Entirely left of the viewport: not drawn.
    item->SetAlpha(255);
    // With the origin at x = -20 the quad spans x -24..-9, wholly left of the viewport's x = 0, so
    // Draw returns false.
    item->Move(-20, 20, false);
    Step(engine, 1030);
    EXPECT_FALSE(item->Draw());
}

TEST_F(D3DEngineTest, OverlaysAreTintedQuadsOfUserSurfaces) {
    ASSERT_FALSE(Start().IsError());
    std::string pcx = File("overlay.pcx");
    // Green with a black (transparent) right column.
    ASSERT_TRUE(WritePcx(pcx, 8, 4, [](int x, int) { return x == 7 ? 0u : 0x00C000u; }));
    // Surface 4 holds the 8 x 4 image.
    ASSERT_FALSE(engine->LoadBitmapToSurface(pcx.data(), 4, 0, 0, 0xFFFFFFFF).IsError());
    DGOverlay *o = nullptr;
    // A source x from 1 to 9 passes the 8-wide surface.
    EXPECT_EQ(Msg(engine->CreateOverlay(&o, DGBindOnTop, DGBindOnTop, 0, 4, 1, 0, 8, 4, 0)),
              "Overlay Source Coordinates Are Invalid");
    // There is no surface 9.
    EXPECT_EQ(Msg(engine->CreateOverlay(&o, DGBindOnTop, DGBindOnTop, 0, 9, 0, 0, 8, 4, 0)),
              "Couldn't Find Overlay Source Surface");
    ASSERT_FALSE(
        engine->CreateOverlay(&o, DGBindOnTop, DGBindOnTop, 0, 4, 0, 0, 8, 4, 0).IsError());
    ASSERT_NE(dynamic_cast<DGOverlayDirect3D *>(o), nullptr);
    // At (10, 5) the 8 x 4 quad covers x 10..17 and y 5..8; column 7 of the image, at x = 17, is
    // the black one.
    o->SetLocation(10, 5);
    o->SetAlpha(255);
    std::vector<uint32_t> px = D3DFrame();
    EXPECT_EQ(px[size_t(5) * W + 10] & 0xFFFFFF, 0x00C000u);
    EXPECT_EQ(px[size_t(8) * W + 16] & 0xFFFFFF, 0x00C000u);
    EXPECT_EQ(px[size_t(5) * W + 17] & 0xFFFFFF, 0u) << "black is transparent";
    // Row 4 lies just above the quad and shows the background.
    EXPECT_EQ(px[size_t(4) * W + 10] & 0xFFFFFF, 0u);
    // Tinted red, the green image's pixels show pure red, while the black column stays
    // transparent.
    o->SetColor(0xFF0000);
    px = D3DFrame(1010);
    // The tint passes through the texture factor and the blend: a GPU may
    // round it one step off.
    EXPECT_NEAR(int(px[size_t(6) * W + 12] >> 16 & 0xFF), 0xFF, 1) << "a colour tints the image";
    EXPECT_EQ(px[size_t(6) * W + 12] & 0xFFFF, 0u);
    EXPECT_EQ(px[size_t(6) * W + 17] & 0xFFFFFF, 0u) << "and keeps its transparency";
}

TEST_F(D3DEngineTest, TextIsDrawnAsGlyphQuads) {
    ASSERT_FALSE(Start().IsError());
    // Ten 8 x 8 digit cells, each glyph a white 6 x 6 block at (1, 1) on black.
    std::string primary = File("digits.pcx");
    ASSERT_TRUE(WritePcx(primary, 80, 8, [](int x, int y) {
        return x % 8 >= 1 && x % 8 <= 6 && y >= 1 && y <= 6 ? 0xFFFFFFu : 0u;
    }));
    DGFont *font = nullptr;
    // A digits font from one image with no secondary image, in 8 x 8 fixed cells.
    DGError e = engine->LoadFont(&font, primary.data(), nullptr, 8, 8, DGFontTypeDigits,
                                 DGFontStyleFixed, 0);
    ASSERT_FALSE(e.IsError()) << Msg(e);
    ASSERT_NE(dynamic_cast<DGFontDirect3D *>(font), nullptr);
    EXPECT_EQ(engine->GetD3DObjects()->GetUserSurfaceCount(), 0) << "the images' surfaces go";

    char text[] = "12";
    DGTextArea *t = nullptr;
    // Text "12" at (10, 20). The first glyph's cell spans x 10..17 with ink at x 11..16, y 21..26;
    // the second glyph is the next cell, with ink at x 19..24.
    e = engine->CreateTextArea(&t, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop,
                               font->GetID(), DGBindOnTop, DGBindOnTop, 0, 10, 20, text, 0, 255, 0,
                               0, 0, 0, 0, 0, 0);
    ASSERT_FALSE(e.IsError()) << Msg(e);
    std::vector<uint32_t> px = D3DFrame();
    auto at = [&](int x, int y) { return px[size_t(y) * W + x] & 0xFFFFFF; };
    EXPECT_EQ(at(11, 21), 0xFFFFFFu) << "first glyph's ink";
    EXPECT_EQ(at(10, 21), 0u) << "its transparent border";
    EXPECT_EQ(at(19, 26), 0xFFFFFFu) << "second glyph, one cell on";
    // x = 17 is the first cell's last column, which is black and so transparent.
    EXPECT_EQ(at(17, 23), 0u);

    // The ^C markup colours the text after it red: the ink turns red and the border stays
    // transparent.
    t->SetText(0, "%s", "^CFF0000^12");
    px = D3DFrame(1010);
    EXPECT_EQ(at(11, 21), 0xFF0000u);
    EXPECT_EQ(at(10, 21), 0u);
}

TEST_F(D3DEngineTest, SpheresAreSubdividedIcosahedra) {
    ASSERT_FALSE(Start().IsError());
    auto msg = [&](DGDirect3DVertexBuffer **vb, float r, int n) {
        return Msg(engine->CreateSphere(vb, r, n));
    };
    DGDirect3DVertexBuffer *vb = nullptr;
    // Each invalid argument gives its own cause.
    EXPECT_EQ(msg(nullptr, 1, 1), "Sphere Creation Error\nCause: Null Vertex Buffer Pointer");
    EXPECT_EQ(msg(&vb, 0, 1), "Sphere Creation Error\nCause: Invalid Sphere Radius");
    EXPECT_EQ(msg(&vb, 1, 0), "Sphere Creation Error\nCause: Invalid Number of Sub Divisions");
    ASSERT_EQ(msg(&vb, 2, 1), "");
    DGDirect3DVertexBuffer *one = vb; // the engine releases them at Kill
    // One subdivision gives 60 vertices (20 faces x 3), and three give 960 (60 x 16).
    EXPECT_EQ(one->count, 60);
    vb = nullptr;
    ASSERT_EQ(msg(&vb, 2, 3), "");
    DGDirect3DVertexBuffer *three = vb;
    EXPECT_EQ(three->count, 960);
    // Refilled in place, and read back: the pole gets texture coordinates (0, 0).
    vb = three;
    ASSERT_EQ(msg(&vb, 2, 3), "");
    void *data = nullptr;
    // A size of 0 locks the whole buffer, read-only because it is only checked.
    ASSERT_EQ(three->buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    auto const *v = static_cast<DGDirect3DVertex const *>(data);
    int poles = 0;
    for (int i = 0; i < 960; i++) {
        // Every vertex lies at the requested radius of 2.
        EXPECT_NEAR(std::sqrt(v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z), 2.0, 1e-5);
        // A normal whose y is nearly 1 marks a pole vertex.
        if (v[i].ny > 0.99999f) {
            poles++;
            EXPECT_EQ(v[i].tu1, 0.0f);
            EXPECT_NEAR(v[i].tv1, 0.0f, 1e-6);
        }
    }
    three->buffer->Unlock();
    EXPECT_GT(poles, 0);
    long result = 0;
    // A 61-vertex buffer made directly, then passed in to be refilled with a one-division sphere,
    // which the engine refuses.
    DGDirect3DVertexBuffer *odd = engine->GetD3DObjects()->CreateVertexBuffer(
        61, DGDirect3DStandardFVF, sizeof(DGDirect3DVertex), false, 0, &result);
    ASSERT_NE(odd, nullptr);
    vb = odd;
    EXPECT_EQ(msg(&vb, 1, 1), "Sphere Creation Error\nCause: Existing Vertex Buffer Is Too Small");
    // After Kill the engine is no longer initialized and refuses to make spheres.
    engine->Kill();
    vb = nullptr;
    EXPECT_EQ(msg(&vb, 1, 1), "Sphere Creation Error\nCause: Graphics Engine Not Initialized");
}

// What both modes draw beside the layers: three sprite items (plain, mirrored,
// translucent) bound to the front layer, a line of text whose glyphs have a
// secondary (shadow) image and a colour markup, and a tinted translucent
// overlay on top of the screen. Images are 24-bit PNGs: black is transparent
// in fonts and overlays, the sprite sheet's first pixel is its key.
void AddObjects(DGraphicsEngine *e, std::string const &dir) {
    // Writes a w x h 32-bit PNG whose rows are w * 4 bytes apart. The lambdas passed as art
    // capture nothing, so they convert to the function pointer.
    auto write = [](std::string const &path, int w, int h, uint32_t (*art)(int, int)) {
        std::vector<uint32_t> px(size_t(w) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                px[size_t(y) * w + x] = art(x, y);
        return !DGWritePng(path.c_str(), px.data(), w, h, w * 4).IsError();
    };
    std::string sheet = dir + "/sheet.png", font = dir + "/font.png", shadow = dir + "/shadow.png",
                white = dir + "/white.png";
    ASSERT_TRUE(write(sheet, 16, 16, SpriteArt));
    // Digit glyphs: a white 5 x 5 block at (1, 1) in each 8 x 8 cell.
    ASSERT_TRUE(write(font, 80, 8, [](int x, int y) {
        return x % 8 >= 1 && x % 8 <= 5 && y >= 1 && y <= 5 ? 0xFFFFFFu : 0u;
    }));
    // Shadow images: a dark blue 5 x 5 block at (2, 2), one pixel down and right of the ink.
    ASSERT_TRUE(write(shadow, 80, 8, [](int x, int y) {
        return x % 8 >= 2 && x % 8 <= 6 && y >= 2 && y <= 6 ? 0x000080u : 0u;
    }));
    ASSERT_TRUE(write(white, 8, 4, [](int, int) { return 0xFFFFFFu; }));
    ASSERT_FALSE(e->LoadSpriteSurface(sheet.data(), 2).IsError());
    // Sprite 1 from surface 2 with its origin at (4, 8), as in the sprite test.
    ASSERT_TRUE(e->NewSprite(1, 2, 0, 0, 16, 16, 4, 8));
    DGSpriteObject *o = e->NewSpriteObject(1, 0);
    ASSERT_NE(o, nullptr);
    o->NewSpriteObjectItem(DGSpriteNoParent, 1, 0)
        ->CreateSpriteAnimSequence(0, 1, DGSpriteAnimSequenceLoop);
    struct Placed {
        float x, y;
        bool flip;
        unsigned char alpha;
    } placed[] = {{20, 16, false, 255}, {40, 30, true, 255}, {30, 40, false, 128}};
    for (Placed const &p : placed) {
        DGSpriteInstance *inst = e->NewSpriteInstance(1, 5, 0);
        ASSERT_NE(inst, nullptr);
        DGSpriteItemInstance *item = inst->GetPrimaryItem();
        item->UseSpriteAnimSequence(0);
        item->Move(p.x, p.y, false);
        item->SetHorzFlip(p.flip, false);
        item->SetAlpha(p.alpha);
    }
    DGFont *f = nullptr;
    DGError err =
        e->LoadFont(&f, font.data(), shadow.data(), 8, 8, DGFontTypeDigits, DGFontStyleFixed, 0);
    ASSERT_FALSE(err.IsError()) << Msg(err);
    DGTextArea *t = nullptr;
    // The 1 takes the default colour; 2 and 3 take the red set by the markup.
    char text[] = "1^CFF0000^23";
    err = e->CreateTextArea(&t, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop, f->GetID(),
                            DGBindOnTop, DGBindOnTop, 0, 4, 36, text, 0, 255, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_FALSE(err.IsError()) << Msg(err);
    // Surface 3 is an all-white 8 x 4 image, which the overlay's green tint turns green.
    ASSERT_FALSE(e->LoadBitmapToSurface(white.data(), 3, 0, 0, 0xFFFFFFFF).IsError());
    DGOverlay *ov = nullptr;
    err = e->CreateOverlay(&ov, DGBindOnTop, DGBindOnTop, 0, 3, 0, 0, 8, 4, 0);
    ASSERT_FALSE(err.IsError()) << Msg(err);
    // At (50, 4) the overlay covers x 50..57 and y 4..7, at alpha 200 over the scene.
    ov->SetLocation(50, 4);
    ov->SetColor(0x00FF00);
    ov->SetAlpha(200);
}

// Translucent sprites and tinted or translucent overlays go through the
// device's blend in one mode and the blitter's in the other: they may round
// two steps apart in a channel. Nothing here is turned or scaled, where the
// modes' filters differ by design.
constexpr int ObjectTolerance = 2;

TEST_F(D3DEngineTest, SpritesTextAndOverlaysDrawAsTheSoftwareModeDrawsThem) {
    ASSERT_FALSE(Start().IsError());
    StartSoft();
    BuildScene(engine, 0, 0);
    BuildScene(soft, 0, 0);
    // AddObjects places its sprite instances on level 5, which BuildScene made just before.
    AddObjects(engine, dir);
    AddObjects(soft, dir);
    std::vector<uint32_t> hw = D3DFrame(), sw = SoftFrame();
    ASSERT_EQ(hw.size(), sw.size());
    EXPECT_EQ(Differences(hw, sw, ObjectTolerance), 0);
    // The objects are there: the plain sprite's red, the overlay's green.
    EXPECT_EQ(sw[size_t(16) * W + 18] & 0xFFFFFF, 0xFF0000u);
    // Pixel (52, 5) lies under the overlay, so its green channel shows the green tint at alpha
    // 200.
    EXPECT_GT(int(sw[size_t(5) * W + 52] >> 8 & 0xFF), 0xC0);
}

} // namespace
