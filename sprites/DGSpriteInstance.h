// Sprite instances: live copies of sprite objects placed in a level, one item
// instance per item of the object, each with its own animation. The engine
// keeps them in lists per sprite object under process-wide instance IDs.
#pragma once

#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "base/DTLinkedP.h"
#include "base/DTVectorP.h"
#include "core/DGBaseObject.h"

class DGraphicsEngine;
class DGSpriteObject;
class DGSpriteObjectItem;
class DGSpriteItemInstance;
class DGSpriteInstances;
class DGLevel;
class DGLayer;

// A sprite object placed in a level: one item instance per item.
class DG_API DGSpriteInstance : public DGBaseObject {
public:
    // Looks the sprite object up (only when the engine is initialized); an
    // instance without one is never added to a collection.
    DGSpriteInstance(DGraphicsEngine *engine, int instanceID, int spriteObjectID);
    ~DGSpriteInstance() override;

    // Stores the flag and passes it to every item instance.
    void SetDrawOnTop(bool onTop) override;
    // Leaves its instance list, which deletes it; an instance in no list
    // deletes itself.
    void Delete() override;
    // The instance itself draws nothing; its item instances are drawn.
    bool Draw() override { return false; }
    // Copies another instance of the same sprite object, animation state
    // included, to (x, y); nothing for an instance of another object.
    virtual void DuplicateSpriteData(DGSpriteInstance *other, float x, float y);

    // Places every item from the primary item down.
    void ComputeAllItemCoords();
    // Once per simulation step: every item instance in list order, then the
    // items are placed again, so frame adjustments follow the animation.
    void Update();

    // The primary item's own offset and angle; 0 without a primary item.
    float GetX() const;
    float GetY() const;
    float GetAngle() const;
    void SetHorzFlip(bool flip);
    bool GetHorzFlip() const { return horzFlip; }
    int GetUserInt() const { return userInt; }
    void SetUserInt(int v) { userInt = v; }
    DGSpriteObject *GetSpriteObject() const { return spriteObject; }
    int GetSpriteObjectID() const;
    DGSpriteItemInstance *GetPrimaryItem() const { return primaryItem; }
    // The item instances, highest item z-order first.
    DTVectorP<DGSpriteItemInstance *> *GetZOrderList() { return &items; }
    DGSpriteItemInstance *GetItemInstance(int itemID);
    // Relative to the primary item's position.
    DRect GetBoundingBox() const { return boundingBox; }
    void SetAlpha(unsigned char alpha);
    void InvalidateState();
    // The engine's level with this ID (none when absent); forgets the layer.
    void SetLevel(int levelID);
    // That level's layer at index, when a level is set.
    void SetLayer(int index);

    static bool CompareByID(void *a, void *b);

protected:
    friend class DGSpriteInstanceList;
    friend class DGSpriteItemInstance;
    // False when memory ran out; the instance then has no items.
    bool BuildItemInstances();
    void ComputeItemCoord(DGSpriteItemInstance *parent, DGSpriteItemInstance *item);
    virtual DGSpriteItemInstance *CreateSpriteItemInstance(DGSpriteObjectItem *definition);
    // An item lost the target it was drawn on: the instance forgets it too.
    void TargetLost(DGLevel *lostLevel, DGLayer *lostLayer);
    DGSpriteItemInstance *FindByDefinition(DGSpriteObjectItem *definition);

    DGSpriteObject *spriteObject;
    DTVectorP<DGSpriteItemInstance *> items;
    DGSpriteItemInstance *primaryItem;
    bool horzFlip;
    int userInt;
    DRect boundingBox;
    double referenceX, referenceY;
    DTLinkedItemP<DGSpriteInstance *> *listNode;
};

// The instances of one sprite object, owned.
class DG_API DGSpriteInstanceList {
public:
    DGSpriteInstanceList(DGSpriteInstances *owner, int spriteObjectID);
    virtual ~DGSpriteInstanceList();
    DGSpriteInstanceList(DGSpriteInstanceList const &) = delete;
    DGSpriteInstanceList &operator=(DGSpriteInstanceList const &) = delete;

    // A new instance under the next instance ID; null when the sprite object
    // does not exist or memory ran out.
    DGSpriteInstance *NewSpriteInstance();
    DGSpriteInstance *Get(int instanceID);
    DGSpriteInstance *GetByIndex(int index);
    int GetNumSpriteInstances() const { return instances.GetCount(); }
    int GetSpriteObjectID() const { return spriteObjectID; }
    DTLinkedP<DGSpriteInstance *> *GetInstances() { return &instances; }
    // Deletes the instance; false when it is not in this list. The list
    // removes itself from its collection with its last instance.
    bool Remove(int instanceID);
    bool Remove(DGSpriteInstance *instance);
    void Update();

    void SetContainer(DTLinkedItemP<DGSpriteInstanceList *> *node) { container = node; }

protected:
    friend class DGSpriteInstances;
    static void DeleteInstance(void **p);
    // With its last instance the list leaves its collection, which deletes it.
    void InstancesEmpty();

    DGSpriteInstances *owner;
    DTLinkedP<DGSpriteInstance *> instances;
    int spriteObjectID;
    DTLinkedItemP<DGSpriteInstanceList *> *container;
};

// The engine's sprite instances, in one list per sprite object.
class DG_API DGSpriteInstances {
public:
    explicit DGSpriteInstances(DGraphicsEngine *engine);
    virtual ~DGSpriteInstances();
    DGSpriteInstances(DGSpriteInstances const &) = delete;
    DGSpriteInstances &operator=(DGSpriteInstances const &) = delete;

    DGSpriteInstance *NewSpriteInstance(int spriteObjectID);
    DGSpriteInstance *Get(int instanceID);
    DGSpriteInstance *Get(int spriteObjectID, int instanceID);
    DGSpriteInstance *GetByIndex(int spriteObjectID, int index);
    int GetNumSpriteInstances(int spriteObjectID);
    bool Remove(int instanceID);
    bool Remove(int spriteObjectID, int instanceID);
    bool Remove(DGSpriteInstance *instance);
    void Update();
    void Clear();
    DTLinkedP<DGSpriteInstanceList *> *GetLists() { return &lists; }
    DGraphicsEngine *GetEngine() const { return engine; }

    // The ID the next instance gets: unique in the process, never reused.
    static int LastInstanceID;

protected:
    friend class DGSpriteInstanceList;
    virtual DGSpriteInstance *CreateSpriteInstance(int instanceID, int spriteObjectID);
    DGSpriteInstanceList *FindList(int spriteObjectID);

    DGraphicsEngine *engine;
    DTLinkedP<DGSpriteInstanceList *> lists;
};
