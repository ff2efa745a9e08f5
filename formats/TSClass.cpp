/*
 * Holds a tile set: a header with the id, tile size, colour depth, palette size, transparent value
 * and bound level ids; a list of tiles, each with graphic bytes, an alpha mask and a solidity
 * mask; and animation sets whose frames refer to tiles by index. TSClass owns these parts, the
 * codec and ten standard solidity masks built from the tile geometry, and each tile asks its owner
 * for sizes, masks and the codec. A file holds the header, then the tiles, then the animation
 * sets, and they must be read in that order: the tile reader takes its geometry from the header,
 * and frames are checked against the tile count. Tile graphics, alpha masks, the palette and a
 * table of solidity values go through the codec as one stream, so a tile's solidity survives only
 * as the number of a standard mask. New and ReadTileSet work only while nothing is loaded, and a
 * save is refused if the reader would refuse it.
 */
#include "formats/TSClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/internal/DGSaveFile.h"
#include "formats/internal/DFileInt.h"
#include "formats/DHuffman.h"
#include "formats/internal/DScopedCodec.h"

using dg_file::CanHold;
using dg_file::ReadInt;
using dg_file::WriteInt;

// ---------------------------------------------------------------------------
// TSHeaderClass

TSHeaderClass::TSHeaderClass(TSClass *o)
    : owner(o), id(-1), boundLevels(nullptr), colorDepth(0), paletteSize(0), transparentValue(0),
      tileWidth(0), tileHeight(0) {}

TSHeaderClass::~TSHeaderClass() {
    delete boundLevels;
}

// Returns 0 while there is no level list; an index out of range gets the container's null item
// instead.
int TSHeaderClass::GetBoundLevelID(int index) {
    if (!boundLevels) return 0;
    if (index < 0 || index >= boundLevels->GetCount()) return *boundLevels->GetNullItem();
    return (*boundLevels)[index];
}

void TSHeaderClass::AddBoundLevel(int levelID) {
    // The list is created on first use. A level already present is not added twice, and if
    // allocation fails the add is dropped without notice.
    if (!boundLevels) boundLevels = new (std::nothrow) DTVector<int>(4);
    if (boundLevels && boundLevels->IndexOf(levelID) < 0) boundLevels->Add(levelID);
}

void TSHeaderClass::RemoveBoundLevel(int levelID) {
    if (boundLevels) boundLevels->Remove(levelID);
}

void TSHeaderClass::ClearBoundLevels() {
    if (boundLevels) boundLevels->Clear();
}

bool TSHeaderClass::New(int newID, int width, int height, int depth) {
    // Uses the same ranges that Valid enforces: edges from 4 to MaxTileEdge, depth 8 or 24, and an
    // id that is not negative.
    if (newID < 0 || width < 4 || height < 4 || (depth != 8 && depth != 24)) return false;
    if (width > MaxTileEdge || height > MaxTileEdge) return false;
    id = newID;
    tileWidth = width;
    tileHeight = height;
    colorDepth = depth;
    // Replaces any earlier level list with an empty one, so all previous bindings are dropped.
    delete boundLevels;
    boundLevels = new (std::nothrow) DTVector<int>(4);
    if (!boundLevels) return false;
    transparentValue = 0;
    // An 8-bit set starts with a full 256-entry palette and index 0 as its transparent value; a
    // 24-bit set has no palette.
    paletteSize = depth == 8 ? 256 : 0;
    return true;
}

// ok accumulates across every ReadInt, so a failed read anywhere makes the method fail at the end.
// The version is checked for being negative but is not kept.
bool TSHeaderClass::Read(FILE *f) {
    bool ok = true;
    unsigned int magic = static_cast<unsigned int>(ReadInt(f, &ok));
    int version = ReadInt(f, &ok);
    if (!ok || magic != Magic || version < 0) return false;

    id = ReadInt(f, &ok);
    int count = ReadInt(f, &ok);
    // CanHold bounds the claimed count by what the rest of the file can hold at 4 bytes per level,
    // so a damaged count fails before any allocation.
    if (!ok || count < 0 || !CanHold(f, count, 4)) return false;
    delete boundLevels;
    boundLevels = new (std::nothrow) DTVector<int>(4);
    if (!boundLevels) return false;
    for (int i = 0; i < count; i++) {
        int level = ReadInt(f, &ok);
        if (!ok || boundLevels->Add(level) == boundLevels->GetNullItem()) return false;
    }
    colorDepth = ReadInt(f, &ok);
    // The palette size is stored only for 8-bit sets.
    paletteSize = colorDepth == 8 ? ReadInt(f, &ok) : 0;
    transparentValue = ReadInt(f, &ok);
    tileWidth = ReadInt(f, &ok);
    tileHeight = ReadInt(f, &ok);
    // Leaves every range check to Valid, so the reader and SaveTileSet refuse the same headers.
    return ok && Valid();
}

