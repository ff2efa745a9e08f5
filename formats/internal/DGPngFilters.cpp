/*
 * Undoes PNG row filters and exchanges red and blue bytes with SSE2. DGPngUnfilterRow picks a
 * template by bytes per pixel, and Unfilter picks the routine by filter type, copying the row for
 * None and for unknown types. Sub, Average and Paeth keep the previous output pixel in a register
 * of 16-bit lanes, so sums and differences cannot wrap until they are masked back to 8 bits.
 * DGPngSwapRedBlue handles four 4-byte pixels per step and does the rest one pixel at a time.
 */
#include "formats/internal/DGPngFilters.h"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

// Sub, Average and Paeth depend on the pixel to the left, so they run one pixel
// (up to eight bytes) per step with the pixel's bytes in 16-bit lanes; Up runs
// 16 bytes per step.

namespace {

// Copies just BPP bytes into a zeroed integer, so nothing past the pixel is read, then widens each
// byte to a 16-bit lane; with BPP 3, lanes 0 to 2 hold the bytes and lane 3 stays zero.
template <int BPP> inline __m128i LoadPixel(unsigned char const *p) {
    if constexpr (BPP <= 4) {
        uint32_t v = 0;
        memcpy(&v, p, BPP);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
    } else {
        uint64_t v = 0;
        memcpy(&v, p, BPP);
        return _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(v)), _mm_setzero_si128());
    }
}

template <int BPP> inline void StorePixel(unsigned char *p, __m128i v) {
    if constexpr (BPP <= 4) {
        // Lanes are already masked to 0..255, so the saturating pack changes no value; only BPP
        // bytes are written.
        uint32_t r = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        memcpy(p, &r, BPP);
    } else {
        uint64_t r = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(v, v)));
        memcpy(p, &r, BPP);
    }
}

// Keeping the low byte of each lane gives the modulo-256 sum the filters use: 200 + 100 = 300
// becomes 44.
inline __m128i Mask8(__m128i v) {
    return _mm_and_si128(v, _mm_set1_epi16(0xFF));
}

template <int BPP> void UnfilterSub(unsigned char const *in, unsigned char *out, size_t n) {
    // Zero stands for the pixel left of the first one; each output pixel becomes the left
    // neighbour of the next.
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += BPP) {
        a = Mask8(_mm_add_epi16(a, LoadPixel<BPP>(in + i)));
        StorePixel<BPP>(out + i, a);
    }
}

template <int BPP>
void UnfilterAverage(unsigned char const *in, unsigned char const *above, unsigned char *out,
                     size_t n) {
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += BPP) {
        __m128i b = above ? LoadPixel<BPP>(above + i) : _mm_setzero_si128();
        // a + b is at most 510, so the shift gives the exact floor average: (255 + 254) >> 1 =
        // 254. Without a row above, b is zero.
        __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        a = Mask8(_mm_add_epi16(avg, LoadPixel<BPP>(in + i)));
        StorePixel<BPP>(out + i, a);
    }
}

inline __m128i Abs16(__m128i v) {
    // max(v, -v) on signed lanes; differences stay within ±510, so negation cannot overflow.
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int BPP>
void UnfilterPaeth(unsigned char const *in, unsigned char const *above, unsigned char *out,
                   size_t n) {
    // a is the left pixel, b the one above, c the upper-left; a and c are zero for the first
    // pixel.
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += BPP) {
        __m128i b = LoadPixel<BPP>(above + i);
        __m128i pa = Abs16(_mm_sub_epi16(b, c));
        __m128i pb = Abs16(_mm_sub_epi16(a, c));
        __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        // Ties prefer a, then b, then c, because the pa test is applied last. With a=10, b=20,
        // c=15: pa=5, pb=5, pc=0, so c is chosen.
        __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        __m128i pred = Select(_mm_cmpeq_epi16(pb, least), b, c);
        pred = Select(_mm_cmpeq_epi16(pa, least), a, pred);
        a = Mask8(_mm_add_epi16(pred, LoadPixel<BPP>(in + i)));
        StorePixel<BPP>(out + i, a);
        c = b;
    }
}

void UnfilterUp(unsigned char const *in, unsigned char const *above, unsigned char *out, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<__m128i const *>(in + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const *>(above + i));
        // Byte adds already wrap modulo 256, so Up needs no widening; the loop below covers the
        // last n mod 16 bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_add_epi8(x, b));
    }
    for (; i < n; i++)
        out[i] = (unsigned char)(in[i] + above[i]);
}

template <int BPP>
void Unfilter(unsigned filter, unsigned char const *in, unsigned char const *above,
              unsigned char *out, size_t n) {
    // On the first row the row above is all zero: Up is None and Paeth is Sub.
    switch (filter) {
    case 1:
        UnfilterSub<BPP>(in, out, n);
        return;
    case 2:
        if (above) {
            UnfilterUp(in, above, out, n);
            return;
        }
        break;
    case 3:
        UnfilterAverage<BPP>(in, above, out, n);
        return;
    case 4:
        if (above) {
            UnfilterPaeth<BPP>(in, above, out, n);
        } else {
            UnfilterSub<BPP>(in, out, n);
        }
        return;
    default:
        break;
    }
    memcpy(out, in, n);
}

} // namespace

void DGPngUnfilterRow(unsigned filter, unsigned char const *in, unsigned char const *above,
                      unsigned char *out, size_t n, int bpp) {
    switch (bpp) {
    case 1:
        return Unfilter<1>(filter, in, above, out, n);
    case 2:
        return Unfilter<2>(filter, in, above, out, n);
    case 3:
        return Unfilter<3>(filter, in, above, out, n);
    case 4:
        return Unfilter<4>(filter, in, above, out, n);
    case 6:
        return Unfilter<6>(filter, in, above, out, n);
    // Pixel sizes other than 1, 2, 3, 4 and 6 use the 8-byte routines.
    default:
        return Unfilter<8>(filter, in, above, out, n);
    }
}

void DGPngSwapRedBlue(unsigned char *row, size_t count, int bpp) {
    size_t i = 0;
    if (bpp == 4) {
        // keep holds bytes 1 and 3 of each 32-bit pixel; byte 0 moves to byte 2 by a left shift of
        // 16, and byte 2 moves to byte 0 by a right shift and the low mask.
        __m128i const keep = _mm_set1_epi32(int(0xFF00FF00u));
        __m128i const low = _mm_set1_epi32(0xFF);
        for (; i + 4 <= count; i += 4) {
            __m128i *p = reinterpret_cast<__m128i *>(row + i * 4);
            __m128i v = _mm_loadu_si128(p);
            __m128i r = _mm_or_si128(_mm_and_si128(v, keep),
                                     _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                  _mm_slli_epi32(_mm_and_si128(v, low), 16)));
            _mm_storeu_si128(p, r);
        }
    }
    for (; i < count; i++) {
        unsigned char *p = row + i * size_t(bpp);
        unsigned char t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}
