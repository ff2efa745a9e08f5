/*
 * Loads tile sets from a TSClass file model, then builds engine tiles from its tiles. Load reads
 * the header into tile sizes, bytes per pixel and mask row size; CreateTilesFromFile then makes
 * one DGTile per file tile and unpacks its solidity bitmap, so it needs a successful Load first.
 * Animation sequences are owned by their set and attach themselves to the tile of their first
 * frame. DGTileSets finds sets by host ID or file ID and refuses to free a set that any level
 * layer still uses.
 */
#include "core/DGTileSet.h"

#include <cstring>
#include <new>

#include "base/DGTileCell.h"
#include "base/internal/DGFileHandle.h"
#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGraphicsEngine.h"
#include "formats/TSClass.h"

// ---- Animation ----

DGTileAnimSequence::DGTileAnimSequence(DGTileSet *ts) : tileSet(ts), frames(4), totalDuration(0) {}

void DGTileAnimSequence::Add(DGTileAnimTile frame) {
    // Zero-length frames are dropped, which keeps totalDuration nonzero whenever frames exist.
    if (frame.duration == 0 || !tileSet) return;
    DGTile *tile = tileSet->GetTile(frame.tile);
    if (!tile) return;
    if (frames.GetCount() == 0) {
        // The first frame's tile is the one that animates.
        if (tile->GetAnimSequence()) return;
        tile->SetAnimSequence(this);
    }
    if (frames.Add(frame) == frames.GetNullItem()) return;
    totalDuration += frame.duration;
}

unsigned short DGTileAnimSequence::GetTileID(unsigned int time) {
    if (frames.GetCount() == 0 || totalDuration == 0) return DGNoTile;
    // Time wraps around the whole cycle, then the running sum of durations picks the frame. With
    // durations 3 and 2, time 7 wraps to 2, and the first sum, 3, already reaches it: frame 0.
    unsigned int t = time % totalDuration;
    unsigned int sum = 0;
    for (int i = 0; i < frames.GetCount(); i++) {
        sum += frames[i].duration;
        if (sum >= t) return static_cast<unsigned short>(frames[i].tile);
    }
    return static_cast<unsigned short>(frames[frames.GetCount() - 1].tile);
}

DGTile *DGTileAnimSequence::GetTile(unsigned int time) {
    unsigned short id = GetTileID(time);
    // Null when the sequence has no frames.
    return id == DGNoTile ? nullptr : tileSet->GetTile(id);
}

// ---- Tiles ----

DGTile::DGTile() : animSequence(nullptr), mask(nullptr), solidity(0), hasSolidPixel(false) {}

DGTile::DGTile(unsigned char s, unsigned char *packedMask, int rowSize, int width, int height)
    : animSequence(nullptr), mask(nullptr), solidity(0), hasSolidPixel(false) {
    SetSolidityMask(s, packedMask, rowSize, width, height);
}

DGTile::~DGTile() {
    delete[] mask;
}

void DGTile::SetSolidityMask(unsigned char s, unsigned char *packedMask, int rowSize, int width,
                             int height) {
    // The old mask is always freed. Bad input leaves the tile with its solidity value but no mask
    // and no solid pixel.
    delete[] mask;
    mask = nullptr;
    solidity = s;
    hasSolidPixel = false;
    // Each packed row must hold at least one bit per pixel: width 20 needs (19 / 8) + 1 = 3 bytes.
    if (!packedMask || width <= 0 || height <= 0 || rowSize < (width - 1) / 8 + 1) return;
    mask = new (std::nothrow) unsigned char[static_cast<size_t>(width) * height];
    if (!mask) return;
    for (int r = 0; r < height; r++) {
        const unsigned char *src = packedMask + static_cast<size_t>(r) * rowSize;
        unsigned char *dst = mask + static_cast<size_t>(r) * width;
        for (int x = 0; x < width; x++) {
            // Bits are read high bit first. Pixel 10 is in byte 1, shifted by 7 - 2 = 5, and
            // stored as one byte holding 0 or 1.
            dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            hasSolidPixel |= dst[x] != 0;
        }
    }
}

// ---- Tile set ----

DGTileSet::DGTileSet(DGraphicsEngine *e, int tileSetID)
    : engine(e), id(tileSetID), internalID(-1), tiles(40, 1), sequences(20, 1), nativeTileWidth(0),
      nativeTileHeight(0), tileWidth(0), tileHeight(0), horzRatio(1.0), vertRatio(1.0),
      transparentColor(0), maskRowSize(0), fileModel(nullptr), header(nullptr), fileTiles(nullptr),
      bytesPerPixel(0), bytesPerTileRow(0) {}

DGTileSet::~DGTileSet() {
    // Sequences are referenced by tiles; both go, sequences last.
    tiles.Clear();
    sequences.Clear();
    delete fileModel;
}

