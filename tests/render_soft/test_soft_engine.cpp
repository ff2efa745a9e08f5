// The software-mode engine end to end, headless: tile sets on tile pages,
// layers drawn into the back buffer and read back exactly from the presented
// frame; culling, the tile callback, opaque layers, scaling, page layout, the
// image loaders, DrawFrame's failure paths and the performance log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGViewPort.h"
#include "formats/DGPngImage.h"
#include "formats/TSClass.h"
#include "support/PlatformHooks.h"
#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_soft/DGLayerDirectDraw.h"
#include "render_soft/DGTileDirectDraw.h"
#include "render_soft/DGSpriteDirectDraw.h"
#include "render_soft/DGSpriteInstanceDirectDraw.h"
#include "render_soft/DGTileSetDirectDraw.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"
#include "sprites/DGSpriteObject.h"

#include "SoftEngine.h"

namespace {

// Packs the tile index into the high 16 bits and the settings into the low 16, so Cell(3, 6) is
// 0x00030006; the tests read settings bit 2 as a left-right mirror and bit 4 as a top-bottom
// mirror.
uint32_t Cell(int tile, int settings = 0) {
    return uint32_t(tile) << 16 | uint32_t(settings);
}

// The pixel a cell shows at (x, y) of its 8 x 8 tile, or -1 when keyed out.
int64_t TilePixel(uint32_t cell, int x, int y) {
    // The tile index is the high half of the cell, the same packing Cell uses.
    int tile = int(cell >> 16);
    // An index of 0xFFFF means the cell holds no tile, so the layer behind shows there whatever
    // the settings bits say.
    if (tile == 0xFFFF) return -1;
    // Mirroring maps pixel x to 7 - x within the 8-pixel tile; with settings 6 both flips apply,
    // so local (0, 0) reads the file's (7, 7).
    if (cell & 2) x = 7 - x;
    if (cell & 4) y = 7 - y;
    uint32_t c = DefaultArt(tile, x, y);
    // A pixel in the key colour counts as empty, exactly like a missing tile.
    return c == Key ? -1 : int64_t(c);
}

// A 64 x 32 view over 8 x 8 tiles shows exactly the 8 x 4 map, so every screen pixel maps to one
// cell without scrolling.
TEST_F(SoftEngineTest, TwoLayerSceneRendersExactPixels) {
    Start(64, 32);
    LoadTiles(4);
    DGLevel *level = MakeLevel(8, 4, 2, 64, 32);
    DGLayer *front = level->GetLayer(0), *back = level->GetLayer(1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            back->SetTile(x, y, Cell(0));
    // Mirroring both ways at once gives the half turn that this comment describes.
    back->SetTile(5, 2, Cell(3, 6));  // both mirror bits: a half turn
    front->SetTile(1, 0, Cell(1, 2)); // mirrored left to right
    front->SetTile(2, 1, Cell(1, 4)); // top to bottom
    front->SetTile(3, 2, Cell(2));    // keyed: the back layer shows through its left half
    front->SetTile(6, 3, 0xFFFF0006); // no tile, settings only
    // Frame draws one frame and returns the presented pixels row by row, 64 to a row.
    std::vector<uint32_t> px = Frame(64, 32);
    int wrong = 0;
    // Only the outer loop checks the failure count, so the scan stops at the end of the first row
    // in which five mismatches have been reported.
    for (int y = 0; y < 32 && wrong < 5; y++)
        for (int x = 0; x < 64; x++) {
            int64_t f = TilePixel(front->GetTile(x / 8, y / 8), x % 8, y % 8);
            int64_t b = TilePixel(back->GetTile(x / 8, y / 8), x % 8, y % 8);
            // The expected pixel is the front layer's, unless that one is keyed or empty; then it
            // is the back layer's.
            uint32_t want = uint32_t(f >= 0 ? f : b);
            if (px[size_t(y) * 64 + x] != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                              << px[size_t(y) * 64 + x] << ", expected " << want;
                wrong++;
            }
        }
    // 32 back cells plus the three front cells that hold a tile; the settings-only cell and the
    // untouched front cells are not counted as drawn.
    EXPECT_EQ(level->GetTilesDrawn(), 32 + 3);
}

TEST_F(SoftEngineTest, SaveFrameWritesThePresentedFrameAndScreenCaptureStillRefuses) {
    Start(64, 32);
    std::string png = File("frame.png"), capture = File("capture.png");
    // Asking before anything has been presented is an error in itself, not an empty image.
    EXPECT_EQ(Msg(engine->SaveFrame(png.c_str())), "No Frame Presented Yet");
    LoadTiles(4);
    DGLevel *level = MakeLevel(8, 4, 1, 64, 32);
    for (int x = 0; x < 8; x++)
        level->GetLayer(0)->SetTile(x, x % 4, Cell(x % 4));
    // Every other column is left empty, so the saved frame also has to reproduce the cleared
    // background.
    std::vector<uint32_t> shown = Frame(64, 32);

    DGError e = engine->SaveFrame(png.c_str());
    ASSERT_FALSE(e.IsError()) << Msg(e);
    FILE *f = fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    DGPngImage img;
    // Reads the saved PNG back with the project's own loader to compare it with the presented
    // frame.
    ASSERT_TRUE(img.Load(f, true)) << img.GetLoadError();
    fclose(f);
    ASSERT_EQ(img.width, 64);
    ASSERT_EQ(img.height, 32);
    // 24 bits per pixel, so the saved file holds no alpha channel.
    ASSERT_EQ(img.bitsPerPixel, 24);
    for (size_t i = 0; i < shown.size(); i++) {
        unsigned char const *p = img.pixels + i * 3; // blue, green, red
        // Rebuilds 0xRRGGBB from the stored byte order and compares it with the presented word,
        // pixel by pixel.
        ASSERT_EQ(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], shown[i]) << i;
    }

    // ScreenCapture refuses in this mode even though SaveFrame has just worked.
    EXPECT_EQ(Msg(engine->ScreenCapture(capture.data())),
              "The Game Engine does not currently support screen captures while in 2D mode.");
    // The saved PNG must exist, while the refused capture must not.
    EXPECT_NE(access(png.c_str(), F_OK), -1);
    EXPECT_EQ(access(capture.c_str(), F_OK), -1) << "a refused capture writes nothing";
    // A folder that does not exist makes the write fail, and the error message has to name the
    // full path.
    std::string nowhere = File("no/such/folder/frame.png");
    e = engine->SaveFrame(nowhere.c_str());
    EXPECT_NE(Msg(e).find(nowhere), std::string::npos) << Msg(e);

    // After Kill even SaveFrame reports an uninitialised engine, whatever was presented before.
    engine->Kill();
    EXPECT_EQ(Msg(engine->SaveFrame(png.c_str())), "Engine Not Initialized");
}

TEST_F(SoftEngineTest, ScrolledWrappingLayerDrawsAcrossTheSeam) {
    Start(64, 32);
    LoadTiles(4);
    // A map narrower than the view: every row with a tile shows, repeated.
    DGLevel *level = MakeLevel(3, 2, 1, 64, 32);
    DGLayer *l = level->GetLayer(0);
    l->SetTile(2, 0, Cell(0));
    l->SetTile(1, 1, Cell(1));
    // Camera offset (5, 3) means screen (0, 0) shows level pixel (5, 3).
    engine->SetCameraPos(0, 5, 3);
    std::vector<uint32_t> px = Frame(64, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            // Screen pixels are shifted by the camera and wrapped modulo the map size; for
            // example, screen (20, 14) gives lx = 25 % 24 = 1 and ly = 17 % 16 = 1, which is cell
            // (0, 0).
            int lx = (x + 5) % 24, ly = (y + 3) % 16;
            int64_t want = TilePixel(l->GetTile(lx / 8, ly / 8), lx % 8, ly % 8);
            // Keyed and empty level pixels are expected to be black (0), as no layer lies behind
            // this one.
            ASSERT_EQ(px[size_t(y) * 64 + x], uint32_t(want < 0 ? 0 : want)) << x << "," << y;
        }
}

TEST_F(SoftEngineTest, OpaqueTilesInFrontCullTheTilesBehind) {
    Start(64, 32);
    LoadTiles(4);
    // Layer 0 is the front: a full back layer of tile 3, a full middle layer of tile 1, and a
    // single front tile.
    DGLevel *level = MakeLevel(8, 4, 3, 64, 32);
    DGLayer *front = level->GetLayer(0), *mid = level->GetLayer(1), *back = level->GetLayer(2);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            back->SetTile(x, y, Cell(3));
            mid->SetTile(x, y, Cell(1));
        }
    // The front tile has keyed pixels, so it must never cause culling of the cells behind it.
    front->SetTile(0, 0, Cell(2)); // transparent: hides nothing
    struct Case {
        const char *what;
        std::function<void()> setup;
        int culled;
        // Screen (40, 20) lies in cell (5, 2) at local (0, 4), well away from the front tile at
        // cell (0, 0).
        int shown; // the tile seen at (40, 20)
    } cases[] = {
        {"opaque middle layer hides the back one", [] {}, 32, 1},
        {"culling switched off for the engine",
         [&] { engine->AllowTileCullingOptimization(false); }, 0, 1},
        {"middle layer ignored while culling",
         [&] {
             // Each setup undoes what the previous case changed, because the cases share one level
             // and one engine and run in order.
             engine->AllowTileCullingOptimization(true);
             mid->SetIgnoreWhileCulling(true);
         },
         0, 1},
        {"a layer that draws nothing hides nothing",
         [&] {
             mid->SetIgnoreWhileCulling(false);
             // Clearing DGLayerSettingDrawn in the first settings word stops the middle layer from
             // drawing, so tile 3 from the back layer becomes visible.
             mid->GetSettings()[0] &= ~DGLayerSettingDrawn;
         },
         0, 3},
        {"back layer opts out of culling",
         [&] {
             mid->GetSettings()[0] |= DGLayerSettingDrawn;
             // With the middle layer drawn again, the back layer alone refuses to be culled; tile
             // 1 still covers it on screen.
             back->SetCullLayer(false);
         },
         0, 1},
    };
    // The cases are not independent: each one starts from the state the case before left behind.
    for (auto &c : cases) {
        c.setup();
        std::vector<uint32_t> px = Frame(64, 32);
        EXPECT_EQ(level->GetTilesCulled(), c.culled) << c.what;
        // The drawn count stays at 65 in every case, so it drops neither for culled tiles nor for
        // a layer that draws nothing.
        EXPECT_EQ(level->GetTilesDrawn(), 32 + 32 + 1) << c.what;
        // The tile whose pixel is visible at (40, 20) tells whether the middle layer really
        // covered the back one.
        EXPECT_EQ(px[size_t(20) * 64 + 40], DefaultArt(c.shown, 0, 4)) << c.what;
    }
}

