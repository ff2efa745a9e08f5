// Drawing targets (the screen, viewports, levels, layers) and the z-ordered
// trees of objects bound to them.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DTLinkedP.h"

class DGraphicsEngine;
class DGBaseObject;

// One node of a target's object tree: a list of sub-lists ordered by one z key,
// or (a leaf) the objects that share all three keys.
class DG_API DGBoundObjectList {
public:
    DGBoundObjectList(int key, bool leaf, DGBoundObjectList *parent);
    ~DGBoundObjectList();
    DGBoundObjectList(DGBoundObjectList const &) = delete;
    DGBoundObjectList &operator=(DGBoundObjectList const &) = delete;

    void SetContainer(DTLinkedItemP<DGBoundObjectList *> *node) { container = node; }
    DTLinkedItemP<DGBoundObjectList *> *GetContainer() const { return container; }
    static bool LessThanByZOrder(void *a, void *b);

    int GetKey() const { return key; }
    bool IsLeaf() const { return leaf; }
    DGBoundObjectList *GetParent() const { return parent; }
    DTLinkedP<DGBaseObject *> *GetObjects() { return objects; }
    DTLinkedP<DGBoundObjectList *> *GetSubLists() { return subLists; }

    // The sub-list with this key, made (in key order) when missing.
    DGBoundObjectList *SubList(int k);

protected:
    void BoundObjectListEmpty();

private:
    int key; // first member: LessThanByZOrder reads it
    bool leaf;
    DGBoundObjectList *parent;
    DTLinkedItemP<DGBoundObjectList *> *container;
    DTLinkedP<DGBaseObject *> *objects;
    DTLinkedP<DGBoundObjectList *> *subLists;
};

// A drawing target (engine, viewport, level, layer): the objects bound to it,
// beneath and on top, in drawing order.
class DG_API DGBoundObjectBase {
public:
    explicit DGBoundObjectBase(DGraphicsEngine *engine = nullptr);
    virtual ~DGBoundObjectBase();
    DGBoundObjectBase(DGBoundObjectBase const &) = delete;
    DGBoundObjectBase &operator=(DGBoundObjectBase const &) = delete;

    void BindToObject(DGBaseObject *object);
    DGBoundObjectList *GetObjectsOnTop() { return onTop; }
    DGBoundObjectList *GetObjectsBeneath() { return beneath; }
    DGraphicsEngine *GetEngine() const { return engine; }

    // Draws the objects on top (true) or beneath (false).
    virtual DGError DrawObjects(bool top);

protected:
    virtual DGError DrawObject(DGBaseObject *object);
    DGError DrawList(DGBoundObjectList *list);
    // Targets built before their engine pointer is known set it here.
    void SetBoundEngine(DGraphicsEngine *e) { engine = e; }

    DGraphicsEngine *engine;
    DGBoundObjectList *onTop;
    DGBoundObjectList *beneath;
};
