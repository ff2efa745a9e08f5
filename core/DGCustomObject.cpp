/*
 * Builds host-defined drawable objects and the per-type lists that own them: Init copies placement
 * and visibility from the host's data and binds the object to its target, and each list holds the
 * objects of one type.
 */
#include "core/DGCustomObject.h"

DGCustomObject::DGCustomObject() : DGBaseObject(nullptr, 0, 0) {}

DGCustomObject::DGCustomObject(DGraphicsEngine *engine, int typeID, int instanceID)
    : DGBaseObject(engine, typeID, instanceID) {}

DGError DGCustomObject::Init(DGCustomObjectInitData *init) {
    // A null pointer fails before any field is touched, so a rejected call leaves the object as it
    // was.
    if (!init) return DGError("Null Initialization Data Passed To Custom Object Creation Function");
    zOrder = init->zOrder;
    drawOnTop = init->drawOnTop;
    visible = init->visible;
    return BindToEngine(init->viewport, init->level, init->layer);
}

DGCustomObjectList::DGCustomObjectList() : typeID(0), objects(nullptr) {}

DGCustomObjectList::DGCustomObjectList(int id)
    : typeID(id), objects(new (std::nothrow) DTLinkedP<DGBaseObject *>(1, false, true)) {
    // With nothrow new a failed allocation leaves objects null, so GetObjects can return null and
    // the equality test is then never set.
    if (objects) objects->SetEquals(DTTestFunc(&DGBaseObject::Compare));
}

DGCustomObjectList::~DGCustomObjectList() {
    delete objects;
}

// Three-way comparison of two lists by type ID, giving -1, 0 or 1; a null on either side counts as
// equal.
int DGCustomObjectList::Sort(void *a, void *b) {
    if (!a || !b) return 0;
    int ta = static_cast<DGCustomObjectList *>(a)->typeID;
    int tb = static_cast<DGCustomObjectList *>(b)->typeID;
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}
