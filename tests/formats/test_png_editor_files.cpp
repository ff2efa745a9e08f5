// PNG reader against libpng on the kinds of file editors write: palette (with
// and without tRNS, 1 to 8 bits), grey (1 to 16 bits, with alpha or a
// transparent grey), 16-bit RGB(A), RGB with a transparent colour and Adam7
// interlacing. The files are made here by ImageMagick; libpng decodes each one
// with expansion to 8-bit RGB(A) (high byte of 16-bit samples, tRNS as alpha),
// which is what the engine's rows hold.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PngBytes.h"
#include "formats/DGPngImage.h"
#include "support/Scratch.h"

namespace {

struct Decoded {
    bool ok = false;
    int width = 0, height = 0, channels = 0;
    Bytes pixels;
};

// libpng's decoding. libpng reports errors by longjmp, so nothing in this
// frame has a destructor.
bool LibpngRows(FILE *f, Decoded *d) {
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(p))) {
        free(rows);
        png_destroy_read_struct(&p, &info, nullptr);
        return false;
    }
    png_init_io(p, f);
    png_read_info(p, info);
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    d->width = int(png_get_image_width(p, info));
    d->height = int(png_get_image_height(p, info));
    d->channels = png_get_channels(p, info);
    size_t rb = png_get_rowbytes(p, info);
    d->pixels.assign(rb * size_t(d->height), 0);
    rows = static_cast<png_bytep *>(malloc(sizeof(png_bytep) * size_t(d->height)));
    for (int y = 0; y < d->height; y++)
        rows[y] = d->pixels.data() + rb * size_t(y);
    png_read_image(p, rows);
    free(rows);
    png_destroy_read_struct(&p, &info, nullptr);
    return true;
}

// Loads the file with the engine's reader and checks it against libpng, with
// and without red and blue exchanged; img keeps the header fields seen.
void ExpectSameAsLibpng(Bytes const &file, std::string const &name, DGPngImage *img) {
    Decoded ref;
    ref.ok = LibpngRows(FileWith(file), &ref);
    ASSERT_TRUE(ref.ok) << name;
    for (bool swap : {false, true}) {
        bool ok = img->Load(FileWith(file), swap);
        ASSERT_TRUE(ok) << name << ": " << img->GetLoadError();
        ASSERT_EQ(img->width, ref.width);
        ASSERT_EQ(img->height, ref.height);
        ASSERT_EQ(img->bitsPerPixel, ref.channels * 8) << name;
        ASSERT_EQ(size_t(img->rowBytes) * size_t(img->height), ref.pixels.size());
        Bytes want = ref.pixels;
        if (swap) {
            for (size_t i = 0; i < want.size(); i += size_t(ref.channels))
                std::swap(want[i], want[i + 2]);
        }
        Bytes got(img->pixels, img->pixels + want.size());
        size_t diff = 0;
        while (diff < want.size() && got[diff] == want[diff])
            diff++;
        ASSERT_EQ(diff, want.size())
            << name << (swap ? " (swapped)" : "") << ": first difference at byte " << diff;
    }
}

} // namespace

