/*
 * Tests reading and writing tile set files. HandFile lays out a small 8-bit set byte by byte from
 * a HandSet, so a single header or animation field can be spoiled. ReadSet and Save wrap reading
 * from and writing to temporary files. ExpectSameSet compares the header, palette, each tile's
 * graphics, alpha, solidity mask and value, and the animation frames of two sets. The tests cover
 * exact read and save of the hand file, refusal of malformed and truncated files, round trips of
 * new and edited sets, header ranges, PeekAtTileSetID, the standard solidity masks, and a writer
 * that refuses bad headers without touching an existing file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "formats/DLevel.h"
#include "support/ByteFiles.h"
#include "formats/TSClass.h"
#include "support/Scratch.h"

struct TSTestAccess {
    // Gives the tests a way to read GetSolidityInfo, which is compared against GetSolidity after a
    // read.
    static int SolidityInfo(TSTileClass *t) { return t->GetSolidityInfo(); }
};

namespace {

// The fields are written as 32-bit words in file order, so a negative value appears as a large
// unsigned value such as 0xFFFFFFFF. The defaults describe a valid file.
struct HandSet {
    uint32_t magic = 0xFEDCBA00, version = 0, id = 7, bound = 1, level = 3, depth = 8, palette = 1,
             transparent = 0, width = 4, height = 4, tiles = 1;
    uint8_t one = 1; // the symbol coded as 0: the top row's pixels and the solidity value
    // One animation set of two frames, both on tile 0, with delays 1 and 5.
    uint32_t sets = 1, frames = 2, tile1 = 0, delay1 = 1, tile2 = 0, delay2 = 5;
};

// A 4 x 4, 8-bit set with a one-entry palette {1, 0, 0} and one tile whose top
// row holds 1s, laid out by hand. Symbol 1 has code 0 and symbol 0 code 1.
Bytes HandFile(HandSet const &s = HandSet()) {
    Bytes b;
    for (uint32_t v : {s.magic, s.version, s.id, s.bound, s.level, s.depth, s.palette,
                       s.transparent, s.width, s.height, s.tiles})
        Put(b, v);
    Put(b, 0x8F92B5D7);
    b.push_back(1);
    Put(b, 2);
    for (uint8_t v : {s.one, uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(1), uint8_t(1)})
        b.push_back(v);
    Put(b, 36);
    Put(b, 4);
    for (uint32_t v : {3u, 1u, 0x14000000u,  // palette: 0 0 | 0 1 | 0 1
                       16u, 4u, 0x03DEF000u, // graphic: rows 1111, 0000, 0000, 0000
                       16u, 4u, 0x7BDEF000u, // alpha: all zero
                       1u, 1u, 0u})          // solidity table: 0 0
        Put(b, v);
    // A zero set count ends the file. The second frame is written only when frames > 1, so a
    // one-frame edit really stores one frame.
    Put(b, s.sets);
    if (s.sets) {
        Put(b, s.frames);
        Put(b, s.tile1);
        Put(b, s.delay1);
        if (s.frames > 1) {
            Put(b, s.tile2);
            Put(b, s.delay2);
        }
    }
    return b;
}

bool ReadSet(Bytes const &b, TSClass &ts) {
    TestFile f = FileWith(b);
    // The reader's result is returned. The file is closed either way.
    bool ok = ts.ReadTileSet(f);
    f.Close();
    return ok;
}

Bytes Save(TSClass &ts, bool *ok) {
    FILE *f = tmpfile();
    *ok = ts.SaveTileSet(f);
    Bytes out = FileBytes(f);
    fclose(f);
    return out;
}

int SolidCount(unsigned char const *mask, int row, int w) {
    // Mask rows are packed bits, most significant bit first, with (w - 1) / 8 + 1 bytes per row,
    // which is 2 for w = 12. Only the first w bits of the row are counted.
    int rowBytes = (w - 1) / 8 + 1, n = 0;
    for (int x = 0; x < w; x++)
        n += (mask[row * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    return n;
}

void ExpectSameSet(TSClass &a, TSClass &b) {
    TSHeaderClass *ha = a.GetHeader(), *hb = b.GetHeader();
    EXPECT_EQ(ha->GetID(), hb->GetID());
    EXPECT_EQ(ha->GetColorDepth(), hb->GetColorDepth());
    EXPECT_EQ(ha->GetPaletteSize(), hb->GetPaletteSize());
    EXPECT_EQ(ha->GetTransparentValue(), hb->GetTransparentValue());
    EXPECT_EQ(ha->GetTileWidth(), hb->GetTileWidth());
    EXPECT_EQ(ha->GetTileHeight(), hb->GetTileHeight());
    ASSERT_EQ(ha->GetNumBoundLevels(), hb->GetNumBoundLevels());
    for (int i = 0; i < ha->GetNumBoundLevels(); i++)
        EXPECT_EQ(ha->GetBoundLevelID(i), hb->GetBoundLevelID(i));
    TSTilesClass *ta = a.GetTiles(), *tb = b.GetTiles();
    ASSERT_EQ(ta->GetNumTiles(), tb->GetNumTiles());
    // Only 8-bit sets are compared by palette, because a 24-bit set has none.
    if (ha->GetColorDepth() == 8) {
        EXPECT_EQ(0, memcmp(ta->GetPalette(), tb->GetPalette(), size_t(ha->GetPaletteSize()) * 3));
    }
    for (int i = 0; i < ta->GetNumTiles(); i++) {
        SCOPED_TRACE(i);
        TSTileClass *x = ta->GetTile(i), *y = tb->GetTile(i);
        EXPECT_EQ(0, memcmp(x->GetGraphicData(), y->GetGraphicData(), ta->GetGraphicSize()));
        EXPECT_EQ(0, memcmp(x->GetAlphaMask(), y->GetAlphaMask(), ta->GetAlphaMaskSize()));
        EXPECT_EQ(0, memcmp(x->GetSolidityMask(), y->GetSolidityMask(), ta->GetSolidityMaskSize()));
        // The value a set keeps is compared with the value the other set reports.
        EXPECT_EQ(TSTestAccess::SolidityInfo(x), y->GetSolidity());
    }
    TSAnimClass *aa = a.GetAnimSets(), *ab = b.GetAnimSets();
    ASSERT_EQ(aa->GetNumSets(), ab->GetNumSets());
    for (int i = 0; i < aa->GetNumSets(); i++) {
        ASSERT_EQ(aa->GetSet(i)->GetNumAnimTiles(), ab->GetSet(i)->GetNumAnimTiles());
        for (int j = 0; j < aa->GetSet(i)->GetNumAnimTiles(); j++) {
            EXPECT_EQ(aa->GetSet(i)->GetAnimTile(j)->GetTileIndex(),
                      ab->GetSet(i)->GetAnimTile(j)->GetTileIndex());
            EXPECT_EQ(aa->GetSet(i)->GetAnimTile(j)->GetDelay(),
                      ab->GetSet(i)->GetAnimTile(j)->GetDelay());
        }
    }
}

} // namespace

TEST(TileSet, HandBuiltFileReadsAsLaidOutAndSavesIdentically) {
    TSClass ts;
    // The hand file holds a one-entry palette, one 4 x 4 tile and one two-frame animation.
    ASSERT_TRUE(ReadSet(HandFile(), ts));
    TSHeaderClass *h = ts.GetHeader();
    EXPECT_EQ(h->GetID(), 7);
    EXPECT_EQ(h->GetNumBoundLevels(), 1);
    EXPECT_EQ(h->GetBoundLevelID(0), 3);
    EXPECT_EQ(h->GetColorDepth(), 8);
    EXPECT_EQ(h->GetPaletteSize(), 1);
    EXPECT_EQ(h->GetTileWidth(), 4);
    TSTilesClass *t = ts.GetTiles();
    ASSERT_EQ(t->GetNumTiles(), 1);
    EXPECT_EQ(Bytes(t->GetPalette(), t->GetPalette() + 3), (Bytes{1, 0, 0}));
    TSTileClass *tile = t->GetTile(0);
    Bytes g(tile->GetGraphicData(), tile->GetGraphicData() + 16);
    Bytes want(16, 0);
    std::fill(want.begin(), want.begin() + 4, 1);
    EXPECT_EQ(g, want);
    EXPECT_EQ(Bytes(tile->GetAlphaMask(), tile->GetAlphaMask() + 16), Bytes(16, 0));
    EXPECT_EQ(tile->GetSolidity(), 1);
    // Four rows of one mask byte each, all set, to match solidity value 1.
    EXPECT_EQ(Bytes(tile->GetSolidityMask(), tile->GetSolidityMask() + 4), Bytes(4, 0xFF));
    ASSERT_EQ(ts.GetAnimSets()->GetNumSets(), 1);
    TSAnimSetClass *set = ts.GetAnimSets()->GetSet(0);
    ASSERT_EQ(set->GetNumAnimTiles(), 2);
    EXPECT_EQ(set->GetAnimTile(1)->GetDelay(), 5);

    bool ok;
    // The save must reproduce the hand file byte for byte.
    EXPECT_EQ(Save(ts, &ok), HandFile());
    EXPECT_TRUE(ok);
}

// Each case spoils one field of an otherwise valid file. Reading must then fail and leave the set
// unloaded.
TEST(TileSet, MalformedFilesAreRefused) {
    struct Case {
        const char *what;
        std::function<void(HandSet &)> edit;
    } cases[] = {
        {"magic", [](HandSet &s) { s.magic = 0xFEDCBA01; }},
        {"negative version", [](HandSet &s) { s.version = 0xFFFFFFFF; }},
        {"negative ID", [](HandSet &s) { s.id = 0xFFFFFFFE; }},
        {"negative bound level", [](HandSet &s) { s.level = 0xFFFFFFFE; }},
        {"depth 16", [](HandSet &s) { s.depth = 16; }},
        {"palette size 0", [](HandSet &s) { s.palette = 0; }},
        {"palette size 257", [](HandSet &s) { s.palette = 257; }},
        {"transparent equal to the palette size", [](HandSet &s) { s.transparent = 1; }},
        {"width 3", [](HandSet &s) { s.width = 3; }},
        {"height 3", [](HandSet &s) { s.height = 3; }},
        {"no tiles", [](HandSet &s) { s.tiles = 0; }},
        {"two tiles announced, one stored", [](HandSet &s) { s.tiles = 2; }},
        {"one-frame animation", [](HandSet &s) { s.frames = 1; }},
        {"frame tile out of range", [](HandSet &s) { s.tile2 = 1; }},
        {"frame delay 0", [](HandSet &s) { s.delay1 = 0; }},
        {"negative set count", [](HandSet &s) { s.sets = 0xFFFFFFFF; }},
        // No standard mask exists for solidity value 10.
        {"solidity value above 9", [](HandSet &s) { s.one = 10; }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        HandSet s;
        c.edit(s);
        TSClass ts;
        EXPECT_FALSE(ReadSet(HandFile(s), ts));
        EXPECT_FALSE(ts.IsLoaded());
    }
    Bytes good = HandFile();
    // Every strict prefix of the valid file, from 0 bytes up to one byte short, must be refused.
    for (size_t n = 0; n < good.size(); n++) {
        SCOPED_TRACE(n);
        TSClass ts;
        EXPECT_FALSE(ReadSet(Bytes(good.begin(), good.begin() + long(n)), ts));
    }
}

TEST(TileSet, NewSetSavesAndReadsBack) {
    TSClass ts;
    // New creates one blank 16 x 16 tile of 256 bytes, a zeroed 256-entry palette and no
    // animations. A second New on the loaded set is refused.
    ASSERT_TRUE(ts.New(5, 16, 16, 8));
    EXPECT_FALSE(ts.New(6, 16, 16, 8));
    TSTilesClass *t = ts.GetTiles();
    ASSERT_EQ(t->GetNumTiles(), 1);
    EXPECT_EQ(t->GetGraphicSize(), 256);
    EXPECT_EQ(Bytes(t->GetTile(0)->GetGraphicData(), t->GetTile(0)->GetGraphicData() + 256),
              Bytes(256, 0));
    EXPECT_EQ(Bytes(t->GetPalette(), t->GetPalette() + 768), Bytes(768, 0));
    EXPECT_EQ(ts.GetHeader()->GetPaletteSize(), 256);
    EXPECT_EQ(ts.GetAnimSets()->GetNumSets(), 0);

    // Every byte of the tiles section is 0: the lone symbol gets a one-bit code.
    bool ok;
    Bytes b = Save(ts, &ok);
    ASSERT_TRUE(ok);
    TSClass back;
    ASSERT_TRUE(ReadSet(b, back));
    ExpectSameSet(ts, back);
}

TEST(TileSet, EditedSetsRoundTripAtBothDepths) {
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        TSClass ts;
        // Tiles are 12 x 8 at each depth.
        ASSERT_TRUE(ts.New(9, 12, 8, depth));
        TSHeaderClass *h = ts.GetHeader();
        h->AddBoundLevel(4);
        h->AddBoundLevel(2);
        // Level 4 is added twice, and the reloaded set is expected to hold two levels.
        h->AddBoundLevel(4);
        h->ChangeTransparentValue(depth == 8 ? 17 : 0xFF00FF);
        TSTilesClass *t = ts.GetTiles();
        if (depth == 8) {
            // A palette pattern of i * 7, wrapping modulo 256, so no two neighbouring bytes match.
            for (int i = 0; i < 768; i++)
                t->GetPalette()[i] = uint8_t(i * 7);
        }
        Bytes g(size_t(t->GetGraphicSize())), a(size_t(t->GetAlphaMaskSize()));
        // Five tiles with distinct graphics and alpha, where every third alpha byte is 255. They
        // carry standard masks 0, 2, 4, 6 and 8.
        for (int k = 0; k < 5; k++) {
            for (size_t i = 0; i < g.size(); i++)
                g[i] = uint8_t(i * (k + 1) / 5);
            for (size_t i = 0; i < a.size(); i++)
                a[i] = uint8_t(i % 3 == 0 ? 255 : k);
            unsigned char const *mask = ts.GetStandardMask(k * 2);
            Bytes m(mask, mask + t->GetSolidityMaskSize());
            ASSERT_TRUE(t->Add(g.data(), a.data(), m.data(), k == 2 ? 0 : -1));
        }
        ASSERT_TRUE(t->Add(nullptr, nullptr, nullptr, 3));
        // Position 99 is refused.
        EXPECT_FALSE(t->Add(nullptr, nullptr, nullptr, 99));
        EXPECT_TRUE(t->Copy(1, 4, 2));
        EXPECT_TRUE(t->Move(0, 3, 1));
        EXPECT_TRUE(t->Delete(5, 5));
        TSAnimSetClass *set = ts.GetAnimSets()->Add();
        ASSERT_NE(set, nullptr);
        set->Add(3, 9);
        set->GetAnimTile(0)->Set(2, 4);
        // Frame tile 99 is past the last tile, so the change is refused.
        EXPECT_FALSE(set->GetAnimTile(1)->Set(99, 4));

        bool ok;
        Bytes b = Save(ts, &ok);
        ASSERT_TRUE(ok);
        // Reading must stop at the end of the set, so the extra byte is still there for fgetc.
        b.push_back(0x5A); // whatever follows the set stays unread
        TestFile f = FileWith(b);
        TSClass back;
        ASSERT_TRUE(back.ReadTileSet(f));
        EXPECT_EQ(fgetc(f), 0x5A);
        f.Close();
        ExpectSameSet(ts, back);
        // Tiles now: new, k0, k2, empty, new, k1, k3, k4; k2 carries standard mask 4.
        EXPECT_EQ(back.GetTiles()->GetNumTiles(), 8);
        EXPECT_EQ(back.GetTiles()->GetTile(2)->GetSolidity(), 4);
        EXPECT_EQ(back.GetHeader()->GetNumBoundLevels(), 2);
    }
}

TEST(TileSet, SavingRefusesFramesPastTheLastTile) {
    TSClass ts;
    ASSERT_TRUE(ts.New(1, 4, 4, 24));
    ts.GetTiles()->Add(nullptr, nullptr, nullptr, -1);
    TSAnimSetClass *set = ts.GetAnimSets()->Add();
    // The frame points at tile 1, and tile 1 is then deleted, so the frame refers past the last
    // tile. Saving must fail with no bytes written.
    set->GetAnimTile(1)->Set(1, 2);
    ASSERT_TRUE(ts.GetTiles()->Delete(1, 1));
    bool ok;
    Bytes b = Save(ts, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(b.empty());
}

TEST(TileSet, HeaderRangesAndPeek) {
    TSClass narrow, four, deep;
    // New refuses width 3 and depth 16.
    EXPECT_FALSE(narrow.New(1, 3, 16, 8));
    EXPECT_TRUE(four.New(1, 4, 16, 8));
    EXPECT_FALSE(deep.New(1, 16, 16, 16));

    HandSet s;
    s.depth = 24;
    s.transparent = 0x1000000; // no palette field at depth 24: the bytes shift
    Bytes b;
    // A 24-bit header is laid out as magic, version, ID, bound level count 0, depth, transparent,
    // width and height.
    for (uint32_t v : {s.magic, s.version, s.id, 0u, 24u, 0x1000000u, 4u, 4u})
        Put(b, v);
    TSClass bad;
    EXPECT_FALSE(ReadSet(b, bad));

    TestFile f = FileWith(HandFile());
    // The hand file's ID 7 is peeked. A file with another magic, or one too short for a magic
    // word, gives -1.
    EXPECT_EQ(TSClass::PeekAtTileSetID(f), 7);
    f.Close();
    Bytes level;
    for (uint32_t v : {0xFEDCBA01u, 0u, 7u})
        Put(level, v);
    f = FileWith(level);
    EXPECT_EQ(TSClass::PeekAtTileSetID(f), -1);
    f.Close();
    f = FileWith(Bytes{0x00, 0xBA, 0xDC});
    EXPECT_EQ(TSClass::PeekAtTileSetID(f), -1);
    f.Close();
}

TEST(TileSet, TwentyFourBitTransparentLimit) {
    auto header24 = [](uint32_t t) {
        Bytes b;
        for (uint32_t v : {0xFEDCBA00u, 0u, 1u, 0u, 24u, t, 4u, 4u})
            Put(b, v);
        return b;
    };
    // Probe subclasses TSHeaderClass so the test can call the header's Read directly on just the
    // header words.
    struct Probe : TSHeaderClass {
        Probe() : TSHeaderClass(nullptr) {}
        bool ReadFrom(Bytes const &b) {
            TestFile f = FileWith(b);
            bool ok = Read(f);
            f.Close();
            return ok;
        }
    };
    // 0xFFFFFF is the largest accepted 24-bit transparent value, and one more is refused.
    EXPECT_TRUE(Probe().ReadFrom(header24(0xFFFFFF)));
    EXPECT_FALSE(Probe().ReadFrom(header24(0x1000000)));
}

TEST(TileSet, StandardMasks) {
    TSClass ts;
    ASSERT_TRUE(ts.New(1, 16, 16, 8));
    unsigned char const *m2 = ts.GetStandardMask(2), *m6 = ts.GetStandardMask(6),
                        *m7 = ts.GetStandardMask(7);
    // Mask 2 is full on row 0 and has one solid pixel on row 15. Mask 6 is empty through row 7.
    // Mask 7 is full from row 7 down.
    EXPECT_EQ(SolidCount(m2, 0, 16), 16);
    EXPECT_EQ(SolidCount(m2, 15, 16), 1);
    for (int r = 0; r <= 7; r++)
        EXPECT_EQ(SolidCount(m6, r, 16), 0) << r;
    EXPECT_EQ(SolidCount(m6, 8, 16), 2);
    EXPECT_EQ(SolidCount(m6, 15, 16), 16);
    EXPECT_EQ(SolidCount(m7, 0, 16), 2);
    for (int r = 7; r <= 15; r++)
        EXPECT_EQ(SolidCount(m7, r, 16), 16) << r;
    // Values outside 0 to 9 give null.
    EXPECT_EQ(ts.GetStandardMask(10), nullptr);
    EXPECT_EQ(ts.GetStandardMask(-1), nullptr);

    TSClass twelve;
    ASSERT_TRUE(twelve.New(1, 12, 12, 24));
    // Twelve pixels need 2 bytes per row, which leaves 4 padding bits in the low nibble of each
    // second byte.
    EXPECT_EQ(twelve.GetTiles()->GetSolidityMaskRowSize(), 2);
    // (1 - 10 / 12) * 12 * 2 falls just below 4 in double precision.
    EXPECT_EQ(SolidCount(twelve.GetStandardMask(6), 9, 12), 9);
    for (int v = 0; v < 10; v++) {
        unsigned char const *m = twelve.GetStandardMask(v);
        // Those padding bits are expected clear in every standard mask except mask 1.
        for (int r = 0; r < 12; r++)
            EXPECT_EQ(m[r * 2 + 1] & 0x0F, v == 1 ? 0x0F : 0) << v;
    }

    // Square tiles across byte edges and one wide one: row r of mask 4
    // is solid over [0, r], of mask 3 over [r, w), bit for bit, padding clear.
    for (int w : {4, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 40, 100}) {
        TSClass sq;
        ASSERT_TRUE(sq.New(1, w, w, 8)) << w;
        // The bytes per row, rounded up, so the x loop also visits the padding bits.
        int row = (w + 7) / 8;
        unsigned char const *m3 = sq.GetStandardMask(3), *m4 = sq.GetStandardMask(4);
        for (int r = 0; r < w; r++)
            for (int x = 0; x < row * 8; x++) {
                // Reads bit x of row r, most significant bit first, the same way SolidCount does.
                auto bit = [&](unsigned char const *m) {
                    return (m[r * row + x / 8] >> (7 - x % 8)) & 1;
                };
                // Mask 4 is solid from column 0 through the diagonal. Mask 3 is solid from the
                // diagonal to column w - 1. The bits past w must be clear in both.
                ASSERT_EQ(bit(m4), x <= r ? 1 : 0) << "w " << w << " row " << r << " x " << x;
                ASSERT_EQ(bit(m3), x >= r && x < w ? 1 : 0)
                    << "w " << w << " row " << r << " x " << x;
            }
    }

    // A hand-drawn mask equal to standard mask 4 is recognised as 4.
    TSTileClass *tile = twelve.GetTiles()->GetTile(0);
    // 24 bytes are 12 rows of 2 bytes each.
    Bytes m4(twelve.GetStandardMask(4), twelve.GetStandardMask(4) + 24);
    ASSERT_TRUE(tile->ChangeSolidityMask(m4.data()));
    EXPECT_EQ(TSTestAccess::SolidityInfo(tile), 4);
}

// The writer refuses header values its own reader refuses, before writing a
// byte, and a refused or failed save by name leaves the old file whole.
TEST(TileSetFile, HeaderValuesTheReaderRefusesAreNeverWritten) {
    struct Case {
        const char *what;
        int depth;
        void (*spoil)(TSHeaderClass *);
    } cases[] = {
        {"transparent 256 at 8 bits", 8, [](TSHeaderClass *h) { h->ChangeTransparentValue(256); }},
        {"transparent -1 at 8 bits", 8, [](TSHeaderClass *h) { h->ChangeTransparentValue(-1); }},
        {"transparent past 24 bits", 24,
         [](TSHeaderClass *h) { h->ChangeTransparentValue(0x1000000); }},
        {"negative ID", 24, [](TSHeaderClass *h) { h->ChangeID(-1); }},
        {"negative bound level", 24, [](TSHeaderClass *h) { h->AddBoundLevel(-5); }},
    };
    // The named file starts out holding "old". Every refused save must leave it unchanged.
    ScratchDir dir;
    std::string file = dir.File("set.dts");
    ASSERT_TRUE(WriteBytes(file, {'o', 'l', 'd'}));
    for (Case const &c : cases) {
        TSClass ts;
        ASSERT_TRUE(ts.New(5, 16, 16, c.depth)) << c.what;
        c.spoil(ts.GetHeader());
        FILE *f = tmpfile();
        EXPECT_FALSE(ts.SaveTileSet(f)) << c.what;
        // A refused save must not have moved the file position, so nothing was written.
        EXPECT_EQ(ftell(f), 0) << c.what << ": bytes written before the refusal";
        fclose(f);
        EXPECT_FALSE(ts.SaveTileSet(file.c_str())) << c.what;
        EXPECT_EQ(ReadBytes(file), (std::vector<unsigned char>{'o', 'l', 'd'})) << c.what;
    }
    // Only the set file may remain in the directory after the refused saves by name.
    EXPECT_EQ(dir.Entries().size(), 1u) << "a temporary file was left behind";

    TSClass good;
    ASSERT_TRUE(good.New(5, 16, 16, 24));
    // A valid save by name replaces "old", and the peek then reads ID 5 from the new file.
    ASSERT_TRUE(good.SaveTileSet(file.c_str()));
    FILE *in = fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(TSClass::PeekAtTileSetID(in), 5);
    fclose(in);
}
