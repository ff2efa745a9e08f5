// The browser backend of the platform window, on emscripten's HTML5
// interfaces: the page's canvas is the screen, presented frames are put on it
// with the 2D context's putImageData, and keys come from the page's keyboard
// events. The first window made owns the canvas; further ones keep their
// pixels in memory only. There is no OpenGL here yet.
#include "platform/window/DGPlatformWindow.h"
#include "platform/window/internal/DGWindowRegistry.h"
#include "platform/window/internal/DGWindowTestHooks.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <new>

// Copies rgba (width x height, 4 bytes a pixel) onto the canvas. The image
// object is kept between frames so a frame costs one copy into it.
EM_JS(void, dg2d_put_canvas, (const char *selector, const uint8_t *rgba, int width, int height), {
    var canvas = document.querySelector(UTF8ToString(selector));
    if (!canvas) return;
    var ctx = canvas.getContext('2d', {alpha : false});
    if (!ctx) return;
    var img = Module.dg2dImage;
    if (!img || img.width != width || img.height != height)
        img = Module.dg2dImage = ctx.createImageData(width, height);
    img.data.set(HEAPU8.subarray(rgba, rgba + width * height * 4));
    ctx.putImageData(img, 0, 0);
});

EM_JS(void, dg2d_set_page_title, (const char *title), { document.title = UTF8ToString(title); });

struct DGPlatformWindow::Backend {
    int width = 0, height = 0;   // client size in canvas pixels
    std::vector<uint32_t> shown; // what the window shows, 0x00RRGGBB
    std::vector<uint8_t> rgba;   // the same in the canvas's byte order
    bool onCanvas = false;
    bool visible = true;
};

namespace {

const char *const kCanvas = "#canvas";
int testDesktopDepth = 0;
int cursorCounter = 0;
POINT cursor{0, 0};
std::bitset<256> keysHeld;
bool eventsHooked = false;

// Win32 virtual-key codes share the DOM's legacy key codes for every key
// KeyDown answers, so the event's code is the index.
EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent *e, void *) {
    const unsigned code = e->keyCode;
    if (code < keysHeld.size()) keysHeld[code] = type == EMSCRIPTEN_EVENT_KEYDOWN;
    // Arrows and space would scroll the page under the game.
    return code == 0x20 || (code >= 0x25 && code <= 0x28);
}

EM_BOOL OnBlur(int, const EmscriptenFocusEvent *, void *) {
    keysHeld.reset(); // keys released while the page had no focus send no event
    return false;
}

EM_BOOL OnMouseMove(int, const EmscriptenMouseEvent *e, void *) {
    cursor = POINT{LONG(e->targetX), LONG(e->targetY)};
    return false;
}

void HookEvents() {
    if (eventsHooked) return;
    eventsHooked = true;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, OnKey);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, OnBlur);
    emscripten_set_mousemove_callback(kCanvas, nullptr, true, OnMouseMove);
}

bool CanvasTaken() {
    const auto &live = dg2d::window::LiveWindows();
    return std::any_of(live.begin(), live.end(),
                       [](DGPlatformWindow *w) { return w->backend && w->backend->onCanvas; });
}

} // namespace

DGPlatformWindow::DGPlatformWindow(SDL_Window *window, bool own, bool isDesktop)
    : sdl(window), owned(own), desktop(isDesktop) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            gamma[c][i] = static_cast<uint8_t>(i);
    style = WS_OVERLAPPEDWINDOW;
}

DGPlatformWindow::~DGPlatformWindow() {
    delete backend;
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
    } else if (backend) {
        w = backend->width;
        h = backend->height;
    }
    if (width) *width = w;
    if (height) *height = h;
}

POINT DGPlatformWindow::GetClientOrigin() const {
    return POINT{0, 0}; // the canvas is the whole screen
}

void DGPlatformWindow::SetClientOrigin(int, int) {}

namespace {

// Sizes the window's pixels, and the canvas when the window owns it.
bool Resize(DGPlatformWindow::Backend &b, int width, int height) {
    try {
        b.shown.assign(size_t(width) * size_t(height), 0);
        b.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    } catch (std::bad_alloc const &) {
        return false;
    }
    for (size_t i = 3; i < b.rgba.size(); i += 4)
        b.rgba[i] = 0xFF;
    b.width = width;
    b.height = height;
    if (b.onCanvas) emscripten_set_canvas_element_size(kCanvas, width, height);
    return true;
}

} // namespace

