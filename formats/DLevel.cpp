/*
 * Loads, saves and edits levels: a header with an id, a primary layer index and an initial view,
 * plus an ordered list of layers, each a width-by-height grid of 32-bit cells tied to one of the
 * level's registered tile sets. Reading goes header first, then the layer count and every layer
 * record, then all tile maps decoded together from one Huffman stream; writing follows the same
 * order. Layers look up their tile set through DLevel::GetTileSet, so tile sets must be added
 * before New or Read, or those calls fail. Each layer keeps one row record per row (first and last
 * used column, empty flag), which ComputeRows refreshes after edits that change tile ids or sizes.
 * DLayers::Read counts the memory every layer claims against a total limit and against what the
 * rest of the stream could still encode, before allocating.
 */
#include "formats/DLevel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/DGTileCell.h"
#include "formats/internal/DFileInt.h"
#include "formats/DHuffman.h"
#include "formats/internal/DScopedCodec.h"

using dg_file::CanHold;
using dg_file::ReadInt;
using dg_file::WriteInt;

namespace {
// New fills fresh layers with EmptyCell, while ChangeDimensions and inserts into layers without
// rows or columns fill new cells with BlankCell.
const unsigned int EmptyCell = 0xFFFF0000u;
const unsigned int BlankCell = 0xFFFFFFFFu;

// Rows are checked on their own: a zero-width layer has no cells but still one
// row record per row.
bool CellsFit(unsigned long long w, unsigned long long h) {
    // The arguments are widened to 64 bits so the product of two 32-bit sizes cannot wrap; 65536
    // by 65536 is compared as the full 2^32.
    return w * h <= DLayer::MaxCells && h <= DLayer::MaxCells;
}

// Memory a layer needs in 32-bit words: its cells and its row records.
unsigned long long LayerWords(unsigned long long w, unsigned long long h) {
    // Each row adds its record size in whole 32-bit words, rounded down, on top of its width in
    // cells.
    return (w + sizeof(DLayerRowInfo) / 4) * h;
}
// Offsets are stored as whole pixels, truncated towards zero. A value outside
// an int is clamped: a file's own 2147483647 reads back as 2^31 in a float.
int OffsetToFile(float v) {
    // Float-to-int conversion out of range or from NaN is undefined in C++, so those cases are
    // handled before the cast; in range the cast truncates, so 3.9 becomes 3 and -3.9 becomes -3.
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}
} // namespace

// ---------------------------------------------------------------------------
// DLevelHeader

DLevelHeader::DLevelHeader(DLevel *o)
    : owner(o), created(o != nullptr), initialized(false), id(-1), primaryLayer(0),
      initialViewType(0), initialViewX(0), initialViewY(0) {}

// Works only once, on a header built with an owner; negative ids are refused.
bool DLevelHeader::New(int newID) {
    if (!created || initialized || newID < 0) return false;
    id = newID;
    primaryLayer = 0;
    initialViewType = 0;
    initialViewX = initialViewY = 0;
    initialized = true;
    return true;
}

// Seven ints in the order Write puts them; ReadInt clears ok on any failure, so one check after
// the last read covers the whole group. The id and primary layer are not range-checked here;
// DLayers::Read later tests the primary layer and initial view against the layers it reads.
bool DLevelHeader::Read(FILE *f) {
    if (!created || initialized || !f) return false;
    bool ok = true;
    unsigned int magic = static_cast<unsigned int>(ReadInt(f, &ok));
    int version = ReadInt(f, &ok);
    if (!ok || magic != Magic || version != DLevel::ClassVersion) return false;
    id = ReadInt(f, &ok);
    primaryLayer = ReadInt(f, &ok);
    initialViewType = ReadInt(f, &ok);
    initialViewX = static_cast<unsigned int>(ReadInt(f, &ok));
    initialViewY = static_cast<unsigned int>(ReadInt(f, &ok));
    if (!ok) return false;
    initialized = true;
    return true;
}

bool DLevelHeader::Write(FILE *f) {
    if (!initialized || !f) return false;
    // Each WriteInt call comes before its "&& ok", so every field is still written after an
    // earlier failure and the result reports whether all of them succeeded.
    bool ok = WriteInt(f, static_cast<int>(Magic));
    ok = WriteInt(f, DLevel::ClassVersion) && ok;
    ok = WriteInt(f, id) && ok;
    ok = WriteInt(f, primaryLayer) && ok;
    ok = WriteInt(f, initialViewType) && ok;
    ok = WriteInt(f, static_cast<int>(initialViewX)) && ok;
    ok = WriteInt(f, static_cast<int>(initialViewY)) && ok;
    return ok;
}

