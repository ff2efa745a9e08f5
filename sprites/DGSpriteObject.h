// Sprite objects: composite figures defined once as a tree of items and
// instantiated many times. The engine keeps them under host-chosen IDs.
#pragma once

#include "base/DGExport.h"
#include "base/DTVectorP.h"
#include "sprites/DGSpriteObjectItem.h"

class DGraphicsEngine;
class DGSpriteInstance;

// The parent ID that asks for an object's primary item.
const int DGSpriteNoParent = 0x7FFFFFFF;

// A figure defined once as a tree of items and instantiated many times.
class DG_API DGSpriteObject {
public:
    DGSpriteObject(DGraphicsEngine *engine, int id, int zOrder);
    virtual ~DGSpriteObject();
    DGSpriteObject(DGSpriteObject const &) = delete;
    DGSpriteObject &operator=(DGSpriteObject const &) = delete;

    // parentID DGSpriteNoParent makes the primary item (once); otherwise the
    // item becomes a child of the item with parentID. Null when the parent
    // is missing, the ID is taken in the tree or memory runs out.
    DGSpriteObjectItem *NewSpriteObjectItem(int parentID, int id, int zOrder);
    DGSpriteObjectItem *GetItem(int id);
    DGSpriteObjectItem *GetPrimaryItem() const { return primaryItem; }
    int GetID() const { return id; }
    int GetZOrder() const { return zOrder; }
    // Every item of the tree, highest z-order first, equal ones in order of
    // creation.
    DTVectorP<DGSpriteObjectItem *> *GetZOrderList() { return &zOrderList; }
    // Live sprite instances of this object; while there are any, the object
    // cannot be removed.
    int GetNumInstances() const { return instanceCount; }

    // 1, -1 or 0 as a's ID is larger, smaller or equal; 0 for a null pointer.
    static int SortByID(void *a, void *b);

protected:
    virtual DGSpriteObjectItem *CreateSpriteObjectItem(int id, int zOrder);

    DGraphicsEngine *engine;
    int id;
    int zOrder;
    DGSpriteObjectItem *primaryItem;
    DTVectorP<DGSpriteObjectItem *> zOrderList;

private:
    friend class DGSpriteInstance;
    int instanceCount;
};

// The engine's sprite objects, by host ID.
class DG_API DGSpriteObjects {
public:
    explicit DGSpriteObjects(DGraphicsEngine *engine);
    virtual ~DGSpriteObjects();
    DGSpriteObjects(DGSpriteObjects const &) = delete;
    DGSpriteObjects &operator=(DGSpriteObjects const &) = delete;

    // Null when the ID is taken or creation fails.
    DGSpriteObject *NewSpriteObject(int id, int zOrder);
    DGSpriteObject *Get(int id);
    // Deletes the object; false when absent, and refused (false, nothing
    // changed) while sprite instances of it exist.
    bool Remove(int id);
    DGSpriteObject *GetByIndex(int index);
    int GetNumSpriteObjects() const { return objects.GetCount(); }
    // Deletes every object; refused (false, nothing deleted) while any of
    // them has instances.
    bool Clear();

protected:
    virtual DGSpriteObject *CreateSpriteObject(int id, int zOrder);
    int Find(int id);

    DGraphicsEngine *engine;
    DTVectorP<DGSpriteObject *> objects;
};
