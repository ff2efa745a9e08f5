/*
 * Creates, places and owns sprite instances. DGSpriteInstances keeps one DGSpriteInstanceList per
 * sprite object ID in a linked list, and each list holds its instances in its own linked list,
 * whose deleter deletes an instance when its node is deleted. An instance remembers its node in
 * listNode and a list its node in container, so deleting that node is how either is removed, and a
 * list whose last instance goes deletes its own node through its empty callback. A new instance
 * builds one item instance per item definition, links children to parents and places the tree from
 * the primary item down; Update advances every item and places the tree again.
 */
#include "sprites/DGSpriteInstance.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "core/DGLevel.h"
#include "core/DGraphicsEngine.h"
#include "sprites/DGSpriteItemInstance.h"
#include "sprites/DGSpriteObject.h"

// Static, so IDs are shared by every collection; the value only grows, and NewSpriteInstance stops
// handing out IDs at INT_MAX.
int DGSpriteInstances::LastInstanceID = 0;

namespace {
// Positions that miss a whole pixel by less than 0.01 are taken as that pixel,
// so turned children do not jitter by one pixel.
float SnapToPixel(float v) {
    // 4.995 becomes 5 and -2.992 becomes -3, while 4.98 and 5.0 stay as they are; only values just
    // short of the next pixel away from zero move.
    float i = std::trunc(v);
    if (v > 0.0f && v - i >= 0.99f) return i + 1.0f;
    if (v <= 0.0f && i - v >= 0.99f) return i - 1.0f;
    return v;
}
} // namespace

// ---- DGSpriteInstance ----

DGSpriteInstance::DGSpriteInstance(DGraphicsEngine *e, int id, int spriteObjectID)
    : DGBaseObject(e, 0, id), spriteObject(nullptr), items(4, 1, 0), primaryItem(nullptr),
      horzFlip(false), userInt(0), referenceX(0.0), referenceY(0.0), listNode(nullptr) {
    // Without an initialized engine spriteObject stays null, and NewSpriteInstance then rejects
    // the instance.
    if (e && e->IsInitialized()) spriteObject = e->GetSpriteObject(spriteObjectID);
    if (spriteObject) {
        // The destructor lowers this count again.
        spriteObject->instanceCount++;
        zOrder = spriteObject->GetZOrder();
    }
}

DGSpriteInstance::~DGSpriteInstance() {
    // Deleted by other means than its list: the list must not keep it.
    if (DTLinkedItemP<DGSpriteInstance *> *n = listNode) {
        listNode = nullptr;
        n->GetItem() = nullptr;
        delete n;
    }
    primaryItem = nullptr;
    items.Clear();
    if (spriteObject) spriteObject->instanceCount--;
}

void DGSpriteInstance::Delete() {
    // Deleting the node makes the list's deleter delete this instance, so nothing of this object
    // is touched afterwards; listNode is cleared first.
    if (DTLinkedItemP<DGSpriteInstance *> *n = listNode) {
        listNode = nullptr;
        delete n; // the owning list deletes this instance
        return;
    }
    delete this;
}

DGSpriteItemInstance *DGSpriteInstance::CreateSpriteItemInstance(DGSpriteObjectItem *definition) {
    return new (std::nothrow) DGSpriteItemInstance(engine, definition, this);
}

