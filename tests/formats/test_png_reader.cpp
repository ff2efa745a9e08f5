// PNG reader: every row filter against pixels filtered here by the PNG rules,
// red/blue order, the refused kinds and the chunk-order failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PngBytes.h"
#include "formats/DGPngImage.h"

namespace {

// The PNG Paeth predictor: of left a, above b and upper-left c, it returns the one nearest p = a +
// b - c, with ties going to a, then b. With a = 10, b = 20 and c = 15, p is 15, pa = pb = 5 but pc
// = 0, so c is chosen.
int Paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters rows of raw pixels the way an encoder does: row y uses filters[y % n].
Bytes FilterRows(Bytes const &px, int w, int h, int bpp, std::vector<int> const &filters) {
    Bytes out;
    // Only 8-bit samples are filtered here, so the distance to the left neighbour is bpp, the
    // bytes per pixel.
    size_t rb = size_t(w) * bpp;
    for (int y = 0; y < h; y++) {
        // Cycling the list puts each filter both on the first row, where b and c are zero, and on
        // later rows.
        int f = filters[y % filters.size()];
        out.push_back((unsigned char)f);
        for (size_t i = 0; i < rb; i++) {
            int x = px[y * rb + i];
            // Predictors read the unfiltered pixels, as a decoder reconstructs them. They are zero
            // left of a row's first pixel and above the top row.
            int a = i >= size_t(bpp) ? px[y * rb + i - bpp] : 0;
            int b = y > 0 ? px[(y - 1) * rb + i] : 0;
            int c = (y > 0 && i >= size_t(bpp)) ? px[(y - 1) * rb + i - bpp] : 0;
            // Average takes floor((a + b) / 2) without wrapping, and any other filter value
            // predicts 0. The difference wraps modulo 256: x = 5 with a = 200 under Sub stores 61,
            // and 61 + 200 wraps back to 5.
            int pred = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : f == 4 ? Paeth(a, b, c) : 0;
            out.push_back((unsigned char)(x - pred));
        }
    }
    return out;
}

Bytes MakePng(Bytes const &px, int w, int h, int bpp, std::vector<int> const &filters) {
    Bytes png = Signature();
    // Three bytes per pixel become colour type 2 (RGB), otherwise type 6 (RGBA), both at 8 bits,
    // so no PLTE is needed.
    Chunk(png, "IHDR", Ihdr(w, h, 8, bpp == 3 ? 2 : 6));
    Chunk(png, "IDAT", Deflate(FilterRows(px, w, h, bpp, filters)));
    Chunk(png, "IEND", {});
    return png;
}

bool LoadBytes(DGPngImage &img, Bytes const &bytes, bool swap = false) {
    TestFile f = FileWith(bytes);
    return img.Load(f, swap);
}

Bytes RandomPixels(size_t n, unsigned seed) {
    // Each seed gives a fixed pixel set, so a failing case repeats the same way.
    std::mt19937 rng(seed);
    Bytes b(n);
    // Mostly smooth values so that Paeth and Average pick every predictor.
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)((rng() % 4 == 0) ? rng() : (i * 3) / 7);
    return b;
}

} // namespace

TEST(PngReader, EveryFilterDecodesToTheEncodedPixels) {
    struct Case {
        int w, h, bpp;
        std::vector<int> filters;
    } cases[] = {
        {2, 2, 4, {0, 1}},
        {2, 2, 4, {2, 3}},
        {2, 5, 4, {4, 0, 1, 2, 3}},
        {2, 5, 3, {3, 4, 2, 1, 0}},
        {37, 23, 3, {0, 1, 2, 3, 4}},
        {64, 9, 4, {4, 3, 2, 1, 0}},
        {5, 5, 4, {4}},
        {5, 5, 3, {3}},
    };
    unsigned seed = 1;
    for (auto const &c : cases) {
        // Each case gets a different seed.
        Bytes px = RandomPixels(size_t(c.w) * c.h * c.bpp, seed++);
        DGPngImage img;
        ASSERT_TRUE(LoadBytes(img, MakePng(px, c.w, c.h, c.bpp, c.filters))) << c.w << "x" << c.h;
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(img.bitsPerPixel, c.bpp * 8);
        // No row padding: rowBytes is exactly the width times the bytes per pixel.
        EXPECT_EQ(img.rowBytes, c.w * c.bpp);
        EXPECT_EQ(img.palette, nullptr);
        EXPECT_EQ(Bytes(img.pixels, img.pixels + px.size()), px) << c.w << "x" << c.h;

        DGPngImage swapped;
        ASSERT_TRUE(LoadBytes(swapped, MakePng(px, c.w, c.h, c.bpp, c.filters), true));
        // Loading with swap exchanges bytes 0 and 2 of each pixel and leaves green and alpha in
        // place.
        for (size_t i = 0; i < px.size(); i += c.bpp) {
            ASSERT_EQ(swapped.pixels[i], px[i + 2]);
            ASSERT_EQ(swapped.pixels[i + 1], px[i + 1]);
            ASSERT_EQ(swapped.pixels[i + 2], px[i]);
            if (c.bpp == 4) {
                ASSERT_EQ(swapped.pixels[i + 3], px[i + 3]);
            }
        }
    }
}

