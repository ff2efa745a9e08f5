// TSClass::RipTileSet: tiles cut out of an image, converted to the set's depth
// and palette.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/DReduceColours.h"
#include "formats/TSClass.h"
#include "formats/internal/DGImageLimits.h"

namespace {

// Sum of channel differences between a colour and a palette entry.
inline int EntryDistance(unsigned char const *e, int r, int g, int b) {
    // Sum of absolute channel differences, from 0 to 765. For example, colour (10,20,30) against
    // entry (12,18,30) gives 2+2+0 = 4.
    return std::abs(r - e[0]) + std::abs(g - e[1]) + std::abs(b - e[2]);
}

// The first entry at the smallest distance.
int NearestEntry(unsigned char const *palette, int count, int r, int g, int b) {
    // Linear scan. The strict less-than keeps the lowest index among equal distances, and an exact
    // match ends the search early. With a count of zero the loop never runs and entry 0 is
    // returned.
    int best = 0, bestDistance = INT_MAX;
    for (int i = 0; i < count; i++) {
        int d = EntryDistance(palette + 3 * i, r, g, b);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
            if (d == 0) break;
        }
    }
    return best;
}

// Unpacks a colour packed as 0xRRGGBB; for example, 0x102030 gives r=0x10, g=0x20, b=0x30. Bits
// above the low 24 are ignored.
int NearestEntry(unsigned char const *palette, int count, unsigned int colour) {
    return NearestEntry(palette, count, int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF),
                        int(colour & 0xFF));
}

// Art repeats few colours, so remembered answers spare most of the 256-entry
// searches a true-colour rip into 8 bits would make per pixel. A colour not
// seen yet looks at the entries in order of channel sum outwards from its own:
// no entry whose sum differs by more than the best distance so far can be
// nearer.
class NearestCache {
public:
    // Must run before Find, and again whenever the palette changes, because cached answers belong
    // to one palette. Each sort key puts the channel sum above the entry index in the low 8 bits,
    // so sorting orders entries by sum and then by index. n must not exceed 256, the size of
    // bySum.
    void Use(unsigned char const *p, int n) {
        palette = p;
        count = n;
        std::memset(keys, 0, sizeof keys);
        for (int i = 0; i < n; i++)
            bySum[i] = uint32_t(p[3 * i] + p[3 * i + 1] + p[3 * i + 2]) << 8 | uint32_t(i);
        std::sort(bySum, bySum + n);
    }
    // A multiplicative hash keeps the top 12 bits, picking one of 4096 slots. A colour that lands
    // on an occupied slot evicts the old colour, which is simply searched again when next asked
    // for. Storing colour+1 lets zeroed slots read as empty even for black.
    unsigned char Find(unsigned int colour) {
        unsigned int slot = (colour * 2654435761u) >> (32 - Bits);
        if (keys[slot] != colour + 1) {
            keys[slot] = colour + 1;
            values[slot] = uint8_t(Search(colour));
        }
        return values[slot];
    }

private:
    // The first entry at the smallest distance, as NearestEntry finds it.
    int Search(unsigned int colour) const {
        int r = int(colour >> 16 & 0xFF), g = int(colour >> 8 & 0xFF), b = int(colour & 0xFF);
        int sum = r + g + b;
        // Keys with this sum start at sum<<8, so the index found is the first entry whose channel
        // sum is at least the colour's. From there up walks to larger sums and down walks to
        // smaller ones.
        int up = int(std::lower_bound(bySum, bySum + count, uint32_t(sum) << 8) - bySum);
        int down = up - 1;
        int best = 0, bestDistance = INT_MAX;
        auto Try = [&](uint32_t key) {
            int i = int(key & 0xFF);
            int d = EntryDistance(palette + 3 * i, r, g, b);
            // Entries are visited in sum order, not index order, so an equal distance with a
            // smaller index must also win. This keeps the answer identical to NearestEntry.
            if (d < bestDistance || (d == bestDistance && i < best)) {
                best = i;
                bestDistance = d;
            }
        };
        for (;;) {
            int gapUp = up < count ? int(bySum[up] >> 8) - sum : INT_MAX;
            int gapDown = down >= 0 ? sum - int(bySum[down] >> 8) : INT_MAX;
            // A difference of d in channel sum forces an L1 distance of at least d, so once both
            // unvisited gaps exceed the best distance no remaining entry can beat it. For example,
            // colour sum 300 with best distance 6: gaps of 7 up and 9 down end the search. The
            // test uses > so that an entry at an equal gap, which might tie with a lower index, is
            // still tried.
            if (std::min(gapUp, gapDown) > bestDistance) return best;
            if (gapUp <= gapDown)
                Try(bySum[up++]);
            else
                Try(bySum[down--]);
        }
    }

