// Fails each step of a save in turn (creating the temporary, every write, the
// flush, the sync, the close, the rename) through the save helper's test hook,
// and checks after each failure that the file being replaced is unchanged
// byte for byte, that nothing else was left in its folder, and that the save
// said why it failed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/internal/DGSaveFile.h"

// save runs one save and returns its error message, empty on success. The
// result is the number of steps a complete save takes; the last run of save
// succeeds (nothing was failed in it).
inline int FailEachSaveStep(std::string const &folder, std::string const &target,
                            std::function<std::string()> const &save) {
    auto list = [&] {
        std::vector<std::string> names;
        for (auto const &e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto bytes = [&] {
        std::ifstream in(target, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<char> before = bytes();
    std::vector<std::string> entries = list();
    for (int n = 1; n < 100000; n++) {
        dg::test::FailSaveStep(n);
        std::string error = save();
        int taken = dg::test::SaveStepsTaken();
        dg::test::FailSaveStep(0);
        if (taken < n) {
            EXPECT_EQ(error, "") << "no step failed, yet the save did";
            return n - 1;
        }
        SCOPED_TRACE("step " + std::to_string(n) + " failed");
        EXPECT_NE(error, "");
        EXPECT_EQ(bytes(), before) << "the old file changed";
        EXPECT_EQ(list(), entries) << "a temporary file was left behind";
        if (::testing::Test::HasFailure()) return n;
    }
    ADD_FAILURE() << "the save never completed";
    return 0;
}
