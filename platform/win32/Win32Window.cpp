/*
 * Emulates a set of Win32 window, display, cursor, keyboard, region and timer calls on top of
 * DGPlatformWindow and the dg2d::window functions. Calls that take an HWND check it against the
 * live-window registry first, so a destroyed or unknown handle gets 0 or FALSE back. Outer window
 * rectangles are built by adding a nominal frame, derived from the style bits, to the client size.
 * SetWindowPos subtracts the same frame, so sizes round-trip. Regions are single rectangles
 * tracked in a set, which GetRegionData and DeleteObject consult before using a handle.
 */
#include "platform/win32/Win32Window.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <unordered_set>

#include "platform/window/DGPlatformWindow.h"

// A region holds one rectangle, normalized when it is created; it counts as empty when left >=
// right or top >= bottom.
struct DGPlatformRegion {
    RECT rect;
};

namespace {

// HWNDs are raw pointers, so liveness is looked up in the registry rather than by dereferencing
// the handle.
bool Usable(HWND w) {
    return dg2d::window::IsLive(w);
}

// Nominal frame of a window style: left, top, right, bottom thickness.
RECT FrameOf(DWORD style, bool menu, DWORD exStyle) {
    // Example: WS_OVERLAPPEDWINDOW has WS_THICKFRAME and the full WS_CAPTION, giving a frame of
    // {8, 31, 8, 8}; adding WS_EX_CLIENTEDGE makes it {10, 33, 10, 10}.
    LONG side = 0;
    if (style & WS_THICKFRAME)
        side = 8;
    else if (style & WS_DLGFRAME)
        side = 3;
    else if (style & WS_BORDER)
        side = 1;
    if (exStyle & WS_EX_CLIENTEDGE) side += 2;
    LONG top = side;
    // WS_CAPTION is WS_BORDER | WS_DLGFRAME, so both bits are required; either one alone adds only
    // its side thickness and no title bar.
    if ((style & WS_CAPTION) == WS_CAPTION) top += 23;
    if (menu) top += 20;
    return RECT{side, top, side, side};
}

// Holds every region CreateRectRgn has returned and DeleteObject has not yet freed.
std::unordered_set<DGPlatformRegion *> &Regions() {
    static std::unordered_set<DGPlatformRegion *> regions;
    return regions;
}

} // namespace

LONG GetWindowLong(HWND window, int index) {
    if (!Usable(window)) return 0;
    DWORD visible = window->IsVisible() ? DWORD(WS_VISIBLE) : 0;
    // The stored style never keeps WS_VISIBLE; that bit is filled in from IsVisible, so ShowWindow
    // and SWP_SHOWWINDOW show up here.
    if (index == GWL_STYLE) return LONG((window->style & ~DWORD(WS_VISIBLE)) | visible);
    if (index == GWL_EXSTYLE) return LONG(window->exStyle);
    return 0;
}

LONG SetWindowLong(HWND window, int index, LONG value) {
    if (!Usable(window) || window->IsDesktop()) return 0;
    // The old value is read before the change and includes the computed WS_VISIBLE bit; an unknown
    // index returns 0 and changes nothing.
    LONG old = GetWindowLong(window, index);
    if (index == GWL_STYLE)
        window->style = DWORD(value) & ~DWORD(WS_VISIBLE);
    else if (index == GWL_EXSTYLE)
        window->exStyle = DWORD(value);
    else
        return 0;
    // As on Win32, a frame change takes effect with SetWindowPos(SWP_FRAMECHANGED);
    // the always-on-top bit is applied at once.
    return old;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!Usable(window) || window->IsDesktop()) return FALSE;
    // Only HWND_TOPMOST and HWND_NOTOPMOST have an effect; any other insertAfter orders nothing.
    if (insertAfter == HWND_TOPMOST)
        window->exStyle |= WS_EX_TOPMOST;
    else if (insertAfter == HWND_NOTOPMOST)
        window->exStyle &= ~DWORD(WS_EX_TOPMOST);
    window->ApplyStyle();
    // cx and cy are outer sizes. Example: an overlapped window with cx = 656 and cy = 519 gets a
    // 640 x 480 client area. No menu is counted, matching GetWindowRect.
    RECT frame = FrameOf(window->style, false, window->exStyle);
    if (!(flags & SWP_NOSIZE))
        window->SetClientSize(cx - frame.left - frame.right, cy - frame.top - frame.bottom);
    if (!(flags & SWP_NOMOVE)) window->SetClientOrigin(x + frame.left, y + frame.top);
    if (flags & SWP_SHOWWINDOW)
        window->Show(true);
    else if (flags & SWP_HIDEWINDOW)
        window->Show(false);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, HWND_TOP, x, y, width, height, SWP_NOZORDER);
}

BOOL ShowWindow(HWND window, int command) {
    if (!Usable(window) || window->IsDesktop()) return FALSE;
    BOOL wasVisible = window->IsVisible() ? TRUE : FALSE;
    // Every command except SW_HIDE shows the window, including the minimize commands; the return
    // value is the visibility before the call.
    window->Show(command != SW_HIDE);
    return wasVisible;
}

