#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "formats/DReduceColours.h"

namespace {

struct Pixels {
    std::vector<unsigned char> bytes;
    void Add(uint32_t colour, int count = 1) {
        for (int i = 0; i < count; i++) {
            bytes.push_back(uint8_t(colour >> 16));
            bytes.push_back(uint8_t(colour >> 8));
            bytes.push_back(uint8_t(colour));
        }
    }
};

uint32_t Rgb(int r, int g, int b) {
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// 255 colours at least 16 apart from each other and from anything below
// (16, 16, 16) or near (10, 10, 10): never merged at small distances.
void AddFarColours(Pixels &p, int count = 255) {
    for (int i = 0; i < count; i++)
        p.Add(Rgb(32 + (i % 14) * 16, 32 + (i / 14) * 12, 200));
}

// Two close pairs among far colours, 257 in all: the first merge ends the
// reduction, so which pair merged shows the limit of the round that did it.
Pixels TwoPairs(uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
    Pixels p;
    for (uint32_t c : {a0, a1, b0, b1})
        p.Add(c);
    AddFarColours(p, 253);
    return p;
}

struct Result {
    std::vector<uint32_t> palette;
    std::vector<DReduceProgress> reports;
    bool ok = false;
};

Result Reduce(Pixels &p, std::vector<unsigned> reserved, std::vector<unsigned> excluded, int mode,
              int start, int step) {
    Result r;
    auto *images = new DTVector<DReduceImage>(1);
    auto *res = new DTVector<unsigned int>(4);
    auto *exc = new DTVector<unsigned int>(4);
    DReduceImage im;
    im.pixels = p.bytes.data();
    im.width = int(p.bytes.size() / 3);
    im.height = 1;
    im.bitsPerPixel = 24;
    images->Add(im);
    for (unsigned c : reserved)
        res->Add(c);
    for (unsigned c : excluded)
        exc->Add(c);
    int size = -1;
    // keepLists false: the lists are the reduction's to delete (the leak
    // checker holds it to that).
    unsigned char *pal = ReduceColours(
        images, res, exc, false, [&](DReduceProgress *pr) { r.reports.push_back(*pr); }, mode,
        start, step, &size);
    if (!pal) return r;
    r.ok = true;
    for (int i = 0; i < size; i++)
        r.palette.push_back(Rgb(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]));
    delete[] pal;
    return r;
}

int CountStage(Result const &r, int stage) {
    int n = 0;
    for (auto const &p : r.reports)
        n += p.stage == stage;
    return n;
}

TEST(ReduceColours, FewColoursComeBackSortedWithoutMerging) {
    Pixels p;
    for (int i = 199; i >= 0; i--)
        p.Add(Rgb(i, 255 - i, i / 2), 1 + i % 3);
    Result r = Reduce(p, {}, {}, 1, 1, 1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.palette.size(), 200u);
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(r.palette[size_t(i)], Rgb(i, 255 - i, i / 2));
    std::vector<int> stages;
    for (auto const &pr : r.reports)
        stages.push_back(pr.stage);
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(r.reports.back().distinctColours, 200);
}

TEST(ReduceColours, MergeTakesTheCountWeightedMeanTruncated) {
    Pixels p;
    p.Add(Rgb(10, 10, 10), 3);
    p.Add(Rgb(10, 10, 14), 1);
    AddFarColours(p);
    Result r = Reduce(p, {}, {}, 1, 4, 1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.palette.size(), 256u);
    std::set<uint32_t> pal(r.palette.begin(), r.palette.end());
    EXPECT_TRUE(pal.count(Rgb(10, 10, 11)));
    EXPECT_FALSE(pal.count(Rgb(10, 10, 10)));
    EXPECT_FALSE(pal.count(Rgb(10, 10, 14)));
}

// A colour on 65,536 pixels must weigh 65,536, not 0: counts never wrap.
TEST(ReduceColours, PixelCountsDoNotWrapAt65536) {
    struct Case {
        int countA, countB;
        uint32_t merged;
    } cases[] = {
        {65536, 1, Rgb(100, 100, 100)},     // a narrow count would take B's colour
        {65536, 65536, Rgb(100, 100, 102)}, // two narrow counts of 0 would divide by zero
        {1, 65536, Rgb(100, 100, 103)},
    };
    for (Case const &c : cases) {
        Pixels p;
        p.Add(Rgb(100, 100, 100), c.countA);
        p.Add(Rgb(100, 100, 104), c.countB);
        AddFarColours(p);
        Result r = Reduce(p, {}, {}, 1, 4, 1);
        ASSERT_TRUE(r.ok);
        std::set<uint32_t> pal(r.palette.begin(), r.palette.end());
        EXPECT_EQ(pal.size(), 256u);
        EXPECT_TRUE(pal.count(c.merged)) << c.countA << " + " << c.countB;
    }
}

TEST(ReduceColours, ReservedColoursComeFirstAndExcludedOnesNever) {
    Pixels p;
    for (int i = 0; i < 10; i++)
        p.Add(Rgb(i * 20, 0, 0));
    Result r = Reduce(p, {Rgb(1, 2, 3), Rgb(9, 9, 9)}, {Rgb(40, 0, 0), Rgb(7, 7, 7)}, 1, 1, 1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.palette.size(), 11u);
    EXPECT_EQ(r.palette[0], Rgb(1, 2, 3));
    EXPECT_EQ(r.palette[1], Rgb(9, 9, 9));
    for (uint32_t c : r.palette)
        EXPECT_NE(c, Rgb(40, 0, 0));
    EXPECT_EQ(r.reports.back().distinctColours, 9);

    // Reserved colours count towards the 256: one more colour forces a merge.
    Pixels q;
    q.Add(Rgb(10, 10, 10));
    q.Add(Rgb(10, 10, 12));
    AddFarColours(q, 254);
    Result s = Reduce(q, {Rgb(255, 255, 255)}, {}, 1, 1, 1);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.palette.size(), 256u);
    EXPECT_EQ(s.palette[0], Rgb(255, 255, 255));
}