bool TSHeaderClass::Valid() const {
    if (id < 0) return false;
    for (int i = 0; boundLevels && i < boundLevels->GetCount(); i++)
        if ((*boundLevels)[i] < 0) return false;
    if (colorDepth == 8) {
        if (paletteSize < 1 || paletteSize > 256) return false;
        if (transparentValue < 0 || transparentValue >= paletteSize) return false;
    } else if (colorDepth == 24) {
        // The cast turns a negative value into a huge one, so this one comparison rejects both
        // negative values and values above 0xFFFFFF.
        if (static_cast<unsigned int>(transparentValue) > 0xFFFFFFu) return false;
    } else {
        return false;
    }
    return tileWidth >= 4 && tileHeight >= 4 && tileWidth <= MaxTileEdge &&
           tileHeight <= MaxTileEdge;
}

// Writes the fields in the order Read expects them. Each WriteInt comes before "&& ok", so every
// field is still attempted after an earlier write failed.
bool TSHeaderClass::Write(FILE *f) {
    bool ok = WriteInt(f, static_cast<int>(Magic));
    ok = WriteInt(f, owner ? owner->GetFormatVersion() : 0) && ok;
    ok = WriteInt(f, id) && ok;
    int count = GetNumBoundLevels();
    ok = WriteInt(f, count) && ok;
    for (int i = 0; i < count; i++)
        ok = WriteInt(f, (*boundLevels)[i]) && ok;
    ok = WriteInt(f, colorDepth) && ok;
    if (colorDepth == 8) ok = WriteInt(f, paletteSize) && ok;
    ok = WriteInt(f, transparentValue) && ok;
    ok = WriteInt(f, tileWidth) && ok;
    ok = WriteInt(f, tileHeight) && ok;
    // A failed write must not pass for a saved file.
    return ok;
}

// ---------------------------------------------------------------------------
// TSTileClass

TSTileClass::TSTileClass(TSClass *o)
    : owner(o), graphicData(nullptr), alphaMask(nullptr), solidityMask(nullptr), solidity(0) {}

TSTileClass::~TSTileClass() {
    delete[] graphicData;
    delete[] alphaMask;
    delete[] solidityMask;
}

// Every buffer size comes from the owner's tile list, so a tile without an owner, or one made
// before the geometry is known (sizes still 0), fails every operation that needs a size.
bool TSTileClass::Sizes(int &graphic, int &alpha, int &mask) const {
    if (!owner || !owner->GetTiles()) return false;
    TSTilesClass *t = owner->GetTiles();
    graphic = t->GetGraphicSize();
    alpha = t->GetAlphaMaskSize();
    mask = t->GetSolidityMaskSize();
    return graphic > 0 && alpha > 0 && mask > 0;
}

// Allocates only when the buffer is null and otherwise reuses it as is, so the size must not have
// changed since it was allocated. A null source leaves the bytes unset, for a caller such as Read
// that fills them itself.
bool TSTileClass::Fill(unsigned char *&buffer, int size, unsigned char const *from) {
    if (!buffer) buffer = new (std::nothrow) unsigned char[size];
    if (!buffer) return false;
    if (from) memcpy(buffer, from, size_t(size));
    return true;
}