bool DLevelHeader::ChangeID(int newID) {
    if (!initialized || newID < 0) return false;
    id = newID;
    return true;
}

// The index is range-checked only once the level has initialized layers; before that, any value is
// stored, negative ones included.
bool DLevelHeader::ChangePrimaryLayer(int index) {
    if (!initialized) return false;
    DLayers *l = owner ? owner->GetLayers() : nullptr;
    if (l && l->IsInitialized() && l->GetNumLayers() > 0 &&
        (index < 0 || index >= l->GetNumLayers()))
        return false;
    primaryLayer = index;
    return true;
}

bool DLevelHeader::ChangeInitialViewType(DLayerInitialViewType type) {
    if (!initialized) return false;
    initialViewType = type;
    return true;
}

// When the primary layer exists, the point must lie inside it: on a 20 by 10 layer, (19, 9) is
// accepted and (20, 0) is refused.
bool DLevelHeader::ChangeInitialView(unsigned int x, unsigned int y) {
    if (!initialized) return false;
    DLayers *l = owner ? owner->GetLayers() : nullptr;
    if (l && l->IsInitialized() && primaryLayer >= 0 && primaryLayer < l->GetNumLayers()) {
        DLayer *p = l->GetLayer(primaryLayer);
        if (x >= p->GetWidth() || y >= p->GetHeight()) return false;
    }
    initialViewX = x;
    initialViewY = y;
    return true;
}

// ---------------------------------------------------------------------------
// DLayer

DLayer::DLayer(DLevel *o)
    : owner(o), created(o != nullptr), initialized(false), width(0), height(0), tileSetID(0),
      scrollTypeX(0), scrollTypeY(0), settings(nullptr), tileMap(nullptr), rowInfo(nullptr) {}

// The layer owns its settings block, tile map and row records.
DLayer::~DLayer() {
    delete[] settings;
    delete[] tileMap;
    delete[] rowInfo;
}

// Returns -1 when there is no owner or the tile set id is not registered.
int DLayer::TileCount() const {
    DTileSetInfo *ts = owner ? owner->GetTileSet(static_cast<int>(tileSetID)) : nullptr;
    return ts ? ts->GetNumTiles() : -1;
}

bool DLayer::ValidTileID(unsigned int id) const {
    // With TileCount at -1, only NoTile passes, since any id widened to long long is at least 0.
    return id == NoTile || static_cast<long long>(id) < TileCount();
}

// The int arguments are cast to unsigned only after they are known to be non-negative.
bool DLayer::Inside(int col, int row) const {
    return initialized && tileMap && col >= 0 && row >= 0 && unsigned(col) < width &&
           unsigned(row) < height;
}

// With 100 tiles in the set, tile id 99 passes and 100 fails; a missing tile set fails every
// layer.
bool DLayer::CellsValid() const {
    size_t n = size_t(width) * height;
    int count = TileCount();
    if (count < 0) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned int id = DGCellTile(tileMap[i]);
        if (id != NoTile && static_cast<int>(id) >= count) return false;
    }
    return true;
}

// Only the tile part of a cell counts, so edits that touch only the settings part need no
// recompute. An empty row gets first 0 and last width-1; otherwise, on a width-8 row with tiles at
// columns 2 and 5, first is 2 and last is 5. Rows at or past height are skipped.
void DLayer::ComputeRows(unsigned int first, unsigned int count) {
    if (!rowInfo) return;
    for (unsigned int r = first; r < first + count && r < height; r++) {
        DLayerRowInfo &ri = rowInfo[r];
        ri.empty = true;
        ri.first = 0;
        ri.last = static_cast<int>(width) - 1;
        unsigned int const *row = tileMap + size_t(r) * width;
        for (unsigned int x = 0; x < width; x++) {
            if (DGCellTile(row[x]) == NoTile) continue;
            if (ri.empty) ri.first = static_cast<int>(x);
            ri.empty = false;
            ri.last = static_cast<int>(x);
        }
    }
}

// All three arrays are allocated before any field changes, so a failure leaves the layer as it
// was. The settings block starts as one zero word.
bool DLayer::New(unsigned int w, unsigned int h, unsigned int tsID, DLayerScrollType sx,
                 DLayerScrollType sy, DPoint rel, DPoint cs) {
    if (!created || initialized || !owner->GetTileSet(static_cast<int>(tsID))) return false;
    if (!CellsFit(w, h)) return false;
    unsigned int *map = new (std::nothrow) unsigned int[size_t(w) * h];
    unsigned int *block = new (std::nothrow) unsigned int[1]();
    DLayerRowInfo *rows = new (std::nothrow) DLayerRowInfo[h];
    if (!map || !block || !rows) {
        delete[] map;
        delete[] block;
        delete[] rows;
        return false;
    }
    std::fill(map, map + size_t(w) * h, EmptyCell);
    width = w;
    height = h;
    tileSetID = tsID;
    scrollTypeX = sx;
    scrollTypeY = sy;
    relativeOffset = rel;
    constantScroll = cs;
    settings = block;
    tileMap = map;
    rowInfo = rows;
    ComputeRows(0, h);
    initialized = true;
    return true;
}

