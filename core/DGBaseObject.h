// Everything drawn besides the tile maps: sprite item instances, text areas,
// overlays and the host's custom objects.
#pragma once

#include "core/DGBoundObjectBase.h"
#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "base/DTLinkedP.h"

class DGViewPort;
class DGLevel;
class DGLayer;

// Object type codes; custom objects carry their registered type ID.
enum : int {
    DGObjectTypeNone = -1,
    DGObjectTypeSpriteItemInstance = -2,
    DGObjectTypeOverlay = -3,
    DGObjectTypeTextArea = -4
};

// Binding pseudo IDs, passed as unsigned.
const unsigned int DGBindOnTop = 0xFFFFFFFFu;   // -1
const unsigned int DGBindBeneath = 0xFFFFFFFEu; // -2

// An interpolatable state.
class DG_API DGStateBase {
public:
    virtual ~DGStateBase() {}
    virtual void InterpolateState(DGStateBase *from, DGStateBase *to, float amount) = 0;
};

// A viewport showing a level, with a count of bindings.
class DG_API DGBoundViewPort {
public:
    int viewPortID;
    int count;
    DGBoundViewPort() : viewPortID(-1), count(0) {}
    DGBoundViewPort(int id) : viewPortID(id), count(1) {}
    // The level searches by ID itself; these never match.
    bool operator==(DGBoundViewPort const &) const { return false; }
    bool operator<(DGBoundViewPort const &) const { return false; }
    bool operator>(DGBoundViewPort const &) const { return false; }
};

// Where a child sprite object item sits in an animation frame.
class DG_API DGChildSOICoord {
public:
    int index;
    DGPointInt coord;
    DGChildSOICoord() : index(-1), coord(0, 0) {}
};

// Anything the engine draws: bound beneath or on top of the screen, a viewport,
// a level or a layer, and ordered there by its z keys.
class DG_API DGBaseObject {
public:
    DGBaseObject(DGraphicsEngine *engine, int objectType, int instanceID);
    virtual ~DGBaseObject();
    DGBaseObject(DGBaseObject const &) = delete;
    DGBaseObject &operator=(DGBaseObject const &) = delete;

    virtual int GetZOrder2() { return 0; }
    virtual int GetZOrder3() { return 0; }
    virtual void SetDrawOnTop(bool onTop);
    virtual void Delete();
    virtual bool Draw() { return false; }

    DGError BindToEngine(unsigned int viewport, unsigned int level, unsigned int layer);
    bool BindToViewPort(unsigned int viewport, unsigned int level);
    bool BindToLevel(unsigned int level, unsigned int layer);
    void Rebind(int level);

    int GetViewPortID();
    int GetLevelID();
    int GetLayerID();

    int GetInstanceID() const { return instanceID; }
    int GetObjectType() const { return objectType; }
    DGraphicsEngine *GetEngine() const { return engine; }
    DGViewPort *GetViewPort() const { return viewPort; }
    DGLevel *GetLevel() const { return level; }
    DGLayer *GetLayer() const { return layer; }
    bool GetVisibility() const { return visible; }
    void SetVisibility(bool v) { visible = v; }
    int GetZOrder() const { return zOrder; }
    bool GetDrawOnTop() const { return drawOnTop; }
    DTLinkedItemP<DGBaseObject *> *GetParentContainer() const { return parentContainer; }
    void SetParentContainer(DTLinkedItemP<DGBaseObject *> *node) { parentContainer = node; }
    DTLinkedItemP<DGBaseObject *> *GetLayerContainer() const { return layerContainer; }
    DGBoundObjectList *GetBoundList() const { return boundList; }
    void SetLayerContainer(DTLinkedItemP<DGBaseObject *> *node, DGBoundObjectList *list) {
        layerContainer = node;
        boundList = list;
    }

    static bool Compare(void *a, void *b);
    static bool LessThanByInstanceID(void *a, void *b);

protected:
    DGPointReal ConvertCoords(DRect r);
    void Unbind();

    DGraphicsEngine *engine;
    int instanceID;
    int objectType;
    DGViewPort *viewPort;
    DGLevel *level;
    DGLayer *layer;
    bool visible;
    int zOrder;
    bool drawOnTop;
    DTLinkedItemP<DGBaseObject *> *parentContainer;
    DTLinkedItemP<DGBaseObject *> *layerContainer;
    DGBoundObjectList *boundList;
};
