// Whole software-mode frames of a reference scene beside SDL2 drawing the same
// tiles, each side from composing the frame to the window's update: 1280 x 960,
// three layers of 32 x 32 tiles (an opaque wrapping background, keyed clouds, a
// play field with opaque and keyed tiles, some mirrored). All three draw into
// an offscreen SDL window of their own and end with SDL's window update.
//
// SDL gets its fastest paths and the same tiles the engine's layers put on
// screen without culling: its surface API with one compact surface per tile
// and orientation (keyed ones RLE-encoded), and its software renderer with one
// atlas holding every tile in all four orientations, so every draw is a plain
// SDL_RenderCopy. Culling, which SDL does not offer, is reported as our own
// gain beside the same engine without it.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// A tile's pixel as drawn with the given mirroring.
uint32_t Oriented(int t, int x, int y, bool mirrorX, bool mirrorY) {
    return Art(t, mirrorX ? T - 1 - x : x, mirrorY ? T - 1 - y : y);
}

struct Draw {
    int tile, x, y;
    bool mirrorX, mirrorY;
    int Orientation() const { return (mirrorX ? 1 : 0) | (mirrorY ? 2 : 0); }
};

struct Scene {
    std::string dir;
    HWND window = nullptr;
    DGraphicsEngineDirectDraw *engine = nullptr;
    std::vector<Draw> draws; // what the layers put on screen without culling, back to front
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

void Dg2dFrame(benchmark::State &st, bool culling) {
    if (!scene || !scene->ok) return st.SkipWithError("scene not built");
    DGraphicsEngineDirectDraw *e = scene->engine;
    e->AllowTileCullingOptimization(culling);
    e->SetCameraPos(0, 405.0, 300.0);
    for (auto _ : st) {
        if (e->DrawFrame().IsError()) return st.SkipWithError("DrawFrame failed");
        benchmark::ClobberMemory();
    }
    if (DGLevel *l = e->GetLevel(1)) {
        st.counters["tiles"] = l->GetTilesDrawn() - l->GetTilesCulled();
        st.counters["culled"] = l->GetTilesCulled();
    }
}

// The picture a window shows now, as 0x00RRGGBB words.
std::vector<uint32_t> Shown(HWND window) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    DGReadPresentedFrame(window, &px, &w, &h);
    return px;
}