// A lone layer is counted from zero claimed words.
bool DLayer::Read(FILE *f) {
    return Read(f, 0);
}

// claimedWords is what earlier layers of the same file already claim; the running total must stay
// within DLayers::MaxTotalCells and be something the rest of the stream can back, checked before
// allocating. The tile map is left unfilled here: DLayers::Read decodes into it and computes its
// row records afterwards.
bool DLayer::Read(FILE *f, unsigned long long claimedWords) {
    if (!created || initialized || !f) return false;
    bool ok = true;
    width = static_cast<unsigned int>(ReadInt(f, &ok));
    height = static_cast<unsigned int>(ReadInt(f, &ok));
    tileSetID = static_cast<unsigned int>(ReadInt(f, &ok));
    scrollTypeX = ReadInt(f, &ok);
    scrollTypeY = ReadInt(f, &ok);
    relativeOffset.x = static_cast<float>(ReadInt(f, &ok));
    relativeOffset.y = static_cast<float>(ReadInt(f, &ok));
    constantScroll.x = static_cast<float>(ReadInt(f, &ok));
    constantScroll.y = static_cast<float>(ReadInt(f, &ok));
    if (!ok || ferror(f) || !owner->GetTileSet(static_cast<int>(tileSetID))) return false;
    unsigned int first = static_cast<unsigned int>(ReadInt(f, &ok));
    if (!ok) return false;
    // The low 10 bits of the first settings word count the words that follow, so 0x403 gives 3
    // more words and a 4-word block.
    unsigned int k = first & 0x3FF;
    delete[] settings;
    settings = new (std::nothrow) unsigned int[1 + k];
    if (!settings) return false;
    settings[0] = first;
    for (unsigned int i = 1; i <= k; i++) {
        settings[i] = static_cast<unsigned int>(ReadInt(f, &ok));
        if (!ok) return false;
    }
    // Size limits are checked only after the settings block, so the file position always ends past
    // the whole record.
    if (!CellsFit(width, height)) return false;
    unsigned long long words = claimedWords + LayerWords(width, height);
    if (words > DLayers::MaxTotalCells || !dg_file::StreamCanBack(f, words * 4)) return false;
    tileMap = new (std::nothrow) unsigned int[size_t(width) * height];
    rowInfo = new (std::nothrow) DLayerRowInfo[height];
    if (!tileMap || !rowInfo) return false;
    initialized = true;
    return true;
}

// Fields go out in the order Read takes them; float offsets are truncated to whole pixels by
// OffsetToFile.
bool DLayer::Write(FILE *f) {
    if (!initialized || !f || !settings) return false;
    bool ok = WriteInt(f, static_cast<int>(width));
    ok = WriteInt(f, static_cast<int>(height)) && ok;
    ok = WriteInt(f, static_cast<int>(tileSetID)) && ok;
    ok = WriteInt(f, scrollTypeX) && ok;
    ok = WriteInt(f, scrollTypeY) && ok;
    ok = WriteInt(f, OffsetToFile(relativeOffset.x)) && ok;
    ok = WriteInt(f, OffsetToFile(relativeOffset.y)) && ok;
    ok = WriteInt(f, OffsetToFile(constantScroll.x)) && ok;
    ok = WriteInt(f, OffsetToFile(constantScroll.y)) && ok;
    for (unsigned int i = 0; i < GetSettingsSize(); i++)
        ok = WriteInt(f, static_cast<int>(settings[i])) && ok;
    return ok;
}

// Each array is deep-copied; the owner pointer is shared. If any copy fails to allocate, the
// clone's destructor frees whatever was copied and null is returned.
DLayer *DLayer::Clone() const {
    DLayer *c = new (std::nothrow) DLayer(owner);
    if (!c) return nullptr;
    c->initialized = initialized;
    c->width = width;
    c->height = height;
    c->tileSetID = tileSetID;
    c->scrollTypeX = scrollTypeX;
    c->scrollTypeY = scrollTypeY;
    c->relativeOffset = relativeOffset;
    c->constantScroll = constantScroll;
    size_t cells = size_t(width) * height;
    if (settings) {
        c->settings = new (std::nothrow) unsigned int[GetSettingsSize()];
        if (c->settings) std::copy(settings, settings + GetSettingsSize(), c->settings);
    }
    if (tileMap) {
        c->tileMap = new (std::nothrow) unsigned int[cells];
        if (c->tileMap) std::copy(tileMap, tileMap + cells, c->tileMap);
    }
    if (rowInfo) {
        c->rowInfo = new (std::nothrow) DLayerRowInfo[height];
        if (c->rowInfo) std::copy(rowInfo, rowInfo + height, c->rowInfo);
    }
    if ((settings && !c->settings) || (tileMap && !c->tileMap) || (rowInfo && !c->rowInfo)) {
        delete c;
        return nullptr;
    }
    return c;
}

