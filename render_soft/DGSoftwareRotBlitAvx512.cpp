// The rotated blit's row run on AVX-512: sixteen sample points per step in
// two sets of eight 64-bit lanes (the fixed-point values need more than 32
// bits), the pixels fetched with gathers and stored through a mask that
// leaves keyed pixels and the run's end untouched. The arithmetic is the
// scalar loop's, lane by lane, so the result is the same bit for bit. Only
// called after the processor has been seen to support AVX-512F; no library
// header is included below the target switch.
// x86 only: other targets run the 128-bit or scalar loops.
#if defined(__x86_64__) || defined(__i386__)

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "render_soft/internal/DGSoftwareBlitExtras.h"

#pragma GCC push_options
#pragma GCC target("avx2,avx512f")

namespace {

// The masked forms with every lane on: the unmasked ones trip a false
// uninitialised-value warning in some compilers' headers.
constexpr __mmask8 All = 0xFF;

// The byte offsets of eight sample points from the frame's first pixel.
inline __m512i Offsets(__m512i u, __m512i v, __m512i pitch, int frac) {
    const __m512i row = _mm512_maskz_srai_epi64(All, v, unsigned(frac)),
                  column = _mm512_maskz_srai_epi64(All, u, unsigned(frac));
    // Rows and pitches fit 32 bits; their product is taken whole.
    return _mm512_add_epi64(_mm512_maskz_mul_epi32(All, row, pitch),
                            _mm512_maskz_slli_epi64(All, column, 2));
}

} // namespace

void DGRotBlitRowAvx512(unsigned char const *src, ptrdiff_t pitch, unsigned char *d, int64_t n,
                        int64_t su, int64_t sv, int64_t ux, int64_t vx, int frac) {
    __m512i u0 = _mm512_setr_epi64(su, su + ux, su + 2 * ux, su + 3 * ux, su + 4 * ux, su + 5 * ux,
                                   su + 6 * ux, su + 7 * ux);
    __m512i v0 = _mm512_setr_epi64(sv, sv + vx, sv + 2 * vx, sv + 3 * vx, sv + 4 * vx, sv + 5 * vx,
                                   sv + 6 * vx, sv + 7 * vx);
    const __m512i eightU = _mm512_set1_epi64(ux * 8), eightV = _mm512_set1_epi64(vx * 8);
    const __m512i sixteenU = _mm512_set1_epi64(ux * 16), sixteenV = _mm512_set1_epi64(vx * 16);
    const __m512i pitches = _mm512_set1_epi64(pitch);
    const __m512i color = _mm512_set1_epi32(0x00FFFFFF);
    for (int64_t k = 0; k < n; k += 16, d += 64) {
        const __m512i u1 = _mm512_add_epi64(u0, eightU), v1 = _mm512_add_epi64(v0, eightV);
        const int64_t left = n - k;
        // Lanes past the run's end are neither read nor written.
        const __mmask8 m0 = left >= 8 ? __mmask8(0xFF) : __mmask8((1u << left) - 1);
        const __mmask8 m1 = left >= 16  ? __mmask8(0xFF)
                            : left <= 8 ? __mmask8(0)
                                        : __mmask8((1u << (left - 8)) - 1);
        const __m256i p0 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), m0,
                                                       Offsets(u0, v0, pitches, frac), src, 1);
        const __m256i p1 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), m1,
                                                       Offsets(u1, v1, pitches, frac), src, 1);
        const __m512i p =
            _mm512_maskz_inserti64x4(__mmask8(0xFF), _mm512_castsi256_si512(p0), p1, 1);
        // Pixels whose red, green and blue are all 0 are keyed out.
        const __mmask16 run = __mmask16(m0) | __mmask16(__mmask16(m1) << 8);
        _mm512_mask_storeu_epi32(d, _mm512_mask_test_epi32_mask(run, p, color), p);
        u0 = _mm512_add_epi64(u0, sixteenU);
        v0 = _mm512_add_epi64(v0, sixteenV);
    }
}

#pragma GCC pop_options

#endif
