// Blitter: every fast variant equals the per-pixel reference on randomized
// cases, and so does the rotated blit; the references give the documented
// values; the drawing helper never writes outside its buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render_soft/DGSoftwareBlit.h"
#include "render_soft/internal/DGSoftwareBlitExtras.h"
#include "render_soft/internal/DGSoftwareBlitJob.h"

namespace {

struct Image {
    int w, h, pitch;
    std::vector<unsigned char> bytes;
    Image(int width, int height, int extraBytes = 0)
        : w(width), h(height), pitch(width * 4 + extraBytes), bytes(size_t(pitch) * height + 8) {}
    unsigned char *data() { return bytes.data(); }
    uint32_t Get(int x, int y) const {
        uint32_t v;
        memcpy(&v, bytes.data() + y * pitch + x * 4, 4);
        return v;
    }
    void Set(int x, int y, uint32_t v) { memcpy(bytes.data() + y * pitch + x * 4, &v, 4); }
    void Fill(uint32_t v) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                Set(x, y, v);
    }
};

struct Args {
    int x = 0, y = 0, clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    int srcX = 0, srcY = 0, width = 1, height = 1;
    bool mirrorX = false, mirrorY = false, key = false;
    int translucency = 0;
    bool ppa = false;
    uint32_t solid = 0;
};

void RunFast(DGBlitIsa isa, Image &dst, Image &src, Args const &a) {
    DGSoftwareBlitWith(isa, dst.data(), dst.pitch, a.x, a.y, a.clipLeft, a.clipTop, a.clipRight,
                       a.clipBottom, src.data(), src.pitch, a.srcX, a.srcY, a.width, a.height,
                       a.mirrorX, a.mirrorY, a.key, a.translucency, a.ppa, a.solid);
}

void RunReference(Image &dst, Image &src, Args const &a) {
    DGSoftwareBlitReference(dst.data(), dst.pitch, a.x, a.y, a.clipLeft, a.clipTop, a.clipRight,
                            a.clipBottom, src.data(), src.pitch, a.srcX, a.srcY, a.width, a.height,
                            a.mirrorX, a.mirrorY, a.key, a.translucency, a.ppa, a.solid);
}

// Result of one pixel drawn over one destination pixel, through the reference.
uint32_t One(uint32_t s, uint32_t d, bool key, int t, bool ppa, uint32_t solid = 0) {
    Image src(1, 1), dst(1, 1);
    src.Set(0, 0, s);
    dst.Set(0, 0, d);
    Args a;
    a.key = key;
    a.translucency = t;
    a.ppa = ppa;
    a.solid = solid;
    RunReference(dst, src, a);
    return dst.Get(0, 0);
}

std::vector<DGBlitIsa> FastVariants() {
    std::vector<DGBlitIsa> v{DGBlitIsa::Sse2, DGBlitIsa::Scalar};
    DGBlitIsa best = DGBlitBestIsa();
    if (best == DGBlitIsa::Avx2 || best == DGBlitIsa::Avx512) v.push_back(DGBlitIsa::Avx2);
    if (best == DGBlitIsa::Avx512) v.push_back(DGBlitIsa::Avx512);
    return v;
}

} // namespace

