// The blitter and the PNG reader beside what a game programmer would otherwise
// use, on the same pixels, each comparison printed at the end of the run: the
// copy beside memcpy and SDL, the colour key on sprite-like images (discs in
// cells) beside SDL's RLE colour key, translucency and per-pixel alpha beside
// pixman's matching OVER operations, PNG decoding beside libpng and stb_image.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <SDL.h>
#include <pixman.h>
#include <png.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "formats/DGPngImage.h"
#include "render_soft/DGSoftwareBlit.h"

namespace {

// One blit size, drawn from the top-left corner of both images. Its position in kSizes also
// selects its sprite-like image.
struct Size {
    char const *name;
    int w, h;
    int cell; // edge of the cells holding one disc each in the sprite-like image
};
// When cell equals the image edge, tile32 and sprite256 each hold a single disc. frame1080p is
// covered by 64-pixel cells, and the bottom row of cells is cut off at 1080.
Size const kSizes[] = {
    {"tile32", 32, 32, 32}, {"sprite256", 256, 256, 256}, {"frame1080p", 1920, 1080, 64}};

// Every blit draws into one full 1920x1080 image of 32-bit pixels with a pitch of 7680 bytes. The
// full-size source buffer uses the same pitch.
int const kDstW = 1920, kDstH = 1080, kDstPitch = kDstW * 4;

// Sprite-like keyed pixels: a disc in each cell, the corners around it 0 (the
// blitter's key). One image per size, as wide as the blit, so SDL's RLE
// surface holds exactly what is drawn.
std::vector<uint32_t> Discs(Size const &s) {
    std::vector<uint32_t> px(size_t(s.w) * s.h);
    // The radius is one pixel short of half a cell, so each disc stays inside its cell: 31 for a
    // 64-pixel cell.
    double r = s.cell / 2.0 - 1;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) {
            // Offsets are measured from the cell centre and sampled at pixel centres (the +0.5),
            // so a disc in an even-sized cell is symmetric.
            double dx = x % s.cell + 0.5 - s.cell / 2.0, dy = y % s.cell + 0.5 - s.cell / 2.0;
            // Inside the disc the alpha byte is forced to 0xFF, so a drawn pixel is never 0 and
            // only the corners match the key.
            px[size_t(y) * s.w + x] = dx * dx + dy * dy <= r * r
                                          ? 0xFF000000u | uint32_t(x * 7 << 16 | y * 5 << 8 | 0x40)
                                          : 0u;
        }
    return px;
}

// Shared pixels, built once. Every blit benchmark reads src or one disc image and writes into dst.
struct Buffers {
    std::vector<uint32_t> dst, src;
    std::vector<uint32_t> discs[std::size(kSizes)];
    Buffers() : dst(size_t(kDstW) * kDstH), src(size_t(kDstW) * kDstH) {
        // The seed is fixed, so every run and every contender sees the same pixels.
        std::mt19937 rng(7);
        // Destination pixels have an alpha byte of 0. Source pixels keep random alpha, which the
        // per-pixel alpha mode reads.
        for (auto &p : dst)
            p = rng() & 0x00FFFFFF;
        for (auto &p : src)
            p = rng();
        for (size_t i = 0; i < std::size(kSizes); i++)
            discs[i] = Discs(kSizes[i]);
    }
};
// Built on first use as a function-local static, so the two buffers of about 8 MB each are filled
// once and shared by all blit benchmarks.
Buffers &Buf() {
    static Buffers b;
    return b;
}

// Byte view of a pixel vector for the APIs that take unsigned char pointers. The vector still owns
// the memory.
unsigned char *Bytes(std::vector<uint32_t> &v) {
    return reinterpret_cast<unsigned char *>(v.data());
}

enum class Mode { Copy, Key, Translucent, PerPixelAlpha };

// Each size's index, for its sprite-like image.
size_t SizeIndex(Size const &s) {
    // This is a pointer difference into kSizes, so s must be an element of that array and not a
    // copy: &kSizes[2] gives 2.
    return size_t(&s - kSizes);
}