// Outside the grid, GetTile gives all bits set, GetTileID gives NoTile and GetTileSettings gives
// 0xFFFF.
unsigned int DLayer::GetTile(int col, int row) const {
    return Inside(col, row) ? tileMap[size_t(row) * width + col] : 0xFFFFFFFFu;
}

unsigned int DLayer::GetTileID(int col, int row) const {
    return Inside(col, row) ? DGCellTile(tileMap[size_t(row) * width + col]) : NoTile;
}

unsigned int DLayer::GetTileSettings(int col, int row) const {
    return Inside(col, row) ? DGCellSettings(tileMap[size_t(row) * width + col]) : 0xFFFF;
}

// Only the tile part is checked against the tile set; the settings part is stored as given. Only
// the edited row is recomputed.
bool DLayer::SetTile(int col, int row, unsigned int value) {
    if (!Inside(col, row) || !ValidTileID(DGCellTile(value))) return false;
    tileMap[size_t(row) * width + col] = value;
    ComputeRows(unsigned(row), 1);
    return true;
}

bool DLayer::SetTileID(int col, int row, unsigned short id) {
    if (!Inside(col, row) || !ValidTileID(id)) return false;
    unsigned int &cell = tileMap[size_t(row) * width + col];
    cell = DGMakeCell(unsigned(id), DGCellSettings(cell));
    ComputeRows(unsigned(row), 1);
    return true;
}

bool DLayer::SetTileSettings(int col, int row, unsigned short s) {
    if (!Inside(col, row)) return false;
    unsigned int &cell = tileMap[size_t(row) * width + col];
    cell = DGMakeCell(DGCellTile(cell), s);
    return true;
}

// Reads bit number flag of the raw cell; a position outside the grid answers true, a flag outside
// 0..15 answers false.
bool DLayer::GetTileSettingsFlag(int col, int row, DTileSettingsFlagType flag) const {
    if (!Inside(col, row)) return true;
    if (flag < 0 || flag > 15) return false;
    return (tileMap[size_t(row) * width + col] >> flag) & 1u;
}

bool DLayer::SetTileSettingsFlag(int col, int row, DTileSettingsFlagType flag, bool on) {
    if (!Inside(col, row) || flag < 0 || flag > 15) return false;
    unsigned int &cell = tileMap[size_t(row) * width + col];
    if (on)
        cell |= 1u << flag;
    else
        cell &= ~(1u << flag);
    return true;
}

bool DLayer::FlipTileSettingsFlag(int col, int row, DTileSettingsFlagType flag) {
    if (!Inside(col, row) || flag < 0 || flag > 15) return false;
    tileMap[size_t(row) * width + col] ^= 1u << flag;
    return true;
}

// Asking for the current size returns false. The kept top-left block is copied and every other
// cell becomes BlankCell; the row array is reused when the height does not change. Going from 10
// by 4 to 6 by 8 keeps 6 by 4 cells and, because the width changed, recomputes all 8 rows; a pure
// height increase recomputes only the added rows, and a shrink keeps the surviving records.
bool DLayer::ChangeDimensions(unsigned int w, unsigned int h) {
    if (!initialized || (w == width && h == height) || !CellsFit(w, h)) return false;
    unsigned int *map = new (std::nothrow) unsigned int[size_t(w) * h];
    DLayerRowInfo *rows = h != height ? new (std::nothrow) DLayerRowInfo[h] : rowInfo;
    if (!map || !rows) {
        delete[] map;
        if (rows != rowInfo) delete[] rows;
        return false;
    }
    std::fill(map, map + size_t(w) * h, BlankCell);
    unsigned int keepW = std::min(w, width), keepH = std::min(h, height);
    for (unsigned int r = 0; r < keepH; r++)
        std::copy(tileMap + size_t(r) * width, tileMap + size_t(r) * width + keepW,
                  map + size_t(r) * w);
    if (rows != rowInfo) {
        std::copy(rowInfo, rowInfo + keepH, rows);
        delete[] rowInfo;
        rowInfo = rows;
    }
    delete[] tileMap;
    tileMap = map;
    bool widthChanged = w != width;
    unsigned int oldH = height;
    width = w;
    height = h;
    if (widthChanged)
        ComputeRows(0, h);
    else if (h > oldH)
        ComputeRows(oldH, h - oldH);
    return true;
}

