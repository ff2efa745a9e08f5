/*
 * Implements the software mode's glyphs and fonts. Load drops any old images, loads fresh ones
 * into surfaces the font owns, and locks them just long enough for CreateChars to read their
 * pixels. Set records where each glyph lies in its image. DrawChar needs the engine's back buffer
 * to be locked. On its first call in a frame it locks the font's images and leaves them locked,
 * then blits the primary glyph and, if there is one, the secondary glyph over it. UnlockSurfaces
 * ends that locked span, and the destructor calls it as well.
 */
#include "render_soft/DGFontDirectDraw.h"

#include <cmath>
#include <cstring>
#include <new>

#include "render_soft/DGraphicsEngineDirectDraw.h"
#include "render_soft/internal/DGSoftwareBlitExtras.h"

namespace {

// v converted toward zero, held to a range no screen reaches so that
// positions far outside draw nothing instead of overflowing.
int64_t Whole(double v) {
    // The value is cut toward zero and held to plus or minus 2^40: 3.9 gives 3, -3.9 gives -3, NaN
    // gives 0, and 1e20 gives 2^40.
    const double limit = double(int64_t(1) << 40);
    if (std::isnan(v)) return 0;
    if (v < -limit) return -(int64_t(1) << 40);
    if (v > limit) return int64_t(1) << 40;
    return static_cast<int64_t>(v);
}

} // namespace

// ---- DGFontCharDirectDraw ----

DGFontCharDirectDraw::DGFontCharDirectDraw() : sourceX{-1, -1}, sourceY{-1, -1} {}

// The index picks the image: 0 for the primary, 1 for the secondary.
DGError DGFontCharDirectDraw::Set(int index, unsigned char *bits, int pitch, int x, int y,
                                  int width, int height, int xOffset, int yOffset) {
    DGError e = DGFontChar::Set(index, bits, pitch, x, y, width, height, xOffset, yOffset);
    // When the base rejects the glyph, sourceX and sourceY stay -1. DrawChar relies on this when
    // it tests sourceX[1] >= 0.
    if (e.IsError()) return e;
    sourceX[index] = x;
    sourceY[index] = y;
    return DGError();
}

// ---- DGFontDirectDraw ----

DGFontDirectDraw::DGFontDirectDraw(DGraphicsEngine *e)
    : DGFont(e), primaryDesc(), secondaryDesc(), locked(false) {}

DGFontDirectDraw::~DGFontDirectDraw() {
    UnlockSurfaces();
}

DGFontChar *DGFontDirectDraw::NewChar() {
    // With nothrow, an allocation failure yields null instead of an exception.
    return new (std::nothrow) DGFontCharDirectDraw();
}

DGraphicsEngineDirectDraw *DGFontDirectDraw::Soft() const {
    // This is null when the engine is not the DirectDraw engine, and every caller checks for that.
    return dynamic_cast<DGraphicsEngineDirectDraw *>(engine);
}

DGError DGFontDirectDraw::LockSurfaces(DGDirectDrawObjects *dd) {
    if (dd->LockSurface(primary->surface, &primaryDesc).IsError())
        return DGError("Failed to Lock Font's Primary Source Surface");
    // If the secondary image fails to lock, the primary is unlocked again, so a failed call leaves
    // nothing locked and locked stays false.
    if (secondary && dd->LockSurface(secondary->surface, &secondaryDesc).IsError()) {
        dd->UnlockSurface(primary->surface);
        return DGError("Failed to Lock Font's Secondary Source Surface");
    }
    locked = true;
    return DGError();
}

void DGFontDirectDraw::UnlockSurfaces() {
    // The call returns at once unless a LockSurfaces call succeeded and no unlock has happened
    // since.
    if (!locked) return;
    locked = false;
    DGraphicsEngineDirectDraw *soft = Soft();
    DGDirectDrawObjects *dd = soft ? soft->GetDirectDrawObjects() : nullptr;
    if (!dd) return;
    if (primary) dd->UnlockSurface(primary->surface);
    if (secondary) dd->UnlockSurface(secondary->surface);
}

