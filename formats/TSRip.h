// Cutting tiles out of an image: the request TSClass::RipTileSet takes and the
// status it reports after each tile.
#pragma once

#include "base/DFunc.h"
#include "formats/DReduceColours.h"

// One tile cut: its top-left corner in the image, and for each edge whether
// no pixel of it has the background colour.
struct TSRipStatusStruct {
    int x = 0;
    int y = 0;
    bool left = true;
    bool top = true;
    bool right = true;
    bool bottom = true;
};

using TSRipCallback = DFunc<void, DArgList<TSRipStatusStruct *, DNullArg>>;

// Filled by the caller; the fields after the reduction settings are working
// fields of the rip. The image's first pixel is its background: every tile
// starts at a pixel of another colour.
struct TSRipImageStruct {
    int imageWidth = 0;
    int imageHeight = 0;
    int imageDepth = 0;               // 8, 24 or 32 bits per pixel
    unsigned char *pixels = nullptr;  // rows without padding; red, green, blue(, opacity)
    unsigned char *palette = nullptr; // 8-bit images: paletteSize x (red, green, blue)
    int paletteSize = 0;              // 8-bit images: 1 to 256
    // 0xRRGGBB: below 0x1000000, and below 257 for an 8-bit image. A new set
    // takes it as its transparent value (at 8 bits the nearest palette entry).
    unsigned int transparentColour = 0;
    int tileSetID = -1;  // the new set's ID; -1 takes the loaded set's
    int targetDepth = 8; // 8 or 24
    int tileWidth = 0;   // at least 4 (and at most TSHeaderClass::MaxTileEdge)
    int tileHeight = 0;
    bool append = false; // add to the loaded set; depth and tile size must match it

    // Used when a 24- or 32-bit image is ripped into an 8-bit set (see
    // ReduceColours).
    DReduceProgressFunc reductionProgress;
    int reductionMode = 1;
    int reductionStartDistance = 1;
    int reductionDistanceStep = 1;

    // Working fields.
    unsigned char *workBuffer = nullptr;
    unsigned char *cursor = nullptr;
    int sourceBytesPerPixel = 0;
    int targetBytesPerPixel = 0;
    int sourceRowBytes = 0;
    int tileRowBytes = 0;
    unsigned int background = 0; // the first pixel: an index at 8 bits, else 0xRRGGBB
};
