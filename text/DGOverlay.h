// Overlays: a rectangle of one of the host's surfaces drawn as a picture at a
// location, with a colour tint and an alpha, all three interpolated between
// logic steps. The rendering modes derive their own class that builds the
// image and draws it.
#pragma once

#include "core/DGBaseObject.h"
#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DGTypes.h"

class DGraphicsEngine;

class DG_API DGOverlayState : public DGStateBase {
public:
    DGOverlayState() : location(), color(0), alpha(0) {}
    DGOverlayState(DGOverlayState const &) = default;
    DGOverlayState &operator=(DGOverlayState const &) = default;
    // Location moves linearly; two tints blend, a tint of 0 (the image's own
    // colours) switches at the half-way point; alpha moves linearly.
    void InterpolateState(DGStateBase *from, DGStateBase *to, float t) override;
    DGPointReal GetLocation() const { return location; }
    unsigned int GetColor() const { return color; }
    unsigned char GetAlpha() const { return alpha; }

    DGPointReal location;
    unsigned int color;  // 0x00RRGGBB; 0 keeps the image's colours
    unsigned char alpha; // 255 opaque
};

class DG_API DGOverlay : public DGBaseObject, public DGOverlayState {
public:
    DGOverlay(DGraphicsEngine *engine, int id);
    ~DGOverlay() override;

    // Whether there is something to draw: the interpolated state goes into
    // CurState, and an overlay that comes out fully transparent is skipped.
    bool Draw() override;
    // Stores the size and z order and binds the overlay. The rendering modes
    // then build the image from (sourceX, sourceY, width, height) of the
    // user surface.
    virtual DGError Load(unsigned int viewPortID, unsigned int levelID, unsigned int layerID,
                         int surfaceID, int sourceX, int sourceY, int width, int height,
                         int zOrder);

    void SetLocation(double x, double y) { location = DGPointReal(x, y); }
    void SetLocation(DGPointReal p) { location = p; }
    void SetLocationX(double x) { location.x = x; }
    void SetLocationY(double y) { location.y = y; }
    void SetColor(unsigned int c) { color = c; }
    void SetAlpha(unsigned char a) { alpha = a; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetID() const { return instanceID; }

    // Saves the present state as the one drawing interpolates from.
    void Update();
    void InvalidateState();

    // The interpolated state of the overlay being drawn.
    static DGOverlayState CurState;

protected:
    int width, height;
    DGOverlayState previous;
    bool previousValid;
};