TEST(SoftwareBlit, PerPixelValues) {
    // Per-pixel alpha, translucency 0: 255 at alpha 255 gives 254; alpha 0 over 255 gives 254.
    EXPECT_EQ(One(0xFFFFFFFF, 0x00000000, false, 0, true), 0x00FEFEFEu);
    EXPECT_EQ(One(0x00000000, 0xFFFFFFFF, true, 0, true), 0x00FEFEFEu);
    // Alpha 128 at translucency 64 is an effective alpha of 95: 200 over 100 gives 136.
    EXPECT_EQ(One(0x80C8C8C8, 0x00646464, false, 64, true), 0x00888888u);
    // Opaque mode at translucency 128: 200 over 100 gives 149.
    EXPECT_EQ(One(0x12C8C8C8, 0x00646464, false, 128, false), 0x00959595u);
    // Translucency 0 copies exactly, alpha included.
    EXPECT_EQ(One(0x12345678, 0xABCDEF01, false, 0, false), 0x12345678u);
    // The key skips only the all-zero pixel; opaque black is drawn.
    EXPECT_EQ(One(0x00000000, 0x11223344, true, 0, false), 0x11223344u);
    EXPECT_EQ(One(0xFF000000, 0x11223344, true, 0, false), 0xFF000000u);
    // Solid colour with the key: red where the source is not 0, nothing elsewhere.
    EXPECT_EQ(One(0x00000001, 0x11223344, true, 0, false, 0x00FF0000), 0x00FF0000u);
    EXPECT_EQ(One(0x00000000, 0x11223344, true, 0, false, 0x00FF0000), 0x11223344u);
    // Solid colour with per-pixel alpha takes only the alpha from the source.
    EXPECT_EQ(One(0xFF123456, 0x00000000, false, 0, true, 0x00FF0000), 0x00FE0000u);
}

TEST(SoftwareBlit, ClippingAndMirroringSelectTheDocumentedPixels) {
    Image src(16, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            src.Set(x, y, uint32_t(0x01000000 | (y << 8) | x));
    auto draw = [&](Args a) {
        Image dst(20, 12);
        dst.Fill(0xDEADBEEF);
        RunReference(dst, src, a);
        return dst;
    };
    Args a;
    a.srcX = 2;
    a.width = 10;
    a.height = 1;
    a.clipRight = 19;
    a.clipBottom = 11;

    // Rectangle ending at the clip's left edge draws nothing; one at clip right draws one column.
    a.x = -10;
    Image none = draw(a);
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(none.Get(x, 0), 0xDEADBEEFu);
    a.x = 19;
    Image one = draw(a);
    EXPECT_EQ(one.Get(19, 0), 0x01000002u);
    EXPECT_EQ(one.Get(18, 0), 0xDEADBEEFu);

    // 10 wide at x = -3: 7 columns from source column srcX + 3; mirrored from srcX + 6 leftward.
    a.x = -3;
    Image cut = draw(a);
    Image mirrored = draw([&] {
        Args m = a;
        m.mirrorX = true;
        return m;
    }());
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(cut.Get(i, 0), uint32_t(0x01000000 | (5 + i)));
        EXPECT_EQ(mirrored.Get(i, 0), uint32_t(0x01000000 | (8 - i)));
    }
    EXPECT_EQ(cut.Get(7, 0), 0xDEADBEEFu);

    // Mirrored vertically and cut at top and bottom: each row shows what the unclipped draw puts
    // there.
    Args v;
    v.mirrorY = true;
    v.width = 4;
    v.height = 8;
    v.y = 2;
    Image whole = draw(v);
    v.clipLeft = 0;
    v.clipTop = 4;
    v.clipRight = 19;
    v.clipBottom = 6;
    Image part = draw(v);
    for (int y = 0; y < 12; y++)
        EXPECT_EQ(part.Get(1, y), (y >= 4 && y <= 6) ? whole.Get(1, y) : 0xDEADBEEFu) << y;
    EXPECT_EQ(whole.Get(1, 2), 0x01000701u);

    // Clip right 0 draws the whole rectangle wherever the other edges lie.
    Args off;
    off.x = 5;
    off.y = 5;
    off.width = 3;
    off.height = 3;
    off.clipLeft = 10;
    off.clipTop = 10;
    off.clipBottom = 1;
    Image all = draw(off);
    EXPECT_EQ(all.Get(5, 5), 0x01000000u);
    EXPECT_EQ(all.Get(7, 7), 0x01000202u);
}