// Both masks start zeroed, and the graphic is filled with the header's transparent value. If any
// allocation fails, the method returns false and leaves the null pointers in place.
bool TSTileClass::New() {
    int g, a, m;
    if (!Sizes(g, a, m)) return false;
    delete[] graphicData;
    delete[] alphaMask;
    delete[] solidityMask;
    graphicData = new (std::nothrow) unsigned char[g];
    alphaMask = new (std::nothrow) unsigned char[a]();
    solidityMask = new (std::nothrow) unsigned char[m]();
    solidity = 0;
    if (!graphicData || !alphaMask || !solidityMask) return false;
    TSHeaderClass *h = owner->GetHeader();
    unsigned int t = static_cast<unsigned int>(h->GetTransparentValue());
    // For 8-bit sets the low byte of the transparent value is the palette index written to every
    // pixel.
    if (h->GetColorDepth() == 8) {
        memset(graphicData, int(t & 0xFF), size_t(g));
    } else if (g >= 3) {
        // One pixel, then the filled part copied onto the rest, doubling each
        // time: big 24-bit tiles fill at memcpy speed.
        graphicData[0] = uint8_t(t >> 16);
        graphicData[1] = uint8_t(t >> 8);
        graphicData[2] = uint8_t(t);
        // Rounds down to whole pixels. For a 4x4 24-bit tile g is 48, and the copies double the
        // filled part: 3 to 6, then 12, 24 and 48.
        size_t const whole = size_t(g) / 3 * 3;
        for (size_t done = 3; done < whole;) {
            size_t const n = std::min(done, whole - done);
            memcpy(graphicData + done, graphicData, n);
            done += n;
        }
    }
    return true;
}

// Copies g bytes from p, so the caller must supply a whole graphic; the two methods below follow
// the same rule.
bool TSTileClass::ChangeGraphicData(unsigned char const *p) {
    int g, a, m;
    return p && Sizes(g, a, m) && Fill(graphicData, g, p);
}

bool TSTileClass::ChangeAlphaMask(unsigned char const *p) {
    int g, a, m;
    return p && Sizes(g, a, m) && Fill(alphaMask, a, p);
}

bool TSTileClass::ChangeSolidityMask(unsigned char const *p) {
    int g, a, m;
    return p && Sizes(g, a, m) && Fill(solidityMask, m, p);
}

// Tries all ten standard masks and returns the last one that matches, so if two standard masks are
// identical the higher value wins. A mask that matches none reports 0.
int TSTileClass::GetSolidityInfo() {
    int g, a, m;
    if (!solidityMask || !Sizes(g, a, m)) return 0;
    int value = 0;
    for (int v = 0; v < 10; v++) {
        unsigned char const *std = owner->GetStandardMask(v);
        if (std && memcmp(std, solidityMask, size_t(m)) == 0) value = v;
    }
    return value;
}

// Accepts only values 0 to 9 that have a built mask, and overwrites the tile's mask with a copy of
// that standard mask.
bool TSTileClass::SetSolidityInfo(int value) {
    int g, a, m;
    unsigned char const *std = owner ? owner->GetStandardMask(value) : nullptr;
    if (!std || !Sizes(g, a, m) || !Fill(solidityMask, m, std)) return false;
    solidity = static_cast<unsigned char>(value);
    return true;
}

// The target takes this tile's owner. Its buffers are filled from this tile's, reusing any the
// target already has.
bool TSTileClass::Copy(TSTileClass *target) {
    int g, a, m;
    if (!target || !Sizes(g, a, m)) return false;
    target->owner = owner;
    if (!Fill(target->graphicData, g, graphicData) || !Fill(target->alphaMask, a, alphaMask) ||
        !Fill(target->solidityMask, m, solidityMask))
        return false;
    target->solidity = solidity;
    return true;
}

// Nothing is coded here: the graphic and alpha buffers are only registered with the owner's codec,
// which codes them later in one pass. The third argument is bytes per row for the graphic (96 for
// a 32-wide 24-bit tile) and the width for the alpha mask. The solidity mask is not registered.
bool TSTileClass::Compress() {
    int g, a, m;
    DHuffman *codec = owner ? owner->GetCodec() : nullptr;
    if (!codec || !graphicData || !alphaMask || !Sizes(g, a, m)) return false;
    TSHeaderClass *h = owner->GetHeader();
    codec->UseData(reinterpret_cast<char *>(graphicData), g,
                   h->GetColorDepth() / 8 * h->GetTileWidth());
    codec->UseData(reinterpret_cast<char *>(alphaMask), a, h->GetTileWidth());
    return true;
}

// Prepares a fresh tile and registers its buffers, so that DecodeData later fills them. Each tile
// must register in the same position it had when written.
bool TSTileClass::UnCompress() {
    return New() && Compress();
}

