// Texture pixel conversion: the four modes, tile keys and masks, and bleeding.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render_d3d/DGTexturePixels.h"

namespace {

// Runs one pixel through DGTextureBlitOther as a 1 x 1 image into a 1 x 1 texture with no bleed.
// out starts as 0xDEADBEEF, so a mode that writes nothing returns that value, as the mode 7 case
// expects.
uint32_t OtherOne(uint32_t p, uint32_t key, DGDirect3DBlitMode mode) {
    uint32_t out = 0xDEADBEEF;
    DGTextureBlitOther(&out, 4, &p, 4, 0, 0, 1, 1, false, 1, 1, key, mode);
    return out;
}

} // namespace

// Colour key compares only the low 24 bits, so 0xFFFF00FF still matches key 0x00FF00FF and becomes
// 0, while 0xFFFF00FE misses by one bit and is copied. Mask mode turns the key value into 0 and
// every other pixel into opaque white. Luminance alpha keeps 0x102030 and gives it alpha 0x20.
TEST(TexturePixels, BlitOtherModes) {
    struct Case {
        uint32_t p, key;
        DGDirect3DBlitMode mode;
        uint32_t expect;
    } cases[] = {
        {0x12345678, 0, DGDirect3DBlitCopy, 0x12345678},
        {0x00FF00FF, 0x00FF00FF, DGDirect3DBlitColorKey, 0},
        {0xFFFF00FF, 0x00FF00FF, DGDirect3DBlitColorKey, 0},
        {0xFFFF00FE, 0x00FF00FF, DGDirect3DBlitColorKey, 0xFFFF00FE},
        {0xFF000000, 0xFF000000, DGDirect3DBlitMask, 0},
        {0x00000000, 0xFF000000, DGDirect3DBlitMask, 0xFFFFFFFF},
        {0xFF000001, 0xFF000000, DGDirect3DBlitMask, 0xFFFFFFFF},
        {0xFF102030, 0, DGDirect3DBlitLuminanceAlpha, 0x20102030},
        {0x12345678, 0, DGDirect3DBlitMode(7), 0xDEADBEEF},
    };
    for (auto const &c : cases)
        EXPECT_EQ(OtherOne(c.p, c.key, c.mode), c.expect) << std::hex << c.p;
}

TEST(TexturePixels, BleedingAveragesOpaqueNeighbours) {
    // Red and blue opaque pixels around a transparent one give 0x007F007F.
    uint32_t src[3] = {0xFFFF0000, 0x00000000, 0xFF0000FF};
    uint32_t dst[3] = {};
    // The opaque ends are copied unchanged and the middle keeps alpha 0. Each channel is halved
    // with truncation, so (0xFF + 0) / 2 gives 0x7F for both red and blue.
    DGTextureBlitHack(reinterpret_cast<unsigned char *>(src), 12,
                      reinterpret_cast<unsigned char *>(dst), 12, 3, 1, 3, 1);
    EXPECT_EQ(dst[0], 0xFFFF0000u);
    EXPECT_EQ(dst[1], 0x007F007Fu);
    EXPECT_EQ(dst[2], 0xFF0000FFu);

    // 3 x 3 image with bleed into a 4 x 4 texture: column and row 3 get alpha 0
    // and the mean of their opaque neighbours inside the image.
    std::vector<uint32_t> img(9), tex(16, 0xDEADBEEF);
    // Pixel i is opaque with blue i * 10, so the image rows read 0 10 20, 30 40 50 and 60 70 80.
    for (int i = 0; i < 9; i++)
        img[i] = 0xFF000000u | uint32_t(i * 10);
    DGTextureBlitOther(tex.data(), 16, img.data(), 12, 0, 0, 3, 3, true, 4, 4, 0,
                       DGDirect3DBlitCopy);
    EXPECT_EQ(tex[0], img[0]);
    EXPECT_EQ(tex[2 * 4 + 2], img[8]);
    // Texel (row 0, column 3) touches 20 and 50, giving 35; row 1 also touches 80, giving 50. The
    // corner sees only 80, and (row 3, column 0) sees 60 and 70, giving 65.
    EXPECT_EQ(tex[0 * 4 + 3], uint32_t((20 + 50) / 2));
    EXPECT_EQ(tex[1 * 4 + 3], uint32_t((20 + 50 + 80) / 3));
    EXPECT_EQ(tex[3 * 4 + 3], 80u);
    EXPECT_EQ(tex[3 * 4 + 0], uint32_t((60 + 70) / 2));
}

