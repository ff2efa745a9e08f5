/*
 * Decodes a PNG file into one block of 8-bit RGB or RGBA rows. Load checks the signature, then
 * reads each chunk whole: the IHDR chunk goes to ParseHeader, which sets the size and the raw data
 * size; PLTE and tRNS fill the shared Reading state; IDAT bytes are gathered into one buffer. At
 * the first chunk after the IDAT run, Decode inflates that buffer through RowInflater, unfilters
 * each row with DGPngUnfilterRow and turns it into output pixels with Expander. Every failure
 * leaves its reason in loadError through Fail, and Load then frees the partial image.
 */
#include "formats/DGPngImage.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <zlib.h>

#include "formats/internal/DGImageLimits.h"
#include "formats/internal/DGPngFilters.h"

namespace {

// PNG stores every integer with the most significant byte first.
uint32_t ReadBE32(unsigned char const *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Used for 16-bit samples and for tRNS colour keys.
unsigned ReadBE16(unsigned char const *p) {
    return unsigned(p[0]) << 8 | p[1];
}

// Reads n bytes into dst (or discards them when dst is null); false at end of file.
bool ReadOrSkip(FILE *f, unsigned char *dst, uint64_t n) {
    // The scratch buffer is used only when skipping; with a destination, all n bytes are read in
    // one call. Skipping 10000 bytes reads 4096, 4096, then 1808.
    unsigned char scratch[4096];
    while (n > 0) {
        size_t step = dst ? size_t(n) : (n < sizeof scratch ? size_t(n) : sizeof scratch);
        if (fread(dst ? dst : scratch, 1, step, f) != step) return false;
        n -= step;
    }
    return true;
}

// Only these pairs of colour type and bit depth get past ParseHeader, so Channels never sees types
// 1, 5 or above 6.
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

// Samples per pixel by colour type: grey 1, RGB 3, palette 1, grey and alpha 2, RGBA 4. The zeros
// for types 1 and 5 are never read, because ValidPngKind rejects those types first.
unsigned Channels(unsigned colorType) {
    static unsigned char const channels[7] = {1, 0, 3, 1, 2, 0, 4};
    return channels[colorType];
}

// One Adam7 pass (or the whole image when not interlaced): its first pixel and
// the steps between its pixels.
struct Pass {
    // x0 and y0 give the first pixel, dx and dy the column and row steps.
    int x0, y0, dx, dy;
};
constexpr Pass Whole[1] = {{0, 0, 1, 1}};
// The seven Adam7 passes in file order; together they visit each pixel once.
constexpr Pass Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Pixels a pass has along one axis, rounded up. Width 10, start 4, step 8 gives (10 - 4 + 7) / 8 =
// 1 pixel (x = 4); a start past the size gives 0.
int PassSize(int size, int start, int step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// Converting unfiltered rows to output pixels. Grey and palette samples of up
// to 8 bits go through one 256-entry table of output pixels; the others are
// read sample by sample.
enum class Kind { Table, Grey16, GreyAlpha8, GreyAlpha16, Rgb8, Rgb16, Rgba8, Rgba16 };

} // namespace

// State built up from the chunks before decoding and shared by Load, ParseHeader and Decode. Load
// allocates it on the heap.
struct DGPngImage::Reading {
    unsigned channels = 0;
    unsigned storedBits = 0; // bits per stored pixel
    // Summed by ParseHeader; Decode checks it against the compressed size, and Load bases the IDAT
    // limit on it.
    uint64_t rawBytes = 0;   // filtered rows of every pass, filter bytes included
    bool havePalette = false;
    unsigned paletteSize = 0;
    unsigned char paletteRgb[256][3] = {};
    // The constructor makes every entry opaque, so entries past the end of a short tRNS chunk stay
    // opaque.
    unsigned char paletteAlpha[256];
    bool haveTrns = false;       // a valid tRNS chunk: palette alphas or a colour key
    bool haveKey = false;        // a tRNS colour key for grey or RGB
    unsigned keyGrey = 0;        // at the stored bit depth
    unsigned keyRgb[3] = {};     // at the stored bit depth
    // Filled by Decode for Kind::Table. It always has 4 bytes per entry, but Run copies only the B
    // output bytes.
    unsigned char table[256][4]; // output bytes per sample, already in output order
    Reading() { memset(paletteAlpha, 255, sizeof paletteAlpha); }
};

namespace {

// Turns one unfiltered row of stored samples into output pixels. It writes them step bytes apart,
// so an interlace pass lands in its own columns. Decode copies the settings in from the header and
// from Reading.
struct Expander {
    Kind kind;
    unsigned depth;
    int outBpp;
    bool swap;
    bool haveKey;
    unsigned keyGrey, keyRgb[3];
    unsigned char const (*table)[4];

    template <int B>
    void Put(unsigned char *o, unsigned r, unsigned g, unsigned b, unsigned a) const {
        o[0] = (unsigned char)(swap ? b : r);
        o[1] = (unsigned char)g;
        o[2] = (unsigned char)(swap ? r : b);
        if constexpr (B == 4) o[3] = (unsigned char)a;
    }

    // One row of count pixels from s to o, step bytes apart; B output bytes per pixel.
    template <Kind K, int B>
    void Run(unsigned char const *s, size_t count, unsigned char *o, size_t step) const {
        // 8-bit table samples are whole bytes, so each byte indexes the table directly.
        if constexpr (K == Kind::Table) {
            if (depth == 8) {
                for (size_t i = 0; i < count; i++, o += step)
                    memcpy(o, table[s[i]], B);
                return;
            }
        }
        for (size_t i = 0; i < count; i++, o += step) {
            if constexpr (K == Kind::Table) {
                // Sub-byte samples are packed most significant bit first. With depth 2 and i = 5:
                // bit 10, byte s[1], shift 8 - 2 - 2 = 4, mask 3.
                size_t bit = i * depth;
                memcpy(o, table[(s[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1)], B);
            } else if constexpr (K == Kind::Grey16) {
                unsigned char const *p = s + i * 2;
                // The key is compared with the full 16-bit sample, but the output keeps only the
                // high byte p[0].
                unsigned a = haveKey && ReadBE16(p) == keyGrey ? 0 : 255;
                Put<B>(o, p[0], p[0], p[0], a);
            } else if constexpr (K == Kind::GreyAlpha8) {
                unsigned char const *p = s + i * 2;
                Put<B>(o, p[0], p[0], p[0], p[1]);
            } else if constexpr (K == Kind::GreyAlpha16) {
                unsigned char const *p = s + i * 4;
                Put<B>(o, p[0], p[0], p[0], p[2]);
            } else if constexpr (K == Kind::Rgb8) {
                unsigned char const *p = s + i * 3;
                // A key only exists when tRNS set haveTrns, and that makes the output 4 bytes
                // wide, so this alpha is never dropped.
                bool clear = haveKey && p[0] == keyRgb[0] && p[1] == keyRgb[1] && p[2] == keyRgb[2];
                Put<B>(o, p[0], p[1], p[2], clear ? 0 : 255);
            } else if constexpr (K == Kind::Rgb16) {
                unsigned char const *p = s + i * 6;
                bool clear = haveKey && ReadBE16(p) == keyRgb[0] && ReadBE16(p + 2) == keyRgb[1] &&
                             ReadBE16(p + 4) == keyRgb[2];
                // p[0], p[2] and p[4] are the high bytes of the three 16-bit samples.
                Put<B>(o, p[0], p[2], p[4], clear ? 0 : 255);
            } else if constexpr (K == Kind::Rgba8) {
                unsigned char const *p = s + i * 4;
                Put<B>(o, p[0], p[1], p[2], p[3]);
            } else {
                // Rgba16: the high byte of each of the four 16-bit samples.
                unsigned char const *p = s + i * 8;
                Put<B>(o, p[0], p[2], p[4], p[6]);
            }
        }
    }

    template <Kind K>
    void Run(unsigned char const *s, size_t count, unsigned char *o, size_t step) const {
        // The output width is chosen once per row, so the per-pixel loop is compiled separately
        // for 3 and 4 bytes.
        if (outBpp == 4) {
            Run<K, 4>(s, count, o, step);
        } else {
            Run<K, 3>(s, count, o, step);
        }
    }

    // Dispatches once per row on the kind Decode chose.
    void operator()(unsigned char const *s, size_t count, unsigned char *o, size_t step) const {
        switch (kind) {
        case Kind::Table:
            return Run<Kind::Table>(s, count, o, step);
        case Kind::Grey16:
            return Run<Kind::Grey16>(s, count, o, step);
        case Kind::GreyAlpha8:
            return Run<Kind::GreyAlpha8>(s, count, o, step);
        case Kind::GreyAlpha16:
            return Run<Kind::GreyAlpha16>(s, count, o, step);
        case Kind::Rgb8:
            return Run<Kind::Rgb8>(s, count, o, step);
        case Kind::Rgb16:
            return Run<Kind::Rgb16>(s, count, o, step);
        case Kind::Rgba8:
            return Run<Kind::Rgba8>(s, count, o, step);
        case Kind::Rgba16:
            return Run<Kind::Rgba16>(s, count, o, step);
        }
    }
};

// The image data as one zlib stream, inflated a row at a time.
class RowInflater {
public:
    // Only the input pointer is set here. avail_in starts at zero, and Feed hands the data to zlib
    // in pieces. Start must succeed before Read or EndsHere is called.
    RowInflater(unsigned char const *data, size_t size) : inputLeft(size) {
        zs.next_in = const_cast<Bytef *>(data);
    }
    ~RowInflater() {
        if (started) inflateEnd(&zs);
    }
    // Records whether inflateInit succeeded, so the destructor calls inflateEnd only on a stream
    // that was set up.
    bool Start() { return started = inflateInit(&zs) == Z_OK; }

    // Fills n bytes; what a stream that ended early did not reach is zero.
    // False on a zlib error or when the data runs out inside the stream.
    bool Read(unsigned char *out, size_t n) {
        zs.next_out = out;
        zs.avail_out = uInt(n);
        // Each turn refills the input when zlib has used it up. The loop stops when the row is
        // full or the stream has ended.
        while (zs.avail_out > 0 && !ended) {
            Feed();
            int r = inflate(&zs, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                ended = true;
            } else if (r != Z_OK) {
                // Z_BUF_ERROR with no input left means the compressed data simply ran out.
                // Decode's damaged lambda then reports a short file rather than zlib damage.
                cutShort = r == Z_BUF_ERROR && zs.avail_in == 0 && inputLeft == 0;
                return false;
            }
        }
        // The row buffers are reused from row to row, so without this zeroing the bytes of an
        // earlier row would remain.
        memset(zs.next_out, 0, zs.avail_out);
        return true;
    }

    // After the last row: true when the stream ends without a byte more.
    bool EndsHere() {
        if (ended) return true;
        unsigned char extra;
        for (;;) {
            zs.next_out = &extra;
            zs.avail_out = 1;
            Feed();
            int r = inflate(&zs, Z_NO_FLUSH);
            // Any byte produced here is data beyond the last row. Running out of input without
            // Z_STREAM_END also returns false.
            if (zs.avail_out == 0) return false;
            if (r == Z_STREAM_END) return true;
            if (r != Z_OK) return false;
        }
    }

private:
    void Feed() {
        if (zs.avail_in == 0) {
            // avail_in is a uInt, so the input is passed in pieces of at most 1 GiB. A 3 GiB
            // buffer takes three pieces.
            zs.avail_in = uInt(inputLeft < (1u << 30) ? inputLeft : (1u << 30));
            inputLeft -= zs.avail_in;
        }
    }

public:
    // Public so that Decode can choose its error message.
    bool cutShort = false;

private:
    z_stream zs{};
    size_t inputLeft;
    bool started = false;
    bool ended = false;
};

} // namespace

// loadError starts zero-filled, so GetLoadError returns an empty string before any Load.
DGPngImage::DGPngImage()
    : pixels(nullptr), width(0), height(0), bitsPerPixel(0), palette(nullptr), colorType(0),
      compressionMethod(0), filterMethod(0), interlaceMethod(0), bitDepth(0),
      rowBytes(0), loadError{} {}

DGPngImage::~DGPngImage() {
    Free();
}

// Resets every image field so that a failed Load leaves an empty image. loadError is kept, so the
// reason for the failure survives.
void DGPngImage::Free() {
    delete[] pixels;
    delete[] palette;
    pixels = nullptr;
    palette = nullptr;
    width = height = rowBytes = 0;
    bitsPerPixel = colorType = compressionMethod = filterMethod = interlaceMethod = bitDepth = 0;
}

// The message is cut to the size of loadError. Fail always returns false, so callers can write
// return Fail(...).
bool DGPngImage::Fail(char const *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(loadError, sizeof loadError, format, args);
    va_end(args);
    return false;
}

// d is the first 13 bytes of the IHDR chunk: width, height, bit depth, colour type, compression,
// filter, interlace.
bool DGPngImage::ParseHeader(unsigned char const *d, Reading &r) {
    uint32_t w = ReadBE32(d), h = ReadBE32(d + 4);
    // Width and height must fit the int fields.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
        return Fail("invalid image size %ux%u", w, h);
    if (d[10] != 0) return Fail("unknown compression method %u", d[10]);
    if (d[11] != 0) return Fail("unknown filter method %u", d[11]);
    if (d[12] > 1) return Fail("unknown interlace method %u", d[12]);
    if (!ValidPngKind(d[9], d[8]))
        return Fail("unsupported colour type %u with bit depth %u", d[9], d[8]);
    // The smallest output the header allows; a tRNS chunk may still add alpha.
    unsigned outBytes = (d[9] & 4) ? 4 : 3;
    // Each factor is below 2^31 and outBytes is at most 4, so the product stays below 2^64.
    if (uint64_t(w) * outBytes * h > DGMaxDecodedImageBytes)
        return Fail("image of %ux%u pixels is larger than 256 MiB decoded", w, h);
    width = int(w);
    height = int(h);
    bitDepth = d[8];
    colorType = d[9];
    compressionMethod = d[10];
    filterMethod = d[11];
    interlaceMethod = d[12];
    r.channels = Channels(colorType);
    r.storedBits = r.channels * bitDepth;
    // Every row of every pass stores its packed samples plus one filter byte. A 10-pixel 8-bit RGB
    // row is (10 * 24 + 7) / 8 + 1 = 31 bytes, so 4 rows give 124. Empty passes add nothing, not
    // even filter bytes.
    Pass const *passes = interlaceMethod ? Adam7 : Whole;
    for (int p = 0; p < (interlaceMethod ? 7 : 1); p++) {
        uint64_t pw = uint64_t(PassSize(width, passes[p].x0, passes[p].dx));
        uint64_t ph = uint64_t(PassSize(height, passes[p].y0, passes[p].dy));
        if (pw && ph) r.rawBytes += ((pw * r.storedBits + 7) / 8 + 1) * ph;
    }
    return true;
}

bool DGPngImage::Decode(unsigned char const *data, size_t size, bool swapRedBlue, Reading &r) {
    // Decode runs at the first chunk after the IDAT run, so PLTE and tRNS have already been seen
    // by then.
    if (colorType == 3 && !r.havePalette) return Fail("palette image without a PLTE chunk");
    // A tRNS chunk (palette alphas or a colour key) gives the image alpha.
    bool const alpha = (colorType & 4) || r.haveTrns;
    int const outBpp = alpha ? 4 : 3;
    // Checked again because a tRNS chunk may have raised the output from 3 to 4 bytes per pixel.
    uint64_t total = uint64_t(width) * uint64_t(outBpp) * uint64_t(height);
    if (total > DGMaxDecodedImageBytes)
        return Fail("image of %dx%d pixels is larger than 256 MiB decoded", width, height);
    // Deflate codes at most 258 bytes in two bits (1032 per byte): image data
    // too short to hold every row is refused before the image is allocated.
    if (r.rawBytes / 1032 > size) return Fail("image data ends before the last row");
    pixels = new (std::nothrow) unsigned char[total];
    if (!pixels) return Fail("out of memory");
    bitsPerPixel = (unsigned char)(outBpp * 8);
    rowBytes = width * outBpp;

    RowInflater z(data, size);
    if (!z.Start()) return Fail("out of memory");
    // Filters work on whole bytes: sub-byte pixels filter as 1-byte ones.
    int const filterBpp = r.storedBits < 8 ? 1 : int(r.storedBits / 8);
    size_t const rb = size_t(rowBytes);
    auto const damaged = [&] {
        return Fail(z.cutShort ? "image data ends before the last row"
                               : "damaged image data (zlib)");
    };

    // 8-bit RGB and RGBA without interlacing or a colour key are stored as the
    // engine wants them: rows are unfiltered straight into place.
    if (interlaceMethod == 0 && bitDepth == 8 && (colorType == 6 || (colorType == 2 && !alpha))) {
        // Two row buffers alternate by row parity. Each holds the filter byte followed by the row.
        size_t const stride = rb + 1;
        std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[2 * stride]);
        if (!rows) return Fail("out of memory");
        for (int y = 0; y < height; y++) {
            unsigned char *in = rows.get() + (y & 1) * stride;
            if (!z.Read(in, stride)) return damaged();
            unsigned char *out = pixels + size_t(y) * rb;
            // The row above is read from pixels, already unfiltered. The first row has none.
            unsigned char const *above = y > 0 ? out - rb : nullptr;
            DGPngUnfilterRow(in[0], in + 1, above, out, rb, outBpp);
            // The row above is final once this row has used it.
            if (swapRedBlue && y > 0) DGPngSwapRedBlue(out - rb, size_t(width), outBpp);
        }
        // The last row has no later row that needs it, so it is swapped after the loop.
        if (swapRedBlue)
            DGPngSwapRedBlue(pixels + (size_t(height) - 1) * rb, size_t(width), outBpp);
        // Trailing data inside the zlib stream fails the load.
        return z.EndsHere() ? true : Fail("more image data than the image holds");
    }

    // Settings copied from the header and from the tRNS state.
    Expander expand{};
    expand.depth = bitDepth;
    expand.outBpp = outBpp;
    expand.swap = swapRedBlue;
    expand.haveKey = r.haveKey;
    expand.keyGrey = r.keyGrey;
    memcpy(expand.keyRgb, r.keyRgb, sizeof expand.keyRgb);
    expand.table = r.table;
    // Palette and grey samples of up to 8 bits have at most 256 values, so each value is converted
    // once, here.
    if (colorType == 3 || (colorType == 0 && bitDepth <= 8)) {
        expand.kind = Kind::Table;
        unsigned const levels = 1u << bitDepth;
        for (unsigned v = 0; v < 256; v++) {
            unsigned char *t = r.table[v];
            unsigned cr, cg, cb, ca;
            if (colorType == 3) {
                // Indices past the palette show black, as libpng shows them.
                bool inside = v < r.paletteSize;
                cr = inside ? r.paletteRgb[v][0] : 0;
                cg = inside ? r.paletteRgb[v][1] : 0;
                cb = inside ? r.paletteRgb[v][2] : 0;
                ca = r.paletteAlpha[v];
            } else {
                // Grey is scaled to 0..255: at depth 2, levels is 4 and v = 1 gives 1 * 255 / 3 =
                // 85. Values of levels and above cannot occur at that depth.
                cr = cg = cb = v < levels ? v * 255 / (levels - 1) : 0;
                // Load masked keyGrey to the bit depth, so it compares directly with v.
                ca = r.haveKey && v == r.keyGrey ? 0 : 255;
            }
            // The red and blue swap is stored in the table, so Run only copies bytes.
            t[0] = (unsigned char)(swapRedBlue ? cb : cr);
            t[1] = (unsigned char)cg;
            t[2] = (unsigned char)(swapRedBlue ? cr : cb);
            t[3] = (unsigned char)ca;
        }
    } else {
        // Grey reaches this branch only at 16 bits.
        bool const deep = bitDepth == 16;
        switch (colorType) {
        case 0:
            expand.kind = Kind::Grey16;
            break;
        case 2:
            expand.kind = deep ? Kind::Rgb16 : Kind::Rgb8;
            break;
        case 4:
            expand.kind = deep ? Kind::GreyAlpha16 : Kind::GreyAlpha8;
            break;
        // Only colour type 6 is left here, because ValidPngKind rejects the other types.
        default:
            expand.kind = deep ? Kind::Rgba16 : Kind::Rgba8;
            break;
        }
    }

    // Each pass is a small image of its own, filtered row by row.
    size_t const maxStored = (size_t(width) * r.storedBits + 7) / 8;
    // Three buffers: in holds the raw row with its filter byte, and cur and prev hold unfiltered
    // rows. Each is sized for a full-width row, which is the widest any pass can be.
    std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[3 * (maxStored + 1)]);
    if (!rows) return Fail("out of memory");
    unsigned char *in = rows.get();
    unsigned char *cur = in + maxStored + 1, *prev = cur + maxStored + 1;
    Pass const *passes = interlaceMethod ? Adam7 : Whole;
    for (int p = 0; p < (interlaceMethod ? 7 : 1); p++) {
        Pass const &ps = passes[p];
        int const pw = PassSize(width, ps.x0, ps.dx), ph = PassSize(height, ps.y0, ps.dy);
        if (pw == 0 || ph == 0) continue;
        // Packed bytes in one row of this pass, without the filter byte.
        size_t const stored = (size_t(pw) * r.storedBits + 7) / 8;
        for (int j = 0; j < ph; j++) {
            if (!z.Read(in, stored + 1)) return damaged();
            // Each pass starts its filtering afresh, so its first row has no row above.
            DGPngUnfilterRow(in[0], in + 1, j > 0 ? prev : nullptr, cur, stored, filterBpp);
            // Row j of the pass is image row y0 + j * dy, starting at column x0. For pass 3 (x0 4,
            // dy 8), j = 1 is row 8 at column 4, and its pixels are 8 * outBpp bytes apart.
            unsigned char *out = pixels + size_t(ps.y0 + j * ps.dy) * rb + size_t(ps.x0) * outBpp;
            expand(cur, size_t(pw), out, size_t(ps.dx) * outBpp);
            // The row just unfiltered becomes the row above for the next one.
            std::swap(cur, prev);
        }
    }
    // Trailing data inside the zlib stream fails the load.
    return z.EndsHere() ? true : Fail("more image data than the image holds");
}

bool DGPngImage::Load(FILE *file, bool swapRedBlue) {
    try {
        // The fixed eight-byte PNG signature.
        static unsigned char const signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        loadError[0] = 0;
        unsigned char sig[8];
        if (!file) return Fail("no file");
        if (fread(sig, 1, 8, file) != 8 || memcmp(sig, signature, 8) != 0)
            return Fail("not a PNG file (no PNG signature)");
        // Called only after the signature matches, so a file without it fails and leaves any
        // earlier image in place.
        Free();

        std::unique_ptr<Reading> r(new (std::nothrow) Reading);
        if (!r) return Fail("out of memory");
        // collecting means an IDAT run has started and has not been decoded yet.
        bool headerSeen = false, collecting = false, decoded = false, ended = false;
        std::vector<unsigned char> idat;
        // Set when IHDR is parsed; until then IDAT chunks are not gathered.
        uint64_t idatLimit = 0;
        for (;;) {
            unsigned char head[8];
            if (fread(head, 1, 8, file) != 8) {
                Fail(headerSeen ? "file ends before the IEND chunk"
                                : "file ends before the image header");
                break;
            }
            uint32_t length = ReadBE32(head);
            // PNG caps chunk lengths at 2^31 - 1.
            if (length > 0x7FFFFFFFu) {
                Fail("invalid chunk length");
                break;
            }
            unsigned char const *type = head + 4;
            bool isIHDR = memcmp(type, "IHDR", 4) == 0;
            bool isIDAT = memcmp(type, "IDAT", 4) == 0;
            bool isIEND = memcmp(type, "IEND", 4) == 0;
            bool isPLTE = memcmp(type, "PLTE", 4) == 0;
            bool istRNS = memcmp(type, "tRNS", 4) == 0;

            // Read the chunk whole (data and CRC) before acting on it. Image data is
            // gathered directly into one buffer; the small chunks the decoder needs
            // are kept; other chunks are skipped.
            unsigned char small[768];
            // Only the first 13 bytes of IHDR are kept. PLTE and tRNS are kept up to 768 bytes
            // (256 RGB entries); longer ones are skipped here and later fail or are ignored, so
            // small is never read beyond what was filled.
            bool keep = (isIHDR && length >= 13) || ((isPLTE || istRNS) && length <= sizeof small);
            unsigned char crc[4];
            bool ok;
            if (keep) {
                uint32_t n = isIHDR ? 13 : length;
                // IHDR bytes past the first 13 are skipped.
                ok = ReadOrSkip(file, small, n) && ReadOrSkip(file, nullptr, length - n);
            } else if (isIDAT && headerSeen && !decoded) {
                // A 100x100 8-bit RGB image has 30100 raw bytes, so its limit is 30100 + 3762 +
                // 1048576 bytes.
                if (idat.size() + uint64_t(length) > idatLimit) {
                    Fail("more compressed image data than an image of this size needs");
                    break;
                }
                // Grow with the bytes that actually arrive, not with the length claimed.
                ok = true;
                try {
                    // Reading 1 MiB at a time makes a false length fail at end of file, before it
                    // can cause a huge allocation.
                    for (uint32_t left = length; left > 0 && ok;) {
                        size_t step = left < (1u << 20) ? left : (1u << 20);
                        size_t old = idat.size();
                        idat.resize(old + step);
                        ok = fread(idat.data() + old, 1, step, file) == step;
                        left -= uint32_t(step);
                    }
                } catch (std::bad_alloc const &) {
                    Fail("out of memory");
                    break;
                }
            } else {
                ok = ReadOrSkip(file, nullptr, length);
            }
            // The CRC is read but not checked.
            if (!ok || fread(crc, 1, 4, file) != 4) {
                Fail("file ends inside a %.4s chunk", reinterpret_cast<char const *>(type));
                break;
            }

            if (isIHDR) {
                // Exactly one header: a second one would change the size under the decoded rows.
                if (headerSeen) {
                    Fail("more than one IHDR chunk");
                    break;
                }
                if (length < 13) {
                    Fail("IHDR chunk too short");
                    break;
                }
                if (!ParseHeader(small, *r)) break;
                headerSeen = true;
                // Room for 1/8 above the raw size plus 1 MiB of deflate overhead.
                idatLimit = r->rawBytes + r->rawBytes / 8 + (uint64_t(1) << 20);
                continue;
            }
            // Any chunk before IHDR fails.
            if (!headerSeen) {
                Fail("first chunk is not IHDR");
                break;
            }
            if (isIDAT) {
                if (decoded) {
                    Fail("IDAT chunks are not consecutive");
                    break;
                }
                // Consecutive IDAT chunks all add to the one buffer.
                collecting = true;
                continue;
            }
            // The first chunk after the IDAT run decodes all the gathered data at once.
            if (collecting) {
                if (!Decode(idat.data(), idat.size(), swapRedBlue, *r)) break;
                decoded = true;
                collecting = false;
                // Swapping with an empty vector releases the buffer's capacity, which clear would
                // keep.
                std::vector<unsigned char>().swap(idat);
            }
            // Palette and transparency count only before the image data; elsewhere
            // (or malformed, for the tRNS) they are ignored as libpng ignores them.
            if (isPLTE && colorType == 3 && !decoded && !collecting) {
                // A duplicate PLTE chunk fails, and so does one with more entries than the bit
                // depth can index: a 4-bit image allows at most 16.
                if (r->havePalette || length == 0 || length % 3 != 0 || length / 3 > 256u ||
                    length / 3 > (1u << bitDepth)) {
                    Fail("invalid PLTE chunk");
                    break;
                }
                r->havePalette = true;
                r->paletteSize = length / 3;
                memcpy(r->paletteRgb, small, length);
            } else if (istRNS && !decoded && !collecting) {
                // A tRNS chunk before PLTE, or one with more alphas than palette entries, is
                // ignored.
                if (colorType == 3 && r->havePalette && length <= r->paletteSize) {
                    memcpy(r->paletteAlpha, small, length);
                    r->haveTrns = true;
                } else if (colorType == 0 && length == 2) {
                    r->haveTrns = r->haveKey = true;
                    // The key is masked to the bit depth: at depth 4, a key of 0x00F3 becomes 3.
                    r->keyGrey = ReadBE16(small) & ((1u << bitDepth) - 1);
                } else if (colorType == 2 && length == 6) {
                    r->haveTrns = r->haveKey = true;
                    for (int c = 0; c < 3; c++)
                        r->keyRgb[c] = ReadBE16(small + 2 * c) & ((1u << bitDepth) - 1);
                }
            }
            // IEND is not an IDAT chunk, so a preceding IDAT run has already been decoded when
            // control reaches here.
            if (isIEND) {
                ended = true;
                if (!decoded) Fail("no image data (IDAT chunk)");
                break;
            }
        }
        // Success needs both the decoded image and the IEND chunk.
        if (decoded && ended) {
            loadError[0] = 0;
            return true;
        }
        Free();
        return false;
    } catch (std::bad_alloc const &) {
        return Fail("not enough memory");
    }
}
