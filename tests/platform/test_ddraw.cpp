/*
 * Exercises the DirectDraw interface through a fixture that opens an 80x60 window and an
 * IDirectDraw7, and whose teardown requires the live-object count to return to its value from
 * before SetUp, so each test must release every surface, clipper, palette and gamma control it
 * takes. Tests set a cooperative level before creating surfaces, then fill, lock, blit, flip or
 * present, and read results back either from surface memory through Pixel or from the window's
 * presented frame through DGReadPresentedFrame. Test hooks force busy locks, lost surfaces and
 * reduced capabilities so that those error paths can be reached on demand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ddraw/DDraw.h"
#include "support/PlatformHooks.h"
#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"

#include <SDL.h>

namespace {

using dg2d::ddraw::TestLiveObjects;

struct DDrawTest : ::testing::Test {
    HWND w = nullptr;
    IDirectDraw7 *dd = nullptr;
    // Taken before the window and the device exist, so the comparison in TearDown counts only
    // objects made during this test.
    int liveBefore = 0;

    void SetUp() override {
        liveBefore = TestLiveObjects();
        w = DGCreateWindow("ddraw", 80, 60);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(
            DirectDrawCreateEx(nullptr, reinterpret_cast<void **>(&dd), IID_IDirectDraw7, nullptr),
            DD_OK);
    }
    // The device is released before the count is compared, since it is itself a live object; one
    // test destroys the window and nulls w, so DGDestroyWindow receives nullptr there.
    void TearDown() override {
        if (dd) dd->Release();
        DGDestroyWindow(w);
        EXPECT_EQ(TestLiveObjects(), liveBefore) << "an object of the interface leaked";
    }

    // EXPECT rather than ASSERT because the helper returns a value; on a failed CreateSurface the
    // caller gets whatever s holds, nullptr unless the call wrote to it.
    IDirectDrawSurface7 *OffScreen(int width, int height, DWORD memory = DDSCAPS_SYSTEMMEMORY) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = DWORD(width);
        d.dwHeight = DWORD(height);
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | memory;
        IDirectDrawSurface7 *s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
    // Locks the whole surface and steps y rows by lPitch bytes rather than width*4, since the
    // pitch may be wider than the row; the value is raw, alpha byte included.
    static uint32_t Pixel(IDirectDrawSurface7 *s, int x, int y) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof(d);
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        uint32_t v =
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(d.lpSurface) + y * d.lPitch)[x];
        s->Unlock(nullptr);
        return v;
    }
    // A windowed primary clipped to w.
    IDirectDrawSurface7 *WindowPrimary() {
        EXPECT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface7 *primary = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
        IDirectDrawClipper *clip = nullptr;
        EXPECT_EQ(dd->CreateClipper(0, &clip, nullptr), DD_OK);
        EXPECT_EQ(clip->SetHWnd(0, w), DD_OK);
        EXPECT_EQ(primary->SetClipper(clip), DD_OK);
        clip->Release();
        return primary;
    }
    // Blits to the primary take screen coordinates; with the client origin at (100, 50), an 80x60
    // request gives {100, 50, 180, 110}.
    RECT ClientOnScreen(int width, int height) const {
        POINT o{0, 0};
        ClientToScreen(w, &o);
        return RECT{o.x, o.y, o.x + width, o.y + height};
    }
    // The reported width and height are discarded; callers that care check px.size() instead.
    std::vector<uint32_t> Shown() const {
        std::vector<uint32_t> px;
        int bw, bh;
        EXPECT_TRUE(DGReadPresentedFrame(w, &px, &bw, &bh));
        return px;
    }
    // The ASSERT here leaves only this helper on failure; the calling test continues.
    static void Fill(IDirectDrawSurface7 *s, RECT *r, uint32_t color) {
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = color;
        ASSERT_EQ(s->Blt(r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    }
};

// The result codes keep the values hosts compare against.
static_assert(uint32_t(DDERR_INVALIDMODE) == 0x88760078u);
static_assert(uint32_t(DDERR_INVALIDOBJECT) == 0x88760082u);
static_assert(uint32_t(DDERR_LOCKEDSURFACES) == 0x887600A0u);
static_assert(uint32_t(DDERR_NOEXCLUSIVEMODE) == 0x887600E1u);
static_assert(uint32_t(DDERR_SURFACEBUSY) == 0x887601AEu);
static_assert(uint32_t(DDERR_WASSTILLDRAWING) == 0x8876021Cu);
static_assert(uint32_t(DDERR_HWNDSUBCLASSED) == 0x8876023Au);
static_assert(uint32_t(DDERR_HWNDALREADYSET) == 0x8876023Bu);
static_assert(uint32_t(DDERR_EXCLUSIVEMODEALREADYSET) == 0x88760245u);
static_assert(uint32_t(DDERR_UNSUPPORTEDMODE) == 0x8876024Eu);
static_assert(uint32_t(E_NOTIMPL) == 0x80004001u);
static_assert(uint32_t(E_FAIL) == 0x80004005u);
static_assert(uint32_t(E_OUTOFMEMORY) == 0x8007000Eu);
static_assert(uint32_t(E_INVALIDARG) == 0x80070057u);

TEST(DDraw, CreationChecksItsArguments) {
    // Seeded with a non-null value so the test can see the refused call clear it.
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &out, IID_IDirectDrawGammaControl, nullptr),
              DDERR_INVALIDPARAMS);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DirectDrawCreateEx(nullptr, nullptr, IID_IDirectDraw7, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DDrawTest, CapsReportWhatTheEngineNeedsAndCanBeReducedForTests) {
    DDCAPS caps{};
    // A size of 12 is refused; 380 is accepted as a full DDCAPS.
    caps.dwSize = 12;
    EXPECT_EQ(dd->GetCaps(&caps, nullptr), DDERR_INVALIDPARAMS);
    caps.dwSize = 380;
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_TRUE(caps.dwCaps & DDCAPS_BLT);
    EXPECT_TRUE(caps.dwCaps & DDCAPS_COLORKEY);
    EXPECT_FALSE(caps.dwCaps & DDCAPS_NOHARDWARE);
    EXPECT_TRUE(caps.dwCKeyCaps & DDCKEYCAPS_SRCBLT);
    EXPECT_TRUE(caps.dwCaps2 & DDCAPS2_PRIMARYGAMMA);
    EXPECT_TRUE(caps.dwSVBCaps2 & DDCAPS2_NOPAGELOCKREQUIRED);
    PlatformHookReset reset;
    // Removing DDCAPS_COLORKEY through the hook must show up in the very next GetCaps; the
    // PlatformHookReset object stays in scope for the rest of the test.
    dg2d::ddraw::TestClearCaps(DDCAPS_COLORKEY, 0, 0);
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_FALSE(caps.dwCaps & DDCAPS_COLORKEY);
}

TEST_F(DDrawTest, SurfacesNeedCooperationAndSaneSizes) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = 4;
    d.dwHeight = 4;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface7 *s = nullptr;
    // Surface creation is refused until SetCooperativeLevel has been called.
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
    struct Case {
        DWORD width, height;
        HRESULT want;
    } cases[] = {{0, 4, DDERR_INVALIDPARAMS},
                 {4, 0, DDERR_INVALIDPARAMS},
                 {16385, 4, DDERR_TOOBIGSIZE},
                 {0xFFFFFFFF, 0xFFFFFFFF, DDERR_TOOBIGSIZE},
                 {3, 5, DD_OK}};
    for (const Case &c : cases) {
        d.dwWidth = c.width;
        d.dwHeight = c.height;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), c.want) << c.width << "x" << c.height;
        // Only the 3x5 case is expected to yield a surface; s is cleared after each release so
        // that a refused case that leaves s untouched skips this block.
        if (s) {
            DDSURFACEDESC2 got{};
            got.dwSize = sizeof(got);
            ASSERT_EQ(s->GetSurfaceDesc(&got), DD_OK);
            EXPECT_EQ(got.dwWidth, 3u);
            EXPECT_EQ(got.ddpfPixelFormat.dwRGBBitCount, 32u);
            // Three 32-bit pixels need at least 12 bytes per row.
            EXPECT_GE(got.lPitch, 12);
            s->Release();
            s = nullptr;
        }
    }
    d.dwWidth = 4;
    // An explicit 16-bit RGB format is refused, while the default format reports 32 bits.
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 16;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DDrawTest, LockGivesMemoryAndPitchAndReportsBusy) {
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
    IDirectDrawSurface7 *s = OffScreen(5, 3);
    DDSURFACEDESC2 d{};
    // 124 is accepted as well as sizeof, so callers built against either size can lock.
    d.dwSize = 124; // the documented size is accepted too
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_NE(d.lpSurface, nullptr);
    // Five pixels of four bytes need at least 20 bytes per row; the memset then writes pitch*3
    // bytes to touch every row.
    EXPECT_GE(d.lPitch, 20);
    std::memset(d.lpSurface, 0xAB, size_t(d.lPitch) * 3); // the whole image is writable
    DDSURFACEDESC2 d2{};
    d2.dwSize = sizeof(d2);
    // While locked, a second Lock and a colour-fill Blt both report busy even with DDLOCK_WAIT.
    EXPECT_EQ(s->Lock(nullptr, &d2, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACEBUSY);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    // A second Unlock finds nothing locked.
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);

    // With a busy count of 2, exactly two Lock calls fail and the third succeeds.
    dg2d::ddraw::TestSetLockBusy(s, 2);
    EXPECT_EQ(s->Lock(nullptr, &d2, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Lock(nullptr, &d2, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Lock(nullptr, &d2, DDLOCK_WAIT, nullptr), DD_OK);
    s->Unlock(nullptr);

    // Right edge 6 passes the width of 5.
    RECT outside{3, 1, 6, 2};
    EXPECT_EQ(s->Lock(&outside, &d2, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
    s->Release();
}

TEST_F(DDrawTest, LostSurfacesStayLostUntilRestored) {
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
    IDirectDrawSurface7 *s = OffScreen(2, 2);
    EXPECT_EQ(s->IsLost(), DD_OK);
    // The lost state persists across repeated IsLost calls and blocks Lock and Blt until Restore.
    dg2d::ddraw::TestSetSurfaceLost(s);
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    s->Unlock(nullptr);
    s->Release();
}

TEST_F(DDrawTest, BltFillsCopiesStretchesAndClips) {
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
    IDirectDrawSurface7 *src = OffScreen(2, 2);
    IDirectDrawSurface7 *dst = OffScreen(4, 4, DDSCAPS_VIDEOMEMORY);
    RECT r{0, 0, 1, 1};
    // Source ends up as 0x11 top-left, 0x22 top-right and 0x33 across the bottom row.
    Fill(src, &r, 0x11);
    r = {1, 0, 2, 1};
    Fill(src, &r, 0x22);
    r = {0, 1, 2, 2};
    Fill(src, &r, 0x33);

    // Stretch 2x2 -> 4x4 repeats each pixel.
    ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Doubling maps dst (1,1) to src (0,0), (2,0) to (1,0), and (3,3) to (1,1), which lies in the
    // 0x33 row.
    EXPECT_EQ(Pixel(dst, 1, 1), 0x11u);
    EXPECT_EQ(Pixel(dst, 2, 0), 0x22u);
    EXPECT_EQ(Pixel(dst, 3, 3), 0x33u);
    // One-to-one copy of a sub-rectangle.
    RECT from{1, 0, 2, 1}, to{3, 3, 4, 4};
    ASSERT_EQ(dst->Blt(&to, src, &from, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Pixel(dst, 3, 3), 0x22u);
    // Rectangles outside either surface are refused without a clipper.
    RECT bad{3, 3, 5, 5};
    // Right and bottom edges 5 lie past the 4x4 destination, and past the 2x2 source in the second
    // call.
    EXPECT_EQ(dst->Blt(&bad, src, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(dst->Blt(nullptr, src, &bad, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    // A colour fill without a DDBLTFX has no colour to use and is refused.
    EXPECT_EQ(dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_INVALIDPARAMS);

    // A clip list limits fills to its rectangles, also past the surface edge.
    IDirectDrawClipper *clip = nullptr;
    ASSERT_EQ(dd->CreateClipper(0, &clip, nullptr), DD_OK);
    // The region covers pixels 1..2 in each direction, so (1,1) and (2,2) fall inside and (0,0)
    // and (3,3) outside.
    HRGN rgn = CreateRectRgn(1, 1, 3, 3);
    // The first GetRegionData call only returns the size the buffer needs.
    std::vector<char> buf(GetRegionData(rgn, 0, nullptr));
    GetRegionData(rgn, DWORD(buf.size()), reinterpret_cast<RGNDATA *>(buf.data()));
    DeleteObject(rgn);
    ASSERT_EQ(clip->SetClipList(reinterpret_cast<RGNDATA *>(buf.data()), 0), DD_OK);
    // The whole surface is cleared before the clipper is attached, so the zeros checked below are
    // known values.
    Fill(dst, nullptr, 0);
    ASSERT_EQ(dst->SetClipper(clip), DD_OK);
    r = {-10, -10, 10, 10};
    Fill(dst, &r, 0x77);
    EXPECT_EQ(Pixel(dst, 0, 0), 0u);
    EXPECT_EQ(Pixel(dst, 1, 1), 0x77u);
    EXPECT_EQ(Pixel(dst, 2, 2), 0x77u);
    EXPECT_EQ(Pixel(dst, 3, 3), 0u);
    // An all-zero header is refused as a clip list.
    RGNDATAHEADER broken{};
    EXPECT_EQ(clip->SetClipList(reinterpret_cast<RGNDATA *>(&broken), 0), DDERR_INVALIDCLIPLIST);
    dst->SetClipper(nullptr);
    clip->Release();

    // A blit within one surface with overlapping rectangles reads the old pixels.
    Fill(dst, nullptr, 0);
    r = {0, 0, 1, 4};
    Fill(dst, &r, 0x55);
    // Copying columns 0..2 onto 1..3 within one surface: dst (2,0) must get the old (1,0), which
    // is 0; a left-to-right copy that read already-written pixels would give 0x55 there.
    RECT a{0, 0, 3, 4}, b{1, 0, 4, 4};
    ASSERT_EQ(dst->Blt(&b, dst, &a, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Pixel(dst, 1, 0), 0x55u);
    EXPECT_EQ(Pixel(dst, 2, 0), 0u);

    src->Release();
    dst->Release();
}

TEST_F(DDrawTest, WindowedPrimaryPresentsIntoTheClientArea) {
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7 *primary = nullptr, *second = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    // Only one primary surface may exist at a time.
    EXPECT_EQ(dd->CreateSurface(&d, &second, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
    IDirectDrawClipper *clip = nullptr;
    ASSERT_EQ(dd->CreateClipper(0, &clip, nullptr), DD_OK);
    ASSERT_EQ(clip->SetHWnd(0, w), DD_OK);
    ASSERT_EQ(primary->SetClipper(clip), DD_OK);
    clip->Release();

    IDirectDrawSurface7 *back = OffScreen(80, 60, DDSCAPS_VIDEOMEMORY);
    Fill(back, nullptr, 0x00102030);
    RECT r{40, 30, 80, 60};
    Fill(back, &r, 0x00FF8000);
    POINT o{0, 0};
    ClientToScreen(w, &o);
    RECT screen{o.x, o.y, o.x + 80, o.y + 60};
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    std::vector<uint32_t> px;
    int bw, bh;
    ASSERT_TRUE(DGReadPresentedFrame(w, &px, &bw, &bh));
    ASSERT_EQ(bw, 80);
    // px[0] is the top-left client pixel and 59*80+79 the bottom-right one, inside the orange
    // quarter.
    EXPECT_EQ(px[0], 0x00102030u);
    EXPECT_EQ(px[59 * 80 + 79], 0x00FF8000u);

    // The gamma control of the primary changes every presented frame.
    IDirectDrawGammaControl *gamma = nullptr;
    // The gamma interface is offered only by the primary.
    EXPECT_EQ(back->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void **>(&gamma)),
              E_NOINTERFACE);
    ASSERT_EQ(
        primary->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void **>(&gamma)),
        DD_OK);
    // The expected colours equal the ramp entry's high byte: red 0x10 gives 16*257/2 = 2056, so
    // 0x08; green 0x20 gives 8224, so 0x20; blue is always 0xFF. For 0xFF8000, red 32767 gives
    // 0x7F and green 32896 gives 0x80.
    DDGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = WORD(i * 257 / 2);
        ramp.green[i] = WORD(i * 257);
        ramp.blue[i] = WORD(65535);
    }
    ASSERT_EQ(gamma->SetGammaRamp(0, &ramp), DD_OK);
    gamma->Release();
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    ASSERT_TRUE(DGReadPresentedFrame(w, &px, &bw, &bh));
    EXPECT_EQ(px[0], 0x000820FFu);
    EXPECT_EQ(px[59 * 80 + 79], 0x007F80FFu);

    back->Release();
    primary->Release();
}

// A surface of the client's size presented 1:1 is composed in the window's own
// memory from then on. Whatever else happens to the window, the surface keeps
// its pixels and the window shows what a copy would have shown.
TEST_F(DDrawTest, FrameComposedInTheWindowKeepsItsPixels) {
    IDirectDrawSurface7 *primary = WindowPrimary();
    IDirectDrawSurface7 *back = OffScreen(80, 60);
    RECT screen = ClientOnScreen(80, 60);
    // The 0xAB alpha byte stays in surface memory but is dropped from the shown frame.
    Fill(back, nullptr, 0xAB102030); // the alpha byte is never shown
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    RECT corner{40, 30, 80, 60};
    Fill(back, &corner, 0xCDFF8000);
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    std::vector<uint32_t> px = Shown();
    EXPECT_EQ(px[0], 0x00102030u);
    EXPECT_EQ(px[59 * 80 + 79], 0x00FF8000u);
    // After two presents the surface still reads back its own pixels, alpha byte included.
    EXPECT_EQ(Pixel(back, 79, 59), 0xCDFF8000u);

    // Something else drawn into the window leaves the surface alone.
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0x00777777;
    // A colour fill on the primary changes only what is shown; the surface still holds its own
    // pixels.
    ASSERT_EQ(primary->Blt(&screen, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(Shown()[0], 0x00777777u);
    EXPECT_EQ(Pixel(back, 0, 0), 0xAB102030u);
    EXPECT_EQ(Pixel(back, 79, 59), 0xCDFF8000u);

    // A gamma ramp set while the surface is composed in the window maps the
    // next frame as it maps any other.
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    IDirectDrawGammaControl *gamma = nullptr;
    ASSERT_EQ(
        primary->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void **>(&gamma)),
        DD_OK);
    DDGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 257 / 2);
    // With every channel at i*257/2, 0xFF8000 maps to 0x7F, 0x40 and 0x00; an identity ramp
    // (i*257) is then set back.
    ASSERT_EQ(gamma->SetGammaRamp(0, &ramp), DD_OK);
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Shown()[59 * 80 + 79], 0x007F4000u);
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 257);
    ASSERT_EQ(gamma->SetGammaRamp(0, &ramp), DD_OK);
    gamma->Release();

    // The window changes size while the surface is composed in it: SDL lets
    // the memory go, the surface keeps what it held.
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // The resized frame is 100 pixels wide, so the surface's pixel (79, 59) sits at index
    // 59*100+79.
    SDL_SetWindowSize(DGGetSDLWindow(w), 100, 70);
    SDL_PumpEvents();
    Fill(back, &corner, 0xEE00FF00);
    EXPECT_EQ(Pixel(back, 0, 0), 0xAB102030u);
    ASSERT_EQ(primary->Blt(&screen, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    px = Shown();
    ASSERT_EQ(px.size(), 100u * 70u);
    EXPECT_EQ(px[0], 0x00102030u);
    EXPECT_EQ(px[59 * 100 + 79], 0x0000FF00u);
    EXPECT_EQ(Pixel(back, 79, 59), 0xEE00FF00u);

    back->Release();
    primary->Release();
}

// Either side may go first while the surface is composed in the window.
TEST_F(DDrawTest, WindowAndSurfaceEachOutliveTheLoan) {
    IDirectDrawSurface7 *primary = WindowPrimary();
    RECT screen = ClientOnScreen(80, 60);
    IDirectDrawSurface7 *first = OffScreen(80, 60, DDSCAPS_VIDEOMEMORY);
    // Presented twice and then released while the window still shows it.
    Fill(first, nullptr, 0x00111111);
    ASSERT_EQ(primary->Blt(&screen, first, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    ASSERT_EQ(primary->Blt(&screen, first, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    first->Release();
    // The window lends to the next surface, and the surface goes first.
    IDirectDrawSurface7 *second = OffScreen(80, 60);
    Fill(second, nullptr, 0x00222222);
    ASSERT_EQ(primary->Blt(&screen, second, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Shown()[0], 0x00222222u);
    ASSERT_EQ(primary->Blt(&screen, second, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Filled after the last present, so only the surface's own memory can hold this value once the
    // window is gone.
    Fill(second, nullptr, 0x00444444);
    // The window goes first: the surface keeps its pixels in its own memory.
    DGDestroyWindow(w);
    // Nulled so that TearDown does not destroy the window a second time.
    w = nullptr;
    EXPECT_EQ(Pixel(second, 5, 5), 0x00444444u);
    Fill(second, nullptr, 0x00333333);
    EXPECT_EQ(Pixel(second, 79, 59), 0x00333333u);
    // With the window gone, presenting to its primary no longer succeeds.
    EXPECT_NE(primary->Blt(&screen, second, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    second->Release();
    primary->Release();
}

TEST_F(DDrawTest, FullScreenFlipChainShowsTheBackBuffer) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.dwBackBufferCount = 1;
    IDirectDrawSurface7 *primary = nullptr;
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_NORMAL), DD_OK);
    // Display modes and flip chains require exclusive full-screen mode; a null window is refused
    // for that mode.
    EXPECT_EQ(dd->SetDisplayMode(40, 30, 32, 0, 0), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(dd->CreateSurface(&d, &primary, nullptr), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
              DDERR_INVALIDPARAMS);
    ASSERT_EQ(dd->SetCooperativeLevel(w, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT),
              DD_OK);
    // Only 32 bits per pixel is accepted as a display mode.
    EXPECT_EQ(dd->SetDisplayMode(40, 30, 16, 0, 0), DDERR_UNSUPPORTEDMODE);
    ASSERT_EQ(dd->SetDisplayMode(40, 30, 32, 0, 0), DD_OK);
    RECT c;
    GetClientRect(w, &c);
    // Setting the mode resizes the client area to 40x30.
    EXPECT_EQ(c.right, 40);
    EXPECT_EQ(c.bottom, 30);
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    IDirectDrawSurface7 *back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    DDSURFACEDESC2 bd{};
    bd.dwSize = sizeof(bd);
    ASSERT_EQ(back->GetSurfaceDesc(&bd), DD_OK);
    EXPECT_EQ(bd.dwWidth, 40u);
    Fill(back, nullptr, 0x00C0FFEE);
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    std::vector<uint32_t> px;
    int bw, bh, dw, dh;
    ASSERT_TRUE(DGReadPresentedFrame(w, &px, &bw, &bh));
    ASSERT_TRUE(dg2d::window::DesktopMode(&dw, &dh, nullptr, nullptr));
    // The presented frame is read back at desktop size; the check of both corners shows the back
    // buffer's fill covers all of it.
    EXPECT_EQ(bw, dw); // the frame fills the screen
    EXPECT_EQ(bh, dh);
    EXPECT_EQ(px[0], 0x00C0FFEEu);
    EXPECT_EQ(px.back(), 0x00C0FFEEu);
    // The back buffer of a chain cannot be flipped itself.
    EXPECT_EQ(back->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);

    back->Release();
    primary->Release();
    // Restoring the mode gives the client area back its 80-pixel width.
    ASSERT_EQ(dd->RestoreDisplayMode(), DD_OK);
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 80);
}

TEST_F(DDrawTest, PaletteEntriesAreBoundsChecked) {
    PALETTEENTRY table[256] = {};
    IDirectDrawPalette *p = nullptr;
    // A palette needs an initial table.
    EXPECT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, nullptr, &p, nullptr),
              DDERR_INVALIDPARAMS);
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, table, &p, nullptr), DD_OK);
    PALETTEENTRY e{1, 2, 3, 0};
    // Entry 255 is the last one; a count of 2 from it passes the end of the 256 entries.
    EXPECT_EQ(p->SetEntries(0, 255, 1, &e), DD_OK);
    EXPECT_EQ(p->SetEntries(0, 255, 2, &e), DDERR_INVALIDPARAMS);
    // A start of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32-bit arithmetic, and must still
    // be refused.
    EXPECT_EQ(p->SetEntries(0, 0xFFFFFFFF, 2, &e), DDERR_INVALIDPARAMS);
    PALETTEENTRY got{};
    ASSERT_EQ(p->GetEntries(0, 255, 1, &got), DD_OK);
    EXPECT_EQ(got.peBlue, 3);
    p->Release();
}

} // namespace