// Every tile in every orientation as pixels of the surface's format.
void FillOriented(SDL_Surface *s, int t, int orientation, int atX, int atY) {
    SDL_LockSurface(s);
    for (int y = 0; y < T; y++)
        for (int x = 0; x < T; x++) {
            uint32_t c = Oriented(t, x, y, orientation & 1, orientation & 2);
            static_cast<uint32_t *>(s->pixels)[(atY + y) * (s->pitch / 4) + atX + x] =
                SDL_MapRGB(s->format, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        }
    SDL_UnlockSurface(s);
}

// SDL's surface API: each tile and orientation its own compact surface in the
// window's format, keyed tiles with an RLE colour key; SDL_BlitSurface straight
// into the window surface, then SDL_UpdateWindowSurface.
struct SdlSurfacePath {
    HWND handle = DGCreateWindow("bench sdl surface", W, H, false);
    SDL_Window *window = DGGetSDLWindow(handle);
    SDL_Surface *screen = window ? SDL_GetWindowSurface(window) : nullptr;
    std::vector<SDL_Surface *> tiles;

    SdlSurfacePath() {
        if (!screen) return;
        for (int t = 0; t < Tiles; t++)
            for (int o = 0; o < 4; o++) {
                SDL_Surface *s =
                    SDL_CreateRGBSurfaceWithFormat(0, T, T, 32, screen->format->format);
                FillOriented(s, t, o, 0, 0);
                if (t >= 8) {
                    SDL_SetColorKey(s, SDL_TRUE, SDL_MapRGB(s->format, 0xFF, 0x00, 0xFF));
                    SDL_SetSurfaceRLE(s, 1);
                }
                tiles.push_back(s);
            }
    }
    ~SdlSurfacePath() {
        for (SDL_Surface *s : tiles)
            SDL_FreeSurface(s);
        DGDestroyWindow(handle);
    }
    bool Ok() const { return screen && tiles.size() == size_t(Tiles * 4); }
    void Frame(std::vector<Draw> const &draws) {
        for (Draw const &d : draws) {
            SDL_Rect dst{d.x, d.y, T, T};
            SDL_BlitSurface(tiles[size_t(d.tile * 4 + d.Orientation())], nullptr, screen, &dst);
        }
        SDL_UpdateWindowSurface(window);
    }
};

// SDL's software renderer on a window: one atlas of every tile in all four
// orientations (opaque tiles copied, keyed ones through the alpha SDL makes of
// the key), a plain SDL_RenderCopy per tile, then SDL_RenderPresent.
struct SdlRendererPath {
    HWND handle = DGCreateWindow("bench sdl renderer", W, H, false);
    SDL_Window *window = DGGetSDLWindow(handle);
    SDL_Renderer *renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture *opaque = nullptr, *keyed = nullptr;

    SdlRendererPath() {
        SDL_Surface *atlas =
            SDL_CreateRGBSurfaceWithFormat(0, Tiles * T, 4 * T, 32, SDL_PIXELFORMAT_RGB888);
        if (!renderer || !atlas) return;
        for (int t = 0; t < Tiles; t++)
            for (int o = 0; o < 4; o++)
                FillOriented(atlas, t, o, t * T, o * T);
        opaque = SDL_CreateTextureFromSurface(renderer, atlas);
        SDL_SetTextureBlendMode(opaque, SDL_BLENDMODE_NONE);
        SDL_SetColorKey(atlas, SDL_TRUE, SDL_MapRGB(atlas->format, 0xFF, 0x00, 0xFF));
        keyed = SDL_CreateTextureFromSurface(renderer, atlas);
        SDL_FreeSurface(atlas);
    }
    ~SdlRendererPath() {
        if (opaque) SDL_DestroyTexture(opaque);
        if (keyed) SDL_DestroyTexture(keyed);
        if (renderer) SDL_DestroyRenderer(renderer);
        DGDestroyWindow(handle);
    }
    bool Ok() const { return opaque && keyed; }
    void Frame(std::vector<Draw> const &draws) {
        for (Draw const &d : draws) {
            SDL_Rect src{d.tile * T, d.Orientation() * T, T, T}, dst{d.x, d.y, T, T};
            SDL_RenderCopy(renderer, d.tile >= 8 ? keyed : opaque, &src, &dst);
        }
        SDL_RenderPresent(renderer);
    }
};

template <class Path> void SdlFrame(benchmark::State &st, Path *path) {
    if (!scene || !scene->ok || !path->Ok()) return st.SkipWithError("set-up failed");
    for (auto _ : st) {
        path->Frame(scene->draws);
        benchmark::ClobberMemory();
    }
    st.counters["tiles"] = double(scene->draws.size());
}

} // namespace

int main(int argc, char **argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    scene = new Scene();
    auto *surfacePath = new SdlSurfacePath();
    auto *rendererPath = new SdlRendererPath();
    // Refuse to time sides that draw different pictures.
    if (scene->ok && surfacePath->Ok() && rendererPath->Ok()) {
        surfacePath->Frame(scene->draws);
        rendererPath->Frame(scene->draws);
        std::vector<uint32_t> ours = Shown(scene->window);
        if (ours != Shown(surfacePath->handle) || ours != Shown(rendererPath->handle)) {
            std::fprintf(stderr, "dg2d and SDL2 draw different pictures\n");
            return 1;
        }
    }
    RegisterRepeated("frame/dg2d", Dg2dFrame, false);
    RegisterRepeated("frame/dg2d_culling", Dg2dFrame, true);
    RegisterRepeated("frame/sdl2_surface", SdlFrame<SdlSurfacePath>, surfacePath);
    RegisterRepeated("frame/sdl2_renderer", SdlFrame<SdlRendererPath>, rendererPath);
    RatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    delete surfacePath;
    delete rendererPath;
    size_t tiles = scene->draws.size();
    delete scene;
    if (chdir(cwd) != 0) return 1;

    char title[160];
    std::snprintf(title, sizeof title,
                  "Whole 1280x960 frames, %zu tiles each, from composing to the window update",
                  tiles);
    RatioReporter::Header(title);
    char const *ours = "DrawFrame, 3 layers blitted into the back buffer, which the window lends "
                       "its surface memory (a 1:1 present copies nothing), window update";
    reporter.Compare("frame/dg2d", ours, "frame/sdl2_surface",
                     "SDL2 SDL_BlitSurface per tile (compact pre-flipped surfaces, RLE keys) "
                     "into the window surface, SDL_UpdateWindowSurface",
                     1.5);
    reporter.Compare("frame/dg2d", ours, "frame/sdl2_renderer",
                     "SDL2 software renderer, SDL_RenderCopy per tile from a pre-flipped atlas, "
                     "SDL_RenderPresent",
                     3.0);
    reporter.Compare("frame/dg2d_culling", "the same with tile culling (hidden tiles skipped)",
                     "frame/dg2d", "dg2d without culling");
    return 0;
}
