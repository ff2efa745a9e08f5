// A layer of the accelerated mode. For every viewport it is bound to, the
// layer keeps one vertex buffer with a quad per cell of its map (plus, on a
// wrapping axis, a margin of one viewport's worth of repeated cells) and, per
// tile index, the sorted rows and cells that show that tile. Drawing moves the
// whole buffer by the layer's camera and, per tile with visible cells, sets
// its texture once and draws each visible cell, found by binary search.
#pragma once

#include <vector>

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGLayer.h"
#include "core/DGraphicsEngine.h"
#include "render_d3d/DGBoundObjectBaseDirect3D.h"

class DGDirect3DVertexBuffer;
class DGraphicsEngineDirect3D;
class DGLevelDirect3D;
class DGLayerDirect3D;

// What the host's tile callback gets in this mode: the tile (after its
// animation) and the first vertex of the cell's quad in the layer's buffer,
// which is bound to stream 0 with the layer's world transform set.
struct DGDrawTileInfoD3D : DGDrawTileInfo {
    int firstVertex;
};

// A cell of a row: its left edge in layer pixels and its first vertex.
struct DGLayerTileListItemDimension2 {
    explicit DGLayerTileListItemDimension2(float key = 0) : x(key) {}
    float x;
    int firstVertex = 0;
};

// A row of cells showing one tile: its top in layer pixels.
struct DGLayerTileListItemDimension1 {
    explicit DGLayerTileListItemDimension1(float key = 0) : y(key) {}
    float y;
    std::vector<DGLayerTileListItemDimension2> cells; // ascending x
};

// The cells of one tile index, row by row.
struct DGLayerTileList {
    std::vector<DGLayerTileListItemDimension1> rows; // ascending y
};

// One layer's buffer for one viewport.
class DG_API DGLayerVBuffer {
public:
    explicit DGLayerVBuffer(int viewPortID) : viewPortID(viewPortID) {}
    ~DGLayerVBuffer();
    DGLayerVBuffer(DGLayerVBuffer const &) = delete;
    DGLayerVBuffer &operator=(DGLayerVBuffer const &) = delete;

    // Builds the buffer and the tile lists from the layer's map as it is now.
    DGError CreateVBuffer(DGraphicsEngineDirect3D *engine, DGLevelDirect3D *level,
                          DGLayerDirect3D *layer, unsigned long fvf, unsigned long stride,
                          unsigned long texCoordOffset);
    // Writes the vertices when the buffer needs them; false when it cannot.
    bool Update();
    bool UpdateTileLists();

    int GetViewPortID() const { return viewPortID; }
    // False until CreateVBuffer succeeds (it cannot while the device is lost).
    bool IsBuilt() const { return built; }
    DGDirect3DVertexBuffer *GetVertexBuffer() const { return vertexBuffer; }
    int GetColumns() const { return columns; }
    int GetRows() const { return rows; }
    std::vector<DGLayerTileList> const &GetTileLists() const { return tileLists; }
    long long GetMemUsed() const;

private:
    void Release();

    DGraphicsEngineDirect3D *engine = nullptr;
    DGLevelDirect3D *level = nullptr;
    DGLayerDirect3D *layer = nullptr;
    int viewPortID;
    DGDirect3DVertexBuffer *vertexBuffer = nullptr;
    bool built = false;
    int tileWidth = 0, tileHeight = 0;
    int columns = 0, rows = 0;
    float maxU = 1, maxV = 1; // the tile's part of its (even-sized) texture
    std::vector<DGLayerTileList> tileLists;
    unsigned long texCoordOffset = 12;
};

// A tile-map layer drawn through Direct3D.
class DG_API DGLayerDirect3D : public DGLayer, public DGBoundObjectBaseDirect3D {
public:
    static constexpr unsigned long StageConfigure = 0x80000000u;
    static constexpr unsigned long StageSetTexture = 0x40000000u;

    DGLayerDirect3D(DGraphicsEngine *engine, DGLevel *level);
    ~DGLayerDirect3D() override;

    DGError BindToViewPort(int viewPortID) override;
    DGError UnbindFromViewPort(int viewPortID) override;
    DGError Draw(int viewPortID) override;
    DGError AfterEffects() override { return DGError(); }

    // A host vertex format for new and existing buffers; positions go at byte
    // 0 and two float texture coordinates at texCoordOffset. A vertex without
    // room for both is refused and nothing changes.
    DGError SetVBufferType(unsigned long fvf, unsigned long stride, unsigned long texCoordOffset);
    void SetTileTextureStage(unsigned long stage, bool configureStage, bool setTexture);
    unsigned long GetTileTextureStage() const { return tileTextureStage; }
    DGLayerVBuffer *GetVBuffer(int viewPortID);
    long long GetVBufferMemUsed();

    // For the buffers: the layer's map and the tile shown after animation.
    DGTile *ActualTile(DGTile *tile, unsigned short *id) { return ComputeActualTile(tile, id); }

protected:
    int FindVBuffer(int viewPortID);

    DGLevelDirect3D *ownerLevel;
    std::vector<DGLayerVBuffer *> vertexBuffers; // owned, one per bound viewport
    unsigned long tileTextureStage = StageConfigure | StageSetTexture;
    unsigned long vertexFVF = 0x102;
    unsigned long vertexStride = 20;
    unsigned long texCoordOffset = 12;
};
