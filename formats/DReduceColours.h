// Colour reduction: a palette of at most 256 colours for one or more
// true-colour images. Every distinct colour is collected with its pixel count,
// then colours that lie close together are merged, with a distance limit that
// grows round by round, until the palette fits.
//
// Limits: each image at most 256 MiB of pixels (what the image readers
// accept), all images together fewer than 2^32 pixels, at most 256 reserved
// colours.
#pragma once

#include "base/DFunc.h"
#include "base/DGExport.h"
#include "base/DTVector.h"

// One image: rows without padding, width x bitsPerPixel / 8 bytes each.
// Only the first three bytes of a pixel (red, green, blue) are used.
struct DReduceImage {
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24; // 24 or 32
};

enum DReduceStage {
    DReduceStageStart = 0,
    DReduceStageCollected = 1, // every distinct colour found
    DReduceStageListBuilt = 2,
    DReduceStageCounted = 3, // pixel counts known
    DReduceStageMerging = 4, // after each pass, and every 100 colours in an all-pairs pass
    DReduceStagePalette = 5, // the palette is written
    DReduceStageDone = 6
};

struct DReduceProgress {
    int stage = DReduceStageStart;
    int distinctColours = 0;
    int colourCount = 0; // reserved colours plus colours not yet merged away
};

using DReduceProgressFunc = DFunc<void, DArgList<DReduceProgress *, DNullArg>>;

// Merging passes per round (the distance between two colours is the sum of
// the channel differences):
//   1: neighbour passes; all-pairs passes once 500 colours or fewer remain
//   2: neighbour passes; all-pairs passes once 1000 colours or fewer remain
//   3: neighbour passes and all-pairs passes every round (slow on big counts)
//   4: all-pairs passes only
// The limit starts at startDistance and grows by distanceStep each round; a
// round that merges nothing grows it by at least 1, so any step ends. After a
// round whose all-pairs pass merged nothing, the rounds whose limit is below
// the nearest two colours are skipped (they would merge nothing).
//
// Reserved colours (0xRRGGBB) take the first palette entries, in list order,
// and are never merged; excluded colours take no part. Without keepLists the
// three lists are deleted before returning, whatever the result.
//
// Returns a new palette of *paletteSize x 3 bytes (red, green, blue), owned by
// the caller (delete[]), or null for an invalid request (no pixels, a depth
// other than 24 or 32, a mode outside 1 to 4, sizes beyond the limits, more
// reserved colours than fit) or when memory runs out.
DG_API unsigned char *ReduceColours(DTVector<DReduceImage> *images,
                                    DTVector<unsigned int> *reserved,
                                    DTVector<unsigned int> *excluded, bool keepLists,
                                    DReduceProgressFunc const &progress, int mode,
                                    int startDistance, int distanceStep, int *paletteSize);