TEST(PngEditorFiles, EveryKindImageMagickWritesDecodesAsLibpngDoes) {
    ScratchDir dir;
    auto convert = [&](std::string const &args) {
        std::string cmd = "cd '" + dir.path + "' && convert " + args + " 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    };
    // Sources: colour art, the same with a radial alpha ramp, and a noisy grey ramp;
    // odd sizes so that packed rows end mid-byte and every Adam7 pass is uneven.
    ASSERT_TRUE(convert("-seed 7 -size 37x21 plasma:red-blue src.png"))
        << "ImageMagick's convert is needed (Debian: imagemagick)";
    ASSERT_TRUE(convert("src.png \\( -size 37x21 radial-gradient:white-black \\) -alpha off "
                        "-compose copy_opacity -composite srca.png"));
    ASSERT_TRUE(convert("-size 37x21 gradient:white-black -seed 3 -attenuate 0.5 +noise Uniform "
                        "-colorspace Gray grey.png"));

    struct Case {
        char const *name;
        char const *source;
        char const *args;
        char const *flavour; // convert's output prefix: PNG8 palette, PNG24 RGB, ...
        int colorType, bitDepth, interlace;
    } cases[] = {
        {"pal1", "src", "+dither -colors 2 -type Palette -depth 1 -define png:color-type=3", "", 3,
         1, 0},
        {"pal2", "src", "+dither -colors 3 -type Palette -depth 2", "", 3, 2, 0},
        {"pal4", "src", "-colors 14 -define png:bit-depth=4 -define png:color-type=3", "", 3, 4, 0},
        {"pal8", "src", "-colors 16", "PNG8:", 3, 8, 0},
        {"pal8-trns", "srca", "-colors 16", "PNG8:", 3, 8, 0},
        {"pal8-adam7", "src", "-colors 16 -interlace PNG", "PNG8:", 3, 8, 1},
        {"grey1", "grey", "-define png:color-type=0 -define png:bit-depth=1", "", 0, 1, 0},
        {"grey2", "grey", "-define png:color-type=0 -define png:bit-depth=2", "", 0, 2, 0},
        {"grey4", "grey", "-define png:color-type=0 -define png:bit-depth=4", "", 0, 4, 0},
        {"grey4-adam7", "grey", "-define png:color-type=0 -define png:bit-depth=4 -interlace PNG",
         "", 0, 4, 1},
        {"grey8", "grey", "-define png:color-type=0 -define png:bit-depth=8", "", 0, 8, 0},
        {"grey8-trns", "grey",
         "-define png:color-type=0 -define png:bit-depth=8 -transparent black", "", 0, 8, 0},
        {"grey16", "grey", "-depth 16 -define png:color-type=0 -define png:bit-depth=16", "", 0, 16,
         0},
        {"grey-alpha8", "srca", "-colorspace Gray -depth 8 -define png:color-type=4", "", 4, 8, 0},
        {"grey-alpha16", "srca", "-colorspace Gray -depth 16 -define png:color-type=4", "", 4, 16,
         0},
        {"rgb8-trns", "src", "-fill none -draw 'color 0,0 replace'", "PNG24:", 2, 8, 0},
        {"rgb8-adam7", "src", "-interlace PNG", "PNG24:", 2, 8, 1},
        {"rgba8-adam7", "srca", "-interlace PNG", "PNG32:", 6, 8, 1},
        {"rgb16", "src", "-depth 16", "PNG48:", 2, 16, 0},
        {"rgba16", "srca", "-depth 16", "PNG64:", 6, 16, 0},
        {"rgba16-adam7", "srca", "-depth 16 -interlace PNG", "PNG64:", 6, 16, 1},
        {"rgb8", "src", "", "PNG24:", 2, 8, 0},
        {"rgba8", "srca", "", "PNG32:", 6, 8, 0},
    };
    for (auto const &c : cases) {
        std::string out = std::string(c.name) + ".png";
        ASSERT_TRUE(convert(std::string(c.source) + ".png " + c.args + " " + c.flavour + out))
            << c.name;
        DGPngImage img;
        ExpectSameAsLibpng(ReadBytes(dir.File(out)), c.name, &img);
        // The file is of the kind the case is about.
        EXPECT_EQ(img.colorType, c.colorType) << c.name;
        EXPECT_EQ(img.bitDepth, c.bitDepth) << c.name;
        EXPECT_EQ(img.interlaceMethod, c.interlace) << c.name;
    }
}

// Every colour type and bit depth, plain and interlaced, at sizes where rows
// end mid-byte and Adam7 passes are empty, with random filtered data: palettes
// shorter than the indices reach and with partial tRNS, grey and RGB colour
// keys that some pixels match.
TEST(PngEditorFiles, EveryKindAndSizeDecodesAsLibpngDoes) {
    static int const kinds[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                   {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    static int const sizes[][2] = {{1, 1}, {3, 2}, {9, 9}, {17, 5}};
    std::mt19937 rng(5);
    int n = 0;
    for (auto const &k : kinds)
        for (int interlace : {0, 1})
            for (auto const &sz : sizes)
                for (bool trns : {false, true}) {
                    int const colorType = k[0], depth = k[1], w = sz[0], h = sz[1];
                    if (trns && (colorType & 4)) continue; // alpha types have no tRNS
                    unsigned channels = colorType == 2   ? 3
                                        : colorType == 4 ? 2
                                        : colorType == 6 ? 4
                                                         : 1;
                    unsigned bits = channels * unsigned(depth);
                    // Filtered rows of every pass, each led by a filter byte. With a
                    // colour key, rows are unfiltered so the key can be copied from a pixel.
                    Bytes raw;
                    static int const pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                   {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                   {0, 1, 1, 2}};
                    static int const whole[4] = {0, 0, 1, 1};
                    for (int p = 0; p < (interlace ? 7 : 1); p++) {
                        int const *ps = interlace ? pass[p] : whole;
                        int pw = w > ps[0] ? (w - ps[0] + ps[2] - 1) / ps[2] : 0;
                        int ph = h > ps[1] ? (h - ps[1] + ps[3] - 1) / ps[3] : 0;
                        if (!pw || !ph) continue;
                        for (int y = 0; y < ph; y++) {
                            raw.push_back(trns && colorType != 3 ? 0 : (unsigned char)(rng() % 5));
                            for (size_t i = 0; i < (size_t(pw) * bits + 7) / 8; i++)
                                raw.push_back((unsigned char)rng());
                        }
                    }
                    Bytes png = Signature();
                    Chunk(png, "IHDR", Ihdr(uint32_t(w), uint32_t(h), depth, colorType, interlace));
                    if (colorType == 3) {
                        unsigned entries = 1 + rng() % ((1u << depth) - (depth > 1 ? 1 : 0));
                        Bytes plte(entries * 3);
                        for (auto &b : plte)
                            b = (unsigned char)rng();
                        Chunk(png, "PLTE", plte);
                        if (trns) {
                            Bytes alpha(1 + rng() % entries);
                            for (auto &b : alpha)
                                b = (unsigned char)rng();
                            Chunk(png, "tRNS", alpha);
                        }
                    } else if (trns) {
                        // The first pixel's samples, masked to the bit depth.
                        Bytes key;
                        for (unsigned c = 0; c < channels; c++) {
                            unsigned v = depth == 16
                                             ? unsigned(raw[1 + 2 * c]) << 8 | raw[2 + 2 * c]
                                         : depth == 8 ? raw[1 + c]
                                                      : unsigned(raw[1]) >> (8 - depth);
                            key.push_back((unsigned char)(v >> 8));
                            key.push_back((unsigned char)v);
                        }
                        Chunk(png, "tRNS", key);
                    }
                    Chunk(png, "IDAT", Deflate(raw));
                    Chunk(png, "IEND", {});
                    std::string name = "type " + std::to_string(colorType) + " depth " +
                                       std::to_string(depth) + (interlace ? " interlaced " : " ") +
                                       std::to_string(w) + "x" + std::to_string(h) +
                                       (trns ? " tRNS" : "");
                    DGPngImage img;
                    ExpectSameAsLibpng(png, name, &img);
                    if (HasFatalFailure()) return;
                    n++;
                }
    EXPECT_GT(n, 200);
}