// The whole file is read into a new model before the old one is replaced, so a failed load keeps
// the previous data. Tiles are not rebuilt here.
DGError DGTileSet::Load(char *file) {
    dg::FileHandle f = dg::OpenFile(file, "rb");
    if (!f) return DGError(DGErrorFileOpen, "Tileset File");
    TSClass *model = new (std::nothrow) TSClass();
    if (!model) return DGError(DGErrorCreation, "Standard Tileset Class Creation Failure");
    if (!model->ReadTileSet(f.get())) {
        delete model;
        return DGError(DGErrorInitialization, "Tileset File");
    }
    f.reset();
    delete fileModel;
    fileModel = model;
    header = model->GetHeader();
    fileTiles = model->GetTiles();
    internalID = header->GetID();
    bytesPerPixel = header->GetColorDepth() / 8;
    nativeTileWidth = tileWidth = header->GetTileWidth();
    nativeTileHeight = tileHeight = header->GetTileHeight();
    bytesPerTileRow = bytesPerPixel * nativeTileWidth;
    horzRatio = vertRatio = 1.0;
    transparentColor = static_cast<unsigned int>(header->GetTransparentValue());
    // Same packed row size that SetSolidityMask checks: a 16-pixel tile gives 2 bytes.
    maskRowSize = (nativeTileWidth - 1) / 8 + 1;
    return DGError();
}

DGError DGTileSet::CreateTilesFromFile() {
    if (!fileTiles) return DGError(DGErrorInitialization, "Tile Creation Failure");
    // Old tiles go first. On failure the tiles made before the bad one stay in the list.
    tiles.Clear();
    int n = fileTiles->GetNumTiles();
    for (int i = 0; i < n; i++) {
        TSTileClass *src = fileTiles->GetTile(i);
        DGTile *t = src ? new (std::nothrow) DGTile(src->GetSolidity(), src->GetSolidityMask(),
                                                    maskRowSize, nativeTileWidth, nativeTileHeight)
                        : nullptr;
        if (!t || tiles.Add(t) == tiles.GetNullItem()) {
            delete t;
            return DGError(DGErrorInitialization, "Tile Creation Failure");
        }
    }
    return DGError();
}

int DGTileSet::GetNeededMemorySize(int alignment) {
    // Uses the engine's color depth, or 4 bytes with no engine. At 3 bytes and width 10 a row is
    // 30; alignment 4 rounds it to 32, and height 10 gives 320.
    int row = (engine ? engine->GetColorDepth() / 8 : 4) * tileWidth;
    if (alignment > 1) row = (row + alignment - 1) / alignment * alignment;
    return row * tileHeight;
}

// The set owns the sequence; the caller then adds frames to it.
DGTileAnimSequence *DGTileSet::AddAnimSequence() {
    auto *s = new (std::nothrow) DGTileAnimSequence(this);
    if (!s) return nullptr;
    if (sequences.Add(s) == sequences.GetNullItem()) {
        delete s;
        return nullptr;
    }
    return s;
}

// ---- Collection ----

DGTileSets::DGTileSets(DGraphicsEngine *e) : engine(e), tileSets(4, 1) {}

DGTileSets::~DGTileSets() {
    tileSets.Clear();
}

DGTileSet *DGTileSets::Get(int id) {
    for (int i = 0; i < tileSets.GetCount(); i++)
        if (tileSets[i]->GetID() == id) return tileSets[i];
    return nullptr;
}

// Sets that have not loaded keep internalID -1.
DGTileSet *DGTileSets::GetInternal(int internalID) {
    for (int i = 0; i < tileSets.GetCount(); i++)
        if (tileSets[i]->GetInternalID() == internalID) return tileSets[i];
    return nullptr;
}

DGError DGTileSets::Free(int id) {
    for (int i = 0; i < tileSets.GetCount(); i++)
        if (tileSets[i]->GetID() == id) {
            // Layers keep a pointer to their tile set and would draw from
            // freed memory; the host frees (or re-targets) those levels first.
            if (InUse(tileSets[i])) return DGError("Tileset Still Used By A Level\nID: %i", id);
            tileSets.RemoveAt(i);
            return DGError();
        }
    return DGError("Couldn't Free Tileset");
}

bool DGTileSets::InUse(DGTileSet *tileSet) {
    // Scans every layer of every level for a layer whose tile set is this one.
    DGLevels *levels = engine ? engine->GetLevels() : nullptr;
    for (int i = 0; levels && i < levels->GetNumLevels(); i++) {
        DGLevel *level = levels->GetIndex(i);
        for (int j = 0; level && j < level->GetNumLayers(); j++)
            if (DGLayer *layer = level->GetLayer(j); layer && layer->GetTileSet() == tileSet)
                return true;
    }
    return false;
}

void DGTileSets::Free() {
    // Unlike Free(id), this does not check whether layers still use the sets.
    tileSets.Clear();
}

DGError DGTileSets::Load(char *file, int id) {
    // Checks that neither the host ID nor the file's internal ID is already present, reading only
    // the ID from the file.
    if (Get(id)) return DGError("Tileset ID Already In Use");
    dg::FileHandle f = dg::OpenFile(file, "rb");
    if (!f) return DGError("Could Not Open Tilset File For Peeking");
    const int internalID = TSClass::PeekAtTileSetID(f.get());
    if (internalID == -1) return DGError("Peek at Tileset Failed");
    if (GetInternal(internalID)) return DGError("Tileset Already Loaded");
    return DGError();
}

DGError DGTileSets::LoadAs(DGTileSet *tileSet, char *file) {
    // Takes ownership: the set is deleted on any failure, so the caller must not use it after an
    // error.
    if (!tileSet) return DGError(DGErrorCreation, "Tileset Allocation Failure");
    DGError e = tileSet->Load(file);
    if (e.IsError()) {
        delete tileSet;
        return e;
    }
    if (tileSets.Add(tileSet) == tileSets.GetNullItem()) {
        delete tileSet;
        return DGError(DGErrorOutOfMemory);
    }
    return DGError();
}
