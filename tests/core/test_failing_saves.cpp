// Level saves onto a failing disk: every write, flush, sync, close and rename
// is failed in turn; the level file being replaced survives each failure whole
// and the error names the system's reason.
#include <gtest/gtest.h>

#include <string>

#include "TestEngine.h"
#include "WorldFiles.h"
#include "support/FailingSaves.h"

TEST(FailingSaves, LevelSavesLeaveTheOldFile) {
    ScratchDir dir;
    TestEngine engine;
    engine.Start();
    std::string tiles = dir.File("tiles.dts");
    ASSERT_TRUE(WriteTileSet(tiles, 40, 20));
    ASSERT_FALSE(engine.LoadTileSet(tiles.data(), 1).IsError());
    ASSERT_FALSE(engine.NewLevel(9, 40, 8, 8, 2, 5).IsError());
    std::string file = dir.File("level.dlv");
    ASSERT_FALSE(engine.SaveLevel(file.data(), 0).IsError());
    ASSERT_TRUE(engine.GetLevel(5)->SetTileXYID(3, 4, 17, 1));

    int steps = FailEachSaveStep(dir.path, file, [&]() -> std::string {
        DGError e = engine.SaveLevel(file.data(), 0);
        if (!e.IsError()) return "";
        std::string msg = e.GetErrorMessage();
        std::string head = "Failure while saving level '" + file + "'.\nCause: ";
        EXPECT_TRUE(msg == head + "Could not create file." ||
                    msg == head + "Could not write file (No space left on device)." ||
                    msg == head + "Could not write file (Input/output error).")
            << msg;
        return msg;
    });
    EXPECT_GT(steps, 10);
    ASSERT_FALSE(engine.LoadLevel(file.data(), 6).IsError());
    EXPECT_EQ(engine.GetLevel(6)->GetTileXYID(3, 4, 1), 17);
}