BOOL IsWindow(HWND window) {
    return Usable(window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    return Usable(window) && window->IsVisible() ? TRUE : FALSE;
}

// Frames are presented explicitly; there is nothing to repaint.
BOOL InvalidateRect(HWND window, const RECT *, BOOL) {
    return Usable(window) ? TRUE : FALSE;
}
BOOL UpdateWindow(HWND window) {
    return Usable(window) ? TRUE : FALSE;
}

HMENU GetMenu(HWND) {
    return nullptr;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    // Example: {0, 0, 640, 480} with WS_OVERLAPPEDWINDOW and no menu becomes {-8, -31, 648, 488}.
    RECT frame = FrameOf(style, menu != FALSE, exStyle);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    if (!rect || !Usable(window)) return FALSE;
    int w = 0, h = 0;
    window->GetClientSize(&w, &h);
    *rect = RECT{0, 0, w, h};
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!rect || !Usable(window)) return FALSE;
    int w = 0, h = 0;
    window->GetClientSize(&w, &h);
    POINT o = window->GetClientOrigin();
    *rect = RECT{o.x, o.y, o.x + w, o.y + h};
    // Desktop and full-screen windows get no frame, so their window rectangle equals the client
    // rectangle moved to the client origin.
    if (!window->IsDesktop() && !window->IsFullScreen())
        AdjustWindowRectEx(rect, window->style, FALSE, window->exStyle);
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    if (!point || !Usable(window)) return FALSE;
    POINT o = window->GetClientOrigin();
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    if (!point || !Usable(window)) return FALSE;
    POINT o = window->GetClientOrigin();
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

HWND GetActiveWindow() {
    return dg2d::window::ActiveWindow();
}
HWND GetForegroundWindow() {
    return dg2d::window::ActiveWindow();
}
HWND GetDesktopWindow() {
    return dg2d::window::DesktopWindow();
}

BOOL EnumDisplaySettings(const char *device, DWORD modeNumber, LPDEVMODE mode) {
    // Only the current mode of the primary display is known.
    if (device || !mode || (modeNumber != ENUM_CURRENT_SETTINGS && modeNumber != 0)) return FALSE;
    int w, h, bpp, hz;
    if (!dg2d::window::DesktopMode(&w, &h, &bpp, &hz)) return FALSE;
    // Zeroing leaves the device name and every field not filled in below at 0.
    std::memset(mode, 0, sizeof(*mode));
    mode->dmSize = sizeof(*mode);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = DWORD(bpp);
    mode->dmPelsWidth = DWORD(w);
    mode->dmPelsHeight = DWORD(h);
    mode->dmDisplayFrequency = DWORD(hz);
    return TRUE;
}

int ShowCursor(BOOL show) {
    return dg2d::window::ShowCursorCounter(show != FALSE);
}

BOOL GetCursorInfo(PCURSORINFO info) {
    // The caller must set cbSize to sizeof(CURSORINFO) before the call, as on Win32.
    if (!info || info->cbSize != sizeof(CURSORINFO)) return FALSE;
    info->flags = dg2d::window::CursorShown() ? CURSOR_SHOWING : 0;
    info->hCursor = nullptr;
    info->ptScreenPos = dg2d::window::CursorPosition();
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    *point = dg2d::window::CursorPosition();
    return TRUE;
}

SHORT GetAsyncKeyState(int virtualKey) {
    // Only the down bit is reported. 0x8000 as a SHORT is negative, so callers may test for < 0.
    // The pressed-since-last-call bit is never set.
    return dg2d::window::KeyDown(virtualKey) ? SHORT(0x8000) : SHORT(0);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Win32 normalizes the corners; an inverted rectangle is an empty region.
    auto *r =
        new (std::nothrow) DGPlatformRegion{RECT{std::min(left, right), std::min(top, bottom),
                                                 std::max(left, right), std::max(top, bottom)}};
    if (r) Regions().insert(r);
    return r;
}

HRGN CreateRectRgnIndirect(const RECT *rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data) {
    if (!region || !Regions().count(region)) return 0;
    const RECT &r = region->rect;
    bool empty = r.left >= r.right || r.top >= r.bottom;
    DWORD count = empty ? 0 : 1;
    // The header is 32 bytes, so a non-empty region needs 48 and an empty one needs 32. The same
    // size comes back whether the buffer was filled or was missing or too small.
    DWORD needed = DWORD(sizeof(RGNDATAHEADER) + count * sizeof(RECT));
    if (!data || size < needed) return needed;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = count;
    data->rdh.nRgnSize = DWORD(count * sizeof(RECT));
    data->rdh.rcBound = empty ? RECT{0, 0, 0, 0} : r;
    if (count) std::memcpy(data->Buffer, &r, sizeof(RECT));
    return needed;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto *r = static_cast<DGPlatformRegion *>(object);
    // A handle that is not in the set is rejected without being freed. This covers one already
    // deleted or any other HGDIOBJ.
    if (!r || !Regions().erase(r)) return FALSE;
    delete r;
    return TRUE;
}

DWORD timeGetTime() {
    using namespace std::chrono;
    // The start time is fixed on the first call, which therefore returns 0. The DWORD count wraps
    // after 2^32 ms, about 49.7 days.
    static const steady_clock::time_point start = steady_clock::now();
    return DWORD(duration_cast<milliseconds>(steady_clock::now() - start).count());
}
