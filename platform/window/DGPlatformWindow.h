// The one place that talks to SDL2: a window for the engine (made here or
// wrapped from the host), its client area and the desktop mode, and the
// presentation of finished 32-bit frames. Without an X11 or Wayland display it
// runs on SDL's offscreen driver, so tests, tools and servers take the same path.
// The WebAssembly build implements the same header on the page's canvas
// (platform/web).
#pragma once

#include <cstdint>
#include <vector>

#include "base/DGExport.h"
#include "platform/win32/Win32Types.h"

struct SDL_Window;

// Host helpers -------------------------------------------------------------

// Creates a window whose client area is clientWidth x clientHeight. The
// engine can be handed the result as its main window. Null on failure.
DG_API HWND DGCreateWindow(const char *title, int clientWidth, int clientHeight,
                           bool visible = true);
// Wraps a window the host made with SDL. The host keeps owning it: destroying
// the handle leaves the SDL window alone. Wrapping the same window twice gives
// the same handle. The engine draws through the window's SDL surface, so the
// host must not give the window an SDL_Renderer of its own.
DG_API HWND DGWrapSDLWindow(SDL_Window *window);
// Destroys a handle from DGCreateWindow or DGWrapSDLWindow; null is ignored.
DG_API void DGDestroyWindow(HWND window);
// The SDL window behind a handle; a Direct3D device may remake the windows
// DGCreateWindow made (for OpenGL), so ask again after creating one. The
// engine may compose frames in the window's surface memory: leave
// SDL_GetWindowSurface to it.
DG_API SDL_Window *DGGetSDLWindow(HWND window);
// Copies what the window shows now as 0x00RRGGBB words, row by row, at the
// window's real pixel size (in full screen that is the whole screen).
DG_API bool DGReadPresentedFrame(HWND window, std::vector<uint32_t> *pixels, int *width,
                                 int *height);
// True when no display was found and the offscreen driver is in use.
DG_API bool DGWindowIsHeadless();
// Handles pending window events; false once the user asked to close a window.
DG_API bool DGPumpWindowEvents();

// The platform window behind an HWND ---------------------------------------

// The SDL window behind an HWND.
struct DG_API DGPlatformWindow {
    // Win32 style words, kept for GetWindowLong and applied to the SDL window
    // as far as SDL can express them (border, resizing, always-on-top).
    DWORD style = 0;
    DWORD exStyle = 0;

    bool IsDesktop() const { return desktop; }
    bool IsValid() const; // prefer dg2d::window::IsLive for handles that may be stale
    SDL_Window *GetSDLWindow() const { return sdl; }

    // Client size in logical pixels: the display mode's size while full
    // screen, the window's size otherwise.
    void GetClientSize(int *width, int *height) const;
    // Screen position of the client area's top-left corner.
    POINT GetClientOrigin() const;
    void SetClientOrigin(int x, int y);
    void SetClientSize(int width, int height);
    void Show(bool show);
    bool IsVisible() const;
    void ApplyStyle();

    // Full screen at a logical size; presented frames are stretched to the
    // screen. Leaving restores the window as it was.
    bool EnterFullScreen(int width, int height);
    void LeaveFullScreen();
    bool IsFullScreen() const { return fullScreen; }

    // Copies src (a rectangle of a 32-bit 0x00RRGGBB image) into dst (client
    // coordinates), stretching by nearest neighbour, then shows the result.
    // Parts of dst outside the client area are dropped.
    bool Present(const uint32_t *pixels, int width, int height, int pitchBytes, const RECT &src,
                 const RECT &dst);
    // Fills dst (client coordinates) with a colour and shows the result.
    bool Fill(const RECT &dst, uint32_t color);
    // Three tables of 256 16-bit values applied to every presented pixel;
    // null restores the identity.
    void SetGammaRamp(const uint16_t *red, const uint16_t *green, const uint16_t *blue);
    bool ReadBack(std::vector<uint32_t> *pixels, int *width, int *height);

    // A frame shown by something that can hand over its pixels later (a GL
    // context without a display), so no frame is copied that nobody reads.
    // DGReadPresentedFrame asks for it first; Present and Fill replace it.
    struct PendingFrame {
        // Presents the frame's pixels into the window.
        virtual bool Deliver(DGPlatformWindow *window) = 0;

    protected:
        ~PendingFrame() = default;
    };
    // Null drops the frame without showing it.
    void SetPendingFrame(PendingFrame *frame) { pendingFrame = frame; }
    PendingFrame *GetPendingFrame() const { return pendingFrame; }
    // Shows the pending frame now, if there is one.
    bool DeliverPendingFrame();

