// Sprite images: a rectangle of a source image with a hot spot, kept by the
// engine in one collection under host-chosen IDs. The rendering modes derive
// their own sprite class, which knows where the pixels are.
#pragma once

#include "base/DGExport.h"
#include "base/DTVectorP.h"

class DGraphicsEngine;
class DGSpriteAnimFrame;

// One sprite image: a rectangle of a source image and its hot spot.
class DG_API DGSprite {
public:
    DGSprite(DGraphicsEngine *engine, int id);
    virtual ~DGSprite();
    DGSprite(DGSprite const &) = delete;
    DGSprite &operator=(DGSprite const &) = delete;

    // Keeps the size and the origin; the surface and its position are the
    // rendering mode's. False unless x, y >= 0 and the origin lies inside.
    virtual bool Init(int surfaceID, int x, int y, int width, int height, int originX, int originY);

    int GetID() const { return id; }
    int GetIndex() const { return index; }
    void SetIndex(int i) { index = i; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetOriginX() const { return originX; }
    int GetOriginY() const { return originY; }
    DGraphicsEngine *GetEngine() const { return engine; }
    // How many animation frames of sprite objects show this sprite. While it
    // is above 0 the collection refuses to delete the sprite.
    int GetUseCount() const { return useCount; }

protected:
    DGraphicsEngine *engine;
    int id;
    int index;
    int width, height;
    int originX, originY;

private:
    friend class DGSpriteAnimFrame;
    int useCount;
};

// The engine's sprite images, by host ID.
class DG_API DGSprites {
public:
    explicit DGSprites(DGraphicsEngine *engine);
    ~DGSprites();
    DGSprites(DGSprites const &) = delete;
    DGSprites &operator=(DGSprites const &) = delete;

    // Takes ownership on success; false for null, a used ID or no memory.
    bool AddSprite(DGSprite *sprite);
    DGSprite *Get(int id);
    DGSprite *GetIndex(int index);
    int GetIndexOf(int id);
    int GetNumSprites() const { return sprites.GetCount(); }
    // Deletes every sprite. Refused (false, nothing deleted) while animation
    // frames of sprite objects still show one: they would be left pointing at
    // freed sprites. The engine's Kill removes instances and objects first.
    bool Clear();
    // True while any sprite is shown by an animation frame.
    bool InUse() const;

    // Whether sprites were added since the last Updated (the engine calls it
    // every frame).
    bool IsDirty() const { return dirty; }
    void Updated() { dirty = false; }

private:
    DGraphicsEngine *engine;
    DTVectorP<DGSprite *> sprites;
    bool dirty;
};