bool DGSpriteInstance::BuildItemInstances() {
    // Without a sprite object there is nothing to build, and this is not reported as a memory
    // failure.
    if (!spriteObject) return true;
    primaryItem = nullptr;
    items.Clear();
    DTVectorP<DGSpriteObjectItem *> *defs = spriteObject->GetZOrderList();
    // Every failure path leaves the instance with no items and no primary item.
    auto fail = [this]() {
        primaryItem = nullptr;
        items.Clear();
        return false;
    };
    for (int i = 0; i < defs->GetCount(); i++) {
        DGSpriteObjectItem *def = (*defs)[i];
        DGSpriteItemInstance *ii = CreateSpriteItemInstance(def);
        if (!ii) return fail();
        DTVectorP<DGSpriteAnimSequence *> *seqs = def->GetSpriteAnimSequences();
        for (int s = 0; s < seqs->GetCount(); s++) {
            auto *a = new (std::nothrow) DGSpriteAnimInstance(engine, (*seqs)[s]);
            if (!a || ii->animations.Add(a) == ii->animations.GetNullItem()) {
                delete a;
                delete ii;
                return fail();
            }
            // The first animation becomes current; a later one replaces it only while the current
            // one has no sequence (ID -1).
            if (!ii->currentAnimation || ii->currentAnimation->GetSequenceID() == -1)
                ii->SelectAnimation(a);
        }
        // An item whose definition has no sequences shows no sprite.
        ii->sprite = ii->currentAnimation ? ii->currentAnimation->GetCurrentSprite() : nullptr;
        if (items.Add(ii) == items.GetNullItem()) {
            delete ii;
            return fail();
        }
        // Matched by definition; when no item matches, ComputeAllItemCoords places nothing.
        if (def == spriteObject->GetPrimaryItem()) primaryItem = ii;
    }
    // items[i] was built from (*defs)[i]: every failure above returns, so the two lists stay in
    // the same order.
    for (int i = 0; i < items.GetCount(); i++) {
        DTVectorP<DGSpriteObjectItem *> *kids = (*defs)[i]->GetChildren();
        for (int k = 0; k < kids->GetCount(); k++) {
            DGSpriteItemInstance *match = nullptr;
            // Matched by item ID; with duplicate IDs the last match wins, and a child definition
            // without an instance is skipped.
            for (int j = 0; j < items.GetCount(); j++)
                if (items[j]->GetID() == (*kids)[k]->GetID()) match = items[j];
            if (!match) continue;
            int before = items[i]->children.GetCount();
            items[i]->AddChild(match);
            // AddChild returns nothing, so a child count that did not grow is treated as a failed
            // build.
            if (items[i]->children.GetCount() == before) return fail();
        }
    }
    ComputeAllItemCoords();
    return true;
}

void DGSpriteInstance::ComputeAllItemCoords() {
    if (primaryItem) ComputeItemCoord(nullptr, primaryItem);
}

void DGSpriteInstance::ComputeItemCoord(DGSpriteItemInstance *parent, DGSpriteItemInstance *it) {
    DGSpriteObjectItem *def = it->item;
    float defRadians = def ? def->GetRadians() : 0.0f;
    // The primary item sets the reference point and starts the bounding box afresh; each child
    // only grows that box, so the primary item is placed first in every pass.
    if (!parent) {
        it->SSLX = static_cast<float>(def ? def->GetX() : 0) + it->offsetX;
        it->SSLY = static_cast<float>(def ? def->GetY() : 0) + it->offsetY;
        it->SSModRadians = defRadians + it->rotation;
        it->ComputeBoundingBox();
        boundingBox = it->boundingBox;
        referenceX = it->SSLX;
        referenceY = it->SSLY;
    } else {
        DPoint local = it->GetAdjCoord(parent);
        double x = local.x, y = local.y;
        double parentAngle = parent->SSModRadians;
        // A flipped parent mirrors the offset across its vertical axis and turns the other way.
        if (parent->horzFlip) {
            x = -x;
            parentAngle = -parentAngle;
        }
        double px = parent->SSLX, py = parent->SSLY;
        // The offset is rotated by the parent's angle in polar form: offset (10, 0) under a parent
        // at π/2 gives r 10 and theta π/2, so the child lands at the parent's position plus (0,
        // 10). A zero offset skips atan2 and lands exactly on the parent.
        if (x != 0.0 || y != 0.0) {
            double theta = std::atan2(y, x) + parentAngle;
            double r = std::sqrt(x * x + y * y);
            px += r * std::cos(theta);
            py += r * std::sin(theta);
        }
        it->SSLX = SnapToPixel(static_cast<float>(px));
        it->SSLY = SnapToPixel(static_cast<float>(py));
        // Angles add up down the tree: the item's definition angle and rotation plus the parent's
        // total.
        it->SSModRadians = defRadians + it->rotation + parent->SSModRadians;
        it->ComputeBoundingBox();
        // The child's box is moved by its position relative to the primary item, so the instance's
        // box stays relative to the primary item.
        DRect b = it->boundingBox + DGPointReal(it->SSLX - referenceX, it->SSLY - referenceY);
        boundingBox.left = std::min(boundingBox.left, b.left);
        boundingBox.top = std::min(boundingBox.top, b.top);
        boundingBox.right = std::max(boundingBox.right, b.right);
        boundingBox.bottom = std::max(boundingBox.bottom, b.bottom);
    }
    // Depth-first, so each child is placed from its parent's freshly computed position and angle.
    for (int i = 0; i < it->children.GetCount(); i++)
        ComputeItemCoord(it, it->children[i]);
}

