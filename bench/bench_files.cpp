// Tile set and level files: our Huffman streams beside zlib on the same raw
// bytes, compared at the end of the run: decoding the whole file and the codec
// alone beside zlib inflate, encoding beside zlib deflate, and the sizes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "RatioReporter.h"
#include "formats/DHuffman.h"
#include "formats/DLevel.h"
#include "formats/TSClass.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Slice {
    size_t at, size;
    int segment;
};

struct Case {
    Bytes file; // what SaveTileSet / Write produced
    Bytes raw;  // the same bulk data, uncompressed
    Bytes zlib;
    // The items the file model hands the codec, as slices of raw, and one
    // stream of them alone: the codec measured without the file model.
    std::vector<Slice> items;
    Bytes stream;
};

// Tiles that look like game art: smooth ramps, flat areas, a little noise, and
// an alpha mask that is mostly opaque or clear.
std::unique_ptr<TSClass> MakeTileSet(int depth) {
    auto ts = std::make_unique<TSClass>();
    ts->New(1, 32, 32, depth);
    TSTilesClass *t = ts->GetTiles();
    std::mt19937 rng(depth);
    if (depth == 8)
        for (int i = 0; i < 768; i++)
            t->GetPalette()[i] = uint8_t(rng());
    Bytes g(size_t(t->GetGraphicSize())), a(size_t(t->GetAlphaMaskSize()));
    int bpp = depth / 8;
    for (int k = 0; k < 1023; k++) {
        int kind = k % 4;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                int v;
                if (kind == 0)
                    v = (k * 7) & 0xFF; // flat
                else if (kind == 1)
                    v = (x * 4 + y * 2 + k) & 0xFF; // ramp
                else if (kind == 2)
                    v = ((x / 8 + y / 8) & 1) ? 40 : 200; // pattern
                else
                    v = (x + y + int(rng() % 6)) & 0xFF; // noisy
                for (int c = 0; c < bpp; c++)
                    g[size_t((y * 32 + x) * bpp + c)] = uint8_t(depth == 8 ? v % 64 : v + c * 37);
                a[size_t(y * 32 + x)] = (kind == 3 && x < 4) ? 0 : 255;
            }
        t->Add(g.data(), a.data(), nullptr, -1);
    }
    return ts;
}

// Hash noise: the same (x, y, seed) always gives the same value in [0, 255].
int Noise(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return int((h ^ (h >> 16)) & 0xFF);
}

// Smooth noise: hash noise on an 8-pixel lattice, blended bilinearly.
int Smooth(int x, int y, int seed) {
    int gx = x >> 3, gy = y >> 3, fx = x & 7, fy = y & 7;
    int a = Noise(gx, gy, seed), b = Noise(gx + 1, gy, seed);
    int c = Noise(gx, gy + 1, seed), d = Noise(gx + 1, gy + 1, seed);
    int top = a * (8 - fx) + b * fx, bottom = c * (8 - fx) + d * fx;
    return (top * (8 - fy) + bottom * fy) / 64;
}

// 24-bit tiles drawn the way tile art is: materials with their own colours
// (grass, stone bricks, water, sand, wood, objects on a clear background),
// lit from the top left, textured with smooth and fine noise, with outlines.
// Neighbouring pixels are close but rarely equal, and no two tiles repeat.
std::unique_ptr<TSClass> MakeArtTileSet() {
    auto ts = std::make_unique<TSClass>();
    ts->New(1, 32, 32, 24);
    TSTilesClass *t = ts->GetTiles();
    Bytes g(size_t(t->GetGraphicSize())), a(size_t(t->GetAlphaMaskSize()));
    struct Rgb {
        int r, g, b;
    } const base[] = {{70, 140, 50},   {120, 115, 110}, {40, 90, 170},
                      {200, 180, 120}, {130, 85, 45},   {180, 60, 60}};
    for (int k = 0; k < 1023; k++) {
        int m = k % 6;
        Rgb c = base[m];
        int tint = Noise(k, 0, 99) % 24 - 12;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                int wx = (k % 32) * 32 + x, wy = (k / 32) * 32 + y; // world position
                int light = 16 - (x + y) / 4;
                int tex = (Smooth(wx, wy, m) - 128) / 6 + (Noise(wx, wy, m + 7) & 15) - 8;
                int alpha = 255;
                if (m == 1) { // bricks: mortar lines, each brick shaded on its own
                    bool mortar = (y % 8) == 0 || ((x + (y / 8 % 2) * 8) % 16) == 0;
                    tex += mortar ? -50 : Noise((x + (y / 8 % 2) * 8) / 16, y / 8, k) % 20 - 10;
                } else if (m == 2) { // water: bands of highlight
                    tex += ((wy + Smooth(wx, wy, 3) / 16) % 12 < 2) ? 40 : 0;
                } else if (m == 4) { // wood: grain along x
                    tex += (Smooth(wx / 4, wy * 4, 5) - 128) / 3;
                } else if (m == 5) { // an object: a shaded ball with an outline
                    int dx = x - 16, dy = y - 16, d2 = dx * dx + dy * dy;
                    if (d2 > 14 * 14)
                        alpha = 0;
                    else if (d2 > 12 * 12)
                        tex -= 90;
                    else
                        tex += 30 - (dx + dy) * 2;
                }
                int v[3] = {c.r + tint + light + tex, c.g + light + tex, c.b - tint + light + tex};
                for (int ch = 0; ch < 3; ch++) {
                    int p = alpha ? std::clamp(v[ch], 0, 255) : 0;
                    g[size_t((y * 32 + x) * 3 + 2 - ch)] = uint8_t(p); // stored B, G, R
                }
                a[size_t(y * 32 + x)] = uint8_t(alpha);
            }
        t->Add(g.data(), a.data(), nullptr, -1);
    }
    return ts;
}

