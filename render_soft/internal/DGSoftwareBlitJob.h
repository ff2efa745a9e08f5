// Internal to the blitter: one clipped blit, ready for the row loops, and the
// instruction-set variants that run it.
#pragma once

#include <cstddef>
#include <cstdint>

struct DGBlitJob {
    unsigned char *dst;       // first destination pixel written
    ptrdiff_t dstPitch;       // bytes to the next destination row
    unsigned char const *src; // source pixel that lands on dst
    ptrdiff_t srcPitch;       // bytes to the next source row (negative when mirrored)
    int width, height;        // pixels written per row, rows written
    bool mirrorX;             // source pixels are read right to left
    bool colorKey;
    int translucency;
    bool perPixelAlpha;
    uint32_t solidColor;
};

enum class DGBlitIsa { Scalar, Sse2, Avx2, Avx512 };

// The AVX2 and AVX-512 loops exist only on x86; elsewhere (WebAssembly) the
// 128-bit loops run through the target's SSE2 headers.
#if defined(__x86_64__) || defined(__i386__)
#define DG_BLIT_X86 1
#else
#define DG_BLIT_X86 0
#endif

void DGBlitRowsScalar(DGBlitJob const &job);
void DGBlitRowsSse2(DGBlitJob const &job);
void DGBlitRowsAvx2(DGBlitJob const &job);
// Copies, keys and solid colours; blends go to the AVX2 loops.
void DGBlitRowsAvx512(DGBlitJob const &job);

// The widest variant this processor runs; the choice is made once.
DGBlitIsa DGBlitBestIsa();

// DGSoftwareBlit on a chosen variant, so every variant can be compared with the
// reference on any machine that runs it.
void DGSoftwareBlitWith(DGBlitIsa isa, unsigned char *dest, int destPitch, int x, int y,
                        int clipLeft, int clipTop, int clipRight, int clipBottom,
                        unsigned char *src, int srcPitch, int srcX, int srcY, int width, int height,
                        bool mirrorX, bool mirrorY, bool colorKey, int translucency,
                        bool perPixelAlpha, unsigned int solidColor);

// Plain per-pixel statement of the blitter, written straight from the rules and
// kept as the reference the fast paths are tested against.
void DGSoftwareBlitReference(unsigned char *dest, int destPitch, int x, int y, int clipLeft,
                             int clipTop, int clipRight, int clipBottom, unsigned char *src,
                             int srcPitch, int srcX, int srcY, int width, int height, bool mirrorX,
                             bool mirrorY, bool colorKey, int translucency, bool perPixelAlpha,
                             unsigned int solidColor);
