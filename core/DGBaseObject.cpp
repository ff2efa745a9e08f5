/*
 * Binds a drawable object to one place in the engine (the screen, a viewport, a level or a layer)
 * on an on-top or beneath side, and reports where it is bound. Each bind clears the viewPort,
 * level and layer links and then sets only those of the new target.
 * DGBoundObjectBase::BindToObject files the object by its z keys and stores the list node in
 * layerContainer and the leaf list in boundList. That node is the object's one tie to a draw list,
 * so Unbind, Rebind and the destructor all work by deleting or replacing it.
 */
#include "core/DGBaseObject.h"

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGViewPort.h"
#include "core/DGraphicsEngine.h"

DGBaseObject::DGBaseObject(DGraphicsEngine *e, int type, int id)
    : engine(e), instanceID(id), objectType(type), viewPort(nullptr), level(nullptr),
      layer(nullptr), visible(true), zOrder(0), drawOnTop(true), parentContainer(nullptr),
      layerContainer(nullptr), boundList(nullptr) {}

DGBaseObject::~DGBaseObject() {
    Unbind();
}

void DGBaseObject::Unbind() {
    // Deleting the node takes the object out of its leaf list; an object that was never bound has
    // no node, so nothing happens.
    if (DTLinkedItemP<DGBaseObject *> *n = layerContainer) {
        layerContainer = nullptr;
        boundList = nullptr;
        delete n;
    }
}

void DGBaseObject::Delete() {
    // An object held in an owner's list is released by deleting its node there. Without an owner
    // the object deletes itself.
    if (DTLinkedItemP<DGBaseObject *> *n = parentContainer) {
        parentContainer = nullptr;
        delete n; // the owning registry deletes this object
        return;
    }
    delete this;
}

// A vp below DGBindBeneath is a real viewport ID, and lvl gives its side. Otherwise vp is the
// screen's side and lvl must be DGBindOnTop: (DGBindBeneath, DGBindOnTop) binds beneath the screen
// with drawOnTop false.
bool DGBaseObject::BindToViewPort(unsigned int vp, unsigned int lvl) {
    viewPort = nullptr;
    level = nullptr;
    layer = nullptr;
    if (!engine) return false;
    if (vp < DGBindBeneath) {
        DGViewPort *v = engine->GetViewPort(static_cast<int>(vp));
        if (!v) return false;
        drawOnTop = lvl == DGBindOnTop;
        viewPort = v;
        v->BindToObject(this);
        return true;
    }
    if (lvl != DGBindOnTop) return false;
    drawOnTop = vp == DGBindOnTop;
    engine->BindToObject(this);
    return true;
}

// A ly of DGBindOnTop or DGBindBeneath binds to the level itself on that side. Any other value is
// a layer index, and drawOnTop is left as it was.
bool DGBaseObject::BindToLevel(unsigned int lvl, unsigned int ly) {
    viewPort = nullptr;
    level = nullptr;
    layer = nullptr;
    DGLevel *l = engine ? engine->GetLevel(static_cast<int>(lvl)) : nullptr;
    if (!l) return false;
    if (ly == DGBindOnTop || ly == DGBindBeneath) {
        drawOnTop = ly == DGBindOnTop;
        level = l;
        l->BindToObject(this);
        return true;
    }
    DGLayer *target = l->GetLayer(static_cast<int>(ly));
    if (!target) return false;
    level = l;
    layer = target;
    target->BindToObject(this);
    return true;
}

DGError DGBaseObject::BindToEngine(unsigned int vp, unsigned int lvl, unsigned int ly) {
    // A real level ID goes to BindToLevel; a pseudo ID in lvl means a viewport or the screen, with
    // lvl carrying the side.
    bool ok = lvl < DGBindBeneath ? BindToLevel(lvl, ly) : BindToViewPort(vp, lvl);
    if (!ok)
        return DGError("Failed to Bind Object to Level or Viewport.\nViewport: %u  Level: %u  "
                       "Layer: %u",
                       vp, lvl, ly);
    return DGError();
}

