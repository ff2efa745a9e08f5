/*
 * Tests ripping a tile set out of an in-memory image. An Image builds 8-, 24- or 32-bit pixel
 * buffers by palette index, Request turns it into a TSRipImageStruct, and RipInto calls RipTileSet
 * while it collects every status callback. The helpers read tile pixels, corners and palettes back
 * through the set's header and tile accessors and compare them with the source image. The tests
 * cover the corner-finding scan, edge flags, alpha masks, palette merging on append,
 * nearest-colour reduction to 8 bits and refused requests, and they check a tile-by-tile reference
 * scan against sixty random images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "formats/TSClass.h"

namespace {

// Packs the channels as 0xRRGGBB in the low 24 bits, so Rgb(200, 30, 30) is 200 << 16 | 30 << 8 |
// 30. Every compare in this file relies on pixels and palette bytes being packed this same way.
uint32_t Rgb(int r, int g, int b) {
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Entry 0 is the background; the others are figure colours.
const std::vector<uint32_t> BasePalette = {Rgb(0, 0, 0), Rgb(200, 30, 30), Rgb(30, 200, 30),
                                           Rgb(30, 30, 200), Rgb(250, 250, 0)};

// An image in any of the three source depths. Pixels are set by palette
// index; 24- and 32-bit images hold that entry's colour.
struct Image {
    // depth is bits per pixel (8, 24 or 32), and depth / 8 gives the 1, 3 or 4 bytes per pixel
    // used in every offset.
    int w, h, depth;
    std::vector<uint32_t> palette;
    // Pixel bytes row by row with no padding.
    std::vector<unsigned char> px;
    // The palette flattened to three bytes per entry, in R, G, B order, which is the form Request
    // hands to the ripper for 8-bit images.
    std::vector<unsigned char> pal;

    // px is sized w * h * bytes per pixel, so 64 x 32 at 24 bits is 6144 bytes. Each pixel is then
    // set to index 0, which at 32 bits also writes opacity 255 where the zero fill would have left
    // 0.
    Image(int w, int h, int depth, std::vector<uint32_t> palette = BasePalette)
        : w(w), h(h), depth(depth), palette(std::move(palette)),
          px(size_t(w) * h * (depth / 8), 0) {
        // this->palette is needed here because the parameter of the same name has been moved from.
        for (uint32_t c : this->palette)
            for (int s : {16, 8, 0})
                pal.push_back(uint8_t(c >> s));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                Set(x, y, 0);
    }
    // At 8 bits the index is stored as given, with no palette lookup. At 24 and 32 bits the index
    // must be below palette.size(), and its colour's three bytes are written. At 32 bits a fourth
    // byte holds the opacity.
    void Set(int x, int y, int index, int opacity = 255) {
        unsigned char *p = &px[(size_t(y) * w + x) * (depth / 8)];
        if (depth == 8) {
            p[0] = uint8_t(index);
            return;
        }
        uint32_t c = palette[size_t(index)];
        p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
        if (depth == 32) p[3] = uint8_t(opacity);
    }
    // At 8 bits the byte is looked up in the image's palette. At other depths the first three
    // bytes are packed directly and any opacity byte is ignored.
    uint32_t Colour(int x, int y) const {
        unsigned char const *p = &px[(size_t(y) * w + x) * (depth / 8)];
        return depth == 8 ? palette[p[0]] : Rgb(p[0], p[1], p[2]);
    }
    // A figure that fills a size x size block with colours 1 to 3.
    void Figure(int fx, int fy, int size = 16) {
        // The index is 1 + (x + 2y) % 3, so no pixel in the block is background, and (0,0), (1,0)
        // and (0,1) get 1, 2 and 3.
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                Set(fx + x, fy + y, 1 + (x + 2 * y) % 3);
    }
    // The request points into px and pal, so the Image must outlive any use of it. Transparent
    // colour 0 means index 0 at 8 bits and black at other depths, which are both entry 0 of
    // BasePalette. The palette fields are filled only at 8 bits.
    TSRipImageStruct Request(int tile, int target, int id = 3) {
        TSRipImageStruct r;
        r.imageWidth = w;
        r.imageHeight = h;
        r.imageDepth = depth;
        r.pixels = px.data();
        r.palette = depth == 8 ? pal.data() : nullptr;
        r.paletteSize = depth == 8 ? int(palette.size()) : 0;
        r.transparentColour = 0;
        r.tileSetID = id;
        r.targetDepth = target;
        r.tileWidth = r.tileHeight = tile;
        return r;
    }
};

// The ripper's result, together with a copy of each status it reported, in report order.
struct Rip {
    std::vector<TSRipStatusStruct> statuses;
    bool ok = false;
};

Rip RipInto(TSClass &ts, TSRipImageStruct req) {
    Rip r;
    // Each status is copied out by value as it arrives, so Corners can list them in callback
    // order.
    r.ok = ts.RipTileSet(&req, [&](TSRipStatusStruct *s) { r.statuses.push_back(*s); });
    return r;
}

std::vector<std::pair<int, int>> Corners(Rip const &r) {
    std::vector<std::pair<int, int>> c;
    for (auto const &s : r.statuses)
        c.emplace_back(s.x, s.y);
    return c;
}

// i is the row-major pixel index y * w + x. At 24 bits the tile holds three colour bytes per
// pixel. Otherwise each byte indexes the set's palette, which has three bytes per entry.
uint32_t TileColour(TSClass &ts, int tile, int i) {
    unsigned char const *g = ts.GetTiles()->GetTile(tile)->GetGraphicData();
    if (ts.GetHeader()->GetColorDepth() == 24) return Rgb(g[3 * i], g[3 * i + 1], g[3 * i + 2]);
    unsigned char const *p = ts.GetTiles()->GetPalette() + 3 * g[i];
    return Rgb(p[0], p[1], p[2]);
}

// The tile's pixels, through the set's palette, are the image's at the corner.
void ExpectTileShows(TSClass &ts, int tile, Image const &im, int cx, int cy) {
    // An ASSERT inside this void helper ends only this call, not the whole test.
    int w = ts.GetHeader()->GetTileWidth(), h = ts.GetHeader()->GetTileHeight();
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ASSERT_EQ(TileColour(ts, tile, y * w + x), im.Colour(cx + x, cy + y))
                << "tile " << tile << " pixel " << x << "," << y;
}

std::vector<uint32_t> PaletteOf(TSClass &ts) {
    std::vector<uint32_t> p;
    unsigned char const *b = ts.GetTiles()->GetPalette();
    // A null palette, which 24-bit sets have, gives an empty vector.
    for (int i = 0; b && i < ts.GetHeader()->GetPaletteSize(); i++)
        p.push_back(Rgb(b[3 * i], b[3 * i + 1], b[3 * i + 2]));
    return p;
}

// The reduced palette of an image: the transparent colour (0), then its
// distinct colours in ascending order.
std::vector<uint32_t> ReducedPalette(Image const &im) {
    // The std::set removes duplicates and orders the colours by their packed value. The list
    // starts with 0, and the sorted colours follow it.
    std::set<uint32_t> distinct;
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++)
            distinct.insert(im.Colour(x, y));
    std::vector<uint32_t> p = {0};
    p.insert(p.end(), distinct.begin(), distinct.end());
    return p;
}

// Each source depth is ripped to both target depths. Two 16 x 16 figures at (4,4) and (30,8) in a
// 64 x 32 image should give two tiles with those corners, in that order.
TEST(RipTileSet, CutsFiguresAtTheirFirstPixelsForEveryDepthPair) {
    for (int depth : {8, 24, 32})
        for (int target : {8, 24}) {
            SCOPED_TRACE(testing::Message() << depth << " to " << target << " bits");
            Image a(64, 32, depth);
            a.Figure(4, 4);
            a.Figure(30, 8);
            TSClass ts;
            Rip r = RipInto(ts, a.Request(16, target));
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(ts.IsLoaded());
            EXPECT_EQ(Corners(r), (std::vector<std::pair<int, int>>{{4, 4}, {30, 8}}));
            // Figure leaves no background pixel, so all four edges of each tile are expected to be
            // flagged.
            for (auto const &s : r.statuses)
                EXPECT_TRUE(s.left && s.top && s.right && s.bottom);
            ASSERT_EQ(ts.GetTiles()->GetNumTiles(), 2);
            EXPECT_EQ(ts.GetHeader()->GetID(), 3);
            EXPECT_EQ(ts.GetHeader()->GetColorDepth(), target);
            ExpectTileShows(ts, 0, a, 4, 4);
            ExpectTileShows(ts, 1, a, 30, 8);
            // Each ripped tile should have solidity 0 and an all-zero alpha mask of 16 * 16 = 256
            // entries.
            for (int t = 0; t < 2; t++) {
                TSTileClass *tile = ts.GetTiles()->GetTile(t);
                EXPECT_EQ(tile->GetSolidity(), 0);
                for (int i = 0; i < 256; i++)
                    ASSERT_EQ(tile->GetAlphaMask()[i], 0);
            }
            if (target == 8) {
                // From an 8-bit source the image's own palette is expected unchanged. From true
                // colour the ReducedPalette list is expected instead.
                EXPECT_EQ(PaletteOf(ts), depth == 8 ? BasePalette : ReducedPalette(a));
                EXPECT_EQ(ts.GetHeader()->GetTransparentValue(), 0);
            } else {
                EXPECT_EQ(ts.GetTiles()->GetPalette(), nullptr);
            }

            // Appending: the image takes the set's ID, depth and tile size.
            Image b(40, 20, depth);
            // The figure at (2,3) is the only content, so the appended rip should give one corner
            // there.
            b.Figure(2, 3);
            for (int x = 0; x < 16; x++)
                b.Set(2 + x, 3, 4); // a colour the set has not seen yet
            // Tile size, target depth and ID are given as 0, 0 and -1. The append is still
            // expected to succeed, so those values come from the existing set.
            TSRipImageStruct appended = b.Request(0, 0, -1);
            appended.append = true;
            Rip more = RipInto(ts, appended);
            ASSERT_TRUE(more.ok);
            EXPECT_EQ(Corners(more), (std::vector<std::pair<int, int>>{{2, 3}}));
            ASSERT_EQ(ts.GetTiles()->GetNumTiles(), 3);
            // Tile 0 must still show the first image after the append, even when the append has
            // added palette entries.
            ExpectTileShows(ts, 0, a, 4, 4);
            ExpectTileShows(ts, 2, b, 2, 3);

            // The ripped set is an ordinary tile set file.
            FILE *f = tmpfile();
            // The same file is written, rewound and then read from its start.
            ASSERT_TRUE(ts.SaveTileSet(f));
            rewind(f);
            TSClass back;
            ASSERT_TRUE(back.ReadTileSet(f));
            fclose(f);
            ASSERT_EQ(back.GetTiles()->GetNumTiles(), 3);
            ExpectTileShows(back, 2, b, 2, 3);
        }
}

TEST(RipTileSet, ScanFollowsTheImageNotBoundingBoxes) {
    // Top-left pixel of the figure is background: the tile starts at the
    // first pixel that is not.
    Image a(64, 32, 24);
    a.Figure(4, 4);
    // Clearing (4,4) to background moves the expected corner to (5,4), the first non-background
    // pixel in row order. A bounding box of the figure would still start at (4,4).
    a.Set(4, 4, 0);
    TSClass ts;
    Rip r = RipInto(ts, a.Request(16, 24));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Corners(r).front(), std::make_pair(5, 4));

    // Content only in the last tile width - 1 columns: no tile fits.
    Image b(64, 32, 24);
    // Columns 49 to 63 are 15 columns wide. A 16-wide tile fits only at x <= 48, so no start
    // position reaches the content, and the rip must fail with no statuses and leave the set
    // unloaded.
    for (int y = 0; y < 32; y++)
        for (int x = 49; x < 64; x++)
            b.Set(x, y, 1);
    TSClass none;
    Rip n = RipInto(none, b.Request(16, 24));
    EXPECT_FALSE(n.ok);
    EXPECT_TRUE(n.statuses.empty());
    EXPECT_FALSE(none.IsLoaded());
}

TEST(RipTileSet, StatusReportsEdgesWithBackground) {
    Image a(32, 32, 8);
    a.Figure(8, 8);
    // In the 16 x 16 tile at (8,8), these two pixels are local (15,6) and (5,15). The test expects
    // that an edge holding a background pixel reports false.
    a.Set(8 + 15, 8 + 6, 0); // one background pixel in the right column
    a.Set(8 + 5, 8 + 15, 0); // and one in the bottom row
    TSClass ts;
    Rip r = RipInto(ts, a.Request(16, 8));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.statuses.size(), 1u);
    TSRipStatusStruct s = r.statuses[0];
    EXPECT_TRUE(s.left);
    EXPECT_TRUE(s.top);
    EXPECT_FALSE(s.right);
    EXPECT_FALSE(s.bottom);
}

TEST(RipTileSet, AlphaMaskIsTheInverseOfOpacity) {
    Image a(20, 20, 32);
    a.Figure(2, 2);
    // Local pixel 1 has opacity 0 and pixel 2 has opacity 100. The expected mask values are 255 -
    // opacity, so 255 and 155, and opaque pixel 0 gives 0. This holds at both target depths.
    a.Set(3, 2, 2, 0);
    a.Set(4, 2, 3, 100);
    for (int target : {8, 24}) {
        TSClass ts;
        ASSERT_TRUE(RipInto(ts, a.Request(16, target)).ok);
        unsigned char const *mask = ts.GetTiles()->GetTile(0)->GetAlphaMask();
        EXPECT_EQ(mask[0], 0);
        EXPECT_EQ(mask[1], 255);
        EXPECT_EQ(mask[2], 155);
    }
}

TEST(RipTileSet, AppendingMergesPalettes) {
    // A four-entry palette, so the first set's palette size is exactly 4.
    Image a(20, 20, 8, {Rgb(0, 0, 0), Rgb(200, 30, 30), Rgb(30, 200, 30), Rgb(30, 30, 200)});
    a.Figure(2, 2);
    TSClass ts;
    ASSERT_TRUE(RipInto(ts, a.Request(16, 8)).ok);
    ASSERT_EQ(ts.GetHeader()->GetPaletteSize(), 4);

    // Two new colours and one the set holds: the palette grows by two and
    // the indices are moved to the set's entries.
    Image b(20, 20, 8, {Rgb(0, 0, 0), Rgb(1, 2, 3), Rgb(30, 200, 30)});
    // Row 3 alternates indices 1 and 2 from x = 2, so the tile corner is (2,3). g[0] is (1,2,3),
    // which is new and becomes entry 4. g[1] is (30,200,30), which is already entry 2. g[16]
    // starts row 4, which is background.
    for (int x = 0; x < 16; x++)
        b.Set(2 + x, 3, 1 + x % 2);
    TSRipImageStruct req = b.Request(16, 8, -1);
    req.append = true;
    ASSERT_TRUE(RipInto(ts, req).ok);
    EXPECT_EQ(PaletteOf(ts),
              (std::vector<uint32_t>{Rgb(0, 0, 0), Rgb(200, 30, 30), Rgb(30, 200, 30),
                                     Rgb(30, 30, 200), Rgb(1, 2, 3)}));
    ASSERT_EQ(ts.GetTiles()->GetNumTiles(), 2);
    unsigned char const *g = ts.GetTiles()->GetTile(1)->GetGraphicData();
    EXPECT_EQ(g[0], 4);  // (1, 2, 3)
    EXPECT_EQ(g[1], 2);  // (30, 200, 30)
    EXPECT_EQ(g[16], 0); // background

    // A merge beyond 256 entries fails and leaves the set as it was.
    std::vector<uint32_t> many = {Rgb(0, 0, 0)};
    // Black plus 252 colours Rgb(i,7,9), none of which is in the set's five-entry palette, so a
    // merged palette would need 257 entries.
    for (int i = 0; i < 252; i++)
        many.push_back(Rgb(i, 7, 9));
    Image c(16, 16, 8, many);
    c.Set(3, 3, 200);
    TSRipImageStruct big = c.Request(16, 8, -1);
    big.append = true;
    // A snapshot, so the test can show that the failed call left the palette as it was.
    std::vector<uint32_t> before = PaletteOf(ts);
    EXPECT_FALSE(RipInto(ts, big).ok);
    EXPECT_EQ(PaletteOf(ts), before);
    EXPECT_EQ(ts.GetTiles()->GetNumTiles(), 2);
}

// Ripped into 8 bits, a true-colour pixel takes the first of the palette's
// entries at the smallest distance (sum of channel differences). Random
// colours make ties common and need reducing first.
TEST(RipTileSet, TrueColourPixelsTakeTheFirstNearestEntry) {
    // A fixed seed keeps the 1600 colours, and so the expected indices, the same on every run.
    std::mt19937 rng(5);
    std::vector<uint32_t> colours = {0};
    for (int i = 0; i < 1600; i++)
        colours.push_back((rng() & 0xFFFFFF) | 0x010000);
    Image im(40, 40, 24, colours);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++)
            im.Set(x, y, 1 + y * 40 + x);
    TSClass ts;
    Rip r = RipInto(ts, im.Request(8, 8));
    ASSERT_TRUE(r.ok);
    std::vector<uint32_t> palette = PaletteOf(ts);
    ASSERT_GT(palette.size(), 200u);
    // The strict < keeps the earliest index on a tie. If entries 3 and 7 are both at distance 12,
    // the result is 3. Entry 0 takes part in the search.
    auto firstNearest = [&](uint32_t c) {
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < int(palette.size()); i++) {
            int d = 0;
            for (int s : {16, 8, 0})
                d += std::abs(int(c >> s & 0xFF) - int(palette[size_t(i)] >> s & 0xFF));
            if (d < bestDistance) best = i, bestDistance = d;
        }
        return best;
    };
    auto corners = Corners(r);
    ASSERT_EQ(int(corners.size()), ts.GetTiles()->GetNumTiles());
    for (int t = 0; t < int(corners.size()); t++) {
        unsigned char const *g = ts.GetTiles()->GetTile(t)->GetGraphicData();
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int ix = corners[size_t(t)].first + x, iy = corners[size_t(t)].second + y;
                // Pixels of a tile that fall outside the image have no source colour to compare,
                // so they are skipped.
                if (ix >= im.w || iy >= im.h) continue;
                ASSERT_EQ(g[y * 8 + x], firstNearest(im.Colour(ix, iy)))
                    << "tile " << t << " pixel " << x << "," << y;
            }
    }
}

TEST(RipTileSet, RefusesRequestsThatDoNotFit) {
    Image a(32, 32, 8);
    a.Figure(2, 2);
    TSClass ts;
    // One tile exists before the cases run. Each refused request must leave that count at 1.
    ASSERT_TRUE(RipInto(ts, a.Request(16, 8)).ok);

    struct Case {
        const char *what;
        void (*change)(TSRipImageStruct &);
    } cases[] = {
        // Appended tiles of another size or depth would overrun the set's
        // tile buffers.
        {"append, other tile size",
         [](TSRipImageStruct &r) { r.append = true, r.tileWidth = r.tileHeight = 8; }},
        {"append, other depth", [](TSRipImageStruct &r) { r.append = true, r.targetDepth = 24; }},
        {"tile width 3", [](TSRipImageStruct &r) { r.tileWidth = 3; }},
        {"image smaller than a tile", [](TSRipImageStruct &r) { r.imageHeight = 15; }},
        {"negative ID", [](TSRipImageStruct &r) { r.tileSetID = -2; }},
        {"16-bit image", [](TSRipImageStruct &r) { r.imageDepth = 16; }},
        {"no palette", [](TSRipImageStruct &r) { r.palette = nullptr; }},
        {"palette of 257", [](TSRipImageStruct &r) { r.paletteSize = 257; }},
        {"8-bit transparent colour 257", [](TSRipImageStruct &r) { r.transparentColour = 257; }},
        // Indices past the image's palette have no colour.
        {"index past the palette", [](TSRipImageStruct &r) { r.paletteSize = 2; }},
        // More pixels than any reader would have made (the buffer is small:
        // nothing may be read before the size is refused).
        {"huge image", [](TSRipImageStruct &r) { r.imageWidth = r.imageHeight = 20000; }},
    };
    // A fresh request for each case keeps the changes from piling up.
    for (Case const &c : cases) {
        TSRipImageStruct req = a.Request(16, 8);
        c.change(req);
        EXPECT_FALSE(ts.RipTileSet(&req)) << c.what;
        EXPECT_EQ(ts.GetTiles()->GetNumTiles(), 1) << c.what;
    }
    // A set that has never been loaded has nothing to append to.
    TSClass empty;
    TSRipImageStruct req = a.Request(16, 8);
    req.append = true;
    EXPECT_FALSE(empty.RipTileSet(&req)) << "append to nothing";

    Image rgb(32, 32, 24);
    rgb.Figure(2, 2);
    TSRipImageStruct wide = rgb.Request(16, 24);
    // At 24 bits, one past 0xFFFFFF is refused, and 0xFFFFFF itself is accepted and stored as the
    // set's transparent value.
    wide.transparentColour = 0x1000000;
    EXPECT_FALSE(empty.RipTileSet(&wide));
    wide.transparentColour = 0xFFFFFF;
    EXPECT_TRUE(empty.RipTileSet(&wide));
    EXPECT_EQ(empty.GetHeader()->GetTransparentValue(), 0xFFFFFF);
}

// The scan as described, tile by tile: a pixel inside a tile already cut
// jumps past the first such tile in the list.
std::vector<std::pair<int, int>> ReferenceScan(Image const &im, int tw, int th) {
    // Only rows and columns where a whole tile fits are scanned. Background is taken as the raw
    // byte at px[0], which suits only 8-bit images whose (0,0) is background. A pixel inside an
    // existing cut jumps to that tile's right edge, so with tw = 4 and a cut at (10,2), x = 11 on
    // row 3 jumps to 14. Any other non-background pixel starts a cut and skips a full tile width.
    std::vector<std::pair<int, int>> cut;
    for (int y = 0; y + th <= im.h; y++)
        for (int x = 0; x + tw <= im.w;) {
            if (im.px[size_t(y) * im.w + x] == im.px[0]) {
                x++;
                continue;
            }
            auto inside = std::find_if(cut.begin(), cut.end(), [&](auto const &c) {
                return c.first <= x && x < c.first + tw && c.second <= y && y < c.second + th;
            });
            if (inside != cut.end()) {
                x = inside->first + tw;
                continue;
            }
            cut.emplace_back(x, y);
            x += tw;
        }
    return cut;
}

// Sixty seeded images of 30 to 69 pixels a side. Each pixel is non-background with a probability
// of 1% to 12%.
TEST(RipTileSet, IndexedScanMatchesTheTileByTileLookup) {
    for (unsigned seed = 1; seed <= 60; seed++) {
        std::mt19937 rng(seed);
        Image im(30 + int(rng() % 40), 30 + int(rng() % 40), 8);
        int density = 1 + int(rng() % 12);
        for (int y = 0; y < im.h; y++)
            for (int x = 0; x < im.w; x++)
                if (int(rng() % 100) < density) im.Set(x, y, 1 + int(rng() % 3));
        // ReferenceScan compares against px[0], so (0,0) must be background.
        im.Set(0, 0, 0);
        int tw = 4 + int(rng() % 5), th = 4 + int(rng() % 5);
        // Tile sizes of 4 to 8 replace the size given to Request. The rip should succeed exactly
        // when the reference finds a corner.
        TSRipImageStruct req = im.Request(4, 8);
        req.tileWidth = tw;
        req.tileHeight = th;
        TSClass ts;
        Rip r = RipInto(ts, req);
        auto expected = ReferenceScan(im, tw, th);
        EXPECT_EQ(r.ok, !expected.empty());
        ASSERT_EQ(Corners(r), expected) << "seed " << seed;
    }
}

} // namespace
