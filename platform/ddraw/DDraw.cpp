/*
 * A DirectDraw 7 object with its surfaces, clippers, palettes and gamma control, where every
 * surface holds 32-bit pixels in memory and is shown through the platform window.
 * DirectDrawCreateEx makes the DirectDraw object. It and its surfaces share one Display holding
 * the window, cooperation flags, display mode, gamma ramp and the single primary. Blits into
 * off-screen surfaces and flip chains are done in memory and clipped to the clipper's list. Blits
 * into the windowed primary go to the window, which may lend its own memory to an off-screen
 * source so later full-window frames need no copy. The functions at the end set surface and
 * creation state directly to force lost, busy and failing paths.
 */
#include "platform/ddraw/DDraw.h"
#include "platform/ddraw/internal/DDrawTestHooks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"

// Interface identifiers that SameIID compares against in QueryInterface and DirectDrawCreateEx.
const IID IID_IDirectDraw7 = {
    0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const IID IID_IDirectDrawSurface7 = {
    0x06675a80, 0x3b9b, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
const IID IID_IDirectDrawGammaControl = {
    0x69c11c3e, 0xb46b, 0x11d1, {0xad, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x9b, 0x4e}};

namespace {

// Largest surface edge handed out; keeps every size computation far from overflow.
constexpr int kMaxSurfaceEdge = 16384;

// Number of RefCounted objects constructed and not yet destroyed, reported by TestLiveObjects.
int liveObjects = 0;
// Bits removed from every DDCAPS that GetCaps fills; zero removes nothing.
DWORD clearedCaps = 0, clearedCaps2 = 0, clearedColorKeyCaps = 0;
// Creation failure injection: createFailAfter counts the CreateSurface calls still let through (-1
// turns it off), and createFailTimes is how many calls fail once it reaches 0.
int createFailAfter = -1;
int createFailTimes = 0;

bool SameIID(REFIID a, REFIID b) {
    return std::memcmp(&a, &b, sizeof(IID)) == 0;
}

// A descriptor is accepted at either size. The callers below save dwSize before Describe or memset
// and write it back, so the caller's size is kept.
bool DescSizeOk(DWORD size) {
    return size == DDSURFACEDESC2_DOCUMENTED_SIZE || size == sizeof(DDSURFACEDESC2);
}

// Empty and inverted rectangles both fail, so a zero-width rectangle such as {5, 0, 5, 10} is
// rejected.
bool RectValid(const RECT &r) {
    return r.left < r.right && r.top < r.bottom;
}

// May return an empty or inverted rectangle when a and b do not overlap; callers test the result
// with RectValid.
RECT Intersect(const RECT &a, const RECT &b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Right and bottom are exclusive: for a 640 x 480 surface {0, 0, 640, 480} passes and {0, 0, 641,
// 480} fails.
bool Inside(const RECT &r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && RectValid(r);
}

// Every surface and display mode is described with the same 32-bit RGB layout: red in bits 16 to
// 23, green in 8 to 15, blue in 0 to 7. These are the words the blit code reads; the top byte is
// not described.
void FillPixelFormat(DDPIXELFORMAT *pf) {
    std::memset(pf, 0, sizeof(*pf));
    pf->dwSize = sizeof(DDPIXELFORMAT);
    pf->dwFlags = DDPF_RGB;
    pf->dwRGBBitCount = 32;
    pf->dwRBitMask = 0x00FF0000;
    pf->dwGBitMask = 0x0000FF00;
    pf->dwBBitMask = 0x000000FF;
}

// Reference counting shared by every object of the interface.
template <class Interface> class RefCounted : public Interface {
public:
    // The object count rises and falls with construction and destruction, whatever the interface.
    RefCounted() { ++liveObjects; }
    virtual ~RefCounted() { --liveObjects; }
    ULONG AddRef() override { return ++refs; }
    // Deletes at zero. The returned count is the value after decrementing, so the last release
    // returns 0.
    ULONG Release() override {
        ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }

private:
    // Starts at 1: the creator owns the first reference and hands it to the caller without an
    // AddRef.
    ULONG refs = 1;
};

// Releases and nulls the pointer, so a second call does nothing.
template <class T> void SafeRelease(T *&p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

class Surface;

// What the DirectDraw object and its surfaces share: the window, the
// cooperation and the display mode. Surfaces may outlive the object.
struct Display {
    HWND window = nullptr;
    // Flags of the last accepted SetCooperativeLevel; 0 means none was set, which CreateSurface
    // refuses.
    DWORD cooperation = 0;
    // modeSet tells whether the window is in full screen at modeWidth x modeHeight; otherwise
    // GetDisplayMode and CreatePrimary fall back to desktop or client sizes.
    bool modeSet = false;
    int modeWidth = 0, modeHeight = 0;
    // The one primary surface alive, cleared by its destructor so a new one can be created.
    Surface *primary = nullptr;
    // Kept here rather than in a GammaControl, so the ramp survives that control's release and is
    // reapplied when the window changes.
    DDGAMMARAMP gamma;
    bool gammaSet = false;

    // A window that has since been destroyed is treated as none.
    HWND Window() const { return window && IsWindow(window) ? window : nullptr; }
    // Null ramps ask the window for its default; nothing happens without a live window.
    void ApplyGamma() {
        if (HWND w = Window())
            gammaSet ? w->SetGammaRamp(gamma.red, gamma.green, gamma.blue)
                     : w->SetGammaRamp(nullptr, nullptr, nullptr);
    }
};

class Clipper final : public RefCounted<IDirectDrawClipper> {
public:
    // While set, the clip list cannot be replaced, and window-primary blits go to this window.
    HWND window = nullptr;
    bool hasList = false;
    std::vector<RECT> rects;

    HRESULT QueryInterface(REFIID, void **object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    // A null window is accepted and detaches the clipper from any window.
    HRESULT SetHWnd(DWORD, HWND w) override {
        if (w && !IsWindow(w)) return DDERR_INVALIDPARAMS;
        window = w;
        return DD_OK;
    }
    HRESULT GetHWnd(HWND *w) override {
        if (!w) return DDERR_INVALIDPARAMS;
        *w = window;
        return DD_OK;
    }
    // A null list removes the list, after which ClipRects falls back to the whole surface.
    // Rectangles are copied, so the caller's buffer may be freed afterwards.
    HRESULT SetClipList(LPRGNDATA list, DWORD) override {
        if (window) return DDERR_CLIPPERISUSINGHWND;
        if (!list) {
            hasList = false;
            rects.clear();
            return DD_OK;
        }
        const RGNDATAHEADER &h = list->rdh;
        // nCount is capped at 65536 before nCount * sizeof(RECT) is used; an nRgnSize of 0 skips
        // the size check.
        if (h.dwSize != sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES || h.nCount > 65536 ||
            (h.nRgnSize != 0 && h.nRgnSize < h.nCount * sizeof(RECT)))
            return DDERR_INVALIDCLIPLIST;
        std::vector<RECT> copy(h.nCount);
        if (h.nCount) std::memcpy(copy.data(), list->Buffer, h.nCount * sizeof(RECT));
        // Swapped in only after validation, so a rejected list leaves the old one in place.
        rects.swap(copy);
        hasList = true;
        return DD_OK;
    }
    // Two-call protocol. With a null list only the needed byte size is written. With a list too
    // small, the region-too-small error is returned and *size is left alone.
    HRESULT GetClipList(LPRECT clipTo, LPRGNDATA list, LPDWORD size) override {
        if (!size) return DDERR_INVALIDPARAMS;
        if (!hasList) return DDERR_NOCLIPLIST;
        std::vector<RECT> out;
        RECT bound{0, 0, 0, 0};
        // Each stored rectangle is intersected with clipTo when given and empty results are
        // dropped. bound grows to enclose the kept ones; with none kept it stays all zero.
        for (const RECT &r : rects) {
            RECT c = clipTo ? Intersect(r, *clipTo) : r;
            if (!RectValid(c)) continue;
            bound = out.empty()
                        ? c
                        : RECT{std::min(bound.left, c.left), std::min(bound.top, c.top),
                               std::max(bound.right, c.right), std::max(bound.bottom, c.bottom)};
            out.push_back(c);
        }
        // Example: three kept rectangles need sizeof(RGNDATAHEADER) + 3 * sizeof(RECT) bytes.
        DWORD needed = DWORD(sizeof(RGNDATAHEADER) + out.size() * sizeof(RECT));
        if (!list) {
            *size = needed;
            return DD_OK;
        }
        if (*size < needed) return DDERR_REGIONTOOSMALL_VALUE;
        list->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(out.size()),
                                  DWORD(out.size() * sizeof(RECT)), bound};
        if (!out.empty()) std::memcpy(list->Buffer, out.data(), out.size() * sizeof(RECT));
        *size = needed;
        return DD_OK;
    }

    static constexpr HRESULT DDERR_REGIONTOOSMALL_VALUE = MAKE_DDHRESULT(566);
};

class Palette final : public RefCounted<IDirectDrawPalette> {
public:
    DWORD caps = 0;
    // Filled by CreatePalette, which copies all 256 entries in.
    PALETTEENTRY entries[256];

    HRESULT QueryInterface(REFIID, void **object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetCaps(LPDWORD out) override {
        if (!out) return DDERR_INVALIDPARAMS;
        *out = caps;
        return DD_OK;
    }
    HRESULT SetEntries(DWORD, DWORD start, DWORD count, LPPALETTEENTRY in) override {
        // start is checked first so 256 - start cannot wrap. Start 250 allows a count up to 6, and
        // start 256 only a count of 0.
        if (!in || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
        std::memcpy(entries + start, in, count * sizeof(PALETTEENTRY));
        return DD_OK;
    }
    HRESULT GetEntries(DWORD, DWORD start, DWORD count, LPPALETTEENTRY out) override {
        if (!out || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
        std::memcpy(out, entries + start, count * sizeof(PALETTEENTRY));
        return DD_OK;
    }
};

class GammaControl final : public RefCounted<IDirectDrawGammaControl> {
public:
    // Holds the Display, so the ramp it sets stays reachable even after the DirectDraw object is
    // gone.
    explicit GammaControl(std::shared_ptr<Display> d) : display(std::move(d)) {}
    std::shared_ptr<Display> display;

    HRESULT QueryInterface(REFIID, void **object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetGammaRamp(DWORD, LPDDGAMMARAMP ramp) override {
        if (!ramp) return DDERR_INVALIDPARAMS;
        // Without a set ramp an identity ramp is reported: i * 257 spreads 0..255 over 0..65535,
        // since 255 * 257 = 65535.
        if (display->gammaSet) {
            *ramp = display->gamma;
        } else {
            for (int i = 0; i < 256; ++i)
                ramp->red[i] = ramp->green[i] = ramp->blue[i] = WORD(i * 257);
        }
        return DD_OK;
    }
    HRESULT SetGammaRamp(DWORD, LPDDGAMMARAMP ramp) override {
        if (!ramp) return DDERR_INVALIDPARAMS;
        // The ramp is stored before it is applied, so later SetCooperativeLevel calls reapply it
        // to a new window.
        display->gamma = *ramp;
        display->gammaSet = true;
        display->ApplyGamma();
        return DD_OK;
    }
};

// OffScreen surfaces and flip chains get pixel memory from Allocate. The windowed primary never
// does and stands for the window's screen area.
enum class Kind { OffScreen, WindowPrimary, FlipPrimary, BackBuffer };

class Surface final : public RefCounted<IDirectDrawSurface7>, DGPlatformWindow::Borrower {
public:
    Surface(std::shared_ptr<Display> d, Kind k, int w, int h, DWORD c)
        : display(std::move(d)), kind(k), width(w), height(h), caps(c) {}
    // Ends any loan first so the window stops using this surface's memory. Then it drops the
    // references it holds and gives up the primary slot.
    ~Surface() override {
        if (lender) lender->EndLoan(this);
        SafeRelease(back);
        SafeRelease(clipper);
        SafeRelease(palette);
        if (display->primary == this) display->primary = nullptr;
    }

    // Rows are packed at 4 bytes per pixel, so pitch is width * 4. At least one byte is requested
    // so a zero size still yields a pointer. Returns false when the block cannot be had; callers
    // then release the surface.
    bool Allocate() {
        pitch = width * 4;
        // calloc: big blocks come zeroed from the system, without a pass over them.
        pixels.reset(static_cast<uint8_t *>(
            std::calloc(std::max<size_t>(size_t(pitch) * size_t(height), 1), 1)));
        bits = pixels.get();
        return pixels != nullptr;
    }

    // Presents the whole surface 1:1 into the whole client area of w. An
    // off-screen surface of the client's size is composed in the window's
    // own memory from then on, while the window can lend it, so later frames
    // are shown without a copy. False when that cannot be done.
    bool PresentInPlace(HWND w, const RECT &src, const RECT &dst) {
        // Only an off-screen source with memory, presented whole and unscaled into a same-sized
        // rectangle at the client origin, qualifies. Every other case returns false and Blt falls
        // back to a copy.
        if (kind != Kind::OffScreen || !bits || src.left != 0 || src.top != 0 ||
            src.right != width || src.bottom != height || dst.left != 0 || dst.top != 0 ||
            dst.right != width || dst.bottom != height)
            return false;
        // Already lent by this window: its memory already holds the pixels, so showing it is
        // enough.
        if (lender == w) return w->ShowLoan(this);
        // Lent to another window: refused rather than moving the loan.
        if (lender) return false;
        uint32_t *memory = w->LendSurface(this, width, height);
        if (!memory) return false;
        // The current pixels are copied into the window's memory once. After that, Lock and blits
        // write there directly through bits.
        std::memcpy(memory, bits, size_t(pitch) * height);
        bits = reinterpret_cast<uint8_t *>(memory);
        lender = w;
        return w->ShowLoan(this);
    }

    // Back to the surface's own memory, with what the window's held.
    void Unlend() {
        if (!lender) return;
        // lender is saved first because GiveBack clears it before EndLoan is called on the window.
        DGPlatformWindow *w = lender;
        GiveBack(reinterpret_cast<const uint32_t *>(bits), width, height);
        w->EndLoan(this);
    }

    // Copies the window's memory back into the surface's own block and points bits at it again.
    // The size arguments are ignored; the copy uses the surface's own pitch and height.
    void GiveBack(const uint32_t *memory, int, int) override {
        std::memcpy(pixels.get(), memory, size_t(pitch) * height);
        bits = pixels.get();
        lender = nullptr;
    }

    std::shared_ptr<Display> display;
    Kind kind;
    int width, height;
    // Bytes per row, set by Allocate; 0 for surfaces without memory.
    int pitch = 0;
    DWORD caps;
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> pixels; // the surface's own memory, kept while lent
    uint8_t *bits = nullptr;                 // where its pixels are now: its own or a window's
    DGPlatformWindow *lender = nullptr;
    Surface *back = nullptr; // flip primary: its attached back buffer (one reference)
    Clipper *clipper = nullptr;
    Palette *palette = nullptr;
    // locked allows one Lock at a time, with no nesting. lost is set from outside and cleared by
    // Restore.
    bool locked = false;
    bool lost = false;
    // busyLocks is the number of coming Lock calls to refuse as busy, one per call. pageLocks only
    // counts PageLock minus PageUnlock.
    int busyLocks = 0;
    int pageLocks = 0;
    // Source colour key given at creation, used by Blt with DDBLT_KEYSRC.
    bool hasSrcKey = false;
    DDCOLORKEY srcKey{0, 0};

    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (SameIID(iid, IID_IDirectDrawSurface7)) {
            AddRef();
            *object = static_cast<IDirectDrawSurface7 *>(this);
            return DD_OK;
        }
        // A gamma control is made only for primaries, a fresh one per query. It starts with its
        // single reference, which goes to the caller.
        if (SameIID(iid, IID_IDirectDrawGammaControl) &&
            (kind == Kind::WindowPrimary || kind == Kind::FlipPrimary)) {
            auto *g = new (std::nothrow) GammaControl(display);
            if (!g) return E_OUTOFMEMORY;
            *object = static_cast<IDirectDrawGammaControl *>(g);
            return DD_OK;
        }
        return E_NOINTERFACE;
    }

    // Refused in order for a lost surface, a pending busy count, an existing lock and missing
    // memory, so a windowed primary can never be locked. The rectangle is not kept, and Unlock
    // takes any rectangle.
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD, HANDLE) override {
        if (!desc || !DescSizeOk(desc->dwSize)) return DDERR_INVALIDPARAMS;
        if (lost) return DDERR_SURFACELOST;
        // Each call uses up one forced busy result before the real lock state is checked.
        if (busyLocks > 0) {
            --busyLocks;
            return DDERR_SURFACEBUSY;
        }
        if (locked) return DDERR_SURFACEBUSY;
        if (!bits) return DDERR_CANTLOCKSURFACE;
        RECT r = rect ? *rect : RECT{0, 0, width, height};
        if (!Inside(r, width, height)) return DDERR_INVALIDRECT;
        // Describe clears the whole struct, so the caller's dwSize is saved around it.
        DWORD size = desc->dwSize;
        Describe(desc);
        desc->dwSize = size;
        desc->dwFlags |= DDSD_LPSURFACE;
        // Example: with pitch 2560 and a rect starting at left 10, top 2, lpSurface is bits + 2 *
        // 2560 + 10 * 4 = bits + 5160.
        desc->lpSurface = bits + size_t(r.top) * pitch + size_t(r.left) * 4;
        locked = true;
        return DD_OK;
    }

    HRESULT Unlock(LPRECT) override {
        if (!locked) return DDERR_NOTLOCKED;
        locked = false;
        return DD_OK;
    }

    HRESULT Blt(LPRECT destRect, LPDIRECTDRAWSURFACE7 source, LPRECT sourceRect, DWORD flags,
                LPDDBLTFX fx) override;

    // Only a flip primary with its back buffer flips, and the target must be null or that back
    // buffer.
    HRESULT Flip(LPDIRECTDRAWSURFACE7 target, DWORD) override {
        if (kind != Kind::FlipPrimary || !back) return DDERR_NOTFLIPPABLE;
        if (target && target != back) return DDERR_INVALIDPARAMS;
        if (lost || back->lost) return DDERR_SURFACELOST;
        if (locked || back->locked) return DDERR_SURFACEBUSY;
        // Swapping the memory blocks rather than copying them exchanges the buffers. Afterwards
        // the back buffer holds the frame shown before, and both objects keep their identity for
        // callers that hold them.
        std::swap(pixels, back->pixels);
        std::swap(bits, back->bits);
        Show();
        return DD_OK;
    }

    HRESULT GetAttachedSurface(LPDDSCAPS2 want, LPDIRECTDRAWSURFACE7 *out) override {
        if (!want || !out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        // The back buffer is the only attached surface, so any request without DDSCAPS_BACKBUFFER
        // finds nothing.
        if (!back || !(want->dwCaps & DDSCAPS_BACKBUFFER)) return DDERR_NOTFOUND;
        back->AddRef();
        *out = back;
        return DD_OK;
    }

    HRESULT GetSurfaceDesc(LPDDSURFACEDESC2 desc) override {
        if (!desc || !DescSizeOk(desc->dwSize)) return DDERR_INVALIDPARAMS;
        DWORD size = desc->dwSize;
        Describe(desc);
        desc->dwSize = size;
        return DD_OK;
    }

    HRESULT IsLost() override { return lost ? DDERR_SURFACELOST : DD_OK; }

    HRESULT Restore() override {
        // Memory comes back, its contents do not.
        if (lost && bits) std::memset(bits, 0, size_t(pitch) * height);
        lost = false;
        // The back buffer is restored together with its front.
        if (back) back->Restore();
        return DD_OK;
    }

    // The new clipper is referenced before the old one is released, so setting the same clipper
    // again does not free it.
    HRESULT SetClipper(LPDIRECTDRAWCLIPPER c) override {
        if (c) c->AddRef();
        SafeRelease(clipper);
        clipper = static_cast<Clipper *>(c);
        return DD_OK;
    }
    // *out is written before the check, so a surface without a clipper reports null along with the
    // error.
    HRESULT GetClipper(LPDIRECTDRAWCLIPPER *out) override {
        if (!out) return DDERR_INVALIDPARAMS;
        *out = clipper;
        if (!clipper) return DDERR_NOCLIPPERATTACHED;
        clipper->AddRef();
        return DD_OK;
    }
    // Same order as SetClipper, for the same reason.
    HRESULT SetPalette(LPDIRECTDRAWPALETTE p) override {
        if (p) p->AddRef();
        SafeRelease(palette);
        palette = static_cast<Palette *>(p);
        return DD_OK;
    }
    HRESULT GetPalette(LPDIRECTDRAWPALETTE *out) override {
        if (!out) return DDERR_INVALIDPARAMS;
        *out = palette;
        if (!palette) return DDERR_NOPALETTEATTACHED;
        palette->AddRef();
        return DD_OK;
    }
    // Only a count is kept; PageUnlock fails once it is back at 0.
    HRESULT PageLock(DWORD) override {
        ++pageLocks;
        return DD_OK;
    }
    HRESULT PageUnlock(DWORD) override {
        if (pageLocks == 0) return DDERR_NOTPAGELOCKED;
        --pageLocks;
        return DD_OK;
    }

    // Pitch is reported only for surfaces with memory, and the back-buffer count only for flip
    // primaries. The caps are the ones fixed at creation.
    void Describe(LPDDSURFACEDESC2 desc) const {
        std::memset(desc, 0, sizeof(*desc));
        desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc->dwWidth = DWORD(width);
        desc->dwHeight = DWORD(height);
        if (bits) {
            desc->dwFlags |= DDSD_PITCH;
            desc->lPitch = pitch;
        }
        if (kind == Kind::FlipPrimary) {
            desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
            desc->dwBackBufferCount = 1;
        }
        if (hasSrcKey) {
            desc->dwFlags |= DDSD_CKSRCBLT;
            desc->ddckCKSrcBlt = srcKey;
        }
        FillPixelFormat(&desc->ddpfPixelFormat);
        desc->ddsCaps.dwCaps = caps;
    }

    // Sends the front buffer of a flip chain to the window, stretched to it.
    void Show() {
        // Does nothing without a live window or memory. The client size is read on each call, so
        // the stretch follows resizing.
        HWND w = display->Window();
        if (!w || !bits) return;
        int cw, ch;
        w->GetClientSize(&cw, &ch);
        w->Present(reinterpret_cast<const uint32_t *>(bits), width, height, pitch,
                   RECT{0, 0, width, height}, RECT{0, 0, cw, ch});
    }

    // The rectangles a blit into this surface may touch, in its coordinates.
    std::vector<RECT> ClipRects() const {
        std::vector<RECT> out;
        if (clipper && clipper->hasList)
            out = clipper->rects;
        else
            out.push_back(RECT{0, 0, width, height});
        return out;
    }
};

// One clipped piece of a blit. dest is the whole destination rectangle (the
// stretch is taken from it); clip the part written.
void CopyPiece(Surface *dst, const RECT &dest, const RECT &clip, const uint8_t *src, int srcPitch,
               const RECT &srcRect, bool keyed, DDCOLORKEY key) {
    // Extents are 64-bit, so the products (y - dest.top) * sh and (x - dest.left) * sw cannot
    // overflow for any int rectangle.
    const int64_t dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    const int64_t sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    const bool oneToOne = dw == sw && dh == sh;
    // Destination row y maps to source row srcRect.top + (y - dest.top) * sh / dh, rounded down.
    // Example: dest height 200 and source height 100 map row 51 to source row 25. Positions are
    // taken from dest, not clip, so a clipped piece samples the same pixels it would unclipped.
    for (int64_t y = clip.top; y < clip.bottom; ++y) {
        int64_t sy = srcRect.top + (y - dest.top) * sh / dh;
        const uint32_t *in = reinterpret_cast<const uint32_t *>(src + sy * srcPitch);
        uint32_t *out = reinterpret_cast<uint32_t *>(dst->bits + y * dst->pitch);
        // Unscaled, unkeyed rows are copied whole with memcpy, offset by how far the clip starts
        // inside dest.
        if (oneToOne && !keyed) {
            std::memcpy(out + clip.left, in + srcRect.left + (clip.left - dest.left),
                        size_t(clip.right - clip.left) * 4);
            continue;
        }
        for (int64_t x = clip.left; x < clip.right; ++x) {
            uint32_t c = in[srcRect.left + (x - dest.left) * sw / dw];
            // Keys compare only the low 24 bits, inclusive at both ends, so the top byte never
            // affects keying. A key whose low and high values are equal skips exactly one colour.
            uint32_t rgb = c & 0x00FFFFFF;
            if (keyed && rgb >= key.dwColorSpaceLowValue && rgb <= key.dwColorSpaceHighValue)
                continue;
            out[x] = c;
        }
    }
}

HRESULT Surface::Blt(LPRECT destRect, LPDIRECTDRAWSURFACE7 source, LPRECT sourceRect, DWORD flags,
                     LPDDBLTFX fx) {
    // Effects, destination keys and raster operations are refused up front, leaving only fills and
    // scaled or source-keyed copies.
    if (flags & (DDBLT_DDFX | DDBLT_KEYDEST | DDBLT_ROP)) return DDERR_UNSUPPORTED;
    if (lost) return DDERR_SURFACELOST;
    if (locked) return DDERR_SURFACEBUSY;
    const bool fill = (flags & DDBLT_COLORFILL) != 0;
    if (fill && !fx) return DDERR_INVALIDPARAMS;
    Surface *src = static_cast<Surface *>(source);
    if (!fill) {
        if (!src) return DDERR_INVALIDPARAMS;
        if (src->lost) return DDERR_SURFACELOST;
        if (src->locked && src != this) return DDERR_SURFACEBUSY;
        // A source without memory, such as the windowed primary, cannot be read.
        if (!src->bits) return DDERR_UNSUPPORTED;
    }
    RECT sr{0, 0, 0, 0};
    if (!fill) {
        sr = sourceRect ? *sourceRect : RECT{0, 0, src->width, src->height};
        if (!Inside(sr, src->width, src->height)) return DDERR_INVALIDRECT;
    }
    bool keyed = false;
    DDCOLORKEY key{0, 0};
    // An override key from fx wins over the source's own key. DDBLT_KEYSRC on a source without a
    // key copies unkeyed.
    if (!fill && (flags & DDBLT_KEYSRCOVERRIDE)) {
        if (!fx) return DDERR_INVALIDPARAMS;
        keyed = true;
        key = fx->ddckSrcColorkey;
    } else if (!fill && (flags & DDBLT_KEYSRC)) {
        keyed = src->hasSrcKey;
        key = src->srcKey;
    }

    if (kind == Kind::WindowPrimary) {
        // The windowed primary is the screen: rectangles are in screen
        // coordinates and land in the window's client area.
        HWND w = (clipper && clipper->window) ? clipper->window : display->Window();
        // A clipper's window takes priority over the display's window. The clipper's list is not
        // applied on this path.
        if (!w || !IsWindow(w)) return DDERR_NOHWND;
        RECT client;
        GetClientRect(w, &client);
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        // Example: with the client origin at screen (100, 50), dest {110, 60, 210, 160} becomes
        // client rectangle {10, 10, 110, 110}. With no rectangle, the whole client area is the
        // target.
        RECT dr = destRect
                      ? *destRect
                      : RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        if (!RectValid(dr)) return DDERR_INVALIDRECT;
        RECT local{dr.left - origin.x, dr.top - origin.y, dr.right - origin.x,
                   dr.bottom - origin.y};
        // Only plain copies try the in-place path; fills and keyed copies always go through the
        // window's Fill or Present.
        if (!fill && !keyed && src->PresentInPlace(w, sr, local)) return DD_OK;
        // Anything else reads the surface from its own memory.
        if (!fill) src->Unlend();
        bool ok = fill ? w->Fill(local, fx->dwFillColor)
                       : w->Present(reinterpret_cast<const uint32_t *>(src->bits), src->width,
                                    src->height, src->pitch, sr, local);
        return ok ? DD_OK : DDERR_GENERIC;
    }

    // Without a destination rectangle the whole surface is the target.
    RECT dr = destRect ? *destRect : RECT{0, 0, width, height};
    if (!RectValid(dr)) return DDERR_INVALIDRECT;
    // Without a clipper the destination must lie inside the surface.
    if (!clipper && !Inside(dr, width, height)) return DDERR_INVALIDRECT;

    // A blit within one surface reads from a copy so overlaps come out right.
    std::unique_ptr<uint8_t[]> temp;
    const uint8_t *srcPixels = fill ? nullptr : src->bits;
    int srcPitch = fill ? 0 : src->pitch;
    // The copy covers the whole surface because sr and dr may lie anywhere in it. If the copy
    // cannot be allocated, nothing is written.
    if (!fill && src == this) {
        size_t bytes = size_t(pitch) * height;
        temp.reset(new (std::nothrow) uint8_t[bytes]);
        if (!temp) return DDERR_OUTOFMEMORY;
        std::memcpy(temp.get(), bits, bytes);
        srcPixels = temp.get();
    }

    RECT bounds{0, 0, width, height};
    // Each clip rectangle is cut to the surface and to dr, and pieces left empty are skipped.
    // Overlapping clip rectangles write the same pixels twice.
    for (const RECT &c : ClipRects()) {
        RECT piece = Intersect(Intersect(c, bounds), dr);
        if (!RectValid(piece)) continue;
        if (fill) {
            for (int y = piece.top; y < piece.bottom; ++y) {
                uint32_t *out = reinterpret_cast<uint32_t *>(bits + size_t(y) * pitch);
                std::fill(out + piece.left, out + piece.right, uint32_t(fx->dwFillColor));
            }
        } else {
            CopyPiece(this, dr, piece, srcPixels, srcPitch, sr, keyed, key);
        }
    }
    // A blit into the flip primary is sent to the window at once, without waiting for a Flip.
    if (kind == Kind::FlipPrimary) Show();
    return DD_OK;
}

class DirectDraw final : public RefCounted<IDirectDraw7> {
public:
    std::shared_ptr<Display> display = std::make_shared<Display>();

    // Leaves full screen and resets the window's gamma to its default, so neither outlives the
    // object even though surfaces may still hold the Display.
    ~DirectDraw() override {
        RestoreDisplayMode();
        if (display->gammaSet) {
            display->gammaSet = false;
            display->ApplyGamma();
        }
    }

    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (SameIID(iid, IID_IDirectDraw7)) {
            AddRef();
            *object = static_cast<IDirectDraw7 *>(this);
            return DD_OK;
        }
        return E_NOINTERFACE;
    }

    // Each non-null caps block must carry sizeof(DDCAPS) as dwSize. The driver block is filled
    // before the emulation block is checked, so a bad emulation size still leaves the driver block
    // written.
    HRESULT GetCaps(LPDDCAPS driver, LPDDCAPS emulation) override {
        if (!driver && !emulation) return DDERR_INVALIDPARAMS;
        for (LPDDCAPS c : {driver, emulation}) {
            if (!c) continue;
            if (c->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
            std::memset(c, 0, sizeof(*c));
            c->dwSize = sizeof(DDCAPS);
            c->dwCaps = DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY |
                        DDCAPS_CANBLTSYSMEM;
            c->dwCaps2 = DDCAPS2_PRIMARYGAMMA | DDCAPS2_CANRENDERWINDOWED | DDCAPS2_WIDESURFACES |
                         DDCAPS2_NOPAGELOCKREQUIRED;
            c->dwCKeyCaps = DDCKEYCAPS_SRCBLT;
            c->dwFXCaps = DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY | DDFXCAPS_BLTSTRETCHX |
                          DDFXCAPS_BLTSTRETCHY;
            c->dwPalCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
            // The cross-memory blit caps copy the plain ones.
            c->dwSVBCaps = c->dwCaps;
            c->dwSVBCKeyCaps = c->dwCKeyCaps;
            c->dwSVBFXCaps = c->dwFXCaps;
            c->dwSVBCaps2 = c->dwCaps2;
            c->dwVSBCaps = c->dwSSBCaps = c->dwCaps;
            c->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP |
                                DDSCAPS_FRONTBUFFER | DDSCAPS_OFFSCREENPLAIN |
                                DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY;
            // The masks from TestClearCaps come off last. Only dwCaps, dwCaps2, dwSVBCaps2 and
            // dwCKeyCaps are masked; the fields copied earlier keep the full bits.
            c->dwCaps &= ~clearedCaps;
            c->dwCaps2 &= ~clearedCaps2;
            c->dwSVBCaps2 &= ~clearedCaps2;
            c->dwCKeyCaps &= ~clearedColorKeyCaps;
        }
        return DD_OK;
    }

    // Exactly one of exclusive and normal must be set, and exclusive also needs full screen and a
    // window. Switching to another window is refused only while a display mode is set.
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
        bool normal = (flags & DDSCL_NORMAL) != 0;
        if (exclusive == normal) return DDERR_INVALIDPARAMS;
        if (exclusive && (!(flags & DDSCL_FULLSCREEN) || !window)) return DDERR_INVALIDPARAMS;
        if (window && !IsWindow(window)) return DDERR_INVALIDPARAMS;
        if (display->window && window && window != display->window && display->modeSet)
            return DDERR_HWNDALREADYSET;
        // Going back to normal leaves full screen before the window is replaced, so
        // LeaveFullScreen reaches the old window.
        if (!exclusive) RestoreDisplayMode();
        display->window = window;
        display->cooperation = flags;
        // A gamma ramp set earlier is pushed to the new window.
        display->ApplyGamma();
        return DD_OK;
    }

    // Only 32 bits per pixel and edges of 1 to kMaxSurfaceEdge are accepted; the refresh rate and
    // flags are ignored. The mode counts as set only after the window has entered full screen.
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD, DWORD) override {
        if (!(display->cooperation & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
        if (width == 0 || height == 0 || width > kMaxSurfaceEdge || height > kMaxSurfaceEdge)
            return DDERR_INVALIDMODE;
        if (bitsPerPixel != 32) return DDERR_UNSUPPORTEDMODE;
        HWND w = display->Window();
        if (!w || !w->EnterFullScreen(int(width), int(height))) return DDERR_GENERIC;
        display->modeSet = true;
        display->modeWidth = int(width);
        display->modeHeight = int(height);
        return DD_OK;
    }

    HRESULT RestoreDisplayMode() override {
        if (display->modeSet) {
            if (HWND w = display->Window()) w->LeaveFullScreen();
            display->modeSet = false;
        }
        return DD_OK;
    }

    HRESULT GetDisplayMode(LPDDSURFACEDESC2 desc) override {
        if (!desc || !DescSizeOk(desc->dwSize)) return DDERR_INVALIDPARAMS;
        int w = display->modeWidth, h = display->modeHeight;
        // Without a set mode the desktop size is reported, at 4 bytes per pixel like every
        // surface.
        if (!display->modeSet) dg2d::window::DesktopMode(&w, &h, nullptr, nullptr);
        DWORD size = desc->dwSize;
        std::memset(desc, 0, sizeof(*desc));
        desc->dwSize = size;
        desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->dwWidth = DWORD(w);
        desc->dwHeight = DWORD(h);
        desc->lPitch = w * 4;
        FillPixelFormat(&desc->ddpfPixelFormat);
        return DD_OK;
    }

    // Checks run in order: output pointer, descriptor, cooperation, injected failure, memory caps.
    // Primaries branch off before the size checks because their size comes from the mode, desktop
    // or window.
    HRESULT CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7 *out,
                          IUnknown *outer) override {
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (!desc || !DescSizeOk(desc->dwSize) || outer || !(desc->dwFlags & DDSD_CAPS))
            return DDERR_INVALIDPARAMS;
        if (!display->cooperation) return DDERR_NOCOOPERATIVELEVELSET;
        // Example: after 2 and times 1 let the next two calls through (2, then 1, then 0), fail
        // the third and turn injection off. Calls rejected by the checks above do not count.
        if (createFailAfter == 0 && createFailTimes > 0) {
            if (--createFailTimes == 0) createFailAfter = -1;
            return DDERR_OUTOFMEMORY;
        }
        if (createFailAfter > 0) --createFailAfter;
        DWORD caps = desc->ddsCaps.dwCaps;
        if ((caps & DDSCAPS_VIDEOMEMORY) && (caps & DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDCAPS;
        if (caps & DDSCAPS_PRIMARYSURFACE) return CreatePrimary(desc, out);

        if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT))
            return DDERR_INVALIDPARAMS;
        if (desc->dwWidth == 0 || desc->dwHeight == 0) return DDERR_INVALIDPARAMS;
        if (desc->dwWidth > kMaxSurfaceEdge || desc->dwHeight > kMaxSurfaceEdge)
            return DDERR_TOOBIGSIZE;
        if ((desc->dwFlags & DDSD_PIXELFORMAT) && !Is32Bit(desc->ddpfPixelFormat))
            return DDERR_INVALIDPIXELFORMAT;
        // Surfaces with neither memory cap are reported as local video memory, though every
        // surface's pixels come from calloc.
        if (!(caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY)))
            caps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        auto *s = new (std::nothrow)
            Surface(display, Kind::OffScreen, int(desc->dwWidth), int(desc->dwHeight), caps);
        if (!s) return DDERR_OUTOFMEMORY;
        if (!s->Allocate()) {
            s->Release();
            return DDERR_OUTOFMEMORY;
        }
        // A source key from the descriptor is kept for DDBLT_KEYSRC blits and reported back by
        // Describe.
        if (desc->dwFlags & DDSD_CKSRCBLT) {
            s->hasSrcKey = true;
            s->srcKey = desc->ddckCKSrcBlt;
        }
        *out = s;
        return DD_OK;
    }

    HRESULT CreateClipper(DWORD, LPDIRECTDRAWCLIPPER *out, IUnknown *outer) override {
        if (!out || outer) return DDERR_INVALIDPARAMS;
        *out = new (std::nothrow) Clipper();
        return *out ? DD_OK : DDERR_OUTOFMEMORY;
    }

    HRESULT CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE *out,
                          IUnknown *outer) override {
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        // Only 8-bit palettes are made, and entries must hold all 256 colours because all are
        // copied.
        if (!entries || outer || !(flags & DDPCAPS_8BIT)) return DDERR_INVALIDPARAMS;
        auto *p = new (std::nothrow) Palette();
        if (!p) return DDERR_OUTOFMEMORY;
        p->caps = flags;
        std::memcpy(p->entries, entries, sizeof(p->entries));
        *out = p;
        return DD_OK;
    }

    // Returns at once for the blocking flags; no wait is made.
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE) override {
        return (flags & (DDWAITVB_BLOCKBEGIN | DDWAITVB_BLOCKEND)) ? DD_OK : DDERR_UNSUPPORTED;
    }

private:
    // Zero masks are accepted as well as the one layout FillPixelFormat describes.
    static bool Is32Bit(const DDPIXELFORMAT &pf) {
        return (pf.dwFlags & DDPF_RGB) && pf.dwRGBBitCount == 32 &&
               ((pf.dwRBitMask == 0x00FF0000 && pf.dwGBitMask == 0x0000FF00 &&
                 pf.dwBBitMask == 0x000000FF) ||
                (pf.dwRBitMask == 0 && pf.dwGBitMask == 0 && pf.dwBBitMask == 0));
    }

    // Only one primary may exist at a time, tracked through Display::primary.
    HRESULT CreatePrimary(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7 *out) {
        if (display->primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        DWORD caps = desc->ddsCaps.dwCaps;
        bool flip = (caps & DDSCAPS_FLIP) != 0;
        // The windowed primary takes the desktop size, at least 1 x 1, and gets no pixel memory;
        // blits into it go to the window.
        if (!flip) {
            int w = 0, h = 0;
            dg2d::window::DesktopMode(&w, &h, nullptr, nullptr);
            auto *s = new (std::nothrow)
                Surface(display, Kind::WindowPrimary, std::max(w, 1), std::max(h, 1),
                        caps | DDSCAPS_VIDEOMEMORY | DDSCAPS_VISIBLE | DDSCAPS_FRONTBUFFER);
            if (!s) return DDERR_OUTOFMEMORY;
            display->primary = s;
            *out = s;
            return DD_OK;
        }
        // A flip chain needs full-screen cooperation and exactly one back buffer.
        if (!(display->cooperation & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
        if (!(caps & DDSCAPS_COMPLEX) || !(desc->dwFlags & DDSD_BACKBUFFERCOUNT))
            return DDERR_INVALIDCAPS;
        if (desc->dwBackBufferCount != 1) return DDERR_UNSUPPORTED;
        // The size is the display mode's, or the window's client size when no mode is set; a
        // zero-sized client is refused.
        int w = display->modeWidth, h = display->modeHeight;
        if (!display->modeSet) {
            HWND win = display->Window();
            if (!win) return DDERR_NOHWND;
            win->GetClientSize(&w, &h);
        }
        if (w <= 0 || h <= 0) return DDERR_INVALIDMODE;
        auto *front = new (std::nothrow)
            Surface(display, Kind::FlipPrimary, w, h,
                    caps | DDSCAPS_VIDEOMEMORY | DDSCAPS_VISIBLE | DDSCAPS_FRONTBUFFER);
        auto *back = new (std::nothrow)
            Surface(display, Kind::BackBuffer, w, h,
                    DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY);
        // front->back is set only after both allocations succeed, so releasing front here does not
        // also release back.
        if (!front || !back || !front->Allocate() || !back->Allocate()) {
            if (front) front->Release();
            if (back) back->Release();
            return DDERR_OUTOFMEMORY;
        }
        // front takes over back's single reference and releases it in its destructor. Callers
        // reach back through GetAttachedSurface, which adds a reference.
        front->back = back;
        display->primary = front;
        *out = front;
        return DD_OK;
    }
};

} // namespace

// Only the default device (null guid) and the IDirectDraw7 interface are supported, without
// aggregation.
HRESULT DirectDrawCreateEx(GUID *guid, void **object, REFIID iid, IUnknown *outer) {
    if (!object) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (guid || outer || !SameIID(iid, IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
    auto *dd = new (std::nothrow) DirectDraw();
    if (!dd) return DDERR_OUTOFMEMORY;
    *object = static_cast<IDirectDraw7 *>(dd);
    return DD_OK;
}

namespace dg2d::ddraw {

// Marks the surface lost until Restore; Lock, Blt and Flip report DDERR_SURFACELOST meanwhile.
void TestSetSurfaceLost(IDirectDrawSurface7 *surface) {
    if (surface) static_cast<Surface *>(surface)->lost = true;
}

// The next count Lock calls on the surface report busy; negative counts become 0.
void TestSetLockBusy(IDirectDrawSurface7 *surface, int count) {
    if (surface) static_cast<Surface *>(surface)->busyLocks = std::max(count, 0);
}

// The masks stay in effect for every later GetCaps until replaced; zeros restore the full caps.
void TestClearCaps(DWORD caps, DWORD caps2, DWORD colorKeyCaps) {
    clearedCaps = caps;
    clearedCaps2 = caps2;
    clearedColorKeyCaps = colorKeyCaps;
}

// Sets the counters described at createFailAfter; an after of -1 turns injection off.
void TestFailCreateSurface(int after, int times) {
    createFailAfter = after;
    createFailTimes = times;
}

int TestLiveObjects() {
    return liveObjects;
}

} // namespace dg2d::ddraw