// Raw form: graphic, alpha and solidity bytes in a row, with no codec. The solidity value is
// recomputed from the mask that was read.
bool TSTileClass::Read(FILE *f) {
    int g, a, m;
    if (!f || !Sizes(g, a, m)) return false;
    if (!Fill(graphicData, g, nullptr) || !Fill(alphaMask, a, nullptr) ||
        !Fill(solidityMask, m, nullptr))
        return false;
    if (fread(graphicData, 1, size_t(g), f) != size_t(g) ||
        fread(alphaMask, 1, size_t(a), f) != size_t(a) ||
        fread(solidityMask, 1, size_t(m), f) != size_t(m))
        return false;
    solidity = static_cast<unsigned char>(GetSolidityInfo());
    return true;
}

bool TSTileClass::Write(FILE *f) {
    int g, a, m;
    if (!f || !graphicData || !alphaMask || !solidityMask || !Sizes(g, a, m)) return false;
    return fwrite(graphicData, 1, size_t(g), f) == size_t(g) &&
           fwrite(alphaMask, 1, size_t(a), f) == size_t(a) &&
           fwrite(solidityMask, 1, size_t(m), f) == size_t(m);
}

// ---------------------------------------------------------------------------
// TSTilesClass

TSTilesClass::TSTilesClass(TSClass *o)
    : owner(o), tiles(25, 1, 0), palette(nullptr), graphicSize(0), alphaMaskSize(0),
      solidityMaskSize(0) {
    // Lets the container create and copy tiles through this list, so every tile it makes belongs
    // to the same owner.
    tiles.SetElementFactory(DTFactoryFunc(this, &TSTilesClass::MakeTile));
    tiles.SetElementCopier(DTCopyFunc(this, &TSTilesClass::CopyTile));
}

TSTilesClass::~TSTilesClass() {
    tiles.Clear();
    delete[] palette;
}

// A tile made before the geometry is known (graphicSize 0) is returned without buffers.
void *TSTilesClass::MakeTile() {
    TSTileClass *t = new (std::nothrow) TSTileClass(owner);
    if (t && graphicSize > 0) t->New();
    return t;
}

// Makes a deep copy through TSTileClass::Copy and returns null if that fails; the second argument
// is not used.
void *TSTilesClass::CopyTile(void *tile, void *) {
    TSTileClass *src = static_cast<TSTileClass *>(tile);
    TSTileClass *t = new (std::nothrow) TSTileClass(owner);
    if (t && src && !src->Copy(t)) {
        delete t;
        return nullptr;
    }
    return t;
}

// Rounds the width up to whole bytes at one bit per pixel; a width of 10 gives 2.
int TSTilesClass::GetSolidityMaskRowSize() const {
    int w = owner && owner->GetHeader() ? owner->GetHeader()->GetTileWidth() : 0;
    return w > 0 ? (w - 1) / 8 + 1 : 0;
}

// For a 32x32 24-bit set: graphic 3072 bytes, alpha 1024, solidity 4 x 32 = 128. The standard
// masks are rebuilt because their size depends on the geometry.
bool TSTilesClass::EstablishGeometry() {
    TSHeaderClass *h = owner->GetHeader();
    int w = h->GetTileWidth(), ht = h->GetTileHeight(), d = h->GetColorDepth();
    if (w < 4 || ht < 4 || w > TSHeaderClass::MaxTileEdge || ht > TSHeaderClass::MaxTileEdge ||
        (d != 8 && d != 24))
        return false;
    graphicSize = d / 8 * w * ht;
    alphaMaskSize = w * ht;
    solidityMaskSize = ((w - 1) / 8 + 1) * ht;
    return owner->BuildStandardMasks();
}

// An 8-bit set gets a zeroed palette of the header's size. One default tile is added, because a
// set without tiles cannot be saved.
bool TSTilesClass::New() {
    if (!EstablishGeometry()) return false;
    TSHeaderClass *h = owner->GetHeader();
    delete[] palette;
    palette = nullptr;
    if (h->GetColorDepth() == 8) {
        palette = new (std::nothrow) unsigned char[size_t(h->GetPaletteSize()) * 3]();
        if (!palette) return false;
    }
    return Add(nullptr, nullptr, nullptr, -1);
}

