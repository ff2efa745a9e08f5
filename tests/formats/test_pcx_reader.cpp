// PCX reader: header checks, run-length decoding across plane lines, palettes,
// red/blue order and the decoded-size limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "formats/internal/DGImageLimits.h"
#include "formats/DGPcxImage.h"
#include "support/ByteFiles.h"

namespace {

// Defaults give a 2 x 2 RGB image with 8 bits per plane, run-length encoding and 2 bytes per plane
// line, which Load accepts.
struct PcxHeader {
    int manufacturer = 10, version = 5, encoding = 1, bitsPerPlane = 8;
    int xMin = 0, yMin = 0, xMax = 1, yMax = 1;
    int planes = 3, bytesPerLine = 2, paletteInfo = 1;
};

// Builds a 128-byte header with 16-bit fields stored low byte first. Bytes not set here stay 0.
Bytes MakeHeader(PcxHeader const &h) {
    Bytes b(128, 0);
    b[0] = (unsigned char)h.manufacturer;
    b[1] = (unsigned char)h.version;
    b[2] = (unsigned char)h.encoding;
    b[3] = (unsigned char)h.bitsPerPlane;
    auto put16 = [&](int off, int v) {
        b[off] = (unsigned char)(v & 0xFF);
        b[off + 1] = (unsigned char)((v >> 8) & 0xFF);
    };
    put16(4, h.xMin);
    put16(6, h.yMin);
    put16(8, h.xMax);
    put16(10, h.yMax);
    b[65] = (unsigned char)h.planes;
    put16(66, h.bytesPerLine);
    put16(68, h.paletteInfo);
    return b;
}

bool LoadBytes(DGPcxImage &img, Bytes const &bytes, bool swap = false) {
    // The file from FileWith is a temporary that lives only for the Load call.
    return img.Load(FileWith(bytes), swap);
}

Bytes Cat(Bytes a, Bytes const &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The single-plane palette is marker byte 12 followed by 256 RGB entries: entry i is (i, 255 - i,
// i * 7 truncated to a byte).
Bytes Palette() {
    Bytes p{12};
    for (int i = 0; i < 256; i++) {
        p.push_back((unsigned char)i);
        p.push_back((unsigned char)(255 - i));
        p.push_back((unsigned char)(i * 7));
    }
    return p;
}

} // namespace

// Decoded rows for hand-made files: runs that cross plane lines and rows,
// four planes, line padding, and the blue-first order of swapRedBlue.
TEST(PcxReader, DecodesPlanesRunsAndPaddingToRows) {
    struct Case {
        char const *what;
        int planes, xMax, yMax, bytesPerLine;
        Bytes data;
        bool swap;
        int bits, rowBytes;
        Bytes expect;
    } cases[] = {
        // Row 0: red line "1 2", then a run of 4 x 9 fills red column 2 and
        // the first three green bytes; blue line 5 6 7. Row 1 is literal.
        {"run crosses into the next plane line",
         3,
         2,
         1,
         3,
         {1, 2, 0xC4, 9, 5, 6, 7, 10, 11, 12, 20, 21, 22, 30, 31, 32},
         false,
         24,
         9,
         {1, 9, 5, 2, 9, 6, 9, 9, 7, 10, 20, 30, 11, 21, 31, 12, 22, 32}},
        {"the same, blue first",
         3,
         2,
         1,
         3,
         {1, 2, 0xC4, 9, 5, 6, 7, 10, 11, 12, 20, 21, 22, 30, 31, 32},
         true,
         24,
         9,
         {5, 9, 1, 6, 9, 2, 7, 9, 9, 30, 20, 10, 31, 21, 11, 32, 22, 12}},
        {"run crosses from the last plane into the next row",
         1,
         1,
         1,
         2,
         {0xC3, 0x44, 0x05},
         false,
         8,
         2,
         {0x44, 0x44, 0x44, 0x05}},
        // Row 0 planes: R(1,2) G(3,4) B(5,6) A(7,8); row 1 literal 50..57.
        {"four planes, blue first",
         4,
         1,
         1,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 50, 51, 52, 53, 54, 55, 56, 57},
         true,
         32,
         8,
         {5, 3, 1, 7, 6, 4, 2, 8}},
        // Three pixels wide with four bytes per line: encoders pad to even lengths.
        {"padded plane lines drop their padding",
         1,
         2,
         1,
         4,
         {1, 2, 3, 0, 4, 5, 6, 0},
         false,
         8,
         3,
         {1, 2, 3, 4, 5, 6}},
    };
    // Only expect.size() bytes are compared, so the four-plane case checks row 0 alone.
    for (Case const &c : cases) {
        PcxHeader h;
        h.planes = c.planes;
        h.xMax = c.xMax;
        h.yMax = c.yMax;
        h.bytesPerLine = c.bytesPerLine;
        Bytes file = Cat(MakeHeader(h), c.data);
        // Single-plane images take their palette from the end of the file, so these cases append
        // one.
        if (c.planes == 1) file = Cat(file, Palette());
        DGPcxImage img;
        ASSERT_TRUE(LoadBytes(img, file, c.swap)) << c.what;
        EXPECT_EQ(img.width, c.xMax + 1) << c.what;
        EXPECT_EQ(img.height, c.yMax + 1) << c.what;
        EXPECT_EQ(img.bitsPerPixel, c.bits) << c.what;
        EXPECT_EQ(img.rowBytes, c.rowBytes) << c.what;
        EXPECT_EQ(Bytes(img.pixels, img.pixels + c.expect.size()), c.expect) << c.what;
        if (c.planes != 1) {
            EXPECT_EQ(img.palette, nullptr) << c.what;
        }
    }
}

TEST(PcxReader, OnePlanePaletteNeedsItsMarker) {
    PcxHeader h;
    h.planes = 1;
    Bytes body = Cat(MakeHeader(h), Bytes{1, 2, 3, 4});
    DGPcxImage img;
    ASSERT_TRUE(LoadBytes(img, Cat(body, Palette())));
    EXPECT_EQ(img.bitsPerPixel, 8);
    ASSERT_NE(img.palette, nullptr);
    // Entry 200 is (200, 55, 120), since 200 * 7 = 1400 and 1400 mod 256 = 120.
    EXPECT_EQ(img.palette[3 * 200 + 0], 200);
    EXPECT_EQ(img.palette[3 * 200 + 1], 55);
    EXPECT_EQ(img.palette[3 * 200 + 2], (unsigned char)(200 * 7));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 4), (Bytes{1, 2, 3, 4}));

    Bytes unmarked = Palette();
    unmarked[0] = 11;
    // The marker byte is changed to 11, so Load fails even though the image data is the same. It
    // does so on an image that still holds the previous load.
    EXPECT_FALSE(img.Load(FileWith(Cat(body, unmarked)), false));
    img.Free();
    // Free clears both the pixel buffer and the recorded size.
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
}

