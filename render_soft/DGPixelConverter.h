// Brings images into the display's pixel format: copies a rectangle between two
// blit surfaces (a memory block described by the caller, or a locked surface),
// converting between palette, 24-bit and 32-bit pixels and between red-first
// and blue-first byte orders, scaling by nearest neighbour when the rectangles
// differ in size and keying out a transparent colour. Each copy records
// whether a pixel was keyed out and whether the image carries real alpha.
//
// The converter belongs to DGDirectDrawObjects, which forwards its SetBlit...,
// Blit and result operations here. It works on plain memory only.
#pragma once

#include <cstdint>
#include <memory>

#include "base/DGExport.h"

enum DGDirectDrawBlitSurfaceID { DGDirectDrawBlitSurface0 = 0, DGDirectDrawBlitSurface1 = 1 };

enum DGDirectDrawBlitSurfaceType {
    DGDirectDrawBlitSurfaceMemory = 0, // memory block described by the caller
    DGDirectDrawBlitSurfaceLocked = 1  // a locked surface (DGLockedSurfaceDesc)
};

enum DGDirectDrawBlitType { DGDirectDrawBlit0To1 = 1, DGDirectDrawBlit1To0 = 2 };

enum DGDirectDrawClipMode {
    DGDirectDrawClipNone = 0,          // the caller makes sure the rectangles fit
    DGDirectDrawClipToDestination = 1, // clip to the destination's size
    DGDirectDrawClipToLimits = 2       // clip to the clip limits (inclusive)
};

// What a locked surface tells about its memory. The masks give the place of
// each channel in a pixel read as a little-endian word (0x00FF0000 for red
// means bytes blue, green, red in memory).
struct DGLockedSurfaceDesc {
    void *pixels;
    int pitch;
    int width;
    int height;
    int bitsPerPixel;
    uint32_t redMask, greenMask, blueMask, alphaMask;
};

// One side of a conversion: memory or a locked surface, its size and format.
struct DGDirectDrawBlitSurface {
    DGDirectDrawBlitSurfaceType type;
    unsigned char *pixels;
    int width, height;
    int bytesPerPixel;      // 1 (palette index), 3 or 4
    unsigned char *palette; // red, green, blue entries, for 1-byte pixels
    int paletteSize;
    bool redFirst; // 3- and 4-byte pixels: red, green, blue(, alpha) in memory
    int pitch;
    int alignment; // rows of memory blocks are padded to a multiple of this
    int blitWidth, blitHeight;
    int blitSize; // blitWidth * bytesPerPixel * blitHeight
};

// Copies and converts images into surfaces of the display's format.
class DG_API DGPixelConverter {
public:
    static constexpr unsigned int KeyNone = 0xFFFFFFFFu;       // -1
    static constexpr unsigned int KeyFirstPixel = 0xFFFFFFFEu; // -2

    DGPixelConverter();
    ~DGPixelConverter();
    DGPixelConverter(DGPixelConverter const &) = delete;
    DGPixelConverter &operator=(DGPixelConverter const &) = delete;

    // Type 0: data is the block's first pixel. Type 1: data is a
    // DGLockedSurfaceDesc (or null to keep the current fields).
    void SetBlitSurfaceData(DGDirectDrawBlitSurfaceID id, DGDirectDrawBlitSurfaceType type,
                            void *data);
    void SetBlitSurfaceDimensions(DGDirectDrawBlitSurfaceID id, int width, int height,
                                  int bitsPerPixel);
    void SetBlitDimensions(DGDirectDrawBlitSurfaceID id, int width, int height);
    void SetBlitSurfaceAlignment(DGDirectDrawBlitSurfaceID id, int alignment);
    void SetBlitSurfaceRGB(DGDirectDrawBlitSurfaceID id, int redFirst);
    void SetBlitSurfacePalette(DGDirectDrawBlitSurfaceID id, unsigned char *palette, int count);
    DGDirectDrawBlitSurface GetBlitSurface(DGDirectDrawBlitSurfaceID id) const;
    // The key applies to surface id as the source of the following copies:
    // KeyNone, KeyFirstPixel, a colour 0x00RRGGBB or, for 1-byte sources, an index.
    void SetSrcTransparent(DGDirectDrawBlitSurfaceID id, unsigned int key);
    void SetClipMode(DGDirectDrawClipMode mode);
    void SetClipLimits(int left, int top, int right, int bottom);
    void Blit(DGDirectDrawBlitType type, int sourceX, int sourceY, int destX, int destY);
    bool GetHasTransparency() const { return hasTransparency; }
    bool GetHasPerPixelTransparency() const { return hasPerPixelTransparency; }

    // The 256-entry palette copy that locked surfaces use, and the use counts
    // raised when pixels are matched into it (null: not counted).
    void SetDisplayPalette(unsigned char *palette) { displayPalette = palette; }
    void SetPaletteUseCounts(int *counts) { useCounts = counts; }
    // A destination memory block without pixels gets a zeroed block of its
    // size; the converter owns it until it is taken here (free with delete[]).
    unsigned char *TakeAllocatedPixels(DGDirectDrawBlitSurfaceID id);

    // Index of the palette entry nearest to a colour by the sum of absolute
    // channel differences; the first of equal entries wins. count >= 1.
    static unsigned char FindClosestPaletteEntry(unsigned char const *rgb,
                                                 unsigned char const *palette, int count);

private:
    void RecomputePitch(DGDirectDrawBlitSurface &s);
    void CopyRect(DGDirectDrawBlitSurface const &src, DGDirectDrawBlitSurface const &dst,
                  int sourceX, int sourceY, int destX, int destY);

    DGDirectDrawBlitSurface surfaces[2];
    std::unique_ptr<unsigned char[]> allocated[2];
    unsigned int key;
    unsigned char keyIndex;
    unsigned char keyBytes[3];
    bool hasTransparency;
    bool hasPerPixelTransparency;
    unsigned char *displayPalette;
    int *useCounts;
    DGDirectDrawClipMode clipMode;
    int clipLeft, clipTop, clipRight, clipBottom;
};
