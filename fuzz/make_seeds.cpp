// Writes small valid files of every kind the fuzzers read, made by the
// library's own writers (or built here for the image formats, which have none):
//   make_seeds OUTDIR   ->  OUTDIR/{tileset,level,huffman,pcx,png,text,font,rip,engine_*}/seed-N
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <zlib.h>

#include "formats/DGPcxImage.h"
#include "formats/DGPngImage.h"
#include "formats/DHuffman.h"
#include "formats/DLevel.h"
#include "formats/TSClass.h"
#include "fuzz/FuzzEngine.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// This is the root that Save writes under; main sets it before any writer runs.
fs::path outDir;
// It is raised for every refused, failed or unwritten seed, and main exits with 1 when it is not
// zero.
int failures = 0;

// A seed the reader refuses would only teach the fuzzer the failure paths.
bool Reads(std::string const &kind, Bytes const &b) {
    // fmemopen gives the readers a FILE over the bytes, opened for reading only.
    FILE *f = fmemopen(const_cast<unsigned char *>(b.data()), b.size(), "rb");
    if (!f) return false;
    bool ok = false;
    if (kind == "tileset") {
        TSClass set;
        ok = set.ReadTileSet(f);
    } else if (kind == "level") {
        DLevel level;
        // The same four tile sets that Levels registers are added here, so a level that refers to
        // one can resolve it on read.
        for (auto ts : {DTileSetInfo(0, 50), DTileSetInfo(1, 1), DTileSetInfo(4, 65535),
                        DTileSetInfo(7, 300)})
            level.AddTileSet(ts);
        ok = level.Read(f);
    } else if (kind == "huffman") {
        DHuffman codec;
        codec.UseFile(f);
        ok = codec.DecodeData();
        // The decoded items are freed at once; only whether decoding succeeded matters.
        codec.FreeAllDataItems();
    } else if (kind == "pcx") {
        DGPcxImage img;
        ok = img.Load(f, false);
    } else if (kind == "png") {
        DGPngImage img;
        ok = img.Load(f, false);
    } else if (kind == "font") {
        FuzzFontImage img;
        MemoryFont font(nullptr);
        // A font seed is parsed from the raw bytes, not the FILE: the font is set up from the
        // parsed header fields, and the seed counts as read when Build returns no error.
        if (img.Parse(b.data(), b.size())) {
            font.Set(nullptr, 0, static_cast<DGFontType>(img.type),
                     img.variable ? DGFontStyleVariable : DGFontStyleFixed, img.charWidth,
                     img.charHeight, FuzzFontImage::SeparatorColor, img.secondary);
            ok = !font.Build(img.primaryBytes.data(), img.pitch, img.width, img.height,
                             img.secondary ? img.secondaryBytes.data() : nullptr)
                      .IsError();
        }
    } else if (kind == "text" || kind == "rip" || kind.rfind("engine_", 0) == 0) {
        ok = true; // every string is text, every rip input an image; the engine harnesses take
                   // refusals too
    }
    fclose(f);
    return ok;
}

// A seed is stored under outDir/kind only if Reads accepts it, as the lowest seed-N not yet taken,
// so repeated saves of one kind are numbered 0, 1, 2 and so on.
void Save(char const *kind, Bytes const &b) {
    if (!Reads(kind, b)) {
        fprintf(stderr, "make_seeds: a %s seed does not read back\n", kind);
        failures++;
        return;
    }
    fs::path dir = outDir / kind;
    fs::create_directories(dir);
    int n = 0;
    while (fs::exists(dir / ("seed-" + std::to_string(n))))
        n++;
    FILE *f = fopen((dir / ("seed-" + std::to_string(n))).c_str(), "wb");
    // A failed open or a short write counts as a failure but does not stop the run.
    if (!f || fwrite(b.data(), 1, b.size(), f) != b.size()) failures++;
    if (f) fclose(f);
}

// Runs a writer on a memory stream and keeps what it wrote.
template <class Fn> void Write(char const *kind, Fn fn) {
    // open_memstream grows buf as the writer writes, and buf and len are only final after fclose,
    // so the bytes are copied after it.
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    bool ok = f && fn(f);
    if (f) fclose(f);
    if (ok)
        Save(kind, Bytes(buf, buf + len));
    else {
        fprintf(stderr, "make_seeds: a %s writer failed\n", kind);
        failures++;
    }
    // buf is freed on every path; when the open failed it is still null.
    free(buf);
}