// index may equal height to append. With height 3, InsertRow(3, 2) adds rows 3 and 4 as copies of
// row 2; InsertRow(0, 1) repeats row 0 above itself. Source rows are copied from the old map,
// before the later rows are shifted into the new one.
bool DLayer::InsertRow(unsigned int index, unsigned int count) {
    if (!initialized || index > height || count == 0) return false;
    unsigned long long newH = 0ull + height + count;
    if (!CellsFit(width, newH)) return false;
    unsigned int *map = new (std::nothrow) unsigned int[size_t(width) * newH];
    DLayerRowInfo *rows = new (std::nothrow) DLayerRowInfo[newH];
    if (!map || !rows) {
        delete[] map;
        delete[] rows;
        return false;
    }
    size_t w = width;
    std::copy(tileMap, tileMap + index * w, map);
    std::copy(rowInfo, rowInfo + index, rows);
    // The new rows repeat the row at index (the last row when appending); a
    // layer without rows gets blank ones.
    for (unsigned int i = 0; i < count; i++) {
        unsigned int *dst = map + (size_t(index) + i) * w;
        if (height > 0) {
            unsigned int src = index < height ? index : height - 1;
            std::copy(tileMap + src * w, tileMap + (src + 1) * w, dst);
        } else {
            std::fill(dst, dst + w, BlankCell);
        }
    }
    std::copy(tileMap + index * w, tileMap + size_t(height) * w, map + (size_t(index) + count) * w);
    std::copy(rowInfo + index, rowInfo + height, rows + size_t(index) + count);
    delete[] tileMap;
    delete[] rowInfo;
    tileMap = map;
    rowInfo = rows;
    height = static_cast<unsigned int>(newH);
    ComputeRows(index, count);
    return true;
}

// In every row the new columns repeat the cell at index, or the last cell when appending: width 4
// row [a b c d] with InsertCol(1, 2) becomes [a b b b c d]. All rows are recomputed because their
// column positions moved.
bool DLayer::InsertCol(unsigned int index, unsigned int count) {
    if (!initialized || index > width || count == 0) return false;
    unsigned long long newW = 0ull + width + count;
    if (!CellsFit(newW, height)) return false;
    unsigned int *map = new (std::nothrow) unsigned int[size_t(newW) * height];
    if (!map) return false;
    for (unsigned int r = 0; r < height; r++) {
        unsigned int const *src = tileMap + size_t(r) * width;
        unsigned int *dst = map + size_t(r) * newW;
        std::copy(src, src + index, dst);
        unsigned int fill = width > 0 ? src[index < width ? index : width - 1] : BlankCell;
        std::fill(dst + index, dst + index + count, fill);
        std::copy(src + index, src + width, dst + index + count);
    }
    delete[] tileMap;
    tileMap = map;
    width = static_cast<unsigned int>(newW);
    ComputeRows(0, height);
    return true;
}

// The 64-bit sum keeps a huge index plus count from wrapping past the check. The arrays are not
// shrunk; later rows and their records move up in place, and the records stay valid because the
// width is unchanged. Height 5 with DeleteRow(1, 2) moves rows 3 and 4 to 1 and 2.
bool DLayer::DeleteRow(unsigned int index, unsigned int count) {
    if (!initialized || count == 0 || 0ull + index + count > height) return false;
    size_t w = width;
    unsigned int newH = height - count;
    std::copy(tileMap + (size_t(index) + count) * w, tileMap + size_t(height) * w,
              tileMap + size_t(index) * w);
    std::copy(rowInfo + index + count, rowInfo + height, rowInfo + index);
    height = newH;
    return true;
}

// The map keeps its old allocation. Row [a b c d e] with DeleteCol(1, 2) becomes [a d e] and all
// rows are recomputed.
bool DLayer::DeleteCol(unsigned int index, unsigned int count) {
    if (!initialized || count == 0 || 0ull + index + count > width) return false;
    unsigned int newW = width - count;
    for (unsigned int r = 0; r < height; r++) {
        unsigned int const *src = tileMap + size_t(r) * width;
        unsigned int *dst = tileMap + size_t(r) * newW;
        // Rows only move towards the front, so copying in place is safe.
        std::copy(src, src + index, dst);
        std::copy(src + index + count, src + width, dst + index);
    }
    width = newW;
    ComputeRows(0, height);
    return true;
}