void DGSpriteInstance::Update() {
    for (int i = 0; i < items.GetCount(); i++)
        items[i]->Update();
    ComputeAllItemCoords();
}

float DGSpriteInstance::GetX() const {
    return primaryItem ? primaryItem->GetX(true) : 0.0f;
}

float DGSpriteInstance::GetY() const {
    return primaryItem ? primaryItem->GetY(true) : 0.0f;
}

float DGSpriteInstance::GetAngle() const {
    return primaryItem ? primaryItem->GetAngle(true) : 0.0f;
}

void DGSpriteInstance::SetHorzFlip(bool flip) {
    // An unchanged flag returns early, so the primary item is not flipped a second time.
    if (flip == horzFlip) return;
    horzFlip = flip;
    if (primaryItem) primaryItem->SetHorzFlip(flip, true);
}

int DGSpriteInstance::GetSpriteObjectID() const {
    return spriteObject ? spriteObject->GetID() : -1;
}

DGSpriteItemInstance *DGSpriteInstance::GetItemInstance(int itemID) {
    for (int i = 0; i < items.GetCount(); i++)
        if (items[i]->GetID() == itemID) return items[i];
    return nullptr;
}

DGSpriteItemInstance *DGSpriteInstance::FindByDefinition(DGSpriteObjectItem *definition) {
    for (int i = 0; i < items.GetCount(); i++)
        if (items[i]->item == definition) return items[i];
    return nullptr;
}

void DGSpriteInstance::SetAlpha(unsigned char alpha) {
    for (int i = 0; i < items.GetCount(); i++)
        items[i]->SetAlpha(alpha);
}

void DGSpriteInstance::InvalidateState() {
    for (int i = 0; i < items.GetCount(); i++)
        items[i]->InvalidateState();
}

void DGSpriteInstance::SetDrawOnTop(bool onTop) {
    drawOnTop = onTop;
    for (int i = 0; i < items.GetCount(); i++)
        items[i]->SetDrawOnTop(onTop);
}

void DGSpriteInstance::SetLevel(int levelID) {
    // A missing engine or unknown level ID leaves the instance without a level; the layer, taken
    // from the old level, is always forgotten.
    level = engine ? engine->GetLevel(levelID) : nullptr;
    layer = nullptr;
}

void DGSpriteInstance::SetLayer(int index) {
    // Without a level the old layer is kept.
    if (level) layer = level->GetLayer(index);
}

void DGSpriteInstance::TargetLost(DGLevel *lostLevel, DGLayer *lostLayer) {
    // A lost layer matches only the instance's own layer; a lost level without a layer matches
    // only an instance on that level that has no layer set.
    bool lost = lostLayer ? layer == lostLayer : (lostLevel && level == lostLevel && !layer);
    if (!lost) return;
    level = nullptr;
    layer = nullptr;
}