    // A frame buffer exactly the client's size may be composed straight in the
    // window's own pixel memory, so presenting it copies nothing. The window
    // lends that memory while it can show it as it is (a window made by
    // DGCreateWindow, not full screen, no gamma ramp, 0x00RRGGBB rows of
    // width * 4 bytes) and takes it back, through GiveBack, before anything
    // else draws into it, it changes size or mode, or it goes away.
    struct Borrower {
        // Copy the rows out of memory and use your own pixels from now on.
        virtual void GiveBack(const uint32_t *memory, int width, int height) = 0;

    protected:
        ~Borrower() = default;
    };
    // The memory for b, or null when the window cannot lend it now.
    uint32_t *LendSurface(Borrower *b, int width, int height);
    // Shows what b composed in the lent memory. False when the window can no
    // longer show it; the memory has been given back by then.
    bool ShowLoan(Borrower *b);
    // b stops using the memory (it is going away); nothing is copied.
    void EndLoan(Borrower *b);

    // OpenGL drawing into the window, for the Direct3D stand-in. Needs a
    // display: headless callers make a surfaceless context of their own. A
    // window made by DGCreateWindow without OpenGL support is remade with it
    // (the handle stays; the SDL window behind it changes). Contexts are
    // desktop GL core profile or, with es, OpenGL ES. Null when the window
    // cannot take one; the context is current on success.
    void *CreateGLContext(int major, int minor, bool es);
    bool MakeGLCurrent(void *context);
    bool IsGLCurrent(void *context) const;
    // 0 presents at once, 1 waits for the vertical blank; for the current context.
    bool SetGLSwapInterval(int interval);
    void SwapGL();
    // The drawable's size in real pixels (full screen: the whole screen).
    void GetGLDrawableSize(int *width, int *height) const;
    // May outlive the window it was made for.
    static void DeleteGLContext(void *context);

    // Internal: made by the helpers above.
    DGPlatformWindow(SDL_Window *window, bool owned, bool desktop);
    ~DGPlatformWindow();
    DGPlatformWindow(DGPlatformWindow const &) = delete;
    DGPlatformWindow &operator=(DGPlatformWindow const &) = delete;
    // Internal: what a backend other than SDL keeps per window (the
    // browser's canvas); null with SDL.
    struct Backend;
    Backend *backend = nullptr;

private:
    bool RemakeWithGL();
    bool Blit(const uint32_t *pixels, int width, int height, int pitchBytes, const RECT &src,
              const RECT &dst, bool fill, uint32_t color);

    SDL_Window *sdl;
    bool owned;
    bool desktop;
    bool fullScreen = false;
    int logicalWidth = 0, logicalHeight = 0;
    int savedX = 0, savedY = 0, savedWidth = 0, savedHeight = 0;
    bool savedBordered = true;
    bool coverScreen = false; // full screen made by hand, without the window system's help
    bool gammaIdentity = true;
    uint8_t gamma[3][256];
    std::vector<int32_t> columnMap; // source column of each destination column, when stretched
    PendingFrame *pendingFrame = nullptr;
    // Gives lent memory back first: whatever comes next may draw into it, or
    // make SDL free it.
    void ReturnLoan();
    Borrower *borrower = nullptr;
    uint32_t *lent = nullptr;
    int lentWidth = 0, lentHeight = 0;
};

// Window system queries used by the Win32 layer ------------------------------

namespace dg2d::window {

// True for the desktop and for every handle not yet destroyed.
DG_API bool IsLive(const DGPlatformWindow *window);

// The desktop mode; bitsPerPixel counts the storage bits (32 for 8-8-8).
DG_API bool DesktopMode(int *width, int *height, int *bitsPerPixel, int *refreshRate);
struct DisplayMode {
    int width, height, bitsPerPixel, refreshRate;
};
// The modes the primary display offers, largest first; at least the desktop's.
DG_API bool DisplayModes(std::vector<DisplayMode> *modes);
DG_API HWND ActiveWindow();
DG_API HWND DesktopWindow();
// Win32 cursor display counter: returns the new count; shown while >= 0.
DG_API int ShowCursorCounter(bool show);
DG_API bool CursorShown();
DG_API POINT CursorPosition();
// Whether a key is held now, by its Win32 virtual-key code (letters and
// digits as their ASCII capitals, arrows, space, escape, enter, tab,
// backspace, shift, control, alt, F1 to F12); false for any other code.
DG_API bool KeyDown(int virtualKey);

} // namespace dg2d::window
