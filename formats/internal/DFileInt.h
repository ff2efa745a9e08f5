// Little-endian 32-bit fields of the tile set and level files, read and written
// one at a time on the caller's stream. Internal to the file models.
#pragma once

#include <cstdint>
#include <cstdio>

namespace dg_file {

// A short read gives -1, which then fails whatever range check applies.
inline int ReadInt(FILE *f, bool *ok = nullptr) {
    unsigned char b[4];
    if (fread(b, 1, 4, f) != 4) {
        if (ok) *ok = false;
        return -1;
    }
    return static_cast<int>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                            uint32_t(b[3]) << 24);
}

inline bool WriteInt(FILE *f, int v) {
    uint32_t u = static_cast<uint32_t>(v);
    unsigned char b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    return fwrite(b, 1, 4, f) == 4;
}

// Bytes from the current position to the end, or -1 when the stream cannot
// tell (a pipe). Lets readers refuse counts the rest of the file cannot hold
// before they allocate for them.
inline long long RemainingBytes(FILE *f) {
    long at = ftell(f);
    if (at < 0 || fseek(f, 0, SEEK_END) != 0) return -1;
    long end = ftell(f);
    if (fseek(f, at, SEEK_SET) != 0 || end < at) return -1;
    return static_cast<long long>(end) - at;
}

// True when count records of at least minBytes each can still follow.
inline bool CanHold(FILE *f, long long count, long long minBytes) {
    long long rest = RemainingBytes(f);
    return rest < 0 || count <= rest / minBytes;
}

// Memory a reader may spend per byte of Huffman stream still to come. The
// codec yields at most 65535 four-byte symbols from one run segment of 19
// bits (flag, token, 16-bit count, a one-bit code), 110,375 bytes per stream
// byte; the rest of the allowance covers what a reader builds beside the
// decoded bytes (row records, solidity masks). A claim beyond it cannot be
// backed by the stream, so it is refused before anything is allocated.
constexpr unsigned long long MaxBytesPerStreamByte = 1ull << 17;

// True when rest bytes of stream could code bytes of claimed data.
inline bool CanBack(unsigned long long bytes, unsigned long long rest) {
    return (bytes + MaxBytesPerStreamByte - 1) / MaxBytesPerStreamByte <= rest;
}

// The same for the rest of the file; streams that cannot tell their length
// (pipes) are held to the fixed limits alone.
inline bool StreamCanBack(FILE *f, unsigned long long bytes) {
    long long rest = RemainingBytes(f);
    return rest < 0 || CanBack(bytes, static_cast<unsigned long long>(rest));
}

} // namespace dg_file
