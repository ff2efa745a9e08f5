// Level files: DLevel::Read with a few tile sets registered, and
// DLevel::PeekAtNeededTileSetIDs.
#include <cstdint>
#include <memory>

#include "formats/DLevel.h"
#include "fuzz/FuzzInput.h"

namespace {

// Tile sets the level may use: (ID, tile count). The seeds use the same ones.
constexpr int TileSets[][2] = {{0, 50}, {1, 1}, {4, 65535}, {7, 300}};

// Levels whose layers hold more cells than this in total, 65536 or for example one 256 by 256
// layer, skip the write-and-read-back check at the end.
constexpr unsigned long long RoundTripCells = 1 << 16;

// The fuzzed level and its re-read copy both get the same tile sets, so tile IDs in each are
// checked against the same tile counts.
void Register(DLevel &level) {
    for (auto const &ts : TileSets)
        FUZZ_CHECK(level.AddTileSet(DTileSetInfo(ts[0], ts[1])));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    InputFile in(data, size);
    DLevel level;
    Register(level);
    bool read = level.Read(in.file);

    // The peek must see the file from its start, and it runs even when the read failed.
    in.Rewind();
    // needed may be null; the check further down expects it only when every layer has a size.
    std::unique_ptr<DTVector<int>> needed(DLevel::PeekAtNeededTileSetIDs(in.file));
    if (!read) return 0;

    DLayers *layers = level.GetLayers();
    int n = layers->GetNumLayers();
    FUZZ_CHECK(n >= 1);
    DLevelHeader *h = level.GetHeader();
    FUZZ_CHECK(h->GetPrimaryLayer() < n);
    bool allSized = true;
    unsigned long long cells = 0;
    for (int i = 0; i < n; i++) {
        DLayer *l = layers->GetLayer(i);
        FUZZ_CHECK(l && l->IsInitialized() && l->GetSettings());
        unsigned w = l->GetWidth(), ht = l->GetHeight();
        // One layer with a zero width or height turns off the check that the peek agrees with the
        // read.
        if (w == 0 || ht == 0) allSized = false;
        cells += 1ull * w * ht;
        DTileSetInfo *ts = level.GetTileSet(int(l->GetTileSetID()));
        FUZZ_CHECK(ts);
        // Big maps are checked by the reader itself; walking them here only
        // slows the run down.
        for (unsigned r = 0; 1ull * w * ht <= (1u << 22) && r < ht; r++) {
            DLayerRowInfo *ri = l->GetRowInfo(r);
            FUZZ_CHECK(ri);
            bool empty = true;
            for (unsigned c = 0; c < w; c++) {
                unsigned id = l->GetTileID(int(c), int(r));
                // Each tile is either NoTile or an index below the tile count of its layer's set;
                // for example, set 1 allows only tile 0.
                FUZZ_CHECK(id == DLayer::NoTile || int(id) < ts->GetNumTiles());
                if (id != DLayer::NoTile) {
                    // For a row with tiles at columns 2 and 5, first must be 2 and last at least
                    // 5.
                    if (empty) FUZZ_CHECK(ri->first == int(c));
                    empty = false;
                    FUZZ_CHECK(ri->last >= int(c));
                }
            }
            FUZZ_CHECK(ri->empty == empty);
        }
        // Row info ends after the last row.
        FUZZ_CHECK(l->GetRowInfo(ht) == nullptr);
    }
    // The peek agrees with the read whenever it accepts the layers at all.
    if (allSized) {
        FUZZ_CHECK(needed);
        for (int i = 0; i < n; i++)
            FUZZ_CHECK(needed->IndexOf(int(layers->GetLayer(i)->GetTileSetID())) >= 0);
    }

    // Reaching this cap means the level is never written out.
    if (cells > RoundTripCells) return 0;
    OutputFile out;
    if (!level.Write(out.file)) return 0;
    std::vector<uint8_t> saved = out.Take();
    InputFile again(saved.data(), saved.size());
    DLevel copy;
    Register(copy);
    FUZZ_CHECK(copy.Read(again.file));
    FUZZ_CHECK(copy.GetHeader()->GetID() == h->GetID());
    FUZZ_CHECK(copy.GetLayers()->GetNumLayers() == n);
    for (int i = 0; i < n; i++) {
        DLayer *a = layers->GetLayer(i), *b = copy.GetLayers()->GetLayer(i);
        FUZZ_CHECK(a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight());
        FUZZ_CHECK(a->GetSettingsSize() == b->GetSettingsSize());
        // Settings are compared as 4-byte words.
        FUZZ_CHECK(memcmp(a->GetSettings(), b->GetSettings(), a->GetSettingsSize() * 4) == 0);
        size_t cellBytes = size_t(a->GetWidth()) * a->GetHeight() * 4;
        // Each cell takes 4 bytes, so the whole tile map is width times height times 4 bytes.
        FUZZ_CHECK(cellBytes == 0 || memcmp(a->GetTileMap(), b->GetTileMap(), cellBytes) == 0);
    }
    return 0;
}