// Cells whose tile id the new set cannot hold become NoTile with their settings part kept: against
// a 50-tile set, id 60 is cleared and id 49 stays.
bool DLayer::ChangeTileSetID(unsigned int id) {
    if (!initialized) return false;
    DTileSetInfo *ts = owner->GetTileSet(static_cast<int>(id));
    if (!ts) return false;
    unsigned int count = static_cast<unsigned int>(ts->GetNumTiles());
    size_t n = size_t(width) * height;
    for (size_t i = 0; i < n; i++) {
        unsigned int tid = DGCellTile(tileMap[i]);
        if (tid != NoTile && tid >= count)
            tileMap[i] = DGMakeCell(NoTile, DGCellSettings(tileMap[i]));
    }
    tileSetID = id;
    return true;
}

bool DLayer::ChangeScrollTypeX(DLayerScrollType t) {
    if (!initialized) return false;
    scrollTypeX = t;
    return true;
}

bool DLayer::ChangeScrollTypeY(DLayerScrollType t) {
    if (!initialized) return false;
    scrollTypeY = t;
    return true;
}

bool DLayer::ChangeRelativeOffset(DPoint p) {
    if (!initialized) return false;
    relativeOffset = p;
    return true;
}

bool DLayer::ChangeConstantScroll(DPoint p) {
    if (!initialized) return false;
    constantScroll = p;
    return true;
}

// Takes ownership of block and frees the previous one; passing the current block does nothing, so
// it is not freed.
void DLayer::SetSettings(unsigned int *block) {
    if (block == settings) return;
    delete[] settings;
    settings = block;
}

// The pointer is into the layer's own array and is invalid after any edit that reallocates it,
// such as InsertRow or a height change.
DLayerRowInfo *DLayer::GetRowInfo(unsigned int row) const {
    if (!initialized || !rowInfo || row >= height) return nullptr;
    return &rowInfo[row];
}

// ---------------------------------------------------------------------------
// DLayers

DLayers::DLayers(DLevel *o) : owner(o), created(o != nullptr), initialized(false), layers(4, 1, 0) {
    // New elements come from MakeLayer with this level as owner, and copies go through
    // DLayer::Clone.
    layers.SetElementFactory(DTFactoryFunc(this, &DLayers::MakeLayer));
    layers.SetElementCopier(DTCopyFunc(this, &DLayers::CopyLayer));
}

DLayers::~DLayers() {
    layers.Clear();
}

void *DLayers::MakeLayer() {
    return new (std::nothrow) DLayer(owner);
}

void *DLayers::CopyLayer(void *layer, void *) {
    return layer ? static_cast<DLayer *>(layer)->Clone() : nullptr;
}

// All count layers share one size and tile set; the combined cell count is checked before any
// layer is built. On a later failure the layers already added stay in the list while the object
// stays uninitialized.
bool DLayers::New(int tileSetID, unsigned int w, unsigned int h, unsigned int count) {
    if (!created || initialized || w == 0 || h == 0 || count == 0) return false;
    if (0ull + w * 1ull * h * count > MaxTotalCells) return false;
    for (unsigned int i = 0; i < count; i++) {
        DLayer *l = new (std::nothrow) DLayer(owner);
        if (!l) return false;
        if (tileSetID < 0 ||
            !l->New(w, h, static_cast<unsigned int>(tileSetID), 0, 0, DPoint(), DPoint()) ||
            layers.Add(l) == layers.GetNullItem()) {
            delete l;
            return false;
        }
    }
    initialized = true;
    return true;
}

bool DLayers::Add(int index, unsigned int w, unsigned int h, int tileSetID, DLayerScrollType sx,
                  DLayerScrollType sy, DPoint rel, DPoint cs) {
    if (!initialized || tileSetID < 0) return false;
    DLayer *l = new (std::nothrow) DLayer(owner);
    if (!l) return false;
    if (!l->New(w, h, static_cast<unsigned int>(tileSetID), sx, sy, rel, cs) ||
        layers.InsertAt(l, index) == layers.GetNullItem()) {
        delete l;
        return false;
    }
    return true;
}

bool DLayers::Move(int from, int to) {
    return initialized && layers.MoveItems(from, to, 1, false);
}

bool DLayers::Copy(int from, int to) {
    return initialized && layers.CopyItems(from, to, 1);
}

bool DLayers::Remove(int index) {
    return initialized && layers.RemoveAt(index);
}

// Outside the range the vector's null item is returned, not an error.
DLayer *DLayers::GetLayer(int index) {
    if (!initialized) return nullptr;
    if (index < 0 || index >= layers.GetCount()) return *layers.GetNullItem();
    return layers[index];
}

