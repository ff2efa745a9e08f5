// Frame construction of the software mode beside SDL2's software renderer on
// the same reference scene: 1280 x 960, three layers of 32 x 32 tiles (an
// opaque wrapping background, keyed clouds, a play field with opaque and
// keyed tiles, some mirrored), with and without culling. SDL draws the very
// tiles the engine's layers put on screen, with SDL_RenderCopy (RenderCopyEx for
// flipped ones) from a tile atlas, keyed tiles from a colour-keyed one.
//
// The engine's DrawFrame also copies the frame to the video back buffer and
// presents it; that part is measured alone (a frame with no level) and taken
// off, so both sides count only the drawing of tiles. Ratios are printed last.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "formats/TSClass.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"

namespace {

constexpr int W = 1280, H = 960, T = 32, Tiles = 16;
constexpr uint32_t Key = 0xFF00FF;

// Tiles 0-7 opaque, 8-15 keyed (a disc).
uint32_t Art(int t, int x, int y) {
    if (t >= 8) {
        int dx = x - 16, dy = y - 16;
        if (dx * dx + dy * dy > 14 * 14) return Key;
    }
    return uint32_t((t * 37 + x * 5) & 0xFF) << 16 | uint32_t((y * 7 + t * 11) & 0xFF) << 8 |
           uint32_t((x * y + t) & 0xFF);
}

struct Draw {
    int tile, x, y;
    bool mirrorX, mirrorY;
};

struct Scene {
    std::string dir;
    HWND window = nullptr;
    DGraphicsEngineDirectDraw *engine = nullptr;
    std::vector<Draw> draws; // what the layers put on screen, back to front
    bool ok = false;

    Scene() {
        char tmpl[] = "/tmp/dg2d-bench-frameXXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        if (chdir(dir.c_str()) != 0) return; // the engine's log goes here
        if (!WriteTiles(dir + "/t.dts")) return;
        window = DGCreateWindow("bench", W, H, false);
        DGDirectDrawInit ddi;
        ddi.mainWindow = window;
        engine = new DGraphicsEngineDirectDraw(ddi);
        DGraphicsEngineInit init;
        init.horizResolution = W;
        init.vertResolution = H;
        init.colorDepth = 32;
        init.windowedFixedResolution = true;
        init.clearBackBuffer = false; // the background covers the screen
        std::string f = dir + "/t.dts";
        if (engine->Initialize(&init).IsError() || engine->LoadTileSet(f.data(), 1).IsError() ||
            engine->NewLevel(1, 1, 80, 40, 3, 1).IsError())
            return;
        DGLevel *level = engine->GetLevel(1);
        DGLayer *field = level->GetLayer(0), *clouds = level->GetLayer(1),
                *back = level->GetLayer(2);
        back->ChangeDimensions(30, 20); // narrower than the screen: it wraps
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 30; x++)
                back->SetTile(x, y, unsigned((x + y) % 8) << 16);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 80; x++) {
                if ((x * 3 + y * 5) % 4 == 0) clouds->SetTile(x, y, unsigned(8 + x % 8) << 16);
                int cell = -1;
                if (y >= 24)
                    cell = (x + y) % 8; // ground: opaque
                else if ((x + y * 2) % 5 == 0)
                    cell = 8 + (x + y) % 8; // keyed items
                if (cell >= 0) field->SetTile(x, y, unsigned(cell) << 16 | unsigned((x % 3) << 1));
            }
        for (DGLayer *l : {clouds, back}) {
            l->SetScrollTypeX(3);
            l->SetScrollTypeY(3);
            l->SetConstantScroll(DPoint(500.0f, 500.0f));
        }
        for (int i = 0; i < 3; i++)
            level->GetLayer(i)->GetSettings()[0] |= DGLayerSettingDrawn;
        level->SetWrapping(true, true);
        if (engine->CreateViewPort(0, tagRECT{0, 0, W - 1, H - 1}, W, H).IsError() ||
            engine->SetViewPortLevel(0, 1).IsError())
            return;
        engine->SetCameraPos(0, 405.0, 300.0);
        engine->SetTime(16);
        engine->UpdateFrame();
        engine->Interpolate(1.0f);
        if (engine->DrawFrame().IsError()) return;
        // The tiles each layer drew, from its computed view.
        for (int i = 2; i >= 0; i--) {
            DGLayer *l = level->GetLayer(i);
            int mw = int(l->GetWidth()), mh = int(l->GetHeight());
            for (int r = 0; r <= l->rowsMinusOne; r++)
                for (int c = 0; c <= l->columnsMinusOne; c++) {
                    unsigned cell =
                        l->GetTile((l->wrappedFirstColumn + c) % mw, (l->wrappedFirstRow + r) % mh);
                    if ((cell >> 16) == 0xFFFF) continue;
                    draws.push_back(Draw{int(cell >> 16), l->drawX + c * T, l->drawY + r * T,
                                         bool(cell & 2), bool(cell & 4)});
                }
        }
        ok = true;
    }
    ~Scene() {
        delete engine;
        DGDestroyWindow(window);
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }

    static bool WriteTiles(std::string const &path) {
        TSClass ts;
        if (!ts.New(1, T, T, 24)) return false;
        ts.GetHeader()->ChangeTransparentValue(int(Key));
        std::vector<unsigned char> px(T * T * 3);
        for (int t = 0; t < Tiles; t++) {
            for (int y = 0; y < T; y++)
                for (int x = 0; x < T; x++) {
                    uint32_t c = Art(t, x, y);
                    unsigned char *p = &px[size_t(y * T + x) * 3];
                    p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
                }
            if (!(t == 0 ? ts.GetTiles()->GetTile(0)->ChangeGraphicData(px.data())
                         : ts.GetTiles()->Add(px.data(), nullptr, nullptr, -1)))
                return false;
        }
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        bool written = ts.SaveTileSet(f);
        return std::fclose(f) == 0 && written;
    }
};

