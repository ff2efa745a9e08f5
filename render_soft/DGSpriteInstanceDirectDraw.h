// The software mode's sprite instances: the collection makes software
// instances, whose item instances are the software mode's drawable objects.
// An item draws the sprite frame of its interpolated state into the back
// buffer: plain, mirrored (the hot spot stays under the item's position),
// translucent, or rotated through the rotated blit. Frames are always drawn
// at their own size; the state's scale plays no part here.
#pragma once

#include "base/DGExport.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteItemInstance.h"

class DGraphicsEngineDirectDraw;

// An item instance of the software mode.
class DG_API DGSpriteItemInstanceDirectDraw : public DGSpriteItemInstance {
public:
    DGSpriteItemInstanceDirectDraw(DGraphicsEngine *engine, DGSpriteObjectItem *definition,
                                   DGSpriteInstance *instance);

    // False when nothing was drawn: no sprite shown, the frame's image could
    // not be locked, no frame is being drawn, or the item is not bound to a
    // layer (only a layer places level positions on the screen).
    bool Draw() override;

    // Angles strictly between these are drawn rotated; others plainly.
    static constexpr float MinRotation = 0.002f;
    static constexpr float MaxRotation = 6.281185f;

protected:
    // DGSoftwareRotBlit: the frame at source (its top-left pixel) rotated
    // into the viewport whose top-left pixel is destination.
    void DDRotBlit(unsigned char *source, int sourcePitch, unsigned char *destination,
                   int destinationPitch, int sourceWidth, int sourceHeight, int pivotX, int pivotY,
                   int clipWidth, int clipHeight, int positionX, int positionY, float angle,
                   bool mirror, int boxLeft, int boxTop, int boxRight, int boxBottom);

private:
    DGraphicsEngineDirectDraw *soft; // the engine as the software mode, or null
};

// A sprite instance of the software mode.
class DG_API DGSpriteInstanceDirectDraw : public DGSpriteInstance {
public:
    using DGSpriteInstance::DGSpriteInstance;

protected:
    DGSpriteItemInstance *CreateSpriteItemInstance(DGSpriteObjectItem *definition) override;
};

// The sprite instance collection of the software mode.
class DG_API DGSpriteInstancesDirectDraw : public DGSpriteInstances {
public:
    using DGSpriteInstances::DGSpriteInstances;

protected:
    DGSpriteInstance *CreateSpriteInstance(int instanceID, int spriteObjectID) override;
};