// Four tile sets of different edge, depth and counts are built through TSClass itself and saved.
void TileSets() {
    struct Shape {
        int id, w, h, depth, tiles, anims;
    };
    // The fields are ID, tile width and height, colour depth, tile count and animation set count;
    // 4 by 4 is the smallest edge the tile set harness accepts.
    for (Shape s : {Shape{5, 16, 16, 8, 3, 1}, Shape{2, 4, 4, 8, 1, 0}, Shape{9, 12, 6, 24, 2, 1},
                    Shape{0, 8, 8, 24, 4, 2}}) {
        TSClass set;
        if (!set.New(s.id, s.w, s.h, s.depth)) {
            failures++;
            continue;
        }
        TSTilesClass *tiles = set.GetTiles();
        int g = tiles->GetGraphicSize(), a = tiles->GetAlphaMaskSize();
        // Only 8-bit sets carry a palette: 768 bytes for 256 entries of three, each i * 7 wrapped
        // to a byte.
        if (s.depth == 8) {
            for (int i = 0; i < 256 * 3; i++)
                tiles->GetPalette()[i] = static_cast<unsigned char>(i * 7);
        }
        Bytes graphic(static_cast<size_t>(g)), alpha(static_cast<size_t>(a));
        for (int t = 0; t < s.tiles; t++) {
            for (int i = 0; i < g; i++)
                graphic[size_t(i)] = static_cast<unsigned char>((i / 3 + t * 5) % 11);
            for (int i = 0; i < a; i++)
                alpha[size_t(i)] = i % s.w < s.w / 2 ? 255 : 0;
            // A new set already holds tile 0, so the first tile only replaces its graphic and
            // keeps its alpha; later tiles are added with a null solidity mask, which the next
            // line replaces.
            if (t == 0)
                tiles->GetTile(0)->ChangeGraphicData(graphic.data());
            else
                tiles->Add(graphic.data(), alpha.data(), nullptr);
            // The standard masks cycle through indices 0 to 9.
            tiles->GetTile(t)->ChangeSolidityMask(set.GetStandardMask(t % 10));
        }
        for (int i = 0; i < s.anims; i++) {
            // A fresh animation set is used with a frame already at index 1: that frame is set
            // from the last tile index and 4 + i, and one more frame is added.
            TSAnimSetClass *anim = set.GetAnimSets()->Add();
            anim->GetAnimTile(1)->Set(s.tiles - 1, 4 + i);
            anim->Add(0, 2);
        }
        Write("tileset", [&](FILE *f) { return set.SaveTileSet(f); });
    }
}

// Four levels are made, each on one of the registered tile sets; their layers are filled with a
// pattern and each level is saved.
void Levels() {
    // The tile sets the level harness registers.
    struct Shape {
        int id, ts;
        unsigned w, h, layers;
    };
    // The fields are level ID, tile set ID, width, height and layer count; the last shape is a
    // single column four rows high.
    for (Shape s : {Shape{3, 0, 10, 8, 2}, Shape{1, 4, 5, 3, 1}, Shape{8, 7, 33, 2, 3},
                    Shape{2, 1, 1, 4, 1}}) {
        DLevel level;
        for (auto ts : {DTileSetInfo(0, 50), DTileSetInfo(1, 1), DTileSetInfo(4, 65535),
                        DTileSetInfo(7, 300)})
            level.AddTileSet(ts);
        if (!level.New(s.id, s.ts, s.w, s.h, s.layers)) {
            failures++;
            continue;
        }
        // Tile indices are taken modulo this count so that each one names a tile the set has.
        int count = level.GetTileSet(s.ts)->GetNumTiles();
        for (unsigned i = 0; i < s.layers; i++) {
            DLayer *l = level.GetLayers()->GetLayer(int(i));
            // Cells where (r + c + i) % 3 is zero stay unset, leaving gaps. The others take the
            // tile index in the high 16 bits and (c * 5 + i) in the low 16: with r = 0, c = 1, i =
            // 0, w = 10 and 50 tiles that is 1 << 16 | 5 = 0x00010005.
            for (unsigned r = 0; r < s.h; r++)
                for (unsigned c = 0; c < s.w; c++)
                    if ((r + c + i) % 3)
                        l->SetTile(int(c), int(r),
                                   unsigned((r * s.w + c) % unsigned(count)) << 16 |
                                       ((c * 5 + i) & 0xFFFF));
            // Only the second layer gets a settings block and a relative offset, so only levels
            // with two or more layers write them.
            if (i == 1) {
                unsigned *block = new unsigned[4]{0x00000403u, 1, 2, 3};
                l->SetSettings(block);
                l->ChangeRelativeOffset(DPoint(2.0f, -3.0f));
            }
        }
        // The initial view is set to the last column of the top row.
        level.GetHeader()->ChangeInitialView(s.w - 1, 0);
        Write("level", [&](FILE *f) { return level.Write(f); });
    }
}

