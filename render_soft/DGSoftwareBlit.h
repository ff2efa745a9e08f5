// The software mode's blitter: every tile, sprite frame, glyph and overlay
// reaches the 32-bit back buffer through DGSoftwareBlit, and rotated sprite
// frames through DGSoftwareRotBlit. Both work on raw memory: 32-bit pixels,
// bytes blue, green, red, alpha (0xAARRGGBB read as a little-endian word),
// pitches in bytes. Neither allocates or reports anything.
#pragma once

#include "base/DGExport.h"

// Copies the width x height rectangle at (srcX, srcY) of src to (x, y) of dest.
// The clip rectangle is inclusive on all four edges; clipRight == 0 switches
// clipping off. Mirroring is defined on the unclipped rectangle, so clipping
// only decides which destination pixels are written. With colorKey, source
// pixels whose whole 32-bit value is 0 are skipped (not with perPixelAlpha).
// translucency 0 is opaque, 255 lets the destination through. A non-zero
// solidColor (0x00RRGGBB) replaces the red, green and blue of every drawn pixel.
// Source and destination must not overlap; width, height >= 1.
DG_API void DGSoftwareBlit(unsigned char *dest, int destPitch, int x, int y, int clipLeft,
                           int clipTop, int clipRight, int clipBottom, unsigned char *src,
                           int srcPitch, int srcX, int srcY, int width, int height, bool mirrorX,
                           bool mirrorY, bool colorKey, int translucency, bool perPixelAlpha,
                           unsigned int solidColor);

// Draws a sprite frame rotated by angle (radians) about (pivotX, pivotY) with
// nearest-neighbour sampling, so that the pivot lands on (positionX, positionY)
// of the clipWidth x clipHeight destination. The box is the rotated frame's
// inclusive bounding box relative to the position. Source pixels whose red,
// green and blue are all 0 are transparent; others are copied unchanged.
DG_API void DGSoftwareRotBlit(unsigned char *source, int sourcePitch, unsigned char *destination,
                              int destinationPitch, int sourceWidth, int sourceHeight, int pivotX,
                              int pivotY, int clipWidth, int clipHeight, int positionX,
                              int positionY, float angle, bool mirror, int boxLeft, int boxTop,
                              int boxRight, int boxBottom);