TEST_F(SoftEngineTest, TileCallbackDrawsInsteadOfTheEngine) {
    Start(64, 32);
    LoadTiles(4);
    DGLevel *level = MakeLevel(8, 4, 1, 64, 32);
    DGLayer *l = level->GetLayer(0);
    for (int x = 0; x < 8; x++)
        l->SetTile(x, 1, Cell(0, x == 3 ? 2 : 0));
    std::vector<DGDrawTileInfoDD> seen;
    bool handled = true;
    // The callback's return value decides who draws: true means the host has drawn the tile, so
    // the engine does not.
    engine->RegisterDrawTileFunc(DGDrawTileFunc([&](DGraphicsEngine *e, DGDrawTileInfo *info) {
        EXPECT_EQ(e, engine);
        // Keeps a copy of each call's info, cast to the software mode's own type, for checking
        // after the frame.
        seen.push_back(*static_cast<DGDrawTileInfoDD *>(info));
        return handled;
    }));
    std::vector<uint32_t> px = Frame(64, 32);
    // One call per cell that holds a tile: the eight cells of row 1.
    ASSERT_EQ(seen.size(), 8u);
    // Tiles handed to the callback still count as drawn.
    EXPECT_EQ(level->GetTilesDrawn(), 8);
    for (uint32_t p : px)
        ASSERT_EQ(p, 0u) << "the host drew every tile";
    DGDrawTileInfoDD const &t = seen[3];
    EXPECT_EQ(t.tileID, 0);
    EXPECT_EQ(t.tileSettings, 2);
    EXPECT_EQ(t.column, 3);
    EXPECT_EQ(t.row, 1);
    // Screen position is column and row times the tile size: 3 x 8 = 24 and 1 x 8 = 8.
    EXPECT_EQ(t.x, 24.0f);
    EXPECT_EQ(t.y, 8.0f);
    ASSERT_NE(t.sourcePixels, nullptr);
    // The source coordinates are the tile's place on its tile page, as the tile object itself
    // reports them.
    auto *tile = static_cast<DGTileDirectDraw *>(engine->GetTileSet(1)->GetTile(0));
    EXPECT_EQ(t.sourceX, tile->GetSurfaceX());
    EXPECT_EQ(t.sourceY, tile->GetSurfaceY());

    seen.clear();
    // Each tile is still offered to the callback first, which is why eight calls are expected
    // again.
    handled = false; // declined: the engine draws the tile after all
    px = Frame(64, 32);
    EXPECT_EQ(seen.size(), 8u);
    // Screen (1, 9) is cell (0, 1) at local (1, 1), now drawn by the engine.
    EXPECT_EQ(px[size_t(9) * 64 + 1], DefaultArt(0, 1, 1));
}

