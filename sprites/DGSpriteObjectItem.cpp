/*
 * Holds one item's definition: its place relative to its parent, its angle in degrees with cached
 * radians, its scale and flip, its animation sequences and its child items. DGSpriteObject
 * attaches children through AddChild and looks items up through FindChild, which searches this
 * subtree depth first.
 */
#include "sprites/DGSpriteObjectItem.h"

#include <new>

DGSpriteObjectItem::DGSpriteObjectItem(DGraphicsEngine *e, int itemID, int z)
    : engine(e), id(itemID), x(0), y(0), angle(0.0f), scaleX(1.0f), scaleY(1.0f), horzFlip(false),
      zOrder(z), sequences(4, 1, 0), children(4, 1, 0), radians(0.0f) {}

DGSpriteObjectItem::~DGSpriteObjectItem() {
    children.Clear();
    sequences.Clear();
}

// The radian value is cached for readers; neither is wrapped, so 450 stays 450.
void DGSpriteObjectItem::SetAngle(float degrees) {
    angle = degrees;
    radians = static_cast<float>(degrees * 0.017453292519943295);
}

// The first match in depth-first order is returned, and this item itself can match.
DGSpriteObjectItem *DGSpriteObjectItem::FindChild(int wanted) {
    if (id == wanted) return this;
    for (int i = 0; i < children.GetCount(); i++)
        if (DGSpriteObjectItem *found = children[i]->FindChild(wanted)) return found;
    return nullptr;
}

bool DGSpriteObjectItem::AddChild(DGSpriteObjectItem *child) {
    return child && children.Add(child) != children.GetNullItem();
}

DGSpriteAnimSequence *DGSpriteObjectItem::CreateSpriteAnimSequence(int sequenceID,
                                                                   int defaultSpriteID,
                                                                   DGSpriteAnimSequenceType type) {
    // An existing sequence ID is refused before anything is allocated.
    if (GetSpriteAnimSequence(sequenceID)) return nullptr;
    auto *s = new (std::nothrow) DGSpriteAnimSequence(sequenceID, type, engine);
    if (!s) return nullptr;
    // A rejected default sprite or a failed Add deletes the new sequence, so nothing is kept.
    if (!s->SetDefaultSprite(defaultSpriteID) || sequences.Add(s) == sequences.GetNullItem()) {
        delete s;
        return nullptr;
    }
    return s;
}

DGSpriteAnimSequence *DGSpriteObjectItem::GetSpriteAnimSequence(int sequenceID) {
    for (int i = 0; i < sequences.GetCount(); i++)
        if (sequences[i]->GetSequenceID() == sequenceID) return sequences[i];
    return nullptr;
}

// False when the sequence is unknown or the frame's adjustment cannot be set.
bool DGSpriteObjectItem::SetAnimSequenceChildPos(int sequenceID, int frameIndex, int childID,
                                                 int cx, int cy) {
    DGSpriteAnimSequence *s = GetSpriteAnimSequence(sequenceID);
    return s && s->SetAnimFrameChildCoordAdj(frameIndex, childID, DGPointInt(cx, cy));
}

// Orders items by ascending z-order value.
int DGSpriteObjectItem::SortByZOrder(void *a, void *b) {
    int za = static_cast<DGSpriteObjectItem *>(a)->zOrder;
    int zb = static_cast<DGSpriteObjectItem *>(b)->zOrder;
    return za < zb ? -1 : (za > zb ? 1 : 0);
}
