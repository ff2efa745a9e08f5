#include "platform/window/DGPlatformWindow.h"
#include "platform/window/internal/DGWindowRegistry.h"
#include "platform/window/internal/DGWindowTestHooks.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each live handle holds one reference on SDL's video subsystem; one-off
// queries take one for their own duration.
bool headless = false;
int testDesktopDepth = 0;
int cursorCounter = 0;
bool quitRequested = false;

bool VideoAcquire() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // No display to talk to: use the offscreen driver unless the host
        // already chose a driver itself.
        bool hostChose = std::getenv("SDL_VIDEODRIVER") != nullptr;
        bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        if (!hostChose && !hasDisplay)
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_DEFAULT);
        // Frames are plain memory copies; a GL-backed window surface would only
        // add a GL driver (slow to load, headless or not).
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            // A display was named but cannot be reached: still run, offscreen.
            if (hostChose) return false;
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        }
        const char *driver = SDL_GetCurrentVideoDriver();
        headless = driver && std::strcmp(driver, "offscreen") == 0;
        return true;
    }
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void VideoRelease() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

struct VideoScope {
    bool ok;
    VideoScope() : ok(VideoAcquire()) {}
    ~VideoScope() {
        if (ok) VideoRelease();
    }
};

const char *const kHandleKey = "dg2d.window";

// A window system may apply a size change later (X11 answers with an event);
// waits a short while for it so the next frame is drawn at the new size.
bool WaitForSize(SDL_Window *window, int width, int height) {
    for (int i = 0; i < 100; ++i) {
        SDL_PumpEvents();
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (w == width && h == height) return true;
        SDL_Delay(5);
    }
    return false;
}

uint32_t ToXRGB(const SDL_PixelFormat *fmt, uint32_t pixel) {
    uint8_t r, g, b;
    SDL_GetRGB(pixel, fmt, &r, &g, &b);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

} // namespace

DGPlatformWindow::DGPlatformWindow(SDL_Window *window, bool own, bool isDesktop)
    : sdl(window), owned(own), desktop(isDesktop) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            gamma[c][i] = static_cast<uint8_t>(i);
    if (sdl) {
        SDL_SetWindowData(sdl, kHandleKey, this);
        style = WS_OVERLAPPEDWINDOW;
        Uint32 flags = SDL_GetWindowFlags(sdl);
        if (flags & SDL_WINDOW_BORDERLESS)
            style = WS_POPUP;
        else if (!(flags & SDL_WINDOW_RESIZABLE))
            style &= ~DWORD(WS_THICKFRAME | WS_MAXIMIZEBOX);
        if (flags & SDL_WINDOW_ALWAYS_ON_TOP) exStyle |= WS_EX_TOPMOST;
    }
}

DGPlatformWindow::~DGPlatformWindow() {
    ReturnLoan();
    if (!sdl) return;
    SDL_SetWindowData(sdl, kHandleKey, nullptr);
    if (owned)
        SDL_DestroyWindow(sdl);
    else if (fullScreen)
        SDL_SetWindowFullscreen(sdl, 0);
    VideoRelease();
}

bool DGPlatformWindow::IsValid() const {
    return dg2d::window::IsLive(this);
}

void DGPlatformWindow::GetClientSize(int *width, int *height) const {
    int w = 0, h = 0;
    if (desktop) {
        dg2d::window::DesktopMode(&w, &h, nullptr, nullptr);
    } else if (fullScreen) {
        w = logicalWidth;
        h = logicalHeight;
    } else if (sdl) {
        SDL_GetWindowSize(sdl, &w, &h);
    }
    if (width) *width = w;
    if (height) *height = h;
}

POINT DGPlatformWindow::GetClientOrigin() const {
    POINT p{0, 0};
    if (sdl && !desktop && !fullScreen) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(sdl, &x, &y);
        p.x = x;
        p.y = y;
    }
    return p;
}

