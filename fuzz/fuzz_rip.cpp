// Tile set ripping: TSClass::RipTileSet on an image built from the input (the
// pixels a PNG or PCX file can hand it), then the set saved and read back, and
// the same image appended to it. Colour reduction runs whenever a 24- or
// 32-bit image is ripped to 8 bits.
//
// Input: 13 setting bytes, then the palette (8-bit images) and the pixels,
// both taken from the rest of the input over and over as far as they need:
//   0, 1   image width and height - 4 (modulo 32)
//   2      image depth: 8, 24 or 32 (modulo 3)
//   3      bit 0: target depth 24 (else 8); bit 1: append the image again
//   4, 5   tile width and height - 4 (modulo 13)
//   6      palette size - 1
//   7-9    transparent colour (at 8 bits: byte 7, or 256 when byte 8 is odd)
//   10     reduction mode (modulo 6: 0 and 5 are refused)
//   11, 12 reduction start distance and step, signed
#include <cstdint>
#include <vector>

#include "formats/TSClass.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr size_t Settings = 13;

// Every index a set at 8 bits holds must name one of its palette entries.
void CheckSet(TSClass &set, int tileWidth, int tileHeight, int depth) {
    TSHeaderClass *h = set.GetHeader();
    TSTilesClass *tiles = set.GetTiles();
    FUZZ_CHECK(set.IsLoaded() && tiles->GetNumTiles() > 0);
    FUZZ_CHECK(h->GetTileWidth() == tileWidth && h->GetTileHeight() == tileHeight &&
               h->GetColorDepth() == depth);
    FUZZ_CHECK(tiles->GetGraphicSize() == tileWidth * tileHeight * depth / 8);
    if (depth != 8) return;
    int colours = h->GetPaletteSize();
    FUZZ_CHECK(colours >= 1 && colours <= 256 && tiles->GetPalette());
    for (int i = 0; i < tiles->GetNumTiles(); i++) {
        unsigned char const *g = tiles->GetTile(i)->GetGraphicData();
        for (int k = 0; k < tiles->GetGraphicSize(); k++)
            FUZZ_CHECK(g[k] < colours);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    if (size < Settings) return 0;
    int width = 4 + data[0] % 32, height = 4 + data[1] % 32;
    static int const depths[3] = {8, 24, 32};
    int depth = depths[data[2] % 3];
    int target = data[3] & 1 ? 24 : 8;
    bool appendAgain = data[3] & 2;
    int paletteSize = data[6] + 1;

    // The rest of the input, repeated: first the palette, then the pixels.
    uint8_t const *rest = data + Settings;
    size_t restSize = size - Settings, at = 0;
    auto fill = [&](std::vector<unsigned char> &bytes) {
        for (unsigned char &b : bytes) {
            b = restSize ? rest[at] : 0;
            if (restSize) at = (at + 1) % restSize;
        }
    };
    std::vector<unsigned char> palette(depth == 8 ? size_t(paletteSize) * 3 : 0);
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * size_t(depth / 8));
    fill(palette);
    fill(pixels);

    TSRipImageStruct request;
    request.imageWidth = width;
    request.imageHeight = height;
    request.imageDepth = depth;
    request.pixels = pixels.data();
    request.palette = depth == 8 ? palette.data() : nullptr;
    request.paletteSize = depth == 8 ? paletteSize : 0;
    request.transparentColour = depth == 8
                                    ? (data[8] & 1 ? 256u : data[7])
                                    : unsigned(data[7]) << 16 | unsigned(data[8]) << 8 | data[9];
    request.tileSetID = 3;
    request.targetDepth = target;
    request.tileWidth = 4 + data[4] % 13;
    request.tileHeight = 4 + data[5] % 13;
    request.reductionMode = data[10] % 6;
    request.reductionStartDistance = int8_t(data[11]);
    request.reductionDistanceStep = int8_t(data[12]);
    TSRipImageStruct again = request;

    TSClass set;
    int calls = 0;
    TSRipCallback count([&](TSRipStatusStruct *status) {
        FUZZ_CHECK(status && status->x >= 0 && status->y >= 0 &&
                   status->x + request.tileWidth <= width &&
                   status->y + request.tileHeight <= height);
        calls++;
    });
    if (!set.RipTileSet(&request, count)) return 0;
    FUZZ_CHECK(calls == set.GetTiles()->GetNumTiles());
    CheckSet(set, request.tileWidth, request.tileHeight, target);

    // What was ripped saves, and reads back the same.
    OutputFile out;
    FUZZ_CHECK(set.SaveTileSet(out.file));
    std::vector<uint8_t> saved = out.Take();
    InputFile in(saved.data(), saved.size());
    TSClass back;
    FUZZ_CHECK(back.ReadTileSet(in.file));
    FUZZ_CHECK(back.GetTiles()->GetNumTiles() == set.GetTiles()->GetNumTiles());
    CheckSet(back, request.tileWidth, request.tileHeight, target);

    if (!appendAgain) return 0;
    // Appending keeps every tile already there, whether it succeeds or not
    // (at 8 bits the palettes may not fit together).
    int before = set.GetTiles()->GetNumTiles();
    again.tileSetID = -1;
    again.append = true;
    set.RipTileSet(&again);
    FUZZ_CHECK(set.GetTiles()->GetNumTiles() >= before);
    CheckSet(set, request.tileWidth, request.tileHeight, target);
    return 0;
}
