// Byte buffers as files, for tests that build file images by hand, and
// anonymous temporary files that close themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Appends a 32-bit little-endian integer.
inline void Put(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

// An anonymous temporary file that closes itself; it passes for a FILE *.
class TestFile {
public:
    explicit TestFile(FILE *f = nullptr) : f(f) {}
    ~TestFile() { Close(); }
    TestFile(TestFile &&o) noexcept : f(o.f) { o.f = nullptr; }
    TestFile &operator=(TestFile &&o) noexcept {
        if (this != &o) {
            Close();
            f = o.f;
            o.f = nullptr;
        }
        return *this;
    }
    operator FILE *() const { return f; }
    FILE *get() const { return f; }
    void Close() {
        if (f) fclose(f);
        f = nullptr;
    }

private:
    FILE *f;
};

// A temporary file holding the bytes, positioned at the start.
inline TestFile FileWith(Bytes const &b) {
    TestFile f(tmpfile());
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    rewind(f);
    return f;
}

// Everything written to the file so far.
inline Bytes FileBytes(FILE *f) {
    fflush(f);
    long end = ftell(f);
    Bytes out(size_t(end > 0 ? end : 0));
    rewind(f);
    if (!out.empty()) {
        EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    }
    return out;
}
