// Shared by the fuzz harnesses: the fuzzer's bytes as a read-only FILE, and a
// memory FILE to write into for round trips.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Stops the run with a report when an invariant of a reader does not hold; the
// fuzzer then keeps the input like any other crash.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

// A PCX file that ends early is a whole image whose rest reads as 0xFF, so a
// 128-byte header may rightly make the reader fill 256 MiB. That costs time
// per input without finding more past the size limit (which the unit tests
// cover), so the harnesses skip images declaring more than this.
constexpr uint64_t MaxFuzzedPixelBytes = 1u << 20;

inline bool PcxClaimsTooMuch(uint8_t const *data, size_t size) {
    if (size < 128) return false;
    auto le16 = [](uint8_t const *p) { return uint64_t(p[0] | unsigned(p[1]) << 8); };
    uint64_t w = le16(data + 8) - le16(data + 4) + 1;
    uint64_t h = le16(data + 10) - le16(data + 6) + 1;
    uint64_t line = le16(data + 66) > w ? le16(data + 66) : w;
    return le16(data + 8) > le16(data + 4) && le16(data + 10) > le16(data + 6) &&
           line * h * data[65] > MaxFuzzedPixelBytes;
}

// The bytes are copied so a reader can never write into the fuzzer's buffer.
class InputFile {
public:
    InputFile(uint8_t const *data, size_t size) : bytes(data, data + size), length(size) {
        // fmemopen refuses a zero-sized buffer: an empty file is one byte
        // with the position already at its end.
        if (bytes.empty()) {
            bytes.push_back(0);
            file = fmemopen(bytes.data(), 1, "rb");
            if (file) fseek(file, 0, SEEK_END);
        } else {
            file = fmemopen(bytes.data(), bytes.size(), "rb");
        }
        if (!file) abort();
    }
    ~InputFile() { fclose(file); }
    InputFile(InputFile const &) = delete;
    InputFile &operator=(InputFile const &) = delete;

    void Rewind() {
        clearerr(file);
        if (fseek(file, 0, SEEK_SET) != 0) abort();
        if (length == 0) fseek(file, 0, SEEK_END);
    }
    size_t size() const { return length; }

    FILE *file = nullptr;

private:
    std::vector<uint8_t> bytes;
    size_t length;
};

// Collects what a writer produces, then serves it back for reading.
class OutputFile {
public:
    OutputFile() {
        file = open_memstream(&buf, &len);
        if (!file) abort();
    }
    ~OutputFile() {
        if (file) fclose(file);
        free(buf);
    }
    OutputFile(OutputFile const &) = delete;
    OutputFile &operator=(OutputFile const &) = delete;

    // Closes the stream; the bytes stay in data().
    std::vector<uint8_t> Take() {
        fclose(file);
        file = nullptr;
        return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(buf),
                                    reinterpret_cast<uint8_t *>(buf) + len);
    }

    FILE *file = nullptr;

private:
    char *buf = nullptr;
    size_t len = 0;
};