void DGSpriteInstance::DuplicateSpriteData(DGSpriteInstance *other, float x, float y) {
    // Instances of different sprite objects have different item trees, so nothing is copied
    // between them; copying onto itself is skipped too.
    if (!other || other == this || !spriteObject || other->spriteObject != spriteObject) return;
    horzFlip = other->horzFlip;
    visible = other->visible;
    drawOnTop = other->drawOnTop;
    userInt = other->userInt;
    // Read before anything changes: each item receives the move from the old place to the new one,
    // so other at (100, 50) and a target of (130, 50) give (30, 0).
    float ox = other->GetX(), oy = other->GetY();
    // Matched by definition: the two may have been built from different
    // stages of the same object.
    for (int i = 0; i < items.GetCount(); i++)
        if (DGSpriteItemInstance *from = other->FindByDefinition(items[i]->item))
            items[i]->Duplicate(from, x - ox, y - oy);
    // The primary item's offset is then set to the target outright, so the instance ends at (x, y)
    // whatever offset was copied.
    if (primaryItem) {
        primaryItem->offsetX = x;
        primaryItem->offsetY = y;
    }
    ComputeAllItemCoords();
}

bool DGSpriteInstance::CompareByID(void *a, void *b) {
    // The instance list uses this as its equality test.
    return static_cast<DGSpriteInstance *>(a)->GetInstanceID() ==
           static_cast<DGSpriteInstance *>(b)->GetInstanceID();
}

// ---- DGSpriteInstanceList ----

DGSpriteInstanceList::DGSpriteInstanceList(DGSpriteInstances *o, int objectID)
    : owner(o), instances(1, false, false), spriteObjectID(objectID), container(nullptr) {
    // The empty callback lets the list remove itself once its last instance goes; the deleter
    // makes deleting a node delete its instance.
    instances.SetEquals(DTTestFunc(&DGSpriteInstance::CompareByID));
    instances.SetOnEmpty(DTVoidFunc(this, &DGSpriteInstanceList::InstancesEmpty));
    instances.SetDeleter(DTDeleterFunc(&DGSpriteInstanceList::DeleteInstance));
}

void DGSpriteInstanceList::DeleteInstance(void **p) {
    auto *inst = static_cast<DGSpriteInstance *>(*p);
    *p = nullptr;
    if (!inst) return;
    // Cleared so the instance's destructor does not delete the node that is already being deleted.
    inst->listNode = nullptr; // its node is going already
    delete inst;
}

DGSpriteInstanceList::~DGSpriteInstanceList() {
    // The empty callback is dropped first, so clearing does not call InstancesEmpty and delete the
    // container node while this list is being destroyed.
    instances.SetOnEmpty(DTVoidFunc());
    instances.Clear();
}

void DGSpriteInstanceList::InstancesEmpty() {
    // Deleting the node is the last step, since this list may be gone after it.
    if (DTLinkedItemP<DGSpriteInstanceList *> *n = container) {
        container = nullptr;
        delete n; // the collection's owning list deletes this list
    }
}

DGSpriteInstance *DGSpriteInstanceList::NewSpriteInstance() {
    // At INT_MAX no unused ID is left, so creation stops rather than wrapping.
    if (!owner || DGSpriteInstances::LastInstanceID == INT_MAX) return nullptr;
    DGSpriteInstance *inst =
        owner->CreateSpriteInstance(DGSpriteInstances::LastInstanceID, spriteObjectID);
    if (!inst) return nullptr;
    // A failed lookup or build is deleted before the counter moves, so it uses up no ID.
    if (!inst->GetSpriteObject() || !inst->BuildItemInstances()) {
        delete inst;
        return nullptr;
    }
    // The ID is used up from here on, even when adding the node then fails.
    DGSpriteInstances::LastInstanceID++;
    try {
        // AddNode may throw bad_alloc; the instance is then in no list, so it is deleted directly.
        inst->listNode = instances.AddNode(inst);
    } catch (std::bad_alloc const &) {
        delete inst;
        return nullptr;
    }
    return inst;
}

DGSpriteInstance *DGSpriteInstanceList::Get(int instanceID) {
    for (auto *n = instances.GetHead(); n; n = n->GetNext())
        if (n->GetItem()->GetInstanceID() == instanceID) return n->GetItem();
    return nullptr;
}

DGSpriteInstance *DGSpriteInstanceList::GetByIndex(int index) {
    auto *n = instances.GetNodeAt(index);
    return n ? n->GetItem() : nullptr;
}