TSTileClass *TSTilesClass::GetTile(int index) {
    if (index < 0 || index >= tiles.GetCount()) return *tiles.GetNullItem();
    return tiles[index];
}

// Index -1 appends and 0 to count inserts before that position. alpha and mask are applied only
// when graphic is given; otherwise the tile keeps New's transparent fill.
bool TSTilesClass::Add(unsigned char *graphic, unsigned char *alpha, unsigned char *mask,
                       int index) {
    if (index < -1 || index > tiles.GetCount() || graphicSize <= 0) return false;
    TSTileClass *t = new (std::nothrow) TSTileClass(owner);
    if (!t) return false;
    bool ok = t->New();
    if (ok && graphic) {
        ok = t->ChangeGraphicData(graphic);
        if (ok && alpha) ok = t->ChangeAlphaMask(alpha);
        if (ok && mask) ok = t->ChangeSolidityMask(mask);
    }
    if (!ok) {
        delete t;
        return false;
    }
    TSTileClass **slot = index < 0 ? tiles.Add(t) : tiles.InsertAt(t, index);
    if (slot == tiles.GetNullItem()) {
        delete t;
        return false;
    }
    return true;
}

// Moving, copying or deleting tiles does not update animation frames; SaveTileSet refuses frames
// left pointing past the last tile.
bool TSTilesClass::Move(int from, int to, int count) {
    return tiles.MoveItems(from, to, count, false);
}

bool TSTilesClass::Copy(int from, int to, int count) {
    return tiles.CopyItems(from, to, count);
}

bool TSTilesClass::Delete(int first, int last) {
    return tiles.RemoveRange(first, last);
}

// The tile count is stored raw, ahead of the coded stream, and must be from 1 to MaxTiles.
bool TSTilesClass::Read(FILE *f) {
    bool ok = true;
    int n = ReadInt(f, &ok);
    if (!ok || n < 1 || n > MaxTiles) return false;
    TSHeaderClass *h = owner->GetHeader();
    // The header is valid, so these cannot overflow.
    long long w = h->GetTileWidth(), ht = h->GetTileHeight();
    // Graphic plus alpha plus solidity bytes per tile: (3 + 1) x 1024 + 4 x 32 = 4224 for a 32x32
    // 24-bit set.
    long long tileBytes = (h->GetColorDepth() / 8 + 1) * w * ht + ((w - 1) / 8 + 1) * ht;
    if (n * tileBytes > MaxTotalBytes) return false;
    // Every tile is two stream items of at least 12 bytes each, and the stream
    // must be able to code what the tiles, the palette and the standard masks
    // would take: both bound the claim by the rest of the file before anything
    // is allocated or built for it.
    unsigned long long claimed = (unsigned long long)n * (tileBytes + 1) +
                                 10ull * (((w - 1) / 8 + 1) * ht) +
                                 3ull * unsigned(h->GetPaletteSize());
    // For that set with 10 tiles the claim is 10 x 4225 + 10 x 128 + 0 = 43530 bytes. It is
    // checked before the geometry, masks and palette are built.
    if (!CanHold(f, n, 24) || !dg_file::StreamCanBack(f, claimed)) return false;
    if (!EstablishGeometry()) return false;

    // The codec collects buffers in order: palette, each tile's graphic and alpha, then the
    // solidity table. DecodeData fills them all in one pass, so this order must match Write
    // exactly.
    dg::ScopedCodec codec(owner->codec, f);
    if (!codec) return false;
    if (h->GetColorDepth() == 8) {
        int p = h->GetPaletteSize();
        delete[] palette;
        palette = new (std::nothrow) unsigned char[size_t(p) * 3]();
        if (!palette) return false;
        codec->UseData(reinterpret_cast<char *>(palette), p * 3, p);
    }
    for (int i = 0; i < n; i++) {
        std::unique_ptr<TSTileClass> t(new (std::nothrow) TSTileClass(owner));
        // Ownership passes to the container only after Add succeeds; before that, the unique_ptr
        // frees the tile on any failure.
        if (!t || !t->UnCompress() || tiles.Add(t.get()) == tiles.GetNullItem()) return false;
        t.release();
    }
    // One solidity value per tile, decoded after all tile buffers.
    std::unique_ptr<unsigned char[]> table(new (std::nothrow) unsigned char[size_t(n)]);
    if (!table) return false;
    codec->UseData(reinterpret_cast<char *>(table.get()), n, n);
    if (!codec->DecodeData()) return false;
    // A value without a standard mask means a damaged file; it is refused
    // rather than guessed at.
    for (int i = 0; i < n; i++)
        if (!tiles[i]->SetSolidityInfo(table[i])) return false;
    return true;
}

