/*
 * Draws one sprite item into the software mode's back buffer. Draw lets the base class decide
 * whether the item shows, then locks the sprite's surface and turns the state's bounding box and
 * reference point into whole pixels relative to the current viewport. Angles strictly between
 * MinRotation and MaxRotation go to the rotated blit, clipped to the viewport's part of the
 * buffer; all others go to the clipped rectangular blit. The two factories build the software
 * mode's item and instance objects.
 */
#include "render_soft/DGSpriteInstanceDirectDraw.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/DGLayer.h"
#include "core/DGViewPort.h"
#include "render_soft/DGSoftwareBlit.h"
#include "render_soft/DGSpriteDirectDraw.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"
#include "render_soft/internal/DGSoftwareBlitExtras.h"
#include "sprites/DGSpriteObjectItem.h"

namespace {

// v converted toward zero; false for a value no screen position could be
// (not a number, or beyond 2^30 either way).
bool Trunc(double v, int *out) {
    // Written negated so NaN, for which every comparison is false, is rejected too; below 2^30 the
    // cast to int cannot overflow.
    if (!(std::fabs(v) < double(1 << 30))) return false;
    *out = static_cast<int>(v);
    return true;
}

// Into [0, 2 pi), 2 pi being the float the item states wrap angles at.
float NormalizeAngle(float a) {
    const float twoPi = 6.2831855f;
    if (a < 0.0f) {
        // Example: -0.5 gives fmod -0.5, plus 2 pi about 5.783. A tiny negative angle can round up
        // to exactly twoPi here, so it is folded back to 0 to keep the range half-open.
        a = std::fmod(a, twoPi) + twoPi;
        if (a == twoPi) a = 0.0f;
    } else if (a >= twoPi) {
        a = std::fmod(a, twoPi);
    }
    return a;
}

} // namespace

DGSpriteItemInstanceDirectDraw::DGSpriteItemInstanceDirectDraw(DGraphicsEngine *e,
                                                               DGSpriteObjectItem *definition,
                                                               DGSpriteInstance *owner)
    : DGSpriteItemInstance(e, definition, owner),
      soft(dynamic_cast<DGraphicsEngineDirectDraw *>(e)) {}

