// Internal to the blitter: the per-pixel rules written once over a vector type,
// instantiated by DGSoftwareBlitSse2.cpp (V128) and DGSoftwareBlitAvx2.cpp
// (V256). Everything here has internal linkage so the AVX2 copies can never be
// picked for code that runs on a processor without AVX2. The including file
// provides <immintrin.h>, <cstdint> and render_soft/internal/DGSoftwareBlitJob.h.
//
// Arithmetic: bytes are widened to 16-bit lanes; every product and sum stays
// at or below 255 * 255, so the lanes never wrap and the results equal the
// scalar reference bit for bit.
#pragma once

namespace {

struct V128 {
    using Vec = __m128i;
    // Four 32-bit pixels per 128-bit vector; the wide loop's width for SSE2 and the one-step tail
    // for wider variants.
    static constexpr int N = 4;
    static Vec Load(unsigned char const *p) {
        return _mm_loadu_si128(reinterpret_cast<__m128i const *>(p));
    }
    static void Store(unsigned char *p, Vec v) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    // p is the pixel read first; the other three lie to its left.
    static Vec LoadRev(unsigned char const *p) { return _mm_shuffle_epi32(Load(p - 12), 0x1B); }
    static Vec Set32(uint32_t v) { return _mm_set1_epi32(int(v)); }
    // Broadcasts one 64-bit pattern, the four 16-bit lanes of one widened pixel, so each pixel of
    // a widened half gets the same weights.
    static Vec Set64(uint64_t v) { return _mm_set1_epi64x(int64_t(v)); }
    // Widens the low eight bytes (pixels 0 and 1) to 16-bit lanes; Hi8 does pixels 2 and 3.
    static Vec Lo8(Vec v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
    static Vec Hi8(Vec v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
    // Saturating pack back to bytes; after Shr8 every lane is at most 255, so nothing saturates.
    static Vec Pack(Vec lo, Vec hi) { return _mm_packus_epi16(lo, hi); }
    // Only the low 16 bits of the product are kept, which is exact because every operand is at
    // most 255 and the product at most 65025.
    static Vec Mul(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
    static Vec Add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
    static Vec Sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
    static Vec Shr8(Vec v) { return _mm_srli_epi16(v, 8); }
    // Copies each pixel's fourth 16-bit lane (its alpha) into all four of that pixel's lanes.
    static Vec AlphaToAllLanes(Vec v) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
    }
    static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
    static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
    static Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
    // All ones where the whole 32-bit pixel, alpha byte included, is zero.
    static Vec IsZero32(Vec v) { return _mm_cmpeq_epi32(v, _mm_setzero_si128()); }
};

// One pixel in the low lane of a V128, for row ends.
struct V1 : V128 {
    static constexpr int N = 1;
    // Reads exactly four bytes through memcpy, so a row's last pixel never pulls in bytes past the
    // row.
    static Vec Load(unsigned char const *p) {
        uint32_t v;
        __builtin_memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(int(v));
    }
    static void Store(unsigned char *p, Vec v) {
        uint32_t r = uint32_t(_mm_cvtsi128_si32(v));
        __builtin_memcpy(p, &r, 4);
    }
    // A single pixel has no order to reverse.
    static Vec LoadRev(unsigned char const *p) { return Load(p); }
};

// Little-endian byte order of a pixel widened to 16 bits: blue in the lowest lane, alpha in the
// highest. Example: Lanes16(1, 2, 3, 4) is 0x0004000300020001.
inline uint64_t Lanes16(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
    return uint64_t(b) | (uint64_t(g) << 16) | (uint64_t(r) << 32) | (uint64_t(a) << 48);
}

// One combination of the blitter's mode flags.
template <class V, bool Ppa, bool Key, bool Trans, bool Solid> struct BlitOp {
    using Vec = typename V::Vec;
    // Without any of these modes the destination is never loaded and Apply receives the source in
    // its place.
    static constexpr bool kReadsDst = Ppa || Key || Trans;
    Vec srcWeight, dstWeight, solid32, solid16, solidTerm, alphaBits, rgbBits, all255;

    explicit BlitOp(DGBlitJob const &j) {
        // t weights the destination and o = 255 - t the source. Example t = 64: o = 191, so source
        // 200 over destination 100 gives (200*191 + 100*64) >> 8 = 44600 >> 8 = 174.
        uint32_t t = uint32_t(j.translucency), o = 255 - t;
        uint32_t sr = (j.solidColor >> 16) & 0xFF, sg = (j.solidColor >> 8) & 0xFF,
                 sb = j.solidColor & 0xFF;
        srcWeight = V::Set64(Lanes16(o, o, o, o));
        dstWeight = V::Set64(Lanes16(t, t, t, t));
        solid32 = V::Set32(j.solidColor & 0x00FFFFFF);
        solid16 = V::Set64(Lanes16(sb, sg, sr, 0));
        // The solid colour's half of the sum, weighted once here rather than per pixel; its alpha
        // lane is zero.
        solidTerm = V::Set64(Lanes16(sb * o, sg * o, sr * o, 0));
        alphaBits = V::Set32(0xFF000000u);
        rgbBits = V::Set32(0x00FFFFFFu);
        all255 = V::Set64(Lanes16(255, 255, 255, 255));
    }

    // Blends two widened pixels. With per-pixel alpha the weight is the source's alpha, scaled by
    // o when translucent, and (255 - a) goes to the destination.
    Vec Half(Vec s16, Vec d16) const {
        if constexpr (Ppa) {
            Vec a = V::AlphaToAllLanes(s16);
            if constexpr (Trans) a = V::Shr8(V::Mul(a, srcWeight));
            Vec src = Solid ? solid16 : s16;
            return V::Shr8(V::Add(V::Mul(src, a), V::Mul(d16, V::Sub(all255, a))));
        } else if constexpr (Solid) {
            // Reached only with translucency, since Apply calls Half only when Ppa or Trans is
            // set.
            return V::Shr8(V::Add(solidTerm, V::Mul(d16, dstWeight)));
        } else {
            return V::Shr8(V::Add(V::Mul(s16, srcWeight), V::Mul(d16, dstWeight)));
        }
    }

    Vec Apply(Vec s, Vec d) const {
        Vec out;
        if constexpr (Ppa || Trans) {
            // The blended paths clear every output alpha byte.
            out = V::And(V::Pack(Half(V::Lo8(s), V::Lo8(d)), Half(V::Hi8(s), V::Hi8(d))), rgbBits);
        } else if constexpr (Solid) {
            // Keeps the source's alpha byte and replaces its colour with the solid colour.
            out = V::Or(V::And(s, alphaBits), solid32);
        } else {
            out = s;
        }
        // A source pixel whose 32 bits are all zero leaves the destination pixel as it was.
        // DispatchBlit never sets Key together with Ppa.
        if constexpr (Key && !Ppa) {
            Vec keyed = V::IsZero32(s);
            out = V::Or(V::And(keyed, d), V::AndNot(keyed, out));
        }
        return out;
    }
};

template <class V, bool Mirror, class Op>
inline void BlitStep(Op const &op, unsigned char const *srcRow, unsigned char *dstRow, int i) {
    // Mirrored, the source walks left from srcRow. LoadRev then loads the three pixels to sp's
    // left and reverses them, so lane 0 holds the pixel at sp.
    unsigned char const *sp = Mirror ? srcRow - 4 * ptrdiff_t(i) : srcRow + 4 * ptrdiff_t(i);
    unsigned char *dp = dstRow + 4 * ptrdiff_t(i);
    typename V::Vec s = Mirror ? V::LoadRev(sp) : V::Load(sp);
    typename V::Vec d = Op::kReadsDst ? V::Load(dp) : s;
    V::Store(dp, op.Apply(s, d));
}

template <class VW, bool Ppa, bool Key, bool Trans, bool Solid, bool Mirror>
void BlitRows(DGBlitJob const &j) {
    BlitOp<VW, Ppa, Key, Trans, Solid> wide(j);
    BlitOp<V128, Ppa, Key, Trans, Solid> narrow(j);
    BlitOp<V1, Ppa, Key, Trans, Solid> one(j);
    unsigned char const *src = j.src;
    unsigned char *dst = j.dst;
    int const w = j.width;
    for (int y = 0; y < j.height; y++, src += j.srcPitch, dst += j.dstPitch) {
        // An unmirrored plain copy is one memcpy of width * 4 bytes per row.
        if constexpr (!Ppa && !Key && !Trans && !Solid && !Mirror) {
            __builtin_memcpy(dst, src, size_t(w) * 4);
            continue;
        }
        int i = 0;
        // Full vectors first, then one 4-pixel step if the wide vector holds more than four, then
        // single pixels. Example with V128 and a width of 7: one step at i = 0, then three single
        // pixels.
        for (; i + VW::N <= w; i += VW::N)
            BlitStep<VW, Mirror>(wide, src, dst, i);
        if constexpr (VW::N > 4) {
            if (i + 4 <= w) {
                BlitStep<V128, Mirror>(narrow, src, dst, i);
                i += 4;
            }
        }
        for (; i < w; i++)
            BlitStep<V1, Mirror>(one, src, dst, i);
    }
}

template <class VW, bool Ppa, bool Key, bool Trans, bool Solid>
void BlitRowsMirror(DGBlitJob const &j) {
    // Turns the run-time mirror flag into a template argument, so the per-pixel loop never tests
    // it.
    if (j.mirrorX) {
        BlitRows<VW, Ppa, Key, Trans, Solid, true>(j);
    } else {
        BlitRows<VW, Ppa, Key, Trans, Solid, false>(j);
    }
}

// All decisions are taken here, once per call; each combination has its own loop.
template <class VW> void DispatchBlit(DGBlitJob const &j) {
    // A solidColor of zero means no solid colour, and a translucency of zero means no
    // translucency.
    bool const trans = j.translucency != 0, solid = j.solidColor != 0;
    // Per-pixel alpha (8) hides the colour key (4), so modes 12 to 15 never arise. Example: alpha,
    // key and translucency give 8 | 2 = 10.
    int const mode =
        (j.perPixelAlpha ? 8 : (j.colorKey ? 4 : 0)) | (trans ? 2 : 0) | (solid ? 1 : 0);
    switch (mode) {
    case 0:
        BlitRowsMirror<VW, false, false, false, false>(j);
        break;
    case 1:
        BlitRowsMirror<VW, false, false, false, true>(j);
        break;
    case 2:
        BlitRowsMirror<VW, false, false, true, false>(j);
        break;
    case 3:
        BlitRowsMirror<VW, false, false, true, true>(j);
        break;
    case 4:
        BlitRowsMirror<VW, false, true, false, false>(j);
        break;
    case 5:
        BlitRowsMirror<VW, false, true, false, true>(j);
        break;
    case 6:
        BlitRowsMirror<VW, false, true, true, false>(j);
        break;
    case 7:
        BlitRowsMirror<VW, false, true, true, true>(j);
        break;
    case 8:
        BlitRowsMirror<VW, true, false, false, false>(j);
        break;
    case 9:
        BlitRowsMirror<VW, true, false, false, true>(j);
        break;
    case 10:
        BlitRowsMirror<VW, true, false, true, false>(j);
        break;
    case 11:
        BlitRowsMirror<VW, true, false, true, true>(j);
        break;
    }
}

} // namespace