// Only a solidity mask that equals a standard mask survives a save. Any other mask is saved as 0
// and comes back all clear.
bool TSTilesClass::Write(FILE *f) {
    int n = tiles.GetCount();
    if (!WriteInt(f, n)) return false;
    dg::ScopedCodec codec(owner->codec, f);
    if (!codec) return false;
    TSHeaderClass *h = owner->GetHeader();
    if (palette) {
        int p = h->GetPaletteSize();
        codec->UseData(reinterpret_cast<char *>(palette), p * 3, p);
    }
    std::unique_ptr<unsigned char[]> table(new (std::nothrow) unsigned char[size_t(n > 0 ? n : 1)]);
    if (!table) return false;
    for (int i = 0; i < n; i++) {
        if (!tiles[i]->Compress()) return false;
        table[i] = static_cast<unsigned char>(tiles[i]->GetSolidityInfo());
    }
    codec->UseData(reinterpret_cast<char *>(table.get()), n, n);
    return codec->EncodeData();
}

// ---------------------------------------------------------------------------
// Animation sets

namespace {
// A frame must name an existing tile and have a delay of at least 1.
bool ValidFrame(TSClass *owner, int tile, int delay) {
    int n = owner && owner->GetTiles() ? owner->GetTiles()->GetNumTiles() : 0;
    return tile >= 0 && tile < n && delay >= 1;
}
} // namespace

TSAnimSetTileClass::TSAnimSetTileClass(TSClass *o) : owner(o), tileIndex(0), delay(1) {}

// With invalid arguments Set fails and the frame keeps tile 0 and delay 1 without notice.
TSAnimSetTileClass::TSAnimSetTileClass(TSClass *o, int tile, int d)
    : owner(o), tileIndex(0), delay(1) {
    Set(tile, d);
}

bool TSAnimSetTileClass::Set(int tile, int d) {
    if (!ValidFrame(owner, tile, d)) return false;
    tileIndex = tile;
    delay = d;
    return true;
}

bool TSAnimSetTileClass::Read(FILE *f) {
    bool ok = true;
    int tile = ReadInt(f, &ok);
    int d = ReadInt(f, &ok);
    return ok && Set(tile, d);
}

bool TSAnimSetTileClass::Write(FILE *f) {
    bool ok = WriteInt(f, tileIndex);
    return WriteInt(f, delay) && ok;
}

TSAnimSetClass::TSAnimSetClass(TSClass *o) : owner(o), frames(5, 1, 0) {}

TSAnimSetTileClass *TSAnimSetClass::GetAnimTile(int index) {
    if (index < 0 || index >= frames.GetCount()) return *frames.GetNullItem();
    return frames[index];
}

TSAnimSetTileClass *TSAnimSetClass::Add() {
    return Add(0, 1);
}

// The frame is stored even if its values were refused, since the constructor's Set result is not
// checked.
TSAnimSetTileClass *TSAnimSetClass::Add(int tile, int delay) {
    TSAnimSetTileClass *t = new (std::nothrow) TSAnimSetTileClass(owner, tile, delay);
    if (!t) return nullptr;
    if (frames.Add(t) == frames.GetNullItem()) {
        delete t;
        return nullptr;
    }
    return t;
}

// A set needs at least two frames of 8 bytes each. Frames are checked against the current tile
// count, so the tiles must be loaded first.
bool TSAnimSetClass::Read(FILE *f) {
    bool ok = true;
    int count = ReadInt(f, &ok);
    if (!ok || count < 2 || !CanHold(f, count, 8)) return false;
    for (int i = 0; i < count; i++) {
        TSAnimSetTileClass *t = new (std::nothrow) TSAnimSetTileClass(owner);
        if (!t) return false;
        if (!t->Read(f) || frames.Add(t) == frames.GetNullItem()) {
            delete t;
            return false;
        }
    }
    return true;
}

