/*
 * Converts and copies a rectangle between two blit surfaces held in slots 0 and 1, each either
 * caller memory or a locked surface. The setters fill in each slot's format, size and blit size,
 * and SetSrcTransparent turns a key into the source's raw bytes or index at the moment it is
 * called. Blit picks the direction, gives a pixel-less memory destination a zeroed block, and
 * calls CopyRect. CopyRect clips, builds nearest-neighbour column and row maps, and dispatches to
 * a template for the pair of pixel depths. ConvertPixel applies keying, palette matching and byte
 * order, and its findings become the transparency flags read afterwards.
 */
#include "render_soft/DGPixelConverter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Which destination index takes which source index along one axis when n
// source pixels are scaled to m, stepping a fraction as the loaders always
// have: enlarging repeats each source pixel, shrinking keeps the pixel at which
// the running fraction reaches 1. -1 marks a destination pixel never written.
std::vector<int> ScaleMap(int n, int m) {
    // The map is sized m even when n is invalid, so callers can index it without checks. Enlarging
    // 2 to 4 gives {0,0,1,1}; shrinking 4 to 2 gives {1,3}.
    std::vector<int> map(size_t(std::max(m, 0)), -1);
    if (n <= 0 || m <= 0) return map;
    if (n == m) {
        for (int i = 0; i < m; i++)
            map[i] = i;
    } else if (n < m) {
        double r = double(n) / double(m), a = 0;
        int s = 0;
        for (int d = 0; d < m; d++) {
            // The clamp keeps rounding in the running fraction from stepping past the last source
            // pixel.
            map[d] = std::min(s, n - 1);
            a += r;
            if (a >= 1) {
                s++;
                a -= 1;
            }
        }
    } else {
        double r = double(m) / double(n), a = 0;
        int d = 0;
        for (int s = 0; s < n && d < m; s++) {
            a += r;
            if (a >= 1) {
                map[d++] = s;
                a -= 1;
            }
        }
    }
    return map;
}

// Per-copy settings taken from the two surfaces and the key, plus the flags that the pixels raise.
struct ConvertState {
    unsigned char const *srcPalette;
    int srcPaletteSize;
    unsigned char const *dstPalette;
    int dstPaletteSize;
    bool samePalette;
    bool reverse; // red-first flags differ
    bool dstRedFirst, srcRedFirst;
    bool keyNone;
    unsigned char keyIndex;
    unsigned char keyBytes[3];
    int *useCounts;
    bool hasTransparency = false;
    bool hasPerPixel = false;
};

// Palette entries past the palette's end read as black rather than outside it.
unsigned char const *PaletteEntry(unsigned char const *palette, int size, unsigned index) {
    static unsigned char const black[3] = {0, 0, 0};
    // A palette source under KeyNone therefore also keys out indices past its palette's end.
    return (palette && int(index) < size) ? palette + 3 * index : black;
}