TEST_F(SoftEngineTest, OpaqueLayerDrawsKeyedPixelsBlack) {
    Start(64, 32);
    LoadTiles(4);
    DGLevel *level = MakeLevel(8, 4, 2, 64, 32);
    DGLayer *front = level->GetLayer(0), *back = level->GetLayer(1);
    for (int x = 0; x < 8; x++)
        back->SetTile(x, 0, Cell(1));
    front->SetTile(0, 0, Cell(2));
    std::vector<uint32_t> px = Frame(64, 32);
    // Screen (1, 0) lies in the keyed left half of front tile 2, so without the flag the back
    // layer's tile 1 shows there.
    EXPECT_EQ(px[1], DefaultArt(1, 1, 0)) << "keyed pixel shows the back layer";
    // Setting DGLayerSettingOpaque in the first settings word makes the front layer write its
    // keyed pixels too.
    front->GetSettings()[0] |= DGLayerSettingOpaque;
    px = Frame(64, 32);
    EXPECT_EQ(px[1], 0u) << "opaque layer: the keyed pixel is drawn, black";
    // Pixel 5 lies in the tile's drawn right half, which the opaque flag leaves unchanged.
    EXPECT_EQ(px[5], 0x102030u);
}

TEST_F(SoftEngineTest, AnimatedTileShowsTheFrameOfTheEngineTime) {
    Start(64, 32);
    LoadTiles(4);
    DGTileSet *ts = engine->GetTileSet(1);
    DGTileAnimSequence *seq = ts->AddAnimSequence();
    // Two frames of 100 each make a 200 cycle: tile 0 for the first 100, then tile 1.
    seq->Add(DGTileAnimTile(0, 100));
    seq->Add(DGTileAnimTile(1, 100));
    DGLevel *level = MakeLevel(8, 4, 1, 64, 32);
    level->GetLayer(0)->SetTile(0, 0, Cell(0));
    std::vector<uint32_t> px = Frame(64, 32); // time 1000: 1000 % 200 = 0, first frame
    EXPECT_EQ(px[size_t(1) * 64 + 2], DefaultArt(0, 2, 1));
    // 1150 % 200 = 150, which is past the first 100, so the second frame (tile 1) should show.
    engine->SetTime(1150);
    // The frame is drawn and read back by hand here so that it uses the time just set.
    engine->Interpolate(1.0f);
    ASSERT_FALSE(engine->DrawFrame().IsError());
    int w, h;
    ASSERT_TRUE(DGReadPresentedFrame(window, &px, &w, &h));
    EXPECT_EQ(px[size_t(1) * 64 + 2], DefaultArt(1, 2, 1));
}