TEST(SoftwareBlit, FastVariantsEqualTheReferenceOnRandomCases) {
    std::mt19937 rng(12345);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int const srcW = 80, srcH = 24, dstW = 72, dstH = 30;
    Image src(srcW, srcH, 12);
    for (int iter = 0; iter < 6000; iter++) {
        // Sources with keyed holes, all-zero and opaque-black pixels and every
        // alpha; every other one in runs, as sprites are, so that whole steps
        // of keyed and of drawn pixels occur.
        bool runs = iter % 2;
        int kind = 0, left = 0;
        for (int y = 0; y < srcH; y++)
            for (int x = 0; x < srcW; x++) {
                if (!runs || left-- <= 0) {
                    kind = rnd(0, 7);
                    left = rnd(1, 40);
                }
                uint32_t v = kind == 0 ? 0 : kind == 1 ? 0xFF000000u : uint32_t(rng());
                if (kind == 2) v |= 0xFF000000u;
                src.Set(x, y, v);
            }
        Args a;
        a.width = rnd(0, 3) == 0 ? rnd(1, 3) : rnd(1, 40);
        a.height = rnd(1, 12);
        a.srcX = rnd(0, srcW - a.width);
        a.srcY = rnd(0, srcH - a.height);
        a.mirrorX = rnd(0, 1);
        a.mirrorY = rnd(0, 1);
        a.key = rnd(0, 1);
        a.ppa = rnd(0, 2) == 0;
        int tk = rnd(0, 3);
        a.translucency = tk == 0 ? 0 : tk == 1 ? 255 : rnd(1, 254);
        a.solid = rnd(0, 2) == 0 ? (uint32_t(rng()) & 0x00FFFFFF) | 1 : 0;
        if (rnd(0, 4) == 0) {
            a.x = rnd(0, dstW - a.width);
            a.y = rnd(0, dstH - a.height);
        } else {
            a.clipLeft = rnd(0, dstW - 2);
            a.clipRight = rnd(std::max(a.clipLeft, 1), dstW - 1);
            a.clipTop = rnd(0, dstH - 1);
            a.clipBottom = rnd(a.clipTop, dstH - 1);
            a.x = rnd(a.clipLeft - a.width - 2, a.clipRight + 2);
            a.y = rnd(a.clipTop - a.height - 2, a.clipBottom + 2);
        }
        Image base(dstW, dstH, 4 * rnd(0, 3));
        for (auto &b : base.bytes)
            b = (unsigned char)rng();
        Image expect = base;
        RunReference(expect, src, a);
        for (DGBlitIsa isa : FastVariants()) {
            Image got = base;
            RunFast(isa, got, src, a);
            ASSERT_EQ(got.bytes, expect.bytes)
                << "iter " << iter << " isa " << int(isa) << " w " << a.width << " h " << a.height
                << " mx " << a.mirrorX << " my " << a.mirrorY << " key " << a.key << " t "
                << a.translucency << " ppa " << a.ppa << " solid " << a.solid;
        }
    }
}

TEST(SoftwareBlit, PublicEntryUsesTheBestVariant) {
    Image src(9, 3), dst(9, 3), ref(9, 3);
    for (int i = 0; i < 27; i++)
        src.Set(i % 9, i / 9, uint32_t(i * 0x01030507u));
    DGSoftwareBlit(dst.data(), dst.pitch, 0, 0, 0, 0, 8, 2, src.data(), src.pitch, 0, 0, 9, 3, true,
                   false, true, 40, false, 0);
    Args a;
    a.clipRight = 8;
    a.clipBottom = 2;
    a.width = 9;
    a.height = 3;
    a.mirrorX = true;
    a.key = true;
    a.translucency = 40;
    RunReference(ref, src, a);
    EXPECT_EQ(dst.bytes, ref.bytes);
}

TEST(SoftwareRotBlit, HalfTurnDrawsTheFrameUpsideDownAndReversed) {
    Image src(16, 16), dst(40, 40);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            src.Set(x, y, uint32_t(0x01000000 | (y << 8) | x | 0x100000));
    DGSoftwareRotBlit(src.data(), src.pitch, dst.data(), dst.pitch, 16, 16, 8, 8, 40, 40, 20, 20,
                      float(M_PI), false, -8, -8, 7, 7);
    EXPECT_EQ(dst.Get(12, 12), src.Get(15, 15));
    EXPECT_EQ(dst.Get(27, 27), src.Get(0, 0));
    EXPECT_EQ(dst.Get(11, 11), 0u);
    EXPECT_EQ(dst.Get(28, 28), 0u);
}

