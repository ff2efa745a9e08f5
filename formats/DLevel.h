// In-memory model of a level file: a header and a stack of tile-map layers,
// each with scrolling parameters and a settings block.
#pragma once

#include <cstdio>

#include "base/DGExport.h"
#include "base/DGTileCell.h"
#include "base/DGTypes.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"

class DHuffman;
class DLevel;

// Kept as plain ints: their values belong to the engine's levels and layers.
typedef int DLayerInitialViewType;
typedef int DLayerScrollType;
// How a layer other than the primary one follows the camera on an axis (the
// primary layer always follows it 1:1). Other values hold the layer still.
enum : DLayerScrollType {
    DLayerScrollFixed = 0,
    DLayerScrollProportional = 2, // its far edge shows when the primary layer's does
    DLayerScrollConstant = 3,     // camera times the layer's constant scroll / 1000
};
typedef int DTileSettingsFlagType; // bit number 0 to 15 of a cell's settings

// A tile set a level may use: internal ID and number of tiles.
class DG_API DTileSetInfo {
public:
    DTileSetInfo() : id(-1), numTiles(0) {}
    DTileSetInfo(int tsID, int tiles)
        : id(tsID >= 0 ? tsID : -1), numTiles(tiles > 0 ? tiles : 0) {}
    bool SetID(int v) {
        if (v < 0) return false;
        id = v;
        return true;
    }
    bool SetNumTiles(int v) {
        if (v < 1) return false;
        numTiles = v;
        return true;
    }
    int GetID() const { return id; }
    int GetNumTiles() const { return numTiles; }

private:
    int id;
    int numTiles;
};

// Which columns of one row hold tiles (first and last), or that none does.
class DG_API DLayerRowInfo {
public:
    bool empty = true;
    int first = 0;
    int last = 0;
};

// A level file's header: level ID, primary layer, initial view.
class DG_API DLevelHeader {
public:
    static constexpr unsigned int Magic = 0xFEDCBA01u;

    explicit DLevelHeader(DLevel *owner);

    bool New(int id);
    bool Read(FILE *f);
    bool Write(FILE *f);
    bool ChangeID(int id);
    bool ChangePrimaryLayer(int index);
    bool ChangeInitialViewType(DLayerInitialViewType type);
    bool ChangeInitialView(unsigned int x, unsigned int y);

    int GetID() const { return id; }
    int GetPrimaryLayer() const { return primaryLayer; }
    DLayerInitialViewType GetInitialViewType() const { return initialViewType; }
    unsigned int GetInitialViewX() const { return initialViewX; }
    unsigned int GetInitialViewY() const { return initialViewY; }
    bool CreatedSuccessfully() const { return created; }
    bool IsInitialized() const { return initialized; }

private:
    DLevel *owner;
    bool created;
    bool initialized;
    int id;
    int primaryLayer;
    DLayerInitialViewType initialViewType;
    unsigned int initialViewX;
    unsigned int initialViewY;
};

// One layer of a level file: tile map, tile set ID, scroll types, offsets and
// its settings block.
class DG_API DLayer {
public:
    static constexpr unsigned int NoTile = DGNoTile;
    // Largest tile map one layer may hold (256 MiB of cells); also the most
    // rows a layer may have.
    static constexpr unsigned long long MaxCells = 1ull << 26;

    explicit DLayer(DLevel *owner);
    ~DLayer();
    DLayer(DLayer const &) = delete;
    DLayer &operator=(DLayer const &) = delete;

    bool New(unsigned int width, unsigned int height, unsigned int tileSetID,
             DLayerScrollType scrollTypeX, DLayerScrollType scrollTypeY, DPoint relativeOffset,
             DPoint constantScroll);
    bool Read(FILE *f);
    bool Write(FILE *f);
    // An independent copy: own map, settings block and row information.
    DLayer *Clone() const;

    unsigned int GetTile(int col, int row) const;
    unsigned int GetTileID(int col, int row) const;
    unsigned int GetTileSettings(int col, int row) const;
    bool SetTile(int col, int row, unsigned int value);
    bool SetTileID(int col, int row, unsigned short id);
    bool SetTileSettings(int col, int row, unsigned short settings);
    bool GetTileSettingsFlag(int col, int row, DTileSettingsFlagType flag) const;
    bool SetTileSettingsFlag(int col, int row, DTileSettingsFlagType flag, bool on);
    bool FlipTileSettingsFlag(int col, int row, DTileSettingsFlagType flag);

    bool ChangeDimensions(unsigned int width, unsigned int height);
    bool InsertRow(unsigned int index, unsigned int count);
    bool InsertCol(unsigned int index, unsigned int count);
    bool DeleteRow(unsigned int index, unsigned int count);
    bool DeleteCol(unsigned int index, unsigned int count);
    bool ChangeTileSetID(unsigned int id);
    bool ChangeScrollTypeX(DLayerScrollType t);
    bool ChangeScrollTypeY(DLayerScrollType t);
    bool ChangeRelativeOffset(DPoint p);
    bool ChangeConstantScroll(DPoint p);