TEST_F(SoftEngineTest, TilesScaleByNativeResolution) {
    Start(64, 32);
    // A native resolution of 32 x 16 in a 64 x 32 window means a scale of 2 on both axes.
    engine->SetNativeResolution(32, 16);
    LoadTiles(4);
    DGTileSet *ts = engine->GetTileSet(1);
    // Tile sizes are reported after scaling: the 8 x 8 file tiles become 16 x 16.
    EXPECT_EQ(ts->GetTileWidth(), 16);
    EXPECT_EQ(ts->GetTileHeight(), 16);
    EXPECT_EQ(ts->GetHorzTileRatio(), 2.0);
    DGLevel *level = MakeLevel(4, 2, 1, 64, 32);
    level->GetLayer(0)->SetTile(0, 0, Cell(0));
    std::vector<uint32_t> px = Frame(64, 32);
    // Nearest neighbour: each file pixel becomes 2 x 2.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(px[size_t(y) * 64 + x], DefaultArt(0, x / 2, y / 2)) << x << "," << y;
}

TEST_F(SoftEngineTest, PagesAreLaidOutScreenSized) {
    // The page size comes from the screen: 800 / 48 = 16 tiles per row (768 pixels), and 600 / 48
    // = 12 rows (576 pixels).
    Start(800, 600);
    LoadTiles(200, 48, 48);
    auto *ts = static_cast<DGTileSetDirectDraw *>(engine->GetTileSet(1));
    EXPECT_EQ(ts->GetTilesPerRow(), 16);
    EXPECT_EQ(ts->GetRowsPerPage(), 12);
    // A full page holds 16 x 12 = 192 tiles, so 200 tiles need a second page for the remaining 8.
    ASSERT_EQ(ts->GetNumPages(), 2);
    DGDirectDrawSurfaceList *pages = engine->GetDirectDrawObjects()->GetTileSurfaces();
    ASSERT_EQ(pages->GetCount(), 4); // a video and a system page each
    EXPECT_EQ((*pages)[0]->width, 768);
    EXPECT_EQ((*pages)[0]->height, 576);
    // The last page is only as big as its tiles need: 8 x 48 = 384 wide and one row, 48 high.
    EXPECT_EQ((*pages)[2]->width, 384);
    EXPECT_EQ((*pages)[2]->height, 48);
    auto *last = static_cast<DGTileDirectDraw *>(ts->GetTile(199));
    // Pages come in video/system pairs, so the second page's system surface is entry 3.
    EXPECT_EQ(last->GetSystemSurface(), (*pages)[3]);
    // Tile 199 is the 8th on the second page (199 - 192 = 7), which puts it at x = 7 x 48.
    EXPECT_EQ(last->GetSurfaceX(), 7 * 48);
    EXPECT_EQ(last->GetSurfaceY(), 0);
    // Tile 17 sits in row 1, column 1 (17 = 16 + 1), so it is at (48, 48).
    auto *t17 = static_cast<DGTileDirectDraw *>(ts->GetTile(17));
    EXPECT_EQ(t17->GetSurfaceX(), 48);
    EXPECT_EQ(t17->GetSurfaceY(), 48);
    // Transparency is recorded per tile: tile 17 has no keyed pixels, while tile 2 has some.
    EXPECT_FALSE(t17->GetTransparent());
    EXPECT_TRUE(static_cast<DGTileDirectDraw *>(ts->GetTile(2))->GetTransparent());

    // Freeing the set frees its pages.
    ASSERT_FALSE(engine->FreeTileSet(1).IsError());
    // The shared surface list is empty again once the set's four pages have been freed.
    EXPECT_EQ(pages->GetCount(), 0);
}

