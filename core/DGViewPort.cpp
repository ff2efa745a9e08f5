/*
 * Lays out a viewport's screen rectangle and moves the camera that shows its level through it. Set
 * stores a reference layout (rectangle, screen size and per-edge offsets), and
 * SetCurrentResolution later rebuilds the rectangle from that layout. rect, width, height and the
 * half sizes describe the current layout, and Recompute refreshes them together after each change.
 * Camera and tile calls do nothing without a bound level, and they turn screen points into
 * viewport-relative ones before passing them on. Draw surrounds the level's drawing with the
 * engine's current viewport, level and layer.
 */
#include "core/DGViewPort.h"

#include <algorithm>
#include <cmath>

#include "base/DGTileCell.h"
#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGraphicsEngine.h"

DGViewPort::DGViewPort(DGraphicsEngine *engine, int viewPortID)
    : id(viewPortID), referenceRect{0, 0, 0, 0}, referenceScreenWidth(0), referenceScreenHeight(0),
      screenWidth(0), screenHeight(0), edgeTypes{DGEdgeKeepDistance, DGEdgeKeepDistance,
                                                 DGEdgeKeepDistance, DGEdgeKeepDistance},
      edgeOffsets{0, 0, 0, 0}, rect{0, 0, 0, 0}, level(nullptr), cameraX(0.0), cameraY(0.0),
      zoomLevel(1.0), active(false), width(0), height(0), halfWidth(0.0f), halfHeight(0.0f) {
    SetBoundEngine(engine);
}

DGViewPort::~DGViewPort() {}

// Clamps a rectangle to the screen, inclusive on every side; a rectangle lying wholly off screen
// becomes all zeros. Example on an 800x600 screen: {-10, 20, 900, 700} becomes {0, 20, 799, 599}.
void DGViewPort::ValidateBoundingBox(tagRECT *r) {
    if (r->left >= screenWidth || r->top >= screenHeight || r->right < 0 || r->bottom < 0) {
        *r = tagRECT{0, 0, 0, 0};
        return;
    }
    if (r->left < 0) r->left = 0;
    if (r->top < 0) r->top = 0;
    if (r->right > screenWidth - 1) r->right = screenWidth - 1;
    if (r->bottom > screenHeight - 1) r->bottom = screenHeight - 1;
}

void DGViewPort::Recompute() {
    // Edges are inclusive, so {0, 0, 799, 599} gives 800x600 with half sizes 400 and 300.
    width = rect.right - rect.left + 1;
    height = rect.bottom - rect.top + 1;
    halfWidth = width * 0.5f;
    halfHeight = height * 0.5f;
}

void DGViewPort::Set(tagRECT r, int w, int h) {
    // The screen size is stored first because ValidateBoundingBox clamps against it.
    referenceScreenWidth = screenWidth = w;
    referenceScreenHeight = screenHeight = h;
    ValidateBoundingBox(&r);
    referenceRect = rect = r;
    for (auto &t : edgeTypes)
        t = DGEdgeKeepDistance;
    // Offsets come from the validated rectangle. Right and bottom are stored as distances from the
    // screen size: right 799 on an 800-wide screen gives -1, which becomes 1023 at 1024 wide.
    edgeOffsets[0] = r.left;
    edgeOffsets[1] = r.top;
    edgeOffsets[2] = r.right - w;
    edgeOffsets[3] = r.bottom - h;
    level = nullptr;
    cameraX = cameraY = 0.0;
    zoomLevel = 1.0;
    active = true;
    Recompute();
    ViewPortChanged();
}

void DGViewPort::Move(int x, int y) {
    // Only the position changes. If clamping cuts the rectangle, Recompute shrinks width and
    // height to match.
    tagRECT r{x, y, x + width - 1, y + height - 1};
    ValidateBoundingBox(&r);
    rect = r;
    Recompute();
    ViewPortChanged();
}

void DGViewPort::SetEdgeType(DGRectangleEdgeID edge, DGViewPortEdgeType type) {
    if (edge >= 0 && edge < 4) edgeTypes[edge] = type;
}

DGViewPortEdgeType DGViewPort::GetEdgeType(DGRectangleEdgeID edge) const {
    return edge >= 0 && edge < 4 ? edgeTypes[edge] : DGEdgeKeepDistance;
}

bool DGViewPort::SetCurrentResolution(int w, int h) {
    // Returns false with nothing changed when the size is the same. Otherwise every edge is
    // rebuilt from the reference layout, not from the current one.
    if (w == screenWidth && h == screenHeight) return false;
    screenWidth = w;
    screenHeight = h;
    double sx = referenceScreenWidth ? static_cast<double>(w) / referenceScreenWidth : 1.0;
    double sy = referenceScreenHeight ? static_cast<double>(h) / referenceScreenHeight : 1.0;
    LONG ref[4] = {referenceRect.left, referenceRect.top, referenceRect.right,
                   referenceRect.bottom};
    LONG out[4];
    for (int e = 0; e < 4; e++) {
        bool horizontal = (e == 0 || e == 2);
        switch (edgeTypes[e]) {
        case DGEdgeKeepDistance:
            // Left and top keep their coordinate; right and bottom their
            // distance from the far side.
            out[e] = e < 2 ? ref[e] : (horizontal ? w : h) + edgeOffsets[e];
            break;
        case DGEdgeScale:
            // Scaled edges truncate: a left edge of 100 going from 800 to 1024 wide gives 128.
            out[e] = static_cast<LONG>(ref[e] * (horizontal ? sx : sy));
            break;
        default:
            // Fixed edges keep the current coordinate, read through tagRECT's left, top, right,
            // bottom member order.
            out[e] = (&rect.left)[e];
            break;
        }
    }
    rect = tagRECT{out[0], out[1], out[2], out[3]};
    ValidateBoundingBox(&rect);
    Recompute();
    ViewPortChanged();
    return true;
}

