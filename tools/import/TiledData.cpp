/*
 * Decodes a Tiled layer's cell data into 32-bit GIDs, either from CSV text or from base64 that may
 * be compressed with zlib, gzip or zstd. DecodeBase64Cells first turns the text into bytes with
 * Base64. It then gets exactly four raw bytes per expected cell, either directly, through Inflate,
 * or through zstd, and reads each group of four little-endian. Every path checks the cell count
 * against expected, and on failure leaves a reason in *error and returns false.
 */
#include "import/TiledData.h"

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace dgtool::tiled {
namespace {

// Count(1) gives "1 cell" and Count(3) gives "3 cells"; every cell count in the error messages
// goes through it.
std::string Count(size_t n) {
    return std::to_string(n) + (n == 1 ? " cell" : " cells");
}

// Decodes standard base64 into *bytes and skips whitespace. An '=' is only counted, and any data
// character after one fails. Each character adds six bits to acc, which is masked to 24 bits so it
// cannot grow, and a byte is emitted whenever eight or more bits are pending.
bool Base64(std::string const &text, std::vector<unsigned char> *bytes, std::string *error) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    bytes->clear();
    // Four characters carry three bytes.
    bytes->reserve(text.size() / 4 * 3);
    unsigned int acc = 0;
    int bits = 0, padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            padding++;
            continue;
        }
        int v = value(c);
        if (v < 0 || padding) {
            *error = "layer data is not valid base64";
            return false;
        }
        acc = (acc << 6 | unsigned(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The emitted byte is the eight bits just above those still pending; the cast keeps
            // only those eight.
            bytes->push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    // Two trailing characters leave 4 bits, three leave 2 and four leave 0. A single trailing
    // character leaves 6 bits, which hold no whole byte, so it fails, as do more than two '='.
    if (padding > 2 || bits >= 6) {
        *error = "layer data is not valid base64";
        return false;
    }
    return true;
}

// Inflates a zlib (windowBits 15) or gzip (31) stream into exactly size bytes.
bool Inflate(std::vector<unsigned char> const &in, int windowBits, unsigned char *out, size_t size,
             std::string *error, std::string const &kind) {
    // Z_FINISH is used in one call with the whole output buffer. Z_STREAM_END means the stream
    // ended, and total_out then tells whether it filled exactly size bytes. Z_BUF_ERROR with no
    // output space left means data remained past size bytes.
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) {
        *error = "cannot start the " + kind + " decoder";
        return false;
    }
    // Ends the decoder on every return after a successful init.
    struct End {
        z_stream *z;
        ~End() { inflateEnd(z); }
    } end{&z};
    z.next_in = const_cast<unsigned char *>(in.data());
    z.avail_in = unsigned(in.size());
    z.next_out = out;
    z.avail_out = unsigned(size);
    int r = inflate(&z, Z_FINISH);
    if (r == Z_STREAM_END) {
        if (z.total_out != size) {
            *error = "layer data holds " + Count(size_t(z.total_out) / 4) + ", expected " +
                     Count(size / 4);
            return false;
        }
        return true;
    }
    if (r == Z_BUF_ERROR && z.avail_out == 0) {
        *error = "layer data holds more than the expected " + Count(size / 4);
        return false;
    }
    *error = "layer data is not a valid " + kind + " stream";
    return false;
}

} // namespace

// Parses unsigned decimal numbers separated by commas, with whitespace allowed between tokens. A
// comma is accepted only after a number, and a digit only where a number is wanted, so "1 2" fails
// at '2' and "1,,2" fails at the second ','.
bool DecodeCsv(std::string const &text, size_t expected, std::vector<uint32_t> *cells,
               std::string *error) {
    cells->clear();
    // Each number takes at least one character plus a separator, so the text bounds the count. For
    // example, "1,2,3" reserves at most 3, whatever expected says.
    cells->reserve(std::min(expected, text.size() / 2 + 1)); // a claim is not data
    char const *p = text.data(), *end = p + text.size();
    bool wantNumber = true;
    while (p < end) {
        char c = *p;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            p++;
        } else if (c == ',' && !wantNumber) {
            wantNumber = true;
            p++;
        } else if (c >= '0' && c <= '9' && wantNumber) {
            uint32_t v = 0;
            // The first character is a digit, so from_chars fails here only when the value does
            // not fit in 32 bits.
            auto [next, ec] = std::from_chars(p, end, v);
            if (ec != std::errc()) {
                *error = "CSV layer data holds a number beyond 32 bits";
                return false;
            }
            // Checked before adding, so surplus data stops at the first extra number.
            if (cells->size() == expected) {
                *error = "layer data holds more than the expected " + Count(expected);
                return false;
            }
            cells->push_back(v);
            p = next;
            wantNumber = false;
        } else {
            *error = "CSV layer data holds an unexpected character '" + std::string(1, c) + "'";
            return false;
        }
    }
    // A trailing comma leaves wantNumber set after some numbers and fails. Empty text passes only
    // when expected is 0.
    if (cells->size() != expected || (wantNumber && !cells->empty())) {
        *error = "layer data holds " + Count(cells->size()) + ", expected " + Count(expected);
        return false;
    }
    return true;
}

// Base64-decodes the text, then produces expected*4 raw bytes according to compression; any other
// compression name fails. *cells is written only once the raw bytes are complete and checked.
bool DecodeBase64Cells(std::string const &text, std::string const &compression, size_t expected,
                       std::vector<uint32_t> *cells, std::string *error) {
    std::vector<unsigned char> packed;
    if (!Base64(text, &packed, error)) return false;
    size_t size = expected * 4;
    std::vector<unsigned char> raw;
    if (compression.empty()) {
        if (packed.size() != size) {
            *error = "layer data holds " + std::to_string(packed.size()) + " bytes, expected " +
                     std::to_string(size) + " (" + Count(expected) + ")";
            return false;
        }
        raw.swap(packed);
    } else if (compression == "zlib" || compression == "gzip") {
        raw.resize(size);
        if (!Inflate(packed, compression == "zlib" ? 15 : 31, raw.data(), size, error, compression))
            return false;
    } else if (compression == "zstd") {
        // A zstd frame header may declare its content size. A known size that differs is rejected
        // before any output buffer is made; an unknown size is checked after decompressing.
        unsigned long long declared = ZSTD_getFrameContentSize(packed.data(), packed.size());
        if (declared == ZSTD_CONTENTSIZE_ERROR) {
            *error = "layer data is not a valid zstd stream";
            return false;
        }
        if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != size) {
            *error =
                "layer data holds " + Count(size_t(declared / 4)) + ", expected " + Count(expected);
            return false;
        }
        raw.resize(size);
        size_t got = ZSTD_decompress(raw.data(), size, packed.data(), packed.size());
        if (ZSTD_isError(got)) {
            *error = ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall
                         ? "layer data holds more than the expected " + Count(expected)
                         : std::string("layer data is not a valid zstd stream: ") +
                               ZSTD_getErrorName(got);
            return false;
        }
        // A short result means fewer cells; got / 4 rounds a partial cell down in the message.
        if (got != size) {
            *error = "layer data holds " + Count(got / 4) + ", expected " + Count(expected);
            return false;
        }
    } else {
        *error = "unknown layer data compression '" + compression + "'";
        return false;
    }
    cells->resize(expected);
    // Each cell takes four bytes, least significant first: bytes 05 00 00 80 give 0x80000005.
    for (size_t i = 0; i < expected; i++) {
        unsigned char const *b = raw.data() + 4 * i;
        (*cells)[i] =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return true;
}

} // namespace dgtool::tiled
