// The art pipeline's two heavy steps.
//
// Colour reduction: ReduceColours (one pass to collect and count colours,
// then rounds of merging close colours) beside libimagequant's quantizer
// (median cut plus k-means refinement; at its fastest speed setting, and at
// its default for reference), both making a 256-colour palette from the same
// 1024 x 1024 photo-like image. Both palettes are then judged the same way:
// each pixel takes its nearest palette entry and the mean RGB distance is
// printed. Quality differs by design: this reports, it sets no target.
//
// Ripping: RipTileSet cutting a 2048 x 2048 sheet into 32 x 32 tiles and the
// same sheet into 16 x 16 tiles (four times the tiles over the same pixels):
// a scan that looked tiles up one by one would take about sixteen times as
// long for the second; an indexed scan takes about the same.
#include <benchmark/benchmark.h>
#include <libimagequant.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/DReduceColours.h"
#include "formats/TSClass.h"

#include "RatioReporter.h"

namespace {

// Hash noise: the same (x, y, seed) always gives the same value in [0, 255].
int Noise(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return int((h ^ (h >> 16)) & 0xFF);
}

int Clamp(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// A smooth two-way gradient with a sky-like band and pixel noise, as a
// photograph has: well over 100k distinct colours.
struct Photo {
    static constexpr int Size = 1024;
    std::vector<unsigned char> rgb, rgba;
    Photo() {
        rgb.resize(size_t(Size) * Size * 3);
        rgba.resize(size_t(Size) * Size * 4);
        for (int y = 0; y < Size; y++)
            for (int x = 0; x < Size; x++) {
                double fx = x / double(Size), fy = y / double(Size);
                int r = int(40 + 180 * fx + 30 * std::sin(fy * 6.0));
                int g = int(60 + 120 * fy + 40 * std::sin(fx * 9.0 + fy * 3.0));
                int b = int(200 - 150 * fy + 20 * fx);
                int n = 12;
                size_t i = size_t(y) * Size + x;
                unsigned char c[3] = {uint8_t(Clamp(r + Noise(x, y, 1) * n / 255 - n / 2)),
                                      uint8_t(Clamp(g + Noise(x, y, 2) * n / 255 - n / 2)),
                                      uint8_t(Clamp(b + Noise(x, y, 3) * n / 255 - n / 2))};
                for (int k = 0; k < 3; k++)
                    rgb[3 * i + size_t(k)] = rgba[4 * i + size_t(k)] = c[k];
                rgba[4 * i + 3] = 255;
            }
    }
    int Distinct() const {
        std::unordered_set<uint32_t> s;
        for (size_t i = 0; i < rgb.size(); i += 3)
            s.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
        return int(s.size());
    }
};

Photo &ThePhoto() {
    static Photo p;
    return p;
}

// Mean distance from each pixel to its nearest palette entry (Euclidean, in
// RGB), the same measure for both palettes.
double MeanError(Photo const &p, std::vector<uint32_t> const &palette) {
    std::unordered_map<uint32_t, double> nearest;
    double total = 0;
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        uint32_t c = uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2];
        auto it = nearest.find(c);
        if (it == nearest.end()) {
            double best = 1e30;
            for (uint32_t e : palette) {
                double dr = double(p.rgb[i]) - double(e >> 16 & 0xFF);
                double dg = double(p.rgb[i + 1]) - double(e >> 8 & 0xFF);
                double db = double(p.rgb[i + 2]) - double(e & 0xFF);
                best = std::min(best, dr * dr + dg * dg + db * db);
            }
            it = nearest.emplace(c, std::sqrt(best)).first;
        }
        total += it->second;
    }
    return total / double(p.rgb.size() / 3);
}

std::map<std::string, std::vector<uint32_t>> palettes;

std::vector<uint32_t> Ours(int mode) {
    Photo &p = ThePhoto();
    DTVector<DReduceImage> images(1);
    DReduceImage im;
    im.pixels = p.rgb.data();
    im.width = im.height = Photo::Size;
    images.Add(im);
    int size = 0;
    unsigned char *pal = ReduceColours(&images, nullptr, nullptr, true, nullptr, mode, 1, 1, &size);
    std::vector<uint32_t> out;
    for (int i = 0; pal && i < size; i++)
        out.push_back(uint32_t(pal[3 * i]) << 16 | uint32_t(pal[3 * i + 1]) << 8 | pal[3 * i + 2]);
    delete[] pal;
    return out;
}

std::vector<uint32_t> Theirs(int speed) {
    Photo &p = ThePhoto();
    liq_attr *attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_set_speed(attr, speed);
    liq_image *image = liq_image_create_rgba(attr, p.rgba.data(), Photo::Size, Photo::Size, 0.0);
    liq_result *result = nullptr;
    std::vector<uint32_t> out;
    if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
        liq_palette const *pal = liq_get_palette(result);
        for (unsigned i = 0; i < pal->count; i++)
            out.push_back(uint32_t(pal->entries[i].r) << 16 | uint32_t(pal->entries[i].g) << 8 |
                          pal->entries[i].b);
        liq_result_destroy(result);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    return out;
}

