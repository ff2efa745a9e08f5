/*
 * Builds Win32-style rectangles from edges or from origin and size, and mixes colours with SSE2.
 */
#include "base/DGTypes.h"

#include <emmintrin.h>

tagRECT CreateRECT(int left, int top, int right, int bottom) {
    return tagRECT{left, top, right, bottom};
}

tagRECT CreateRECTWH(int x, int y, int width, int height) {
    return tagRECT{x, y, x + width, y + height};
}

unsigned int ColorBlend(unsigned int first, unsigned int second, unsigned int amount) {
    if (amount > 255) return second;
    // All four bytes at once in 16-bit lanes; products stay below 65536.
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(first)), zero);
    __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(second)), zero);
    // Example: amount 128 mixing byte 255 with byte 0 gives (255*127 + 0*128) >> 8 = 126; amount
    // 255 on two 255 bytes gives 65025 >> 8 = 254.
    __m128i wa = _mm_set1_epi16(static_cast<short>(255 - amount));
    __m128i wb = _mm_set1_epi16(static_cast<short>(amount));
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
    __m128i r = _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero);
    return static_cast<unsigned int>(_mm_cvtsi128_si32(r));
}
