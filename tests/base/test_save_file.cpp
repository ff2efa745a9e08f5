/*
 * Tests dg::SaveFile, which writes through a handle in three calls: Open, then writes to Stream,
 * then Commit. It reports why something failed through Reason. The helpers wrap that
 * open-write-commit order and read back a file's bytes and permission bits. The tests check that a
 * replaced file keeps its mode and that links are either followed or replaced. They also check
 * that only the target is left in the folder, and that an abandoned or failing save keeps the old
 * contents.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/internal/DGSaveFile.h"
#include "support/FailingSaves.h"
#include "support/Scratch.h"

namespace {

// Returns false as soon as Open fails, so Stream is only used on an open save; the result of
// Commit decides success.
bool Save(std::string const &path, std::string const &text, bool followLinks = true) {
    dg::SaveFile save(path.c_str(), followLinks);
    if (!save.Open()) return false;
    std::fputs(text.c_str(), save.Stream());
    return save.Commit();
}

std::string Text(std::string const &file) {
    auto b = ReadBytes(file);
    return std::string(b.begin(), b.end());
}

mode_t ModeOf(std::string const &file) {
    struct stat st;
    // Only the permission bits are kept, so a regular file with st_mode 0100640 compares as 0640;
    // a failed stat yields 0.
    return stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(SaveFile, ReplacingKeepsTheOldModeAndNewFilesFollowTheUmask) {
    ScratchDir dir;
    std::string f = dir.File("level.dlv");
    ASSERT_TRUE(WriteBytes(f, {'o', 'l', 'd'}));
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    ASSERT_TRUE(Save(f, "new"));
    EXPECT_EQ(Text(f), "new");
    EXPECT_EQ(ModeOf(f), mode_t(0640));

    // Under the mask 027 the new file is expected at 0640: no bits for other users and no group
    // write.
    mode_t old = umask(027);
    ASSERT_TRUE(Save(dir.File("fresh"), "x"));
    // Restored right after the save so the rest of the run sees the previous mask.
    umask(old);
    EXPECT_EQ(ModeOf(dir.File("fresh")), mode_t(0640));
    // Only level.dlv and fresh should exist, so a temporary file left by either save would raise
    // the count.
    EXPECT_EQ(dir.Entries().size(), 2u) << "a temporary file was left behind";
}

TEST(SaveFile, ThroughALinkReplacesTheFileItNames) {
    ScratchDir dir;
    ASSERT_TRUE(WriteBytes(dir.File("real"), {'o'}));
    ASSERT_EQ(symlink("real", dir.File("link").c_str()), 0);
    ASSERT_TRUE(Save(dir.File("link"), "via link"));
    EXPECT_EQ(Text(dir.File("real")), "via link");
    struct stat st;
    ASSERT_EQ(lstat(dir.File("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Not following: the link itself is replaced, its target untouched.
    ASSERT_TRUE(Save(dir.File("link"), "plain", false));
    ASSERT_EQ(lstat(dir.File("link").c_str(), &st), 0);
    // After a save that does not follow links the path is a plain file, while real keeps the text
    // from the earlier save.
    EXPECT_FALSE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Text(dir.File("real")), "via link");
}

TEST(SaveFile, AnAbandonedOrFailedSaveLeavesTheOldFile) {
    ScratchDir dir;
    std::string f = dir.File("set.dts");
    ASSERT_TRUE(WriteBytes(f, {'o', 'l', 'd'}));
    {
        dg::SaveFile save(f.c_str());
        ASSERT_TRUE(save.Open());
        std::fputs("half written", save.Stream());
    } // destroyed without Commit
    EXPECT_EQ(Text(f), "old");
    EXPECT_EQ(dir.Entries().size(), 1u);

    // A folder that does not exist: nothing can be created.
    dg::SaveFile missing(dir.File("no/such/file").c_str());
    EXPECT_FALSE(missing.Open());
    // Commit after a failed Open reports failure as well.
    EXPECT_FALSE(missing.Commit());
}

TEST(SaveFile, EachFailingStepLeavesTheOldFileAndSaysWhy) {
    ScratchDir dir;
    std::string f = dir.File("set.dts");
    ASSERT_TRUE(WriteBytes(f, {'o', 'l', 'd'}));
    // The lambda returns an empty string when the save commits and the save's Reason when any call
    // fails.
    int steps = FailEachSaveStep(dir.path, f, [&]() -> std::string {
        dg::SaveFile save(f.c_str());
        if (!save.Open()) return save.Reason();
        std::fputs("new ", save.Stream());
        std::fputs("text", save.Stream());
        if (save.Commit()) return "";
        // A failure after Open must report one of these two system error texts.
        EXPECT_TRUE(save.Reason() == "No space left on device" ||
                    save.Reason() == "Input/output error")
            << save.Reason();
        return save.Reason();
    });
    EXPECT_EQ(steps, 7) << "create, two writes, flush, sync, close, rename";
    // The file ends up holding the whole new text, so a run in which no step failed went through.
    EXPECT_EQ(Text(f), "new text");
}