    unsigned int GetWidth() const { return width; }
    unsigned int GetHeight() const { return height; }
    unsigned int GetTileSetID() const { return tileSetID; }
    DLayerScrollType GetScrollTypeX() const { return scrollTypeX; }
    DLayerScrollType GetScrollTypeY() const { return scrollTypeY; }
    DPoint GetRelativeOffset() const { return relativeOffset; }
    DPoint GetConstantScroll() const { return constantScroll; }
    unsigned int *GetSettings() const { return settings; }
    // Number of words in the settings block, first word included.
    unsigned int GetSettingsSize() const { return settings ? 1 + (settings[0] & 0x3FF) : 0; }
    unsigned int *GetTileMap() const { return tileMap; }
    // Takes ownership of block (1 + the low 10 bits of its first word words).
    void SetSettings(unsigned int *block);
    DLayerRowInfo *GetRowInfo(unsigned int row) const;
    bool CreatedSuccessfully() const { return created; }
    bool IsInitialized() const { return initialized; }

protected:
    friend class DLayers;
    // Tile count of this layer's tile set; -1 when the level does not know it.
    int TileCount() const;
    bool ValidTileID(unsigned int id) const;
    bool Inside(int col, int row) const;
    void ComputeRows(unsigned int first, unsigned int count);
    bool CellsValid() const;
    // Reads the record of a layer that follows others whose maps and rows
    // claim claimedWords already: the stream after the records must be able
    // to code them all before this one's are allocated.
    bool Read(FILE *f, unsigned long long claimedWords);

    DLevel *owner;
    bool created;
    bool initialized;
    unsigned int width;
    unsigned int height;
    unsigned int tileSetID;
    DLayerScrollType scrollTypeX;
    DLayerScrollType scrollTypeY;
    DPoint relativeOffset;
    DPoint constantScroll;
    unsigned int *settings;
    unsigned int *tileMap;
    DLayerRowInfo *rowInfo;
};

// The layers of a level file, in order.
class DG_API DLayers {
public:
    // Cells and row records of all layers together that a file may ask for,
    // in 32-bit words (1 GiB).
    static constexpr unsigned long long MaxTotalCells = 1ull << 28;

    explicit DLayers(DLevel *owner);
    ~DLayers();
    DLayers(DLayers const &) = delete;
    DLayers &operator=(DLayers const &) = delete;

    bool New(int tileSetID, unsigned int width, unsigned int height, unsigned int count);
    bool Add(int index, unsigned int width, unsigned int height, int tileSetID,
             DLayerScrollType scrollTypeX, DLayerScrollType scrollTypeY, DPoint relativeOffset,
             DPoint constantScroll);
    bool Move(int from, int to);
    bool Copy(int from, int to);
    bool Remove(int index);
    int GetNumLayers() const { return initialized ? layers.GetCount() : 0; }
    DLayer *GetLayer(int index);
    bool Read(FILE *f);
    bool Write(FILE *f);
    // True when Write would produce a file that reads back.
    bool Writable() const;
    bool CreatedSuccessfully() const { return created; }
    bool IsInitialized() const { return initialized; }

private:
    void UseTileMaps(DHuffman *codec);
    void *MakeLayer();
    void *CopyLayer(void *layer, void *list);

    DLevel *owner;
    bool created;
    bool initialized;
    DTVectorP<DLayer *> layers;
};

// In-memory model of a level file; the only code that reads or writes the format.
class DG_API DLevel {
public:
    static constexpr int ClassVersion = 0;

    DLevel();
    ~DLevel();
    DLevel(DLevel const &) = delete;
    DLevel &operator=(DLevel const &) = delete;

    bool New(int id, int tileSetID, unsigned int width, unsigned int height,
             unsigned int layerCount);
    bool Read(FILE *f);
    bool Write(FILE *f);
    // Tile set IDs the file's layers use, in order of first appearance; null
    // when the file is not a readable level. The caller owns the result.
    static DTVector<int> *PeekAtNeededTileSetIDs(FILE *f);

    DTileSetInfo *GetTileSet(int id);
    bool AddTileSet(DTileSetInfo info);
    bool UpdateTileSet(DTileSetInfo info);
    bool RemoveTileSet(int id);
    int GetNumTileSets() const { return tileSets.GetCount(); }

    DLevelHeader *GetHeader() const { return header; }
    DLayers *GetLayers() const { return layers; }
    bool CreatedSuccessfully() const { return created; }
    bool IsInitialized() const { return initialized; }
    DHuffman *GetCodec() const { return codec; }

private:
    friend class DLayers;

    DLevelHeader *header;
    DLayers *layers;
    DTVectorP<DTileSetInfo *> tileSets;
    bool created;
    bool initialized;
    DHuffman *codec;
};
