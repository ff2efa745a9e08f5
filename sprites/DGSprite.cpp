/*
 * Holds sprite images under unique host IDs and remembers each one's slot. Adding a sprite marks
 * the collection dirty, and clearing is refused while animation frames still show a sprite.
 */
#include "sprites/DGSprite.h"

DGSprite::DGSprite(DGraphicsEngine *e, int spriteID)
    : engine(e), id(spriteID), index(-1), width(0), height(0), originX(0), originY(0), useCount(0) {
}

DGSprite::~DGSprite() {}

bool DGSprite::Init(int, int x, int y, int w, int h, int ox, int oy) {
    // The origin must lie inside the rectangle, so width and height are at least 1. For example,
    // w=4 allows ox from 0 to 3, and ox=4 fails.
    if (x < 0 || y < 0 || ox < 0 || ox >= w || oy < 0 || oy >= h) return false;
    width = w;
    height = h;
    originX = ox;
    originY = oy;
    return true;
}

DGSprites::DGSprites(DGraphicsEngine *e) : engine(e), sprites(20, 1, 0), dirty(false) {}

DGSprites::~DGSprites() {
    sprites.Clear();
}

bool DGSprites::AddSprite(DGSprite *sprite) {
    // A sprite whose ID is already held is refused and stays with the caller.
    if (!sprite || Get(sprite->GetID())) return false;
    if (sprites.Add(sprite) == sprites.GetNullItem()) return false;
    // The sprite stores its slot in the vector right after adding.
    sprite->SetIndex(sprites.GetCount() - 1);
    dirty = true;
    return true;
}

DGSprite *DGSprites::Get(int id) {
    for (int i = 0; i < sprites.GetCount(); i++)
        if (sprites[i]->GetID() == id) return sprites[i];
    return nullptr;
}

DGSprite *DGSprites::GetIndex(int index) {
    return index >= 0 && index < sprites.GetCount() ? sprites[index] : nullptr;
}

int DGSprites::GetIndexOf(int id) {
    for (int i = 0; i < sprites.GetCount(); i++)
        if (sprites[i]->GetID() == id) return i;
    return -1;
}

bool DGSprites::InUse() const {
    for (int i = 0; i < sprites.GetCount(); i++)
        if (sprites[i]->GetUseCount() > 0) return true;
    return false;
}

bool DGSprites::Clear() {
    // Refusing here keeps frames from pointing at freed sprites.
    if (InUse()) return false;
    sprites.Clear();
    return true;
}