TEST(PngReader, UnknownFilterByteLeavesTheRowAsStored) {
    // Filter type 7 is not one of 0 to 4. The load still succeeds, and the six bytes after it come
    // back unchanged, as under filter 0.
    Bytes raw{7, 1, 2, 3, 4, 5, 6};
    Bytes png = Signature();
    Chunk(png, "IHDR", Ihdr(2, 1, 8, 2));
    Chunk(png, "IDAT", Deflate(raw));
    Chunk(png, "IEND", {});
    DGPngImage img;
    ASSERT_TRUE(LoadBytes(img, png));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 6), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(PngReader, RefusalsSayWhy) {
    struct Case {
        char const *why;
        Bytes ihdr;
    } cases[] = {
        {"unsupported colour type 3 with bit depth 16", Ihdr(2, 2, 16, 3)},
        {"unsupported colour type 2 with bit depth 4", Ihdr(2, 2, 4, 2)},
        {"unsupported colour type 5 with bit depth 8", Ihdr(2, 2, 8, 5)},
        {"unsupported colour type 0 with bit depth 5", Ihdr(2, 2, 5, 0)},
        {"unknown interlace method 2", Ihdr(2, 2, 8, 2, 2)},
        {"invalid image size 0x2", Ihdr(0, 2, 8, 2)},
        {"invalid image size 2x2147483648", Ihdr(2, 0x80000000u, 8, 2)},
        {"larger than 256 MiB", Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 6)},
        {"palette image without a PLTE chunk", Ihdr(2, 2, 8, 3)},
        {"more image data than the image holds", Ihdr(2, 2, 8, 0)},
    };
    for (auto const &c : cases) {
        Bytes png = Signature();
        Chunk(png, "IHDR", c.ihdr);
        // Every case gets the same 14 zero bytes. In the 2x2 8-bit grey case each row needs 1
        // filter byte plus 2 samples, 6 bytes in all, so 14 is too many. The other cases must fail
        // on the header or on the missing PLTE before the data matters.
        Chunk(png, "IDAT", Deflate(Bytes(2 * 7, 0)));
        Chunk(png, "IEND", {});
        DGPngImage img;
        EXPECT_FALSE(LoadBytes(img, png)) << c.why;
        // A refused load leaves no pixel buffer behind.
        EXPECT_EQ(img.pixels, nullptr) << c.why;
        EXPECT_NE(std::string(img.GetLoadError()).find(c.why), std::string::npos)
            << c.why << ": " << img.GetLoadError();
    }
}