    static constexpr int Bits = 12;
    unsigned char const *palette = nullptr;
    int count = 0;
    uint32_t bySum[256] = {};          // channel sum << 8 | entry, ascending
    unsigned int keys[1 << Bits] = {}; // colour + 1; 0 is an empty slot
    unsigned char values[1 << Bits] = {};
};

// One byte is read as a palette index. Otherwise the first three bytes are packed as 0xRRGGBB, so
// the alpha byte of a 32-bit pixel never takes part in background comparisons.
template <int B> inline unsigned int PixelValue(unsigned char const *p) {
    if constexpr (B == 1)
        return p[0];
    else
        return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
}

// Any byte count other than 1 reads three bytes.
inline unsigned int PixelValue(unsigned char const *p, int bytes) {
    return bytes == 1 ? PixelValue<1>(p) : PixelValue<3>(p);
}

// The next x at or after x where a tile starts in this row, or -1: background
// pixels are passed over, and a pixel inside a tile already cut jumps past
// that tile (jump holds, per column, where the first such tile ends).
template <int B>
int NextTileStart(unsigned char const *row, int x, int last, unsigned int background,
                  int const *jump) {
    // jump[x] is one past the right edge of the covering tile. For example, with w=16 and a tile
    // cut at x=10 that still reaches this row, jump[10..25] is 26, so a non-background pixel at
    // x=12 sends the search to 26.
    while (x <= last) {
        if (PixelValue<B>(row + size_t(x) * B) == background)
            x++;
        else if (jump[x] >= 0)
            x = jump[x];
        else
            return x;
    }
    return -1;
}

// Top-left pixel of a cut tile, in image coordinates.
struct Corner {
    int x, y;
};

} // namespace

// Exists only while TSTilesClass::Rip runs; TSTileClass::Rip reaches it through the set's
// ripContext. remap is filled only for 8-bit images appended to an 8-bit set. nearest is prepared
// only for an 8-bit target. imagePalette serves 8-bit to 24-bit conversion.
struct TSTilesClass::RipContext {
    unsigned char remap[256] = {}; // 8-bit image index to set index, when appending
    NearestCache nearest;          // true colour to set index
    unsigned char const *imagePalette = nullptr;
};

// ---------------------------------------------------------------------------

bool TSHeaderClass::Rip(TSRipImageStruct *image) {
    int w = image->tileWidth, h = image->tileHeight;
    // Tile edges must lie between 4 and MaxTileEdge, and the image must hold at least one whole
    // tile.
    if (w < 4 || h < 4 || w > MaxTileEdge || h > MaxTileEdge) return false;
    if (image->imageWidth < w || image->imageHeight < h) return false;
    if (image->tileSetID < 0) return false;
    int depth = image->imageDepth;
    if (depth != 8 && depth != 24 && depth != 32) return false;
    if (image->targetDepth != 8 && image->targetDepth != 24) return false;
    if (!image->pixels) return false;
    // The pixels are the caller's; at least keep what a reader could have
    // made.
    uint64_t pixelCount = uint64_t(image->imageWidth) * uint64_t(image->imageHeight);
    // The product is computed in 64 bits so width times height cannot overflow. depth/8 gives 1, 3
    // or 4 bytes per pixel; for example, 1000x1000 at 32 bits is 4,000,000 bytes.
    if (pixelCount * uint64_t(depth / 8) > DGMaxDecodedImageBytes) return false;
    if (depth == 8) {
        if (!image->palette || image->paletteSize < 1 || image->paletteSize > 256) return false;
        if (image->transparentColour >= 257) return false;
        // An index past the palette has no colour to convert or keep.
        for (uint64_t i = 0; i < pixelCount; i++)
            if (image->pixels[i] >= image->paletteSize) return false;
    } else if (image->transparentColour >= 0x1000000u) {
        return false;
    }

    // Appending leaves the header untouched and only checks that it matches. A fresh rip rebuilds
    // the header through New.
    if (image->append) {
        // Tiles of another size or depth would not fit the set's buffers.
        return owner && owner->IsLoaded() && colorDepth == image->targetDepth && tileWidth == w &&
               tileHeight == h;
    }
    if (!New(image->tileSetID, w, h, image->targetDepth)) return false;
    // For an 8-bit target, RipPalette later replaces this with the index of the nearest palette
    // entry.
    transparentValue = int(image->transparentColour);
    return true;
}

