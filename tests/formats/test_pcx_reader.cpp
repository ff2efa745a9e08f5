// PCX reader: header checks, run-length decoding across plane lines, palettes,
// red/blue order and the decoded-size limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "formats/internal/DGImageLimits.h"
#include "formats/DGPcxImage.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct PcxHeader {
    int manufacturer = 10, version = 5, encoding = 1, bitsPerPlane = 8;
    int xMin = 0, yMin = 0, xMax = 1, yMax = 1;
    int planes = 3, bytesPerLine = 2, paletteInfo = 1;
};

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

struct TempFile {
    explicit TempFile(Bytes const &bytes) : f(tmpfile()) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        rewind(f);
    }
    ~TempFile() { fclose(f); }
    FILE *f;
};

bool LoadBytes(DGPcxImage &img, Bytes const &bytes, bool swap = false) {
    TempFile t(bytes);
    return img.Load(t.f, swap);
}

Bytes Cat(Bytes a, Bytes const &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

TEST(PcxReader, ThreePlaneRunCrossesIntoNextPlaneLine) {
    // 3 x 2 image. Row 0: red line "1 2" then a run of 4 x 9 fills red column 2
    // and the first three green bytes; blue line 5 6 7. Row 1 uses literals.
    PcxHeader h;
    h.xMax = 2;
    h.bytesPerLine = 3;
    Bytes data{1, 2, 0xC4, 9, 5, 6, 7, 10, 11, 12, 20, 21, 22, 30, 31, 32};
    DGPcxImage img;
    ASSERT_TRUE(LoadBytes(img, Cat(MakeHeader(h), data)));
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.bitsPerPixel, 24);
    EXPECT_EQ(img.rowBytes, 9);
    EXPECT_EQ(img.palette, nullptr);
    Bytes expect{1, 9, 5, 2, 9, 6, 9, 9, 7, 10, 20, 30, 11, 21, 31, 12, 22, 32};
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 18), expect);

    DGPcxImage swapped;
    ASSERT_TRUE(LoadBytes(swapped, Cat(MakeHeader(h), data), true));
    Bytes expectSwapped{5, 9, 1, 6, 9, 2, 7, 9, 9, 30, 20, 10, 31, 21, 11, 32, 22, 12};
    EXPECT_EQ(Bytes(swapped.pixels, swapped.pixels + 18), expectSwapped);
}

TEST(PcxReader, RunCrossesFromLastPlaneIntoNextRow) {
    // 2 x 2, one plane: a run of 3 covers row 0 and the first pixel of row 1.
    PcxHeader h;
    h.planes = 1;
    Bytes file = Cat(Cat(MakeHeader(h), Bytes{0xC3, 0x44, 0x05}), Palette());
    DGPcxImage img;
    ASSERT_TRUE(LoadBytes(img, file));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 4), (Bytes{0x44, 0x44, 0x44, 0x05}));
}

TEST(PcxReader, FourPlanesGiveThirtyTwoBitsAndSwapMovesPlaneTwoFirst) {
    PcxHeader h;
    h.planes = 4;
    h.yMax = 1;
    // Row 0 planes: R(1,2) G(3,4) B(5,6) A(7,8); row 1 all literal 50..57.
    Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 50, 51, 52, 53, 54, 55, 56, 57};
    DGPcxImage img;
    ASSERT_TRUE(LoadBytes(img, Cat(MakeHeader(h), data), true));
    EXPECT_EQ(img.bitsPerPixel, 32);
    EXPECT_EQ(img.rowBytes, 8);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 8), (Bytes{5, 3, 1, 7, 6, 4, 2, 8}));
}

TEST(PcxReader, OnePlanePaletteNeedsItsMarker) {
    PcxHeader h;
    h.planes = 1;
    Bytes body = Cat(MakeHeader(h), Bytes{1, 2, 3, 4});
    DGPcxImage img;
    ASSERT_TRUE(LoadBytes(img, Cat(body, Palette())));
    EXPECT_EQ(img.bitsPerPixel, 8);
    ASSERT_NE(img.palette, nullptr);
    EXPECT_EQ(img.palette[3 * 200 + 0], 200);
    EXPECT_EQ(img.palette[3 * 200 + 1], 55);
    EXPECT_EQ(img.palette[3 * 200 + 2], (unsigned char)(200 * 7));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 4), (Bytes{1, 2, 3, 4}));

    Bytes unmarked = Palette();
    unmarked[0] = 11;
    EXPECT_FALSE(img.Load(TempFile(Cat(body, unmarked)).f, false));
    img.Free();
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
        EXPECT_FALSE(LoadBytes(img, Cat(MakeHeader(h), Bytes(64, 0)))) << c.what;
    }
    DGPcxImage img;
    EXPECT_FALSE(LoadBytes(img, Bytes(100, 10))) << "short header";
}

TEST(PcxReader, TruncatedDataReadsAsRunsOf255) {
    PcxHeader h;
    h.xMax = 3;
    h.bytesPerLine = 4;
    DGPcxImage img;
    ASSERT_TRUE(LoadBytes(img, Cat(MakeHeader(h), Bytes{7})));
    EXPECT_EQ(img.pixels[0], 7);
    for (int i = 1; i < img.rowBytes * img.height; i++)
        ASSERT_EQ(img.pixels[i], 255) << i;
}

TEST(PcxReader, PaddedPlaneLinesDropTheirPadding) {
    // 3 pixels wide but 4 bytes per plane line (encoders pad lines to even lengths).
    PcxHeader h;
    h.xMax = 2;
    h.yMax = 1;
    h.planes = 1;
    h.bytesPerLine = 4;
    Bytes data{1, 2, 3, 0, 4, 5, 6, 0};
    DGPcxImage img;
    ASSERT_TRUE(LoadBytes(img, Cat(Cat(MakeHeader(h), data), Palette())));
    EXPECT_EQ(img.rowBytes, 3);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 6), (Bytes{1, 2, 3, 4, 5, 6}));
}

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
