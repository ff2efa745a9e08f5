// The performance log onto a failing disk: each write, flush, sync, close and
// rename of the log the engine writes as it goes is failed in turn, and the
// previous log survives each failure whole.
#include <gtest/gtest.h>

#include <fstream>

#include "SoftEngine.h"
#include "support/FailingSaves.h"
#include "support/Scratch.h"

TEST_F(SoftEngineTest, PerformanceLogOnAFailingDiskLeavesTheOldLog) {
    std::string log = File("PerformanceLog.txt");
    { std::ofstream(log) << "old log\n"; }
    int steps = FailEachSaveStep(dir, log, [&]() -> std::string {
        Start(32, 16);
        delete engine;
        engine = nullptr;
        DGDestroyWindow(window);
        window = nullptr;
        // The destructor has nobody to tell; a log still old is the failure.
        auto now = ReadBytes(log);
        return std::string(now.begin(), now.end()) == "old log\n" ? "log not replaced" : "";
    });
    EXPECT_EQ(steps, 7) << "create, two lines, flush, sync, close, rename";
}