void DGPlatformWindow::SetClientSize(int width, int height) {
    if (!backend || fullScreen || width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return;
    Resize(*backend, width, height);
}

void DGPlatformWindow::Show(bool show) {
    if (backend) backend->visible = show;
}

bool DGPlatformWindow::IsVisible() const {
    return desktop || (backend && backend->visible);
}

void DGPlatformWindow::ApplyStyle() {}

// Full screen is the canvas at its present size: the page decides how large
// it is, and frames of the logical size are stretched onto it.
bool DGPlatformWindow::EnterFullScreen(int width, int height) {
    if (!backend || width <= 0 || height <= 0) return false;
    if (!fullScreen) {
        savedWidth = backend->width;
        savedHeight = backend->height;
        int dw, dh;
        if (!dg2d::window::DesktopMode(&dw, &dh, nullptr, nullptr) || !Resize(*backend, dw, dh))
            return false;
    }
    fullScreen = true;
    logicalWidth = width;
    logicalHeight = height;
    return true;
}

void DGPlatformWindow::LeaveFullScreen() {
    if (!backend || !fullScreen) return;
    fullScreen = false;
    Resize(*backend, savedWidth, savedHeight);
}

bool DGPlatformWindow::Blit(const uint32_t *pixels, int, int, int pitchBytes, const RECT &src,
                            const RECT &dst, bool fill, uint32_t color) {
    if (!backend || desktop) return false;
    if (dst.left >= dst.right || dst.top >= dst.bottom) return true;
    int lw, lh;
    GetClientSize(&lw, &lh);
    if (lw <= 0 || lh <= 0) return true;
    // Logical client coordinates map onto the canvas pixels; they are equal
    // except in full screen.
    Backend &b = *backend;
    const int64_t sw = b.width, sh = b.height;
    auto mapX = [&](int64_t x) { return x * sw / lw; };
    auto mapY = [&](int64_t y) { return y * sh / lh; };
    const int64_t px0 = mapX(dst.left), px1 = mapX(dst.right);
    const int64_t py0 = mapY(dst.top), py1 = mapY(dst.bottom);
    const int64_t dw = px1 - px0, dh = py1 - py0;
    if (dw <= 0 || dh <= 0) return true;
    const int64_t cx0 = std::max<int64_t>(px0, 0), cx1 = std::min<int64_t>(px1, sw);
    const int64_t cy0 = std::max<int64_t>(py0, 0), cy1 = std::min<int64_t>(py1, sh);
    if (cx0 >= cx1 || cy0 >= cy1) return true;

    auto map = [this](uint32_t c) {
        if (gammaIdentity) return c & 0x00FFFFFF;
        return uint32_t(gamma[0][(c >> 16) & 0xFF]) << 16 |
               uint32_t(gamma[1][(c >> 8) & 0xFF]) << 8 | gamma[2][c & 0xFF];
    };
    const int64_t srcW = src.right - src.left, srcH = src.bottom - src.top;
    for (int64_t y = cy0; y < cy1; ++y) {
        uint32_t *out = b.shown.data() + y * sw;
        uint8_t *rgba = b.rgba.data() + (y * sw) * 4;
        const uint32_t *in = nullptr;
        if (!fill) {
            const int64_t sy = src.top + (y - py0) * srcH / dh;
            in = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) +
                                                    sy * pitchBytes);
        }
        for (int64_t x = cx0; x < cx1; ++x) {
            const uint32_t c = fill ? map(color) : map(in[src.left + (x - px0) * srcW / dw]);
            out[x] = c;
            // The canvas takes red, green, blue, alpha bytes.
            rgba[x * 4 + 0] = uint8_t(c >> 16);
            rgba[x * 4 + 1] = uint8_t(c >> 8);
            rgba[x * 4 + 2] = uint8_t(c);
        }
    }
    if (b.onCanvas && b.visible) dg2d_put_canvas(kCanvas, b.rgba.data(), b.width, b.height);
    return true;
}

bool DGPlatformWindow::ReadBack(std::vector<uint32_t> *pixels, int *width, int *height) {
    if (!backend || desktop || !pixels) return false;
    *pixels = backend->shown;
    if (width) *width = backend->width;
    if (height) *height = backend->height;
    return true;
}

bool DGPlatformWindow::RemakeWithGL() {
    return false;
}