TEST(SoftwareRotBlit, KeysOnColourOnlyAndStaysInsideTheViewport) {
    Image src(4, 4), dst(6, 6);
    src.Fill(0xFF000000); // black with alpha: transparent for the rotated blit
    src.Set(1, 1, 0x00000001);
    dst.Fill(0x55555555);
    // Quarter turn about the frame's centre placed at the viewport corner: most of it is outside.
    DGSoftwareRotBlit(src.data(), src.pitch, dst.data(), dst.pitch, 4, 4, 2, 2, 6, 6, 0, 0,
                      float(M_PI / 2), false, -2, -2, 1, 1);
    int written = 0;
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++)
            if (dst.Get(x, y) != 0x55555555u) written++;
    EXPECT_LE(written, 1);
    for (int y = 2; y < 6; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(dst.Get(x, y), 0x55555555u);

    // Mirrored draw at angle 0.5: agrees with a direct evaluation of the sampling rule.
    Image s2(8, 8), d2(20, 20), e2(20, 20);
    for (int i = 0; i < 64; i++)
        s2.Set(i % 8, i / 8, uint32_t(0x10 + i));
    DGSoftwareRotBlit(s2.data(), s2.pitch, d2.data(), d2.pitch, 8, 8, 3, 4, 20, 20, 10, 9, 0.5f,
                      true, -7, -7, 7, 7);
    double c = std::cos(double(0.5f)), s = std::sin(double(0.5f));
    for (int y = 2; y <= 16; y++)
        for (int x = 3; x <= 17; x++) {
            double px = -(x - 10 + 0.5), py = y - 9 + 0.5;
            double u = 3 + c * px + s * py, v = 4 - s * px + c * py;
            // Stay clear of sample points that sit on a pixel edge (rounding may differ there).
            if (std::fabs(u - std::round(u)) < 1e-9 || std::fabs(v - std::round(v)) < 1e-9)
                continue;
            if (u >= 0 && u < 8 && v >= 0 && v < 8) e2.Set(x, y, s2.Get(int(u), int(v)));
            EXPECT_EQ(d2.Get(x, y), e2.Get(x, y)) << x << "," << y;
        }
}

TEST(SoftwareRotBlit, FastEqualsTheReferenceOnRandomCases) {
    std::mt19937 rng(777);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const float special[] = {0.0f,   float(M_PI / 2), float(M_PI), float(3 * M_PI / 2),
                             0.003f, 6.281f,          -0.5f,       1e-7f};
    for (int iter = 0; iter < 3000; iter++) {
        // Now and then frames and viewports wide enough for rows of several vector steps.
        const bool wide = rnd(0, 4) == 0;
        const int sw = wide ? rnd(25, 90) : rnd(1, 24), sh = rnd(1, 24);
        const int cw = wide ? rnd(40, 160) : rnd(1, 48), ch = rnd(1, 40);
        Image src(sw, sh, 4 * rnd(0, 2));
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++)
                src.Set(x, y, rnd(0, 5) == 0 ? 0xFF000000u : uint32_t(rng()));
        const float angle =
            rnd(0, 3) == 0 ? special[rnd(0, 7)] : std::uniform_real_distribution<float>(-7, 7)(rng);
        const int px = rnd(0, sw - 1), py = rnd(0, sh - 1);
        const int posX = rnd(-30, cw + 30), posY = rnd(-30, ch + 30);
        // Mostly the box the frame needs; sometimes one too small or too large.
        const int r = int(std::ceil(std::hypot(sw, sh))) + rnd(-6, 6);
        const int bl = -r + rnd(-2, 2), bt = -r + rnd(-2, 2), br = r + rnd(-2, 2),
                  bb = r + rnd(-2, 2);
        const bool mirror = rnd(0, 1);
        Image base(cw, ch, 4 * rnd(0, 2));
        for (auto &b : base.bytes)
            b = (unsigned char)rng();
        Image expect = base;
        DGSoftwareRotBlitReference(src.data(), src.pitch, expect.data(), expect.pitch, sw, sh, px,
                                   py, cw, ch, posX, posY, angle, mirror, bl, bt, br, bb);
        for (int v = 0; v < 3; v++) { // the public entry, the scalar rows, the AVX-512 rows
            if (v == 2 && DGBlitBestIsa() != DGBlitIsa::Avx512) break;
            Image got = base;
            if (v == 0)
                DGSoftwareRotBlit(src.data(), src.pitch, got.data(), got.pitch, sw, sh, px, py, cw,
                                  ch, posX, posY, angle, mirror, bl, bt, br, bb);
            else
                DGSoftwareRotBlitWith(v == 1 ? DGBlitIsa::Scalar : DGBlitIsa::Avx512, src.data(),
                                      src.pitch, got.data(), got.pitch, sw, sh, px, py, cw, ch,
                                      posX, posY, angle, mirror, bl, bt, br, bb);
            ASSERT_EQ(got.bytes, expect.bytes)
                << "iter " << iter << " variant " << v << " angle " << angle << " mirror " << mirror
                << " frame " << sw << "x" << sh;
        }
    }
}