// ---------------------------------------------------------------------------

void TSTileClass::Rip(TSRipImageStruct *image, TSRipStatusStruct *status) {
    // Preconditions: called from RipScan while ripContext exists, with image->cursor at the tile's
    // top-left pixel, the work buffer allocated, and this tile's buffers made by New.
    TSTilesClass *set = owner->GetTiles();
    TSTilesClass::RipContext &context = *set->ripContext;
    TSHeaderClass *header = owner->GetHeader();
    int w = header->GetTileWidth(), h = header->GetTileHeight();
    int sb = image->sourceBytesPerPixel, tb = image->targetBytesPerPixel;
    int bgBytes = sb == 1 ? 1 : 3;
    unsigned int background = image->background;
    // Zero is what a fully opaque 32-bit pixel produces below, so tiles from 8-bit or 24-bit
    // sources come out opaque.
    std::memset(alphaMask, 0, size_t(set->GetAlphaMaskSize()));

    for (int r = 0; r < h; r++) {
        unsigned char const *src = image->cursor + size_t(r) * size_t(image->sourceRowBytes);
        unsigned char *dst = image->workBuffer + size_t(r) * size_t(image->tileRowBytes);
        // left and right are cleared when this row's first or last pixel is background. top and
        // bottom are cleared when any pixel of the first or last row is background.
        if (PixelValue(src, bgBytes) == background) status->left = false;
        if (PixelValue(src + size_t(w - 1) * sb, bgBytes) == background) status->right = false;
        if (r == 0 || r == h - 1) {
            bool &edge = r == 0 ? status->top : status->bottom;
            for (int x = 0; x < w && edge; x++)
                if (PixelValue(src + size_t(x) * sb, bgBytes) == background) edge = false;
        }

        // Four conversions. Index to index is remapped only when appending, since a fresh set
        // copied the image palette unchanged. Index to RGB looks colours up in the image palette.
        // RGB to index goes through the nearest-colour cache. RGB to RGB copies three bytes and
        // drops any alpha.
        if (sb == 1 && tb == 1) {
            if (image->append)
                for (int x = 0; x < w; x++)
                    dst[x] = context.remap[src[x]];
            else
                std::memcpy(dst, src, size_t(w));
        } else if (sb == 1) {
            for (int x = 0; x < w; x++)
                std::memcpy(dst + 3 * x, context.imagePalette + 3 * src[x], 3);
        } else if (tb == 1) {
            for (int x = 0; x < w; x++)
                dst[x] = context.nearest.Find(PixelValue<3>(src + size_t(x) * sb));
        } else {
            for (int x = 0; x < w; x++)
                std::memcpy(dst + 3 * x, src + size_t(x) * sb, 3);
        }
        // Alpha is inverted into the mask: source alpha 255 becomes 0, and 0 becomes 255. Each
        // mask row is w bytes.
        if (sb == 4) {
            unsigned char *alpha = alphaMask + size_t(r) * size_t(w);
            for (int x = 0; x < w; x++)
                alpha[x] = uint8_t(255 - src[4 * x + 3]);
        }
    }
    std::memcpy(graphicData, image->workBuffer, size_t(set->GetGraphicSize()));
    // A freshly cut tile has no solidity.
    std::memset(solidityMask, 0, size_t(set->GetSolidityMaskSize()));
    solidity = 0;
}

// ---------------------------------------------------------------------------

unsigned char *TSTilesClass::MergePalettes(unsigned char *existing, int existingSize,
                                           unsigned char *added, int addedSize, int *resultSize) {
    // Bad arguments give null before anything is allocated.
    if (!resultSize || existingSize < 0 || addedSize < 0 || (existingSize && !existing) ||
        (addedSize && !added))
        return nullptr;
    auto has = [](unsigned char const *palette, int count, unsigned char const *c) {
        for (int i = 0; i < count; i++)
            if (std::memcmp(palette + 3 * i, c, 3) == 0) return true;
        return false;
    };
    std::vector<int> collected;
    collected.reserve(size_t(addedSize));
    for (int i = 0; i < addedSize; i++) {
        unsigned char const *c = added + 3 * i;
        // Keeps only the first copy of each added colour not already present. For example,
        // existing {A,B} with added {B,C,C,D} collects indices 1 and 3, giving {A,B,C,D} and a
        // size of 4.
        if (!has(existing, existingSize, c) && !has(added, i, c)) collected.push_back(i);
    }
    int total = existingSize + int(collected.size());
    // A total below 1 means both inputs were empty.
    if (total > 256 || total < 1) return nullptr;
    // The caller owns the result and frees it with delete[].
    unsigned char *result = new (std::nothrow) unsigned char[size_t(total) * 3];
    if (!result) return nullptr;
    if (existingSize) std::memcpy(result, existing, size_t(existingSize) * 3);
    unsigned char *out = result + size_t(existingSize) * 3;
    for (int i : collected) {
        std::memcpy(out, added + 3 * i, 3);
        out += 3;
    }
    *resultSize = total;
    return result;
}

