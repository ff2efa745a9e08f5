// Levels: stacks of tile-map layers over a level file model, bound to the
// viewports that show them.
#pragma once

#include <cstdio>

#include "core/DGBaseObject.h"
#include "core/DGBoundObjectBase.h"
#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"
#include "platform/win32/Win32Types.h"

class DGraphicsEngine;
class DGLayer;
class DGTileSet;
class DGViewPort;
class DLevel;
class DLevelHeader;
class DLayers;

// The camera position type stored with a level; its meaning is the game's.
typedef int DLayerInitialViewType;

// A level: a stack of layers (index 0 in front) over one level file model,
// shown by the viewports bound to it.
class DG_API DGLevel : public virtual DGBoundObjectBase {
public:
    DGLevel(DGraphicsEngine *engine, int id);
    ~DGLevel() override;

    virtual bool InsertLayer(int index, int tileSetInternalID, int width, int height);
    virtual bool DeleteLayer(int index);
    // Takes the layer out and puts it back before the one at `to` (which may
    // be the layer count: last); layer indexes follow list positions.
    virtual bool MoveLayer(int from, int to);
    virtual bool CopyLayer(int from, int to);
    virtual DGError BindToViewPort(int viewPortID);
    virtual DGError UnbindFromViewPort(int viewPortID);
    virtual DGError New(int internalID, int tileSetInternalID, int width, int height,
                        int layerCount);
    virtual DGError Load(char *file);
    virtual DGError Save(char *file);
    virtual void Update(DGViewPort *viewPort);
    virtual void Interpolate(DGViewPort *viewPort);
    virtual DGError Draw(int viewPortID);
    // After a camera jump: the next frame starts afresh, without a slide.
    virtual bool CameraMoved(DGViewPort *viewPort);

    int GetID() const { return id; }
    int GetInternalID() const { return internalID; }
    void SetInternalID(int v) {
        if (v >= 0) internalID = v;
    }
    int GetNumLayers() const { return layers.GetCount(); }
    DGLayer *GetLayer(int index) {
        return index >= 0 && index < layers.GetCount() ? layers[index] : nullptr;
    }
    // The primary layer follows the camera 1:1; the others follow it by their
    // scroll types.
    DGLayer *GetLayerPrimary() const { return primaryLayerObject; }
    int GetPrimaryLayer() const { return primaryLayer; }
    void SetPrimaryLayer(int index);
    // Stored in the level file and handed back; the engine never applies them.
    DLayerInitialViewType GetCameraPosType() const { return cameraPosType; }
    void SetCameraPosType(DLayerInitialViewType t) { cameraPosType = t; }
    tagPOINT GetInitialCameraPos() const { return initialCameraPos; }
    void SetInitialCameraPos(tagPOINT p) { initialCameraPos = p; }
    int GetTilesDrawn() const { return tilesDrawn; }
    int GetTilesCulled() const { return tilesCulled; }
    void AddTilesDrawn(int n) { tilesDrawn += n; }
    void AddTilesCulled(int n) { tilesCulled += n; }
    DLevel *GetFileModel() const { return fileModel; }
    int GetNumBoundViewPorts() const { return boundViewPorts.GetCount(); }
    int GetBindingCount(int viewPortID);

    // Wrapping is not saved in level files: layers start wrapping both ways.
    // With a layer index, that layer; without, the primary layer.
    void SetWrapping(int layer, bool horizontal, bool vertical);
    bool GetHorzWrapping(int layer);
    bool GetVertWrapping(int layer);
    void SetWrapping(bool horizontal, bool vertical);
    bool GetHorzWrapping();
    bool GetVertWrapping();

    // By tile coordinates (...XY...), or by a point in the viewport's pixels.
    unsigned short GetTileXYID(int x, int y, int layer);
    bool SetTileXYID(int x, int y, unsigned short id, int layer);
    DGLayer *GetTileXY(DGViewPort *viewPort, int x, int y, int layer, int *tileX, int *tileY);
    unsigned short GetTileID(DGViewPort *viewPort, int x, int y, int layer, int *tileX, int *tileY);
    bool SetTileID(DGViewPort *viewPort, int x, int y, unsigned short id, int layer);

    // Tells the file model about a tile set (its internal ID and tile count).
    bool RegisterTileSet(DGTileSet *tileSet);

protected:
    int ViewPortBound(int viewPortID);
    // The rendering mode's layer object; the base makes plain layers.
    virtual DGLayer *NewLayer();
    // Builds one engine layer per file layer after a successful New or Load.
    DGError BuildLayers();
    // Makes an engine layer for the file layer at index and inserts it there.
    bool AddLayerObject(int index);
    void TakeHeader();
    void ReindexLayers();
    void DropFileModel();

    int id;
    int internalID;
    DTVectorP<DGLayer *> layers;
    int primaryLayer;
    DLayerInitialViewType cameraPosType;
    tagPOINT initialCameraPos;
    bool drawInReverse;
    DGLayer *primaryLayerObject;
    DGLayer *currentLayer;
    int drawPosition;
    DTVector<DGBoundViewPort> boundViewPorts;
    DLevel *fileModel;
    FILE *openFile;
    DLevelHeader *header;
    DLayers *fileLayers;
    DGTileSet *tileSet;
    int tilesDrawn, tilesCulled;
};

// The engine's levels, looked up by host ID (Save takes a position).
class DG_API DGLevels {
public:
    explicit DGLevels(DGraphicsEngine *engine);
    virtual ~DGLevels();
    DGLevels(DGLevels const &) = delete;
    DGLevels &operator=(DGLevels const &) = delete;

    virtual DGError New(int internalID, int tileSetInternalID, int width, int height,
                        int layerCount, int id);
    virtual DGError Load(char *file, int id);
    virtual DGError Save(char *file, int index);
    virtual void Free();
    virtual DGError Free(int id);

    DGLevel *Get(int id);
    DGLevel *GetInternal(int id) { return Get(id); }
    DGLevel *GetIndex(int i) { return i >= 0 && i < levels.GetCount() ? levels[i] : nullptr; }
    int GetNumLevels() const { return levels.GetCount(); }

protected:
    // The rendering mode's level object; the base makes plain levels.
    virtual DGLevel *NewLevelObject(int id);
    void UnbindLevel(DGLevel *level);

    DGraphicsEngine *engine;
    DTVectorP<DGLevel *> levels;
};
