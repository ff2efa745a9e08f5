// A C stdio stream that closes itself. The file models read and write through
// FILE *, so this only owns the stream; get() hands it to them.
#pragma once

#include <cstdio>
#include <memory>

namespace dg {

struct FileCloser {
    void operator()(FILE *f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

inline FileHandle OpenFile(const char *path, const char *mode) {
    return FileHandle(path ? std::fopen(path, mode) : nullptr);
}

} // namespace dg