std::unique_ptr<DLevel> MakeLevel() {
    auto l = std::make_unique<DLevel>();
    l->AddTileSet(DTileSetInfo(1, 1024));
    l->New(1, 1, 512, 512, 4);
    std::mt19937 rng(5);
    for (int i = 0; i < 4; i++) {
        DLayer *layer = l->GetLayers()->GetLayer(i);
        unsigned int *map = layer->GetTileMap();
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 512; x++) {
                unsigned int id = 0xFFFF, settings = 0;
                if (i == 0) id = unsigned((x / 16 + y / 16) % 24 + (rng() % 8 == 0 ? 100 : 0));
                if (i == 1 && (y % 32) > 26) id = unsigned(200 + x % 12);
                if (i == 2 && rng() % 50 == 0) id = unsigned(rng() % 1024), settings = rng() & 6;
                if (i == 3 && y > 480) id = 500;
                map[y * 512 + x] = id << 16 | settings;
            }
        // Written straight into the map: refresh the row information.
        for (int y = 0; y < 512; y++)
            layer->SetTile(0, y, map[y * 512]);
    }
    return l;
}

Bytes SaveToMemory(std::function<bool(FILE *)> save) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    bool ok = save(f);
    fclose(f);
    Bytes out(buf, buf + size);
    free(buf);
    if (!ok) out.clear();
    return out;
}

void TileSetRaw(TSClass &ts, Case &c) {
    Bytes &raw = c.raw;
    auto add = [&](const unsigned char *p, size_t n, int segment) {
        c.items.push_back({raw.size(), n, segment});
        raw.insert(raw.end(), p, p + n);
    };
    TSTilesClass *t = ts.GetTiles();
    int w = ts.GetHeader()->GetTileWidth(), bpp = ts.GetHeader()->GetColorDepth() / 8;
    if (t->GetPalette()) add(t->GetPalette(), 768, 256);
    for (int i = 0; i < t->GetNumTiles(); i++) {
        TSTileClass *tile = t->GetTile(i);
        add(tile->GetGraphicData(), size_t(t->GetGraphicSize()), w * bpp);
        add(tile->GetAlphaMask(), size_t(t->GetAlphaMaskSize()), w);
    }
    Bytes solidity(size_t(t->GetNumTiles()), 0); // these tiles carry no solidity
    add(solidity.data(), solidity.size(), t->GetNumTiles());
}

Bytes Deflate(Bytes const &raw) {
    uLongf n = compressBound(raw.size());
    Bytes z(n);
    compress(z.data(), &n, raw.data(), raw.size());
    z.resize(n);
    return z;
}

std::unique_ptr<TSClass> MakeTiles(std::string const &name) {
    if (name == "tileset24art") return MakeArtTileSet();
    return MakeTileSet(name == "tileset8" ? 8 : 24);
}

