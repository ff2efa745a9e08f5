// In-memory model of a tile set file: header, tiles with alpha and solidity
// masks, and tile animation sets. The only code that reads or writes the format.
#pragma once

#include <cstdio>

#include "base/DGExport.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"
#include "formats/TSRip.h"

class DHuffman;
class TSClass;

// A tile set file's header: internal ID, tile size, depth, transparent colour.
class DG_API TSHeaderClass {
public:
    static constexpr unsigned int Magic = 0xFEDCBA00u;
    // Largest tile edge a file may declare; keeps every per-tile buffer size
    // far inside an int.
    static constexpr int MaxTileEdge = 4096;

    explicit TSHeaderClass(TSClass *owner);
    ~TSHeaderClass();
    TSHeaderClass(TSHeaderClass const &) = delete;
    TSHeaderClass &operator=(TSHeaderClass const &) = delete;

    int GetID() const { return id; }
    int GetColorDepth() const { return colorDepth; }
    int GetPaletteSize() const { return paletteSize; }
    int GetTransparentValue() const { return transparentValue; }
    int GetTileWidth() const { return tileWidth; }
    int GetTileHeight() const { return tileHeight; }

    void ChangeID(int newID) { id = newID; }
    void ChangeTransparentValue(int t) { transparentValue = t; }
    // Depth and tile size are fixed once a set exists.
    bool ChangeColorDepth(int) { return false; }
    bool ChangeTileDimensions(int, int) { return false; }

    int GetNumBoundLevels() const { return boundLevels ? boundLevels->GetCount() : 0; }
    int GetBoundLevelID(int index);
    void AddBoundLevel(int levelID);
    void RemoveBoundLevel(int levelID);
    void ClearBoundLevels();

protected:
    friend class TSClass;
    friend class TSTilesClass;
    friend struct TSTestAccess;

    bool New(int id, int width, int height, int depth);
    bool Read(FILE *f);
    bool Write(FILE *f);
    bool Rip(TSRipImageStruct *image);
    // The values the reader accepts; nothing else is written.
    bool Valid() const;

    TSClass *owner;
    int id;
    DTVector<int> *boundLevels;
    int colorDepth;
    int paletteSize;
    int transparentValue;
    int tileWidth;
    int tileHeight;
};

// One tile of a tile set file: pixels, alpha and solidity masks.
class DG_API TSTileClass {
public:
    explicit TSTileClass(TSClass *owner = nullptr);
    ~TSTileClass();
    TSTileClass(TSTileClass const &) = delete;
    TSTileClass &operator=(TSTileClass const &) = delete;

    bool ChangeGraphicData(unsigned char const *p);
    bool ChangeAlphaMask(unsigned char const *p);
    bool ChangeSolidityMask(unsigned char const *p);

    unsigned char *GetGraphicData() const { return graphicData; }
    unsigned char *GetAlphaMask() const { return alphaMask; }
    unsigned char *GetSolidityMask() const { return solidityMask; }
    unsigned char GetSolidity() const { return solidity; }

protected:
    friend class TSClass;
    friend class TSTilesClass;
    friend struct TSTestAccess;

    bool New();
    int GetSolidityInfo();
    bool SetSolidityInfo(int value);
    bool Copy(TSTileClass *target);
    bool Compress();
    bool UnCompress();
    bool Read(FILE *f);
    bool Write(FILE *f);
    void Rip(TSRipImageStruct *image, TSRipStatusStruct *status);

    TSClass *owner;
    unsigned char *graphicData;
    unsigned char *alphaMask;
    unsigned char *solidityMask;
    unsigned char solidity;

private:
    bool Sizes(int &graphic, int &alpha, int &mask) const;
    static bool Fill(unsigned char *&buffer, int size, unsigned char const *from);
};

// The tiles of a tile set file, with the palette at 8 bits.
class DG_API TSTilesClass {
public:
    // Refused before anything is allocated for them.
    static constexpr int MaxTiles = 1 << 20;
    static constexpr long long MaxTotalBytes = 1LL << 30;

    explicit TSTilesClass(TSClass *owner);
    ~TSTilesClass();
    TSTilesClass(TSTilesClass const &) = delete;
    TSTilesClass &operator=(TSTilesClass const &) = delete;

    bool Add(unsigned char *graphic, unsigned char *alpha, unsigned char *solidityMask,
             int index = -1);
    bool Move(int from, int to, int count);
    bool Copy(int from, int to, int count);
    bool Delete(int first, int last);
    bool ChangePalette(unsigned char *, int) { return false; }

    TSTileClass *GetTile(int index);
    int GetNumTiles() const { return tiles.GetCount(); }
    unsigned char *GetPalette() const { return palette; }
    int GetGraphicSize() const { return graphicSize; }
    int GetAlphaMaskSize() const { return alphaMaskSize; }
    int GetSolidityMaskSize() const { return solidityMaskSize; }
    int GetSolidityMaskRowSize() const;

protected:
    friend class TSClass;
    friend class TSTileClass;
    friend struct TSTestAccess;