bool TSAnimSetClass::Write(FILE *f) {
    bool ok = WriteInt(f, frames.GetCount());
    for (int i = 0; i < frames.GetCount(); i++)
        ok = frames[i]->Write(f) && ok;
    return ok;
}

TSAnimClass::TSAnimClass(TSClass *o) : owner(o), sets(10, 1, 0) {}

TSAnimSetClass *TSAnimClass::GetSet(int index) {
    if (index < 0 || index >= sets.GetCount()) return *sets.GetNullItem();
    return sets[index];
}

// A new set starts with the two frames that the reader and SaveTileSet require as a minimum.
TSAnimSetClass *TSAnimClass::Add() {
    TSAnimSetClass *s = new (std::nothrow) TSAnimSetClass(owner);
    if (!s) return nullptr;
    s->Add();
    s->Add();
    if (sets.Add(s) == sets.GetNullItem()) {
        delete s;
        return nullptr;
    }
    return s;
}

bool TSAnimClass::Read(FILE *f) {
    bool ok = true;
    int count = ReadInt(f, &ok);
    // Each set takes at least 4 bytes for its count plus two frames of 8 bytes.
    if (!ok || count < 0 || !CanHold(f, count, 4 + 2 * 8)) return false;
    for (int i = 0; i < count; i++) {
        TSAnimSetClass *s = new (std::nothrow) TSAnimSetClass(owner);
        if (!s) return false;
        if (!s->Read(f) || sets.Add(s) == sets.GetNullItem()) {
            delete s;
            return false;
        }
    }
    return true;
}

bool TSAnimClass::Write(FILE *f) {
    bool ok = WriteInt(f, sets.GetCount());
    for (int i = 0; i < sets.GetCount(); i++)
        ok = sets[i]->Write(f) && ok;
    return ok;
}

// ---------------------------------------------------------------------------
// TSClass

TSClass::TSClass()
    : header(new (std::nothrow) TSHeaderClass(this)), tiles(new (std::nothrow) TSTilesClass(this)),
      animSets(new (std::nothrow) TSAnimClass(this)), loaded(false), formatVersion(0),
      codec(nullptr), standardMasks{} {}

// The standard masks are freed here because they are separate arrays owned by this object.
TSClass::~TSClass() {
    FreeStandardMasks();
    delete codec;
    delete animSets;
    delete tiles;
    delete header;
}

// Works only on an object with nothing loaded; std::bad_alloc from the containers is turned into
// false.
bool TSClass::New(int id, int width, int height, int depth) {
    try {
        if (loaded || !header || !tiles || !animSets) return false;
        if (!header->New(id, width, height, depth) || !tiles->New()) return false;
        loaded = true;
        return true;
    } catch (std::bad_alloc const &) {
        return false;
    }
}

bool TSClass::ReadTileSet(FILE *f) {
    try {
        if (loaded || !f || !header || !tiles || !animSets) return false;
        // The order is fixed: tiles need the header's geometry, and frames need the tile count.
        if (!header->Read(f) || !tiles->Read(f) || !animSets->Read(f)) return false;
        loaded = true;
        return true;
    } catch (std::bad_alloc const &) {
        return false;
    }
}

// Returns false while nothing is loaded.
bool TSClass::SaveTileSet(FILE *f) {
    try {
        if (!loaded || !f) return false;
        // Refuse to write what the reader would refuse: a set without tiles, a
        // header value out of range, or a frame left pointing past the last tile
        // by tile edits.
        int n = tiles->GetNumTiles();
        if (n < 1 || !header->Valid()) return false;
        for (int i = 0; i < animSets->GetNumSets(); i++) {
            TSAnimSetClass *s = animSets->GetSet(i);
            if (s->GetNumAnimTiles() < 2) return false;
            for (int j = 0; j < s->GetNumAnimTiles(); j++) {
                TSAnimSetTileClass *t = s->GetAnimTile(j);
                if (t->GetTileIndex() < 0 || t->GetTileIndex() >= n || t->GetDelay() < 1)
                    return false;
            }
        }
        // The same order that ReadTileSet reads.
        return header->Write(f) && tiles->Write(f) && animSets->Write(f);
    } catch (std::bad_alloc const &) {
        return false;
    }
}

// The calls stop at the first failure, so Commit runs only after the whole set was written.
bool TSClass::SaveTileSet(char const *file) {
    dg::SaveFile save(file);
    return save.Open() && SaveTileSet(save.Stream()) && save.Commit();
}

