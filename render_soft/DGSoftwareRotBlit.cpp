// The rotated blit. Sample points are carried in fixed point with 30
// fractional bits: the steps are the double cosine and sine rounded once, and
// the point of a pixel is the point of the pivot's destination pixel plus
// whole steps. Integer steps add up exactly, so a row can start anywhere and
// the samples stay the same however much of the box is visible or skipped.
// Each row is narrowed to the run that samples the frame, which a row loop
// then draws: scalar, or sixteen pixels a step on AVX-512.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render_soft/DGSoftwareBlit.h"
#include "render_soft/internal/DGSoftwareBlitExtras.h"

namespace {

constexpr int Frac = 30;
constexpr double One = double(int64_t(1) << Frac);

// The sample point of destination pixel (positionX + dx, positionY + dy) is
// (u0 + dx * ux + dy * uy, v0 + dx * vx + dy * vy); a pixel is drawn when
// 0 <= u < uLimit and 0 <= v < vLimit. Box offsets are ints, so every term
// stays within 2^61 and no sum of three overflows.
struct RotSetup {
    int64_t u0, v0, ux, vx, uy, vy, uLimit, vLimit;
    double uInv, vInv;      // 1 / ux and 1 / vx, for estimates
    int64_t x0, x1, y0, y1; // destination pixels visited, inclusive
};

bool Prepare(RotSetup &r, int sourceWidth, int sourceHeight, int pivotX, int pivotY, int clipWidth,
             int clipHeight, int positionX, int positionY, float angle, bool mirror, int boxLeft,
             int boxTop, int boxRight, int boxBottom) {
    const int64_t left = int64_t(positionX) + boxLeft, top = int64_t(positionY) + boxTop;
    const int64_t right = int64_t(positionX) + boxRight, bottom = int64_t(positionY) + boxBottom;
    if (right < 0 || bottom < 0 || left >= clipWidth || top >= clipHeight || top > bottom)
        return false;
    if (sourceWidth <= 0 || sourceHeight <= 0 || !std::isfinite(angle)) return false;
    r.x0 = std::max<int64_t>(left, 0);
    r.x1 = std::min<int64_t>(right, int64_t(clipWidth) - 1);
    r.y0 = std::max<int64_t>(top, 0);
    r.y1 = std::min<int64_t>(bottom, int64_t(clipHeight) - 1);
    if (r.x0 > r.x1 || r.y0 > r.y1) return false;
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    const double m = mirror ? -1.0 : 1.0;
    // Pixel centres: the pivot's pixel samples half a pixel in along both axes.
    r.u0 = std::llround((pivotX + 0.5 * (m * c + s)) * One);
    r.v0 = std::llround((pivotY + 0.5 * (c - m * s)) * One);
    r.ux = std::llround(m * c * One);
    r.vx = std::llround(-m * s * One);
    r.uy = std::llround(s * One);
    r.vy = std::llround(c * One);
    r.uLimit = int64_t(sourceWidth) << Frac;
    r.uInv = r.ux ? 1.0 / double(r.ux) : 0.0;
    r.vInv = r.vx ? 1.0 / double(r.vx) : 0.0;
    r.vLimit = int64_t(sourceHeight) << Frac;
    return true;
}

uint32_t Load(unsigned char const *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Narrows [lo, hi] to the k for which 0 <= a + k * step < limit. The bounds
// are estimated in floating point (inv = 1 / step) and then settled exactly
// on the integers, which a step or two at most moves them.
void Narrow(int64_t a, int64_t step, double inv, int64_t limit, int64_t &lo, int64_t &hi) {
    if (lo > hi) return;
    auto inside = [&](int64_t k) {
        const int64_t v = a + k * step;
        return v >= 0 && v < limit;
    };
    if (step == 0) {
        if (!inside(lo)) hi = lo - 1;
        return;
    }
    // The k where the value crosses 0 and limit, as estimates held to [lo - 1, hi + 1].
    auto estimate = [&](double target) {
        const double k = (target - double(a)) * inv;
        return k <= double(lo - 1) ? lo - 1 : k >= double(hi + 1) ? hi + 1 : int64_t(k);
    };
    int64_t first = estimate(step > 0 ? 0.0 : double(limit - 1));
    int64_t last = estimate(step > 0 ? double(limit - 1) : 0.0);
    // The values run one way, so the inside k form one run: settle its ends.
    const bool up = step > 0;
    auto before = [&](int64_t k) { return up ? a + k * step < 0 : a + k * step >= limit; };
    auto after = [&](int64_t k) { return up ? a + k * step >= limit : a + k * step < 0; };
    first = std::max(first, lo);
    while (first > lo && !before(first - 1))
        first--;
    while (first <= hi && before(first))
        first++;
    last = std::min(last, hi);
    while (last < hi && !after(last + 1))
        last++;
    while (last >= lo && after(last))
        last--;
    lo = first;
    hi = last;
}

} // namespace

void DGRotBlitRowScalar(unsigned char const *src, ptrdiff_t pitch, unsigned char *d, int64_t n,
                        int64_t su, int64_t sv, int64_t ux, int64_t vx, int frac) {
    for (int64_t k = 0; k < n; k++, su += ux, sv += vx, d += 4) {
        const uint32_t p = Load(src + (sv >> frac) * pitch + (su >> frac) * 4);
        if (p & 0x00FFFFFFu) std::memcpy(d, &p, 4);
    }
}

void DGSoftwareRotBlitWith(DGBlitIsa isa, unsigned char *source, int sourcePitch,
                           unsigned char *destination, int destinationPitch, int sourceWidth,
                           int sourceHeight, int pivotX, int pivotY, int clipWidth, int clipHeight,
                           int positionX, int positionY, float angle, bool mirror, int boxLeft,
                           int boxTop, int boxRight, int boxBottom) {
    RotSetup r;
    if (!Prepare(r, sourceWidth, sourceHeight, pivotX, pivotY, clipWidth, clipHeight, positionX,
                 positionY, angle, mirror, boxLeft, boxTop, boxRight, boxBottom))
        return;
#if DG_BLIT_X86
    auto row = isa == DGBlitIsa::Avx512 ? DGRotBlitRowAvx512 : DGRotBlitRowScalar;
#else
    (void)isa;
    auto row = DGRotBlitRowScalar;
#endif
    const int64_t dx0 = r.x0 - positionX;
    for (int64_t y = r.y0; y <= r.y1; y++) {
        const int64_t dy = y - positionY;
        const int64_t u = r.u0 + dx0 * r.ux + dy * r.uy, v = r.v0 + dx0 * r.vx + dy * r.vy;
        // Only the run of the row whose samples fall inside the frame is visited.
        int64_t lo = 0, hi = r.x1 - r.x0;
        Narrow(u, r.ux, r.uInv, r.uLimit, lo, hi);
        Narrow(v, r.vx, r.vInv, r.vLimit, lo, hi);
        if (lo > hi) continue;
        row(source, sourcePitch, destination + y * destinationPitch + (r.x0 + lo) * 4, hi - lo + 1,
            u + lo * r.ux, v + lo * r.vx, r.ux, r.vx, Frac);
    }
}

void DGSoftwareRotBlit(unsigned char *source, int sourcePitch, unsigned char *destination,
                       int destinationPitch, int sourceWidth, int sourceHeight, int pivotX,
                       int pivotY, int clipWidth, int clipHeight, int positionX, int positionY,
                       float angle, bool mirror, int boxLeft, int boxTop, int boxRight,
                       int boxBottom) {
    // The AVX-512 rows run wherever the blitter's AVX-512 loops do.
    DGSoftwareRotBlitWith(DGBlitBestIsa() == DGBlitIsa::Avx512 ? DGBlitIsa::Avx512
                                                               : DGBlitIsa::Scalar,
                          source, sourcePitch, destination, destinationPitch, sourceWidth,
                          sourceHeight, pivotX, pivotY, clipWidth, clipHeight, positionX, positionY,
                          angle, mirror, boxLeft, boxTop, boxRight, boxBottom);
}

void DGSoftwareRotBlitReference(unsigned char *source, int sourcePitch, unsigned char *destination,
                                int destinationPitch, int sourceWidth, int sourceHeight, int pivotX,
                                int pivotY, int clipWidth, int clipHeight, int positionX,
                                int positionY, float angle, bool mirror, int boxLeft, int boxTop,
                                int boxRight, int boxBottom) {
    RotSetup r;
    if (!Prepare(r, sourceWidth, sourceHeight, pivotX, pivotY, clipWidth, clipHeight, positionX,
                 positionY, angle, mirror, boxLeft, boxTop, boxRight, boxBottom))
        return;
    for (int64_t y = r.y0; y <= r.y1; y++)
        for (int64_t x = r.x0; x <= r.x1; x++) {
            const int64_t dx = x - positionX, dy = y - positionY;
            const int64_t u = r.u0 + dx * r.ux + dy * r.uy, v = r.v0 + dx * r.vx + dy * r.vy;
            if (u < 0 || u >= r.uLimit || v < 0 || v >= r.vLimit) continue;
            // Non-negative, so the shift is the conversion toward zero.
            const uint32_t p = Load(source + (v >> Frac) * sourcePitch + (u >> Frac) * 4);
            if (p & 0x00FFFFFFu) std::memcpy(destination + y * destinationPitch + x * 4, &p, 4);
        }
}

void DGSoftwareBlitInto(unsigned char *dest, int destPitch, int bufferWidth, int bufferHeight,
                        int64_t x, int64_t y, int64_t clipLeft, int64_t clipTop, int64_t clipRight,
                        int64_t clipBottom, unsigned char *src, int srcPitch, int srcX, int srcY,
                        int width, int height, bool mirrorX, bool colorKey, int translucency,
                        bool perPixelAlpha, unsigned int solidColor) {
    if (width < 1 || height < 1 || bufferWidth < 1 || bufferHeight < 1) return;
    clipLeft = std::max<int64_t>(clipLeft, 0);
    clipTop = std::max<int64_t>(clipTop, 0);
    clipRight = std::min<int64_t>(clipRight, bufferWidth - 1);
    clipBottom = std::min<int64_t>(clipBottom, bufferHeight - 1);
    if (clipLeft > clipRight || clipTop > clipBottom) return;
    if (x + width <= clipLeft || y + height <= clipTop || x > clipRight || y > clipBottom) return;
    // From here x and y lie within a rectangle's size of the clip, so they fit an int.
    if (clipRight != 0) {
        DGSoftwareBlit(dest, destPitch, int(x), int(y), int(clipLeft), int(clipTop), int(clipRight),
                       int(clipBottom), src, srcPitch, srcX, srcY, width, height, mirrorX, false,
                       colorKey, translucency, perPixelAlpha, solidColor);
        return;
    }
    // Column 0 alone: the rectangle is cut here and drawn without clipping.
    const int64_t col = -x;
    const int64_t srcCol = mirrorX ? int64_t(srcX) + width - 1 - col : int64_t(srcX) + col;
    const int64_t r0 = std::max(y, clipTop), r1 = std::min(y + height - 1, clipBottom);
    DGSoftwareBlit(dest, destPitch, 0, int(r0), 0, 0, 0, 0, src, srcPitch, int(srcCol),
                   int(srcY + (r0 - y)), 1, int(r1 - r0 + 1), false, false, colorKey, translucency,
                   perPixelAlpha, solidColor);
}