// The three getters give IDs in the form BindToEngine takes, with -1 and -2 for the two pseudo
// IDs, so a binding can be repeated from them.
int DGBaseObject::GetViewPortID() {
    if (viewPort) return viewPort->GetID();
    if (level) return -1;
    return drawOnTop ? -1 : -2;
}

int DGBaseObject::GetLevelID() {
    if (viewPort) return drawOnTop ? -1 : -2;
    return level ? level->GetID() : -1;
}

int DGBaseObject::GetLayerID() {
    if (viewPort || !level) return -1;
    if (layer) return layer->GetIndex();
    return drawOnTop ? -1 : -2;
}

void DGBaseObject::SetDrawOnTop(bool onTop) {
    drawOnTop = onTop;
    // An object that is not bound anywhere keeps the flag for its next binding.
    if (!layerContainer) return;
    // Each branch rebinds to the same target with the new side: in lvl for a viewport, in vp for
    // the screen, in ly for a level. A layer rebind keeps the drawOnTop just set.
    const unsigned int side = onTop ? DGBindOnTop : DGBindBeneath;
    if (viewPort) {
        BindToEngine(static_cast<unsigned>(viewPort->GetID()), side, DGBindOnTop);
    } else if (!level) {
        BindToEngine(side, DGBindOnTop, DGBindOnTop);
    } else if (!layer) {
        BindToEngine(DGBindOnTop, static_cast<unsigned>(level->GetID()), side);
    } else {
        BindToEngine(DGBindOnTop, static_cast<unsigned>(level->GetID()),
                     static_cast<unsigned>(layer->GetIndex()));
    }
}

void DGBaseObject::Rebind(int which) {
    // Only a change of the third z key is handled: the object moves between leaves under the same
    // second-key list, which is its current leaf's parent.
    if (which != 3 || !layerContainer || !boundList) return;
    DGBoundObjectList *k2 = boundList->GetParent();
    if (!k2) return;
    DGBoundObjectList *leaf = k2->SubList(GetZOrder3());
    DTLinkedItemP<DGBaseObject *> *old = layerContainer;
    // Into the new leaf first, so the k2 list never empties in between.
    SetLayerContainer(leaf->GetObjects()->AddNode(this), leaf);
    // If the key is unchanged, the new node lands in the same leaf, so deleting the old one last
    // never empties it.
    delete old;
}

bool DGBaseObject::Compare(void *a, void *b) {
    return static_cast<DGBaseObject *>(a)->instanceID == static_cast<DGBaseObject *>(b)->instanceID;
}

bool DGBaseObject::LessThanByInstanceID(void *a, void *b) {
    // Negated in 32-bit arithmetic: a greater ID sorts first.
    unsigned int na = 0u - static_cast<unsigned int>(static_cast<DGBaseObject *>(a)->instanceID);
    unsigned int nb = 0u - static_cast<unsigned int>(static_cast<DGBaseObject *>(b)->instanceID);
    // For example, IDs 3 and 5 give -3 and -5, so 5 sorts before 3; INT_MIN negates to itself and
    // sorts before every other ID.
    return static_cast<int>(na) < static_cast<int>(nb);
}

// An object bound to a viewport is offset by that viewport's rect, and one bound to the screen
// keeps its coordinates.
DGPointReal DGBaseObject::ConvertCoords(DRect r) {
    if (viewPort) {
        tagRECT vr = viewPort->GetRect();
        return DGPointReal(r.left + vr.left, r.top + vr.top);
    }
    if (!level) return DGPointReal(r.left, r.top);
    // Level and layer positions land in the viewport being drawn; a layer
    // first places them relative to its view, with parallax and wrapping.
    DGViewPort *current = engine ? engine->GetCurrentViewPort() : nullptr;
    // With no current viewport the offset is zero.
    tagRECT vr = current ? current->GetRect() : tagRECT{0, 0, 0, 0};
    if (layer)
        return DGPointReal(layer->ViewportizeX(r.left, r.right - r.left) + vr.left,
                           layer->ViewportizeY(r.top, r.bottom - r.top) + vr.top);
    return DGPointReal(r.left + vr.left, r.top + vr.top);
}