template <int SB, int DB>
void ConvertPixel(ConvertState &c, unsigned char const *s, unsigned char *d) {
    if constexpr (DB == 1) {
        bool keyed;
        unsigned char rgb[3];
        if constexpr (SB == 1) {
            unsigned char const *e = PaletteEntry(c.srcPalette, c.srcPaletteSize, s[0]);
            // Under KeyNone a palette source still keys out every index whose entry is black;
            // otherwise only the key index is keyed.
            keyed = c.keyNone ? (e[0] == 0 && e[1] == 0 && e[2] == 0) : s[0] == c.keyIndex;
            memcpy(rgb, e, 3);
        } else {
            // keyBytes are in the source's byte order. 24-bit sources compare even under KeyNone,
            // when keyBytes are zero, so black is keyed out. 32-bit sources are keyed only when a
            // key is set, and their alpha byte is not compared.
            keyed = (SB == 3 || !c.keyNone) && memcmp(s, c.keyBytes, 3) == 0;
            rgb[0] = c.srcRedFirst ? s[0] : s[2];
            rgb[1] = s[1];
            rgb[2] = c.srcRedFirst ? s[2] : s[0];
        }
        // Keyed pixels become index 0 in a palette destination.
        if (keyed) {
            d[0] = 0;
            c.hasTransparency = true;
            return;
        }
        unsigned char index;
        // A palette source that shares the destination's palette keeps its index without a search.
        if (SB == 1 && c.samePalette) {
            index = s[0];
        } else if (c.dstPalette && c.dstPaletteSize > 0) {
            index = DGPixelConverter::FindClosestPaletteEntry(rgb, c.dstPalette, c.dstPaletteSize);
        } else {
            index = 0;
        }
        // The counts array must have room for index 255, because a kept index can be any byte.
        if (c.useCounts) c.useCounts[index]++;
        d[0] = index;
    } else if constexpr (SB == 1) {
        unsigned char const *e = PaletteEntry(c.srcPalette, c.srcPaletteSize, s[0]);
        bool keyed = c.keyNone ? (e[0] == 0 && e[1] == 0 && e[2] == 0) : s[0] == c.keyIndex;
        if (keyed) {
            // Keyed pixels are written as all zero, alpha included.
            memset(d, 0, DB);
            c.hasTransparency = true;
            return;
        }
        d[0] = c.dstRedFirst ? e[0] : e[2];
        d[1] = e[1];
        d[2] = c.dstRedFirst ? e[2] : e[0];
        if constexpr (DB == 4) d[3] = 255;
    } else {
        if ((SB == 3 || !c.keyNone) && memcmp(s, c.keyBytes, 3) == 0) {
            memset(d, 0, DB);
            c.hasTransparency = true;
            return;
        }
        d[0] = c.reverse ? s[2] : s[0];
        d[1] = s[1];
        d[2] = c.reverse ? s[0] : s[2];
        // Only a 32-bit to 32-bit copy carries alpha through, and any alpha below 255 reports
        // per-pixel transparency. A 32-bit to 24-bit copy drops the alpha.
        if constexpr (DB == 4) {
            if constexpr (SB == 4) {
                d[3] = s[3];
                if (s[3] != 255) c.hasPerPixel = true;
            } else {
                d[3] = 255;
            }
        }
    }
}

// Column and row maps are indexed by offset from dstOrigin and give offsets from srcOrigin.
struct RectPlan {
    unsigned char const *srcOrigin; // source pixel (sourceX, sourceY)
    unsigned char *dstOrigin;       // destination pixel (destX, destY)
    int srcPitch, dstPitch;
    std::vector<int> cols, rows;            // source index per destination index
    int colBegin, colEnd, rowBegin, rowEnd; // visible destination range
};

template <int SB, int DB> void CopyRows(ConvertState &c, RectPlan const &p) {
    for (int j = p.rowBegin; j < p.rowEnd; j++) {
        // Entries of -1 leave the destination pixel as it was.
        if (p.rows[j] < 0) continue;
        unsigned char const *s = p.srcOrigin + ptrdiff_t(p.rows[j]) * p.srcPitch;
        unsigned char *d = p.dstOrigin + ptrdiff_t(j) * p.dstPitch;
        for (int i = p.colBegin; i < p.colEnd; i++) {
            if (p.cols[i] < 0) continue;
            ConvertPixel<SB, DB>(c, s + ptrdiff_t(p.cols[i]) * SB, d + ptrdiff_t(i) * DB);
        }
    }
}

template <int SB> void CopyRowsTo(int db, ConvertState &c, RectPlan const &p) {
    switch (db) {
    case 1:
        CopyRows<SB, 1>(c, p);
        break;
    case 3:
        CopyRows<SB, 3>(c, p);
        break;
    case 4:
        CopyRows<SB, 4>(c, p);
        break;
    default:
        break; // other depths write nothing
    }
}

} // namespace

DGPixelConverter::DGPixelConverter()
    : key(KeyNone), keyIndex(0), keyBytes{0, 0, 0}, hasTransparency(false),
      hasPerPixelTransparency(false), displayPalette(nullptr), useCounts(nullptr),
      clipMode(DGDirectDrawClipNone), clipLeft(0), clipTop(0), clipRight(0), clipBottom(0) {
    // Both slots start as memory blocks, red first, with unpadded rows and everything else zero.
    for (auto &s : surfaces) {
        s = DGDirectDrawBlitSurface{};
        s.redFirst = true;
        s.alignment = 1;
    }
}

