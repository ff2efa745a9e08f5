// Sprites of the accelerated mode: each sprite image is a texture copied from
// a rectangle of a sprite surface, and each item instance is the unit quad
// under a world matrix that scales, flips, turns and places it about the
// sprite's origin.
#pragma once

#include "base/DGExport.h"
#include "platform/d3d9/D3D9.h"
#include "sprites/DGSprite.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteItemInstance.h"

class DGDirect3DObjects;
class DGDirect3DTexture;

// A sprite image and its texture (owned).
class DG_API DGSpriteDirect3D : public DGSprite {
public:
    DGSpriteDirect3D(DGraphicsEngine *engine, int id);
    ~DGSpriteDirect3D() override;

    // The base checks, then the sprite surface surfaceID must hold the whole
    // rectangle, which is copied into a new texture.
    bool Init(int surfaceID, int x, int y, int width, int height, int originX,
              int originY) override;
    IDirect3DTexture9 *GetTexture() const;
    DGDirect3DTexture *GetTextureObject() const { return texture; }

private:
    DGDirect3DObjects *objects;
    DGDirect3DTexture *texture = nullptr;
};

// An item instance of the accelerated mode: draws itself as a quad.
class DG_API DGSpriteItemInstanceDirect3D : public DGSpriteItemInstance {
public:
    using DGSpriteItemInstance::DGSpriteItemInstance;
    bool Draw() override;
};

// A sprite instance of the accelerated mode.
class DG_API DGSpriteInstanceDirect3D : public DGSpriteInstance {
public:
    using DGSpriteInstance::DGSpriteInstance;

protected:
    DGSpriteItemInstance *CreateSpriteItemInstance(DGSpriteObjectItem *definition) override;
};

// The sprite instance collection of the accelerated mode.
class DG_API DGSpriteInstancesDirect3D : public DGSpriteInstances {
public:
    using DGSpriteInstances::DGSpriteInstances;

protected:
    DGSpriteInstance *CreateSpriteInstance(int instanceID, int spriteObjectID) override;
};