TEST(SoftwareRotBlit, BoxesFarOutsideTheViewportCostNothingAndDrawNothing) {
    Image src(4, 4), dst(8, 8);
    src.Fill(0x00FFFFFF);
    dst.Fill(0x11111111);
    // A box reaching two billion rows above the viewport starts at its top row.
    DGSoftwareRotBlit(src.data(), src.pitch, dst.data(), dst.pitch, 4, 4, 2, 2, 8, 8, 4, 4, 0.7f,
                      false, -2000000000, -2000000000, 3, 3);
    EXPECT_EQ(dst.Get(4, 4), 0x00FFFFFFu);
    Image untouched = dst;
    for (float bad : {NAN, INFINITY})
        DGSoftwareRotBlit(src.data(), src.pitch, dst.data(), dst.pitch, 4, 4, 2, 2, 8, 8, 4, 4, bad,
                          false, -3, -3, 3, 3);
    EXPECT_EQ(dst.bytes, untouched.bytes) << "an angle that is not a number draws nothing";
}

TEST(SoftwareBlitInto, StaysInsideItsBufferAndKeepsAColumnZeroClip) {
    Image src(6, 3);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 6; x++)
            src.Set(x, y, uint32_t(0x010000 * (y + 1) + x + 1));
    struct Case {
        const char *what;
        int64_t x, y, clipLeft, clipTop, clipRight, clipBottom;
        bool mirror;
        int written;
        std::vector<std::pair<int, int>> drawn; // destination column of row 0, source column
    } cases[] = {
        {"clip larger than the buffer", 3, -1, -50, -50, 500, 500, false, 6, {{3, 0}, {5, 2}}},
        {"column 0 alone", -2, 0, 0, 0, 0, 3, false, 2, {{0, 2}}},
        {"column 0 alone, mirrored", -2, 0, 0, 0, 0, 3, true, 2, {{0, 3}}},
        {"far away", int64_t(1) << 40, 0, -50, -50, 500, 500, false, 0, {}},
    };
    for (auto const &c : cases) {
        Image dst(6, 2); // fills exactly its bytes but the 8 spare ones
        DGSoftwareBlitInto(dst.data(), dst.pitch, 6, 2, c.x, c.y, c.clipLeft, c.clipTop,
                           c.clipRight, c.clipBottom, src.data(), src.pitch, 0, 0, 6, 3, c.mirror,
                           false, 0, false, 0);
        int written = 0;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 6; x++)
                written += dst.Get(x, y) != 0;
        for (size_t i = size_t(dst.pitch) * 2; i < dst.bytes.size(); i++)
            ASSERT_EQ(dst.bytes[i], 0) << c.what << ": wrote past the buffer";
        EXPECT_EQ(written, c.written) << c.what;
        for (auto [x, col] : c.drawn) {
            int sy = c.y < 0 ? 1 : 0;
            EXPECT_EQ(dst.Get(x, 0), src.Get(col, sy)) << c.what << " at " << x;
        }
    }
}
