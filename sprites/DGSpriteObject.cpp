/*
 * Builds and stores sprite object definitions. DGSpriteObject owns a tree of items rooted at
 * primaryItem and also keeps every item in zOrderList, which Add orders through SortByZOrder. The
 * primary item must be created first; later items hang under existing parents, with IDs unique
 * across the tree. DGSpriteObjects keeps objects ordered by ID through SortByID, which the binary
 * search in Find depends on, and refuses deletion while instances exist.
 */
#include "sprites/DGSpriteObject.h"

#include <new>

DGSpriteObject::DGSpriteObject(DGraphicsEngine *e, int objectID, int z)
    : engine(e), id(objectID), zOrder(z), primaryItem(nullptr), zOrderList(4, 0, 2),
      instanceCount(0) {
    zOrderList.SetComparator(DTCompareFunc(&DGSpriteObjectItem::SortByZOrder));
}

DGSpriteObject::~DGSpriteObject() {
    zOrderList.Clear();
    delete primaryItem;
}

DGSpriteObjectItem *DGSpriteObject::CreateSpriteObjectItem(int itemID, int z) {
    // nothrow turns an allocation failure into null, which every caller checks; being virtual, it
    // lets a subclass supply derived items.
    return new (std::nothrow) DGSpriteObjectItem(engine, itemID, z);
}

DGSpriteObjectItem *DGSpriteObject::NewSpriteObjectItem(int parentID, int itemID, int z) {
    // The first item must be the root, asked for with DGSpriteNoParent; anything else gets null.
    if (!primaryItem) {
        if (parentID != DGSpriteNoParent) return nullptr;
        DGSpriteObjectItem *item = CreateSpriteObjectItem(itemID, z);
        if (!item) return nullptr;
        // A failed Add returns the list's null item, and the new item is then deleted.
        if (zOrderList.Add(item) == zOrderList.GetNullItem()) {
            delete item;
            return nullptr;
        }
        primaryItem = item;
        return item;
    }
    // A second root is refused.
    if (parentID == DGSpriteNoParent) return nullptr;
    DGSpriteObjectItem *parent = primaryItem->FindChild(parentID);
    // The ID check searches from the root, so an ID already used anywhere in the tree is refused.
    if (!parent || primaryItem->FindChild(itemID)) return nullptr;
    DGSpriteObjectItem *item = CreateSpriteObjectItem(itemID, z);
    if (!item) return nullptr;
    if (zOrderList.Add(item) == zOrderList.GetNullItem()) {
        delete item;
        return nullptr;
    }
    if (!parent->AddChild(item)) {
        // By pointer: a search by z-order could meet another item.
        for (int i = 0; i < zOrderList.GetCount(); i++) {
            if (zOrderList[i] == item) {
                zOrderList.RemoveAt(i, false);
                break;
            }
        }
        delete item;
        return nullptr;
    }
    return item;
}

// A linear scan, because the list is ordered by z-order, not ID.
DGSpriteObjectItem *DGSpriteObject::GetItem(int itemID) {
    for (int i = 0; i < zOrderList.GetCount(); i++)
        if (zOrderList[i]->GetID() == itemID) return zOrderList[i];
    return nullptr;
}

int DGSpriteObject::SortByID(void *a, void *b) {
    if (!a || !b) return 0;
    int ia = static_cast<DGSpriteObject *>(a)->id;
    int ib = static_cast<DGSpriteObject *>(b)->id;
    return ia > ib ? 1 : (ia < ib ? -1 : 0);
}

DGSpriteObjects::DGSpriteObjects(DGraphicsEngine *e) : engine(e), objects(20, 1, 1) {
    objects.SetComparator(DTCompareFunc(&DGSpriteObject::SortByID));
}

DGSpriteObjects::~DGSpriteObjects() {
    objects.Clear();
}

DGSpriteObject *DGSpriteObjects::CreateSpriteObject(int objectID, int z) {
    return new (std::nothrow) DGSpriteObject(engine, objectID, z);
}

// Position of the object with this ID in the ID-ordered list, or -1.
int DGSpriteObjects::Find(int objectID) {
    // Requires objects sorted by ascending ID. For IDs 3, 7, 9, searching for 9: mid 1 holds 7, so
    // lo becomes 2; mid 2 holds 9 and is returned.
    int lo = 0, hi = objects.GetCount();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int midID = objects[mid]->GetID();
        if (midID == objectID) return mid;
        if (midID < objectID)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

DGSpriteObject *DGSpriteObjects::NewSpriteObject(int objectID, int z) {
    // Duplicate IDs are refused before anything is allocated.
    if (Find(objectID) >= 0) return nullptr;
    DGSpriteObject *o = CreateSpriteObject(objectID, z);
    if (!o) return nullptr;
    if (objects.Add(o) == objects.GetNullItem()) {
        delete o;
        return nullptr;
    }
    return o;
}

DGSpriteObject *DGSpriteObjects::Get(int objectID) {
    int i = Find(objectID);
    return i >= 0 ? objects[i] : nullptr;
}

bool DGSpriteObjects::Remove(int objectID) {
    int i = Find(objectID);
    // An object with live instances stays in place.
    if (i < 0 || objects[i]->GetNumInstances() > 0) return false;
    return objects.RemoveAt(i);
}

DGSpriteObject *DGSpriteObjects::GetByIndex(int index) {
    return index >= 0 && index < objects.GetCount() ? objects[index] : nullptr;
}

// Every object is checked before any is removed, so a refusal leaves the whole list intact.
bool DGSpriteObjects::Clear() {
    for (int i = 0; i < objects.GetCount(); i++)
        if (objects[i]->GetNumInstances() > 0) return false;
    objects.Clear();
    return true;
}