void ReduceOurs(benchmark::State &state) {
    ThePhoto();
    for (auto _ : state)
        palettes["dg2d"] = Ours(1);
}

void ReduceLiq(benchmark::State &state, int speed) {
    ThePhoto();
    for (auto _ : state)
        palettes["libimagequant speed " + std::to_string(speed)] = Theirs(speed);
}

// A 2048 x 2048 sheet: on a 32-pixel grid, each cell holds a 31 x 31 sprite
// below and right of a one-pixel background gutter.
struct Sheet {
    static constexpr int Size = 2048;
    std::vector<unsigned char> rgb;
    Sheet() : rgb(size_t(Size) * Size * 3, 0) {
        for (int y = 0; y < Size; y++)
            for (int x = 0; x < Size; x++) {
                unsigned char *p = &rgb[(size_t(y) * Size + x) * 3];
                if (x % 32 == 0 || y % 32 == 0) {
                    p[0] = 255, p[1] = 0, p[2] = 255;
                    continue;
                }
                int cell = (y / 32) * 64 + x / 32;
                p[0] = uint8_t(cell * 7 + x % 32 * 3);
                p[1] = uint8_t(cell * 13 + y % 32 * 5);
                p[2] = uint8_t(Noise(x, y, 5) & 0x3F);
            }
    }
};

Sheet &TheSheet() {
    static Sheet s;
    return s;
}

std::map<int, int> tilesCut;

void Rip(benchmark::State &state, int tile) {
    Sheet &s = TheSheet();
    for (auto _ : state) {
        TSClass ts;
        TSRipImageStruct req;
        req.imageWidth = req.imageHeight = Sheet::Size;
        req.imageDepth = 24;
        req.pixels = s.rgb.data();
        req.transparentColour = 0xFF00FF;
        req.tileSetID = 1;
        req.targetDepth = 24;
        req.tileWidth = req.tileHeight = tile;
        if (!ts.RipTileSet(&req)) state.SkipWithError("rip failed");
        tilesCut[tile] = ts.GetTiles()->GetNumTiles();
    }
}

} // namespace

int main(int argc, char **argv) {
    // A reduction takes longer than the least time a repetition runs: one
    // call per repetition.
    RegisterRepeated("reduce/dg2d_mode1", ReduceOurs)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    for (int speed : {10, 4})
        RegisterRepeated("reduce/libimagequant_speed" + std::to_string(speed), ReduceLiq, speed)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime();
    for (int tile : {32, 16})
        RegisterRepeated("rip/2048x2048_" + std::to_string(tile), Rip, tile)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime();
    RatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    char what[160];
    std::snprintf(what, sizeof what,
                  "Colour reduction of a 1024 x 1024 image with %d distinct colours to 256",
                  ThePhoto().Distinct());
    RatioReporter::Header(what);
    reporter.Compare("reduce/dg2d_mode1", "ReduceColours, mode 1, start distance 1, step 1",
                     "reduce/libimagequant_speed10", "liq_image_quantize at its fastest setting");
    reporter.Compare("reduce/dg2d_mode1", "ReduceColours, mode 1, start distance 1, step 1",
                     "reduce/libimagequant_speed4", "liq_image_quantize at its default setting");
    std::printf("  mean RGB distance of each pixel to its nearest palette entry:\n");
    for (char const *side : {"dg2d", "libimagequant speed 10", "libimagequant speed 4"}) {
        auto p = palettes.find(side);
        if (p == palettes.end()) continue;
        std::printf("    %-24s %3zu colours  mean error %6.2f\n", side, p->second.size(),
                    MeanError(ThePhoto(), p->second));
    }

    std::printf("\nRipping a 2048 x 2048 sheet at 24 bits (best CPU time of %d repetitions):\n",
                RatioReporter::kRepetitions);
    for (int tile : {32, 16}) {
        double t = reporter.Time("rip/2048x2048_" + std::to_string(tile));
        if (t <= 0 || !tilesCut.count(tile)) continue;
        std::printf("  %2d x %-2d tiles: %6d tiles in %s\n", tile, tile, tilesCut[tile],
                    RatioReporter::Format(t).c_str());
    }
    double t32 = reporter.Time("rip/2048x2048_32"), t16 = reporter.Time("rip/2048x2048_16");
    if (t32 > 0 && t16 > 0)
        std::printf("  four times the tiles took %.2fx the time (a scan quadratic in the tiles "
                    "would take about 16x)\n",
                    t16 / t32);
    return 0;
}