Scene *scene = nullptr;
std::map<std::string, double> construction; // ms per frame, by benchmark name

void Dg2dFrame(benchmark::State &st, char const *name, bool culling, bool withLevel) {
    if (!scene || !scene->ok) return st.SkipWithError("scene not built");
    DGraphicsEngineDirectDraw *e = scene->engine;
    e->AllowTileCullingOptimization(culling);
    e->SetViewPortLevel(0, withLevel ? 1 : -1);
    e->SetCameraPos(0, 405.0, 300.0);
    const unsigned ms0 = e->GetFrameConstructionTime(), n0 = e->GetFramesConstructed();
    for (auto _ : st) {
        if (e->DrawFrame().IsError()) return st.SkipWithError("DrawFrame failed");
        benchmark::ClobberMemory();
    }
    // The engine's own clock ticks in milliseconds; over many frames its mean
    // is the construction time alone, without the copy and the present.
    const unsigned frames = e->GetFramesConstructed() - n0;
    if (frames) construction[name] = double(e->GetFrameConstructionTime() - ms0) / frames;
    if (DGLevel *l = e->GetLevel(1)) {
        st.counters["tiles"] = withLevel ? l->GetTilesDrawn() : 0;
        st.counters["culled"] = withLevel ? l->GetTilesCulled() : 0;
    }
}

void SdlFrame(benchmark::State &st) {
    if (!scene || !scene->ok) return st.SkipWithError("scene not built");
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer *r = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    SDL_Surface *atlas =
        SDL_CreateRGBSurfaceWithFormat(0, Tiles * T, T, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!r || !atlas) return st.SkipWithError("SDL set-up failed");
    for (int t = 0; t < Tiles; t++)
        for (int y = 0; y < T; y++)
            for (int x = 0; x < T; x++)
                static_cast<uint32_t *>(atlas->pixels)[y * atlas->pitch / 4 + t * T + x] =
                    0xFF000000u | Art(t, x, y);
    SDL_Texture *opaque = SDL_CreateTextureFromSurface(r, atlas);
    SDL_SetTextureBlendMode(opaque, SDL_BLENDMODE_NONE);
    SDL_SetColorKey(atlas, SDL_TRUE, 0xFF000000u | Key);
    SDL_Texture *keyed = SDL_CreateTextureFromSurface(r, atlas);
    for (auto _ : st) {
        for (Draw const &d : scene->draws) {
            SDL_Rect src{d.tile * T, 0, T, T}, dst{d.x, d.y, T, T};
            int flip = (d.mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (d.mirrorY ? SDL_FLIP_VERTICAL : 0);
            SDL_Texture *tex = d.tile >= 8 ? keyed : opaque;
            // Unflipped tiles take SDL's plain copy, its fastest path.
            if (flip)
                SDL_RenderCopyEx(r, tex, &src, &dst, 0.0, nullptr, SDL_RendererFlip(flip));
            else
                SDL_RenderCopy(r, tex, &src, &dst);
        }
        SDL_RenderFlush(r);
        benchmark::ClobberMemory();
    }
    st.counters["tiles"] = double(scene->draws.size());
    SDL_DestroyTexture(opaque);
    SDL_DestroyTexture(keyed);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(atlas);
    SDL_FreeSurface(target);
}

} // namespace

int main(int argc, char **argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    scene = new Scene();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("frame/dg2d/culling", Dg2dFrame, "frame/dg2d/culling", true, true);
    benchmark::RegisterBenchmark("frame/dg2d/no_culling", Dg2dFrame, "frame/dg2d/no_culling", false,
                                 true);
    benchmark::RegisterBenchmark("frame/dg2d/copy_and_present_only", Dg2dFrame,
                                 "frame/dg2d/copy_and_present_only", true, false);
    benchmark::RegisterBenchmark("frame/sdl2/render_copy", SdlFrame);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete scene;
    if (chdir(cwd) != 0) return 1;

    auto t = [&](char const *n) {
        auto it = reporter.times.find(n);
        return it == reporter.times.end() ? -1.0 : it->second;
    };
    double sdl = t("frame/sdl2/render_copy"), present = t("frame/dg2d/copy_and_present_only");
    std::printf("\nFrame construction, SDL2 time / dg2d time (target >= 5x), by the engine's own\n"
                "clock and as DrawFrame minus a frame without tiles (noisy on a busy machine):\n");
    for (char const *n : {"frame/dg2d/culling", "frame/dg2d/no_culling"}) {
        double ours = t(n);
        if (ours <= 0 || sdl <= 0 || present < 0) continue;
        double clock = construction.count(n) ? construction[n] * 1e6 : 0.0; // ns
        double diff = ours - present;
        std::printf("  %-22s clock %6.3f ms %6.2fx | difference %6.3f ms %6.2fx | SDL2 %6.3f ms\n",
                    n, clock / 1e6, clock > 0 ? sdl / clock : 0.0, diff / 1e6,
                    diff > 0 ? sdl / diff : 0.0, sdl / 1e6);
    }
    return 0;
}
