// Pixel routines that fill the accelerated mode's textures: tiles of tile set
// files, rectangles of 32-bit images with one of four conversions, and the
// colour bleeding that keeps bilinear filtering from darkening the edges of
// shapes. DGDirect3DObjects calls these on locked texture memory; they touch
// no device. Pixels are 32-bit 0xAARRGGBB words, pitches in bytes.
#pragma once

#include <cstdint>

#include "base/DGExport.h"

enum DGDirect3DBlitMode : int32_t {
    DGDirect3DBlitCopy = 0,
    DGDirect3DBlitColorKey = 1,      // low 24 bits equal to the key's become 0
    DGDirect3DBlitMask = 2,          // equal to the key in all 32 bits: 0, else 0xFFFFFFFF
    DGDirect3DBlitLuminanceAlpha = 3 // alpha = (R + G + B) / 3
};

// Converts a tile (8-bit palette indices or 24-bit red, green, blue bytes) with
// a colour key (an index at 8 bits, 0xRRGGBB otherwise) and a per-pixel mask
// (one byte per pixel, 0 opaque, 255 transparent; null for none) into dst,
// bleeding colours into keyed texels. The palette holds paletteEntries red,
// green, blue entries (tile set files may have fewer than 256); an index past
// them reads as black. Returns whether the key was met.
DG_API bool DGTextureBlitTile(void *dst, int dstPitch, void const *src, int srcPitch,
                              void const *alphaMask, int width, int height, int bitsPerPixel,
                              unsigned char const *palette, int paletteEntries,
                              unsigned int colorKey);

// Copies the width x height rectangle at (x, y) of a 32-bit image, converting
// each pixel by mode. With bleed the whole textureWidth x textureHeight texture
// is written; without, only the texel column and row just past the image are
// cleared.
DG_API void DGTextureBlitOther(void *dst, int dstPitch, void const *src, int srcPitch, int x, int y,
                               int width, int height, bool bleed, int textureWidth,
                               int textureHeight, unsigned int colorKey, DGDirect3DBlitMode mode);

// Writes all dstWidth x dstHeight texels: pixels with non-zero alpha are copied;
// every other texel gets alpha 0 and the mean colour of the opaque pixels among
// its eight neighbours inside the width x height source (0 when there are none).
DG_API void DGTextureBlitHack(unsigned char const *src, int srcPitch, unsigned char *dst,
                              int dstPitch, int width, int height, int dstWidth, int dstHeight);
