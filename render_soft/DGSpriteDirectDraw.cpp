/*
 * Binds a sprite to a rectangle of a software-mode sprite surface. The constructor takes the
 * engine's surface holder, and Init records the rectangle's corner and finds the surface with the
 * matching id, accepting it only when it holds the whole rectangle.
 */
#include "render_soft/DGSpriteDirectDraw.h"

#include "render_soft/DGDirectDrawObjects.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"

DGSpriteDirectDraw::DGSpriteDirectDraw(DGraphicsEngine *e, int spriteID)
    : DGSprite(e, spriteID), dd(nullptr), surfaceID(-1), x(0), y(0), surface(nullptr) {
    // With any other engine dd stays null, so every later Init fails.
    if (auto *soft = dynamic_cast<DGraphicsEngineDirectDraw *>(e))
        dd = soft->GetDirectDrawObjects();
}

bool DGSpriteDirectDraw::Init(int sid, int sx, int sy, int w, int h, int ox, int oy) {
    if (!DGSprite::Init(sid, sx, sy, w, h, ox, oy)) return false;
    surfaceID = sid;
    x = sx;
    y = sy;
    surface = nullptr;
    DGDirectDrawSurfaceList *list = dd ? dd->GetSpriteSurfaces() : nullptr;
    if (!list) return false;
    // The first surface with a matching id is taken; later duplicates are never looked at.
    for (int i = 0; i < list->GetCount() && !surface; i++)
        if ((*list)[i]->id == sid) surface = (*list)[i];
    // Compared in 64 bits: x + width may not fit an int.
    return surface && static_cast<long long>(sx) + w <= surface->width &&
           static_cast<long long>(sy) + h <= surface->height;
}
