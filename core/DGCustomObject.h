// Host-defined drawable object kinds.
#pragma once

#include "core/DGBaseObject.h"
#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DTLinkedP.h"

class DGraphicsEngine;
class DGCustomObject;

// Describes one kind of custom object. The host derives from it and registers
// it; the engine keeps and owns a copy.
class DG_API DGCustomObjectType {
public:
    explicit DGCustomObjectType(int typeID = 0) : typeID(typeID) {}
    virtual ~DGCustomObjectType() {}
    virtual DGCustomObjectType *Copy() = 0;
    virtual DGCustomObject *CreateObject(DGraphicsEngine *engine) = 0;
    int GetTypeID() const { return typeID; }

    int typeID;
};

// Plain data; the default constructor leaves the fields unset.
class DG_API DGCustomObjectInitData {
public:
    DGCustomObjectInitData() {}
    DGCustomObjectInitData(unsigned int viewport, unsigned int level, unsigned int layer,
                           int zOrder, bool drawOnTop, bool visible)
        : viewport(viewport), level(level), layer(layer), zOrder(zOrder), drawOnTop(drawOnTop),
          visible(visible) {}

    unsigned int viewport;
    unsigned int level;
    unsigned int layer;
    int zOrder;
    bool drawOnTop;
    bool visible;
};

// Base of the host's own drawable objects; made through their registered type.
class DG_API DGCustomObject : public DGBaseObject {
    friend class DGraphicsEngine;

protected:
    DGCustomObject();
    DGCustomObject(DGraphicsEngine *engine, int typeID, int instanceID);
    virtual DGError Init(DGCustomObjectInitData *init);
};

// The objects of one custom type, owned.
class DG_API DGCustomObjectList {
public:
    DGCustomObjectList();
    explicit DGCustomObjectList(int typeID);
    ~DGCustomObjectList();
    DGCustomObjectList(DGCustomObjectList const &) = delete;
    DGCustomObjectList &operator=(DGCustomObjectList const &) = delete;

    int GetTypeID() const { return typeID; }
    DTLinkedP<DGBaseObject *> *GetObjects() { return objects; }
    static int Sort(void *a, void *b);

private:
    int typeID;
    DTLinkedP<DGBaseObject *> *objects;
};