DGPixelConverter::~DGPixelConverter() = default;

unsigned char DGPixelConverter::FindClosestPaletteEntry(unsigned char const *rgb,
                                                        unsigned char const *palette, int count) {
    // Entries beyond 256 are never read, and a count of 0 gives index 0.
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < count && i < 256; i++) {
        unsigned char const *e = palette + 3 * i;
        int distance = abs(e[0] - rgb[0]) + abs(e[1] - rgb[1]) + abs(e[2] - rgb[2]);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return (unsigned char)best;
}

void DGPixelConverter::RecomputePitch(DGDirectDrawBlitSurface &s) {
    int64_t row = int64_t(std::max(s.width, 0)) * std::max(s.bytesPerPixel, 0);
    int64_t align = s.alignment > 0 ? s.alignment : 1;
    // Rounds the row up to the alignment: width 10 at 3 bytes with alignment 4 gives 30, then 32.
    // A row past INT32_MAX gives pitch 0.
    row = (row + align - 1) / align * align;
    s.pitch = row > INT32_MAX ? 0 : int(row);
}

static int BlitSizeOf(DGDirectDrawBlitSurface const &s) {
    int64_t size = int64_t(s.blitWidth) * s.bytesPerPixel * s.blitHeight;
    // Negative or oversized products give 0.
    return (size < 0 || size > INT32_MAX) ? 0 : int(size);
}

void DGPixelConverter::SetBlitSurfaceData(DGDirectDrawBlitSurfaceID id,
                                          DGDirectDrawBlitSurfaceType type, void *data) {
    DGDirectDrawBlitSurface &s = surfaces[id & 1];
    // An owned block is freed unless it is the block being set again, in which case it stays
    // owned.
    if (allocated[id & 1] && allocated[id & 1].get() != data) allocated[id & 1].reset();
    s.type = type;
    // A memory block keeps its size and pitch; only the pixels and the order and alignment
    // defaults change, so dimensions are set separately.
    if (type == DGDirectDrawBlitSurfaceMemory) {
        s.pixels = static_cast<unsigned char *>(data);
        s.redFirst = true;
        s.alignment = 1;
        return;
    }
    // Cleared before the null check, so a null descriptor still marks the slot as locked and blue
    // first.
    s.redFirst = false;
    if (!data) return;
    auto const *desc = static_cast<DGLockedSurfaceDesc const *>(data);
    s.pixels = static_cast<unsigned char *>(desc->pixels);
    s.width = desc->width;
    s.height = desc->height;
    s.bytesPerPixel = desc->bitsPerPixel / 8;
    s.pitch = desc->pitch;
    // Locked surfaces use the display palette with 256 entries, or no palette.
    s.palette = displayPalette;
    s.paletteSize = displayPalette ? 256 : 0;
    s.alignment = 1;
    // Red in the lowest byte means red comes first in memory.
    s.redFirst = desc->redMask == 0x000000FFu;
    // The blit size defaults to the whole surface.
    s.blitWidth = s.width;
    s.blitHeight = s.height;
    s.blitSize = BlitSizeOf(s);
}

void DGPixelConverter::SetBlitSurfaceDimensions(DGDirectDrawBlitSurfaceID id, int width, int height,
                                                int bitsPerPixel) {
    DGDirectDrawBlitSurface &s = surfaces[id & 1];
    // Locked surfaces take their size from the descriptor instead.
    if (s.type != DGDirectDrawBlitSurfaceMemory) return;
    s.width = width;
    s.height = height;
    s.bytesPerPixel = bitsPerPixel / 8;
    RecomputePitch(s);
    // Resets the blit size to the whole block, so SetBlitDimensions must be called after this.
    s.blitWidth = width;
    s.blitHeight = height;
    s.blitSize = BlitSizeOf(s);
}