bool TSTilesClass::RipPalette(TSRipImageStruct *image, RipContext &context) {
    TSHeaderClass *header = owner->GetHeader();
    context.imagePalette = image->palette;
    // A 24-bit set has no palette. A fresh set drops the old one, while appending keeps it as it
    // is.
    if (image->targetDepth == 24) {
        if (!image->append) {
            delete[] palette;
            palette = nullptr;
        }
        return true;
    }

    unsigned char *source = image->palette;
    int sourceSize = image->paletteSize;
    std::unique_ptr<unsigned char[]> reduced;
    if (image->imageDepth != 8) {
        auto *images = new (std::nothrow) DTVector<DReduceImage>(1);
        auto *reserved = new (std::nothrow) DTVector<unsigned int>(1);
        DReduceImage whole;
        whole.pixels = image->pixels;
        whole.width = image->imageWidth;
        whole.height = image->imageHeight;
        whole.bitsPerPixel = image->imageDepth;
        // Any failed allocation or Add frees both vectors and fails the rip.
        if (!images || !reserved || images->Add(whole) == images->GetNullItem() ||
            reserved->Add(image->transparentColour) == reserved->GetNullItem()) {
            delete images;
            delete reserved;
            return false;
        }
        // The transparent colour keeps an entry of its own, never merged.
        reduced.reset(ReduceColours(images, reserved, nullptr, false, image->reductionProgress,
                                    image->reductionMode, image->reductionStartDistance,
                                    image->reductionDistanceStep, &sourceSize));
        // The reduced palette is owned here and freed on return. Its entry count comes back
        // through sourceSize.
        if (!reduced) return false;
        source = reduced.get();
    }

    // Merging appends new colours after the existing entries, so the indices in tiles already cut
    // stay valid. Every image colour is now in the palette, so each remap lookup finds an exact
    // match.
    if (image->append) {
        if (!palette) return false;
        int size = 0;
        unsigned char *merged =
            MergePalettes(palette, header->paletteSize, source, sourceSize, &size);
        if (!merged) return false;
        delete[] palette;
        palette = merged;
        header->paletteSize = size;
        if (image->imageDepth == 8)
            for (int i = 0; i < image->paletteSize; i++) {
                unsigned char const *c = image->palette + 3 * i;
                context.remap[i] = uint8_t(NearestEntry(palette, size, c[0], c[1], c[2]));
            }
    } else {
        unsigned char *copy = new (std::nothrow) unsigned char[size_t(sourceSize) * 3];
        if (!copy) return false;
        std::memcpy(copy, source, size_t(sourceSize) * 3);
        delete[] palette;
        palette = copy;
        header->paletteSize = sourceSize;
        header->transparentValue = NearestEntry(palette, sourceSize, image->transparentColour);
    }
    // The cache is built on the final palette and is used to convert true-colour pixels to 8 bits.
    context.nearest.Use(palette, header->paletteSize);
    return true;
}

