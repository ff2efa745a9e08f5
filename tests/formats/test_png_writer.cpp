/*
 * Writes small images of 0xAARRGGBB words through DGWritePng and reads each file back with
 * DGPngImage, with red and blue exchanged, so that every pixel's bytes taken low byte first
 * rebuild the word written. The round trip is done with and without alpha. Bad arguments and an
 * unwritable path must return an error, and the last of these must name the file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formats/DGPngImage.h"
#include "formats/DGPngWriter.h"
#include "support/Scratch.h"

TEST(PngWriter, WrittenPixelsReadBackWithAndWithoutAlpha) {
    ScratchDir dir;
    // Three columns of distinct colours, a padded pitch of five words.
    const int w = 3, h = 2, pitchWords = 5;
    // Words past the width keep 0xDEADBEEF, so a writer that ignored the pitch would carry them
    // into the second row.
    std::vector<uint32_t> px(size_t(pitchWords) * h, 0xDEADBEEF);
    uint32_t colours[h][w] = {{0x80FF0000, 0xFF00FF00, 0x000000FF},
                              {0x12345678, 0xFFFFFFFF, 0x7F010203}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[size_t(y) * pitchWords + x] = colours[y][x];

    for (bool alpha : {false, true}) {
        std::string f = dir.File(alpha ? "rgba.png" : "rgb.png");
        ASSERT_FALSE(DGWritePng(f.c_str(), px.data(), w, h, pitchWords * 4, alpha).IsError());
        FILE *in = fopen(f.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        DGPngImage img;
        ASSERT_TRUE(img.Load(in, true)); // blue, green, red(, alpha) like the engine
        fclose(in);
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        ASSERT_EQ(img.bitsPerPixel, alpha ? 32 : 24);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                unsigned char const *p = img.pixels + y * img.rowBytes + x * (alpha ? 4 : 3);
                uint32_t c = colours[y][x];
                // Blue is the low byte. 0x80FF0000 reads back as 00 00 FF 80 and rebuilds to
                // itself; without alpha only the low three bytes are compared.
                uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                if (alpha) got |= uint32_t(p[3]) << 24;
                EXPECT_EQ(got, alpha ? c : (c & 0xFFFFFF)) << x << "," << y;
            }
    }
}

TEST(PngWriter, BadArgumentsAndUnwritablePathsFailWithTheFileNamed) {
    uint32_t px[4] = {};
    EXPECT_TRUE(DGWritePng(nullptr, px, 2, 2, 8).IsError());
    EXPECT_TRUE(DGWritePng("/tmp/x.png", px, 2, 2, 4).IsError()); // pitch below the width
    EXPECT_TRUE(DGWritePng("/tmp/x.png", nullptr, 2, 2, 8).IsError());
    DGError e = DGWritePng("/no/such/dir/f.png", px, 2, 2, 8);
    ASSERT_TRUE(e.IsError());
    EXPECT_NE(std::string(e.GetErrorMessage()).find("/no/such/dir/f.png"), std::string::npos);
}