TEST(PngReader, ChunkOrderAndIntegrity) {
    Bytes px = RandomPixels(3 * 3 * 4, 9);
    Bytes raw = FilterRows(px, 3, 3, 4, {1});
    Bytes z = Deflate(raw);
    // Halves of one zlib stream, for image data split across IDAT chunks.
    Bytes half1(z.begin(), z.begin() + z.size() / 2), half2(z.begin() + z.size() / 2, z.end());
    auto build = [&](auto body) {
        Bytes png = Signature();
        body(png);
        return png;
    };
    DGPngImage img;

    // Split image data and unknown chunks before and after it are fine; CRCs are not checked.
    EXPECT_TRUE(LoadBytes(img, build([&](Bytes &p) {
                              Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
                              Chunk(p, "tEXt", Bytes(5, 'a'));
                              Chunk(p, "IDAT", half1, true);
                              Chunk(p, "IDAT", half2);
                              Chunk(p, "tIME", Bytes(7, 0));
                              Chunk(p, "IEND", {});
                          })));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + px.size()), px);

    struct Case {
        char const *what;
        char const *why;
        Bytes png;
    } bad[] = {
        {"IDAT split by tEXt", "image data ends before the last row", build([&](Bytes &p) {
             Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
             Chunk(p, "IDAT", half1);
             Chunk(p, "tEXt", Bytes(3, 'a'));
             Chunk(p, "IDAT", half2);
             Chunk(p, "IEND", {});
         })},
        {"second run of IDAT", "IDAT chunks are not consecutive", build([&](Bytes &p) {
             Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
             Chunk(p, "IDAT", z);
             Chunk(p, "tEXt", Bytes(3, 'a'));
             Chunk(p, "IDAT", half2);
             Chunk(p, "IEND", {});
         })},
        {"no IEND", "file ends before the IEND chunk", build([&](Bytes &p) {
             Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
             Chunk(p, "IDAT", z);
             Chunk(p, "tEXt", Bytes(3, 'a'));
         })},
        {"no image data", "no image data", build([&](Bytes &p) {
             Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
             Chunk(p, "IEND", {});
         })},
        {"first chunk not IHDR", "first chunk is not IHDR", build([&](Bytes &p) {
             Chunk(p, "tEXt", Bytes(3, 'a'));
             Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
             Chunk(p, "IDAT", z);
             Chunk(p, "IEND", {});
         })},
        {"second IHDR", "more than one IHDR chunk", build([&](Bytes &p) {
             Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
             Chunk(p, "IDAT", z);
             Chunk(p, "IHDR", Ihdr(300, 300, 8, 6));
             Chunk(p, "IEND", {});
         })},
        {"short IHDR", "IHDR chunk too short", build([&](Bytes &p) {
             Bytes h = Ihdr(3, 3, 8, 6);
             // Dropping one byte leaves the IHDR data one short of its thirteen bytes.
             h.pop_back();
             Chunk(p, "IHDR", h);
             Chunk(p, "IDAT", z);
             Chunk(p, "IEND", {});
         })},
        {"cut zlib stream", "image data ends before the last row", build([&](Bytes &p) {
             Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
             // Only the first four bytes of the stream: the two-byte zlib header and two bytes of
             // deflate data.
             Chunk(p, "IDAT", Bytes(z.begin(), z.begin() + 4));
             Chunk(p, "IEND", {});
         })},
        {"corrupt zlib stream", "damaged image data", build([&](Bytes &p) {
             Bytes bad = z;
             bad[2] = 0xFF; // a deflate block of the reserved type
             Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
             Chunk(p, "IDAT", bad);
             Chunk(p, "IEND", {});
         })},
        {"too much data", "more image data than the image holds", build([&](Bytes &p) {
             // A 2x1 RGBA image takes one row of 1 + 8 = 9 bytes, so 100 inflated bytes overrun
             // it.
             Chunk(p, "IHDR", Ihdr(2, 1, 8, 6));
             Chunk(p, "IDAT", Deflate(Bytes(100, 0)));
             Chunk(p, "IEND", {});
         })},
        {"bad signature", "not a PNG file",
         [&] {
             Bytes p = build([&](Bytes &q) {
                 Chunk(q, "IHDR", Ihdr(3, 3, 8, 6));
                 Chunk(q, "IDAT", z);
                 Chunk(q, "IEND", {});
             });
             // Byte 1 of the eight-byte signature is changed.
             p[1] = 'Q';
             return p;
         }()},
    };
    for (auto const &c : bad) {
        DGPngImage b;
        EXPECT_FALSE(LoadBytes(b, c.png)) << c.what;
        EXPECT_EQ(b.pixels, nullptr) << c.what;
        EXPECT_NE(std::string(b.GetLoadError()).find(c.why), std::string::npos)
            << c.what << ": " << b.GetLoadError();
    }

    // Truncated before IEND even though every byte of image data is present.
    Bytes whole = build([&](Bytes &p) {
        Chunk(p, "IHDR", Ihdr(3, 3, 8, 6));
        Chunk(p, "IDAT", z);
        Chunk(p, "IEND", {});
    });
    // The cuts drop, in turn, the last CRC byte; the whole 12-byte IEND chunk (length, type and
    // CRC around empty data); and everything from 4 bytes into the IHDR data (8 signature + 4
    // length + 4 type + 4).
    for (size_t cut : {whole.size() - 1, whole.size() - 12, size_t(20)}) {
        DGPngImage b;
        EXPECT_FALSE(LoadBytes(b, Bytes(whole.begin(), whole.begin() + cut))) << cut;
    }
}

TEST(PngReader, RefusesHugeImagesAndClaimedLengthsWithoutAllocating) {
    Bytes png = Signature();
    // A width and height of 0x7FFFFFFF at 4 bytes per pixel need about 2^64 bytes. The header
    // alone must refuse this, since no IDAT follows.
    Chunk(png, "IHDR", Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 6));
    Chunk(png, "IEND", {});
    DGPngImage img;
    EXPECT_FALSE(LoadBytes(img, png));

    // A chunk that claims 2 GB but ends after a few bytes.
    Bytes liar = Signature();
    Chunk(liar, "IHDR", Ihdr(4, 4, 8, 6));
    // A length field of 0x7FFFFFF0 is followed by the type IDAT, only six data bytes and no CRC,
    // so the load must fail on the short file.
    Put32BE(liar, 0x7FFFFFF0u);
    for (char ch : std::string("IDATabcdef"))
        liar.push_back((unsigned char)ch);
    EXPECT_FALSE(LoadBytes(img, liar));
}