bool TSTilesClass::RipScan(TSRipImageStruct *image, TSRipCallback const &callback) {
    int w = owner->GetHeader()->GetTileWidth(), h = owner->GetHeader()->GetTileHeight();
    // For example, an image 100 wide with w=16 gives 84.
    int last = image->imageWidth - w; // the last column a tile can start in
    int sb = image->sourceBytesPerPixel;
    // Per-tile cost, checked against MaxTotalBytes before each tile is allocated.
    long long tileBytes = (long long)graphicSize + alphaMaskSize + solidityMaskSize;

    // The tiles cut so far, in order, and for the current row where the
    // first of them covering each column ends. Corners are recorded row by
    // row, so the tiles that reach into a row are a tail of the list; the
    // row index is rebuilt only when that tail changes, which keeps the scan
    // linear in the pixels however many tiles it cuts.
    std::vector<Corner> corners;
    std::vector<int> jump(size_t(last) + 1, -1);
    size_t firstActive = 0, indexed = 0;
    bool indexEmpty = true;

    for (int y = 0; y + h <= image->imageHeight; y++) {
        size_t before = firstActive;
        // Corners are appended in scan order, so tiles whose bottom edge lies above row y form a
        // prefix of the list and are skipped.
        while (firstActive < corners.size() && corners[firstActive].y + h <= y)
            firstActive++;
        // The index is rebuilt only when the active tiles change. indexEmpty avoids clearing an
        // index that has nothing marked.
        if (firstActive != before || indexed != corners.size()) {
            if (!indexEmpty) std::fill(jump.begin(), jump.end(), -1);
            for (size_t k = firstActive; k < corners.size(); k++) {
                int end = corners[k].x + w;
                // Only the first active tile covering a column sets its jump target.
                for (int x = corners[k].x; x < end && x <= last; x++)
                    if (jump[size_t(x)] < 0) jump[size_t(x)] = end;
            }
            indexed = corners.size();
            indexEmpty = firstActive == corners.size();
        }

        unsigned char *row = image->pixels + size_t(y) * size_t(image->sourceRowBytes);
        for (int x = 0;;) {
            x = sb == 1   ? NextTileStart<1>(row, x, last, image->background, jump.data())
                : sb == 3 ? NextTileStart<3>(row, x, last, image->background, jump.data())
                          : NextTileStart<4>(row, x, last, image->background, jump.data());
            if (x < 0) break;
            // Refused before allocating. Tiles already added stay in the set, and RipTileSet
            // reports failure.
            if (tiles.GetCount() >= MaxTiles ||
                (tiles.GetCount() + 1LL) * tileBytes > MaxTotalBytes)
                return false;
            // The corner is recorded now so that later rows jump past this tile.
            corners.push_back(Corner{x, y});
            TSRipStatusStruct status;
            status.x = x;
            status.y = y;
            image->cursor = row + size_t(x) * size_t(sb);
            TSTileClass *tile = new (std::nothrow) TSTileClass(owner);
            if (!tile || !tile->New()) {
                delete tile;
                return false;
            }
            tile->Rip(image, &status);
            if (tiles.Add(tile) == tiles.GetNullItem()) {
                delete tile;
                return false;
            }
            callback(&status);
            // The scan resumes just past this tile's right edge.
            x += w;
        }
    }
    return true;
}

bool TSTilesClass::Rip(TSRipImageStruct *image, TSRipCallback const &callback) {
    // Cleanup runs on every return below. It frees the context and work buffer and clears the
    // cursor, so no pointer into them outlives the rip.
    RipContext *context = new (std::nothrow) RipContext;
    if (!context) return false;
    ripContext = context;
    struct Cleanup {
        TSTilesClass *set;
        TSRipImageStruct *image;
        ~Cleanup() {
            delete set->ripContext;
            set->ripContext = nullptr;
            delete[] image->workBuffer;
            image->workBuffer = nullptr;
            image->cursor = nullptr;
        }
    } cleanup{this, image};

    if (!RipPalette(image, *context)) return false;
    // Old tiles are cleared only after the palette step has succeeded.
    if (!image->append) tiles.Clear();

    TSHeaderClass *header = owner->GetHeader();
    image->sourceBytesPerPixel = image->imageDepth / 8;
    image->targetBytesPerPixel = image->targetDepth / 8;
    unsigned char const *first = image->pixels;
    // The background is the image's top-left pixel.
    image->background = image->imageDepth == 8 ? first[0] : PixelValue<3>(first);
    image->sourceRowBytes = image->imageWidth * image->sourceBytesPerPixel;
    image->tileRowBytes = header->GetTileWidth() * image->targetBytesPerPixel;
    // graphicSize is read only after this succeeds.
    if (!EstablishGeometry()) return false;
    image->workBuffer = new (std::nothrow) unsigned char[size_t(graphicSize)];
    if (!image->workBuffer) return false;

    // A rip that cuts no tile fails, as when every pixel matches the background.
    return RipScan(image, callback) && tiles.GetCount() >= 1;
}

// ---------------------------------------------------------------------------

bool TSClass::RipTileSet(TSRipImageStruct *image, TSRipCallback const &callback) {
    if (!image) return false;
    // A loaded set with an ID of -1 takes the set's ID, depth and tile size, overwriting those in
    // the request.
    if (loaded && image->tileSetID == -1) {
        image->tileSetID = header->GetID();
        image->targetDepth = header->GetColorDepth();
        image->tileWidth = header->GetTileWidth();
        image->tileHeight = header->GetTileHeight();
    }
    if (!header->Rip(image) || !tiles->Rip(image, callback)) return false;
    // The set counts as loaded only after both steps succeed.
    loaded = true;
    return true;
}