void DGPixelConverter::SetBlitDimensions(DGDirectDrawBlitSurfaceID id, int width, int height) {
    DGDirectDrawBlitSurface &s = surfaces[id & 1];
    s.blitWidth = width;
    s.blitHeight = height;
    s.blitSize = BlitSizeOf(s);
}

void DGPixelConverter::SetBlitSurfaceAlignment(DGDirectDrawBlitSurfaceID id, int alignment) {
    DGDirectDrawBlitSurface &s = surfaces[id & 1];
    s.alignment = alignment;
    // Takes effect on the pitch at once, whichever of this and the dimensions is set first.
    RecomputePitch(s);
}

void DGPixelConverter::SetBlitSurfaceRGB(DGDirectDrawBlitSurfaceID id, int redFirst) {
    surfaces[id & 1].redFirst = redFirst != 0;
}

void DGPixelConverter::SetBlitSurfacePalette(DGDirectDrawBlitSurfaceID id, unsigned char *palette,
                                             int count) {
    DGDirectDrawBlitSurface &s = surfaces[id & 1];
    // Locked surfaces keep the display palette.
    if (s.type != DGDirectDrawBlitSurfaceMemory) return;
    s.palette = palette;
    s.paletteSize = count;
}

DGDirectDrawBlitSurface DGPixelConverter::GetBlitSurface(DGDirectDrawBlitSurfaceID id) const {
    return surfaces[id & 1];
}

unsigned char *DGPixelConverter::TakeAllocatedPixels(DGDirectDrawBlitSurfaceID id) {
    // Returns null when the converter owns no block for that slot; afterwards the caller owns the
    // block.
    return allocated[id & 1].release();
}

void DGPixelConverter::SetSrcTransparent(DGDirectDrawBlitSurfaceID id, unsigned int newKey) {
    DGDirectDrawBlitSurface const &s = surfaces[id & 1];
    // The key is shared by both slots, but its bytes are worked out now from this slot's format
    // and first pixel, so set the source's data and byte order first.
    key = newKey;
    if (newKey == KeyNone) {
        memset(keyBytes, 0, 3);
        keyIndex = 0;
        return;
    }
    if (s.bytesPerPixel == 1) {
        // Palette sources key by index: the first pixel's index, or the key's low byte.
        keyIndex = (newKey == KeyFirstPixel && s.pixels) ? s.pixels[0] : (unsigned char)newKey;
        return;
    }
    if (newKey == KeyFirstPixel && s.pixels && s.bytesPerPixel >= 3) {
        memcpy(keyBytes, s.pixels, 3);
        return;
    }
    // A colour key is split and stored in the slot's byte order: 0x00FF8000 gives FF 80 00 when
    // red comes first and 00 80 FF when blue comes first.
    unsigned char r = (unsigned char)(newKey >> 16), g = (unsigned char)(newKey >> 8),
                  b = (unsigned char)newKey;
    keyBytes[0] = s.redFirst ? r : b;
    keyBytes[1] = g;
    keyBytes[2] = s.redFirst ? b : r;
}

void DGPixelConverter::SetClipMode(DGDirectDrawClipMode mode) {
    clipMode = mode;
}

void DGPixelConverter::SetClipLimits(int left, int top, int right, int bottom) {
    clipLeft = left;
    clipTop = top;
    clipRight = right;
    clipBottom = bottom;
}

void DGPixelConverter::Blit(DGDirectDrawBlitType type, int sourceX, int sourceY, int destX,
                            int destY) {
    // Other types do nothing and leave the previous flags.
    if (type != DGDirectDrawBlit0To1 && type != DGDirectDrawBlit1To0) return;
    int srcId = type == DGDirectDrawBlit0To1 ? 0 : 1;
    DGDirectDrawBlitSurface &dst = surfaces[1 - srcId];
    if (dst.type == DGDirectDrawBlitSurfaceMemory && !dst.pixels) {
        // A destination block without memory gets a zeroed one of its size.
        if (dst.width <= 0 || dst.height <= 0) {
            dst.width = dst.blitWidth;
            dst.height = dst.blitHeight;
            RecomputePitch(dst);
        }
        int64_t size = int64_t(dst.pitch) * std::max(dst.height, 0);
        // When the size is empty or too large, nothing is allocated or copied, and the flags keep
        // their last values.
        if (size <= 0 || size > INT32_MAX) return;
        allocated[1 - srcId].reset(new (std::nothrow) unsigned char[size_t(size)]());
        if (!allocated[1 - srcId]) return;
        dst.pixels = allocated[1 - srcId].get();
    }
    CopyRect(surfaces[srcId], dst, sourceX, sourceY, destX, destY);
}