// Nothing merges at distance 0 among colours 16 apart; the second round does.
// Mode 4 reports once per round (its all-pairs pass); mode 1 also runs the
// three neighbour passes.
TEST(ReduceColours, ModeFourRunsOnlyAllPairsPasses) {
    for (int mode : {1, 4}) {
        Pixels p;
        p.Add(Rgb(10, 10, 10));
        AddFarColours(p, 256);
        Result r = Reduce(p, {}, {}, mode, 0, 100);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.palette.size(), 256u);
        EXPECT_EQ(CountStage(r, DReduceStageMerging), mode == 4 ? 2 : 5) << "mode " << mode;
    }
}

// Steps that never grow the limit would repeat a fruitless round forever.
TEST(ReduceColours, EndsWithStepsOfZeroOrBelowAndLimitsBelowZero) {
    struct Case {
        int mode, start, step;
    } cases[] = {{1, 0, 0}, {1, 3, -5}, {4, 0, 0}, {2, -1000000000, 0}, {3, -7, 3}};
    for (Case const &c : cases) {
        Pixels p;
        AddFarColours(p, 255);
        for (int i = 0; i < 40; i++)
            p.Add(Rgb(0, i * 6, 0));
        Result r = Reduce(p, {}, {}, c.mode, c.start, c.step);
        ASSERT_TRUE(r.ok) << c.mode << " " << c.start << " " << c.step;
        EXPECT_LE(r.palette.size(), 256u);
    }
}

// Small images sort their pixels and big ones mark a bitmap of every colour;
// the same colours with the same counts reduce the same either way. The big
// image is the small one plus a run of an excluded colour.
TEST(ReduceColours, SmallAndBigImagesCollectAlike) {
    Pixels small;
    uint32_t seed = 12345;
    for (int i = 0; i < 800; i++) {
        seed = seed * 1103515245u + 12345u;
        small.Add(Rgb(int(seed >> 8 & 0xF0), int(seed >> 16 & 0xFC), int(seed >> 24)),
                  1 + int(seed >> 4 & 3));
    }
    const uint32_t filler = Rgb(1, 2, 3);
    Pixels big = small;
    big.Add(filler, 1 << 16);
    for (int mode : {1, 3}) {
        Result a = Reduce(small, {Rgb(9, 9, 9)}, {filler, Rgb(0, 0, 0)}, mode, 2, 3);
        Result b = Reduce(big, {Rgb(9, 9, 9)}, {filler, Rgb(0, 0, 0)}, mode, 2, 3);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(a.palette.size(), 256u);
        EXPECT_EQ(a.palette, b.palette) << "mode " << mode;
        ASSERT_EQ(a.reports.size(), b.reports.size());
        for (size_t i = 0; i < a.reports.size(); i++) {
            EXPECT_EQ(a.reports[i].stage, b.reports[i].stage);
            EXPECT_EQ(a.reports[i].distinctColours, b.reports[i].distinctColours);
            EXPECT_EQ(a.reports[i].colourCount, b.reports[i].colourCount);
        }
    }
}

TEST(ReduceColours, RefusesBadRequests) {
    Pixels p;
    p.Add(Rgb(1, 2, 3), 4);
    int size = 7;
    DTVector<DReduceImage> images(1);
    DReduceImage im;
    im.pixels = p.bytes.data();
    im.width = 2;
    im.height = 2;
    images.Add(im);
    auto reduce = [&](int mode) {
        return ReduceColours(&images, nullptr, nullptr, true, nullptr, mode, 1, 1, &size);
    };
    EXPECT_EQ(reduce(0), nullptr);
    EXPECT_EQ(reduce(5), nullptr);
    EXPECT_EQ(size, 0);
    images[0].bitsPerPixel = 16;
    EXPECT_EQ(reduce(1), nullptr);
    images[0].bitsPerPixel = 32;
    images[0].width = 1 << 14; // 2^28 pixels claimed: beyond what any reader makes
    images[0].height = 1 << 14;
    EXPECT_EQ(reduce(1), nullptr);
    images[0].width = 1;
    images[0].height = 1;
    unsigned char *pal = reduce(1);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(size, 1);
    delete[] pal;

    // More reserved colours than a palette holds.
    DTVector<unsigned int> reserved(16);
    for (unsigned c = 0; c < 257; c++)
        reserved.Add(c);
    EXPECT_EQ(ReduceColours(&images, &reserved, nullptr, true, nullptr, 1, 1, 1, &size), nullptr);
}

} // namespace