bool DGSpriteInstanceList::Remove(int instanceID) {
    return Remove(Get(instanceID));
}

bool DGSpriteInstanceList::Remove(DGSpriteInstance *instance) {
    if (!instance) return false;
    for (auto *n = instances.GetHead(); n; n = n->GetNext()) {
        if (n->GetItem() == instance) {
            // This may delete the list itself: nothing of it is used after.
            instance->Delete();
            return true;
        }
    }
    return false;
}

void DGSpriteInstanceList::Update() {
    for (auto *n = instances.GetHead(); n; n = n->GetNext())
        n->GetItem()->Update();
}

// ---- DGSpriteInstances ----

DGSpriteInstances::DGSpriteInstances(DGraphicsEngine *e) : engine(e), lists(1, false, false) {}

DGSpriteInstances::~DGSpriteInstances() {
    lists.Clear();
}

DGSpriteInstance *DGSpriteInstances::CreateSpriteInstance(int instanceID, int spriteObjectID) {
    return new (std::nothrow) DGSpriteInstance(engine, instanceID, spriteObjectID);
}

DGSpriteInstanceList *DGSpriteInstances::FindList(int spriteObjectID) {
    for (auto *n = lists.GetHead(); n; n = n->GetNext())
        if (n->GetItem()->GetSpriteObjectID() == spriteObjectID) return n->GetItem();
    return nullptr;
}

DGSpriteInstance *DGSpriteInstances::NewSpriteInstance(int spriteObjectID) {
    DGSpriteInstanceList *list = FindList(spriteObjectID);
    // A list is created and linked in for the sprite object on first use, before it holds any
    // instance.
    if (!list) {
        list = new (std::nothrow) DGSpriteInstanceList(this, spriteObjectID);
        if (!list) return nullptr;
        try {
            list->SetContainer(lists.AddNode(list));
        } catch (std::bad_alloc const &) {
            delete list;
            return nullptr;
        }
    }
    DGSpriteInstance *inst = list->NewSpriteInstance();
    // A list that never held an instance does not stay behind.
    if (!inst && list->GetNumSpriteInstances() == 0) list->InstancesEmpty();
    return inst;
}

DGSpriteInstance *DGSpriteInstances::Get(int instanceID) {
    for (auto *n = lists.GetHead(); n; n = n->GetNext())
        if (DGSpriteInstance *i = n->GetItem()->Get(instanceID)) return i;
    return nullptr;
}

DGSpriteInstance *DGSpriteInstances::Get(int spriteObjectID, int instanceID) {
    DGSpriteInstanceList *list = FindList(spriteObjectID);
    return list ? list->Get(instanceID) : nullptr;
}

DGSpriteInstance *DGSpriteInstances::GetByIndex(int spriteObjectID, int index) {
    DGSpriteInstanceList *list = FindList(spriteObjectID);
    return list ? list->GetByIndex(index) : nullptr;
}

int DGSpriteInstances::GetNumSpriteInstances(int spriteObjectID) {
    DGSpriteInstanceList *list = FindList(spriteObjectID);
    return list ? list->GetNumSpriteInstances() : 0;
}

bool DGSpriteInstances::Remove(int instanceID) {
    // Searches every list; Delete then removes the instance from its own list, which may take that
    // list away too.
    DGSpriteInstance *i = Get(instanceID);
    if (!i) return false;
    i->Delete();
    return true;
}

bool DGSpriteInstances::Remove(int spriteObjectID, int instanceID) {
    DGSpriteInstanceList *list = FindList(spriteObjectID);
    return list && list->Remove(instanceID);
}

bool DGSpriteInstances::Remove(DGSpriteInstance *instance) {
    if (!instance) return false;
    // The list is found by the instance's sprite object ID; an instance not in that list gives
    // false.
    DGSpriteInstanceList *list = FindList(instance->GetSpriteObjectID());
    return list && list->Remove(instance);
}

void DGSpriteInstances::Update() {
    for (auto *n = lists.GetHead(); n; n = n->GetNext())
        n->GetItem()->Update();
}

void DGSpriteInstances::Clear() {
    lists.Clear();
}
