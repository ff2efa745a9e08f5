/*
 * Draws a rectangle of 32-bit pixels onto a 32-bit destination with optional clipping, mirroring,
 * colour key, translucency, per-pixel alpha and a solid tint. PrepareJob clips once and stores the
 * first source and destination pixels and the row steps in a DGBlitJob. DGSoftwareBlitWith then
 * hands the job to one instruction set's row routine, and DGSoftwareBlit picks that set from the
 * processor. CombinePixel holds the per-pixel rules used by the scalar rows and by
 * DGSoftwareBlitReference, which walks and clips every pixel on its own.
 */
#include "render_soft/DGSoftwareBlit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "render_soft/internal/DGSoftwareBlitJob.h"

namespace {

// memcpy reads a pixel at any alignment; the channels sit in the native 32-bit word, with alpha in
// the top byte.
uint32_t LoadPixel(unsigned char const *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void StorePixel(unsigned char *p, uint32_t v) {
    memcpy(p, &v, 4);
}

uint32_t Channel(uint32_t v, int shift) {
    return (v >> shift) & 0xFF;
}

// The per-pixel rules. Returns false when the destination keeps its pixel.
bool CombinePixel(uint32_t s, uint32_t d, bool colorKey, int translucency, bool perPixelAlpha,
                  uint32_t solidColor, uint32_t &out) {
    // A non-zero solid colour replaces red, green and blue but keeps the source's alpha byte.
    uint32_t src = solidColor != 0 ? (s & 0xFF000000u) | (solidColor & 0x00FFFFFFu) : s;
    uint32_t srcWeight, dstWeight;
    if (perPixelAlpha) {
        uint32_t a = s >> 24;
        // Translucency scales the alpha: alpha 255 with translucency 128 gives 255*127>>8 = 126.
        if (translucency != 0) a = (a * uint32_t(255 - translucency)) >> 8;
        srcWeight = a;
        dstWeight = 255 - a;
    } else {
        // The colour key applies only without per-pixel alpha, and it needs the whole word, alpha
        // included, to be zero.
        if (colorKey && s == 0) return false;
        if (translucency == 0) {
            // A plain copy keeps the source's alpha byte.
            out = src;
            return true;
        }
        srcWeight = uint32_t(255 - translucency);
        dstWeight = uint32_t(translucency);
    }
    // Only the three colour bytes are blended, so the blended alpha byte is 0. The weights sum to
    // 255 and are shifted by 8, so a full weight of 255 turns 200 into 199.
    out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((Channel(src, shift) * srcWeight + Channel(d, shift) * dstWeight) >> 8) << shift;
    return true;
}

// Clips the call's rectangle and finds the first source pixel of the first
// drawn row; false when nothing is drawn.
bool PrepareJob(DGBlitJob &j, unsigned char *dest, int destPitch, int x, int y, int clipLeft,
                int clipTop, int clipRight, int clipBottom, unsigned char *src, int srcPitch,
                int srcX, int srcY, int width, int height, bool mirrorX, bool mirrorY) {
    int64_t X = x, Y = y, W = width, H = height, skipCols = 0, skipRows = 0;
    // A zero clipRight turns clipping off.
    if (clipRight != 0) {
        if (X + W <= clipLeft || Y + H <= clipTop || X > clipRight || Y > clipBottom) return false;
        if (clipLeft - X > 0) {
            skipCols = clipLeft - X;
            W -= skipCols;
            X = clipLeft;
        }
        if (clipTop - Y > 0) {
            skipRows = clipTop - Y;
            H -= skipRows;
            Y = clipTop;
        }
        // The right and bottom limits are inclusive: x -3, width 10 and a clip of 0 to 4 skip 3
        // columns and then trim 2, leaving 5.
        if (X + W - 1 - clipRight > 0) W -= X + W - 1 - clipRight;
        if (Y + H - 1 - clipBottom > 0) H -= Y + H - 1 - clipBottom;
    }
    if (W <= 0 || H <= 0) return false;
    // Mirroring starts at the far end of the source less the skipped pixels, because clipped-off
    // destination pixels come from that end.
    int64_t col = mirrorX ? int64_t(srcX) + width - 1 - skipCols : int64_t(srcX) + skipCols;
    int64_t row = mirrorY ? int64_t(srcY) + height - 1 - skipRows : int64_t(srcY) + skipRows;
    j.dst = dest + Y * destPitch + X * 4;
    j.dstPitch = destPitch;
    j.src = src + row * srcPitch + col * 4;
    // A negative pitch walks the source rows upward for vertical mirroring; horizontal mirroring
    // steps backwards within each row.
    j.srcPitch = mirrorY ? -ptrdiff_t(srcPitch) : ptrdiff_t(srcPitch);
    j.width = int(W);
    j.height = int(H);
    j.mirrorX = mirrorX;
    return true;
}

} // namespace

void DGBlitRowsScalar(DGBlitJob const &j) {
    for (int y = 0; y < j.height; y++) {
        unsigned char const *s = j.src + y * j.srcPitch;
        unsigned char *d = j.dst + y * j.dstPitch;
        for (int i = 0; i < j.width; i++) {
            uint32_t out;
            uint32_t sp = LoadPixel(j.mirrorX ? s - 4 * ptrdiff_t(i) : s + 4 * ptrdiff_t(i));
            if (CombinePixel(sp, LoadPixel(d + 4 * i), j.colorKey, j.translucency, j.perPixelAlpha,
                             j.solidColor, out))
                StorePixel(d + 4 * i, out);
        }
    }
}

DGBlitIsa DGBlitBestIsa() {
    // Worked out once, on the first call. AVX-512 also needs AVX2, and Scalar is never picked
    // here.
    static DGBlitIsa const best = [] {
#if DG_BLIT_X86
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2"))
            return DGBlitIsa::Avx512;
        return __builtin_cpu_supports("avx2") ? DGBlitIsa::Avx2 : DGBlitIsa::Sse2;
#else
        return DGBlitIsa::Sse2;
#endif
    }();
    return best;
}

void DGSoftwareBlitWith(DGBlitIsa isa, unsigned char *dest, int destPitch, int x, int y,
                        int clipLeft, int clipTop, int clipRight, int clipBottom,
                        unsigned char *src, int srcPitch, int srcX, int srcY, int width, int height,
                        bool mirrorX, bool mirrorY, bool colorKey, int translucency,
                        bool perPixelAlpha, unsigned int solidColor) {
    DGBlitJob j;
    if (!PrepareJob(j, dest, destPitch, x, y, clipLeft, clipTop, clipRight, clipBottom, src,
                    srcPitch, srcX, srcY, width, height, mirrorX, mirrorY))
        return;
    j.colorKey = colorKey;
    // Clamped so that CombinePixel's weights stay within 0 to 255.
    j.translucency = std::clamp(translucency, 0, 255);
    j.perPixelAlpha = perPixelAlpha;
    j.solidColor = solidColor;
    switch (isa) {
#if DG_BLIT_X86
    case DGBlitIsa::Avx512:
        DGBlitRowsAvx512(j);
        break;
    case DGBlitIsa::Avx2:
        DGBlitRowsAvx2(j);
        break;
#else
    // Without x86 support the wider sets fall through to the SSE2 routine.
    case DGBlitIsa::Avx512:
    case DGBlitIsa::Avx2:
#endif
    case DGBlitIsa::Sse2:
        DGBlitRowsSse2(j);
        break;
    case DGBlitIsa::Scalar:
        DGBlitRowsScalar(j);
        break;
    }
}

void DGSoftwareBlit(unsigned char *dest, int destPitch, int x, int y, int clipLeft, int clipTop,
                    int clipRight, int clipBottom, unsigned char *src, int srcPitch, int srcX,
                    int srcY, int width, int height, bool mirrorX, bool mirrorY, bool colorKey,
                    int translucency, bool perPixelAlpha, unsigned int solidColor) {
    DGSoftwareBlitWith(DGBlitBestIsa(), dest, destPitch, x, y, clipLeft, clipTop, clipRight,
                       clipBottom, src, srcPitch, srcX, srcY, width, height, mirrorX, mirrorY,
                       colorKey, translucency, perPixelAlpha, solidColor);
}

void DGSoftwareBlitReference(unsigned char *dest, int destPitch, int x, int y, int clipLeft,
                             int clipTop, int clipRight, int clipBottom, unsigned char *src,
                             int srcPitch, int srcX, int srcY, int width, int height, bool mirrorX,
                             bool mirrorY, bool colorKey, int translucency, bool perPixelAlpha,
                             unsigned int solidColor) {
    translucency = std::clamp(translucency, 0, 255);
    // Clips each pixel as it goes instead of in advance, so drawn pixels keep their unclipped
    // source positions.
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            int64_t dx = int64_t(x) + c, dy = int64_t(y) + r;
            if (clipRight != 0 &&
                (dx < clipLeft || dx > clipRight || dy < clipTop || dy > clipBottom))
                continue;
            int64_t sx = mirrorX ? int64_t(srcX) + width - 1 - c : int64_t(srcX) + c;
            int64_t sy = mirrorY ? int64_t(srcY) + height - 1 - r : int64_t(srcY) + r;
            unsigned char *d = dest + dy * destPitch + dx * 4;
            uint32_t out;
            if (CombinePixel(LoadPixel(src + sy * srcPitch + sx * 4), LoadPixel(d), colorKey,
                             translucency, perPixelAlpha, solidColor, out))
                StorePixel(d, out);
        }
    }
}
