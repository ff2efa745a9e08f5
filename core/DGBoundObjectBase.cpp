/*
 * Keeps a target's bound objects in a tree of lists for drawing. Each of two top lists, on top and
 * beneath, branches by an object's first, second and third z keys, and only the third-level lists
 * hold objects. Child lists stay in ascending key order, and each leaf orders its objects by
 * descending instance ID. A list that becomes empty deletes its node in its parent, so empty
 * branches prune themselves upward while the top lists stay. Drawing walks every level from tail
 * to head.
 */
#include "core/DGBoundObjectBase.h"

#include "core/DGBaseObject.h"
#include "core/DGraphicsEngine.h"

DGBoundObjectList::DGBoundObjectList(int k, bool isLeaf, DGBoundObjectList *p)
    : key(k), leaf(isLeaf), parent(p), container(nullptr), objects(nullptr), subLists(nullptr) {
    // Both kinds of list report emptiness to BoundObjectListEmpty. If allocation fails, the list
    // has no inner list, which SubList checks.
    DTVoidFunc onEmpty(this, &DGBoundObjectList::BoundObjectListEmpty);
    if (leaf) {
        objects = new (std::nothrow) DTLinkedP<DGBaseObject *>(0, true, true);
        if (!objects) return;
        objects->SetLessThan(DTTestFunc(&DGBaseObject::LessThanByInstanceID));
        objects->SetOnEmpty(onEmpty);
    } else {
        subLists = new (std::nothrow) DTLinkedP<DGBoundObjectList *>(1, false, true);
        if (!subLists) return;
        subLists->SetOnEmpty(onEmpty);
    }
}

DGBoundObjectList::~DGBoundObjectList() {
    if (objects) {
        // The callback is switched off first so that emptying this list during destruction cannot
        // delete its own container node.
        objects->SetOnEmpty(DTVoidFunc());
        // Destroying a target deletes what is bound to it, each object through
        // its owner when it has one.
        while (DTLinkedItemP<DGBaseObject *> *head = objects->GetHead()) {
            DGBaseObject *o = head->GetItem();
            o->Delete();
            // Every pass removes the head one way or the other, so the loop ends.
            if (objects->GetHead() == head) {
                // The object did not leave its list: drop the node ourselves.
                o->SetLayerContainer(nullptr, nullptr);
                delete head;
            }
        }
        delete objects;
    }
    if (subLists) {
        subLists->SetOnEmpty(DTVoidFunc());
        delete subLists;
    }
}

bool DGBoundObjectList::LessThanByZOrder(void *a, void *b) {
    return static_cast<DGBoundObjectList *>(a)->key < static_cast<DGBoundObjectList *>(b)->key;
}

// Returns the child with key k, creating it when absent. On a leaf, or when allocation fails, it
// returns null.
DGBoundObjectList *DGBoundObjectList::SubList(int k) {
    if (!subLists) return nullptr;
    DTLinkedItemP<DGBoundObjectList *> *n = subLists->GetHead();
    // With keys ascending, the scan stops at the first key not below k, which is either the match
    // or the insertion point.
    while (n && n->GetItem()->key < k)
        n = n->GetNext();
    if (n && n->GetItem()->key == k) return n->GetItem();
    // Below a target's top list come the first, second and third z keys; the
    // third-key lists are the leaves.
    int depth = 0;
    for (DGBoundObjectList *p = parent; p; p = p->parent)
        depth++;
    // A top list has depth 0, a first-key list 1 and a second-key list 2, so only second-key lists
    // create leaves.
    bool childLeaf = depth == 2;
    auto *list = new (std::nothrow) DGBoundObjectList(k, childLeaf, this);
    if (!list || (childLeaf ? !list->GetObjects() : !list->subLists)) {
        delete list;
        return nullptr;
    }
    DTLinkedItemP<DGBoundObjectList *> *node =
        n ? subLists->InsertNode(n, list, false) : subLists->AddNode(list);
    if (!node) {
        delete list;
        return nullptr;
    }
    // The container node lets the list remove itself from its parent once it empties.
    list->SetContainer(node);
    return list;
}

// Clearing container first makes a second report do nothing. Deleting the node may empty the
// parent, which then removes itself the same way.
void DGBoundObjectList::BoundObjectListEmpty() {
    if (container) {
        DTLinkedItemP<DGBoundObjectList *> *node = container;
        container = nullptr;
        delete node; // the parent's owning list deletes this list
    }
}

// If allocation fails a top list is null, and BindToObject and DrawList then bind or draw nothing
// on that side.
DGBoundObjectBase::DGBoundObjectBase(DGraphicsEngine *e)
    : engine(e), onTop(new (std::nothrow) DGBoundObjectList(0, false, nullptr)),
      beneath(new (std::nothrow) DGBoundObjectList(0, false, nullptr)) {}

DGBoundObjectBase::~DGBoundObjectBase() {
    delete onTop;
    onTop = nullptr;
    delete beneath;
    beneath = nullptr;
}

bool DGBoundObjectBase::BindToObject(DGBaseObject *object) {
    if (!object) return false;
    // The old node goes first, pruning its branch if that empties, before the object is filed
    // again.
    if (DTLinkedItemP<DGBaseObject *> *old = object->GetLayerContainer()) {
        object->SetLayerContainer(nullptr, nullptr);
        delete old;
    }
    // Out of memory anywhere on the way, the object is left bound nowhere.
    DGBoundObjectList *top = object->GetDrawOnTop() ? onTop : beneath;
    // Each z key picks or creates one level: zOrder under the side's top list, then zOrder2, then
    // zOrder3 for the leaf.
    DGBoundObjectList *l1 = top ? top->SubList(object->GetZOrder()) : nullptr;
    DGBoundObjectList *l2 = l1 ? l1->SubList(object->GetZOrder2()) : nullptr;
    DGBoundObjectList *leaf = l2 ? l2->SubList(object->GetZOrder3()) : nullptr;
    DTLinkedItemP<DGBaseObject *> *node = leaf ? leaf->GetObjects()->AddNode(object) : nullptr;
    if (!node) return false;
    object->SetLayerContainer(node, leaf);
    return true;
}

DGError DGBoundObjectBase::DrawObjects(bool top) {
    // The last drawn type is reset for each pass; DrawObject records an object's type only when
    // its Draw returns true.
    if (engine) engine->SetLastObjectType(DGObjectTypeNone);
    return DrawList(top ? onTop : beneath);
}

DGError DGBoundObjectBase::DrawObject(DGBaseObject *object) {
    if (object->Draw() && engine) engine->SetLastObjectType(object->GetObjectType());
    return DGError();
}

DGError DGBoundObjectBase::DrawList(DGBoundObjectList *list) {
    if (!list) return DGError();
    if (list->IsLeaf()) {
        // Last to first: lower instance IDs are drawn first, higher over them.
        for (auto *n = list->GetObjects()->GetTail(); n; n = n->GetPrevious()) {
            DGBaseObject *o = n->GetItem();
            if (!o->GetVisibility()) continue;
            DGError e = DrawObject(o);
            // The first error stops drawing and is returned up through every level.
            if (e.IsError()) return e;
        }
        return DGError();
    }
    // A branch whose inner list failed to allocate draws nothing.
    if (!list->GetSubLists()) return DGError();
    // Higher z keys first, lower ones over them.
    for (auto *n = list->GetSubLists()->GetTail(); n; n = n->GetPrevious()) {
        DGError e = DrawList(n->GetItem());
        if (e.IsError()) return e;
    }
    return DGError();
}
