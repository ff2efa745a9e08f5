// Pixel format converter: keys, byte orders, palettes, scaling, clipping and the
// two result flags.
#include <gtest/gtest.h>

#include <vector>

#include "render_soft/DGPixelConverter.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr auto S0 = DGDirectDrawBlitSurface0;
constexpr auto S1 = DGDirectDrawBlitSurface1;

// Converts a w x h image of srcBpp bytes into a fresh dw x dh 32-bit blue-first block.
struct Conversion {
    DGPixelConverter conv;
    Bytes out;
    // Fills a missing destination size from the source size. For example, a 3 x 1 call without dw
    // and dh writes a 3 x 1 block of 12 bytes.
    Conversion(Bytes &src, int w, int h, int srcBpp, unsigned key, int dw = 0, int dh = 0,
               bool redFirst = true, unsigned char *palette = nullptr, int paletteSize = 0) {
        dw = dw ? dw : w;
        dh = dh ? dh : h;
        // The 0xAB fill marks bytes the blit never wrote, so a keyed pixel that comes out as zero
        // can be told apart from one that was skipped.
        out.assign(size_t(dw) * dh * 4, 0xAB);
        conv.SetBlitSurfaceData(S0, DGDirectDrawBlitSurfaceMemory, src.data());
        conv.SetBlitSurfaceDimensions(S0, w, h, srcBpp * 8);
        conv.SetBlitSurfaceRGB(S0, redFirst);
        conv.SetBlitSurfacePalette(S0, palette, paletteSize);
        // A locked 32-bit surface with pitch dw * 4 and masks 0xFF0000, 0xFF00 and 0xFF, so each
        // output pixel reads blue, green, red, alpha in memory.
        DGLockedSurfaceDesc desc{out.data(), dw * 4, dw, dh, 32, 0xFF0000, 0xFF00, 0xFF, 0};
        conv.SetBlitSurfaceData(S1, DGDirectDrawBlitSurfaceLocked, &desc);
        conv.SetSrcTransparent(S0, key);
        conv.Blit(DGDirectDrawBlit0To1, 0, 0, 0, 0);
    }
    // Returns the four bytes of pixel i in row order. For example, Pixel(2) is bytes 8 to 11 of
    // out.
    Bytes Pixel(int i) const { return Bytes(out.begin() + 4 * i, out.begin() + 4 * i + 4); }
};

} // namespace