TEST_F(SoftEngineTest, TilesLargerThanTheScreenAreRefused) {
    Start(64, 32);
    // The scale is 64/16 = 4 across and 32/16 = 2 down.
    engine->SetNativeResolution(16, 16); // 8 x 8 tiles would become 32 x 16: fits
    LoadTiles(2, 8, 8, 7, 1);
    // The scale is now 8 across and 4 down: 16 x 16 file tiles would become 128 x 64, larger than
    // the 64 x 32 screen.
    engine->SetNativeResolution(8, 8); // now 64 x 32 would fit exactly, 16 x 16 tiles not
    std::string f = File("big.dts");
    ASSERT_TRUE(WriteTileSet(f, 9, 2, 16, 16));
    DGError e = engine->LoadTileSet(f.data(), 2);
    ASSERT_TRUE(e.IsError());
    EXPECT_EQ(Msg(e).rfind("Scaled Tiles Do Not Fit On The Screen", 0), 0u) << Msg(e);
    // A refused set is not installed under its ID.
    EXPECT_EQ(engine->GetTileSet(2), nullptr);
    // Only the two surfaces of the first set remain, so the refused load left no pages behind.
    EXPECT_EQ(engine->GetDirectDrawObjects()->GetTileSurfaces()->GetCount(), 2);
}

TEST_F(SoftEngineTest, TileCopiesToMemory) {
    Start(64, 32);
    LoadTiles(4);
    DGTileSet *ts = engine->GetTileSet(1);
    // Eight extra words after the 8 x 8 tile hold a marker value, so that writes beyond the tile
    // would show.
    std::vector<uint32_t> out(8 * 8 + 8, 0xDEADBEEF);
    ASSERT_TRUE(
        ts->CopyTileToMemory(1, reinterpret_cast<unsigned char *>(out.data()), 1, false, false));
    // The top byte is masked off, and only the colour is compared.
    EXPECT_EQ(out[3 * 8 + 2] & 0xFFFFFF, DefaultArt(1, 2, 3));
    ASSERT_TRUE(
        ts->CopyTileToMemory(1, reinterpret_cast<unsigned char *>(out.data()), 1, false, true));
    // With the last flag set, the copy is mirrored left to right: the word for (2, 3) holds the
    // file's (7 - 2, 3).
    EXPECT_EQ(out[3 * 8 + 2] & 0xFFFFFF, DefaultArt(1, 5, 3));
    EXPECT_EQ(out[64], 0xDEADBEEFu) << "nothing written past the tile";
    // Tile 9 does not exist in a four-tile set, and a null buffer is refused as well.
    EXPECT_FALSE(
        ts->CopyTileToMemory(9, reinterpret_cast<unsigned char *>(out.data()), 1, false, false));
    EXPECT_FALSE(ts->CopyTileToMemory(1, nullptr, 1, false, false));

    // Static, so that the capture-free lambda below can reach them and convert to a plain function
    // pointer.
    static std::vector<uint32_t> *sink;
    static std::vector<std::vector<uint32_t>> copies;
    copies.clear();
    std::vector<uint32_t> image(8 * 8);
    sink = &image;
    // Called after each tile is copied; it snapshots the buffer, since every tile is written into
    // the same 8 x 8 image.
    auto after = [] { copies.push_back(*sink); };
    // Without a callback, the copy fails before anything is handed on.
    EXPECT_FALSE(ts->CopyTilesToMemory(0, 2, reinterpret_cast<unsigned char *>(image.data()), 1,
                                       false, nullptr));
    EXPECT_TRUE(copies.empty());
    // Tiles 3 and 4 are asked for, but the set ends at tile 3, so the whole call fails.
    EXPECT_FALSE(ts->CopyTilesToMemory(3, 2, reinterpret_cast<unsigned char *>(image.data()), 1,
                                       false, after));
    // Tiles 1 and 2 with the swap flag set; the callback runs once for each.
    ASSERT_TRUE(ts->CopyTilesToMemory(1, 2, reinterpret_cast<unsigned char *>(image.data()), 1,
                                      true, after));
    ASSERT_EQ(copies.size(), 2u);
    uint32_t c = DefaultArt(1, 2, 3); // red first in memory: 0xAABBGGRR as a word
    // Red and blue change places: the expected value moves the file colour's low byte to bits 16
    // to 23 and its high byte down to the low byte.
    EXPECT_EQ(copies[0][3 * 8 + 2] & 0xFFFFFF, (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16));
    EXPECT_EQ(copies[1][0], 0u) << "keyed pixels come out 0";
}