// A round whose all-pairs pass merges nothing has seen every pair, so the
// rounds before the limit reaches the nearest of them are skipped. The
// palettes are those of walking every round (checksums taken before the skip
// existed), across modes, steps below, at and above zero, and a start below
// zero; only the fruitless rounds' reports go.
TEST(ReduceColours, FruitlessRoundsAreSkippedToTheSamePalette) {
    Pixels p;
    uint32_t seed = 777;
    for (int i = 0; i < 700; i++) {
        seed = seed * 1103515245u + 12345u;
        p.Add(Rgb(int(seed >> 24 & 0x7F), int(seed >> 16 & 0xFE), int(seed >> 9 & 0xFF)),
              1 + int(seed >> 5 & 7));
    }
    struct Case {
        int mode, start, step;
        uint32_t checksum;
    } const cases[] = {
        {1, 0, 1, 853777050u},    {2, 0, 1, 1892221538u},    {3, 0, 1, 1892221538u},
        {4, 0, 1, 2590259716u},   {3, 5, -1, 1504800333u},   {4, 1, 0, 2590259716u},
        {4, -20, 3, 1802128248u}, {2, 40, 7, 1513558662u},   {3, 2, 5, 3720722810u},
        {1, -9, -2, 853777050u},  {4, 700, 50, 3963373512u}, {4, 150, 1, 3320043812u},
        {3, 25, 0, 3997045991u},  {4, 60, 2, 3717795841u},
    };
    for (Case const &c : cases) {
        Result r = Reduce(p, {Rgb(1, 2, 3)}, {}, c.mode, c.start, c.step);
        ASSERT_TRUE(r.ok);
        uint32_t h = 2166136261u; // FNV-1a over the palette
        for (uint32_t colour : r.palette)
            for (int k = 16; k >= 0; k -= 8)
                h = (h ^ (colour >> k & 0xFF)) * 16777619u;
        EXPECT_EQ(h, c.checksum) << "mode " << c.mode << " start " << c.start << " step " << c.step
                                 << " entries " << r.palette.size();
    }

    // Two pairs: 6 apart low in the list, 5 apart above it. A round at 5
    // merges the upper pair, one at 6 the lower pair first. After a fruitless
    // round the next one must land on 5 exactly, whatever the step.
    struct Jump {
        int mode, start, step;
    } const jumps[] = {{4, 0, 1}, {4, -1, 3}, {4, 0, 0}, {3, 0, -2}, {4, 1, 2}};
    Pixels two = TwoPairs(Rgb(0, 0, 0), Rgb(0, 0, 6), Rgb(100, 0, 0), Rgb(100, 0, 5));
    for (Jump const &c : jumps) {
        Result r = Reduce(two, {}, {}, c.mode, c.start, c.step);
        ASSERT_TRUE(r.ok);
        std::set<uint32_t> got(r.palette.begin(), r.palette.end());
        EXPECT_EQ(r.palette.size(), 256u);
        EXPECT_TRUE(got.count(Rgb(0, 0, 0)) && got.count(Rgb(0, 0, 6)) &&
                    got.count(Rgb(100, 0, 2)) && !got.count(Rgb(100, 0, 5)))
            << "mode " << c.mode << " start " << c.start << " step " << c.step;
    }
    // Counted: one fruitless round at 0, then the round at 5 (four rounds
    // fewer than walking 1, 2, 3 and 4).
    EXPECT_EQ(CountStage(Reduce(two, {}, {}, 4, 0, 1), DReduceStageMerging), 2);

    // The nearest pair, 4 apart, has one channel sum and lies above a pair 5
    // apart: only a jump to 4 exactly keeps the lower pair.
    Pixels sameSum = TwoPairs(Rgb(0, 0, 0), Rgb(0, 0, 5), Rgb(98, 2, 0), Rgb(100, 0, 0));
    Result r = Reduce(sameSum, {}, {}, 4, 0, 1);
    ASSERT_TRUE(r.ok);
    std::set<uint32_t> got(r.palette.begin(), r.palette.end());
    EXPECT_EQ(r.palette.size(), 256u);
    EXPECT_TRUE(got.count(Rgb(0, 0, 0)) && got.count(Rgb(0, 0, 5)) && got.count(Rgb(99, 1, 0)));
}