void Finish(benchmark::State &st, Size const &s) {
    // Items are pixels drawn, so rates can be compared across sizes. frame1080p reports 1920*1080
    // = 2,073,600 items per iteration.
    st.SetItemsProcessed(int64_t(st.iterations()) * s.w * s.h);
}

void BlitDg(benchmark::State &st, Mode m, Size const *s) {
    Buffers &b = Buf();
    bool key = m == Mode::Key;
    // Keyed blits read the disc image, which is exactly s->w wide, hence a pitch of w*4. The other
    // modes read the full-width src with the destination's pitch.
    unsigned char *src = key ? Bytes(b.discs[SizeIndex(*s)]) : Bytes(b.src);
    int srcPitch = key ? s->w * 4 : kDstPitch;
    for (auto _ : st) {
        // Both sides start at 0,0 and the clip spans the whole destination. The mode sets one of
        // the trailing options (key, translucency 128, per-pixel alpha); Copy sets none of them.
        DGSoftwareBlit(Bytes(b.dst), kDstPitch, 0, 0, 0, 0, kDstW - 1, kDstH - 1, src, srcPitch, 0,
                       0, s->w, s->h, false, false, key, m == Mode::Translucent ? 128 : 0,
                       m == Mode::PerPixelAlpha, 0);
        // Tells the compiler that memory may be read after each draw, so the stores into dst
        // cannot be dropped.
        benchmark::ClobberMemory();
    }
    Finish(st, *s);
}

void BlitMemcpy(benchmark::State &st, Size const *s) {
    Buffers &b = Buf();
    for (auto _ : st) {
        // The copy goes row by row because the destination pitch is 7680 bytes while a smaller
        // blit moves only w*4 bytes per row: tile32 copies 128 bytes in each of 32 rows.
        for (int y = 0; y < s->h; y++)
            memcpy(Bytes(b.dst) + size_t(y) * kDstPitch, Bytes(b.src) + size_t(y) * kDstPitch,
                   size_t(s->w) * 4);
        benchmark::ClobberMemory();
    }
    Finish(st, *s);
}

void BlitSdl(benchmark::State &st, Mode m, Size const *s) {
    Buffers &b = Buf();
    bool alpha = m == Mode::PerPixelAlpha, key = m == Mode::Key;
    // The surfaces wrap the shared buffers, so SDL reads and writes the same pixels as the other
    // contenders. Only per-pixel alpha uses ARGB8888, so that SDL reads the source's alpha byte.
    SDL_Surface *src =
        key ? SDL_CreateRGBSurfaceWithFormatFrom(b.discs[SizeIndex(*s)].data(), s->w, s->h, 32,
                                                 s->w * 4, SDL_PIXELFORMAT_RGB888)
            : SDL_CreateRGBSurfaceWithFormatFrom(b.src.data(), kDstW, kDstH, 32, kDstPitch,
                                                 alpha ? SDL_PIXELFORMAT_ARGB8888
                                                       : SDL_PIXELFORMAT_RGB888);
    SDL_Surface *dst = SDL_CreateRGBSurfaceWithFormatFrom(b.dst.data(), kDstW, kDstH, 32, kDstPitch,
                                                          SDL_PIXELFORMAT_RGB888);
    // Copy and key turn blending off, so SDL takes its plain or keyed copy path. The translucent
    // and alpha modes blend.
    SDL_SetSurfaceBlendMode(src, m == Mode::Copy || key ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (key) {
        // Key 0 matches the corners around the discs.
        SDL_SetColorKey(src, SDL_TRUE, 0);
        SDL_SetSurfaceRLE(src, 1);
    }
    if (m == Mode::Translucent) SDL_SetSurfaceAlphaMod(src, 127);
    SDL_Rect r{0, 0, s->w, s->h};
    for (auto _ : st) {
        // SDL_BlitSurface writes the clipped rectangle back into its destination rect, so d is
        // reset from r on every iteration.
        SDL_Rect d = r;
        SDL_BlitSurface(src, &r, dst, &d);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    Finish(st, *s);
}

// pixman's composite for each of our modes: SRC for a copy, OVER of an opaque
// source through a solid mask for uniform translucency, OVER of a source with
// its own alpha for per-pixel alpha.
void BlitPixman(benchmark::State &st, Mode m, Size const *s) {
    Buffers &b = Buf();
    // Per-pixel alpha reads the source as a8r8g8b8. The other modes use x8r8g8b8, whose top byte
    // pixman ignores, so the source counts as opaque.
    pixman_image_t *src =
        pixman_image_create_bits(m == Mode::PerPixelAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
                                 kDstW, kDstH, b.src.data(), kDstPitch);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kDstW, kDstH, b.dst.data(), kDstPitch);
    pixman_image_t *mask = nullptr;
    if (m == Mode::Translucent) {
        // pixman colour channels are 16-bit: 127*257 = 32639 is the 8-bit value 127 widened, just
        // as 255*257 = 65535.
        pixman_color_t opacity{0, 0, 0, uint16_t(127 * 257)}; // translucency 128
        mask = pixman_image_create_solid_fill(&opacity);
    }
    // OVER with a null mask blends by the source's own alpha; with the solid mask it blends by the
    // mask's alpha.
    pixman_op_t op = m == Mode::Copy ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
    for (auto _ : st) {
        // Source, mask and destination all start at 0,0 and cover s->w by s->h.
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, s->w, s->h);
        benchmark::ClobberMemory();
    }
    // Only Translucent creates a mask, so only then is there one to release.
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    Finish(st, *s);
}

