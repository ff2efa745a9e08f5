// AVX2 row loops of the blitter, eight pixels per step. Only called after the
// processor has been seen to support AVX2. No library header is included below
// the target switch, so no shared inline code is ever built for AVX2 here.
// x86 only: other targets run the 128-bit or scalar loops.
#if defined(__x86_64__) || defined(__i386__)

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "render_soft/internal/DGSoftwareBlitJob.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "render_soft/internal/DGSoftwareBlitKernels.h"

namespace {

struct V256 {
    using Vec = __m256i;
    static constexpr int N = 8;
    static Vec Load(unsigned char const *p) {
        return _mm256_loadu_si256(reinterpret_cast<__m256i const *>(p));
    }
    static void Store(unsigned char *p, Vec v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    static Vec LoadRev(unsigned char const *p) {
        return _mm256_permutevar8x32_epi32(Load(p - 28), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
    static Vec Set32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static Vec Set64(uint64_t v) { return _mm256_set1_epi64x(int64_t(v)); }
    static Vec Lo8(Vec v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
    static Vec Hi8(Vec v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
    static Vec Pack(Vec lo, Vec hi) { return _mm256_packus_epi16(lo, hi); }
    static Vec Mul(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
    static Vec Add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
    static Vec Shr8(Vec v) { return _mm256_srli_epi16(v, 8); }
    static Vec AlphaToAllLanes(Vec v) {
        return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
    }
    static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    static Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
    static Vec IsZero32(Vec v) { return _mm256_cmpeq_epi32(v, _mm256_setzero_si256()); }
};

} // namespace

__attribute__((target("avx2"))) void DGBlitRowsAvx2(DGBlitJob const &job) {
    DispatchBlit<V256>(job);
}

#pragma GCC pop_options

#endif