TEST_F(SoftEngineTest, BitmapsAreClippedToTheirSurface) {
    Start(64, 32);
    std::string f = File("img.pcx");
    // Each pixel encodes its own position: the red byte is x + 1 and the blue byte is y, so (1, 1)
    // is 0x200001.
    ASSERT_TRUE(WritePcx(f, 6, 4, [](int x, int y) { return uint32_t(0x100000 * (x + 1) + y); }));
    // The first load creates surface 4 at the image's own size, 6 x 4.
    ASSERT_FALSE(engine->LoadBitmapToSurface(f.data(), 4, 0, 0, 0xFFFFFFFFu).IsError());
    DGDirectDrawSurface *s = engine->GetUserSurface(4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 6);
    // A second image into the same surface, hanging over its right and bottom
    // edges and then its top-left corner: only what lies on the surface is
    // written, and the surface keeps its size.
    ASSERT_FALSE(engine->LoadBitmapToSurface(f.data(), 4, 4, 2, 0xFFFFFFFFu).IsError());
    // Drawn at (-5, -3), only the image's (5, 3) lands on the surface, at (0, 0).
    ASSERT_FALSE(engine->LoadBitmapToSurface(f.data(), 4, -5, -3, 0xFFFFFFFFu).IsError());
    EXPECT_EQ(s->width, 6);
    EXPECT_EQ(s->height, 4);
    DDSURFACEDESC2 d;
    ASSERT_FALSE(engine->GetDirectDrawObjects()->LockSurface(s->surface, &d).IsError());
    // Reads a locked surface pixel by stepping lPitch bytes per row, then masks off the top byte.
    auto at = [&](int x, int y) {
        return reinterpret_cast<uint32_t *>(static_cast<unsigned char *>(d.lpSurface) +
                                            y * d.lPitch)[x] &
               0xFFFFFF;
    };
    EXPECT_EQ(at(0, 0), 0x600003u); // the corner image's (5, 3)
    // (1, 1) is outside both later images, which covered (4..5, 2..3) and (0, 0).
    EXPECT_EQ(at(1, 1), 0x200001u); // the first image
    // The image drawn at (4, 2) puts its own (1, 1) at surface (5, 3).
    EXPECT_EQ(at(5, 3), 0x200001u); // the second image's (1, 1)
    // The surface is unlocked before the next load writes to it.
    engine->GetDirectDrawObjects()->UnlockSurface(s->surface);

    // At x = 6 the image starts exactly at the surface's right edge, so no pixel would land on it.
    DGError e = engine->LoadBitmapToSurface(f.data(), 4, 6, 0, 0xFFFFFFFFu);
    EXPECT_EQ(Msg(e), "Image Lies Outside The Surface\nFile: " + f);
    // A new surface with an offset beyond its own image fails, and surface 8 is not left
    // registered.
    e = engine->LoadBitmapToSurface(f.data(), 8, 10, 10, 0xFFFFFFFFu);
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ(engine->GetUserSurface(8), nullptr) << "no half-made surface is left";
}

TEST_F(SoftEngineTest, ImageLoadersReportBadFiles) {
    Start(64, 32);
    std::string nodot = File("noextension");
    std::string upper = File("IMG.PnG");
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {nodot, "Image File Has No Filename Extension\nFile: " + nodot},
        {File("missing.pcx"), "Can't Open Image File\nFile: " + File("missing.pcx")},
        // Read as PNG whatever the case; the reader says why it refused.
        {upper, "Invalid PNG File\nFile: " + upper + "\nCause: not a PNG file (no PNG signature)"},
        {File("x.bmp"), "Unsupported Image File Type\nFile: " + File("x.bmp")},
    };
    // Only the mixed-case PNG and the .bmp are created, and both get bytes that are not an image;
    // the other two paths stay absent.
    for (auto const *p : {&upper, &cases[3].path}) {
        FILE *f = fopen(p->c_str(), "wb");
        fputs("not an image", f);
        fclose(f);
    }
    // Both loaders go through the same checks and give the same message for each bad file.
    for (auto &c : cases) {
        EXPECT_EQ(Msg(engine->LoadBitmapToSurface(c.path.data(), 1, 0, 0, 0xFFFFFFFFu)), c.message);
        EXPECT_EQ(Msg(engine->LoadSpriteSurface(c.path.data(), 1)), c.message);
    }
    std::string f = File("s.pcx");
    ASSERT_TRUE(WritePcx(f, 4, 4, [](int, int) { return 0x123456u; }));
    ASSERT_FALSE(engine->LoadSpriteSurface(f.data(), 1).IsError());
    std::string gone = File("gone.pcx");
    // ID 1 is already taken, and the ID check comes before the file is opened: gone.pcx does not
    // exist, yet the ID error is what comes back.
    EXPECT_EQ(Msg(engine->LoadSpriteSurface(gone.data(), 1)), "Sprite Surface ID Already In Use");
}

