// What every window backend does the same way (the desktop's SDL2 one and the
// browser's canvas one): gamma tables, checking a present before the backend
// blits it, pending frames, and the registry of live handles.
#include "platform/window/DGPlatformWindow.h"
#include "platform/window/internal/DGWindowRegistry.h"

#include <algorithm>
#include <new>

namespace dg2d::window {

std::vector<DGPlatformWindow *> &LiveWindows() {
    static std::vector<DGPlatformWindow *> windows;
    return windows;
}

bool IsLive(const DGPlatformWindow *window) {
    // Compares addresses only: a destroyed handle is never dereferenced.
    const auto &live = LiveWindows();
    return window &&
           (window == DesktopWindow() || std::find(live.begin(), live.end(), window) != live.end());
}

HWND DesktopWindow() {
    static DGPlatformWindow desktopWindow(nullptr, false, true);
    return &desktopWindow;
}

} // namespace dg2d::window

void DGPlatformWindow::SetGammaRamp(const uint16_t *red, const uint16_t *green,
                                    const uint16_t *blue) {
    const uint16_t *tables[3] = {red, green, blue};
    gammaIdentity = true;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            gamma[c][i] = tables[c] ? static_cast<uint8_t>(tables[c][i] >> 8) : uint8_t(i);
            if (gamma[c][i] != i) gammaIdentity = false;
        }
    // Lent memory is shown as it is, which a ramp no longer allows.
    if (!gammaIdentity) ReturnLoan();
}

void DGPlatformWindow::ReturnLoan() {
    Borrower *b = borrower;
    if (!b) return;
    borrower = nullptr;
    b->GiveBack(lent, lentWidth, lentHeight);
}

void DGPlatformWindow::EndLoan(Borrower *b) {
    if (borrower == b) borrower = nullptr;
}

bool DGPlatformWindow::Present(const uint32_t *pixels, int width, int height, int pitchBytes,
                               const RECT &src, const RECT &dst) {
    pendingFrame = nullptr;
    ReturnLoan();
    if (!pixels || width <= 0 || height <= 0 || pitchBytes < width * 4) return false;
    if (src.left < 0 || src.top < 0 || src.right > width || src.bottom > height ||
        src.left >= src.right || src.top >= src.bottom)
        return false;
    return Blit(pixels, width, height, pitchBytes, src, dst, false, 0);
}

bool DGPlatformWindow::Fill(const RECT &dst, uint32_t color) {
    pendingFrame = nullptr;
    ReturnLoan();
    RECT none{0, 0, 1, 1};
    return Blit(nullptr, 0, 0, 0, none, dst, true, color);
}

bool DGPlatformWindow::DeliverPendingFrame() {
    PendingFrame *frame = pendingFrame;
    pendingFrame = nullptr;
    return !frame || frame->Deliver(this);
}

void DGDestroyWindow(HWND window) {
    if (!window || window->IsDesktop()) return;
    auto &live = dg2d::window::LiveWindows();
    auto it = std::find(live.begin(), live.end(), window);
    if (it == live.end()) return;
    live.erase(it);
    delete window;
}

bool DGReadPresentedFrame(HWND window, std::vector<uint32_t> *pixels, int *width, int *height) {
    try {
        return dg2d::window::IsLive(window) && window->DeliverPendingFrame() &&
               window->ReadBack(pixels, width, height);
    } catch (std::bad_alloc const &) {
        return false;
    }
}
