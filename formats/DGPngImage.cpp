#include "formats/DGPngImage.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <zlib.h>

#include "formats/internal/DGImageLimits.h"
#include "formats/internal/DGPngFilters.h"

namespace {

uint32_t ReadBE32(unsigned char const *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads n bytes into dst (or discards them when dst is null); false at end of file.
bool ReadOrSkip(FILE *f, unsigned char *dst, uint64_t n) {
    unsigned char scratch[4096];
    while (n > 0) {
        size_t step = dst ? size_t(n) : (n < sizeof scratch ? size_t(n) : sizeof scratch);
        if (fread(dst ? dst : scratch, 1, step, f) != step) return false;
        n -= step;
    }
    return true;
}

bool ValidPngKind(unsigned colorType, unsigned depth) {
    switch (colorType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return false;
    }
}

} // namespace

DGPngImage::DGPngImage()
    : pixels(nullptr), width(0), height(0), bitsPerPixel(0), palette(nullptr), colorType(0),
      compressionMethod(0), filterMethod(0), interlaceMethod(0), bitDepth(0), rowBytes(0) {}

DGPngImage::~DGPngImage() {
    Free();
}

void DGPngImage::Free() {
    delete[] pixels;
    delete[] palette;
    pixels = nullptr;
    palette = nullptr;
    width = height = rowBytes = 0;
    bitsPerPixel = colorType = compressionMethod = filterMethod = interlaceMethod = bitDepth = 0;
}

bool DGPngImage::ParseHeader(unsigned char const *d) {
    uint32_t w = ReadBE32(d), h = ReadBE32(d + 4);
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
    if (d[10] != 0 || d[11] != 0 || d[12] > 1 || !ValidPngKind(d[9], d[8])) return false;
    if (d[12] != 0 || (d[9] != 2 && d[9] != 6) || d[8] != 8) return false;
    unsigned bpp = d[9] == 2 ? 3 : 4;
    uint64_t total = uint64_t(w) * bpp * h;
    if (total > DGMaxDecodedImageBytes) return false;
    pixels = new (std::nothrow) unsigned char[total];
    if (!pixels) return false;
    width = int(w);
    height = int(h);
    bitDepth = d[8];
    colorType = d[9];
    compressionMethod = d[10];
    filterMethod = d[11];
    interlaceMethod = d[12];
    bitsPerPixel = (unsigned char)(bpp * 8);
    rowBytes = int(w * bpp);
    return true;
}

bool DGPngImage::Decode(unsigned char const *data, size_t size, bool swapRedBlue) {
    // Inflated row by row into two row buffers rather than in one piece: the
    // same result as a one-call uncompress into (rowBytes + 1) x height bytes
    // (any zlib error, or more data than the rows hold, fails; a stream that
    // ends early leaves zero rows), without a second image-sized buffer.
    size_t const stride = size_t(rowBytes) + 1;
    std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[2 * stride]);
    if (!rows) return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    struct Ender {
        z_stream *z;
        ~Ender() { inflateEnd(z); }
    } ender{&zs};
    zs.next_in = const_cast<Bytef *>(data);
    bool ended = false;
    size_t inputLeft = size;

    int const bpp = bitsPerPixel / 8;
    size_t const rb = size_t(rowBytes);
    for (int y = 0; y < height; y++) {
        unsigned char *in = rows.get() + (y & 1) * stride;
        zs.next_out = in;
        zs.avail_out = uInt(stride);
        while (zs.avail_out > 0 && !ended) {
            if (zs.avail_in == 0) {
                zs.avail_in = uInt(inputLeft < (1u << 30) ? inputLeft : (1u << 30));
                inputLeft -= zs.avail_in;
            }
            int r = inflate(&zs, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                ended = true;
            } else if (r != Z_OK) {
                return false;
            }
        }
        memset(zs.next_out, 0, zs.avail_out);
        unsigned char *out = pixels + size_t(y) * rb;
        unsigned char const *above = y > 0 ? out - rb : nullptr;
        DGPngUnfilterRow(in[0], in + 1, above, out, rb, bpp);
        // The row above is final once this row has used it.
        if (swapRedBlue && y > 0) DGPngSwapRedBlue(out - rb, size_t(width), bpp);
    }
    if (swapRedBlue) DGPngSwapRedBlue(pixels + (size_t(height) - 1) * rb, size_t(width), bpp);
    if (ended) return true;
    // Every row is filled: the stream must end here without a byte more.
    unsigned char extra;
    for (;;) {
        zs.next_out = &extra;
        zs.avail_out = 1;
        if (zs.avail_in == 0) {
            zs.avail_in = uInt(inputLeft < (1u << 30) ? inputLeft : (1u << 30));
            inputLeft -= zs.avail_in;
        }
        int r = inflate(&zs, Z_NO_FLUSH);
        if (zs.avail_out == 0) return false;
        if (r == Z_STREAM_END) return true;
        if (r != Z_OK) return false;
    }
}

bool DGPngImage::Load(FILE *file, bool swapRedBlue) {
    static unsigned char const signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    unsigned char sig[8];
    if (!file || fread(sig, 1, 8, file) != 8 || memcmp(sig, signature, 8) != 0) return false;
    Free();

    bool headerSeen = false, collecting = false, decoded = false, ended = false;
    std::vector<unsigned char> idat;
    uint64_t idatLimit = 0;
    for (;;) {
        unsigned char head[8];
        if (fread(head, 1, 8, file) != 8) break;
        uint32_t length = ReadBE32(head);
        if (length > 0x7FFFFFFFu) break;
        unsigned char const *type = head + 4;
        bool isIHDR = memcmp(type, "IHDR", 4) == 0;
        bool isIDAT = memcmp(type, "IDAT", 4) == 0;
        bool isIEND = memcmp(type, "IEND", 4) == 0;

        // Read the chunk whole (data and CRC) before acting on it. Image data is
        // gathered directly into one buffer; other chunks are skipped.
        unsigned char ihdr[13];
        unsigned char crc[4];
        bool ok;
        if (isIHDR && length >= 13) {
            ok = ReadOrSkip(file, ihdr, 13) && ReadOrSkip(file, nullptr, length - 13);
        } else if (isIDAT && headerSeen && !decoded) {
            if (idat.size() + uint64_t(length) > idatLimit) break;
            // Grow with the bytes that actually arrive, not with the length claimed.
            ok = true;
            for (uint32_t left = length; left > 0 && ok;) {
                size_t step = left < (1u << 20) ? left : (1u << 20);
                size_t old = idat.size();
                idat.resize(old + step);
                ok = fread(idat.data() + old, 1, step, file) == step;
                left -= uint32_t(step);
            }
        } else {
            ok = ReadOrSkip(file, nullptr, length);
        }
        if (!ok || fread(crc, 1, 4, file) != 4) break;

        if (isIHDR) {
            // Exactly one header: a second one would change the size under the decoded rows.
            if (headerSeen || length < 13 || !ParseHeader(ihdr)) break;
            headerSeen = true;
            uint64_t raw = (uint64_t(rowBytes) + 1) * uint64_t(height);
            idatLimit = raw + raw / 8 + (uint64_t(1) << 20);
            continue;
        }
        if (!headerSeen) break;
        if (isIDAT) {
            if (decoded) break;
            collecting = true;
            continue;
        }
        if (collecting) {
            if (!Decode(idat.data(), idat.size(), swapRedBlue)) break;
            decoded = true;
            collecting = false;
            std::vector<unsigned char>().swap(idat);
        }
        if (isIEND) {
            ended = true;
            break;
        }
    }
    if (decoded && ended) return true;
    Free();
    return false;
}