bool DGSpriteItemInstanceDirectDraw::Draw() {
    if (!DGSpriteItemInstance::Draw()) return false;
    DGSpriteItemState &st = CurState;
    auto *sprite = dynamic_cast<DGSpriteDirectDraw *>(st.GetSSSprite());
    DGViewPort *view = soft ? soft->GetCurrentViewPort() : nullptr;
    // Items bound to a level or a viewport have no layer to place them: skipped.
    if (!sprite || !view || !layer) return false;
    DDSURFACEDESC2 *image = soft->LockSpriteSurface(sprite->GetSurface());
    DDSURFACEDESC2 *frame = soft->GetFrameBuffer();
    if (!image || !frame) return false;

    DRect const &box = *st.GetSSBoundingBox();
    int boxW, boxH, L, T, R, B, refX, refY;
    // Width and height come from the box in double before truncation, e.g. left 2.5, right 9.5
    // gives 8; the reference point is the truncated left and top plus SSLX and SSLY.
    if (!Trunc(box.right - box.left + 1.0, &boxW) || !Trunc(box.bottom - box.top + 1.0, &boxH) ||
        !Trunc(box.left, &L) || !Trunc(box.top, &T) || !Trunc(box.right, &R) ||
        !Trunc(box.bottom, &B) || !Trunc(L + double(st.GetSSLX()), &refX) ||
        !Trunc(T + double(st.GetSSLY()), &refY))
        return false;
    // The reference point relative to the viewport's top-left.
    const int sx = layer->ViewportizeX(refX, boxW) - L;
    const int sy = layer->ViewportizeY(refY, boxH) - T;
    // The state's flip and the item's flip cancel: mirrored only when exactly one is set.
    const bool mirror = st.GetSSHorzFlip() != (st.GetSSItem() && st.GetSSItem()->GetHorzFlip());
    const float angle = NormalizeAngle(st.GetSSModRadians());

    const tagRECT vr = view->GetRect();
    const int bufferW = int(frame->dwWidth), bufferH = int(frame->dwHeight);
    auto *back = static_cast<unsigned char *>(frame->lpSurface);
    auto *pixels = static_cast<unsigned char *>(image->lpSurface);
    DGDirectDrawSurface const *surface = sprite->GetSurface();
    if (angle > MinRotation && angle < MaxRotation) {
        // The viewport as far as the back buffer holds it.
        if (vr.left >= bufferW || vr.top >= bufferH) return false;
        // Counts columns from vr.left to the smaller of vr.right and the last buffer column,
        // inclusive; e.g. vr 100..739 in a 640-wide buffer gives 540.
        const int clipW = std::min<int>(vr.right, bufferW - 1) - vr.left + 1;
        const int clipH = std::min<int>(vr.bottom, bufferH - 1) - vr.top + 1;
        if (clipW <= 0 || clipH <= 0) return false;
        // Source starts at the sprite's own rectangle and destination at the viewport's top-left,
        // so pivot, position and box are all relative to those corners.
        DDRotBlit(pixels + ptrdiff_t(sprite->GetY()) * image->lPitch +
                      ptrdiff_t(sprite->GetX()) * 4,
                  image->lPitch, back + ptrdiff_t(vr.top) * frame->lPitch + ptrdiff_t(vr.left) * 4,
                  frame->lPitch, sprite->GetWidth(), sprite->GetHeight(), sprite->GetOriginX(),
                  sprite->GetOriginY(), clipW, clipH, sx, sy, angle, mirror, L, T, R, B);
        return true;
    }
    // Mirrored, the hot spot's column still lands on the reference point.
    const int ox = mirror ? sprite->GetWidth() - 1 - sprite->GetOriginX() : sprite->GetOriginX();
    // Summed in 64 bits because the viewport offset plus sx may exceed an int; the colour key is
    // always on, and translucency is 255 minus the state's alpha, so alpha 255 draws opaque.
    DGSoftwareBlitInto(back, frame->lPitch, bufferW, bufferH, int64_t(vr.left) + sx - ox,
                       int64_t(vr.top) + sy - sprite->GetOriginY(), vr.left, vr.top, vr.right,
                       vr.bottom, pixels, image->lPitch, sprite->GetX(), sprite->GetY(),
                       sprite->GetWidth(), sprite->GetHeight(), mirror, true,
                       255 - st.GetSSAlphaValue(), surface->perPixelAlpha, 0);
    return true;
}

void DGSpriteItemInstanceDirectDraw::DDRotBlit(unsigned char *source, int sourcePitch,
                                               unsigned char *destination, int destinationPitch,
                                               int sourceWidth, int sourceHeight, int pivotX,
                                               int pivotY, int clipWidth, int clipHeight,
                                               int positionX, int positionY, float angle,
                                               bool mirror, int boxLeft, int boxTop, int boxRight,
                                               int boxBottom) {
    DGSoftwareRotBlit(source, sourcePitch, destination, destinationPitch, sourceWidth, sourceHeight,
                      pivotX, pivotY, clipWidth, clipHeight, positionX, positionY, angle, mirror,
                      boxLeft, boxTop, boxRight, boxBottom);
}

DGSpriteItemInstance *
DGSpriteInstanceDirectDraw::CreateSpriteItemInstance(DGSpriteObjectItem *definition) {
    // On allocation failure nothrow new returns null instead of throwing.
    return new (std::nothrow) DGSpriteItemInstanceDirectDraw(engine, definition, this);
}

DGSpriteInstance *DGSpriteInstancesDirectDraw::CreateSpriteInstance(int instanceID,
                                                                    int spriteObjectID) {
    return new (std::nothrow) DGSpriteInstanceDirectDraw(engine, instanceID, spriteObjectID);
}
