// Inputs the fuzzers in fuzz/ found, kept as fixtures in data/fuzz, with what
// the readers must now do with them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/DHuffman.h"
#include "formats/DLevel.h"
#include "support/ByteFiles.h"

namespace {

using File = TestFile;

File Fixture(char const *name) {
    std::string path = std::string(DG2D_TEST_DATA_DIR) + "/fuzz/" + name;
    File f(fopen(path.c_str(), "rb"));
    EXPECT_TRUE(f.get()) << path;
    return f;
}

int Int32At(Bytes const &b, size_t at) {
    return int(unsigned(b[at]) | unsigned(b[at + 1]) << 8 | unsigned(b[at + 2]) << 16 |
               unsigned(b[at + 3]) << 24);
}

void RegisterTileSet(DLevel &level) {
    ASSERT_TRUE(level.AddTileSet(DTileSetInfo(0, 50)));
}

} // namespace

// A file's offset of 2147483647 becomes 2^31 as a float; saving it again must
// not convert that back to an int out of range (undefined, and INT_MIN on x86).
TEST(FuzzRegressions, LevelOffsetBeyondIntSavesClamped) {
    DLevel level;
    RegisterTileSet(level);
    File in = Fixture("level-offset-int-max.bin");
    ASSERT_TRUE(level.Read(in.get()));
    EXPECT_EQ(level.GetLayers()->GetLayer(0)->GetRelativeOffset().x, 2147483648.0f);

    // The same clamp applies to offsets set by code, both ways.
    DLayer *layer = level.GetLayers()->GetLayer(0);
    ASSERT_TRUE(layer->ChangeConstantScroll(DPoint(-1e20f, 1e20f)));
    File out(tmpfile());
    ASSERT_TRUE(level.Write(out.get()));
    Bytes saved = FileBytes(out.get());
    size_t record = 7 * 4 + 4; // header, layer count
    EXPECT_EQ(Int32At(saved, record + 5 * 4), INT_MAX);
    EXPECT_EQ(Int32At(saved, record + 7 * 4), INT_MIN);
    EXPECT_EQ(Int32At(saved, record + 8 * 4), INT_MAX);

    DLevel again;
    RegisterTileSet(again);
    File back = FileWith(saved);
    ASSERT_TRUE(again.Read(back.get()));
    EXPECT_EQ(again.GetLayers()->GetLayer(0)->GetTile(0, 0), 0xFFFF0000u);
}

// A zero-width layer has no cells but one row record per row: 2^31 - 1 rows
// asked for 24 GiB before the stream was even looked at.
TEST(FuzzRegressions, LevelZeroWidthLayerRowsAreLimited) {
    DLevel level;
    RegisterTileSet(level);
    File in = Fixture("level-zero-width-tall.bin");
    EXPECT_FALSE(level.Read(in.get()));

    DLevel made;
    RegisterTileSet(made);
    ASSERT_TRUE(made.New(1, 0, 2, 2, 1));
    DLayer *layer = made.GetLayers()->GetLayer(0);
    EXPECT_FALSE(layer->ChangeDimensions(0, unsigned(DLayer::MaxCells) + 1));
    EXPECT_TRUE(layer->ChangeDimensions(0, 3));
    EXPECT_EQ(layer->GetHeight(), 3u);
}

// A zero-width layer's row records take no stream bits, so the file this one
// was read from backs its 2.7 million rows with bytes a compact save does not
// have: the save is refused rather than written unreadable. A modest
// zero-width layer still saves and reads back.
TEST(FuzzRegressions, LevelThatWouldNotReadBackIsNotSaved) {
    auto registerAll = [](DLevel &level) {
        for (auto [id, count] : {std::pair{0, 50}, {1, 1}, {4, 65535}, {7, 300}})
            ASSERT_TRUE(level.AddTileSet(DTileSetInfo(id, count)));
    };
    DLevel level;
    registerAll(level);
    File in = Fixture("level-saved-copy-unreadable.bin");
    ASSERT_TRUE(level.Read(in.get()));
    File out(tmpfile());
    EXPECT_FALSE(level.Write(out.get()));

    // A zero-width layer of modest height still saves and reads back.
    DLevel small;
    registerAll(small);
    ASSERT_TRUE(small.New(1, 0, 4, 4, 2));
    ASSERT_TRUE(small.GetLayers()->GetLayer(1)->ChangeDimensions(0, 1000));
    File saved(tmpfile());
    ASSERT_TRUE(small.Write(saved.get()));
    DLevel again;
    registerAll(again);
    File back = FileWith(FileBytes(saved.get()));
    ASSERT_TRUE(again.Read(back.get()));
    EXPECT_EQ(again.GetLayers()->GetLayer(1)->GetHeight(), 1000u);
}