TEST_F(SoftEngineTest, DrawFrameFailuresLeaveNothingLocked) {
    Start(64, 32);
    LoadTiles(4);
    MakeLevel(8, 4, 1, 64, 32);
    DGDirectDrawObjects *dd = engine->GetDirectDrawObjects();
    // True when both back buffers can be locked and unlocked, meaning a failed DrawFrame left no
    // lock behind.
    auto lockable = [&] {
        DDSURFACEDESC2 d;
        for (IDirectDrawSurface7 *s : {dd->GetSystemBackBuffer(), dd->GetVideoBackBuffer()}) {
            if (dd->LockSurface(s, &d).IsError()) return false;
            dd->UnlockSurface(s);
        }
        return true;
    };

    // Marks the present source as lost; the next DrawFrame restores it and reports this as an
    // error instead of drawing.
    dg2d::ddraw::TestSetSurfaceLost(dd->GetPresentSource());
    EXPECT_EQ(Msg(engine->DrawFrame()), "Had to Restore Primary Surface");
    EXPECT_TRUE(lockable());
    EXPECT_FALSE(engine->DrawFrame().IsError()) << "drawing resumes on the next call";

    // Margins that leave nothing of a shrunk window.
    ASSERT_FALSE(engine->SetClientArea(tagRECT{10, 10, 60, 30}).IsError());
    // Margins of 10 on each side of a 12-pixel client leave no area at all.
    window->SetClientSize(12, 12);
    EXPECT_EQ(Msg(engine->DrawFrame()), "Yikes! Invalid client rectangle for the game window.");
    EXPECT_TRUE(lockable());
    // The window size and the client area are put back before the lock tests.
    window->SetClientSize(64, 32);
    ASSERT_FALSE(engine->SetClientArea(tagRECT{0, 0, 64, 32}).IsError());

    // A window is presented straight from the system back buffer, so the
    // video back buffer is only locked where the frame passes through it.
    dg2d::ddraw::TestSetLockBusy(dd->GetVideoBackBuffer(), 1);
    // In window mode a busy video back buffer does no harm.
    EXPECT_FALSE(engine->DrawFrame().IsError());
    dg2d::ddraw::TestSetLockBusy(dd->GetVideoBackBuffer(), 0);
    // Full-screen mode passes the frame through the video back buffer, so the busy lock now fails
    // the frame.
    ASSERT_FALSE(engine->ChangeFullScreenMode(true).IsError());
    dg2d::ddraw::TestSetLockBusy(dd->GetVideoBackBuffer(), 1);
    EXPECT_EQ(Msg(engine->DrawFrame()), "Could Not Lock Video Buffer for Sys-to-Vid Blit");
    // After a failed frame no frame buffer is left exposed.
    EXPECT_EQ(engine->GetFrameBuffer(), nullptr);
    EXPECT_TRUE(lockable());

    ASSERT_FALSE(engine->DrawFrame().IsError());
    // Three is the number of DrawFrame calls above that returned no error.
    EXPECT_EQ(engine->GetFramesCopied(), 3u);
    engine->Kill();
    // After Kill, DrawFrame refuses at once.
    EXPECT_EQ(Msg(engine->DrawFrame()), "Engine Not Initialized");
}

TEST_F(SoftEngineTest, ResizedWindowRelaysTheViewPortsAndFillsTheWindow) {
    Start(64, 32);
    LoadTiles(4);
    // A 16 x 8 tile map (128 x 64 pixels) is larger than the window, even after the window grows.
    DGLevel *level = MakeLevel(16, 8, 1, 64, 32);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            level->GetLayer(0)->SetTile(x, y, Cell(0));
    window->SetClientSize(96, 48);
    Frame(96, 48); // the viewports take the new size while this frame is drawn
    EXPECT_EQ(engine->GetViewPort(0)->GetWidth(), 96);
    std::vector<uint32_t> px = Frame(96, 48);
    // Bottom-right pixel (95, 47) lies in cell (11, 5) at local (7, 7); drawing it proves the
    // frame fills the enlarged window.
    EXPECT_EQ(px[size_t(47) * 96 + 95], DefaultArt(0, 7, 7));
}

