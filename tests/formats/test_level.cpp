/*
 * Tests the level format by building small files byte by byte, reading them into a DLevel, and
 * checking the parsed header, layers, tiles and row summaries. Levels made with New, or edited
 * through DLayers and DLayer, are written to a temporary file and read back, and ExpectSameLevel
 * compares the two field by field. Every DLevel first gets the same three tile sets from
 * KnowTileSets, since reading, editing and writing check tile IDs against those sets. Further
 * tests check that bad files and unwritable levels are refused. PeekAtNeededTileSetIDs is tested
 * on the same byte layouts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "support/ByteFiles.h"
#include "formats/DLevel.h"

namespace {

// The defaults describe a file that reads correctly. Each refusal case in MalformedFilesAreRefused
// changes one field and expects the read to fail.
struct HandLevel {
    uint32_t magic = 0xFEDCBA01, version = 0, primary = 0, viewX = 1, viewY = 0, layers = 1;
    uint32_t width = 2, tileSet = 4, settingsFirst = 0x80000401;
    uint32_t cell0 = 0x00020002; // tile 2, settings 2
    // When set, HandFile stops right after the first settings word, so the layer declares a
    // two-word settings block but only one word follows.
    bool dropLastSettingsWord = false;
};

// One 2 x 1 layer over tile set 4, the map coded with 4-byte symbols: the
// empty cell gets code 1, the other cell code 0.
Bytes HandFile(HandLevel const &h = HandLevel()) {
    Bytes b;
    // Header words in file order: magic, version, level ID 9, primary layer, initial view type 2,
    // initial view x and y, layer count.
    for (uint32_t v : {h.magic, h.version, 9u, h.primary, 2u, h.viewX, h.viewY, h.layers})
        Put(b, v);
    // Layer words in file order: width, height 1, tile set, scroll types 2 and 3, relative offset
    // (-2, 5) and constant scroll (7, -1), each a whole number.
    for (uint32_t v : {h.width, 1u, h.tileSet, 2u, 3u, uint32_t(-2), 5u, 7u, uint32_t(-1)})
        Put(b, v);
    Put(b, h.settingsFirst);
    if (h.dropLastSettingsWord) return b;
    // Second word of the settings block. HandBuiltFileReadsAsLaidOut reads it back as settings[1].
    Put(b, 0xDEADBEEF);
    Put(b, 0x8F92B5D7);
    b.push_back(4);
    Put(b, 2);
    // Value of the empty second cell: tile 0xFFFF, meaning no tile, with settings 0. GetTileID(1,
    // 0) reads it back as 0xFFFF.
    Put(b, 0xFFFF0000);
    b.push_back(1);
    b.push_back(1);
    Put(b, h.cell0);
    b.push_back(1);
    b.push_back(0);
    Put(b, 2);
    Put(b, 1);
    Put(b, 2);
    Put(b, 2);
    Put(b, 0x20000000); // 0 (plain), cell0 = 0, empty = 1
    return b;
}

// The second argument is the set's tile count: set 4 has 3 tiles, so tile IDs 0 to 2 are valid
// there, and set 0 has 50 tiles.
void KnowTileSets(DLevel &l) {
    l.AddTileSet(DTileSetInfo(4, 3));
    l.AddTileSet(DTileSetInfo(0, 50));
    l.AddTileSet(DTileSetInfo(2, 10));
}

// Closes the file whether or not Read succeeds, so each call leaves no open handle behind.
bool ReadLevel(Bytes const &b, DLevel &l) {
    TestFile f = FileWith(b);
    bool ok = l.Read(f);
    f.Close();
    return ok;
}

// When Write fails, the tests expect the returned bytes to be empty (see
// WriteRefusesWhatCouldNotBeReadBack).
Bytes Write(DLevel &l, bool *ok) {
    FILE *f = tmpfile();
    *ok = l.Write(f);
    Bytes out = FileBytes(f);
    fclose(f);
    return out;
}

// ASSERTs guard the counts and sizes before the loops index with them, so a size mismatch stops
// the comparison before it reads past the shorter layer.
void ExpectSameLevel(DLevel &a, DLevel &b) {
    DLevelHeader *ha = a.GetHeader(), *hb = b.GetHeader();
    EXPECT_EQ(ha->GetID(), hb->GetID());
    EXPECT_EQ(ha->GetPrimaryLayer(), hb->GetPrimaryLayer());
    EXPECT_EQ(ha->GetInitialViewType(), hb->GetInitialViewType());
    EXPECT_EQ(ha->GetInitialViewX(), hb->GetInitialViewX());
    EXPECT_EQ(ha->GetInitialViewY(), hb->GetInitialViewY());
    ASSERT_EQ(a.GetLayers()->GetNumLayers(), b.GetLayers()->GetNumLayers());
    for (int i = 0; i < a.GetLayers()->GetNumLayers(); i++) {
        SCOPED_TRACE(i);
        DLayer *x = a.GetLayers()->GetLayer(i), *y = b.GetLayers()->GetLayer(i);
        ASSERT_EQ(x->GetWidth(), y->GetWidth());
        ASSERT_EQ(x->GetHeight(), y->GetHeight());
        EXPECT_EQ(x->GetTileSetID(), y->GetTileSetID());
        EXPECT_EQ(x->GetScrollTypeX(), y->GetScrollTypeX());
        EXPECT_EQ(x->GetScrollTypeY(), y->GetScrollTypeY());
        // Offsets and scroll go through the file as whole numbers, so the in-memory value is
        // truncated before comparing: 2.75 reads back as 2 and -2.75 as -2.
        EXPECT_EQ(int(x->GetRelativeOffset().x), y->GetRelativeOffset().x);
        EXPECT_EQ(int(x->GetConstantScroll().y), y->GetConstantScroll().y);
        ASSERT_EQ(x->GetSettingsSize(), y->GetSettingsSize());
        for (unsigned k = 0; k < x->GetSettingsSize(); k++)
            EXPECT_EQ(x->GetSettings()[k], y->GetSettings()[k]);
        for (unsigned r = 0; r < x->GetHeight(); r++) {
            for (unsigned c = 0; c < x->GetWidth(); c++)
                ASSERT_EQ(x->GetTile(c, r), y->GetTile(c, r)) << c << "," << r;
            EXPECT_EQ(x->GetRowInfo(r)->empty, y->GetRowInfo(r)->empty);
            EXPECT_EQ(x->GetRowInfo(r)->first, y->GetRowInfo(r)->first);
            EXPECT_EQ(x->GetRowInfo(r)->last, y->GetRowInfo(r)->last);
        }
    }
}

} // namespace

TEST(Level, HandBuiltFileReadsAsLaidOut) {
    DLevel l;
    KnowTileSets(l);
    Bytes b = HandFile();
    // A trailing byte after the level checks that Read stops exactly at the end of the level data
    // and consumes nothing beyond it.
    b.push_back(0x77);
    TestFile f = FileWith(b);
    ASSERT_TRUE(l.Read(f));
    EXPECT_EQ(fgetc(f), 0x77);
    f.Close();
    DLevelHeader *h = l.GetHeader();
    EXPECT_EQ(h->GetID(), 9);
    EXPECT_EQ(h->GetInitialViewType(), 2);
    EXPECT_EQ(h->GetInitialViewX(), 1u);
    ASSERT_EQ(l.GetLayers()->GetNumLayers(), 1);
    DLayer *layer = l.GetLayers()->GetLayer(0);
    EXPECT_EQ(layer->GetWidth(), 2u);
    EXPECT_EQ(layer->GetHeight(), 1u);
    EXPECT_EQ(layer->GetTileSetID(), 4u);
    EXPECT_EQ(layer->GetScrollTypeX(), 2);
    EXPECT_EQ(layer->GetScrollTypeY(), 3);
    EXPECT_EQ(layer->GetRelativeOffset().x, -2.0f);
    EXPECT_EQ(layer->GetRelativeOffset().y, 5.0f);
    EXPECT_EQ(layer->GetConstantScroll().x, 7.0f);
    EXPECT_EQ(layer->GetConstantScroll().y, -1.0f);
    ASSERT_EQ(layer->GetSettingsSize(), 2u);
    EXPECT_EQ(layer->GetSettings()[0], 0x80000401u);
    EXPECT_EQ(layer->GetSettings()[1], 0xDEADBEEFu);
    // The high 16 bits are the tile ID and the low 16 bits are the settings, so 0x00020002 is tile
    // 2 with settings 2.
    EXPECT_EQ(layer->GetTile(0, 0), 0x00020002u);
    EXPECT_EQ(layer->GetTileID(1, 0), 0xFFFFu);
    // Settings 2 is binary 10, so flag bit 1 is set and bit 0 is clear.
    EXPECT_TRUE(layer->GetTileSettingsFlag(0, 0, 1));
    EXPECT_FALSE(layer->GetTileSettingsFlag(0, 0, 0));
    DLayerRowInfo *ri = layer->GetRowInfo(0);
    EXPECT_FALSE(ri->empty);
    // Only column 0 holds a tile, so the row's first and last used columns are both 0.
    EXPECT_EQ(ri->first, 0);
    EXPECT_EQ(ri->last, 0);

    // Written back, it reads back equal.
    bool ok;
    Bytes again = Write(l, &ok);
    ASSERT_TRUE(ok);
    DLevel back;
    KnowTileSets(back);
    ASSERT_TRUE(ReadLevel(again, back));
    ExpectSameLevel(l, back);
}

TEST(Level, MalformedFilesAreRefused) {
    struct Case {
        const char *what;
        std::function<void(HandLevel &)> edit;
    } cases[] = {
        {"magic", [](HandLevel &h) { h.magic = 0xFEDCBA00; }},
        {"version 1", [](HandLevel &h) { h.version = 1; }},
        {"no layers", [](HandLevel &h) { h.layers = 0; }},
        {"primary layer equal to the count", [](HandLevel &h) { h.primary = 1; }},
        {"initial view past the width", [](HandLevel &h) { h.viewX = 2; }},
        {"initial view past the height", [](HandLevel &h) { h.viewY = 1; }},
        {"unknown tile set", [](HandLevel &h) { h.tileSet = 5; }},
        {"short settings block", [](HandLevel &h) { h.dropLastSettingsWord = true; }},
        {"tile ID equal to the tile count", [](HandLevel &h) { h.cell0 = 0x00030000; }},
        {"map size differs from the stream", [](HandLevel &h) { h.width = 3; }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        HandLevel h;
        c.edit(h);
        DLevel l;
        KnowTileSets(l);
        EXPECT_FALSE(ReadLevel(HandFile(h), l));
        // A failed read must also leave the level uninitialized, not half-filled.
        EXPECT_FALSE(l.IsInitialized());
    }
    Bytes good = HandFile();
    // Every proper prefix of a good file, from 0 bytes up to one byte short, must be refused.
    for (size_t n = 0; n < good.size(); n++) {
        SCOPED_TRACE(n);
        DLevel l;
        KnowTileSets(l);
        EXPECT_FALSE(ReadLevel(Bytes(good.begin(), good.begin() + long(n)), l));
    }
    // The last column passes, as does a cell without a tile.
    HandLevel edge;
    edge.viewX = 1;
    // Tile 0xFFFF means no tile. Here it carries settings 3, and tile-count checks do not apply to
    // it.
    edge.cell0 = 0xFFFF0003;
    DLevel l;
    KnowTileSets(l);
    EXPECT_TRUE(ReadLevel(HandFile(edge), l));
}

TEST(Level, NewLevelRoundTrips) {
    DLevel l;
    KnowTileSets(l);
    // Arguments as used here: ID 3, tile set 0, 10 x 8 tiles, 2 layers. The repeat call below is
    // refused because the level is already initialized.
    ASSERT_TRUE(l.New(3, 0, 10, 8, 2));
    EXPECT_FALSE(l.New(3, 0, 10, 8, 2));
    ASSERT_EQ(l.GetLayers()->GetNumLayers(), 2);
    DLayer *layer = l.GetLayers()->GetLayer(1);
    // A new layer fills every cell with 0xFFFF0000, no tile with settings 0, down to the last cell
    // (9, 7).
    EXPECT_EQ(layer->GetTile(9, 7), 0xFFFF0000u);
    EXPECT_TRUE(layer->GetRowInfo(7)->empty);
    EXPECT_EQ(layer->GetRowInfo(7)->last, 9);
    // Row 8 is one past the 8-row height, so there is no row info for it.
    EXPECT_EQ(layer->GetRowInfo(8), nullptr);

    bool ok;
    Bytes b = Write(l, &ok);
    ASSERT_TRUE(ok);
    DLevel back;
    KnowTileSets(back);
    ASSERT_TRUE(ReadLevel(b, back));
    ExpectSameLevel(l, back);
}

TEST(Level, EditedLevelRoundTrips) {
    DLevel l;
    KnowTileSets(l);
    ASSERT_TRUE(l.New(1, 0, 6, 5, 1));
    DLayers *ls = l.GetLayers();
    // Inserts a second layer at index 1: 3 x 4 tiles over tile set 2, scroll types 2 and 3,
    // relative offset (2.75, -2.75) and constant scroll (-0.5, 9.9).
    ASSERT_TRUE(ls->Add(1, 3, 4, 2, 2, 3, DPoint(2.75f, -2.75f), DPoint(-0.5f, 9.9f)));
    EXPECT_FALSE(ls->Add(0, 3, 4, 77, 0, 0, DPoint(), DPoint())); // unknown tile set
    DLayer *a = ls->GetLayer(0), *b = ls->GetLayer(1);
    // 0x0031 is tile 49, the last of tile set 0's 50 tiles.
    ASSERT_TRUE(a->SetTile(0, 2, 0x00310004));
    ASSERT_TRUE(a->SetTile(5, 2, 0x00000000));
    EXPECT_FALSE(a->SetTile(1, 2, 0x00320000)); // tile 50 of 50
    // Column 6 is one past the width of 6.
    EXPECT_FALSE(a->SetTile(6, 2, 0));
    ASSERT_TRUE(a->SetTileSettingsFlag(3, 3, 5, true));
    // Layer b uses tile set 2, which has 10 tiles, so 9 is its highest valid ID.
    ASSERT_TRUE(b->SetTileID(2, 3, 9));
    // In the block written back, settings[0] is 0x403 and settings[3] is 3. In these tests a first
    // word ending in 01, 02 or 03 comes with a block of two, three or four words.
    unsigned int *block = new unsigned int[4]{0x00000403, 1, 2, 3};
    b->SetSettings(block);
    ASSERT_TRUE(l.GetHeader()->ChangePrimaryLayer(1));
    // Layer 1 is now primary and is 3 x 4, so (2, 3) is its last cell and x = 3 is outside it.
    ASSERT_TRUE(l.GetHeader()->ChangeInitialView(2, 3));
    EXPECT_FALSE(l.GetHeader()->ChangeInitialView(3, 0));

    DLayerRowInfo *ri = a->GetRowInfo(2);
    EXPECT_FALSE(ri->empty);
    EXPECT_EQ(ri->first, 0);
    // Tiles sit at columns 0 and 5 of row 2, so those are the row's first and last used columns.
    EXPECT_EQ(ri->last, 5);

    bool ok;
    Bytes bytes = Write(l, &ok);
    ASSERT_TRUE(ok);
    DLevel back;
    KnowTileSets(back);
    ASSERT_TRUE(ReadLevel(bytes, back));
    ExpectSameLevel(l, back);
    DLayer *rb = back.GetLayers()->GetLayer(1);
    // The offset (2.75, -2.75) comes back as (2, -2) because it is stored as whole numbers.
    EXPECT_EQ(rb->GetRelativeOffset().x, 2.0f);
    EXPECT_EQ(rb->GetRelativeOffset().y, -2.0f);
    EXPECT_EQ(rb->GetSettings()[0], 0x00000403u);
    EXPECT_EQ(rb->GetSettings()[3], 3u);
}

TEST(Level, RowsColumnsAndDimensions) {
    DLevel l;
    KnowTileSets(l);
    ASSERT_TRUE(l.New(1, 0, 4, 4, 1));
    DLayer *a = l.GetLayers()->GetLayer(0);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            ASSERT_TRUE(a->SetTile(c, r, unsigned(r * 4 + c) << 16));

    // Inserting 2 rows at position 4 (the end) copies the last row, so both new rows hold row 3's
    // IDs, e.g. 13 in column 1.
    ASSERT_TRUE(a->InsertRow(4, 2));
    EXPECT_EQ(a->GetHeight(), 6u);
    EXPECT_EQ(a->GetTileID(1, 5), 13u);
    EXPECT_EQ(a->GetTileID(1, 4), 13u);
    // Inserting one column at 0 duplicates the old column 0, and old column 3 shifts to column 4,
    // so row 1 reads 4, 4, 5, 6, 7.
    ASSERT_TRUE(a->InsertCol(0, 1));
    EXPECT_EQ(a->GetWidth(), 5u);
    EXPECT_EQ(a->GetTileID(0, 1), 4u);
    EXPECT_EQ(a->GetTileID(1, 1), 4u);
    EXPECT_EQ(a->GetTileID(4, 1), 7u);
    ASSERT_TRUE(a->DeleteRow(4, 2));
    ASSERT_TRUE(a->DeleteCol(0, 1));
    // The width is 4 again, so 3 columns from column 2 would run past the end.
    EXPECT_FALSE(a->DeleteCol(2, 3));
    EXPECT_FALSE(a->InsertRow(5, 1));
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(a->GetTileID(c, r), unsigned(r * 4 + c));

    ASSERT_TRUE(a->ChangeDimensions(6, 4));
    // A second call with the same 6 x 4 size is refused because nothing would change.
    EXPECT_FALSE(a->ChangeDimensions(6, 4));
    // Cells added by widening hold 0xFFFFFFFF: no tile, with every settings bit set.
    EXPECT_EQ(a->GetTile(4, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(a->GetTileSettingsFlag(5, 3, 7));
    EXPECT_TRUE(a->GetTileSettingsFlag(99, 3, 7));
    // The new columns 4 and 5 are empty, so row 3's last used column stays 3.
    EXPECT_EQ(a->GetRowInfo(3)->last, 3);
    // Shrinking to 2 rows keeps rows 0 and 1, so (3, 1) still holds ID 7.
    ASSERT_TRUE(a->ChangeDimensions(6, 2));
    EXPECT_EQ(a->GetHeight(), 2u);
    EXPECT_EQ(a->GetTileID(3, 1), 7u);

    // A copied layer is independent of the original.
    DLayers *ls = l.GetLayers();
    // Copies layer 0 to index 1. Resizing the copy and then removing the original leaves the copy
    // alone at index 0, with its own 3 x 3 size.
    ASSERT_TRUE(ls->Copy(0, 1));
    ASSERT_TRUE(ls->GetLayer(1)->ChangeDimensions(3, 3));
    ASSERT_TRUE(ls->Remove(0));
    DLayer *copy = ls->GetLayer(0);
    EXPECT_EQ(copy->GetWidth(), 3u);
    // (2, 1) held ID 6 (row 1, column 2) before the copy and keeps it.
    EXPECT_EQ(copy->GetTileID(2, 1), 6u);

    // Changing to a smaller tile set drops the tiles it lacks, keeping settings.
    ASSERT_TRUE(copy->SetTileSettings(2, 1, 0x0042));
    ASSERT_TRUE(copy->ChangeTileSetID(4));
    // Tile set 4 has only 3 tiles, so tile 6 becomes 0xFFFF while the 0x0042 settings stay. Tile 2
    // at (2, 0) is kept.
    EXPECT_EQ(copy->GetTile(2, 1), 0xFFFF0042u);
    EXPECT_EQ(copy->GetTileID(2, 0), 2u);
    EXPECT_FALSE(copy->ChangeTileSetID(99));
}

TEST(Level, WriteRefusesWhatCouldNotBeReadBack) {
    DLevel l;
    KnowTileSets(l);
    ASSERT_TRUE(l.New(1, 0, 4, 4, 2));
    // After the primary layer is set to 1, removing layer 1 leaves it pointing past the single
    // remaining layer, so Write must refuse.
    ASSERT_TRUE(l.GetHeader()->ChangePrimaryLayer(1));
    ASSERT_TRUE(l.GetLayers()->Remove(1));
    bool ok;
    EXPECT_TRUE(Write(l, &ok).empty());
    EXPECT_FALSE(ok);
    ASSERT_TRUE(l.GetHeader()->ChangePrimaryLayer(0));
    ASSERT_TRUE(l.GetHeader()->ChangeInitialView(3, 3));
    // The view (3, 3) fitted the 4 x 4 layer but lies outside it once the layer shrinks to 2 x 2.
    ASSERT_TRUE(l.GetLayers()->GetLayer(0)->ChangeDimensions(2, 2));
    EXPECT_TRUE(Write(l, &ok).empty());
    EXPECT_FALSE(ok);
    ASSERT_TRUE(l.GetHeader()->ChangeInitialView(1, 1));
    // Tile set 0 now has one tile, so tile 0 is the only ID that SetTile accepts.
    l.UpdateTileSet(DTileSetInfo(0, 1));
    ASSERT_TRUE(l.GetLayers()->GetLayer(0)->SetTile(0, 0, 0));
    Write(l, &ok);
    EXPECT_TRUE(ok);
    // With tile set 0 removed, the layer's tile set is unknown and Write fails again.
    l.RemoveTileSet(0);
    EXPECT_TRUE(Write(l, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(Level, PeekAtNeededTileSetIDs) {
    DLevel l;
    KnowTileSets(l);
    ASSERT_TRUE(l.New(1, 4, 3, 3, 1));
    DLayers *ls = l.GetLayers();
    ASSERT_TRUE(ls->Add(1, 2, 2, 2, 0, 0, DPoint(), DPoint()));
    // Layers use tile sets 4, 2 and 4. The peek lists each ID once, in the order of first use, and
    // the caller deletes the returned vector.
    ASSERT_TRUE(ls->Add(2, 2, 2, 4, 0, 0, DPoint(), DPoint()));
    unsigned int *block = new unsigned int[3]{0x00000402, 7, 8};
    // A settings block on the first layer checks that the peek steps over settings words to reach
    // the later layers.
    ls->GetLayer(0)->SetSettings(block);
    bool ok;
    Bytes b = Write(l, &ok);
    ASSERT_TRUE(ok);
    TestFile f = FileWith(b);
    DTVector<int> *ids = DLevel::PeekAtNeededTileSetIDs(f);
    f.Close();
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(ids->GetCount(), 2);
    EXPECT_EQ((*ids)[0], 4);
    EXPECT_EQ((*ids)[1], 2);
    delete ids;

    HandLevel bad;
    bad.version = 1;
    f = FileWith(HandFile(bad));
    EXPECT_EQ(DLevel::PeekAtNeededTileSetIDs(f), nullptr);
    f.Close();
    HandLevel empty;
    empty.width = 0;
    f = FileWith(HandFile(empty));
    EXPECT_EQ(DLevel::PeekAtNeededTileSetIDs(f), nullptr);
    f.Close();
    Bytes cut = HandFile();
    // 60 bytes are the 8 header words (32 bytes) plus 7 of the layer's 9 fixed words, so the file
    // ends just before the constant scroll.
    cut.resize(60);
    f = FileWith(cut);
    EXPECT_EQ(DLevel::PeekAtNeededTileSetIDs(f), nullptr);
    f.Close();
}
