/*
 * Draws a rectangle of a host user surface into the back buffer. Load binds through the base and
 * stores the surface ID and source corner. Draw looks the surface up again every frame, rechecks
 * the rectangle with Fits, and blits with the overlay's current position, alpha and tint.
 * Positions are offset by the current viewport's corner, or by the screen's when no viewport is
 * being drawn.
 */
#include "render_soft/DGOverlayDirectDraw.h"

#include <cmath>

#include "core/DGViewPort.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"
#include "render_soft/internal/DGSoftwareBlitExtras.h"

namespace {

// Needs a non-empty rectangle inside the surface; the 64-bit sums keep x + w from wrapping. x 10
// and w 20 fit a 30-wide surface, but w 21 does not.
bool Fits(DGDirectDrawSurface const *s, int x, int y, int w, int h) {
    return s && x >= 0 && y >= 0 && w > 0 && h > 0 && int64_t(x) + w <= s->width &&
           int64_t(y) + h <= s->height;
}

// Toward zero, held to a range no screen reaches.
int64_t Whole(double v) {
    const double limit = double(int64_t(1) << 40);
    if (std::isnan(v)) return 0;
    // NaN gives 0, and the cast truncates, so 3.7 gives 3 and -3.7 gives -3.
    return static_cast<int64_t>(v < -limit ? -limit : v > limit ? limit : v);
}

} // namespace

DGOverlayDirectDraw::DGOverlayDirectDraw(DGraphicsEngine *e, int id)
    : DGOverlay(e, id), soft(dynamic_cast<DGraphicsEngineDirectDraw *>(e)), surfaceID(-1),
      sourceX(0), sourceY(0) {}

DGDirectDrawSurface *DGOverlayDirectDraw::GetSourceSurface() const {
    return soft ? soft->GetUserSurface(surfaceID) : nullptr;
}

DGError DGOverlayDirectDraw::Load(unsigned int viewPortID, unsigned int levelID,
                                  unsigned int layerID, int surface, int x, int y, int w, int h,
                                  int z) {
    DGError e = DGOverlay::Load(viewPortID, levelID, layerID, surface, x, y, w, h, z);
    if (e.IsError()) return e;
    // Stored before the checks, so these values stay set even when Load fails below.
    surfaceID = surface;
    sourceX = x;
    sourceY = y;
    DGDirectDrawSurface *s = GetSourceSurface();
    if (!s) return DGError("Couldn't Find Overlay Source Surface");
    if (!Fits(s, x, y, w, h)) return DGError("Overlay Source Coordinates Are Invalid");
    return DGError();
}

bool DGOverlayDirectDraw::Draw() {
    if (!DGOverlay::Draw()) return false;
    // Looked up afresh: the host may have removed or replaced the surface.
    DGDirectDrawSurface *s = GetSourceSurface();
    if (!Fits(s, sourceX, sourceY, width, height)) return false;
    // soft is non-null here, since a null soft gives no surface and Fits then fails.
    DDSURFACEDESC2 *image = soft->LockOtherSurface(s);
    DDSURFACEDESC2 *frame = soft->GetFrameBuffer();
    if (!image || !frame) return false;
    const int bw = int(frame->dwWidth), bh = int(frame->dwHeight);
    // Inside a viewport its rectangle is the target; outside, the screen.
    tagRECT target{0, 0, bw - 1, bh - 1};
    if (DGViewPort *v = soft->GetCurrentViewPort()) target = v->GetRect();
    DGOverlayState const &st = CurState;
    // The alpha is inverted: alpha 255 passes 0, and alpha 0 passes 255.
    DGSoftwareBlitInto(static_cast<unsigned char *>(frame->lpSurface), frame->lPitch, bw, bh,
                       target.left + Whole(st.location.x), target.top + Whole(st.location.y),
                       target.left, target.top, target.right, target.bottom,
                       static_cast<unsigned char *>(image->lpSurface), image->lPitch, sourceX,
                       sourceY, width, height, false, true, 255 - st.alpha, s->perPixelAlpha,
                       st.color);
    return true;
}
