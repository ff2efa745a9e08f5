// The software mode's overlays: a rectangle of one of the host's user
// surfaces blitted into the back buffer with the overlay's tint and alpha.
// The location is in the pixels of the drawing target: relative to the
// viewport being drawn, or to the screen for overlays bound to the screen.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "text/DGOverlay.h"

class DGDirectDrawSurface;
class DGraphicsEngineDirectDraw;

// An overlay of the software mode.
class DG_API DGOverlayDirectDraw : public DGOverlay {
public:
    DGOverlayDirectDraw(DGraphicsEngine *engine, int id);

    // The base's binding, then the user surface and the rectangle in it are
    // checked. The surface stays the host's: the overlay looks it up by ID
    // whenever it is drawn, so removing it only stops the overlay showing.
    DGError Load(unsigned int viewPortID, unsigned int levelID, unsigned int layerID, int surfaceID,
                 int sourceX, int sourceY, int width, int height, int zOrder) override;
    // False when nothing was drawn (fully transparent, no source surface or
    // it no longer holds the rectangle, no frame being drawn).
    bool Draw() override;

    int GetSurfaceID() const { return surfaceID; }
    int GetSourceX() const { return sourceX; }
    int GetSourceY() const { return sourceY; }
    // The user surface the overlay shows now, or null.
    DGDirectDrawSurface *GetSourceSurface() const;

private:
    DGraphicsEngineDirectDraw *soft;
    int surfaceID;
    int sourceX, sourceY;
};
