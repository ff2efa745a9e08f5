// PNG files built by hand in tests: chunks with their CRCs, headers and
// compressed image data.
#pragma once

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "support/ByteFiles.h"

// Appends the value big-endian, so 0x01020304 becomes 01 02 03 04.
inline void Put32BE(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((unsigned char)(v >> s));
}

// Writes length, type, data, then a zlib CRC-32 over type and data. badCrc inverts the CRC so that
// readers can be tested against a bad checksum.
inline void Chunk(Bytes &png, char const *type, Bytes const &data, bool badCrc = false) {
    Put32BE(png, uint32_t(data.size()));
    Bytes td(type, type + 4);
    td.insert(td.end(), data.begin(), data.end());
    png.insert(png.end(), td.begin(), td.end());
    uint32_t crc = uint32_t(crc32(0, td.data(), uInt(td.size())));
    Put32BE(png, badCrc ? ~crc : crc);
}

inline Bytes Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0) {
    Bytes d;
    Put32BE(d, w);
    Put32BE(d, h);
    d.push_back((unsigned char)depth);
    d.push_back((unsigned char)colorType);
    // Compression and filter methods are both 0.
    d.push_back(0);
    d.push_back(0);
    d.push_back((unsigned char)interlace);
    return d;
}

inline Bytes Deflate(Bytes const &raw) {
    // compressBound sizes the buffer for the worst case. compress then sets len to the real size,
    // and the buffer is trimmed to it.
    uLongf len = compressBound(uLong(raw.size()));
    Bytes z(len);
    compress(z.data(), &len, raw.data(), uLong(raw.size()));
    z.resize(len);
    return z;
}

inline Bytes Signature() {
    return {137, 80, 78, 71, 13, 10, 26, 10};
}