Case &Get(std::string const &name) {
    static std::map<std::string, Case> cases;
    auto it = cases.find(name);
    if (it != cases.end()) return it->second;
    Case c;
    if (name == "level") {
        auto l = MakeLevel();
        c.file = SaveToMemory([&](FILE *f) { return l->Write(f); });
        for (int i = 0; i < 4; i++) {
            DLayer *layer = l->GetLayers()->GetLayer(i);
            auto *p = reinterpret_cast<unsigned char *>(layer->GetTileMap());
            c.items.push_back({c.raw.size(), 512 * 512 * 4, 512});
            c.raw.insert(c.raw.end(), p, p + 512 * 512 * 4);
        }
    } else {
        auto ts = MakeTiles(name);
        c.file = SaveToMemory([&](FILE *f) { return ts->SaveTileSet(f); });
        TileSetRaw(*ts, c);
    }
    c.zlib = Deflate(c.raw);
    c.stream = SaveToMemory([&](FILE *f) {
        DHuffman h(DHuffmanBlockAuto);
        h.UseFile(f);
        for (Slice const &s : c.items)
            h.UseData(reinterpret_cast<char *>(c.raw.data() + s.at), int(s.size), s.segment);
        return h.EncodeData();
    });
    return cases.emplace(name, std::move(c)).first->second;
}

void Decode(benchmark::State &state, std::string const &name) {
    Case &c = Get(name);
    if (c.file.empty()) return state.SkipWithError("save failed");
    for (auto _ : state) {
        FILE *f = fmemopen(c.file.data(), c.file.size(), "rb");
        bool ok;
        if (name == "level") {
            DLevel l;
            l.AddTileSet(DTileSetInfo(1, 1024));
            ok = l.Read(f);
        } else {
            TSClass ts;
            ok = ts.ReadTileSet(f);
        }
        fclose(f);
        if (!ok) return state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

// The codec alone, into buffers that already exist, as zlib inflates.
void CodecDecode(benchmark::State &state, std::string const &name) {
    Case &c = Get(name);
    if (c.stream.empty()) return state.SkipWithError("encode failed");
    Bytes out(c.raw.size());
    for (auto _ : state) {
        FILE *f = fmemopen(c.stream.data(), c.stream.size(), "rb");
        DHuffman h(DHuffmanBlockAuto);
        h.UseFile(f);
        for (Slice const &s : c.items)
            h.UseData(reinterpret_cast<char *>(out.data() + s.at), int(s.size), s.segment);
        bool ok = h.DecodeData();
        fclose(f);
        if (!ok) return state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != c.raw) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

void Encode(benchmark::State &state, std::string const &name) {
    std::unique_ptr<TSClass> ts;
    std::unique_ptr<DLevel> l;
    if (name == "level")
        l = MakeLevel();
    else
        ts = MakeTiles(name);
    for (auto _ : state) {
        Bytes out = SaveToMemory([&](FILE *f) { return l ? l->Write(f) : ts->SaveTileSet(f); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Get(name).raw.size()));
}

void ZlibInflate(benchmark::State &state, std::string const &name) {
    Case &c = Get(name);
    Bytes out(c.raw.size());
    for (auto _ : state) {
        uLongf n = out.size();
        uncompress(out.data(), &n, c.zlib.data(), c.zlib.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

void ZlibDeflate(benchmark::State &state, std::string const &name) {
    Case &c = Get(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(Deflate(c.raw).data());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
}

const char *const kCases[] = {"tileset8", "tileset24", "tileset24art", "level"};

} // namespace

int main(int argc, char **argv) {
    for (const char *c : kCases) {
        std::string n = c;
        RegisterRepeated("decode/" + n, Decode, n)->Unit(benchmark::kMillisecond);
        RegisterRepeated("codec_decode/" + n, CodecDecode, n)->Unit(benchmark::kMillisecond);
        RegisterRepeated("zlib_inflate/" + n, ZlibInflate, n)->Unit(benchmark::kMillisecond);
        RegisterRepeated("encode/" + n, Encode, n)->Unit(benchmark::kMillisecond);
        RegisterRepeated("zlib_deflate/" + n, ZlibDeflate, n)->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    RatioReporter::Header("Tile set and level files beside zlib on the same raw bytes");
    for (const char *c : kCases) {
        std::string n = c;
        Case &k = Get(n);
        std::printf(" %s: %zu raw bytes, our file %zu bytes, zlib %zu bytes (%.2fx ours)\n", c,
                    k.raw.size(), k.file.size(), k.zlib.size(),
                    double(k.file.size()) / double(k.zlib.size()));
        // Highly repetitive 24-bit tiles are where Huffman codes alone work
        // hardest against inflate's long matches.
        reporter.Compare("codec_decode/" + n, "DHuffman::DecodeData into existing buffers",
                         "zlib_inflate/" + n, "zlib uncompress into an existing buffer",
                         n == "tileset24" ? 1.0 : 0.0);
        reporter.Compare("decode/" + n, "reading the whole file into its model",
                         "zlib_inflate/" + n, "zlib uncompress of the same bytes");
        reporter.Compare("encode/" + n, "saving the whole file (every symbol size tried)",
                         "zlib_deflate/" + n, "zlib compress at the default level");
    }
    return 0;
}