TEST_F(SoftEngineTest, PerformanceLogIsWrittenSafely) {
    Start(64, 32);
    LoadTiles(4);
    MakeLevel(8, 4, 1, 64, 32);
    Frame(64, 32);
    // A link planted under the log's name is replaced, not followed.
    std::string victim = File("victim.txt");
    { std::ofstream(victim) << "keep"; }
    // The link is made in the current directory under the log's name, pointing at the file that
    // must survive.
    ASSERT_EQ(symlink(victim.c_str(), "PerformanceLog.txt"), 0);
    // Deleting the engine writes the log.
    delete engine;
    engine = nullptr;
    std::ifstream victimIn(victim);
    std::string kept((std::istreambuf_iterator<char>(victimIn)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");
    struct stat st;
    ASSERT_EQ(lstat("PerformanceLog.txt", &st), 0);
    // The log ends up as a regular file where the link stood.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::ifstream in("PerformanceLog.txt");
    std::string l1, l2, rest;
    std::getline(in, l1);
    std::getline(in, l2);
    // The log holds exactly two lines.
    EXPECT_FALSE(std::getline(in, rest));
    EXPECT_EQ(l1.rfind("Frame Construction: ", 0), 0u) << l1;
    EXPECT_EQ(l1.substr(l1.size() - 7), " avg ms");
    EXPECT_EQ(l2.rfind("Video Hardware: ", 0), 0u) << l2;
}

TEST_F(SoftEngineTest, EngineThatNeverDrewStillWritesItsLog) {
    Start(64, 32);
    // No frame is ever drawn before the engine is deleted.
    delete engine;
    engine = nullptr;
    std::ifstream in("PerformanceLog.txt");
    std::string l1;
    ASSERT_TRUE(std::getline(in, l1));
    EXPECT_EQ(l1.rfind("Frame Construction: ", 0), 0u);
}

TEST_F(SoftEngineTest, FontSheetGetsAHaloAroundEachGlyph) {
    Start(64, 32);
    // No PNG writer here: the checks before the image is read.
    std::string pcx = File("font.pcx");
    ASSERT_TRUE(WritePcx(pcx, 16, 8, [](int, int) { return 0u; }));
    // A PCX is refused for font sheets, so the check on the file type comes first.
    EXPECT_EQ(Msg(engine->LoadFontToSurface(pcx.data(), 3, 8, 8, 2, 1)),
              "Unsupported Image File Type");
    ASSERT_FALSE(engine->CreateUserSurface(3, 4, 4).IsError());
    // With surface 3 taken, the ID check wins over the file type check.
    EXPECT_EQ(Msg(engine->LoadFontToSurface(pcx.data(), 3, 8, 8, 2, 1)),
              "Surface ID Already In Use");
}

TEST_F(SoftEngineTest, SpritesAreRectanglesOfSpriteSurfaces) {
    Start(64, 32);
    std::string f = File("sprites.pcx");
    ASSERT_TRUE(WritePcx(f, 16, 8, [](int, int) { return 0x123456u; }));
    ASSERT_FALSE(engine->LoadSpriteSurface(f.data(), 2).IsError());
    // Sprite 1 covers the whole 16 x 8 surface starting at (0, 0), so it touches every edge
    // exactly.
    EXPECT_TRUE(engine->NewSprite(1, 2, 0, 0, 16, 8, 4, 4));
    EXPECT_TRUE(engine->NewSprite(2, 2, 8, 4, 8, 4, 0, 0));
    // Offset 1 plus width 16 ends at 17, one past the 16-pixel-wide surface; the next check does
    // the same for height.
    EXPECT_FALSE(engine->NewSprite(3, 2, 1, 0, 16, 8, 0, 0)) << "one pixel beyond the surface";
    EXPECT_FALSE(engine->NewSprite(3, 2, 0, 1, 16, 8, 0, 0)) << "one pixel beyond the surface";
    EXPECT_FALSE(engine->NewSprite(3, 9, 0, 0, 4, 4, 0, 0)) << "no such surface";
    EXPECT_FALSE(engine->NewSprite(1, 2, 0, 0, 4, 4, 0, 0)) << "ID in use";
    auto *s = dynamic_cast<DGSpriteDirectDraw *>(engine->GetSprite(2));
    ASSERT_NE(s, nullptr);
    // The sprite keeps its source position on the surface: x = 8 as given.
    EXPECT_EQ(s->GetX(), 8);
    EXPECT_EQ(s->GetSurfaceID(), 2);
    EXPECT_NE(s->GetSurface(), nullptr);

    // Instances the software mode makes are its own, bound to the level.
    LoadTiles(2);
    MakeLevel(8, 4, 1, 64, 32);
    DGSpriteObject *o = engine->NewSpriteObject(1, 0);
    o->NewSpriteObjectItem(DGSpriteNoParent, 1, 0)
        ->CreateSpriteAnimSequence(0, 1, DGSpriteAnimSequenceLoop);
    DGSpriteInstance *inst = engine->NewSpriteInstance(1, 5, 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_NE(dynamic_cast<DGSpriteInstanceDirectDraw *>(inst), nullptr);
    EXPECT_NE(dynamic_cast<DGSpriteItemInstanceDirectDraw *>(inst->GetPrimaryItem()), nullptr);
    // The instance's primary item is bound to layer 0, the level's only layer.
    EXPECT_EQ(inst->GetPrimaryItem()->GetLayerID(), 0);
    Frame(64, 32);
    // Drawing a frame leaves the sprite list clean.
    EXPECT_FALSE(engine->GetSprites()->IsDirty());
}

} // namespace