void DGPlatformWindow::SetClientOrigin(int x, int y) {
    if (sdl && !fullScreen) SDL_SetWindowPosition(sdl, x, y);
}

void DGPlatformWindow::SetClientSize(int width, int height) {
    ReturnLoan();
    if (sdl && !fullScreen && width > 0 && height > 0) SDL_SetWindowSize(sdl, width, height);
}

void DGPlatformWindow::Show(bool show) {
    if (!sdl) return;
    if (show) {
        SDL_ShowWindow(sdl);
        SDL_RaiseWindow(sdl);
    } else {
        SDL_HideWindow(sdl);
    }
    SDL_PumpEvents();
}

bool DGPlatformWindow::IsVisible() const {
    if (desktop) return true;
    return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
}

void DGPlatformWindow::ApplyStyle() {
    if (!sdl || fullScreen) return;
    bool framed = (style & WS_POPUP) == 0 || (style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    SDL_SetWindowBordered(sdl, framed ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(sdl, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(sdl, (exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
}

bool DGPlatformWindow::EnterFullScreen(int width, int height) {
    if (!sdl || width <= 0 || height <= 0) return false;
    ReturnLoan();
    if (!fullScreen) {
        int dw, dh;
        if (!dg2d::window::DesktopMode(&dw, &dh, nullptr, nullptr)) return false;
        SDL_GetWindowPosition(sdl, &savedX, &savedY);
        SDL_GetWindowSize(sdl, &savedWidth, &savedHeight);
        savedBordered = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS) == 0;
        coverScreen = headless;
        if (!coverScreen) {
            if (SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
            if (!WaitForSize(sdl, dw, dh)) {
                // Nobody took the request (an X server without a window
                // manager): cover the screen with a plain borderless window.
                SDL_SetWindowFullscreen(sdl, 0);
                coverScreen = true;
            }
        }
        if (coverScreen) {
            // The offscreen driver has no full-screen state either.
            SDL_SetWindowBordered(sdl, SDL_FALSE);
            SDL_SetWindowPosition(sdl, 0, 0);
            SDL_SetWindowSize(sdl, dw, dh);
            WaitForSize(sdl, dw, dh);
        }
    }
    fullScreen = true;
    logicalWidth = width;
    logicalHeight = height;
    return true;
}

void DGPlatformWindow::LeaveFullScreen() {
    if (!sdl || !fullScreen) return;
    ReturnLoan();
    if (coverScreen) {
        SDL_SetWindowBordered(sdl, savedBordered ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowSize(sdl, savedWidth, savedHeight);
        SDL_SetWindowPosition(sdl, savedX, savedY);
    } else {
        SDL_SetWindowFullscreen(sdl, 0);
        if (!WaitForSize(sdl, savedWidth, savedHeight)) {
            SDL_SetWindowSize(sdl, savedWidth, savedHeight);
            SDL_SetWindowPosition(sdl, savedX, savedY);
        }
    }
    WaitForSize(sdl, savedWidth, savedHeight);
    fullScreen = false;
}

namespace {

// What a presented pixel becomes in the window's format: one lookup per
// channel (the gamma ramp folded into the format's shifts), or, for the usual
// 0x00RRGGBB window with no ramp, the pixel itself with its alpha byte cleared.
struct PixelMap {
    bool plain = true;
    uint32_t channel[3][256];

    PixelMap(const SDL_PixelFormat *fmt, const uint8_t (&gamma)[3][256], bool identity) {
        const bool xrgb =
            fmt->Rmask == 0x00FF0000 && fmt->Gmask == 0x0000FF00 && fmt->Bmask == 0x000000FF;
        plain = xrgb && identity;
        if (plain) return;
        for (int i = 0; i < 256; ++i) {
            uint8_t r = gamma[0][i], g = gamma[1][i], b = gamma[2][i];
            // SDL_MapRGB of a 32-bit format is the OR of its channels (each
            // carrying the alpha mask), so per-channel terms combine exactly.
            channel[0][i] = xrgb ? uint32_t(r) << 16 : SDL_MapRGB(fmt, r, 0, 0);
            channel[1][i] = xrgb ? uint32_t(g) << 8 : SDL_MapRGB(fmt, 0, g, 0);
            channel[2][i] = xrgb ? uint32_t(b) : SDL_MapRGB(fmt, 0, 0, b);
        }
    }
    uint32_t operator()(uint32_t c) const {
        if (plain) return c & 0x00FFFFFF;
        return channel[0][(c >> 16) & 0xFF] | channel[1][(c >> 8) & 0xFF] | channel[2][c & 0xFF];
    }
};

// A 1:1 row with no ramp: the pixels with their alpha bytes cleared, eight at
// a step. Written out as vectors because at -O2 the compiler leaves a loop of
// unknown length scalar, one pixel per step, which made the present cost
// several times what a copy does.
void PlainRow(uint32_t *out, const uint32_t *in, int64_t count) {
    // 16-byte vectors: every 64-bit target holds them in registers.
    using Pixels = uint32_t __attribute__((vector_size(16)));
    constexpr uint32_t rgb = 0x00FFFFFF;
    Pixels const mask = {rgb, rgb, rgb, rgb};
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Pixels a, b;
        std::memcpy(&a, in + i, sizeof a);
        std::memcpy(&b, in + i + 4, sizeof b);
        a &= mask;
        b &= mask;
        std::memcpy(out + i, &a, sizeof a);
        std::memcpy(out + i + 4, &b, sizeof b);
    }
    for (; i < count; ++i)
        out[i] = in[i] & rgb;
}

// One destination row. The map is fixed for the whole present, so each kind
// of row is a loop of its own.
void PresentRow(uint32_t *out, const uint32_t *in, const int32_t *columns, int64_t count,
                const PixelMap &map) {
    if (map.plain) {
        if (columns)
            for (int64_t i = 0; i < count; ++i)
                out[i] = in[columns[i]] & 0x00FFFFFF;
        else
            PlainRow(out, in, count);
        return;
    }
    if (columns)
        for (int64_t i = 0; i < count; ++i)
            out[i] = map(in[columns[i]]);
    else
        for (int64_t i = 0; i < count; ++i)
            out[i] = map(in[i]);
}

} // namespace

bool DGPlatformWindow::Blit(const uint32_t *pixels, int, int, int pitchBytes, const RECT &src,
                            const RECT &dst, bool fill, uint32_t color) {
    if (!sdl || desktop) return false;
    if (dst.left >= dst.right || dst.top >= dst.bottom) return true;
    SDL_Surface *surface = SDL_GetWindowSurface(sdl);
    if (!surface || surface->format->BytesPerPixel != 4) return false;
    int lw, lh;
    GetClientSize(&lw, &lh);
    if (lw <= 0 || lh <= 0) return true;
    // Logical client coordinates map onto the surface's real pixels; they are
    // equal except in full screen.
    const int64_t sw = surface->w, sh = surface->h;
    auto mapX = [&](int64_t x) { return x * sw / lw; };
    auto mapY = [&](int64_t y) { return y * sh / lh; };
    int64_t px0 = mapX(dst.left), px1 = mapX(dst.right);
    int64_t py0 = mapY(dst.top), py1 = mapY(dst.bottom);
    const int64_t dw = px1 - px0, dh = py1 - py0;
    if (dw <= 0 || dh <= 0) return true;
    int64_t cx0 = std::max<int64_t>(px0, 0), cx1 = std::min<int64_t>(px1, sw);
    int64_t cy0 = std::max<int64_t>(py0, 0), cy1 = std::min<int64_t>(py1, sh);
    if (cx0 >= cx1 || cy0 >= cy1) return true;

    const int64_t srcW = src.right - src.left, srcH = src.bottom - src.top;
    const int64_t count = cx1 - cx0;
    const PixelMap map(surface->format, gamma, gammaIdentity);
    // A stretched row reads through a column map made once per present.
    const int32_t *columns = nullptr;
    if (!fill && dw != srcW) {
        try {
            columnMap.resize(size_t(count));
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (int64_t x = cx0; x < cx1; ++x)
            columnMap[size_t(x - cx0)] = int32_t((x - px0) * srcW / dw);
        columns = columnMap.data();
    }
    const uint32_t fillColor = map(color);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    uint8_t *const base = static_cast<uint8_t *>(surface->pixels);
    int64_t lastRow = -1;
    for (int64_t y = cy0; y < cy1; ++y) {
        uint32_t *out = reinterpret_cast<uint32_t *>(base + y * surface->pitch) + cx0;
        if (fill) {
            std::fill(out, out + count, fillColor);
            continue;
        }
        int64_t sy = src.top + (y - py0) * srcH / dh;
        if (sy == lastRow) {
            // Stretched down: the row above already holds this source row.
            std::memcpy(out, reinterpret_cast<uint8_t *>(out) - surface->pitch, size_t(count) * 4);
            continue;
        }
        lastRow = sy;
        const uint32_t *in = reinterpret_cast<const uint32_t *>(
                                 reinterpret_cast<const uint8_t *>(pixels) + sy * pitchBytes) +
                             src.left + (columns ? 0 : cx0 - px0);
        PresentRow(out, in, columns, count, map);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(sdl);
    return true;
}

uint32_t *DGPlatformWindow::LendSurface(Borrower *b, int width, int height) {
    if (!b || borrower || !sdl || desktop || !owned || fullScreen || !gammaIdentity || pendingFrame)
        return nullptr;
    if (SDL_GetWindowFlags(sdl) & (SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN)) return nullptr;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    if (w != width || h != height) return nullptr;
    SDL_Surface *surface = SDL_GetWindowSurface(sdl);
    // Only rows the window shows as they are: no unused alpha byte that a
    // window system could read, no padding, no lock.
    if (!surface || surface->format->format != SDL_PIXELFORMAT_RGB888 || surface->w != width ||
        surface->h != height || surface->pitch != width * 4 || SDL_MUSTLOCK(surface))
        return nullptr;
    borrower = b;
    lent = static_cast<uint32_t *>(surface->pixels);
    lentWidth = width;
    lentHeight = height;
    return lent;
}

bool DGPlatformWindow::ShowLoan(Borrower *b) {
    if (!b || borrower != b) return false;
    pendingFrame = nullptr;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    // SDL refuses a surface it has let go (the window changed size); the
    // memory stays until the surface is taken again, so it can be given back.
    if (w != lentWidth || h != lentHeight || SDL_UpdateWindowSurface(sdl) != 0) {
        ReturnLoan();
        return false;
    }
    return true;
}

bool DGPlatformWindow::ReadBack(std::vector<uint32_t> *pixels, int *width, int *height) {
    if (!sdl || desktop || !pixels) return false;
    // Taking the surface frees it if SDL has let it go (a resize).
    ReturnLoan();
    SDL_Surface *surface = SDL_GetWindowSurface(sdl);
    if (!surface || surface->format->BytesPerPixel != 4) return false;
    pixels->resize(size_t(surface->w) * size_t(surface->h));
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        const uint32_t *in = reinterpret_cast<const uint32_t *>(
            static_cast<const uint8_t *>(surface->pixels) + size_t(y) * surface->pitch);
        for (int x = 0; x < surface->w; ++x)
            (*pixels)[size_t(y) * surface->w + x] = ToXRGB(surface->format, in[x]);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (width) *width = surface->w;
    if (height) *height = surface->h;
    return true;
}

bool DGPlatformWindow::RemakeWithGL() {
    if (!sdl || desktop) return false;
    ReturnLoan();
    Uint32 flags = SDL_GetWindowFlags(sdl);
    if (flags & SDL_WINDOW_OPENGL) return true;
    // A window the host made stays as it is, and one in full screen would
    // lose its mode.
    if (!owned || fullScreen) return false;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    Uint32 keep = flags & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALWAYS_ON_TOP |
                           SDL_WINDOW_HIDDEN | SDL_WINDOW_SHOWN);
    SDL_Window *remade =
        SDL_CreateWindow(SDL_GetWindowTitle(sdl), x, y, w, h, keep | SDL_WINDOW_OPENGL);
    if (!remade) return false;
    SDL_SetWindowData(sdl, kHandleKey, nullptr);
    SDL_DestroyWindow(sdl);
    sdl = remade;
    SDL_SetWindowData(sdl, kHandleKey, this);
    if (keep & SDL_WINDOW_SHOWN) SDL_PumpEvents();
    return true;
}

void *DGPlatformWindow::CreateGLContext(int major, int minor, bool es) {
    if (headless || !RemakeWithGL()) return nullptr;
    // The attributes are SDL's globals: the host's own values come back after.
    const SDL_GLattr attrs[3] = {SDL_GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION,
                                 SDL_GL_CONTEXT_PROFILE_MASK};
    const int wanted[3] = {major, minor,
                           es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE};
    int saved[3] = {};
    for (int i = 0; i < 3; ++i) {
        SDL_GL_GetAttribute(attrs[i], &saved[i]);
        SDL_GL_SetAttribute(attrs[i], wanted[i]);
    }
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    for (int i = 0; i < 3; ++i)
        SDL_GL_SetAttribute(attrs[i], saved[i]);
    // The context keeps video up for as long as it lives.
    if (context && !VideoAcquire()) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return context;
}

bool DGPlatformWindow::MakeGLCurrent(void *context) {
    return sdl && context && SDL_GL_MakeCurrent(sdl, context) == 0;
}

bool DGPlatformWindow::IsGLCurrent(void *context) const {
    return sdl && context && SDL_GL_GetCurrentContext() == context &&
           SDL_GL_GetCurrentWindow() == sdl;
}

bool DGPlatformWindow::SetGLSwapInterval(int interval) {
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void DGPlatformWindow::SwapGL() {
    if (sdl) SDL_GL_SwapWindow(sdl);
}

void DGPlatformWindow::GetGLDrawableSize(int *width, int *height) const {
    int w = 0, h = 0;
    if (sdl) SDL_GL_GetDrawableSize(sdl, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void DGPlatformWindow::DeleteGLContext(void *context) {
    if (!context) return;
    if (SDL_GL_GetCurrentContext() == context) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(context);
    VideoRelease();
}

// Host helpers ---------------------------------------------------------------

HWND DGCreateWindow(const char *title, int clientWidth, int clientHeight, bool visible) {
    if (clientWidth <= 0 || clientHeight <= 0 || clientWidth > 32768 || clientHeight > 32768)
        return nullptr;
    if (!VideoAcquire()) return nullptr;
    Uint32 flags = SDL_WINDOW_RESIZABLE | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    SDL_Window *w = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, clientWidth, clientHeight, flags);
    if (!w) {
        VideoRelease();
        return nullptr;
    }
    HWND h = new DGPlatformWindow(w, true, false);
    dg2d::window::LiveWindows().push_back(h);
    if (visible) SDL_PumpEvents();
    return h;
}

HWND DGWrapSDLWindow(SDL_Window *window) {
    if (!window) return nullptr;
    if (void *existing = SDL_GetWindowData(window, kHandleKey)) return static_cast<HWND>(existing);
    if (!VideoAcquire()) return nullptr;
    HWND h = new DGPlatformWindow(window, false, false);
    dg2d::window::LiveWindows().push_back(h);
    return h;
}

SDL_Window *DGGetSDLWindow(HWND window) {
    return window ? window->GetSDLWindow() : nullptr;
}

bool DGWindowIsHeadless() {
    VideoScope video;
    return video.ok && headless;
}

bool DGPumpWindowEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return !quitRequested;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
            quitRequested = true;
    }
    return !quitRequested;
}

// Window system --------------------------------------------------------------

namespace dg2d::window {

bool DesktopMode(int *width, int *height, int *bitsPerPixel, int *refreshRate) {
    VideoScope video;
    if (!video.ok) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    int bpp = SDL_BYTESPERPIXEL(mode.format) * 8;
    if (bpp == 0) bpp = SDL_BITSPERPIXEL(mode.format);
    if (testDesktopDepth) bpp = testDesktopDepth;
    if (width) *width = mode.w;
    if (height) *height = mode.h;
    if (bitsPerPixel) *bitsPerPixel = bpp;
    if (refreshRate) *refreshRate = mode.refresh_rate;
    return true;
}

bool DisplayModes(std::vector<DisplayMode> *modes) {
    if (!modes) return false;
    modes->clear();
    VideoScope video;
    if (!video.ok) return false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        // The offscreen driver lists one empty mode.
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
        int bpp = SDL_BYTESPERPIXEL(mode.format) * 8;
        if (bpp == 0) bpp = SDL_BITSPERPIXEL(mode.format);
        modes->push_back(DisplayMode{mode.w, mode.h, bpp, mode.refresh_rate});
    }
    if (modes->empty()) {
        DisplayMode desktop{};
        if (!DesktopMode(&desktop.width, &desktop.height, &desktop.bitsPerPixel,
                         &desktop.refreshRate))
            return false;
        modes->push_back(desktop);
    }
    return true;
}

HWND ActiveWindow() {
    for (auto *w : LiveWindows())
        if (SDL_GetWindowFlags(w->GetSDLWindow()) & SDL_WINDOW_INPUT_FOCUS) return w;
    // Offscreen windows never get focus: the newest visible one counts.
    for (auto it = LiveWindows().rbegin(); it != LiveWindows().rend(); ++it)
        if ((*it)->IsVisible()) return *it;
    return nullptr;
}

int ShowCursorCounter(bool show) {
    cursorCounter += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCounter;
}

bool CursorShown() {
    return cursorCounter >= 0;
}

POINT CursorPosition() {
    int x = 0, y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(&x, &y);
    return POINT{x, y};
}

bool KeyDown(int virtualKey) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const Uint8 *keys = SDL_GetKeyboardState(nullptr);
    if (virtualKey >= 'A' && virtualKey <= 'Z') return keys[SDL_SCANCODE_A + (virtualKey - 'A')];
    if (virtualKey >= '1' && virtualKey <= '9') return keys[SDL_SCANCODE_1 + (virtualKey - '1')];
    if (virtualKey >= 0x70 && virtualKey <= 0x7B)
        return keys[SDL_SCANCODE_F1 + (virtualKey - 0x70)];
    // The other keys; either side of a modifier counts, as with Win32's codes.
    static const struct {
        int vk;
        SDL_Scancode a, b;
    } table[] = {{'0', SDL_SCANCODE_0, SDL_SCANCODE_0},
                 {0x08, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE},
                 {0x09, SDL_SCANCODE_TAB, SDL_SCANCODE_TAB},
                 {0x0D, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER},
                 {0x10, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT},
                 {0x11, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
                 {0x12, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT},
                 {0x1B, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_ESCAPE},
                 {0x20, SDL_SCANCODE_SPACE, SDL_SCANCODE_SPACE},
                 {0x25, SDL_SCANCODE_LEFT, SDL_SCANCODE_LEFT},
                 {0x26, SDL_SCANCODE_UP, SDL_SCANCODE_UP},
                 {0x27, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT},
                 {0x28, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN}};
    for (auto const &k : table)
        if (k.vk == virtualKey) return keys[k.a] || keys[k.b];
    return false;
}

void TestSetDesktopDepth(int bitsPerPixel) {
    testDesktopDepth = bitsPerPixel;
}

} // namespace dg2d::window
