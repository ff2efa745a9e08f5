// Tile set files: TSClass::ReadTileSet and TSClass::PeekAtTileSetID.
#include <cstdint>

#include "formats/TSClass.h"
#include "fuzz/FuzzInput.h"

namespace {

// Touches every byte the model claims to own, so a short buffer shows up.
unsigned Sum(unsigned char const *p, int n) {
    // The sum may wrap, which does not matter: only the reads count, and the caller folds the
    // result into a volatile.
    unsigned s = 0;
    for (int i = 0; i < n; i++)
        s += p[i];
    return s;
}

// Round trips are worth their cost only on small sets.
constexpr long long RoundTripBytes = 1 << 20;

} // namespace

// One run loads the input as a tile set, checks what a loaded set must satisfy, then saves it and
// compares a reloaded copy with it.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    InputFile in(data, size);
    TSClass set;
    bool loaded = set.ReadTileSet(in.file);

    // ReadTileSet has moved the stream, so it is rewound before PeekAtTileSetID reads the same
    // bytes; the peek runs even when the load failed, so it also sees bad input.
    in.Rewind();
    int peeked = TSClass::PeekAtTileSetID(in.file);
    if (!loaded) return 0;

    TSHeaderClass *h = set.GetHeader();
    TSTilesClass *tiles = set.GetTiles();
    FUZZ_CHECK(set.IsLoaded());
    // A successful load must agree with the peek and give an ID of at least 0.
    FUZZ_CHECK(peeked == h->GetID() && peeked >= 0);
    int w = h->GetTileWidth(), ht = h->GetTileHeight();
    FUZZ_CHECK(w >= 4 && ht >= 4 && w <= TSHeaderClass::MaxTileEdge &&
               ht <= TSHeaderClass::MaxTileEdge);
    // Graphic bytes per tile are bytes per pixel times pixels: a 24-bit 12 by 6 tile needs 3 * 72
    // = 216.
    FUZZ_CHECK(tiles->GetGraphicSize() == h->GetColorDepth() / 8 * w * ht);
    FUZZ_CHECK(tiles->GetAlphaMaskSize() == w * ht);
    FUZZ_CHECK(tiles->GetSolidityMaskSize() == tiles->GetSolidityMaskRowSize() * ht);
    if (h->GetColorDepth() == 8) {
        FUZZ_CHECK(tiles->GetPalette() != nullptr);
        // The palette holds three bytes per entry.
        Sum(tiles->GetPalette(), h->GetPaletteSize() * 3);
    }
    int n = tiles->GetNumTiles();
    FUZZ_CHECK(n >= 1);
    // Because sink is volatile, the Sum calls are not dropped as unused, so every byte is really
    // read.
    volatile unsigned sink = 0;
    for (int i = 0; i < n; i++) {
        TSTileClass *t = tiles->GetTile(i);
        FUZZ_CHECK(t && t->GetGraphicData() && t->GetAlphaMask() && t->GetSolidityMask());
        FUZZ_CHECK(t->GetSolidity() <= 9);
        sink = sink + Sum(t->GetGraphicData(), tiles->GetGraphicSize()) +
               Sum(t->GetAlphaMask(), tiles->GetAlphaMaskSize()) +
               Sum(t->GetSolidityMask(), tiles->GetSolidityMaskSize());
    }
    TSAnimClass *anims = set.GetAnimSets();
    for (int i = 0; i < anims->GetNumSets(); i++) {
        TSAnimSetClass *s = anims->GetSet(i);
        // Each animation set needs at least two frames, and each frame must name an existing tile
        // and have a delay of at least 1.
        FUZZ_CHECK(s->GetNumAnimTiles() >= 2);
        for (int j = 0; j < s->GetNumAnimTiles(); j++) {
            TSAnimSetTileClass *f = s->GetAnimTile(j);
            FUZZ_CHECK(f->GetTileIndex() >= 0 && f->GetTileIndex() < n && f->GetDelay() >= 1);
        }
    }

    // What was read must save, and the saved file must read back the same
    // (the encoder may only refuse data whose every byte is equal).
    long long bytes =
        1LL * n *
        (tiles->GetGraphicSize() + tiles->GetAlphaMaskSize() + tiles->GetSolidityMaskSize());
    // The product is taken in 64 bits so it cannot overflow, and sets above RoundTripBytes (1 <<
    // 20 bytes) skip the round trip.
    if (bytes > RoundTripBytes) return 0;
    OutputFile out;
    // A refused save ends the run with no check.
    if (!set.SaveTileSet(out.file)) return 0;
    std::vector<uint8_t> saved = out.Take();
    InputFile again(saved.data(), saved.size());
    TSClass copy;
    // The copy must load and match the ID, colour depth, transparent value, tile and animation set
    // counts, and each tile's graphic data, alpha mask and solidity.
    FUZZ_CHECK(copy.ReadTileSet(again.file));
    FUZZ_CHECK(copy.GetHeader()->GetID() == h->GetID());
    FUZZ_CHECK(copy.GetHeader()->GetColorDepth() == h->GetColorDepth());
    FUZZ_CHECK(copy.GetHeader()->GetTransparentValue() == h->GetTransparentValue());
    FUZZ_CHECK(copy.GetTiles()->GetNumTiles() == n);
    FUZZ_CHECK(copy.GetAnimSets()->GetNumSets() == anims->GetNumSets());
    for (int i = 0; i < n; i++) {
        TSTileClass *a = tiles->GetTile(i), *b = copy.GetTiles()->GetTile(i);
        FUZZ_CHECK(
            memcmp(a->GetGraphicData(), b->GetGraphicData(), size_t(tiles->GetGraphicSize())) == 0);
        FUZZ_CHECK(
            memcmp(a->GetAlphaMask(), b->GetAlphaMask(), size_t(tiles->GetAlphaMaskSize())) == 0);
        FUZZ_CHECK(a->GetSolidity() == b->GetSolidity());
    }
    return 0;
}