void *DGPlatformWindow::CreateGLContext(int, int, bool) {
    return nullptr;
}

bool DGPlatformWindow::MakeGLCurrent(void *) {
    return false;
}

bool DGPlatformWindow::IsGLCurrent(void *) const {
    return false;
}

bool DGPlatformWindow::SetGLSwapInterval(int) {
    return false;
}

void DGPlatformWindow::SwapGL() {}

void DGPlatformWindow::GetGLDrawableSize(int *width, int *height) const {
    if (width) *width = 0;
    if (height) *height = 0;
}

void DGPlatformWindow::DeleteGLContext(void *) {}

// Host helpers ---------------------------------------------------------------

HWND DGCreateWindow(const char *title, int clientWidth, int clientHeight, bool visible) {
    if (clientWidth <= 0 || clientHeight <= 0 || clientWidth > 32768 || clientHeight > 32768)
        return nullptr;
    HookEvents();
    auto *h = new (std::nothrow) DGPlatformWindow(nullptr, true, false);
    if (!h) return nullptr;
    h->backend = new (std::nothrow) DGPlatformWindow::Backend;
    if (!h->backend) return delete h, nullptr;
    h->backend->onCanvas = !CanvasTaken();
    h->backend->visible = visible;
    if (!Resize(*h->backend, clientWidth, clientHeight)) return delete h, nullptr;
    try {
        dg2d::window::LiveWindows().push_back(h);
    } catch (std::bad_alloc const &) {
        delete h;
        return nullptr;
    }
    if (h->backend->onCanvas && title) dg2d_set_page_title(title);
    return h;
}

HWND DGWrapSDLWindow(SDL_Window *) {
    return nullptr; // no SDL in the browser
}

SDL_Window *DGGetSDLWindow(HWND) {
    return nullptr;
}

bool DGWindowIsHeadless() {
    return false; // a page always has its canvas, shown or not
}

bool DGPumpWindowEvents() {
    return true; // the browser delivers events between frames; a page is never closed from here
}

// Window system --------------------------------------------------------------

namespace dg2d::window {

// The desktop is the canvas: its size in pixels, 32 bits, the page's 60 Hz.
bool DesktopMode(int *width, int *height, int *bitsPerPixel, int *refreshRate) {
    int w = 0, h = 0;
    if (emscripten_get_canvas_element_size(kCanvas, &w, &h) != EMSCRIPTEN_RESULT_SUCCESS ||
        w <= 0 || h <= 0)
        return false;
    if (width) *width = w;
    if (height) *height = h;
    if (bitsPerPixel) *bitsPerPixel = testDesktopDepth ? testDesktopDepth : 32;
    if (refreshRate) *refreshRate = 60;
    return true;
}

bool DisplayModes(std::vector<DisplayMode> *modes) {
    if (!modes) return false;
    modes->clear();
    DisplayMode desktop{};
    if (!DesktopMode(&desktop.width, &desktop.height, &desktop.bitsPerPixel, &desktop.refreshRate))
        return false;
    modes->push_back(desktop);
    return true;
}

HWND ActiveWindow() {
    for (auto it = LiveWindows().rbegin(); it != LiveWindows().rend(); ++it)
        if ((*it)->IsVisible()) return *it;
    return nullptr;
}

int ShowCursorCounter(bool show) {
    cursorCounter += show ? 1 : -1;
    return cursorCounter;
}

bool CursorShown() {
    return cursorCounter >= 0;
}

POINT CursorPosition() {
    return cursor;
}

bool KeyDown(int virtualKey) {
    const bool known =
        (virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9') ||
        (virtualKey >= 0x70 && virtualKey <= 0x7B) || virtualKey == 0x08 || virtualKey == 0x09 ||
        virtualKey == 0x0D || (virtualKey >= 0x10 && virtualKey <= 0x12) || virtualKey == 0x1B ||
        virtualKey == 0x20 || (virtualKey >= 0x25 && virtualKey <= 0x28);
    return known && keysHeld[size_t(virtualKey)];
}

void TestSetDesktopDepth(int bitsPerPixel) {
    testDesktopDepth = bitsPerPixel;
}

} // namespace dg2d::window

// The canvas keeps its pixels in the page: frames are always copied in.
uint32_t *DGPlatformWindow::LendSurface(Borrower *, int, int) {
    return nullptr;
}

bool DGPlatformWindow::ShowLoan(Borrower *) {
    return false;
}