// Clips a blit given in viewport coordinates and moves the source offset by whatever is cut from
// the left or top. With width 100, x -10, w 30 and sx 0 give x 0, w 20 and sx 10. Returns false
// when nothing stays visible.
bool DGViewPort::ClipViewPortCoords(int *x, int *y, int *w, int *h, int *sx, int *sy) {
    if (*x < 0) {
        if (*x <= -*w) return false;
        *sx -= *x;
        *w += *x;
        *x = 0;
    }
    // e is the overhang past the right side: x 90 and w 30 on width 100 give e 20, so w becomes
    // 10.
    int e = *x + *w - width;
    if (e > 0) {
        if (e >= *w) return false;
        *w = width - *x;
    }
    if (*y < 0) {
        if (*y <= -*h) return false;
        *sy -= *y;
        *h += *y;
        *y = 0;
    }
    e = *y + *h - height;
    if (e > 0) {
        if (e >= *h) return false;
        *h = height - *y;
    }
    return true;
}

bool DGViewPort::ClipScreenCoords(int *x, int *y, int *w, int *h, int *sx, int *sy) {
    *x -= rect.left;
    *y -= rect.top;
    bool visible = ClipViewPortCoords(x, y, w, h, sx, sy);
    *x += rect.left;
    *y += rect.top;
    return visible;
}

// ---- Camera ----

void DGViewPort::ConfineCamera() {
    // Keeps the camera within the primary layer's pixel size on each axis that does not wrap. If
    // the layer is narrower than the viewport, the second clamp wins: a 400-wide viewport on a
    // 300-pixel layer puts the camera at -100.
    if (!level) return;
    DGLayer *primary = level->GetLayerPrimary();
    if (!primary) return;
    if (!primary->GetHorzWrapping()) {
        if (cameraX < 0) cameraX = 0;
        double pw = static_cast<double>(primary->GetPixelWidth());
        if (cameraX + width >= pw) cameraX = pw - width;
    }
    if (!primary->GetVertWrapping()) {
        if (cameraY < 0) cameraY = 0;
        double ph = static_cast<double>(primary->GetPixelHeight());
        if (cameraY + height >= ph) cameraY = ph - height;
    }
}

namespace {
// Camera positions come from hosts; a NaN is taken as 0 and anything past
// +-1e15 (where doubles stop holding whole pixels) as that limit, so every
// later computation sees a finite position.
double SaneCamera(double c) {
    if (std::isnan(c)) return 0.0;
    return std::clamp(c, -1e15, 1e15);
}
} // namespace

void DGViewPort::SetZoomLevel(double z) {
    // Non-finite zoom levels are ignored and the previous value stays.
    if (std::isfinite(z)) zoomLevel = z;
}

bool DGViewPort::Scroll(double dx, double dy) {
    if (!level) return false;
    // Both the step and the sum are limited. Unlike SetCameraPos, Scroll does not tell the level
    // about the move.
    cameraX = SaneCamera(cameraX + SaneCamera(dx));
    cameraY = SaneCamera(cameraY + SaneCamera(dy));
    ConfineCamera();
    return true;
}

bool DGViewPort::SetCameraPos(double x, double y) {
    if (!level) return false;
    cameraX = SaneCamera(x);
    cameraY = SaneCamera(y);
    ConfineCamera();
    level->CameraMoved(this);
    return true;
}

void DGViewPort::SetLevelWrapping(bool horizontal, bool vertical) {
    if (!level) return;
    if (DGLayer *primary = level->GetLayerPrimary()) primary->SetWrapping(horizontal, vertical);
}

bool DGViewPort::GetTileXY(int x, int y, int layer, int *tileX, int *tileY) {
    // Points outside the inclusive rectangle are refused; points inside are passed on relative to
    // its top left corner.
    if (!level || x < rect.left || x > rect.right || y < rect.top || y > rect.bottom) return false;
    return level->GetTileXY(this, x - rect.left, y - rect.top, layer, tileX, tileY) != nullptr;
}

unsigned short DGViewPort::GetTileID(int x, int y, int layer, int *tileX, int *tileY) {
    if (!level || x < rect.left || x > rect.right || y < rect.top || y > rect.bottom)
        return DGNoTile;
    return level->GetTileID(this, x - rect.left, y - rect.top, layer, tileX, tileY);
}

bool DGViewPort::SetTileID(int x, int y, unsigned short tileID, int layer) {
    if (!level || x < rect.left || x > rect.right || y < rect.top || y > rect.bottom) return false;
    return level->SetTileID(this, x - rect.left, y - rect.top, tileID, layer);
}

unsigned short DGViewPort::GetTileXYID(int x, int y, int layer) {
    // Takes tile coordinates, not screen ones, so no rectangle test applies.
    return level ? level->GetTileXYID(x, y, layer) : DGNoTile;
}

bool DGViewPort::SetTileXYID(int x, int y, unsigned short tileID, int layer) {
    return level && level->SetTileXYID(x, y, tileID, layer);
}

DGError DGViewPort::Draw() {
    // An inactive viewport draws nothing and reports no error.
    if (!active) return DGError();
    engine->SetCurrentViewPort(this);
    engine->DrawingViewport(id);
    DrawObjects(false);
    engine->SetCurrentLevel(level);
    DGError result;
    if (level) result = level->Draw(id);
    // The level's result is returned only after the current level, layer and viewport are cleared,
    // so they are reset even when drawing fails.
    engine->SetCurrentLevel(nullptr);
    engine->SetCurrentLayer(nullptr);
    DrawObjects(true);
    engine->SetCurrentViewPort(nullptr);
    return result;
}