    bool New();
    bool Read(FILE *f);
    bool Write(FILE *f);
    bool EstablishGeometry();
    bool Rip(TSRipImageStruct *image, TSRipCallback const &callback);
    // A new palette: the existing entries, then each added colour found in
    // neither; null (and nothing changed) when that would exceed 256 entries.
    unsigned char *MergePalettes(unsigned char *existing, int existingSize, unsigned char *added,
                                 int addedSize, int *resultSize);

    TSClass *owner;
    DTVectorP<TSTileClass *> tiles;
    unsigned char *palette;
    int graphicSize;
    int alphaMaskSize;
    int solidityMaskSize;

private:
    struct RipContext;

    void *MakeTile();
    void *CopyTile(void *tile, void *list);
    bool RipPalette(TSRipImageStruct *image, RipContext &context);
    bool RipScan(TSRipImageStruct *image, TSRipCallback const &callback);

    RipContext *ripContext = nullptr; // only while a rip runs
};

// One frame of an animation set stored in a tile set file.
class DG_API TSAnimSetTileClass {
public:
    explicit TSAnimSetTileClass(TSClass *owner);
    TSAnimSetTileClass(TSClass *owner, int tile, int delay);

    int GetTileIndex() const { return tileIndex; }
    int GetDelay() const { return delay; }
    bool Set(int tile, int delay);
    bool Read(FILE *f);
    bool Write(FILE *f);

protected:
    friend class TSAnimSetClass;
    void ModifyForTileMove(int, int, int) {}
    void ModifyForTileCopy(int, int, int) {}
    void ModifyForTileInsert(int, int) {}
    void ModifyForTileDelete(int, int) {}

    TSClass *owner;
    int tileIndex;
    int delay;
};

// An animation set stored in a tile set file (kept for tools; the engine
// plays only sequences the host adds).
class DG_API TSAnimSetClass {
public:
    explicit TSAnimSetClass(TSClass *owner);

    int GetNumAnimTiles() const { return frames.GetCount(); }
    TSAnimSetTileClass *GetAnimTile(int index);
    TSAnimSetTileClass *Add();
    TSAnimSetTileClass *Add(int tile, int delay);
    bool Delete(int index) { return frames.RemoveAt(index); }
    bool Read(FILE *f);
    bool Write(FILE *f);

protected:
    void ModifyForTileMove(int, int, int) {}
    void ModifyForTileCopy(int, int, int) {}
    void ModifyForTileInsert(int, int) {}
    void ModifyForTileDelete(int, int) {}

    TSClass *owner;
    DTVectorP<TSAnimSetTileClass *> frames;
};

// The animation sets of a tile set file.
class DG_API TSAnimClass {
public:
    explicit TSAnimClass(TSClass *owner);

    int GetNumSets() const { return sets.GetCount(); }
    TSAnimSetClass *GetSet(int index);
    TSAnimSetClass *Add();
    bool Delete(int index) { return sets.RemoveAt(index); }
    bool New() { return true; }
    bool Read(FILE *f);
    bool Write(FILE *f);

protected:
    void ModifyForTileMove(int, int, int) {}
    void ModifyForTileCopy(int, int, int) {}
    void ModifyForTileInsert(int, int) {}
    void ModifyForTileDelete(int, int) {}

    TSClass *owner;
    DTVectorP<TSAnimSetClass *> sets;
};

// A whole tile set file: New builds one in memory, ReadTileSet and SaveTileSet
// move it to and from files.
class DG_API TSClass {
public:
    TSClass();
    ~TSClass();
    TSClass(TSClass const &) = delete;
    TSClass &operator=(TSClass const &) = delete;

    bool New(int id, int width, int height, int depth);
    bool ReadTileSet(FILE *f);
    bool SaveTileSet(FILE *f);
    // Saves to a file through a temporary beside it: a failed save leaves an
    // existing file as it was.
    bool SaveTileSet(char const *file);
    static int PeekAtTileSetID(FILE *f);
    // Cuts tiles out of an image into a new set, or appends them to the
    // loaded one. The callback, which may be null, hears of each tile. False
    // for a bad request or when no tile results; tiles already cut stay.
    bool RipTileSet(TSRipImageStruct *image, TSRipCallback const &callback = TSRipCallback());

    TSHeaderClass *GetHeader() const { return header; }
    TSTilesClass *GetTiles() const { return tiles; }
    TSAnimClass *GetAnimSets() const { return animSets; }
    bool IsLoaded() const { return loaded; }
    int GetFormatVersion() const { return formatVersion; }
    DHuffman *GetCodec() const { return codec; }
    // Standard solidity mask 0 to 9; null for any other value or before the
    // geometry is known.
    unsigned char const *GetStandardMask(int value) const;

protected:
    friend class TSHeaderClass;
    friend class TSTilesClass;
    friend class TSTileClass;
    friend struct TSTestAccess;

    bool BuildStandardMasks();
    void FreeStandardMasks();

    TSHeaderClass *header;
    TSTilesClass *tiles;
    TSAnimClass *animSets;
    bool loaded;
    int formatVersion;
    DHuffman *codec;
    unsigned char *standardMasks[10];
};