// ---- PNG ----

struct PngFile {
    std::string name;
    // The encoded file, which every decoder reads from memory.
    std::vector<unsigned char> bytes;
    int w, h;
};

// The kinds of PNG editors write. Samples are packed as the file stores them.
struct PngKind {
    char const *name;
    // The libpng colour type, bit depth and interlace method given to png_set_IHDR. trns adds a
    // tRNS chunk to a palette file.
    int colorType, depth, interlace;
    bool trns;
};
PngKind const kPngKinds[] = {
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false},
    {"rgba8", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE, false},
    {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE, false},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, false},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, false},
    {"rgba8_adam7", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7, false},
};

std::vector<unsigned char> EncodePng(PngKind const &k, int w, int h) {
    // Samples per pixel; the palette and grey kinds have one.
    int const ch = k.colorType == PNG_COLOR_TYPE_RGB          ? 3
                   : k.colorType == PNG_COLOR_TYPE_RGBA       ? 4
                   : k.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                              : 1;
    // Bytes per row, rounded up to whole bytes: palette4 at 1024 wide gives (4096+7)/8 = 512, and
    // rgb16 gives 6144.
    size_t const rb = (size_t(w) * ch * k.depth + 7) / 8;
    std::vector<unsigned char> px(rb * h);
    std::mt19937 rng(3);
    // Smooth shading with some noise, like game art; indices in palette images.
    for (int y = 0; y < h; y++)
        for (size_t i = 0; i < rb; i++) {
            // c is the channel this byte holds and x is its pixel, counted as if samples were
            // 8-bit.
            int c = int(i % size_t(ch)), x = int(i / size_t(ch));
            // The alpha channel (c == 3) gets an x^y pattern; colour channels get a ramp plus
            // noise of 0..8. The byte cast wraps larger values.
            int v = (c == 3 ? (x ^ y) : (x * (c + 1) + y * (3 - c)) / 4) + int(rng() % 9);
            if (k.colorType == PNG_COLOR_TYPE_PALETTE)
                v = k.depth == 8 ? (x / 8 + y / 8) % 200 : (x / 4 + y / 16) * 17;
            px[size_t(y) * rb + i] = (unsigned char)v;
        }
    std::vector<unsigned char> out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng hands each chunk of output to this callback, which appends it to out. No flush
    // callback is needed for memory.
    png_set_write_fn(
        p, &out,
        [](png_structp pp, png_bytep data, png_size_t n) {
            auto *o = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(pp));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(p, info, w, h, k.depth, k.colorType, k.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (k.colorType == PNG_COLOR_TYPE_PALETTE) {
        // All 256 entries are filled, but only 1 << depth of them are written: 16 for palette4.
        png_color palette[256];
        png_byte alpha[256];
        for (int i = 0; i < 256; i++) {
            palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
            // The first 64 entries get alpha 0..252 in steps of 4. PNG treats palette entries past
            // the end of the tRNS chunk as opaque.
            alpha[i] = png_byte(i < 64 ? i * 4 : 255);
        }
        png_set_PLTE(p, info, palette, 1 << k.depth);
        if (k.trns) png_set_tRNS(p, info, alpha, 64, nullptr);
    }
    png_set_filter(p, 0, k.colorType == PNG_COLOR_TYPE_PALETTE ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_write_info(p, info);
    if (k.depth == 16) png_set_swap(p); // rows above are host order
    // One pointer per row into px, as png_write_image expects.
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; y++)
        rows[size_t(y)] = px.data() + size_t(y) * rb;
    png_write_image(p, rows.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

std::vector<PngFile> &PngFiles() {
    // The files are encoded once, on the first call, and the same vector is returned afterwards,
    // so the PngFile pointers given to benchmarks stay valid.
    static std::vector<PngFile> files = [] {
        std::vector<PngFile> v;
        // Every kind is 1024x768, i.e. 786,432 pixels.
        int const w = 1024, h = 768;
        for (PngKind const &k : kPngKinds)
            v.push_back({std::string(k.name) + "_1024x768", EncodePng(k, w, h), w, h});
        return v;
    }();
    return files;
}

FILE *Open(PngFile &f) {
    // POSIX fmemopen gives a read-only stream over the encoded bytes. Each call starts at byte 0,
    // so each decode reads the whole file.
    return fmemopen(f.bytes.data(), f.bytes.size(), "rb");
}

// libpng to the rows the engine uses: 8-bit RGB or RGBA, tRNS as alpha. The
// transforms cost nothing on files that are already in that form.
std::vector<unsigned char> DecodeLibpng(PngFile &f) {
    FILE *in = Open(f);
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_init_io(p, in);
    png_read_info(p, info);
    // Together these four transforms produce 8-bit RGB or RGBA: palette to RGB with tRNS as alpha,
    // grey below 8 bits to 8, 16-bit to 8, grey to RGB, and Adam7 passes merged by png_read_image.
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_interlace_handling(p);
    // Must follow the transforms so that rowbytes describes the transformed rows: rgb16 becomes
    // 1024*3 = 3072 bytes, and grey_alpha8 becomes RGBA at 4096.
    png_read_update_info(p, info);
    size_t rb = png_get_rowbytes(p, info);
    int h = int(png_get_image_height(p, info));
    std::vector<unsigned char> px(rb * h);
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; y++)
        rows[y] = px.data() + rb * y;
    png_read_image(p, rows.data());
    // Reads the chunks after the image data; the null info means none of them is kept.
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    fclose(in);
    return px;
}

void PngDg(benchmark::State &st, PngFile *f) {
    for (auto _ : st) {
        FILE *in = Open(*f);
        DGPngImage img;
        // SkipWithError marks the run as failed; the current iteration still runs to its end.
        if (!img.Load(in, false)) st.SkipWithError("load failed");
        benchmark::DoNotOptimize(img.pixels);
        fclose(in);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * f->w * f->h);
}

void PngLibpng(benchmark::State &st, PngFile *f) {
    for (auto _ : st)
        benchmark::DoNotOptimize(DecodeLibpng(*f).data());
    st.SetItemsProcessed(int64_t(st.iterations()) * f->w * f->h);
}

void PngStb(benchmark::State &st, PngFile *f) {
    for (auto _ : st) {
        FILE *in = Open(*f);
        int w, h, n;
        // Asking for 0 components keeps the file's channel count, so grey files stay one channel.
        // stbi_load returns 8-bit samples.
        unsigned char *px = stbi_load_from_file(in, &w, &h, &n, 0);
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
        fclose(in);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * f->w * f->h);
}

} // namespace

int main(int argc, char **argv) {
    // Refuse to time a reader that decodes differently from libpng.
    for (auto &f : PngFiles()) {
        FILE *in = Open(f);
        DGPngImage img;
        bool ok = img.Load(in, false);
        fclose(in);
        std::vector<unsigned char> ref = DecodeLibpng(f);
        if (!ok || ref.size() != size_t(img.rowBytes) * img.height ||
            memcmp(ref.data(), img.pixels, ref.size()) != 0) {
            fprintf(stderr, "PNG reader disagrees with libpng on %s\n", f.name.c_str());
            return 1;
        }
    }

    // Names follow blit/<size>/<mode>/<contender>, and the comparisons below use the same names.
    // The key mode has no pixman contender.
    for (Size const &s : kSizes) {
        std::string p = std::string("blit/") + s.name + "/";
        RegisterRepeated(p + "copy/dg2d", BlitDg, Mode::Copy, &s);
        RegisterRepeated(p + "copy/memcpy", BlitMemcpy, &s);
        RegisterRepeated(p + "copy/sdl2", BlitSdl, Mode::Copy, &s);
        RegisterRepeated(p + "key/dg2d", BlitDg, Mode::Key, &s);
        RegisterRepeated(p + "key/sdl2_rle", BlitSdl, Mode::Key, &s);
        RegisterRepeated(p + "translucent/dg2d", BlitDg, Mode::Translucent, &s);
        RegisterRepeated(p + "translucent/pixman", BlitPixman, Mode::Translucent, &s);
        RegisterRepeated(p + "translucent/sdl2", BlitSdl, Mode::Translucent, &s);
        RegisterRepeated(p + "alpha/dg2d", BlitDg, Mode::PerPixelAlpha, &s);
        RegisterRepeated(p + "alpha/pixman", BlitPixman, Mode::PerPixelAlpha, &s);
        RegisterRepeated(p + "alpha/sdl2", BlitSdl, Mode::PerPixelAlpha, &s);
    }
    // Three decoders per file, each given a pointer into the persistent vector.
    for (auto &f : PngFiles()) {
        RegisterRepeated("png/" + f.name + "/dg2d", PngDg, &f);
        RegisterRepeated("png/" + f.name + "/libpng", PngLibpng, &f);
        RegisterRepeated("png/" + f.name + "/stb_image", PngStb, &f);
    }

    RatioReporter reporter;
    // Runs every registered benchmark. The reporter keeps the results that the comparisons below
    // read.
    RunBenchmarks(argc, argv, reporter);

    // Each comparison pairs a dg2d result with another contender registered under the same size or
    // file.
    RatioReporter::Header("One blit into a 1920x1080 image, same pixels on both sides");
    for (Size const &s : kSizes) {
        std::string p = std::string("blit/") + s.name + "/";
        std::printf(" %s (%dx%d):\n", s.name, s.w, s.h);
        reporter.Compare(p + "copy/dg2d", "DGSoftwareBlit copy", p + "copy/memcpy",
                         "memcpy of each row", 0.9);
        reporter.Compare(p + "copy/dg2d", "DGSoftwareBlit copy", p + "copy/sdl2",
                         "SDL_BlitSurface, no blending");
        reporter.Compare(p + "key/dg2d", "colour key on discs in cells", p + "key/sdl2_rle",
                         "SDL_BlitSurface with an RLE colour key", 1.5);
        reporter.Compare(p + "translucent/dg2d", "translucency 128", p + "translucent/pixman",
                         "pixman OVER, opaque source through a solid mask", 1.0);
        reporter.Compare(p + "translucent/dg2d", "translucency 128", p + "translucent/sdl2",
                         "SDL_BlitSurface with alpha mod 127");
        reporter.Compare(p + "alpha/dg2d", "per-pixel alpha", p + "alpha/pixman",
                         "pixman OVER of an a8r8g8b8 source", 1.0);
        reporter.Compare(p + "alpha/dg2d", "per-pixel alpha", p + "alpha/sdl2",
                         "SDL_BlitSurface, SDL_BLENDMODE_BLEND");
    }
    RatioReporter::Header("PNG files decoded from memory");
    for (auto &f : PngFiles()) {
        std::string p = "png/" + f.name + "/";
        reporter.Compare(p + "dg2d", ("DGPngImage::Load of " + f.name).c_str(), p + "libpng",
                         "libpng png_read_image, expanded to 8-bit RGB or RGBA", 1.0);
        reporter.Compare(p + "dg2d", ("DGPngImage::Load of " + f.name).c_str(), p + "stb_image",
                         "stb_image stbi_load_from_file");
    }
    return 0;
}