DGError DGFontDirectDraw::Load(char *primaryFile, char *secondaryFile) {
    // The images are unlocked before they are destroyed. Both are released first, so any failure
    // below leaves the font with no image.
    UnlockSurfaces();
    primary.reset();
    secondary.reset();
    DGraphicsEngineDirectDraw *soft = Soft();
    if (!soft || !soft->IsInitialized() || !soft->GetDirectDrawObjects())
        return DGError("Engine Not Initialized");
    DGDirectDrawObjects *dd = soft->GetDirectDrawObjects();

    // The images are the font's own, never user surfaces: a host surface of
    // any ID is neither overwritten nor removed with the font.
    std::unique_ptr<DGDirectDrawSurface> p, s;
    // The images are loaded into locals p and s, and they become the font's only after every load
    // has succeeded.
    DGError e = soft->LoadImageToNewSurface(primaryFile, DGPixelConverter::KeyNone, &p);
    if (e.IsError())
        return DGError("Failure to Load a Font's Primary Source Bitmap\nFile: %s\nCause: %s",
                       primaryFile ? primaryFile : "", e.GetErrorMessage());
    if (secondaryFile) {
        e = soft->LoadImageToNewSurface(secondaryFile, DGPixelConverter::KeyNone, &s);
        if (e.IsError())
            return DGError("Failure to Load a Font's Secondary Source Bitmap\nFile: %s\nCause: %s",
                           secondaryFile, e.GetErrorMessage());
    }
    primary = std::move(p);
    secondary = std::move(s);
    // A lock failure discards both new images.
    if ((e = LockSurfaces(dd)).IsError()) {
        primary.reset();
        secondary.reset();
        return e;
    }
    // Without a secondary image, CreateChars gets null pixels and zero pitch and size for it.
    e = CreateChars(static_cast<unsigned char *>(primaryDesc.lpSurface), primaryDesc.lPitch,
                    primary->width, primary->height,
                    secondary ? static_cast<unsigned char *>(secondaryDesc.lpSurface) : nullptr,
                    secondary ? secondaryDesc.lPitch : 0, secondary ? secondary->width : 0,
                    secondary ? secondary->height : 0);
    // The images are unlocked straight after the glyphs are cut; DrawChar locks them again when
    // needed.
    UnlockSurfaces();
    if (e.IsError()) {
        primary.reset();
        secondary.reset();
    }
    return e;
}

DGError DGFontDirectDraw::DrawChar(char c, double *x, double y) {
    if (!x) return DGError("Failure to Render a Font Character\nCause: No Position Given");
    // Only characters 0 to 127 are accepted; bytes of 128 and above, read as unsigned, are
    // rejected.
    if (static_cast<unsigned char>(c) >= 128)
        return DGError("Failure to Render a Font Character\nCause: Character Is Invalid");
    if (!primary)
        return DGError("Failure to Render a Font Character\nCause: Font Has Not Been "
                       "Successfully Loaded");
    DGraphicsEngineDirectDraw *soft = Soft();
    DDSURFACEDESC2 *frame = soft ? soft->GetFrameBuffer() : nullptr;
    if (!frame)
        return DGError("Failure to Render a Font Character\nCause: The Back Buffer Is Not Locked");
    // The lock is taken once and kept for the rest of the frame, until the engine calls
    // UnlockSurfaces.
    if (!locked) {
        DGError e = LockSurfaces(soft->GetDirectDrawObjects());
        if (e.IsError()) return e;
    }
    auto *g = static_cast<DGFontCharDirectDraw *>(GetChar(c));
    // A character with no glyph, or with width -1, draws nothing and moves the pen by the cell
    // width charWidth.
    if (!g || g->width[0] == -1) {
        *x += charWidth;
        return DGError();
    }
    const int64_t px = Whole(*x), py = Whole(y);
    const int64_t left = Whole(clipRect.left), top = Whole(clipRect.top);
    const int64_t right = Whole(clipRect.right), bottom = Whole(clipRect.bottom);
    auto *back = static_cast<unsigned char *>(frame->lpSurface);
    const int bw = int(frame->dwWidth), bh = int(frame->dwHeight);
    // Alpha is turned into translucency: an alpha of 255 gives 0 and an alpha of 64 gives 191.
    const int translucency = 255 - alpha;
    DGSoftwareBlitInto(back, frame->lPitch, bw, bh, px, py + g->yOffset[0], left, top, right,
                       bottom, static_cast<unsigned char *>(primaryDesc.lpSurface),
                       primaryDesc.lPitch, g->sourceX[0], g->sourceY[0], g->width[0], g->height[0],
                       false, true, translucency, primary->perPixelAlpha, color);
    // The secondary glyph is placed relative to the primary's offset. For example, xOffset[0]=1
    // and xOffset[1]=0 put it one pixel left of px. It is drawn with colour 0.
    if (secondary && g->width[1] != -1 && g->sourceX[1] >= 0)
        DGSoftwareBlitInto(back, frame->lPitch, bw, bh, px + g->xOffset[1] - g->xOffset[0],
                           py + g->yOffset[1], left, top, right, bottom,
                           static_cast<unsigned char *>(secondaryDesc.lpSurface),
                           secondaryDesc.lPitch, g->sourceX[1], g->sourceY[1], g->width[1],
                           g->height[1], false, true, translucency, secondary->perPixelAlpha, 0);
    *x += g->width[0];
    return DGError();
}