TEST(PcxReader, RejectsHeadersOutsideTheAcceptedKind) {
    struct Case {
        char const *what;
        void (*edit)(PcxHeader &);
    } cases[] = {
        {"manufacturer", [](PcxHeader &h) { h.manufacturer = 9; }},
        {"version 3", [](PcxHeader &h) { h.version = 3; }},
        {"encoding", [](PcxHeader &h) { h.encoding = 0; }},
        {"bits per plane", [](PcxHeader &h) { h.bitsPerPlane = 1; }},
        {"one pixel wide", [](PcxHeader &h) { h.xMin = h.xMax = 4; }},
        {"one pixel high", [](PcxHeader &h) { h.yMax = 0; }},
        {"two planes", [](PcxHeader &h) { h.planes = 2; }},
        {"no bytes per line", [](PcxHeader &h) { h.bytesPerLine = 0; }},
        {"palette info", [](PcxHeader &h) { h.paletteInfo = 2; }},
    };
    for (auto const &c : cases) {
        PcxHeader h;
        c.edit(h);
        DGPcxImage img;
        // 64 zero bytes of data follow each header, so any refusal comes from the header field
        // that was edited.
        EXPECT_FALSE(LoadBytes(img, Cat(MakeHeader(h), Bytes(64, 0)))) << c.what;
    }
    DGPcxImage img;
    // 100 bytes are fewer than the 128 bytes of a header.
    EXPECT_FALSE(LoadBytes(img, Bytes(100, 10))) << "short header";
}

TEST(PcxReader, TruncatedDataReadsAsRunsOf255) {
    PcxHeader h;
    h.xMax = 3;
    h.bytesPerLine = 4;
    DGPcxImage img;
    // A 4 x 2 RGB image gives 12 bytes per row and 24 in all. The single byte 7 fills red at x =
    // 0, and every later byte reads as 255.
    ASSERT_TRUE(LoadBytes(img, Cat(MakeHeader(h), Bytes{7})));
    EXPECT_EQ(img.pixels[0], 7);
    for (int i = 1; i < img.rowBytes * img.height; i++)
        ASSERT_EQ(img.pixels[i], 255) << i;
}

// The header alone claims 65536 x 65536 pixels in 4 planes. The refusal comes before any data is
// read and leaves no buffer allocated.
TEST(PcxReader, RefusesImagesBeyondTheSizeLimitBeforeReading) {
    PcxHeader h;
    h.xMax = 65535;
    h.yMax = 65535;
    h.planes = 4;
    h.bytesPerLine = 65535;
    DGPcxImage img;
    EXPECT_FALSE(LoadBytes(img, MakeHeader(h)));
    EXPECT_EQ(img.pixels, nullptr);
    static_assert(uint64_t(65536) * 65536 * 4 > DGMaxDecodedImageBytes);
}

// Past the end of the data every byte reads as 0xFF, so the rest of the image
// is runs of 0xFF; a header claiming long padded lines over many rows must
// give that picture without walking every claimed padding byte.
TEST(PcxReader, DataEndingEarlyFillsTheRestWithFF) {
    struct Case {
        const char *what;
        int yMax, bytesPerLine;
        Bytes data;
    } cases[] = {
        {"two literals, then nothing", 3, 65534, {5, 6}},
        {"a run cut short by the end", 3, 8, {0xC3, 7}},
        {"a tiny file claiming 65535 long lines", 65534, 65534, {}},
    };
    for (Case const &c : cases) {
        PcxHeader h;
        h.yMax = c.yMax;
        h.bytesPerLine = c.bytesPerLine;
        DGPcxImage img;
        ASSERT_TRUE(LoadBytes(img, Cat(MakeHeader(h), c.data))) << c.what;
        // The image is 2 pixels wide with 3 planes, so each row holds 6 bytes, and every byte
        // starts as 0xFF.
        Bytes expect(size_t(2) * 3 * (c.yMax + 1), 0xFF);
        // The first line is red (plane 0): the data lands at x = 0 and 1.
        for (size_t i = 0; i < c.data.size() && c.data[0] < 0xC0; i++)
            expect[i * 3] = c.data[i];
        // A run stores its value in data[1]. A run of 3 sevens covers red at x = 0 and 1, and its
        // third byte lands in the padding of the 8-byte line.
        if (!c.data.empty() && c.data[0] >= 0xC0) expect[0] = expect[3] = c.data[1];
        EXPECT_EQ(Bytes(img.pixels, img.pixels + expect.size()), expect) << c.what;
    }
}
