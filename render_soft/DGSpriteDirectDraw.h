// The software mode's sprite: a rectangle of one of the engine's sprite
// surfaces.
#pragma once

#include "base/DGExport.h"
#include "sprites/DGSprite.h"

class DGDirectDrawObjects;
class DGDirectDrawSurface;

// A sprite image on one of the software mode's sprite surfaces.
class DG_API DGSpriteDirectDraw : public DGSprite {
public:
    DGSpriteDirectDraw(DGraphicsEngine *engine, int id);

    // The base checks, then the sprite surface with surfaceID must exist and
    // hold the whole rectangle.
    bool Init(int surfaceID, int x, int y, int width, int height, int originX,
              int originY) override;

    int GetSurfaceID() const { return surfaceID; }
    int GetX() const { return x; }
    int GetY() const { return y; }
    DGDirectDrawSurface *GetSurface() const { return surface; }

protected:
    DGDirectDrawObjects *dd;
    int surfaceID;
    int x, y;
    DGDirectDrawSurface *surface;
};
