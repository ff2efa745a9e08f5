/*
 * Builds 32-bit texels with alpha in the top byte. DGTextureBlitTile converts 8-bit palette or
 * 24-bit tile pixels, applying a colour key and an optional alpha mask. DGTextureBlitOther copies
 * a 32-bit rectangle through a blit mode. Both can pass their result through DGTextureBlitHack,
 * which gives each non-opaque texel the average colour of its opaque neighbours. Pixels are read
 * and written with memcpy, so buffers need no alignment.
 */
#include "render_d3d/DGTexturePixels.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// memcpy allows any alignment and reads in native byte order.
uint32_t Load32(unsigned char const *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void Store32(unsigned char *p, uint32_t v) {
    memcpy(p, &v, 4);
}

// write is false only for a mode outside the switch, so the caller leaves that destination texel
// unchanged.
uint32_t ConvertPixel(uint32_t p, uint32_t key, DGDirect3DBlitMode mode, bool &write) {
    write = true;
    switch (mode) {
    case DGDirect3DBlitCopy:
        return p;
    case DGDirect3DBlitColorKey:
        // Only the low 24 bits are compared, so a key match ignores alpha and gives a fully
        // transparent 0.
        return ((p ^ key) & 0x00FFFFFFu) == 0 ? 0 : p;
    case DGDirect3DBlitMask:
        // Mask mode needs an exact 32-bit match for 0; every other pixel becomes all ones.
        return p == key ? 0 : 0xFFFFFFFFu;
    case DGDirect3DBlitLuminanceAlpha: {
        // Alpha becomes the mean of the three colour bytes: 255, 0, 0 gives 85.
        uint32_t sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        return (p & 0x00FFFFFFu) | ((sum / 3) << 24);
    }
    }
    write = false;
    return 0;
}

} // namespace

void DGTextureBlitHack(unsigned char const *src, int srcPitch, unsigned char *dst, int dstPitch,
                       int width, int height, int dstWidth, int dstHeight) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    auto opaque = [&](int i, int j, uint32_t &p) {
        // Positions outside the source count as not opaque; any nonzero alpha counts as opaque.
        if (i < 0 || j < 0 || i >= width || j >= height) return false;
        p = Load32(src + ptrdiff_t(j) * srcPitch + ptrdiff_t(i) * 4);
        return (p >> 24) != 0;
    };
    // The destination can be larger than the source. Only the first ring outside it gets colour:
    // with width 30 and dstWidth 32, column 30 averages column 29, and column 31 becomes 0.
    for (int j = 0; j < dstHeight; j++) {
        unsigned char *row = dst + ptrdiff_t(j) * dstPitch;
        for (int i = 0; i < dstWidth; i++) {
            uint32_t p;
            if (opaque(i, j, p)) {
                Store32(row + ptrdiff_t(i) * 4, p);
                continue;
            }
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int dj = -1; dj <= 1; dj++)
                for (int di = -1; di <= 1; di++) {
                    if ((di || dj) && opaque(i + di, j + dj, p)) {
                        r += (p >> 16) & 0xFF;
                        g += (p >> 8) & 0xFF;
                        b += p & 0xFF;
                        n++;
                    }
                }
            // Up to eight opaque neighbours are averaged with alpha 0; neighbours 200 and 100 give
            // 150, and none gives 0.
            Store32(row + ptrdiff_t(i) * 4, n ? ((r / n) << 16) | ((g / n) << 8) | (b / n) : 0);
        }
    }
}

bool DGTextureBlitTile(void *dst, int dstPitch, void const *src, int srcPitch,
                       void const *alphaMask, int width, int height, int bitsPerPixel,
                       unsigned char const *palette, int paletteEntries, unsigned int colorKey) {
    if (!dst || !src || width <= 0 || height <= 0) return false;
    static unsigned char const black[3] = {0, 0, 0};
    // With no palette every index reads black.
    if (!palette) paletteEntries = 0;
    bool transparent = false;
    std::vector<uint32_t> tmp(size_t(width) * height);
    auto const *in = static_cast<unsigned char const *>(src);
    auto const *mask = static_cast<unsigned char const *>(alphaMask);
    for (int j = 0; j < height; j++) {
        unsigned char const *row = in + ptrdiff_t(j) * srcPitch;
        for (int i = 0; i < width; i++) {
            uint32_t colour;
            bool keyed;
            if (bitsPerPixel == 8) {
                unsigned v = row[i];
                // An 8-bit pixel is keyed by its index; a 24-bit pixel is keyed by its packed
                // colour, first byte in bits 16–23.
                keyed = v == colorKey;
                // Pixels may index past a short palette: those read as black.
                unsigned char const *e = int(v) < paletteEntries ? palette + 3 * v : black;
                colour = (uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2];
            } else {
                unsigned char const *p = row + 3 * i;
                colour = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                keyed = colour == colorKey;
            }
            size_t k = size_t(j) * width + i;
            if (keyed) {
                tmp[k] = 0;
                transparent = true;
            } else {
                // The mask is read width bytes per row with no pitch; alpha is 255 minus the mask
                // byte, so no mask means opaque.
                tmp[k] = colour | (uint32_t(255 - (mask ? mask[k] : 0)) << 24);
            }
        }
    }
    // The destination is tile-sized, so bleeding only recolours keyed or masked texels inside the
    // tile.
    DGTextureBlitHack(reinterpret_cast<unsigned char const *>(tmp.data()), width * 4,
                      static_cast<unsigned char *>(dst), dstPitch, width, height, width, height);
    // True only if some pixel matched the key; masked pixels do not count.
    return transparent;
}

void DGTextureBlitOther(void *dst, int dstPitch, void const *src, int srcPitch, int x, int y,
                        int width, int height, bool bleed, int textureWidth, int textureHeight,
                        unsigned int colorKey, DGDirect3DBlitMode mode) {
    if (!dst || !src || width <= 0 || height <= 0) return;
    auto const *in =
        static_cast<unsigned char const *>(src) + ptrdiff_t(y) * srcPitch + ptrdiff_t(x) * 4;
    auto *out = static_cast<unsigned char *>(dst);
    std::vector<uint32_t> tmp;
    // The zero-filled buffer leaves texels ConvertPixel did not write as 0 before bleeding.
    if (bleed) tmp.assign(size_t(width) * height, 0);
    for (int j = 0; j < height; j++) {
        unsigned char const *s = in + ptrdiff_t(j) * srcPitch;
        unsigned char *d = bleed ? reinterpret_cast<unsigned char *>(tmp.data() + size_t(j) * width)
                                 : out + ptrdiff_t(j) * dstPitch;
        for (int i = 0; i < width; i++) {
            bool write;
            uint32_t v = ConvertPixel(Load32(s + 4 * i), colorKey, mode, write);
            if (write) Store32(d + 4 * i, v);
        }
    }
    if (bleed) {
        DGTextureBlitHack(reinterpret_cast<unsigned char const *>(tmp.data()), width * 4, out,
                          dstPitch, width, height, textureWidth, textureHeight);
        return;
    }
    // Without bleed, only the column just right of the rectangle and the row just below it are
    // cleared, across the whole texture; a 30×20 copy into 32×32 zeroes column 30 and row 20.
    if (width < textureWidth)
        for (int j = 0; j < textureHeight; j++)
            Store32(out + ptrdiff_t(j) * dstPitch + ptrdiff_t(width) * 4, 0);
    if (height < textureHeight)
        for (int i = 0; i < textureWidth; i++)
            Store32(out + ptrdiff_t(height) * dstPitch + ptrdiff_t(i) * 4, 0);
}
