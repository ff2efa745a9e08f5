#include "formats/DGPcxImage.h"

#include <cstdint>
#include <climits>
#include <cstring>
#include <new>

#include "formats/internal/DGImageLimits.h"

namespace {

// Buffered byte source. Past the end of the file every byte reads as 255, so a
// truncated file decodes to runs of 255 instead of failing.
class PcxByteReader {
public:
    explicit PcxByteReader(FILE *f) : file(f) {}
    unsigned char Next() {
        if (pos == len) {
            if (eof) return 255;
            len = fread(buf, 1, sizeof buf, file);
            pos = 0;
            if (len == 0) {
                eof = true;
                return 255;
            }
        }
        return buf[pos++];
    }
    // True once a read found no more data: every later byte reads as 0xFF.
    bool AtEnd() const { return eof && pos == len; }

private:
    FILE *file;
    unsigned char buf[65536];
    size_t pos = 0, len = 0;
    bool eof = false;
};

unsigned ReadLE16(unsigned char const *p) {
    return p[0] | (unsigned(p[1]) << 8);
}

} // namespace

DGPcxImage::DGPcxImage()
    : pixels(nullptr), width(0), height(0), bitsPerPixel(0), palette(nullptr), rowBytes(0) {}

DGPcxImage::~DGPcxImage() {
    Free();
}

void DGPcxImage::Free() {
    delete[] pixels;
    delete[] palette;
    pixels = nullptr;
    palette = nullptr;
    width = height = bitsPerPixel = rowBytes = 0;
}

bool DGPcxImage::Load(FILE *file, bool swapRedBlue) {
    try {
        if (!file) return false;
        unsigned char h[128];
        if (fread(h, 1, sizeof h, file) != sizeof h) return false;
        unsigned xMin = ReadLE16(h + 4), yMin = ReadLE16(h + 6);
        unsigned xMax = ReadLE16(h + 8), yMax = ReadLE16(h + 10);
        int planes = h[65];
        unsigned bytesPerLine = ReadLE16(h + 66);
        if (h[0] != 10 || (h[1] != 0 && h[1] != 2 && h[1] != 5) || h[2] != 1 || h[3] != 8 ||
            xMax <= xMin || yMax <= yMin || (planes != 1 && planes != 3 && planes != 4) ||
            bytesPerLine == 0 || ReadLE16(h + 68) != 1)
            return false;

        Free();
        int w = int(xMax - xMin + 1), ht = int(yMax - yMin + 1);
        uint64_t total = uint64_t(w) * uint64_t(planes) * uint64_t(ht);
        if (total > DGMaxDecodedImageBytes) return false;
        pixels = new (std::nothrow) unsigned char[total + planes];
        if (!pixels) return false;
        memset(pixels + total, 0, planes);
        width = w;
        height = ht;
        bitsPerPixel = 8 * planes;
        rowBytes = w * planes;

        // Encoders pad each plane line to bytesPerLine (an even count); the padding
        // bytes are decoded and dropped. A smaller count cannot hold the line, so the
        // line is then exactly width bytes.
        unsigned lineLen = bytesPerLine >= unsigned(w) ? bytesPerLine : unsigned(w);
        PcxByteReader in(file);
        unsigned runLeft = 0;
        unsigned char runValue = 0;
        bool pastEnd = false;
        for (int y = 0; y < ht; y++) {
            unsigned char *row = pixels + size_t(y) * size_t(rowBytes);
            if (pastEnd) {
                // Nothing but 0xFF from here on, in every plane of every row.
                memset(row, 0xFF, size_t(ht - y) * size_t(rowBytes));
                break;
            }
            for (int p = 0; p < planes; p++) {
                int c = p;
                if (swapRedBlue && planes >= 3 && p != 1 && p != 3) c = 2 - p;
                unsigned char *dst = row + c;
                unsigned x = 0;
                while (x < lineLen) {
                    if (runLeft == 0 && in.AtEnd()) {
                        // Past the end the bytes read 0xFF, 0xFF: runs of 0xFF. One
                        // endless run gives the same pixels without stepping through
                        // every padding byte of every line a header can claim.
                        runLeft = UINT_MAX;
                        runValue = 0xFF;
                        pastEnd = true;
                    }
                    if (runLeft == 0) {
                        unsigned char b = in.Next();
                        if (b < 0xC0) {
                            if (x < unsigned(w)) dst[size_t(x) * planes] = b;
                            x++;
                            continue;
                        }
                        runLeft = b & 0x3F;
                        runValue = in.Next();
                        continue;
                    }
                    // A run longer than the rest of the line carries over into the next line.
                    unsigned n = lineLen - x < runLeft ? lineLen - x : runLeft;
                    unsigned end = x + n < unsigned(w) ? x + n : unsigned(w);
                    if (planes == 1 && x < end) {
                        memset(dst + x, runValue, end - x);
                    } else {
                        for (unsigned i = x; i < end; i++)
                            dst[size_t(i) * planes] = runValue;
                    }
                    x += n;
                    runLeft -= n;
                }
            }
        }
        if (planes != 1) return true;

        palette = new (std::nothrow) unsigned char[768];
        if (!palette) return false;
        unsigned char marker = 0;
        if (fseek(file, -769, SEEK_END) != 0 || fread(&marker, 1, 1, file) != 1 || marker != 12 ||
            fread(palette, 1, 768, file) != 768)
            return false;
        return true;
    } catch (std::bad_alloc const &) {
        return false;
    }
}
