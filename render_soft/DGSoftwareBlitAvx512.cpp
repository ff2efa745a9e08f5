// AVX-512 row loops for the blitter's moves that do no arithmetic: copies,
// colour keys and solid colours, sixteen pixels per step. Masked loads and
// stores take the row ends and the key in one instruction each, so a keyed
// pixel is simply not stored and a step wholly keyed touches no destination.
// Blending stays on the AVX2 loops. Only called after the processor has been
// seen to support AVX-512F; no library header is included below the target
// switch.
// x86 only: other targets run the 128-bit or scalar loops.
#if defined(__x86_64__) || defined(__i386__)

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "render_soft/internal/DGSoftwareBlitJob.h"

#pragma GCC push_options
#pragma GCC target("avx2,avx512f")

namespace {

template <bool Key, bool Solid, bool Mirror> struct MoveRows {
    __m512i alphaBits, solid, lanes;

    explicit MoveRows(DGBlitJob const &j)
        : alphaBits(_mm512_set1_epi32(int(0xFF000000u))),
          solid(_mm512_set1_epi32(int(j.solidColor & 0x00FFFFFFu))),
          lanes(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)) {}

    // n pixels (1 to 16) from p; mirrored, p is the pixel read first and the
    // others lie to its left.
    __m512i Load(unsigned char const *p, int n, __mmask16 m) const {
        if constexpr (!Mirror) {
            return _mm512_maskz_loadu_epi32(m, p);
        } else {
            __m512i v = _mm512_maskz_loadu_epi32(m, p - 4 * ptrdiff_t(n - 1));
            // Lane i takes the pixel n - 1 - i of what was loaded.
            __m512i from = _mm512_sub_epi32(_mm512_set1_epi32(n - 1), lanes);
            return _mm512_maskz_permutexvar_epi32(m, from, v);
        }
    }

    void Step(unsigned char const *sp, unsigned char *dp, int n, __mmask16 m) const {
        __m512i s = Load(sp, n, m);
        if constexpr (Key) {
            m = _mm512_mask_test_epi32_mask(m, s, s);
            if (!m) return;
        }
        if constexpr (Solid) s = _mm512_or_si512(_mm512_and_si512(s, alphaBits), solid);
        if (!Key && n == 16)
            _mm512_storeu_si512(dp, s);
        else
            _mm512_mask_storeu_epi32(dp, m, s);
    }

    void Run(DGBlitJob const &j) const {
        unsigned char const *src = j.src;
        unsigned char *dst = j.dst;
        int const w = j.width;
        int const tail = w & 15;
        __mmask16 const tailMask = __mmask16((1u << tail) - 1);
        for (int y = 0; y < j.height; y++, src += j.srcPitch, dst += j.dstPitch) {
            if constexpr (!Key && !Solid && !Mirror) {
                // Long rows are the library's memcpy's business.
                if (w > 256) {
                    memcpy(dst, src, size_t(w) * 4);
                    continue;
                }
            }
            int i = 0;
            for (; i + 16 <= w; i += 16)
                Step(Mirror ? src - 4 * ptrdiff_t(i) : src + 4 * ptrdiff_t(i),
                     dst + 4 * ptrdiff_t(i), 16, 0xFFFF);
            if (tail)
                Step(Mirror ? src - 4 * ptrdiff_t(i) : src + 4 * ptrdiff_t(i),
                     dst + 4 * ptrdiff_t(i), tail, tailMask);
        }
    }
};

template <bool Key, bool Solid> void Move(DGBlitJob const &j) {
    if (j.mirrorX)
        MoveRows<Key, Solid, true>(j).Run(j);
    else
        MoveRows<Key, Solid, false>(j).Run(j);
}

} // namespace

__attribute__((target("avx2,avx512f"))) void DGBlitRowsAvx512(DGBlitJob const &j) {
    if (j.perPixelAlpha || j.translucency != 0) return DGBlitRowsAvx2(j);
    bool const solid = j.solidColor != 0;
    if (j.colorKey)
        solid ? Move<true, true>(j) : Move<true, false>(j);
    else
        solid ? Move<false, true>(j) : Move<false, false>(j);
}

#pragma GCC pop_options

#endif