// Streams are encoded for each block size from buffers of four byte patterns, giving items that
// are long, short, empty and highly repetitive.
void HuffmanStreams() {
    struct Shape {
        int block;
        std::vector<std::pair<int, int>> items; // (bytes, segment length)
        int pattern;
    };
    // The third item of the second shape has zero bytes, so an empty item is encoded too.
    std::vector<Shape> shapes = {
        {0, {{64, 8}, {16, 16}}, 0}, {1, {{256, 16}, {12, 3}, {0, 1}}, 1}, {2, {{96, 12}}, 2},
        {3, {{48, 4}, {24, 8}}, 0},  {4, {{128, 4}, {64, 16}, {4, 1}}, 1}, {0, {{1024, 64}}, 3},
        {1, {{200, 200}}, 3},
    };
    for (Shape &s : shapes) {
        std::vector<Bytes> bufs;
        DHuffman codec(static_cast<DHuffmanBlockSize>(s.block));
        for (auto [bytes, seg] : s.items) {
            Bytes b(static_cast<size_t>(bytes));
            for (size_t i = 0; i < b.size(); i++) {
                switch (s.pattern) {
                case 0:
                    // Pattern 0 repeats 0 to 4.
                    b[i] = static_cast<unsigned char>(i % 5);
                    break;
                case 1:
                    // Pattern 1 wraps to a byte, which spreads the values widely.
                    b[i] = static_cast<unsigned char>(i * 37 + (i >> 3));
                    break;
                case 2:
                    b[i] = static_cast<unsigned char>(i / 16);
                    break; // long runs
                default:
                    // In every 97 bytes the first 60 are 7, giving one dominant symbol.
                    b[i] = i % 97 < 60 ? 7 : static_cast<unsigned char>(i);
                    break;
                }
            }
            bufs.push_back(std::move(b));
        }
        // UseData gets raw pointers into bufs, which stays alive until EncodeData runs inside
        // Write; each item's segment length comes from the shape.
        for (size_t i = 0; i < bufs.size(); i++)
            codec.UseData(reinterpret_cast<char *>(bufs[i].data()), int(bufs[i].size()),
                          s.items[i].second);
        // The codec writes into the memory stream that Write opens.
        Write("huffman", [&](FILE *f) {
            codec.UseFile(f);
            return codec.EncodeData();
        });
    }
}

