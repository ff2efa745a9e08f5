/*
 * Checks a window layer where Win32-style calls on an HWND are answered by the platform window,
 * which can also take pixel pushes through Present and hand them back through
 * DGReadPresentedFrame. Most tests build a fresh 64x48 window in the fixture, present 32-bit
 * buffers with source and destination rectangles, read the frame back, and compare each pixel with
 * a value worked out by hand. Gamma ramps, stretching, clipping, full screen, wrapped SDL host
 * windows, the desktop mode, the cursor counter, region data and the millisecond clock are each
 * checked on their own.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"
#include "support/PlatformHooks.h"

namespace {

// Each fixture test gets its own 64x48 window; the ASSERT in SetUp stops a test whose window could
// not be made, and TearDown destroys the window whether or not the test passed.
struct WindowTest : ::testing::Test {
    HWND w = nullptr;
    void SetUp() override {
        w = DGCreateWindow("test", 64, 48);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override { DGDestroyWindow(w); }
};

// Packs x*3 into red, y*5 into green and x+y into blue with alpha zero; for 64x48 the largest
// values are 189, 235 and 110, so no channel spills into its neighbour, and the zero alpha lets a
// read-back compare equal to the input.
std::vector<uint32_t> Ramp(int width, int height) {
    std::vector<uint32_t> px(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px[size_t(y) * width + x] = uint32_t((x * 3) << 16 | (y * 5) << 8 | (x + y));
    return px;
}

TEST_F(WindowTest, ClientAreaIsWhatWasAskedFor) {
    RECT r;
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 64);
    EXPECT_EQ(r.bottom, 48);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(GetActiveWindow(), w);
}

TEST_F(WindowTest, PresentedFrameReadsBackExactly) {
    auto px = Ramp(64, 48);
    ASSERT_TRUE(w->Present(px.data(), 64, 48, 64 * 4, RECT{0, 0, 64, 48}, RECT{0, 0, 64, 48}));
    std::vector<uint32_t> back;
    int bw = 0, bh = 0;
    ASSERT_TRUE(DGReadPresentedFrame(w, &back, &bw, &bh));
    ASSERT_EQ(bw, 64);
    ASSERT_EQ(bh, 48);
    EXPECT_EQ(back, px);
}

TEST_F(WindowTest, OddWidthPresentClearsAlphaAndLeavesTheRestAlone) {
    // 13 pixels a row from an odd column: whole vector steps and a tail.
    std::vector<uint32_t> src(20 * 10);
    // Every source pixel carries alpha 0xAB and a scattered RGB value, so the read-back shows both
    // a dropped alpha clear and a pixel taken from the wrong column.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0xAB000000u | ((uint32_t(i) * 2654435761u) & 0x00FFFFFFu);
    // The whole client is filled first, so every pixel outside the destination has a known value.
    ASSERT_TRUE(w->Fill(RECT{0, 0, 64, 48}, 0x123456));
    // The source {3,2,16,9} and the destination {5,7,18,14} are both 13x7, so this is a 1:1 copy
    // that starts on an odd source column.
    ASSERT_TRUE(w->Present(src.data(), 20, 10, 20 * 4, RECT{3, 2, 16, 9}, RECT{5, 7, 18, 14}));
    std::vector<uint32_t> back;
    int bw = 0, bh = 0;
    ASSERT_TRUE(DGReadPresentedFrame(w, &back, &bw, &bh));
    ASSERT_EQ(bw, 64);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Destination (x, y) maps to source (x-5+3, y-7+2); for example (5,7) reads source
            // index 2*20+3 = 43, with the alpha byte masked off.
            bool inside = x >= 5 && x < 18 && y >= 7 && y < 14;
            uint32_t want =
                inside ? src[size_t(y - 7 + 2) * 20 + size_t(x - 5 + 3)] & 0x00FFFFFFu : 0x123456u;
            ASSERT_EQ(back[size_t(y) * 64 + size_t(x)], want) << x << "," << y;
        }
}

// A 2x2 source (pitch 8 is two pixels of 4 bytes) is stretched to 64x48, so each source pixel
// fills a 32x24 block: column 31 is still red and column 32 is green, and row 23 is still the top
// row while row 24 starts the bottom one.
TEST_F(WindowTest, StretchedPresentRepeatsPixels) {
    const uint32_t src[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    ASSERT_TRUE(w->Present(src, 2, 2, 8, RECT{0, 0, 2, 2}, RECT{0, 0, 64, 48}));
    std::vector<uint32_t> back;
    int bw, bh;
    ASSERT_TRUE(DGReadPresentedFrame(w, &back, &bw, &bh));
    EXPECT_EQ(back[0], 0x00FF0000u);
    EXPECT_EQ(back[31], 0x00FF0000u);
    EXPECT_EQ(back[32], 0x0000FF00u);
    EXPECT_EQ(back[23 * 64 + 63], 0x0000FF00u);
    EXPECT_EQ(back[24 * 64], 0x000000FFu);
    EXPECT_EQ(back[47 * 64 + 63], 0x00FFFFFFu);
}

// A 1x1 source stretched to {60,40,70,50} is clipped to columns 60 to 63 and rows 40 to 47 and
// still succeeds; a destination fully off the client also succeeds and draws nothing; a source
// rectangle wider than the image and a null pixel pointer are refused.
TEST_F(WindowTest, PresentOutsideClientIsDroppedAndBadSourceRefused) {
    const uint32_t src[1] = {0x00123456};
    EXPECT_TRUE(w->Present(src, 1, 1, 4, RECT{0, 0, 1, 1}, RECT{60, 40, 70, 50}));
    EXPECT_TRUE(w->Present(src, 1, 1, 4, RECT{0, 0, 1, 1}, RECT{-100, -100, -50, -50}));
    EXPECT_FALSE(w->Present(src, 1, 1, 4, RECT{0, 0, 2, 1}, RECT{0, 0, 1, 1}));
    EXPECT_FALSE(w->Present(nullptr, 1, 1, 4, RECT{0, 0, 1, 1}, RECT{0, 0, 1, 1}));
    std::vector<uint32_t> back;
    int bw, bh;
    ASSERT_TRUE(DGReadPresentedFrame(w, &back, &bw, &bh));
    EXPECT_EQ(back[47 * 64 + 63], 0x00123456u);
}

// Only the high byte of each 16-bit ramp entry is used: red 0x20 becomes (255-32)*257 = 0xDFDF,
// giving 0xDF; green 0x40 stays 0x40; blue becomes 0, so the result is 0x00DF4000.
TEST_F(WindowTest, GammaRampAppliesToPresentedPixels) {
    uint16_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint16_t((255 - i) * 257); // inverted
        green[i] = uint16_t(i * 257);       // identity
        blue[i] = 0;                        // off
    }
    w->SetGammaRamp(red, green, blue);
    const uint32_t src[1] = {0x00204060};
    ASSERT_TRUE(w->Present(src, 1, 1, 4, RECT{0, 0, 1, 1}, RECT{0, 0, 1, 1}));
    std::vector<uint32_t> back;
    int bw, bh;
    ASSERT_TRUE(DGReadPresentedFrame(w, &back, &bw, &bh));
    EXPECT_EQ(back[0], 0x00DF4000u);
    // Null ramps bring back the plain source colour, as the second read-back shows.
    w->SetGammaRamp(nullptr, nullptr, nullptr);
    ASSERT_TRUE(w->Present(src, 1, 1, 4, RECT{0, 0, 1, 1}, RECT{0, 0, 1, 1}));
    ASSERT_TRUE(DGReadPresentedFrame(w, &back, &bw, &bh));
    EXPECT_EQ(back[0], 0x00204060u);
}

// Every pixel of a present, against the rule written out: destination (x, y)
// of dst takes source (src.left + (x - dst.left) * srcW / dstW, likewise y),
// through the ramp's high bytes. Sub-rectangles of a padded image, 1:1 and
// stretched both ways, with and without a ramp.
TEST_F(WindowTest, PresentMatchesTheRuleInEveryMode) {
    // The 40x30 image is stored in rows of 48 pixels (192 bytes), so a present that ignored the
    // pitch would read the padding columns.
    const int iw = 40, ih = 30, pitch = 48 * 4;
    std::vector<uint32_t> img(size_t(48) * ih);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < 48; ++x)
            img[size_t(y) * 48 + x] =
                0xAB000000u | uint32_t((x * 6) << 16 | (y * 8) << 8 | (x ^ y));
    // Each channel gets a different curve, so a ramp applied to the wrong channel changes the
    // expected value.
    uint16_t ramp[3][256];
    for (int i = 0; i < 256; ++i) {
        ramp[0][i] = uint16_t((255 - i) * 257);
        ramp[1][i] = uint16_t(i * i / 255 * 257 + 17);
        ramp[2][i] = uint16_t(i * 200);
    }
    struct Case {
        RECT src, dst;
    } cases[] = {
        {{0, 0, 40, 30}, {0, 0, 40, 30}},   // 1:1
        {{5, 3, 37, 27}, {10, 8, 42, 32}},  // 1:1 from a sub-rectangle
        {{2, 1, 18, 13}, {0, 0, 64, 48}},   // stretched up
        {{0, 0, 40, 30}, {3, 2, 23, 17}},   // shrunk
        {{1, 2, 31, 25}, {-5, -4, 70, 30}}, // partly outside the client
    };
    for (bool gamma : {false, true}) {
        w->SetGammaRamp(gamma ? ramp[0] : nullptr, gamma ? ramp[1] : nullptr,
                        gamma ? ramp[2] : nullptr);
        for (const Case &c : cases) {
            // Each case first paints the whole client 0x555555; with gamma on, that background
            // also goes through the ramp, so red 0x55 is expected as (255-85) = 0xAA.
            std::vector<uint32_t> before(64 * 48, 0x00555555), back;
            ASSERT_TRUE(
                w->Present(before.data(), 64, 48, 64 * 4, RECT{0, 0, 64, 48}, RECT{0, 0, 64, 48}));
            ASSERT_TRUE(w->Present(img.data(), iw, ih, pitch, c.src, c.dst));
            int bw, bh;
            ASSERT_TRUE(DGReadPresentedFrame(w, &back, &bw, &bh));
            // The mapping uses truncating division; in the stretched-up case sw = 16 and dw = 64,
            // so x = 5 reads source column 2 + 5*16/64 = 3.
            const int64_t sw = c.src.right - c.src.left, sh = c.src.bottom - c.src.top;
            const int64_t dw = c.dst.right - c.dst.left, dh = c.dst.bottom - c.dst.top;
            int wrong = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    uint32_t want = gamma ? 0x00FFFFFFu & (uint32_t(255 - 0x55) << 16 |
                                                           uint32_t(ramp[1][0x55] >> 8) << 8 |
                                                           uint32_t(ramp[2][0x55] >> 8))
                                          : 0x00555555u;
                    // In the partly outside case dst.left is -5, so x = 0 reads source column 1 +
                    // 5*30/75 = 3.
                    if (x >= c.dst.left && x < c.dst.right && y >= c.dst.top && y < c.dst.bottom) {
                        uint32_t p = img[size_t(c.src.top + (y - c.dst.top) * sh / dh) * 48 +
                                         size_t(c.src.left + (x - c.dst.left) * sw / dw)];
                        want = p & 0x00FFFFFF;
                        if (gamma)
                            want = uint32_t(ramp[0][(p >> 16) & 0xFF] >> 8) << 16 |
                                   uint32_t(ramp[1][(p >> 8) & 0xFF] >> 8) << 8 |
                                   uint32_t(ramp[2][p & 0xFF] >> 8);
                    }
                    // Mismatches are counted rather than asserted one by one, so each case fails
                    // with one message.
                    wrong += back[size_t(y) * 64 + x] != want;
                }
            EXPECT_EQ(wrong, 0) << "gamma " << gamma << ", dst left " << c.dst.left;
        }
    }
}

// Once the style is set, AdjustWindowRectEx grows a 320x200 client rectangle by the frame, which
// pushes left and top below zero. Moving the window to that outer size must give back exactly
// 320x200 of client, and ClientToScreen followed by ScreenToClient must return the origin.
TEST_F(WindowTest, MovingToAnAdjustedRectangleGivesThatClientSize) {
    SetWindowLong(w, GWL_STYLE, WS_OVERLAPPEDWINDOW);
    RECT a{0, 0, 320, 200};
    ASSERT_TRUE(AdjustWindowRectEx(&a, WS_OVERLAPPEDWINDOW, FALSE, 0));
    EXPECT_LT(a.left, 0);
    EXPECT_LT(a.top, 0);
    ASSERT_TRUE(MoveWindow(w, 10, 20, a.right - a.left, a.bottom - a.top, TRUE));
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 320);
    EXPECT_EQ(c.bottom, 200);
    RECT wr;
    ASSERT_TRUE(GetWindowRect(w, &wr));
    EXPECT_EQ(wr.right - wr.left, a.right - a.left);
    EXPECT_EQ(wr.bottom - wr.top, a.bottom - a.top);
    POINT p{0, 0};
    ASSERT_TRUE(ClientToScreen(w, &p));
    POINT q = p;
    ASSERT_TRUE(ScreenToClient(w, &q));
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(LONG(GetWindowLong(w, GWL_STYLE) & ~WS_VISIBLE), LONG(WS_OVERLAPPEDWINDOW));
}

// In full screen the client keeps the 32x16 logical size while the read-back frame takes the
// desktop size, and its first and last pixels both carry the colour because the frame is stretched
// over the whole desktop. Leaving full screen restores 64x48.
TEST_F(WindowTest, FullScreenKeepsLogicalSizeAndStretches) {
    ASSERT_TRUE(w->EnterFullScreen(32, 16));
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 32);
    EXPECT_EQ(c.bottom, 16);
    std::vector<uint32_t> px(32 * 16, 0x00ABCDEF);
    ASSERT_TRUE(w->Present(px.data(), 32, 16, 128, RECT{0, 0, 32, 16}, RECT{0, 0, 32, 16}));
    std::vector<uint32_t> back;
    int bw, bh, dw, dh;
    ASSERT_TRUE(DGReadPresentedFrame(w, &back, &bw, &bh));
    ASSERT_TRUE(dg2d::window::DesktopMode(&dw, &dh, nullptr, nullptr));
    EXPECT_EQ(bw, dw);
    EXPECT_EQ(bh, dh);
    EXPECT_EQ(back.front(), 0x00ABCDEFu);
    EXPECT_EQ(back.back(), 0x00ABCDEFu);
    w->LeaveFullScreen();
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 64);
    EXPECT_EQ(c.bottom, 48);
}

TEST(Window, WrappedHostWindowStaysTheHosts) {
    // Video start-up may fail with no display, and the test still runs when the layer reports
    // itself headless.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 || DGWindowIsHeadless(), true);
    SDL_Window *sdl = SDL_CreateWindow("host", 0, 0, 40, 30, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdl, nullptr);
    HWND a = DGWrapSDLWindow(sdl);
    ASSERT_NE(a, nullptr);
    // Wrapping the same SDL window twice gives the same handle. Destroying that handle makes
    // IsWindow fail, but the SDL window stays open for its owner to destroy.
    EXPECT_EQ(DGWrapSDLWindow(sdl), a);
    EXPECT_EQ(DGGetSDLWindow(a), sdl);
    RECT c;
    GetClientRect(a, &c);
    EXPECT_EQ(c.right, 40);
    DGDestroyWindow(a);
    EXPECT_FALSE(IsWindow(a));
    int ww = 0;
    SDL_GetWindowSize(sdl, &ww, nullptr); // still alive
    EXPECT_EQ(ww, 40);
    SDL_DestroyWindow(sdl);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Zero or negative sizes give no window, destroying null does nothing, and queries on a null
// handle fail.
TEST(Window, BadSizesAndNullHandlesAreRefused) {
    EXPECT_EQ(DGCreateWindow("x", 0, 10), nullptr);
    EXPECT_EQ(DGCreateWindow("x", 10, -1), nullptr);
    EXPECT_EQ(DGWrapSDLWindow(nullptr), nullptr);
    DGDestroyWindow(nullptr);
    RECT r;
    POINT p{};
    EXPECT_FALSE(GetClientRect(nullptr, &r));
    EXPECT_FALSE(ClientToScreen(nullptr, &p));
    EXPECT_FALSE(DGReadPresentedFrame(nullptr, nullptr, nullptr, nullptr));
}

TEST(Window, DesktopModeIs32BitsAndCanBeOverriddenForTests) {
    DEVMODE mode{};
    ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmBitsPerPel, 32u);
    EXPECT_GT(mode.dmPelsWidth, 0u);
    RECT d;
    ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &d));
    EXPECT_EQ(DWORD(d.right), mode.dmPelsWidth);
    // The depth override stays in force while reset is held, so the next query reports 16 bits.
    PlatformHookReset reset;
    dg2d::window::TestSetDesktopDepth(16);
    ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmBitsPerPel, 16u);
}

// ShowCursor returns the display counter: it starts at 0 and showing, FALSE drops it to -1 and
// hides the cursor, and TRUE brings it back to 0. A wrong cbSize is refused.
TEST(Window, CursorFollowsTheDisplayCounter) {
    CURSORINFO ci{};
    ci.cbSize = sizeof(ci);
    ASSERT_TRUE(GetCursorInfo(&ci));
    EXPECT_EQ(ci.flags, DWORD(CURSOR_SHOWING));
    EXPECT_EQ(ShowCursor(FALSE), -1);
    ASSERT_TRUE(GetCursorInfo(&ci));
    EXPECT_EQ(ci.flags, 0u);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    ASSERT_TRUE(GetCursorInfo(&ci));
    EXPECT_EQ(ci.flags, DWORD(CURSOR_SHOWING));
    ci.cbSize = 3;
    EXPECT_FALSE(GetCursorInfo(&ci));
}

TEST(Win32, RegionDataHoldsOneRectangle) {
    HRGN r = CreateRectRgn(0, 0, 640, 480);
    ASSERT_NE(r, nullptr);
    // A single rectangle needs a header plus one RECT. A buffer one byte short still returns that
    // size, and once the region is deleted a second delete fails and the size query returns 0.
    DWORD need = GetRegionData(r, 0, nullptr);
    ASSERT_EQ(need, sizeof(RGNDATAHEADER) + sizeof(RECT));
    std::vector<char> buf(need);
    auto *data = reinterpret_cast<RGNDATA *>(buf.data());
    EXPECT_EQ(GetRegionData(r, need - 1, data), need); // too small: size only
    ASSERT_EQ(GetRegionData(r, need, data), need);
    EXPECT_EQ(data->rdh.nCount, 1u);
    EXPECT_EQ(data->rdh.iType, DWORD(RDH_RECTANGLES));
    RECT got;
    memcpy(&got, data->Buffer, sizeof(RECT));
    EXPECT_EQ(got.right, 640);
    EXPECT_EQ(got.bottom, 480);
    EXPECT_TRUE(DeleteObject(r));
    EXPECT_FALSE(DeleteObject(r));
    EXPECT_EQ(GetRegionData(r, 0, nullptr), 0u);
}

TEST(Win32, ClockAdvancesInMilliseconds) {
    // The 15 to 2000 ms window allows for a coarse scheduler, and the unsigned subtraction stays
    // right across DWORD wraparound.
    DWORD a = timeGetTime();
    SDL_Delay(20);
    DWORD b = timeGetTime();
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 2000u);
}

} // namespace
