// Readers spend memory and time in proportion to the bytes they are given: a
// small file claiming huge tiles, maps or images is refused before anything
// is allocated for the claim, and big files that are legitimately small on
// disk (long runs) still read back the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "formats/DGPcxImage.h"
#include "formats/DGPngImage.h"
#include "formats/DLevel.h"
#include "formats/TSClass.h"
#include "formats/internal/DFileInt.h"
#include "PngBytes.h"
#include "support/ByteFiles.h"

// Every allocation through operator new in this test program passes here, so
// a test can see how many bytes a read asked for in all.
namespace {
size_t allocatedBytes = 0;
}

void *operator new(size_t n) {
    allocatedBytes += n;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) {
    return operator new(n);
}
void *operator new(size_t n, std::nothrow_t const &) noexcept {
    allocatedBytes += n;
    return std::malloc(n ? n : 1);
}
void *operator new[](size_t n, std::nothrow_t const &tag) noexcept {
    return operator new(n, tag);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
    std::free(p);
}
void operator delete(void *p, std::nothrow_t const &) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::nothrow_t const &) noexcept {
    std::free(p);
}

namespace {

// What one read cost: bytes allocated and the thread's CPU time.
struct Cost {
    size_t bytes = 0;
    double cpuSeconds = 0;
};

double ThreadCpu() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <class F> Cost Measure(F read) {
    size_t before = allocatedBytes;
    double start = ThreadCpu();
    read();
    return Cost{allocatedBytes - before, ThreadCpu() - start};
}

// The allowance a file of this size gets: the stream's worst case per byte,
// plus the stream reader's read-ahead block.
size_t Allowance(size_t fileBytes) {
    return size_t(fileBytes * dg_file::MaxBytesPerStreamByte) + (size_t(1) << 17);
}

// Generous: each of these files takes well under a millisecond now; before,
// the worst took seconds.
constexpr double CpuLimit = 0.5;

Bytes Padded(Bytes b, size_t size, unsigned char fill = 0x55) {
    if (b.size() < size) b.resize(size, fill);
    return b;
}

// A tile set header: 24-bit tiles of w x h, n tiles, then a stream signature
// and a code table of one entry, the rest padding.
Bytes TileSetClaim(uint32_t depth, uint32_t w, uint32_t h, uint32_t n, size_t size) {
    Bytes b;
    for (uint32_t v : {0xFEDCBA00u, 0u, 1u, 0u, depth})
        Put(b, v);
    if (depth == 8) Put(b, 256);
    for (uint32_t v : {0u, w, h, n})
        Put(b, v);
    Put(b, 0x8F92B5D7);
    b.push_back(1);
    Put(b, 1);
    for (unsigned char v : {0, 1, 0})
        b.push_back(v);
    return Padded(b, size);
}

// A level of the given layers (width, height) over tile set 4, the rest
// padding.
Bytes LevelClaim(std::vector<std::pair<uint32_t, uint32_t>> const &layers, size_t size) {
    Bytes b;
    for (uint32_t v : {0xFEDCBA01u, 0u, 9u, 0u, 0u, 0u, 0u, uint32_t(layers.size())})
        Put(b, v);
    for (auto [w, h] : layers) {
        for (uint32_t v : {w, h, 4u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
            Put(b, v);
    }
    return Padded(b, size);
}

} // namespace

TEST(BoundedReads, SmallTileSetFilesClaimingHugeTilesCostLittle) {
    struct Case {
        const char *what;
        uint32_t depth, w, h, n;
    } cases[] = {
        {"fifteen 4096 x 4096 24-bit tiles (990 MiB)", 24, 4096, 4096, 15},
        {"one 4096 x 4096 8-bit tile and its ten masks", 8, 4096, 4096, 1},
        {"2^20 small tiles", 8, 4, 4, 1u << 20},
        {"a few 1024 x 1024 tiles the rest could almost code", 8, 1024, 1024, 14},
    };
    for (Case const &c : cases) {
        Bytes file = TileSetClaim(c.depth, c.w, c.h, c.n, 400);
        TSClass ts;
        Cost cost = Measure([&] { EXPECT_FALSE(ts.ReadTileSet(FileWith(file))) << c.what; });
        EXPECT_LE(cost.bytes, Allowance(file.size())) << c.what;
        EXPECT_LT(cost.cpuSeconds, CpuLimit) << c.what;
    }
    // The first case is refused before anything as big as a tile is made.
    TSClass ts;
    Bytes worst = TileSetClaim(24, 4096, 4096, 15, 400);
    EXPECT_LT(Measure([&] { ts.ReadTileSet(FileWith(worst)); }).bytes, size_t(1) << 17);
}

TEST(BoundedReads, SmallLevelFilesClaimingHugeMapsCostLittle) {
    struct Case {
        const char *what;
        std::vector<std::pair<uint32_t, uint32_t>> layers;
    } cases[] = {
        {"four layers of 2^26 cells (1 GiB)",
         {{8192, 8192}, {8192, 8192}, {8192, 8192}, {8192, 8192}}},
        {"a zero-width layer of 2^26 rows", {{1, 1}, {0, 1u << 26}}},
        {"many modest layers adding up",
         {{512, 512}, {512, 512}, {512, 512}, {512, 512}, {512, 512}}},
    };
    for (Case const &c : cases) {
        Bytes file = LevelClaim(c.layers, 500);
        DLevel level;
        level.AddTileSet(DTileSetInfo(4, 3));
        Cost cost = Measure([&] { EXPECT_FALSE(level.Read(FileWith(file))) << c.what; });
        EXPECT_LE(cost.bytes, Allowance(file.size())) << c.what;
        EXPECT_LT(cost.cpuSeconds, CpuLimit) << c.what;
    }
}

TEST(BoundedReads, ImagesClaimingMoreThanTheirDataCostLittle) {
    // PCX: a header claiming 65535 lines of 65534 padded bytes each; the image
    // itself is 2 x 65535 pixels, and the rest reads as runs of 0xFF.
    Bytes pcx(128, 0);
    for (auto [at, v] : {std::pair{0, 10}, {1, 5}, {2, 1}, {3, 8}, {65, 3}})
        pcx[size_t(at)] = uint8_t(v);
    for (auto [at, v] : {std::pair{8, 1}, {10, 65534}, {66, 65534}, {68, 1}}) {
        pcx[size_t(at)] = uint8_t(v);
        pcx[size_t(at) + 1] = uint8_t(v >> 8);
    }
    DGPcxImage img;
    Cost cost = Measure([&] { EXPECT_TRUE(img.Load(FileWith(pcx), false)); });
    EXPECT_LE(cost.bytes, size_t(2) * 65535 * 3 + 4096) << "the image and nothing else";
    EXPECT_LT(cost.cpuSeconds, CpuLimit);

    // PNG: an 8192 x 8192 RGBA header (256 MiB) with a few bytes of image data.
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Chunk(png, "IHDR", Ihdr(8192, 8192, 8, 6));
    Chunk(png, "IDAT", Deflate(Bytes(4096, 0)));
    Chunk(png, "IEND", {});
    DGPngImage pimg;
    cost = Measure([&] { EXPECT_FALSE(pimg.Load(FileWith(png), false)); });
    EXPECT_LT(cost.bytes, size_t(1) << 20);
    EXPECT_LT(cost.cpuSeconds, CpuLimit);
}

// Runs compress so well that big files are small on disk: the readers' bound
// must let every file the writers make read back the same.
TEST(BoundedReads, LevelAtTheCodecsBestRatioReads) {
    {
        // The codec's best case, as the writer codes it: rows of 65535 equal
        // four-byte cells, each row one run (flag, token, 16-bit count, a
        // one-bit code: 19 bits for 256 KiB). 64 MiB of map in 0.7 KiB.
        const uint32_t w = 65535, h = 256, cell = 0xFFFF0000u;
        Bytes b;
        for (uint32_t v : {0xFEDCBA01u, 0u, 9u, 0u, 0u, 0u, 0u, 1u, w, h, 4u, 0u, 0u, 0u, 0u, 0u,
                           0u, 0u, 0x8F92B5D7u})
            Put(b, v);
        b.push_back(4);
        Put(b, 1);
        Put(b, cell);
        b.push_back(1); // code length 1, code 0
        b.push_back(0);
        for (uint32_t v : {0u, 1u, w * h, w})
            Put(b, v);
        std::vector<uint32_t> words((size_t(h) * 19 + 31) / 32, 0);
        for (uint64_t row = 0, bit = 0; row < h; row++) {
            for (int i = 0; i < 18; i++, bit++) // flag 1, token 1, count 65535; the code is 0
                words[bit / 32] |= 0x80000000u >> (bit % 32);
            bit++;
        }
        for (uint32_t v : words)
            Put(b, v);
        DLevel level;
        level.AddTileSet(DTileSetInfo(4, 3));
        ASSERT_TRUE(level.Read(FileWith(b))) << b.size() << " bytes";
        DLayer *layer = level.GetLayers()->GetLayer(0);
        EXPECT_EQ(layer->GetTile(0, 0), cell);
        EXPECT_EQ(layer->GetTile(int(w) - 1, int(h) - 1), cell);
        EXPECT_GT(double(w) * h * 4 / double(b.size()), 90000.0) << "near the codec's best";
    }
}

TEST(BoundedReads, LargeWrittenLevelReadsBack) {
    {
        // The writer's own output, one wide layer and a mostly empty one.
        DLevel level;
        level.AddTileSet(DTileSetInfo(4, 3));
        ASSERT_TRUE(level.New(1, 4, 65535, 4, 2));
        DLayer *layer = level.GetLayers()->GetLayer(1);
        ASSERT_TRUE(layer->SetTile(65534, 3, 2));
        FILE *f = tmpfile();
        ASSERT_TRUE(level.Write(f));
        Bytes bytes = FileBytes(f);
        fclose(f);
        DLevel back;
        back.AddTileSet(DTileSetInfo(4, 3));
        ASSERT_TRUE(back.Read(FileWith(bytes)));
        DLayer *l = back.GetLayers()->GetLayer(1);
        EXPECT_EQ(l->GetTile(65534, 3), 2u);
        EXPECT_EQ(memcmp(l->GetTileMap(), layer->GetTileMap(), size_t(65535) * 4 * 4), 0);
    }
}

TEST(BoundedReads, PngNearDeflatesBestRatioReads) {
    {
        // Zero rows deflate about a thousandfold, near deflate's limit.
        Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        Chunk(png, "IHDR", Ihdr(2048, 2048, 8, 6));
        Chunk(png, "IDAT", Deflate(Bytes(size_t(2048 * 4 + 1) * 2048, 0)));
        Chunk(png, "IEND", {});
        DGPngImage img;
        ASSERT_TRUE(img.Load(FileWith(png), false));
        EXPECT_EQ(img.pixels[size_t(2048) * 2048 * 4 - 1], 0);
    }
}

TEST(BoundedReads, LargeWrittenTileSetReadsBack) {
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        TSClass ts;
        ASSERT_TRUE(ts.New(3, 1024, 1024, depth));
        TSTileClass *tile = ts.GetTiles()->GetTile(0);
        tile->GetGraphicData()[12345] = 1;
        FILE *f = tmpfile();
        ASSERT_TRUE(ts.SaveTileSet(f));
        Bytes bytes = FileBytes(f);
        fclose(f);
        TSClass back;
        ASSERT_TRUE(back.ReadTileSet(FileWith(bytes)));
        int g = ts.GetTiles()->GetGraphicSize();
        EXPECT_EQ(memcmp(back.GetTiles()->GetTile(0)->GetGraphicData(), tile->GetGraphicData(),
                         size_t(g)),
                  0);
    }
}

// Ripping a small true-colour image into 8 bits reduces its colours; that
// costs memory in proportion to the image, not to the 2^24 colours it might
// hold (a 35 x 35 rip once allocated 3 MiB of colour tables).
TEST(BoundedReads, RippingASmallImageIntoEightBitsCostsLittle) {
    for (int side : {8, 35, 100}) {
        SCOPED_TRACE(side);
        std::vector<unsigned char> pixels(size_t(side) * side * 4);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = uint8_t(i * 7 + i / 5);
        TSRipImageStruct request;
        request.imageWidth = side;
        request.imageHeight = side;
        request.imageDepth = 32;
        request.pixels = pixels.data();
        request.transparentColour = 0x010203;
        request.tileSetID = 1;
        request.targetDepth = 8;
        request.tileWidth = 4;
        request.tileHeight = 4;
        TSClass set;
        Cost cost = Measure([&] { EXPECT_TRUE(set.RipTileSet(&request)); });
        // The tiles themselves, plus a working allowance per pixel.
        int tiles = set.GetTiles()->GetNumTiles();
        size_t tileBytes = size_t(tiles) * (16 + 16 + 4 + 256);
        EXPECT_LE(cost.bytes, tileBytes + pixels.size() * 16 + (size_t(1) << 16));
    }
}

// Saving and reading a small level or tile set costs memory in proportion to
// it: the codec's working tables and read-ahead follow the data (each once
// cost several hundred KiB however little was coded).
TEST(BoundedReads, SmallFilesSaveAndReadCheaply) {
    constexpr size_t Limit = size_t(1) << 16;
    {
        DLevel level;
        level.AddTileSet(DTileSetInfo(4, 3));
        ASSERT_TRUE(level.New(1, 4, 16, 16, 2));
        DLayer *layer = level.GetLayers()->GetLayer(1);
        for (int i = 0; i < 16; i++)
            ASSERT_TRUE(layer->SetTile(i, i, uint32_t(i % 3)));
        FILE *f = tmpfile();
        size_t const wrote = Measure([&] { ASSERT_TRUE(level.Write(f)); }).bytes;
        EXPECT_LE(wrote, Limit);
        Bytes bytes = FileBytes(f);
        fclose(f);
        DLevel back;
        back.AddTileSet(DTileSetInfo(4, 3));
        TestFile in = FileWith(bytes);
        size_t const read = Measure([&] { ASSERT_TRUE(back.Read(in)); }).bytes;
        EXPECT_LE(read, Limit);
        EXPECT_EQ(
            memcmp(back.GetLayers()->GetLayer(1)->GetTileMap(), layer->GetTileMap(), 16 * 16 * 4),
            0);
    }
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        TSClass ts;
        ASSERT_TRUE(ts.New(2, 16, 16, depth));
        ts.GetTiles()->GetTile(0)->GetGraphicData()[5] = 7;
        FILE *f = tmpfile();
        ASSERT_TRUE(ts.SaveTileSet(f));
        Bytes bytes = FileBytes(f);
        fclose(f);
        TSClass back;
        TestFile in = FileWith(bytes);
        size_t const tiles =
            size_t(ts.GetTiles()->GetGraphicSize() + ts.GetTiles()->GetAlphaMaskSize() +
                   ts.GetTiles()->GetSolidityMaskSize());
        Cost cost = Measure([&] { ASSERT_TRUE(back.ReadTileSet(in)); });
        EXPECT_LE(cost.bytes, tiles + Limit);
        EXPECT_EQ(back.GetTiles()->GetTile(0)->GetGraphicData()[5], 7);
    }
}
