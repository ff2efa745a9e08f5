#include "render_soft/DGSpriteInstanceDirectDraw.h"

#include <new>

DGSpriteItemInstance *
DGSpriteInstanceDirectDraw::CreateSpriteItemInstance(DGSpriteObjectItem *definition) {
    return new (std::nothrow) DGSpriteItemInstanceDirectDraw(engine, definition, this);
}

DGSpriteInstance *DGSpriteInstancesDirectDraw::CreateSpriteInstance(int instanceID,
                                                                    int spriteObjectID) {
    return new (std::nothrow) DGSpriteInstanceDirectDraw(engine, instanceID, spriteObjectID);
}