// The stream is left past the three integers read here, so a caller that goes on reading the file
// must move back first. Returns -1 for a bad magic value, a negative version or a read error.
int TSClass::PeekAtTileSetID(FILE *f) {
    if (!f) return -1;
    bool ok = true;
    unsigned int magic = static_cast<unsigned int>(ReadInt(f, &ok));
    int version = ReadInt(f, &ok);
    int id = ReadInt(f, &ok);
    if (!ok || ferror(f) || magic != TSHeaderClass::Magic || version < 0) return -1;
    return id;
}

// Returns null outside 0 to 9, or before the masks are built.
unsigned char const *TSClass::GetStandardMask(int value) const {
    if (value < 0 || value > 9) return nullptr;
    return standardMasks[value];
}

void TSClass::FreeStandardMasks() {
    for (auto &m : standardMasks) {
        delete[] m;
        m = nullptr;
    }
}

namespace {

// Sets bits [from, to) of a mask row, most significant bit first. Whole bytes
// go in one memset: tiles may be thousands of pixels wide.
void SetBitRun(unsigned char *line, int from, int to) {
    // Bit 0 is the top bit of byte 0. For from 3: head = 0x1F, bits 3 to 7 of the first byte. For
    // to 10: tail = 0xC0 (truncated to a byte), bits 8 and 9. Here memset gets length 0.
    if (from >= to) return;
    int first = from / 8, last = (to - 1) / 8;
    uint8_t head = uint8_t(0xFF >> (from % 8));
    uint8_t tail = uint8_t(0xFF << (7 - (to - 1) % 8));
    if (first == last) {
        line[first] |= head & tail;
        return;
    }
    line[first] |= head;
    memset(line + first + 1, 0xFF, size_t(last - first - 1));
    line[last] |= tail;
}

} // namespace

// Mask 0 is empty and mask 1 is full. Masks 2 to 9 fill each row either from the left up to c, or
// from c to the right edge. For an 8x8 tile, mask 2 runs from full width at row 0 down to 1 pixel
// at row 7.
bool TSClass::BuildStandardMasks() {
    FreeStandardMasks();
    int w = header->GetTileWidth(), h = header->GetTileHeight();
    int row = (w - 1) / 8 + 1;
    size_t size = size_t(row) * size_t(h);
    for (int v = 0; v < 10; v++) {
        unsigned char *m = new (std::nothrow) unsigned char[size]();
        if (!m) {
            FreeStandardMasks();
            return false;
        }
        standardMasks[v] = m;
        if (v == 0) continue;
        if (v == 1) {
            memset(m, 0xFF, size);
            continue;
        }
        for (int r = 0; r < h; r++) {
            double j = r + 1;
            int c = 0;
            bool leadingSolid = true;
            switch (v) {
            case 2:
                c = w - r;
                break;
            case 3:
                c = r;
                leadingSolid = false;
                break;
            case 4:
                c = r + 1;
                break;
            case 5:
                c = w - 1 - r;
                leadingSolid = false;
                break;
            case 6:
                // Slope of 2w/h. For 8x8, row 4 gives trunc(0.375 x 16) = 6, so pixels 6 and 7 are
                // solid; rows 0 to 3 reach 8 or more and stay empty.
                c = int(std::trunc((1.0 - j / h) * w * 2));
                leadingSolid = false;
                break;
            case 7:
                // The same slope shifted by w: for 8x8, row 0 gives 14 - 8 = 6, so pixels 6 and 7
                // are solid, and rows from 3 on give 0 or less and are full.
                c = int(std::trunc((1.0 - j / h) * w * 2)) - w;
                leadingSolid = false;
                break;
            case 8:
                c = int(std::trunc(j / h * w * 2));
                break;
            case 9:
                c = int(std::trunc(j / h * w * 2)) - w;
                break;
            }
            // The clamp keeps each run inside the row; slopes of 6 to 9 produce values outside 0
            // to w.
            if (c < 0) c = 0;
            if (c > w) c = w;
            unsigned char *line = m + size_t(r) * row;
            if (leadingSolid)
                SetBitRun(line, 0, c);
            else
                SetBitRun(line, c, w);
        }
    }
    return true;
}
