/*
 * Exercises DGDirectDrawObjects against FakeEngine, which supplies display settings, supported
 * colour depths and one-rectangle viewport regions through DGDirectDrawEngineLink. Each fixture
 * test gets a fresh window and object, and TearDown fails the test if the count of live DirectDraw
 * objects differs from its SetUp value. Most tests call Init first. PresentPattern draws into the
 * system back buffer, copies it to the video back buffer and flips or blits to the primary, after
 * which DGReadPresentedFrame reads the window back. The dg2d::ddraw and dg2d::window test hooks
 * inject cleared caps, busy locks, lost surfaces, failed creations and desktop depths, and
 * PlatformHookReset scopes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ddraw/DDraw.h"
#include "support/PlatformHooks.h"
#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_soft/DGDirectDrawObjects.h"

namespace {

// One-rectangle region data, as the software viewports keep it.
struct ViewPortRegion {
    // Stores a header followed directly by one RECT, the RGNDATA layout with a one-rectangle
    // buffer, so GetDirectDrawViewPortRegion can hand it out cast to RGNDATA.
    RGNDATAHEADER rdh;
    RECT rect;
};

// Defaults to 320 x 240 at 32 bits with the cursor shown. Tests change s before Init to pick full
// screen, fixed resolution or memory placement.
struct FakeEngine : DGDirectDrawEngineLink {
    DGDirectDrawDisplaySettings s;
    std::map<int, ViewPortRegion> viewports;
    FakeEngine() {
        s.horizResolution = 320;
        s.vertResolution = 240;
        s.colorDepth = s.fullScreenColorDepth = 32;
        s.showCursor = true;
    }
    DGDirectDrawDisplaySettings GetDirectDrawSettings() override { return s; }
    // Records the depths the object settles on, so tests read them back from engine.s.
    void SetDirectDrawColorDepths(int depth, int wanted) override {
        s.colorDepth = depth;
        s.fullScreenColorDepth = wanted;
    }
    // Only 16 and 32 bits count as supported, which is why a desktop depth of 8 yields the
    // unsupported-depth message.
    bool DirectDrawColorDepthSupported(int depth) override { return depth == 32 || depth == 16; }
    RGNDATA *GetDirectDrawViewPortRegion(int id) override {
        auto it = viewports.find(id);
        // Returns a pointer into the map's stored value. std::map keeps that node in place, so the
        // pointer stays valid while the entry exists.
        return it == viewports.end() ? nullptr : reinterpret_cast<RGNDATA *>(&it->second);
    }
    void AddViewPort(int id, RECT r) {
        viewports[id] = ViewPortRegion{
            RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1, sizeof(RECT), r}, r};
    }
};

std::string Msg(DGError const &e) {
    return e.GetErrorMessage() ? e.GetErrorMessage() : "";
}

// Steps lPitch bytes per row, since the pitch can exceed width * 4.
uint32_t *Row(DDSURFACEDESC2 const &d, int y) {
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(d.lpSurface) + y * d.lPitch);
}

struct DDObjectsTest : ::testing::Test {
    PlatformHookReset resetHooks; // tests below set global hooks freely
    FakeEngine engine;
    HWND window = nullptr;
    DGDirectDrawObjects *dd = nullptr;
    int liveBefore = 0;

    void SetUp() override {
        liveBefore = dg2d::ddraw::TestLiveObjects();
        window = DGCreateWindow("engine", 100, 80, false);
        ASSERT_NE(window, nullptr);
        DGDirectDrawInit init;
        init.mainWindow = window;
        // dd keeps &engine, and engine is a member that outlives dd, because TearDown deletes dd
        // first.
        dd = new DGDirectDrawObjects(&engine, init);
        ASSERT_TRUE(dd->CreatedSuccessfully());
    }
    void TearDown() override {
        delete dd;
        DGDestroyWindow(window);
        EXPECT_EQ(dg2d::ddraw::TestLiveObjects(), liveBefore) << "a DirectDraw object leaked";
    }
    void Init() {
        DGError e = dd->Initialize();
        ASSERT_FALSE(e.IsError()) << Msg(e);
    }
    // Draws a frame into the system back buffer and presents it the way the
    // engine does: copy to the video back buffer, then flip or blit.
    void PresentPattern(int w, int h, bool stretch) {
        DDSURFACEDESC2 sys, vid;
        ASSERT_FALSE(dd->LockSurface(dd->GetSystemBackBuffer(), &sys).IsError());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Row(sys, y)[x] = uint32_t(x << 16 | y << 8 | 0x40);
        ASSERT_FALSE(dd->LockSurface(dd->GetVideoBackBuffer(), &vid).IsError());
        for (int y = 0; y < h; ++y)
            std::memcpy(Row(vid, y), Row(sys, y), size_t(w) * 4);
        dd->UnlockSurface(dd->GetVideoBackBuffer());
        dd->UnlockSurface(dd->GetSystemBackBuffer());
        if (dd->GetPresentationMode() == DGPresentFullScreen) {
            ASSERT_EQ(dd->GetPrimarySurface()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
            return;
        }
        RECT dest = dd->GetClientScreenArea();
        RECT src{0, 0, w, h};
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        // A null source rectangle makes the blit scale the whole present source to the client
        // area. Otherwise only the w x h corner is shown.
        ASSERT_EQ(dd->GetPrimarySurface()->Blt(&dest, dd->GetPresentSource(),
                                               stretch ? nullptr : &src, DDBLT_WAIT, &fx),
                  DD_OK);
    }
};

TEST_F(DDObjectsTest, WindowedOpensTheWindowAtTheEngineSizeAndPresentsIntoIt) {
    Init();
    EXPECT_TRUE(dd->IsInitialized());
    EXPECT_EQ(dd->GetPresentationMode(), DGPresentWindowed);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT c = dd->GetClientArea();
    EXPECT_EQ(c.right, 320);
    EXPECT_EQ(c.bottom, 240);
    EXPECT_EQ(engine.s.colorDepth, 32);
    EXPECT_EQ(dd->GetPresentSource(), dd->GetVideoBackBuffer());
    // Not fixed: the back buffers have the desktop's size.
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    dd->GetSystemBackBuffer()->GetSurfaceDesc(&d);
    RECT desk;
    GetClientRect(GetDesktopWindow(), &desk);
    // The back buffer is desktop-wide, wider than the 320 pixels drawn, so this test presents only
    // the source rectangle.
    EXPECT_EQ(LONG(d.dwWidth), desk.right);

    PresentPattern(320, 240, false);
    std::vector<uint32_t> px;
    int w, h;
    ASSERT_TRUE(DGReadPresentedFrame(window, &px, &w, &h));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    EXPECT_EQ(px[0], 0x00000040u);
    EXPECT_EQ(px[239 * 320 + 200], uint32_t(200 << 16 | 239 << 8 | 0x40));
}

TEST_F(DDObjectsTest, WindowedFixedResolutionStretchesTheBackBufferToTheWindow) {
    engine.s.windowedFixedResolution = true;
    engine.s.horizResolution = 160;
    engine.s.vertResolution = 120;
    Init();
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    dd->GetVideoBackBuffer()->GetSurfaceDesc(&d);
    EXPECT_EQ(d.dwWidth, 160u);
    EXPECT_EQ(d.dwHeight, 120u);
    // SetWindowPos sizes the whole window, frame included, so the test compares against
    // GetClientArea rather than 400. The bottom-right pixel must be the pattern's last one, (159,
    // 119).
    SetWindowPos(window, HWND_TOP, 0, 0, 400, 400, SWP_NOMOVE); // the user resizes it
    PresentPattern(160, 120, true);
    std::vector<uint32_t> px;
    int w, h;
    ASSERT_TRUE(DGReadPresentedFrame(window, &px, &w, &h));
    RECT c = dd->GetClientArea();
    ASSERT_EQ(w, c.right);
    EXPECT_EQ(px[size_t(h - 1) * w + (w - 1)], uint32_t(159 << 16 | 119 << 8 | 0x40));
}

TEST_F(DDObjectsTest, FullScreenFillsTheScreenThroughAFlipChain) {
    engine.s.fullScreen = true;
    engine.s.horizResolution = 64;
    engine.s.vertResolution = 48;
    Init();
    EXPECT_EQ(dd->GetPresentationMode(), DGPresentFullScreen);
    EXPECT_EQ(DWORD(GetWindowLong(window, GWL_STYLE)) & WS_POPUP, DWORD(WS_POPUP));
    EXPECT_TRUE(GetWindowLong(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    PresentPattern(64, 48, false);
    std::vector<uint32_t> px;
    int w, h, dw, dh;
    ASSERT_TRUE(DGReadPresentedFrame(window, &px, &w, &h));
    ASSERT_TRUE(dg2d::window::DesktopMode(&dw, &dh, nullptr, nullptr));
    // Full screen shows at the desktop's size, and the last screen pixel holding pattern pixel
    // (63, 47) shows the 64 x 48 frame filling it. After Kill, the client width returns to the 100
    // the window was created with.
    EXPECT_EQ(w, dw);
    EXPECT_EQ(h, dh);
    EXPECT_EQ(px.back(), uint32_t(63 << 16 | 47 << 8 | 0x40));
    dd->Kill(false);
    RECT c;
    GetClientRect(window, &c);
    EXPECT_EQ(c.right, 100) << "the window leaves full screen on Kill";
}

TEST_F(DDObjectsTest, DoubleInitializeFailsAndChangesNothingDoubleKillIsHarmless) {
    Init();
    IDirectDrawSurface7 *primary = dd->GetPrimarySurface();
    int live = dg2d::ddraw::TestLiveObjects();
    // A second Initialize returns DGErrorGeneral and keeps the same primary and live-object count.
    // Kill can run twice, and Init succeeds again after it.
    DGError e = dd->Initialize();
    EXPECT_EQ(e.GetErrorType(), DGErrorGeneral);
    EXPECT_EQ(Msg(e), "DirectDraw Objects Already Initialized");
    EXPECT_EQ(dd->GetPrimarySurface(), primary);
    EXPECT_EQ(dg2d::ddraw::TestLiveObjects(), live);
    dd->Kill(false);
    EXPECT_FALSE(dd->IsInitialized());
    EXPECT_EQ(dd->GetPrimarySurface(), nullptr);
    EXPECT_EQ(dd->GetPresentSource(), nullptr);
    EXPECT_EQ(dg2d::ddraw::TestLiveObjects(), liveBefore);
    dd->Kill(false);
    Init(); // usable again after Kill
}

TEST_F(DDObjectsTest, WindowedKillReleasesTheVideoBackBuffer) {
    Init();
    dd->Kill(false);
    EXPECT_EQ(dg2d::ddraw::TestLiveObjects(), liveBefore);
}

TEST_F(DDObjectsTest, ScreenModeChangeKeepsSurfacesAndRestoresTheWantedDepth) {
    engine.s.fullScreen = true;
    Init();
    DGDirectDrawSurface *s = dd->CreateOtherSurface(5, 8, 8);
    ASSERT_NE(s, nullptr);
    IDirectDraw7 *object = dd->GetDirectDraw();

    // The desktop is at 16 bits when going windowed, so colorDepth follows it. Going back to full
    // screen restores the wanted 32 from fullScreenColorDepth. The same IDirectDraw7 and surface 5
    // survive both switches, and the surface still locks.
    dg2d::window::TestSetDesktopDepth(16);
    engine.s.fullScreen = false; // the engine flips its flag first
    ASSERT_FALSE(dd->ChangeScreenMode().IsError());
    EXPECT_EQ(dd->GetPresentationMode(), DGPresentWindowed);
    EXPECT_EQ(engine.s.colorDepth, 16);
    EXPECT_EQ(dd->GetDirectDraw(), object);
    EXPECT_EQ(dd->GetOtherSurface(5), s);
    DDSURFACEDESC2 d;
    ASSERT_FALSE(dd->LockSurface(s->surface, &d).IsError());
    dd->UnlockSurface(s->surface);

    engine.s.fullScreen = true;
    ASSERT_FALSE(dd->ChangeScreenMode().IsError());
    EXPECT_EQ(dd->GetPresentationMode(), DGPresentFullScreen);
    EXPECT_EQ(engine.s.colorDepth, 32);
}

TEST_F(DDObjectsTest, ScreenModeChangeNeedsAnInitializedObject) {
    EXPECT_EQ(Msg(dd->ChangeScreenMode()), "DirectDraw Objects Not Initialized");
    // A null engine link makes creation fail. Both ChangeScreenMode and Initialize then report the
    // creation error instead of "Not Initialized".
    DGDirectDrawObjects broken(nullptr, DGDirectDrawInit());
    EXPECT_FALSE(broken.CreatedSuccessfully());
    DGError e = broken.ChangeScreenMode();
    EXPECT_EQ(e.GetErrorType(), DGErrorCreation);
    EXPECT_EQ(Msg(e), "DirectDraw Objects Creation");
    e = broken.Initialize();
    EXPECT_EQ(e.GetErrorType(), DGErrorCreation);
    EXPECT_EQ(Msg(e), "DirectDraw Objects Creation");
}

TEST_F(DDObjectsTest, InitializeFailuresGiveTheirMessages) {
    struct Case {
        DWORD caps, caps2, ckey;
        int desktopDepth;
        const char *msg;
    } cases[] = {
        {DDCAPS_BLT, 0, 0, 0, "Driver Doesn't Support Blit Operations"},
        {DDCAPS_COLORKEY, 0, 0, 0, "Driver Doesn't Support Color Keying"},
        {0, 0, DDCKEYCAPS_SRCBLT, 0, "Driver Doesn't Support Source Key Blits"},
        {0, 0, 0, 8, "Windows is Running at an Unsupported Color Depth"},
    };
    // Each case clears one capability or sets the desktop depth inside the inner PlatformHookReset
    // scope, which ends the injection before the retry. Only the 8-bit depth case is retried on
    // the same object.
    for (const Case &c : cases) {
        DGDirectDrawInit init;
        init.mainWindow = window;
        DGDirectDrawObjects o(&engine, init);
        {
            PlatformHookReset reset;
            dg2d::ddraw::TestClearCaps(c.caps, c.caps2, c.ckey);
            dg2d::window::TestSetDesktopDepth(c.desktopDepth);
            DGError e = o.Initialize();
            EXPECT_EQ(Msg(e), c.msg);
            EXPECT_FALSE(o.IsInitialized());
        }
        // After the cause is gone the same object initializes, leaving nothing behind.
        if (c.desktopDepth) {
            EXPECT_FALSE(o.Initialize().IsError());
        }
    }
}

TEST_F(DDObjectsTest, NoWindowAtAllIsReported) {
    DGDestroyWindow(window);
    window = nullptr;
    DGDirectDrawObjects o(&engine, DGDirectDrawInit());
    // No window is passed and the fixture's window is destroyed, so there is nothing to take.
    EXPECT_EQ(Msg(o.Initialize()), "Main Application Window Not Accessible");
}

TEST_F(DDObjectsTest, ActiveWindowIsTakenWhenNoneIsGiven) {
    // ShowWindow with SW_SHOW activates the window, so it is the one the object picks up when
    // DGDirectDrawInit names none.
    ShowWindow(window, SW_SHOW);
    DGDirectDrawObjects o(&engine, DGDirectDrawInit());
    ASSERT_FALSE(o.Initialize().IsError());
    EXPECT_EQ(o.GetMainWindow(), window);
}

TEST_F(DDObjectsTest, HiddenCursorIsShownAgainByKill) {
    engine.s.showCursor = false;
    Init();
    CURSORINFO ci{};
    ci.cbSize = sizeof(ci);
    ASSERT_TRUE(GetCursorInfo(&ci));
    EXPECT_EQ(ci.flags & CURSOR_SHOWING, 0u);
    dd->Kill(false);
    ASSERT_TRUE(GetCursorInfo(&ci));
    EXPECT_EQ(ci.flags & CURSOR_SHOWING, DWORD(CURSOR_SHOWING));
}

TEST_F(DDObjectsTest, LockSurfaceRetriesOnceAfterUnlocking) {
    Init();
    IDirectDrawSurface7 *s = dd->GetSystemBackBuffer();
    DDSURFACEDESC2 a, b;
    ASSERT_FALSE(dd->LockSurface(s, &a).IsError());
    // LockSurface fills in dwSize as 124, the size of DDSURFACEDESC2. Locking an already locked
    // surface unlocks it and retries, giving the same pointer. A second unlock fails with a null
    // message.
    EXPECT_EQ(a.dwSize, 124u);
    ASSERT_FALSE(dd->LockSurface(s, &b).IsError()) << "an already locked surface is relocked";
    EXPECT_EQ(a.lpSurface, b.lpSurface);
    EXPECT_FALSE(dd->UnlockSurface(s).IsError());
    DGError e = dd->UnlockSurface(s);
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ(e.GetErrorMessage(), nullptr);

    // Busy while not locked by us: the unlock fails, so no second try.
    dg2d::ddraw::TestSetLockBusy(s, 1);
    EXPECT_EQ(Msg(dd->LockSurface(s, &a)), "Surface Lock Failure");
    EXPECT_EQ(Msg(dd->LockSurface(nullptr, &a)), "Surface Lock Failure");
}

TEST_F(DDObjectsTest, ClearSurfaceFillsByBlitAndZeroesByHand) {
    Init();
    DGDirectDrawSurface *s = dd->CreateOtherSurface(1, 6, 4);
    ASSERT_NE(s, nullptr);
    // A fill with true blits the colour over the whole surface. With false, the rectangle
    // {1,1,3,3} is zeroed by hand with right and bottom exclusive: (1,1) and (2,2) become 0, and
    // (3,2) keeps the fill.
    ASSERT_FALSE(dd->ClearSurface(s->surface, true, nullptr, 0x00112233).IsError());
    RECT r{1, 1, 3, 3};
    ASSERT_FALSE(dd->ClearSurface(s->surface, false, &r, 0x00FF0000).IsError());
    DDSURFACEDESC2 d;
    ASSERT_FALSE(dd->LockSurface(s->surface, &d).IsError());
    EXPECT_EQ(Row(d, 0)[0], 0x00112233u);
    EXPECT_EQ(Row(d, 1)[1], 0u) << "the hand-made clear writes zeros, not the colour";
    EXPECT_EQ(Row(d, 2)[2], 0u);
    EXPECT_EQ(Row(d, 2)[3], 0x00112233u);
    dd->UnlockSurface(s->surface);

    // A rectangle reaching past the surface is cut to it.
    RECT wide{-5, 3, 100, 100};
    // The rectangle {-5,3,100,100} is cut to columns 0 to 5 of row 3 on this 6 x 4 surface, so row
    // 3 is zeroed and row 2 keeps the fill.
    ASSERT_FALSE(dd->ClearSurface(s->surface, false, &wide, 0).IsError());
    ASSERT_FALSE(dd->LockSurface(s->surface, &d).IsError());
    EXPECT_EQ(Row(d, 3)[5], 0u);
    EXPECT_EQ(Row(d, 2)[5], 0x00112233u);
    dd->UnlockSurface(s->surface);

    // A lost surface can be neither filled nor locked.
    dg2d::ddraw::TestSetSurfaceLost(s->surface);
    EXPECT_EQ(Msg(dd->ClearSurface(s->surface, true, nullptr, 0)), "Color Fill Failure");
    s->surface->Restore();
    EXPECT_EQ(Msg(dd->ClearSurface(nullptr, true, nullptr, 0)), "Color Fill Failure");
}

TEST_F(DDObjectsTest, LostPrimaryIsReportedUntilRestored) {
    Init();
    dg2d::ddraw::TestSetSurfaceLost(dd->GetPrimarySurface());
    // IsLost keeps reporting DDERR_SURFACELOST on each call until Restore succeeds.
    EXPECT_EQ(dd->GetPrimarySurface()->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(dd->GetPrimarySurface()->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(dd->GetPrimarySurface()->Restore(), DD_OK);
    EXPECT_EQ(dd->GetPrimarySurface()->IsLost(), DD_OK);
}

TEST_F(DDObjectsTest, SurfaceListsCreateFindRemoveAndFallBack) {
    Init();
    DGDirectDrawSurface *a = dd->CreateOtherSurface(3, 4, 4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, 3);
    EXPECT_EQ(a->listIndex, 0);
    // A duplicate id or a zero width gives nullptr. Removing an id succeeds once and fails the
    // second time.
    EXPECT_EQ(dd->CreateOtherSurface(3, 4, 4), nullptr);
    EXPECT_EQ(dd->GetOtherSurface(3), a);
    EXPECT_EQ(dd->GetOtherSurface(4), nullptr);
    EXPECT_TRUE(dd->RemoveOtherSurface(3));
    EXPECT_FALSE(dd->RemoveOtherSurface(3));
    EXPECT_EQ(dd->CreateOtherSurface(9, 0, 4), nullptr);

    // Tile pages of several tile sets; one set's pages go, consecutive or not.
    int ids[] = {1, 2, 2, 1, 2, 3};
    for (int id : ids) {
        DGDirectDrawSurface *p = dd->CreateSurface(4, 4, DGDirectDrawVideoMemory, true);
        ASSERT_NE(p, nullptr);
        p->id = id;
        dd->GetTileSurfaces()->Add(p);
    }
    // All three pages with id 2 go, including the one between two id 1 pages, and the rest keep
    // their order: 1, 1, 3.
    dd->FreeTileSetSurfaces(2);
    ASSERT_EQ(dd->GetTileSurfaces()->GetCount(), 3);
    EXPECT_EQ((*dd->GetTileSurfaces())[0]->id, 1);
    EXPECT_EQ((*dd->GetTileSurfaces())[1]->id, 1);
    EXPECT_EQ((*dd->GetTileSurfaces())[2]->id, 3);

    // Clearing a list releases the DirectDraw surfaces and keeps the records.
    dd->ClearSurfaceList(dd->GetTileSurfaces());
    EXPECT_EQ(dd->GetTileSurfaces()->GetCount(), 3);
    EXPECT_EQ((*dd->GetTileSurfaces())[0]->surface, nullptr);
    EXPECT_TRUE(dd->RecreateSurface((*dd->GetTileSurfaces())[0]));
    EXPECT_NE((*dd->GetTileSurfaces())[0]->surface, nullptr);

    // Video memory that cannot be had falls back to system memory once.
    dg2d::ddraw::TestFailCreateSurface(0, 1);
    DGDirectDrawSurface *v = dd->CreateSurface(4, 4, DGDirectDrawVideoMemory, true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->memoryType, DGDirectDrawVideoMemory);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    v->surface->GetSurfaceDesc(&d);
    EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
    delete v;
    dg2d::ddraw::TestFailCreateSurface(0, 1);
    EXPECT_EQ(dd->CreateSurface(4, 4, DGDirectDrawSystemMemory, true), nullptr);
    dg2d::ddraw::TestFailCreateSurface(0, 2);
    EXPECT_EQ(dd->CreateSurface(4, 4, DGDirectDrawVideoMemory, true), nullptr);

    // Adjustable surfaces go to system memory when the engine asks so.
    engine.s.adjustSurfaceMemory = true;
    // With adjustSurfaceMemory set and the last argument false, the surface is placed in system
    // memory while requestedType keeps video.
    DGDirectDrawSurface *adj = dd->CreateSurface(4, 4, DGDirectDrawVideoMemory, false);
    ASSERT_NE(adj, nullptr);
    EXPECT_EQ(adj->memoryType, DGDirectDrawSystemMemory);
    EXPECT_EQ(adj->requestedType, DGDirectDrawVideoMemory);
    delete adj;
}

TEST_F(DDObjectsTest, ClippingToViewPortsAndScreen) {
    // Before Init there is no clipper to limit, so ClipToScreen fails.
    EXPECT_EQ(Msg(dd->ClipToScreen()), "Failure To Set Clipper Limits To Screen");
    Init();
    engine.AddViewPort(0, RECT{10, 20, 110, 70});
    EXPECT_FALSE(dd->ClipToViewPort(0).IsError());
    EXPECT_EQ(Msg(dd->ClipToViewPort(7)), "Failed to Find Viewport\nID: 7");
    // DirectDraw blits into the video back buffer now stay inside the viewport.
    ASSERT_FALSE(dd->ClearSurface(dd->GetVideoBackBuffer(), true, nullptr, 0x00FFFFFF).IsError());
    DDSURFACEDESC2 d;
    ASSERT_FALSE(dd->LockSurface(dd->GetVideoBackBuffer(), &d).IsError());
    // The viewport {10,20,110,70} excludes its right and bottom edges: (10,20) and (109,69) are
    // filled, while (10,19) and (110,20) stay 0.
    EXPECT_EQ(Row(d, 20)[10], 0x00FFFFFFu);
    EXPECT_EQ(Row(d, 69)[109], 0x00FFFFFFu);
    EXPECT_EQ(Row(d, 19)[10], 0u);
    EXPECT_EQ(Row(d, 20)[110], 0u);
    dd->UnlockSurface(dd->GetVideoBackBuffer());
    EXPECT_FALSE(dd->ClipToScreen().IsError());

    dd->SetClipLimitsToViewPort(0);
    dd->SetClipLimitsToViewPort(99); // unknown: limits stay
    // SetClipLimitsToViewPort returns nothing, so reaching this point without a crash is the
    // check.
    SUCCEED();
}

TEST_F(DDObjectsTest, GammaRampChangesThePresentedPixels) {
    unsigned short r[256], g[256], b[256];
    unsigned short *ramps[3] = {r, g, b};
    // Red maps to 0, green to itself (i * 257 spans 0 to 65535), and blue to full. Pattern pixel
    // (100, 5), 0x640540, is therefore presented as 0x0005FF.
    for (int i = 0; i < 256; ++i) {
        r[i] = 0;
        g[i] = (unsigned short)(i * 257);
        b[i] = 0xFFFF;
    }
    EXPECT_EQ(Msg(dd->ChangeGammaRamp(ramps)), "DirectDraw Objects Not Initialized");
    Init();
    ASSERT_FALSE(dd->ChangeGammaRamp(ramps).IsError());
    PresentPattern(320, 240, false);
    std::vector<uint32_t> px;
    int w, h;
    ASSERT_TRUE(DGReadPresentedFrame(window, &px, &w, &h));
    EXPECT_EQ(px[5 * 320 + 100], uint32_t(0 << 16 | 5 << 8 | 0xFF));
    unsigned short *none[3] = {r, nullptr, b};
    // A null green ramp is rejected.
    EXPECT_EQ(Msg(dd->ChangeGammaRamp(none)), "Surface Failed To Accept New Gamma Ramp");
}

TEST_F(DDObjectsTest, GammaNeedsTheDriverCapability) {
    // Clearing DDCAPS2_PRIMARYGAMMA from caps2 takes away the gamma capability.
    dg2d::ddraw::TestClearCaps(0, DDCAPS2_PRIMARYGAMMA, 0);
    Init();
    unsigned short t[256] = {};
    unsigned short *ramps[3] = {t, t, t};
    EXPECT_EQ(Msg(dd->ChangeGammaRamp(ramps)), "Hardware Does Not Support Dynamic Gamma Ramps");
}

TEST_F(DDObjectsTest, ScreenCaptureAlwaysFails) {
    char path[] = "never.png";
    // Fails with DGErrorGeneral even before Init.
    DGError e = dd->ScreenCapture(path);
    EXPECT_EQ(e.GetErrorType(), DGErrorGeneral);
    EXPECT_EQ(Msg(e),
              "The Game Engine does not currently support screen captures while in 2D mode.");
}

TEST_F(DDObjectsTest, PaletteGivesOutFreeEntriesThenTheClosest) {
    unsigned char one[3] = {1, 2, 3};
    EXPECT_TRUE(dd->AddColorsToPalette(one, 1, -1).IsError()) << "no palette before Initialize";
    Init();
    unsigned char colors[6] = {10, 20, 30, 40, 50, 60};
    // Colour 40,50,60 lands in entry 1, so byte 3 of the copy reads 40. Entry 0 stays unused with
    // a count of 0.
    ASSERT_FALSE(dd->AddColorsToPalette(colors, 2, 0).IsError()); // the first is skipped
    unsigned char *pal = dd->GetPaletteCopy();
    EXPECT_EQ(pal[3], 40);
    EXPECT_EQ(dd->GetPaletteUseCount()[1], 1u);
    EXPECT_EQ(dd->GetPaletteUseCount()[0], 0u);
    for (int e = 2; e < 256; ++e)
        dd->GetPaletteUseCount()[e] = 1;
    unsigned char near[3] = {41, 50, 60};
    // With entries 2 to 255 marked used, the colour shares entry 1, raising its count to 2. Entry
    // 0 is not handed out, and the hardware palette's entry 1 then reads red 41.
    ASSERT_FALSE(dd->AddColorsToPalette(near, 1, -1).IsError());
    EXPECT_EQ(dd->GetPaletteUseCount()[1], 2u) << "all in use: the closest entry is shared";
    EXPECT_EQ(pal[0], 0);
    PALETTEENTRY pe{};
    dd->GetPalette()->GetEntries(0, 1, 1, &pe);
    EXPECT_EQ(pe.peRed, 41);
    dd->ClearPaletteUseCount();
    EXPECT_EQ(dd->GetPaletteUseCount()[200], 0u);
}

TEST(DDObjects, ClosestPaletteEntryTakesTheFirstOfEqualCandidates) {
    unsigned char pal[9] = {0, 0, 0, 10, 10, 10, 10, 10, 10};
    unsigned char rgb[3] = {9, 9, 12};
    // The distance from (9,9,12) to black is 81 + 81 + 144 = 306, and to each (10,10,10) entry it
    // is 1 + 1 + 4 = 6. Entries 1 and 2 tie, and the first wins. A count of 0 gives 0.
    EXPECT_EQ(DGDirectDrawObjects::FindClosestPaletteEntry(rgb, pal, 3), 1);
    unsigned char bgr[3] = {0, 0, 9}; // red 9
    unsigned char pal2[6] = {9, 0, 0, 0, 0, 9};
    // The BGR variant reads its input as blue, green, red, so {0,0,9} matches entry 0 exactly.
    EXPECT_EQ(DGDirectDrawObjects::FindClosestPaletteEntryBGR(bgr, pal2, 2), 0);
    EXPECT_EQ(DGDirectDrawObjects::FindClosestPaletteEntry(rgb, pal, 0), 0);
}

TEST(DDObjects, ErrorTextsFollowTheTable) {
    struct Case {
        HRESULT code;
        const char *text;
    } cases[] = {
        {E_NOTIMPL, "Operation Not Supported"},
        {E_FAIL, "Generic / Undefined Error"},
        {E_OUTOFMEMORY, "Out Of Memory"},
        {E_INVALIDARG, "Invalid Parameters"},
        {DDERR_INVALIDMODE, "Unsupported Mode"},
        {DDERR_INVALIDOBJECT, "Invalid Object"},
        {DDERR_LOCKEDSURFACES, "Required Surfaces Are Currently Locked"},
        {DDERR_NOEXCLUSIVEMODE, "Operation Requires Exclusive Mode"},
        {DDERR_SURFACEBUSY, "Surface Is Currently Busy"},
        {DDERR_WASSTILLDRAWING, "Surface Is Still In The Process Of Drawing"},
        {DDERR_HWNDSUBCLASSED, "Main Window Has Been Subclassed"},
        {DDERR_HWNDALREADYSET, "Main Window's Cooperative Level Was Already Set"},
        {DDERR_EXCLUSIVEMODEALREADYSET, "Exclusive Cooperative Mode Already Set"},
        {DDERR_UNSUPPORTEDMODE, "Display Mode Not Supported"},
        {DDERR_SURFACELOST, "Error Description Does Not Currently Exist"},
    };
    // DDERR_SURFACELOST has no entry of its own in the table and gets the fallback text.
    for (const Case &c : cases)
        EXPECT_STREQ(DGDirectDrawObjects::ErrorText(c.code), c.text);
}

TEST_F(DDObjectsTest, ConverterFillsALockedSurface) {
    Init();
    DGDirectDrawSurface *s = dd->CreateOtherSurface(2, 4, 2);
    ASSERT_NE(s, nullptr);
    DDSURFACEDESC2 d;
    ASSERT_FALSE(dd->LockSurface(s->surface, &d).IsError());
    unsigned char image[6] = {255, 0, 0, 0, 0, 0}; // red, black; red first, 24 bits
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface0, DGDirectDrawBlitSurfaceMemory, image);
    dd->SetBlitSurfaceDimensions(DGDirectDrawBlitSurface0, 2, 1, 24);
    dd->SetBlitDimensions(DGDirectDrawBlitSurface0, 2, 1);
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface1, DGDirectDrawBlitSurfaceLocked, &d);
    dd->SetBlitDimensions(DGDirectDrawBlitSurface1, 2, 1);
    dd->SetSrcTransparent(DGDirectDrawBlitSurface0, DGPixelConverter::KeyNone);
    dd->SetClipMode(DGDirectDrawClipNone);
    // The 2 x 1 red-first 24-bit image lands with red at (1,1) as 0xFFFF0000, and (2,1) reads 0.
    // The converter then reports transparency but not per-pixel transparency. bytesPerPixel comes
    // from the locked 32-bit surface.
    dd->Blit(DGDirectDrawBlit0To1, 0, 0, 1, 1);
    EXPECT_EQ(Row(d, 1)[1], 0xFFFF0000u);
    EXPECT_EQ(Row(d, 1)[2], 0u);
    EXPECT_TRUE(dd->GetHasTransparency());
    EXPECT_FALSE(dd->GetHasPerPixelTransparency());
    EXPECT_EQ(dd->GetBlitSurface(DGDirectDrawBlitSurface1).bytesPerPixel, 4);
    dd->UnlockSurface(s->surface);
}

} // namespace
