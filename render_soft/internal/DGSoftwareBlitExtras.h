// Internal to the software mode's drawing: the plain statement of the rotated
// blit that the fast one is tested against, and the blit every sprite frame,
// glyph and overlay goes through, which never writes outside its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render_soft/internal/DGSoftwareBlitJob.h"

// DGSoftwareRotBlit pixel by pixel: every pixel of the box inside the clip
// size evaluates its sample point directly.
void DGSoftwareRotBlitReference(unsigned char *source, int sourcePitch, unsigned char *destination,
                                int destinationPitch, int sourceWidth, int sourceHeight, int pivotX,
                                int pivotY, int clipWidth, int clipHeight, int positionX,
                                int positionY, float angle, bool mirror, int boxLeft, int boxTop,
                                int boxRight, int boxBottom);

// One row's run of the rotated blit: n pixels from d on, the first sampling
// (su, sv) in fixed point with frac fractional bits, each next one (ux, vx)
// further. Every sample lies inside the frame.
void DGRotBlitRowScalar(unsigned char const *src, ptrdiff_t pitch, unsigned char *d, int64_t n,
                        int64_t su, int64_t sv, int64_t ux, int64_t vx, int frac);
void DGRotBlitRowAvx512(unsigned char const *src, ptrdiff_t pitch, unsigned char *d, int64_t n,
                        int64_t su, int64_t sv, int64_t ux, int64_t vx, int frac);

// DGSoftwareRotBlit with the rows of a chosen variant (Avx512 or Scalar), so
// each can be compared with the reference on a machine that runs it.
void DGSoftwareRotBlitWith(DGBlitIsa isa, unsigned char *source, int sourcePitch,
                           unsigned char *destination, int destinationPitch, int sourceWidth,
                           int sourceHeight, int pivotX, int pivotY, int clipWidth, int clipHeight,
                           int positionX, int positionY, float angle, bool mirror, int boxLeft,
                           int boxTop, int boxRight, int boxBottom);

// DGSoftwareBlit into a bufferWidth x bufferHeight image, the clip rectangle
// (inclusive) first narrowed to the image. Positions may lie anywhere; a clip
// rectangle that ends at column 0, which DGSoftwareBlit would read as no
// clipping at all, is honoured as the one column it is.
void DGSoftwareBlitInto(unsigned char *dest, int destPitch, int bufferWidth, int bufferHeight,
                        int64_t x, int64_t y, int64_t clipLeft, int64_t clipTop, int64_t clipRight,
                        int64_t clipBottom, unsigned char *src, int srcPitch, int srcX, int srcY,
                        int width, int height, bool mirrorX, bool colorKey, int translucency,
                        bool perPixelAlpha, unsigned int solidColor);
