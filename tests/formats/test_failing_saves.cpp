// Saves onto a failing disk: every write, flush, sync, close and rename of a
// tile set save and of a PNG frame is failed in turn, and the file being
// replaced survives each failure whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/DGPngWriter.h"
#include "formats/TSClass.h"
#include "support/FailingSaves.h"
#include "support/Scratch.h"

TEST(FailingSaves, TileSetSavesLeaveTheOldFile) {
    ScratchDir dir;
    std::string file = dir.File("tiles.dts");
    TSClass old;
    ASSERT_TRUE(old.New(1, 8, 8, 24));
    ASSERT_TRUE(old.SaveTileSet(file.c_str()));

    TSClass set;
    ASSERT_TRUE(set.New(2, 16, 16, 8));
    ASSERT_TRUE(set.GetTiles()->Add(nullptr, nullptr, nullptr));
    set.GetTiles()->GetTile(1)->GetGraphicData()[5] = 9;
    ASSERT_NE(set.GetAnimSets()->Add(), nullptr);
    int steps = FailEachSaveStep(dir.path, file, [&]() -> std::string {
        errno = 0;
        if (set.SaveTileSet(file.c_str())) return "";
        // The file model has no messages; its callers word the system's reason.
        return errno ? std::strerror(errno) : "failed without a reason";
    });
    EXPECT_GT(steps, 10) << "every field of the header is its own write";
    TSClass back;
    FILE *f = fopen(file.c_str(), "rb");
    ASSERT_TRUE(back.ReadTileSet(f));
    fclose(f);
    EXPECT_EQ(back.GetHeader()->GetID(), 2);
}

TEST(FailingSaves, PngFramesLeaveTheOldFile) {
    ScratchDir dir;
    std::string file = dir.File("frame.png");
    std::vector<uint32_t> px(32 * 16, 0x00336699u);
    ASSERT_FALSE(DGWritePng(file.c_str(), px.data(), 32, 16, 32 * 4).IsError());
    px[7] = 0x00FF0000u;
    int steps = FailEachSaveStep(dir.path, file, [&]() -> std::string {
        DGError e = DGWritePng(file.c_str(), px.data(), 32, 16, 32 * 4);
        if (!e.IsError()) return "";
        std::string msg = e.GetErrorMessage();
        // The disk's own words: "No space left on device" or an I/O error.
        EXPECT_NE(msg.find("Cause: "), std::string::npos) << msg;
        EXPECT_TRUE(msg.find("(No space left on device)") != std::string::npos ||
                    msg.find("(Input/output error)") != std::string::npos ||
                    msg.find("could not create the file") != std::string::npos)
            << msg;
        return msg;
    });
    EXPECT_GT(steps, 5);
}
