// The blitter and the PNG reader measured beside what a game programmer would
// otherwise use, in one run, with throughput ratios printed at the end.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

struct Size {
    char const *name;
    int w, h;
};
Size const kSizes[] = {{"tile32", 32, 32}, {"sprite256", 256, 256}, {"frame1080p", 1920, 1080}};

int const kDstW = 1920, kDstH = 1080, kDstPitch = kDstW * 4;

struct Buffers {
    std::vector<uint32_t> dst, src, keyed;
    Buffers() : dst(size_t(kDstW) * kDstH), src(size_t(kDstW) * kDstH), keyed(src.size()) {
        std::mt19937 rng(7);
        for (auto &p : dst)
            p = rng() & 0x00FFFFFF;
        for (size_t i = 0; i < src.size(); i++) {
            src[i] = rng();
            keyed[i] = (rng() % 4 == 0) ? 0 : src[i];
        }
    }
};
Buffers &Buf() {
    static Buffers b;
    return b;
}

unsigned char *Bytes(std::vector<uint32_t> &v) {
    return reinterpret_cast<unsigned char *>(v.data());
}

enum class Mode { Copy, Key, Translucent, PerPixelAlpha, Solid };
char const *ModeName(Mode m) {
    switch (m) {
    case Mode::Copy:
        return "copy";
    case Mode::Key:
        return "key";
    case Mode::Translucent:
        return "translucent";
    case Mode::PerPixelAlpha:
        return "alpha";
    case Mode::Solid:
        return "solid";
    }
    return "";
}

void Finish(benchmark::State &st, Size const &s) {
    st.SetItemsProcessed(int64_t(st.iterations()) * s.w * s.h);
}

void BlitDg(benchmark::State &st, Mode m, Size s) {
    Buffers &b = Buf();
    unsigned char *src = Bytes(m == Mode::Key || m == Mode::Solid ? b.keyed : b.src);
    for (auto _ : st) {
        DGSoftwareBlit(Bytes(b.dst), kDstPitch, 0, 0, 0, 0, kDstW - 1, kDstH - 1, src, kDstPitch, 0,
                       0, s.w, s.h, false, false, m == Mode::Key || m == Mode::Solid,
                       m == Mode::Translucent ? 128 : 0, m == Mode::PerPixelAlpha,
                       m == Mode::Solid ? 0x00FF8040u : 0);
        benchmark::ClobberMemory();
    }
    Finish(st, s);
}

void BlitMemcpy(benchmark::State &st, Size s) {
    Buffers &b = Buf();
    for (auto _ : st) {
        for (int y = 0; y < s.h; y++)
            memcpy(Bytes(b.dst) + size_t(y) * kDstPitch, Bytes(b.src) + size_t(y) * kDstPitch,
                   size_t(s.w) * 4);
        benchmark::ClobberMemory();
    }
    Finish(st, s);
}