// The value is stored low byte first, as the PCX header stores its 16-bit fields.
void Le16(Bytes &b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// A run-length encoded PCX: each plane line is bytesPerLine long (width
// rounded up to even), runs used for repeats and for bytes of 0xC0 and up.
Bytes Pcx(int w, int h, int planes, bool withPalette) {
    // The 128-byte header is zero except the fields set below: offsets 8 and 10 hold the last
    // column and row (w - 1, h - 1), 65 the plane count and 66 the line length.
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    Le16(b, 4, 0);
    Le16(b, 6, 0);
    Le16(b, 8, unsigned(w - 1));
    Le16(b, 10, unsigned(h - 1));
    b[65] = static_cast<unsigned char>(planes);
    // w is rounded up to even: 5 gives 6 and 70 stays 70, and the padding byte stays 0.
    int line = (w + 1) & ~1;
    Le16(b, 66, unsigned(line));
    Le16(b, 68, 1);
    for (int y = 0; y < h; y++) {
        for (int p = 0; p < planes; p++) {
            Bytes raw(size_t(line), 0);
            // The first w / 3 pixels of each plane are 0xE0 + p, at or above 0xC0, so they must go
            // out as runs; the rest vary with x, y and the plane.
            for (int x = 0; x < w; x++)
                raw[size_t(x)] =
                    static_cast<unsigned char>(x < w / 3 ? 0xE0 + p : x * 9 + y + p * 50);
            for (size_t x = 0; x < raw.size();) {
                size_t n = 1;
                // A run stops at 63 because the count sits in the low six bits of a byte whose top
                // two bits are set.
                while (x + n < raw.size() && raw[x + n] == raw[x] && n < 63)
                    n++;
                // A single byte of 0xC0 or more would read as a count, so it is also written as a
                // run of 1: in Pcx(5, ...) pixel 0 is 0xE0 and is written as 0xC1 0xE0.
                if (n > 1 || raw[x] >= 0xC0) {
                    b.push_back(static_cast<unsigned char>(0xC0 | n));
                    b.push_back(raw[x]);
                } else {
                    b.push_back(raw[x]);
                }
                x += n;
            }
        }
    }
    // A marker byte and a 768-byte palette of falling values follow the image data.
    if (withPalette) {
        b.push_back(12);
        for (int i = 0; i < 768; i++)
            b.push_back(static_cast<unsigned char>(255 - i % 256));
    }
    return b;
}

// The value is written big-endian, as PNG stores its integers.
void Put32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(v >> s));
}

// A chunk is its length, a four-byte type, the data and a CRC-32 over type and data, so the type
// is copied in front of the data before crc32 runs.
void Chunk(Bytes &png, char const *type, Bytes const &data) {
    Put32(png, uint32_t(data.size()));
    Bytes td(type, type + 4);
    td.insert(td.end(), data.begin(), data.end());
    png.insert(png.end(), td.begin(), td.end());
    Put32(png, uint32_t(crc32(0, td.data(), uInt(td.size()))));
}

// A PNG whose rows cycle through the five filters (in each Adam7 pass when
// interlaced); the image data is split over idatParts chunks, with an
// ancillary chunk before it. Palette images get a PLTE; trns adds a tRNS fitting
// the colour type.
Bytes Png(int w, int h, int colorType, int idatParts, int depth = 8, int interlace = 0,
          bool trns = false) {
    // This gives samples per pixel for each colour type; indices 1 and 5 are not colour types and
    // give 0. RGB at 16 bits is 3 * 16 = 48 bits per pixel.
    static int const channels[7] = {1, 0, 3, 1, 2, 0, 4};
    int const bits = channels[colorType] * depth;
    // Each pass is {x start, y start, x step, y step}; without interlacing a single pass covers
    // every pixel.
    static int const adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static int const whole[1][4] = {{0, 0, 1, 1}};
    Bytes raw;
    for (int p = 0; p < (interlace ? 7 : 1); p++) {
        int const *ps = interlace ? adam7[p] : whole[0];
        // A pass's width counts the columns from its start at its step, rounded up: for w = 9,
        // pass {0, 0, 8, 8} has (9 + 7) / 8 = 2 columns and pass {4, 0, 8, 8} has (5 + 7) / 8 = 1.
        int pw = w > ps[0] ? (w - ps[0] + ps[2] - 1) / ps[2] : 0;
        int ph = h > ps[1] ? (h - ps[1] + ps[3] - 1) / ps[3] : 0;
        // A pass with no columns adds no rows, not even filter bytes.
        if (!pw) continue;
        for (int y = 0; y < ph; y++) {
            // Each row is a filter type cycling 0 to 4, then its packed bytes, whose values are
            // arbitrary; an 11-wide row at 2 bits takes (22 + 7) / 8 = 3 bytes.
            raw.push_back(static_cast<unsigned char>(y % 5));
            for (int i = 0; i < (pw * bits + 7) / 8; i++)
                raw.push_back(static_cast<unsigned char>(i * 13 + y * 7));
        }
    }
    // compressBound sizes the buffer for the worst case; compress sets len to the real size, and
    // the resize keeps only that.
    uLongf len = compressBound(uLong(raw.size()));
    Bytes z(len);
    compress(z.data(), &len, raw.data(), uLong(raw.size()));
    z.resize(len);

    Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes ihdr;
    Put32(ihdr, uint32_t(w));
    Put32(ihdr, uint32_t(h));
    // After width and height, IHDR holds depth, colour type, compression, filter and interlace.
    for (int v : {depth, colorType, 0, 0, interlace})
        ihdr.push_back(static_cast<unsigned char>(v));
    Chunk(png, "IHDR", ihdr);
    // An ancillary text chunk comes before any image data.
    Chunk(png, "tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'd', 'g'});
    if (colorType == 3) {
        Bytes plte;
        // The palette has 2 to the power depth entries of three bytes each: depth 2 gives 12
        // bytes.
        for (int i = 0; i < (1 << depth) * 3; i++)
            plte.push_back(static_cast<unsigned char>(i * 29));
        Chunk(png, "PLTE", plte);
    }
    // Palette images get two alpha entries; RGB gets a six-byte zero key, and other colour types a
    // two-byte one.
    if (trns) Chunk(png, "tRNS", colorType == 3 ? Bytes{0, 128} : Bytes(colorType == 2 ? 6 : 2, 0));
    // Each IDAT chunk holds the size divided by the part count, rounded up, and the last takes the
    // rest: 45 bytes over 2 parts gives 23 and 22.
    size_t step = (z.size() + size_t(idatParts) - 1) / size_t(idatParts);
    for (size_t at = 0; at < z.size(); at += step)
        Chunk(png, "IDAT",
              Bytes(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + step))));
    Chunk(png, "IEND", Bytes());
    return png;
}

} // namespace

