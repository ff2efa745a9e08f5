// Saving without losing the old file: the new contents go to a temporary file
// in the target's folder, which is renamed over the target only once every
// byte is written and flushed. A failed save leaves the old file as it was
// and no temporary behind.
//
//   dg::SaveFile save(path);
//   if (!save.Open()) ...;
//   write through save.Stream() ...;
//   if (!save.Commit()) ...;      // destroyed uncommitted: the temporary goes
#pragma once

#include <cstdio>
#include <string>

namespace dg {

class SaveFile {
public:
    // followLinks: a symbolic link at path is resolved and the file it names is
    // replaced (a save through a link updates what it points to). Without it,
    // the link itself is replaced by the new file.
    explicit SaveFile(const char *path, bool followLinks = true);
    ~SaveFile();
    SaveFile(SaveFile const &) = delete;
    SaveFile &operator=(SaveFile const &) = delete;

    // Creates the temporary file; false when it cannot be made.
    bool Open();
    FILE *Stream() const { return stream; }
    // Flushes, syncs and closes the temporary, gives it the mode of the file it
    // replaces (a new file gets 0666 less the umask) and renames it into place.
    // False when any step failed, or when a write to the stream had failed;
    // the old file is then untouched.
    bool Commit();
    // Drops the temporary file; the old file stays.
    void Abandon();
    // The path that is (or would be) replaced, after following links.
    const std::string &Target() const { return target; }
    // True when a write to the stream has failed (the disk, not the caller's
    // data); the system's reason is kept for Reason.
    bool WriteFailed();
    // Why the save failed, in the system's words ("No space left on device"),
    // for the detail line of an error; empty while nothing has failed.
    std::string Reason() const;

private:
    bool Failed(int err);

    std::string target;
    std::string temp;
    FILE *stream = nullptr;
    int fd = -1;
    int error = 0;
};

// Test hook: fails the nth step of the saves that follow as a full or broken
// disk would (ENOSPC for writes, EIO otherwise), counting from 1 over every
// save until disarmed with 0. The steps are creating the temporary, each write
// into it, the flush, the sync, the close and the rename; while armed the
// stream is unbuffered, so each write the caller makes is one step.
namespace test {
void FailSaveStep(int n);
// Steps taken since the hook was last armed.
int SaveStepsTaken();
} // namespace test

} // namespace dg