// The count must be positive, above the primary layer index, and small enough for the rest of the
// file to hold 48 bytes per layer.
bool DLayers::Read(FILE *f) {
    if (!created || initialized || !f) return false;
    DLevelHeader *h = owner->GetHeader();
    bool ok = true;
    int n = ReadInt(f, &ok);
    // A layer takes at least a 40-byte record and an 8-byte stream item.
    if (!ok || n <= 0 || h->GetPrimaryLayer() >= n || !CanHold(f, n, 48)) return false;
    unsigned long long cells = 0;
    for (int i = 0; i < n; i++) {
        DLayer *l = new (std::nothrow) DLayer(owner);
        if (!l) return false;
        // cells holds the words of all earlier layers, so each layer's memory check covers
        // everything claimed so far.
        bool good = l->Read(f, cells);
        if (good && i == h->GetPrimaryLayer() &&
            (h->GetInitialViewX() >= l->GetWidth() || h->GetInitialViewY() >= l->GetHeight()))
            good = false;
        cells += LayerWords(l->GetWidth(), l->GetHeight());
        if (good && cells > MaxTotalCells) good = false;
        if (!good || layers.Add(l) == layers.GetNullItem()) {
            delete l;
            return false;
        }
    }

    {
        // The braces limit the codec object's lifetime to registering the tile maps, in layer
        // order, and decoding into them.
        dg::ScopedCodec codec(owner->codec, f);
        if (!codec) return false;
        UseTileMaps(codec.operator->());
        if (!codec->DecodeData()) return false;
    }
    // Tile ids only exist after decoding, so validation and row records must come here; a layer
    // whose ids exceed its tile set fails the whole read.
    for (int i = 0; i < n; i++) {
        DLayer *l = layers[i];
        if (!l->CellsValid()) return false;
        l->ComputeRows(0, l->height);
    }
    initialized = true;
    return true;
}

// Repeats the reader's checks on count, primary layer, initial view and tile ids, so a level that
// could not be read back is never written.
bool DLayers::Writable() const {
    if (!initialized) return false;
    int n = layers.GetCount();
    // Nothing the reader would refuse may be written.
    DLevelHeader *h = owner->GetHeader();
    if (n < 1 || h->GetPrimaryLayer() >= n) return false;
    if (h->GetPrimaryLayer() >= 0) {
        DLayer *p = layers[h->GetPrimaryLayer()];
        if (h->GetInitialViewX() >= p->width || h->GetInitialViewY() >= p->height) return false;
    }
    for (int i = 0; i < n; i++)
        if (!layers[i]->initialized || !layers[i]->CellsValid()) return false;
    return true;
}

// Writes the count, every layer record, then one stream of all tile maps, noting where each record
// ends.
bool DLayers::Write(FILE *f) {
    if (!f || !Writable()) return false;
    int n = layers.GetCount();
    if (!WriteInt(f, n)) return false;
    dg::ScopedCodec codec(owner->codec, f);
    if (!codec) return false;
    UseTileMaps(codec.operator->());
    // Where each layer record ends, to check the reader's claim limit below.
    std::vector<long> ends(size_t(n), -1);
    for (int i = 0; i < n; i++) {
        if (!layers[i]->Write(f)) return false;
        ends[size_t(i)] = ftell(f);
    }
    if (!codec->EncodeData()) return false;
    // The reader holds the maps and row records of the layers so far to what
    // the rest of the file could code. Row records are not coded, so a
    // zero-width layer of many rows can claim more than a compact stream
    // backs: such a file would not read back, and is refused instead.
    long const end = ftell(f);
    // This mirrors the reader's check: the words of layers 0..i, times 4 bytes, must be backed by
    // the bytes from the end of record i to the end of the stream.
    unsigned long long words = 0;
    for (int i = 0; i < n; i++) {
        words += LayerWords(layers[i]->width, layers[i]->height);
        if (end < 0 || ends[size_t(i)] < 0) continue; // a stream that cannot tell
        if (!dg_file::CanBack(words * 4, static_cast<unsigned long long>(end - ends[size_t(i)])))
            return false;
    }
    return true;
}

// Each map is registered as width*height*4 bytes with the width as segment length, so a 16 by 8
// layer gives 512 bytes in segments of 16.
void DLayers::UseTileMaps(DHuffman *codec) {
    for (int i = 0; i < layers.GetCount(); i++) {
        DLayer *l = layers[i];
        // A zero-width layer still needs a valid segment length in the stream.
        codec->UseData(reinterpret_cast<char *>(l->tileMap),
                       static_cast<int>(size_t(l->width) * l->height * 4),
                       static_cast<int>(std::max(1u, l->width)));
    }
}

// ---------------------------------------------------------------------------
// DLevel