void DGPixelConverter::CopyRect(DGDirectDrawBlitSurface const &src,
                                DGDirectDrawBlitSurface const &dst, int sourceX, int sourceY,
                                int destX, int destY) {
    // Cleared first, so a copy that draws nothing reports neither flag.
    hasTransparency = false;
    hasPerPixelTransparency = false;
    if (!src.pixels || !dst.pixels) return;

    // Clipping only decides which destination pixels are written; the scaling
    // runs over the whole rectangle, so a clipped copy shows exactly the pixels
    // an unclipped one would put there and never reads outside the source rectangle.
    int64_t x0 = destX, y0 = destY, x1 = x0 + dst.blitWidth, y1 = y0 + dst.blitHeight;
    int64_t cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    // Under ClipNone the clip box is the destination rectangle itself, so nothing is trimmed.
    if (clipMode == DGDirectDrawClipToDestination) {
        cx0 = 0, cy0 = 0, cx1 = dst.width, cy1 = dst.height;
    } else if (clipMode == DGDirectDrawClipToLimits) {
        // The limits are inclusive, so one is added to right and bottom.
        cx0 = clipLeft, cy0 = clipTop, cx1 = int64_t(clipRight) + 1, cy1 = int64_t(clipBottom) + 1;
    }
    cx0 = std::max(cx0, x0), cy0 = std::max(cy0, y0), cx1 = std::min(cx1, x1),
    cy1 = std::min(cy1, y1);
    if (cx0 >= cx1 || cy0 >= cy1) return;

    RectPlan p;
    p.srcOrigin =
        src.pixels + ptrdiff_t(sourceY) * src.pitch + ptrdiff_t(sourceX) * src.bytesPerPixel;
    p.dstOrigin = dst.pixels + ptrdiff_t(destY) * dst.pitch + ptrdiff_t(destX) * dst.bytesPerPixel;
    p.srcPitch = src.pitch;
    p.dstPitch = dst.pitch;
    p.cols = ScaleMap(src.blitWidth, dst.blitWidth);
    p.rows = ScaleMap(src.blitHeight, dst.blitHeight);
    // Example: destX -5, blit width 20 and destination width 10, clipped to the destination, write
    // columns 5 to 15 of the rectangle.
    p.colBegin = int(cx0 - x0), p.colEnd = int(cx1 - x0);
    p.rowBegin = int(cy0 - y0), p.rowEnd = int(cy1 - y0);

    ConvertState c;
    c.srcPalette = src.palette;
    c.srcPaletteSize = src.paletteSize;
    c.dstPalette = dst.palette;
    c.dstPaletteSize = dst.paletteSize;
    // Palettes count as the same when their pointer and size match, not by content.
    c.samePalette = src.palette == dst.palette && src.paletteSize == dst.paletteSize;
    c.reverse = src.redFirst != dst.redFirst;
    c.srcRedFirst = src.redFirst;
    c.dstRedFirst = dst.redFirst;
    c.keyNone = key == KeyNone;
    c.keyIndex = keyIndex;
    memcpy(c.keyBytes, keyBytes, 3);
    c.useCounts = useCounts;
    // Depths other than 1, 3 and 4 bytes copy nothing.
    switch (src.bytesPerPixel) {
    case 1:
        CopyRowsTo<1>(dst.bytesPerPixel, c, p);
        break;
    case 3:
        CopyRowsTo<3>(dst.bytesPerPixel, c, p);
        break;
    case 4:
        CopyRowsTo<4>(dst.bytesPerPixel, c, p);
        break;
    default:
        break;
    }
    hasTransparency = c.hasTransparency;
    hasPerPixelTransparency = c.hasPerPixel;
}