// Font images in the harness's layout: pixel bytes 0 blank, 1 ink, 2 separator.
Bytes FontImage(int type, bool variable, bool secondary, int glyphs, int cw, int ch) {
    // One pixel grid of height 4 is built column by column, or two with a secondary image; then a
    // six-byte header is written, followed by each grid's rows in order.
    Bytes rows[2];
    int width = 0;
    const int height = 4;
    for (int image = 0; image < (secondary ? 2 : 1); image++) {
        std::vector<Bytes> grid(height);
        // Each call appends one column whose top pixel is top and whose other pixels are rest.
        auto column = [&](unsigned char top, unsigned char rest) {
            for (int y = 0; y < height; y++)
                grid[y].push_back(y == 0 ? top : rest);
        };
        // In a variable font each glyph is a blank column, then g % 3 + 1 ink columns, then a
        // separator, after one leading separator: ten glyphs give 1 + 10 * 2 + 19 = 40 columns.
        if (variable) {
            column(2, 2);
            for (int g = 0; g < glyphs; g++) {
                column(0, 0);
                for (int k = 0; k <= g % 3; k++)
                    column(image, 1);
                column(2, 2);
            }
        } else {
            // A fixed font has cw columns per glyph, with the top row ink and the other rows
            // alternating, shifted by one in the secondary image: 26 glyphs of width 2 make 52
            // columns.
            for (int x = 0; x < cw * glyphs; x++)
                column(1, (x + image) % 2 ? 1 : 0);
        }
        // Both images end up the same width, so the last one measured serves for the header.
        width = static_cast<int>(grid[0].size());
        for (auto const &r : grid)
            rows[image].insert(rows[image].end(), r.begin(), r.end());
    }
    // The header is width - 1, height - 1, the type, a flags byte with bit 0 for variable and bit
    // 1 for secondary, then cw and ch; the width must be at most 256 to fit.
    Bytes b = {static_cast<unsigned char>(width - 1),
               height - 1,
               static_cast<unsigned char>(type),
               static_cast<unsigned char>((variable ? 1 : 0) | (secondary ? 2 : 0) | 0x10),
               static_cast<unsigned char>(cw),
               static_cast<unsigned char>(ch)};
    b.insert(b.end(), rows[0].begin(), rows[0].end());
    // Without a secondary image rows[1] is empty, and nothing is appended.
    b.insert(b.end(), rows[1].begin(), rows[1].end());
    return b;
}

// Text harness input: eight setting bytes, then the text (a 0x01 byte splits it
// into the area's text and the text of the operation).
Bytes Text(Bytes settings, char const *text) {
    // The text is appended without its terminating zero.
    settings.insert(settings.end(), text, text + strlen(text));
    return settings;
}