DLevel::DLevel()
    : header(new (std::nothrow) DLevelHeader(this)), layers(new (std::nothrow) DLayers(this)),
      tileSets(4, 1, 0), created(false), initialized(false), codec(nullptr) {
    // The level counts as created only if both parts were allocated and each reports its own
    // successful creation.
    created = header && layers && header->CreatedSuccessfully() && layers->CreatedSuccessfully();
}

// The level owns its codec and both parts.
DLevel::~DLevel() {
    delete codec;
    delete layers;
    delete header;
}

// Allocation failures thrown from deeper code come back as false instead of leaving through this
// call.
bool DLevel::New(int id, int tileSetID, unsigned int w, unsigned int h, unsigned int count) {
    try {
        if (!created || initialized || header->IsInitialized() || id < 0) return false;
        if (!header->New(id)) return false;
        if (!layers->New(tileSetID, w, h, count)) return false;
        initialized = true;
        return true;
    } catch (std::bad_alloc const &) {
        return false;
    }
}

bool DLevel::Read(FILE *f) {
    try {
        if (!created || initialized || !f) return false;
        // The header must be read first: DLayers::Read checks the primary layer and initial view
        // it stores.
        if (!header->Read(f) || !layers->Read(f)) return false;
        initialized = true;
        return true;
    } catch (std::bad_alloc const &) {
        return false;
    }
}

bool DLevel::Write(FILE *f) {
    try {
        // Writable runs before the first byte, so a refused level leaves the file untouched.
        if (!initialized || !f || !layers->Writable()) return false;
        return header->Write(f) && layers->Write(f);
    } catch (std::bad_alloc const &) {
        return false;
    }
}

// Reads the header and the layer records without decoding any tile map, collecting each distinct
// tile set id in first-seen order; the caller owns the returned vector. Width or height of zero or
// less ends the scan with null. The file position is left wherever reading stopped.
DTVector<int> *DLevel::PeekAtNeededTileSetIDs(FILE *f) {
    if (!f) return nullptr;
    bool ok = true;
    unsigned int magic = static_cast<unsigned int>(ReadInt(f, &ok));
    int version = ReadInt(f, &ok);
    if (!ok || magic != DLevelHeader::Magic || version != ClassVersion) return nullptr;
    // Skips the id, primary layer, initial view type and view x and y.
    for (int i = 0; i < 5; i++)
        ReadInt(f, &ok);
    int n = ReadInt(f, &ok);
    if (!ok || n <= 0 || !CanHold(f, n, 40)) return nullptr;
    DTVector<int> *ids = new (std::nothrow) DTVector<int>(4);
    if (!ids) return nullptr;
    for (int i = 0; ok && i < n; i++) {
        int w = ReadInt(f, &ok), h = ReadInt(f, &ok);
        int ts = ReadInt(f, &ok);
        if (!ok || w <= 0 || h <= 0 || ts < 0) {
            ok = false;
            break;
        }
        if (ids->IndexOf(ts) < 0) ids->Add(ts);
        int first = 0;
        // Reads the six remaining record fields; the seventh value is the first settings word,
        // whose low 10 bits count the words skipped next.
        for (int j = 0; j < 7; j++)
            first = ReadInt(f, &ok);
        int skip = first & 0x3FF;
        for (int j = 0; ok && j < skip; j++)
            ReadInt(f, &ok);
    }
    if (!ok || ferror(f)) {
        delete ids;
        return nullptr;
    }
    return ids;
}

// Linear search; the first tile set with a matching id wins.
DTileSetInfo *DLevel::GetTileSet(int id) {
    if (!created) return nullptr;
    for (int i = 0; i < tileSets.GetCount(); i++)
        if (tileSets[i]->GetID() == id) return tileSets[i];
    return nullptr;
}

// A duplicate id is refused; the level keeps its own heap copy of info.
bool DLevel::AddTileSet(DTileSetInfo info) {
    if (!created || GetTileSet(info.GetID())) return false;
    DTileSetInfo *copy = new (std::nothrow) DTileSetInfo(info);
    if (!copy) return false;
    if (tileSets.Add(copy) == tileSets.GetNullItem()) {
        delete copy;
        return false;
    }
    return true;
}

// Layers keep their tile ids; a smaller replacement set makes layers with higher ids fail
// CellsValid, and so Writable.
bool DLevel::UpdateTileSet(DTileSetInfo info) {
    DTileSetInfo *ts = GetTileSet(info.GetID());
    if (!ts) return false;
    *ts = info;
    return true;
}

// Layers that use the removed set are not changed, but their TileCount becomes -1, so CellsValid
// and Writable fail until a set with that id is added again.
bool DLevel::RemoveTileSet(int id) {
    for (int i = 0; i < tileSets.GetCount(); i++)
        if (tileSets[i]->GetID() == id) return tileSets.RemoveAt(i);
    return false;
}