void BlitSdl(benchmark::State &st, Mode m, Size s) {
    Buffers &b = Buf();
    bool alpha = m == Mode::PerPixelAlpha;
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(
        (m == Mode::Key ? b.keyed : b.src).data(), kDstW, kDstH, 32, kDstPitch,
        alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
    SDL_Surface *dst = SDL_CreateRGBSurfaceWithFormatFrom(b.dst.data(), kDstW, kDstH, 32, kDstPitch,
                                                          SDL_PIXELFORMAT_RGB888);
    SDL_SetSurfaceBlendMode(src, m == Mode::Copy || m == Mode::Key ? SDL_BLENDMODE_NONE
                                                                   : SDL_BLENDMODE_BLEND);
    if (m == Mode::Key) SDL_SetColorKey(src, SDL_TRUE, 0);
    if (m == Mode::Translucent) SDL_SetSurfaceAlphaMod(src, 127);
    SDL_Rect r{0, 0, s.w, s.h};
    for (auto _ : st) {
        SDL_Rect d = r;
        SDL_BlitSurface(src, &r, dst, &d);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    Finish(st, s);
}

void BlitPixman(benchmark::State &st, pixman_op_t op, Size s) {
    Buffers &b = Buf();
    pixman_image_t *src =
        pixman_image_create_bits(op == PIXMAN_OP_OVER ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kDstW,
                                 kDstH, b.src.data(), kDstPitch);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kDstW, kDstH, b.dst.data(), kDstPitch);
    for (auto _ : st) {
        pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, s.w, s.h);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    Finish(st, s);
}

// ---- PNG ----

struct PngFile {
    std::string name;
    std::vector<unsigned char> bytes;
    int w, h;
};

// The kinds of PNG editors write. Samples are packed as the file stores them.
struct PngKind {
    char const *name;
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
    int const ch = k.colorType == PNG_COLOR_TYPE_RGB          ? 3
                   : k.colorType == PNG_COLOR_TYPE_RGBA       ? 4
                   : k.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                              : 1;
    size_t const rb = (size_t(w) * ch * k.depth + 7) / 8;
    std::vector<unsigned char> px(rb * h);
    std::mt19937 rng(3);
    // Smooth shading with some noise, like game art; indices in palette images.
    for (int y = 0; y < h; y++)
        for (size_t i = 0; i < rb; i++) {
            int c = int(i % size_t(ch)), x = int(i / size_t(ch));
            int v = (c == 3 ? (x ^ y) : (x * (c + 1) + y * (3 - c)) / 4) + int(rng() % 9);
            if (k.colorType == PNG_COLOR_TYPE_PALETTE)
                v = k.depth == 8 ? (x / 8 + y / 8) % 200 : (x / 4 + y / 16) * 17;
            px[size_t(y) * rb + i] = (unsigned char)v;
        }
    std::vector<unsigned char> out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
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
        png_color palette[256];
        png_byte alpha[256];
        for (int i = 0; i < 256; i++) {
            palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
            alpha[i] = png_byte(i < 64 ? i * 4 : 255);
        }
        png_set_PLTE(p, info, palette, 1 << k.depth);
        if (k.trns) png_set_tRNS(p, info, alpha, 64, nullptr);
    }
    png_set_filter(p, 0, k.colorType == PNG_COLOR_TYPE_PALETTE ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_write_info(p, info);
    if (k.depth == 16) png_set_swap(p); // rows above are host order
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; y++)
        rows[size_t(y)] = px.data() + size_t(y) * rb;
    png_write_image(p, rows.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

std::vector<PngFile> &PngFiles() {
    static std::vector<PngFile> files = [] {
        std::vector<PngFile> v;
        int const w = 1024, h = 768;
        for (PngKind const &k : kPngKinds)
            v.push_back({std::string(k.name) + "_1024x768", EncodePng(k, w, h), w, h});
        return v;
    }();
    return files;
}

FILE *Open(PngFile &f) {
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
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    size_t rb = png_get_rowbytes(p, info);
    int h = int(png_get_image_height(p, info));
    std::vector<unsigned char> px(rb * h);
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; y++)
        rows[y] = px.data() + rb * y;
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    fclose(in);
    return px;
}

void PngDg(benchmark::State &st, PngFile *f) {
    for (auto _ : st) {
        FILE *in = Open(*f);
        DGPngImage img;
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

    Mode const modes[] = {Mode::Copy, Mode::Key, Mode::Translucent, Mode::PerPixelAlpha,
                          Mode::Solid};
    for (Size const &s : kSizes) {
        std::string sz = s.name;
        for (Mode m : modes) {
            benchmark::RegisterBenchmark(("blit/" + sz + "/" + ModeName(m) + "/dg2d").c_str(),
                                         BlitDg, m, s);
            if (m != Mode::Solid)
                benchmark::RegisterBenchmark(("blit/" + sz + "/" + ModeName(m) + "/sdl2").c_str(),
                                             BlitSdl, m, s);
        }
        benchmark::RegisterBenchmark(("blit/" + sz + "/copy/memcpy").c_str(), BlitMemcpy, s);
        benchmark::RegisterBenchmark(("blit/" + sz + "/copy/pixman_src").c_str(), BlitPixman,
                                     PIXMAN_OP_SRC, s);
        benchmark::RegisterBenchmark(("blit/" + sz + "/alpha/pixman_over").c_str(), BlitPixman,
                                     PIXMAN_OP_OVER, s);
    }
    for (auto &f : PngFiles()) {
        benchmark::RegisterBenchmark(("png/" + f.name + "/dg2d").c_str(), PngDg, &f);
        benchmark::RegisterBenchmark(("png/" + f.name + "/libpng").c_str(), PngLibpng, &f);
        benchmark::RegisterBenchmark(("png/" + f.name + "/stb_image").c_str(), PngStb, &f);
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Throughput of dg2d over the other, from time per iteration of the same work.
    auto ratio = [&](std::string const &ours, std::string const &theirs, char const *target) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a == reporter.times.end() || b == reporter.times.end()) return;
        printf("  %-36s vs %-36s %6.2fx   (target %s)\n", ours.c_str(), theirs.c_str(),
               b->second / a->second, target);
    };
    printf("\nThroughput ratios (dg2d / other; above 1 means dg2d is faster):\n");
    for (Size const &s : kSizes) {
        std::string p = std::string("blit/") + s.name + "/";
        ratio(p + "copy/dg2d", p + "copy/memcpy", ">= 0.7");
        ratio(p + "copy/dg2d", p + "copy/sdl2", "-");
        ratio(p + "copy/dg2d", p + "copy/pixman_src", "-");
        ratio(p + "key/dg2d", p + "key/sdl2", ">= 1.5");
        ratio(p + "solid/dg2d", p + "key/sdl2", "-");
        ratio(p + "translucent/dg2d", p + "alpha/pixman_over", ">= 1");
        ratio(p + "translucent/dg2d", p + "translucent/sdl2", "-");
        ratio(p + "alpha/dg2d", p + "alpha/pixman_over", ">= 1");
        ratio(p + "alpha/dg2d", p + "alpha/sdl2", "-");
    }
    for (auto &f : PngFiles()) {
        std::string p = "png/" + f.name + "/";
        ratio(p + "dg2d", p + "libpng", ">= 1");
        ratio(p + "dg2d", p + "stb_image", "-");
    }
    return 0;
}