// The engine-level harnesses take a short set-up before a file of a kind
// written above: every such seed gets each set-up.
void EngineSeeds() {
    // The value is appended as 16 bits, low byte first.
    auto put16 = [](Bytes &b, unsigned v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    // For each seed already saved under from, the file is read and one seed per set-up is saved
    // under kind, set-up bytes first; this reads what TileSets, Levels and main wrote, so
    // EngineSeeds must run after them.
    auto withEach = [&](char const *kind, char const *from, std::vector<Bytes> const &setups) {
        for (auto const &entry : fs::directory_iterator(outDir / from)) {
            FILE *f = fopen(entry.path().c_str(), "rb");
            if (!f) continue;
            Bytes body;
            for (int c; (c = fgetc(f)) != EOF;)
                body.push_back(static_cast<unsigned char>(c));
            fclose(f);
            for (Bytes seed : setups) {
                seed.insert(seed.end(), body.begin(), body.end());
                Save(kind, seed);
            }
        }
    };
    // Screen and native sizes: the engine's own, scaled down, and a huge
    // screen with tiny scaled tiles.
    std::vector<Bytes> screens;
    // Each screen set-up is four 16-bit values: width and height, then the two native sizes; the
    // first set-up leaves the native size at 0.
    for (auto [w, h, nw, nh] : {std::tuple{160u, 120u, 0u, 0u},
                                {320u, 240u, 640u, 480u},
                                {60000u, 60000u, 65535u, 65535u}}) {
        Bytes b;
        for (unsigned v : {w, h, nw, nh})
            put16(b, v);
        screens.push_back(b);
    }
    withEach("engine_tileset", "tileset", screens);
    // One viewport over the screen, drawn layers, wrapping, a camera; then two
    // viewports with an editing tile callback.
    withEach(
        "engine_level", "level",
        {Bytes{0, 0, 0, 159, 119, 0x0F, 2, 10, 0, 2, 20, 0, 0, 3, 3, 4, 0, 3, 1, 0, 0, 0, 0, 0},
         Bytes{1, 0, 0, 80, 60, 80, 60, 79, 59, 0x2D, 3, 100, 0, 0, 0, 1, 2, 5, 0, 3, 7, 0, 0, 0}});
    // The same image set-up serves both kinds; only its first byte differs, 0 for the PCX seeds
    // and 1 for the PNG ones.
    Bytes image{0, 64, 0, 48, 0, 4, 0, 0xFC, 0xFF, 0xFF, 0};
    withEach("engine_images", "pcx", {image});
    image[0] = 1;
    withEach("engine_images", "png", {image});

    // Gamma tables: a straight ramp, a dark one and one byte short.
    Bytes ramp;
    // There are three channels of 256 16-bit entries, 1536 bytes in all; i * 257 maps 255 to
    // 65535, and the middle channel is halved.
    for (int c = 0; c < 3; c++)
        for (unsigned i = 0; i < 256; i++)
            put16(ramp, i * 257u >> (c == 1 ? 1 : 0));
    Save("engine_gamma", ramp);
    Save("engine_gamma", Bytes(1536, 0x10));
    // This table is one byte short of full, 1535 bytes.
    Save("engine_gamma", Bytes(ramp.begin(), ramp.end() - 1));
}

// Rip harness input (see fuzz_rip.cpp): the settings, then an image of
// w x h at the given depth with a figure of another colour at (x, y), its
// top-left pixel in the background and a one-pixel dent in its right edge.
Bytes RipImage(int w, int h, int depthSelector, int flags, int tile, int x, int y) {
    // Selector 0 means one byte per pixel, 1 means three, and any other value four.
    int bpp = (depthSelector == 0 ? 8 : depthSelector == 1 ? 24 : 32) / 8;
    // Width, height and tile edge are stored minus 4, so w = 20 is stored as 16, and the seven
    // bytes after them are fixed.
    Bytes b = {uint8_t(w - 4),
               uint8_t(h - 4),
               uint8_t(depthSelector),
               uint8_t(flags),
               uint8_t(tile - 4),
               uint8_t(tile - 4),
               3,
               0,
               0,
               0,
               1,
               1,
               1};
    // 8-bit images carry twelve more bytes before the pixels.
    if (bpp == 1) b.insert(b.end(), {0, 0, 0, 250, 20, 20, 20, 250, 20, 30, 30, 200});
    size_t start = b.size();
    // The pixels start at zero, the background: a 20 by 12 image at 8 bits adds 240 bytes.
    b.resize(start + size_t(w) * size_t(h) * size_t(bpp), 0);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            // A pixel belongs to the figure if it lies in the tile-sized square at (x, y), except
            // the square's top-left corner and the right-edge pixel two rows down.
            bool in = c >= x && c < x + tile && r >= y && r < y + tile && !(c == x && r == y) &&
                      !(c == x + tile - 1 && r == y + 2);
            unsigned char *p = &b[start + (size_t(r) * size_t(w) + size_t(c)) * size_t(bpp)];
            // 8-bit figures take values 1 to 3 by position. Deeper ones take their colour from
            // column and row with a fixed 200, and 32-bit ones get an alpha falling with the
            // column, 0 outside the figure.
            if (bpp == 1)
                p[0] = in ? uint8_t(1 + (c + r) % 3) : 0;
            else if (in) {
                p[0] = uint8_t(40 * c), p[1] = uint8_t(30 * r), p[2] = 200;
            }
            if (bpp == 4) p[3] = in ? uint8_t(255 - 8 * c) : 0;
        }
    return b;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds OUTDIR\n");
        return 2;
    }
    outDir = argv[1];
    // The whole output directory is removed first, so each kind numbers its seeds from 0 and no
    // old seed is kept.
    fs::remove_all(outDir);
    TileSets();
    Levels();
    HuffmanStreams();
    // The PCX seeds cover 1, 3 and 4 planes, odd widths that need a padding byte, and a 70-wide
    // line that opens with a run of 23.
    Save("pcx", Pcx(5, 4, 1, true));
    Save("pcx", Pcx(9, 3, 3, false));
    Save("pcx", Pcx(4, 4, 4, false));
    Save("pcx", Pcx(70, 2, 1, true));
    // The unmarked PNG calls are a 3 by 5 RGB, a 4 by 6 with alpha split over two IDAT chunks, and
    // a 17-wide with alpha.
    Save("png", Png(3, 5, 2, 1));
    Save("png", Png(4, 6, 6, 2));
    Save("png", Png(17, 3, 6, 1));
    Save("png", Png(11, 4, 3, 1, 2, 0, true));   // palette, 2 bits, tRNS
    Save("png", Png(9, 9, 0, 1, 1, 1));          // grey, 1 bit, interlaced
    Save("png", Png(5, 3, 4, 1, 16));            // grey and alpha, 16 bits
    Save("png", Png(10, 10, 2, 2, 16, 1, true)); // RGB, 16 bits, interlaced, colour key
    Save("font", FontImage(0, true, false, 10, 0, 4));
    Save("font", FontImage(0, true, true, 10, 0, 4));
    Save("font", FontImage(1, false, false, 26, 2, 4));
    Save("text", Text({0x0A, 0x00, 3, 4, 8, 0x00, 0, 0}, "Score: ^C00FF00^100\nline ^F1^two"));
    Save("text", Text({0x1B, 0x06, 0x0B, 2, 0, 0x05, 40, 20},
                      "^A128^a^K2^b\n^L3^c\nd^F0^e\x01^C123456^f\ng^"));
    Save("text", Text({0x0E, 0x26, 0x1B, 0xFC, 4, 0x0E, 0x90, 8}, "x\ny\nz\nw\x01^Fx^^Q^^"));
    Save("rip", RipImage(20, 12, 0, 2, 4, 3, 2));  // 8 to 8, appended again
    Save("rip", RipImage(16, 16, 0, 1, 5, 6, 4));  // 8 to 24
    Save("rip", RipImage(18, 10, 1, 0, 4, 9, 1));  // 24 to 8: reduction
    Save("rip", RipImage(12, 12, 2, 3, 6, 2, 3));  // 32 to 24, appended again
    Save("rip", RipImage(24, 20, 2, 2, 4, 12, 8)); // 32 to 8, appended again
    // Engine seeds come last because they are built from the files just written.
    EngineSeeds();
    // The exit code is 1 if any seed failed; 2 is used only for wrong usage.
    return failures ? 1 : 0;
}