// Only a 2 x 2 region lands, in texels (0,0) to (1,1). Column 2 and row 2 are zeroed over the
// whole texture height and width, and texel (3,3), past both of them, keeps its 0xDEADBEEF fill.
TEST(TexturePixels, BlitOtherWithoutBleedClearsOnlyTheNextColumnAndRow) {
    std::vector<uint32_t> img(4 * 4, 0xFF123456), tex(4 * 4, 0xDEADBEEF);
    DGTextureBlitOther(tex.data(), 16, img.data(), 16, 1, 1, 2, 2, false, 4, 4, 0,
                       DGDirect3DBlitCopy);
    EXPECT_EQ(tex[0], 0xFF123456u);
    EXPECT_EQ(tex[1 * 4 + 1], 0xFF123456u);
    for (int j = 0; j < 4; j++)
        EXPECT_EQ(tex[j * 4 + 2], 0u) << j;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(tex[2 * 4 + i], 0u) << i;
    EXPECT_EQ(tex[3 * 4 + 3], 0xDEADBEEFu);
}

// Palette bytes 12 to 14 are entry 4, so index 4 reads 0x112233 and index 9 is the key. Each
// call's result is true exactly when some pixel hit the key. Mask byte 0x80 gives alpha 0x7F, and
// with no mask every unkeyed pixel gets alpha 0xFF.
TEST(TexturePixels, TilesKeyByIndexOrColourAndTakeAlphaFromTheMask) {
    std::vector<unsigned char> palette(768, 0);
    palette[3 * 4 + 0] = 0x11, palette[3 * 4 + 1] = 0x22, palette[3 * 4 + 2] = 0x33;
    unsigned char indices[2] = {4, 9};
    unsigned char mask[2] = {0x80, 0};
    uint32_t out[2];
    EXPECT_TRUE(DGTextureBlitTile(out, 8, indices, 2, mask, 2, 1, 8, palette.data(), 256, 9));
    EXPECT_EQ(out[0], 0x7F112233u);
    EXPECT_EQ(out[1], 0x00112233u); // keyed, then bled from its neighbour

    unsigned char rgb[6] = {1, 2, 3, 0xAA, 0xBB, 0xCC};
    EXPECT_FALSE(DGTextureBlitTile(out, 8, rgb, 6, nullptr, 2, 1, 24, nullptr, 0, 0x00123456));
    EXPECT_EQ(out[0], 0xFF010203u);
    EXPECT_EQ(out[1], 0xFFAABBCCu);
    EXPECT_TRUE(DGTextureBlitTile(out, 8, rgb, 6, nullptr, 2, 1, 24, nullptr, 0, 0x00AABBCC));
    EXPECT_EQ(out[1], 0x00010203u);
}

// Entry 3 is the palette's last one, so indices 4, 255 and 200 read black. Index 200 is also the
// key, so its texel takes alpha 0 and the mean of black on its left and entry 1 (0x405060) on its
// right, which is 0x202830.
TEST(TexturePixels, TileIndexesPastAShortPaletteReadAsBlack) {
    // A tile set file's palette of four entries; the key index lies past it.
    unsigned char const palette[4 * 3] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
                                          0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0};
    unsigned char const indices[6] = {0, 3, 4, 255, 200, 1};
    uint32_t out[6];
    EXPECT_TRUE(DGTextureBlitTile(out, 24, indices, 6, nullptr, 6, 1, 8, palette, 4, 200));
    EXPECT_EQ(out[0], 0xFF102030u);
    EXPECT_EQ(out[1], 0xFFA0B0C0u);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_EQ(out[3], 0xFF000000u);
    EXPECT_EQ(out[4], uint32_t((0x00 + 0x40) / 2) << 16 | uint32_t((0x00 + 0x50) / 2) << 8 |
                          uint32_t((0x00 + 0x60) / 2)); // keyed, bled from its neighbours
    EXPECT_EQ(out[5], 0xFF405060u);
    // Without a palette every index is black.
    EXPECT_FALSE(DGTextureBlitTile(out, 24, indices, 6, nullptr, 6, 1, 8, nullptr, 0, 7));
    EXPECT_EQ(out[1], 0xFF000000u);
}
