// Tile sets as the engine holds them: tiles with solidity masks and tile
// animations, read from tile set files. Pixels and device surfaces belong to
// the rendering modes.
#pragma once

#include <cstdio>

#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"

class DGraphicsEngine;
class DGTileSet;
class DGTile;
class TSClass;
class TSHeaderClass;
class TSTilesClass;

// One frame of a tile animation.
class DG_API DGTileAnimTile {
public:
    DGTileAnimTile() : tile(0xFFFF), duration(0) {}
    DGTileAnimTile(int tile, unsigned int duration) : tile(tile), duration(duration) {}
    bool operator==(DGTileAnimTile const &o) const {
        return tile == o.tile && duration == o.duration;
    }
    bool operator<(DGTileAnimTile const &o) const { return tile < o.tile; }

    int tile;
    unsigned int duration;
};

// A tile animation the host builds: cells showing its first frame's tile
// cycle through the frames by the engine's time.
class DG_API DGTileAnimSequence {
public:
    explicit DGTileAnimSequence(DGTileSet *tileSet);
    virtual ~DGTileAnimSequence() {}

    void Add(DGTileAnimTile frame);
    unsigned short GetTileID(unsigned int time);
    DGTile *GetTile(unsigned int time);
    int GetNumFrames() const { return frames.GetCount(); }
    unsigned int GetTotalDuration() const { return totalDuration; }

private:
    DGTileSet *tileSet;
    DTVector<DGTileAnimTile> frames;
    unsigned int totalDuration;
};

// One tile of a loaded tile set: its solidity mask and any animation it starts.
class DG_API DGTile {
public:
    DGTile();
    DGTile(unsigned char solidity, unsigned char *packedMask, int rowSize, int width, int height);
    virtual ~DGTile();
    DGTile(DGTile const &) = delete;
    DGTile &operator=(DGTile const &) = delete;

    void SetSolidityMask(unsigned char solidity, unsigned char *packedMask, int rowSize, int width,
                         int height);
    void SetSolidity(unsigned char s) { solidity = s; }
    unsigned char GetSolidity() const { return solidity; }
    unsigned char *GetSolidityMask() const { return mask; }
    bool IsSolid() const { return hasSolidPixel; }
    void SetAnimSequence(DGTileAnimSequence *s) { animSequence = s; }
    DGTileAnimSequence *GetAnimSequence() const { return animSequence; }

private:
    DGTileAnimSequence *animSequence;
    unsigned char *mask;
    unsigned char solidity;
    bool hasSolidPixel;
};

// A loaded tile set file: host ID, the file's internal ID, tiles and their size.
class DG_API DGTileSet {
public:
    DGTileSet(DGraphicsEngine *engine, int id);
    virtual ~DGTileSet();
    DGTileSet(DGTileSet const &) = delete;
    DGTileSet &operator=(DGTileSet const &) = delete;

    // Pixel copies belong to the rendering modes; the base has no pixels.
    virtual bool CopyTileToMemory(int /*index*/, unsigned char * /*dest*/, int /*alignment*/,
                                  bool /*first*/, bool /*mirror*/) {
        return false;
    }
    virtual bool CopyTilesToMemory(int /*start*/, int /*count*/, unsigned char * /*dest*/,
                                   int /*alignment*/, bool /*rgbOrder*/, void (* /*afterEach*/)()) {
        return false;
    }
    virtual DGError Load(char *file);

    int GetID() const { return id; }
    int GetInternalID() const { return internalID; }
    int GetNumTiles() const { return tiles.GetCount(); }
    DGTile *GetTile(int index) {
        return index >= 0 && index < tiles.GetCount() ? tiles[index] : nullptr;
    }
    DGTile **GetTileData() { return tiles.GetItems(); }
    int GetTileWidth() const { return tileWidth; }
    int GetTileHeight() const { return tileHeight; }
    int GetNativeTileWidth() const { return nativeTileWidth; }
    int GetNativeTileHeight() const { return nativeTileHeight; }
    double GetHorzTileRatio() const { return horzRatio; }
    double GetVertTileRatio() const { return vertRatio; }
    unsigned int GetTransparentColor() const { return transparentColor; }
    int GetSolidityMaskSize() const { return nativeTileWidth * nativeTileHeight; }
    int GetMaskRowSize() const { return maskRowSize; }
    int GetBytesPerPixel() const { return bytesPerPixel; }
    int GetBytesPerTileRow() const { return bytesPerTileRow; }
    int GetNeededMemorySize(int alignment);
    DGTileAnimSequence *AddAnimSequence();
    int GetNumAnimSequences() const { return sequences.GetCount(); }
    TSClass *GetFileModel() const { return fileModel; }
    DGraphicsEngine *GetEngine() const { return engine; }

protected:
    // The rendering modes' part of a load: one tile object per file tile, in
    // file order, with its solidity and packed mask.
    DGError CreateTilesFromFile();

    DGraphicsEngine *engine;
    int id;
    int internalID;
    DTVectorP<DGTile *> tiles;
    DTVectorP<DGTileAnimSequence *> sequences;
    int nativeTileWidth, nativeTileHeight;
    int tileWidth, tileHeight;
    double horzRatio, vertRatio;
    unsigned int transparentColor;
    int maskRowSize;
    TSClass *fileModel;
    TSHeaderClass *header;
    TSTilesClass *fileTiles;
    int bytesPerPixel;
    int bytesPerTileRow;
};

// The engine's tile sets, by host ID or by the files' internal IDs.
class DG_API DGTileSets {
public:
    explicit DGTileSets(DGraphicsEngine *engine);
    virtual ~DGTileSets();
    DGTileSets(DGTileSets const &) = delete;
    DGTileSets &operator=(DGTileSets const &) = delete;

    virtual DGError Free(int id);
    virtual void Free();
    // The checks before a load. Rendering modes run them, then create and load
    // their own tile set (see LoadAs).
    virtual DGError Load(char *file, int id);

    DGTileSet *Get(int id);
    DGTileSet *GetInternal(int internalID);
    int GetNumTileSets() const { return tileSets.GetCount(); }
    DGTileSet *GetIndex(int i) { return i >= 0 && i < tileSets.GetCount() ? tileSets[i] : nullptr; }

protected:
    // Loads a freshly made tile set object (null: allocation failure) and adds
    // it on success.
    DGError LoadAs(DGTileSet *tileSet, char *file);

    DGraphicsEngine *engine;
    DTVectorP<DGTileSet *> tileSets;
};
