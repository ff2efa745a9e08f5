// The software mode's sprite instances: the collection makes software
// instances, whose item instances are the software mode's drawable objects.
#pragma once

#include "base/DGExport.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteItemInstance.h"

// An item instance of the software mode.
class DG_API DGSpriteItemInstanceDirectDraw : public DGSpriteItemInstance {
public:
    using DGSpriteItemInstance::DGSpriteItemInstance;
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