// With no key, a red-first 3-byte source still keys pure black to all zeros. Other pixels are
// reversed into blue-first order with alpha 255, so 1,2,3 becomes 3,2,1,255.
TEST(PixelConverter, RedFirstRgbIntoBlueFirstArgbKeysBlackWithNoKey) {
    Bytes src{255, 0, 0, 0, 0, 0, 1, 2, 3};
    Conversion c(src, 3, 1, 3, DGPixelConverter::KeyNone);
    EXPECT_EQ(c.Pixel(0), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(c.Pixel(1), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(c.Pixel(2), (Bytes{3, 2, 1, 255}));
    EXPECT_TRUE(c.conv.GetHasTransparency());
    EXPECT_FALSE(c.conv.GetHasPerPixelTransparency());
    EXPECT_FALSE(c.conv.GetBlitSurface(S1).redFirst);
}

// With redFirst false, 4-byte pixels are copied in their own order, alpha included. Only an alpha
// below 255, such as 128 here, sets the per-pixel flag.
TEST(PixelConverter, PerPixelFlagFollowsRealAlpha) {
    Bytes opaque{1, 2, 3, 255, 0, 0, 0, 255};
    Conversion a(opaque, 2, 1, 4, DGPixelConverter::KeyNone, 0, 0, false);
    EXPECT_FALSE(a.conv.GetHasPerPixelTransparency());
    EXPECT_FALSE(a.conv.GetHasTransparency()); // a 4-byte source without a key keys nothing
    EXPECT_EQ(a.Pixel(0), (Bytes{1, 2, 3, 255}));
    Bytes half{1, 2, 3, 255, 4, 5, 6, 128};
    Conversion b(half, 2, 1, 4, DGPixelConverter::KeyNone, 0, 0, false);
    EXPECT_TRUE(b.conv.GetHasPerPixelTransparency());
    EXPECT_EQ(b.Pixel(1), (Bytes{4, 5, 6, 128}));
}

// The first pixel's colour 255,0,255 keys both itself and the identical fourth pixel. The second
// pixel, 255,0,254, misses by one and stays opaque.
TEST(PixelConverter, FirstPixelKeyAndColourKey) {
    Bytes src{255, 0, 255, 255, 0, 254, 0, 255, 0, 255, 0, 255};
    Conversion c(src, 4, 1, 3, DGPixelConverter::KeyFirstPixel);
    EXPECT_EQ(c.Pixel(0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(c.Pixel(1), (Bytes{254, 0, 255, 255}));
    EXPECT_EQ(c.Pixel(2), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(c.Pixel(3), (Bytes{0, 0, 0, 0}));
    // A colour key is given as 0x00RRGGBB whatever the source's byte order.
    Bytes bgr{0, 255, 0, 10, 20, 30};
    Conversion k(bgr, 2, 1, 3, 0x0000FF00, 0, 0, false);
    EXPECT_EQ(k.Pixel(0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(k.Pixel(1), (Bytes{10, 20, 30, 255}));
}

TEST(PixelConverter, PaletteImagesKeyByBlackEntryOrByIndex) {
    // Every entry's first byte is 100 + i / 4, except entry 5, which is left all black. Index 7
    // therefore gives 101,77,0, and index 200 would give 150.
    Bytes palette(256 * 3, 0);
    for (int i = 0; i < 256; i++)
        palette[3 * i] = (unsigned char)(i == 5 ? 0 : 100 + i / 4);
    palette[3 * 7 + 1] = 77;
    Bytes src{5, 7, 1, 200};
    Conversion none(src, 4, 1, 1, DGPixelConverter::KeyNone, 0, 0, true, palette.data(), 256);
    EXPECT_EQ(none.Pixel(0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(none.Pixel(1), (Bytes{0, 77, 101, 255}));
    EXPECT_TRUE(none.conv.GetHasTransparency());
    // A numeric key on a palette image keys index 7. The black index 5 then stays opaque at
    // 0,0,0,255.
    Conversion seven(src, 4, 1, 1, 7, 0, 0, true, palette.data(), 256);
    EXPECT_EQ(seven.Pixel(0), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(seven.Pixel(1), (Bytes{0, 0, 0, 0}));
    // Indices past a short palette read as black instead of outside it.
    Conversion shortPal(src, 4, 1, 1, 7, 0, 0, true, palette.data(), 8);
    EXPECT_EQ(shortPal.Pixel(3), (Bytes{0, 0, 0, 255}));
}

TEST(PixelConverter, NearestNeighbourScaling) {
    Bytes src2(2 * 2 * 3);
    for (int i = 0; i < 4; i++)
        src2[3 * i] = (unsigned char)(10 + i);
    // The 0x00FFFFFF key matches no pixel, since every pixel is red only. Doubling maps each
    // source pixel onto a 2 x 2 block. For example, output (3,1) reads source (1,0) and gets 11.
    Conversion up(src2, 2, 2, 3, 0x00FFFFFF, 4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(up.Pixel(y * 4 + x)[2], 10 + (y / 2) * 2 + x / 2);

    Bytes src4(4 * 4 * 3);
    for (int i = 0; i < 16; i++)
        src4[3 * i] = (unsigned char)(10 + i);
    // Halving samples source pixel (2x+1, 2y+1). For example, output (0,0) takes source (1,1),
    // which is 10 + 5.
    Conversion down(src4, 4, 4, 3, 0x00FFFFFF, 2, 2);
    EXPECT_EQ(down.Pixel(0)[2], 10 + 4 * 1 + 1);
    EXPECT_EQ(down.Pixel(1)[2], 10 + 4 * 1 + 3);
    EXPECT_EQ(down.Pixel(2)[2], 10 + 4 * 3 + 1);
    EXPECT_EQ(down.Pixel(3)[2], 10 + 4 * 3 + 3);
}

TEST(PixelConverter, ClippedCopiesShowWhatTheUnclippedCopyWould) {
    Bytes src(8 * 8 * 3);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (unsigned char)(i * 7 + 1);
    auto run = [&](DGDirectDrawClipMode mode, int dx, int dy, int dw, int dh) {
        DGPixelConverter conv;
        Bytes out(12 * 12 * 4, 0xAB);
        conv.SetBlitSurfaceData(S0, DGDirectDrawBlitSurfaceMemory, src.data());
        conv.SetBlitSurfaceDimensions(S0, 8, 8, 24);
        conv.SetBlitSurfaceData(S1, DGDirectDrawBlitSurfaceMemory, out.data());
        conv.SetBlitSurfaceDimensions(S1, 12, 12, 32);
        conv.SetBlitDimensions(S1, dw, dh);
        conv.SetSrcTransparent(S0, 0x00FFFFFF);
        conv.SetClipMode(mode);
        // The limits are inclusive left, top, right and bottom: columns 2 to 9 and rows 3 to 8, as
        // the inside test below checks.
        conv.SetClipLimits(2, 3, 9, 8);
        conv.Blit(DGDirectDrawBlit0To1, 0, 0, dx, dy);
        return out;
    };
    // 8 copies one to one, 5 shrinks the image and 11 enlarges it.
    for (int dw : {8, 5, 11}) {
        Bytes whole = run(DGDirectDrawClipNone, 1, 1, dw, dw);
        Bytes limited = run(DGDirectDrawClipToLimits, 1, 1, dw, dw);
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 12; x++)
                for (int b = 0; b < 4; b++) {
                    size_t i = size_t(y * 12 + x) * 4 + b;
                    bool inside = x >= 2 && x <= 9 && y >= 3 && y <= 8;
                    ASSERT_EQ(limited[i], inside ? whole[i] : 0xAB) << dw << " " << x << "," << y;
                }
        // Clipping to the destination with a negative start shifts nothing.
        Bytes shifted = run(DGDirectDrawClipToDestination, -3, -2, dw, dw);
        for (int y = 0; y + 2 < dw - 1 && y < 12; y++)
            for (int x = 0; x + 3 < dw - 1 && x < 12; x++)
                ASSERT_EQ(shifted[size_t(y * 12 + x) * 4], whole[size_t((y + 3) * 12 + x + 4) * 4]);
    }
    // A start at column 12 lies just past the 12-wide destination, so every byte keeps its fill.
    Bytes outside = run(DGDirectDrawClipToDestination, 12, 0, 8, 8);
    EXPECT_EQ(outside, Bytes(12 * 12 * 4, 0xAB));
}

TEST(PixelConverter, AllocatesAMissingDestinationAndIgnoresUnknownBlitTypes) {
    Bytes src{1, 2, 3, 4, 5, 6};
    DGPixelConverter conv;
    conv.SetBlitSurfaceData(S0, DGDirectDrawBlitSurfaceMemory, src.data());
    conv.SetBlitSurfaceDimensions(S0, 2, 1, 24);
    conv.SetBlitSurfaceData(S1, DGDirectDrawBlitSurfaceMemory, nullptr);
    conv.SetBlitSurfaceDimensions(S1, 2, 1, 32);
    conv.SetBlitSurfaceRGB(S1, 0);
    conv.SetSrcTransparent(S0, 0x00FFFFFF);
    // Blit type 3 is not a known type: it does nothing, so the null destination stays unallocated.
    conv.Blit(DGDirectDrawBlitType(3), 0, 0, 0, 0);
    EXPECT_EQ(conv.GetBlitSurface(S1).pixels, nullptr);
    // A real blit allocates the missing destination. With S1 set blue-first, source 1,2,3 lands as
    // 3,2,1,255.
    conv.Blit(DGDirectDrawBlit0To1, 0, 0, 0, 0);
    unsigned char *p = conv.GetBlitSurface(S1).pixels;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
    // TakeAllocatedPixels hands back the same block. The unique_ptr frees it with delete[].
    std::unique_ptr<unsigned char[]> owned(conv.TakeAllocatedPixels(S1));
    EXPECT_EQ(owned.get(), p);

    // Alignment pads rows of memory blocks.
    conv.SetBlitSurfaceDimensions(S0, 3, 2, 24);
    conv.SetBlitSurfaceAlignment(S0, 4);
    // Three 3-byte pixels make 9 bytes per row: alignment 4 pads each row to 12 bytes and
    // alignment 8 pads it to 16.
    EXPECT_EQ(conv.GetBlitSurface(S0).pitch, 12);
    conv.SetBlitSurfaceAlignment(S0, 8);
    EXPECT_EQ(conv.GetBlitSurface(S0).pitch, 16);
    // blitSize is 3 x 2 x 3 = 18, the rows without their padding.
    EXPECT_EQ(conv.GetBlitSurface(S0).blitSize, 18);
}
