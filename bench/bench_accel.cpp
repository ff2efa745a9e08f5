// Whole accelerated-mode frames of a reference scene beside SDL2's OpenGL
// renderer drawing the same quads on the same GL driver: 1280 x 960, three
// layers of 32 x 32 tiles (an opaque wrapping background, keyed clouds, a play
// field with opaque, keyed and mirrored tiles), 300 sprites (plain, mirrored,
// translucent, turned and scaled) and 160 glyphs of text. Each side draws from
// the start of the frame to its present, with the GL work finished (our present
// reads back or swaps; SDL's side calls glFinish), linear filtering on both.
// The software mode's frame of the same layers (with its default tile
// culling, without the sprites and text) is reported beside.
//
// CPU time of the whole process (the GL driver renders on its own threads),
// best of the repetitions. Run it under a display for a like-for-like figure
// (./run bench starts a virtual one): headless, ours reads each frame back
// into the window while SDL's offscreen window shows nothing.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "formats/TSClass.h"
#include "platform/d3d9/internal/D3D9TestHooks.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_d3d/DGDirect3DObjects.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteItemInstance.h"
#include "sprites/DGSpriteObject.h"
#include "text/DGFont.h"
#include "text/DGTextArea.h"

namespace {

constexpr int W = 1280, H = 960, T = 32, Tiles = 16, Sprites = 300, S = 32;
constexpr int TextRows = 4, TextColumns = 40, Glyph = 16;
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

// The sprite image: a disc on the key colour (its first pixel).
uint32_t SpriteArt(int x, int y) {
    int dx = 2 * x - (S - 1), dy = 2 * y - (S - 1);
    return dx * dx + dy * dy > (S - 2) * (S - 2) ? Key : uint32_t(x * 8) << 16 | 0x8000u | y * 8;
}

// A digit cell: a block with a notch, black (transparent) around it.
uint32_t GlyphArt(int x, int y) {
    int cx = x % Glyph;
    return cx >= 2 && cx < 14 && y >= 2 && y < 14 && !(cx == 8 && y < 8) ? 0xF0F0F0u : 0u;
}

bool WritePcx(std::string const &file, int w, int h, uint32_t (*color)(int, int)) {
    std::vector<unsigned char> b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
    auto put16 = [&](int off, int v) { b[off] = v & 0xFF, b[off + 1] = (v >> 8) & 0xFF; };
    put16(8, w - 1);
    put16(10, h - 1);
    b[65] = 3;
    int line = w + (w & 1);
    put16(66, line);
    put16(68, 1);
    for (int y = 0; y < h; y++)
        for (int plane = 0; plane < 3; plane++)
            for (int x = 0; x < line; x++) {
                unsigned char v = x < w ? (color(x, y) >> (16 - 8 * plane)) & 0xFF : 0;
                if (v >= 0xC0) b.push_back(0xC1);
                b.push_back(v);
            }
    FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

bool WriteTiles(std::string const &path) {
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

struct TileDraw {
    int layer, tile, x, y;
    bool mirrorX, mirrorY;
};

struct SpriteDraw {
    float x, y, angle, scale;
    bool flip;
    unsigned char alpha;
};

std::vector<SpriteDraw> SpritePlacements() {
    std::vector<SpriteDraw> out;
    uint32_t s = 4242;
    auto next = [&] { return (s = s * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < Sprites; i++) {
        SpriteDraw d;
        d.x = float(next() % (W - 2 * S) + S);
        d.y = float(next() % (H - 2 * S) + S);
        d.flip = i % 4 == 1;
        d.alpha = i % 4 == 2 ? 128 : 255;
        d.angle = i % 4 == 3 ? float(next() % 360) : 0.0f;
        d.scale = i % 8 == 3 ? 1.5f : 1.0f;
        out.push_back(d);
    }
    return out;
}

// The level both engines show: three layers as the software frame benchmark has them.
bool BuildLevel(DGraphicsEngine *engine, std::string const &tiles) {
    std::string f = tiles;
    if (engine->LoadTileSet(f.data(), 1).IsError() ||
        engine->NewLevel(1, 1, 80, 40, 3, 1).IsError())
        return false;
    DGLevel *level = engine->GetLevel(1);
    DGLayer *field = level->GetLayer(0), *clouds = level->GetLayer(1), *back = level->GetLayer(2);
    back->ChangeDimensions(30, 20);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++)
            back->SetTile(x, y, unsigned((x + y) % 8) << 16);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 80; x++) {
            if ((x * 3 + y * 5) % 4 == 0) clouds->SetTile(x, y, unsigned(8 + x % 8) << 16);
            int cell = -1;
            if (y >= 24)
                cell = (x + y) % 8;
            else if ((x + y * 2) % 5 == 0)
                cell = 8 + (x + y) % 8;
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
        return false;
    engine->SetCameraPos(0, 404.0, 300.0);
    return true;
}

void Step(DGraphicsEngine *engine) {
    engine->SetTime(16);
    engine->UpdateFrame();
    engine->Interpolate(1.0f);
}

struct Scene {
    std::string dir;
    HWND window = nullptr, softWindow = nullptr;
    DGraphicsEngineDirect3D *engine = nullptr;
    DGraphicsEngineDirectDraw *soft = nullptr;
    std::vector<TileDraw> tiles; // what the layers put on screen, back to front
    std::vector<SpriteDraw> sprites = SpritePlacements();
    bool ok = false;

    Scene() {
        char tmpl[] = "/tmp/dg2d-bench-accelXXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        if (chdir(dir.c_str()) != 0) return; // the software engine's log goes here
        std::string t = dir + "/t.dts", sprite = dir + "/s.pcx", font = dir + "/f.pcx";
        if (!WriteTiles(t) || !WritePcx(sprite, S, S, SpriteArt) ||
            !WritePcx(font, 10 * Glyph, Glyph, GlyphArt))
            return;

        window = DGCreateWindow("bench accelerated", W, H, true);
        DGDirect3DInit di;
        di.mainWindow = window;
        engine = new DGraphicsEngineDirect3D(di);
        DGraphicsEngineInit init;
        init.horizResolution = W;
        init.vertResolution = H;
        init.colorDepth = 32;
        init.clearBackBuffer = false; // the background covers the screen
        if (engine->Initialize(&init).IsError() || !BuildLevel(engine, t)) return;
        if (engine->LoadSpriteSurface(sprite.data(), 1).IsError() ||
            !engine->NewSprite(1, 1, 0, 0, S, S, S / 2, S / 2))
            return;
        DGSpriteObject *o = engine->NewSpriteObject(1, 0);
        if (!o) return;
        o->NewSpriteObjectItem(DGSpriteNoParent, 1, 0)
            ->CreateSpriteAnimSequence(0, 1, DGSpriteAnimSequenceLoop);
        for (SpriteDraw const &d : sprites) {
            DGSpriteInstance *inst = engine->NewSpriteInstance(1, 1, -1);
            if (!inst) return;
            DGSpriteItemInstance *item = inst->GetPrimaryItem();
            item->UseSpriteAnimSequence(0);
            // Level coordinates: the camera stands at (404, 300).
            item->Move(d.x + 404.0f, d.y + 300.0f, false);
            item->SetHorzFlip(d.flip, false);
            item->Rotate(d.angle, false);
            item->Scale(d.scale, d.scale, false);
            item->SetAlpha(d.alpha);
        }
        DGFont *f = nullptr;
        if (engine
                ->LoadFont(&f, font.data(), nullptr, Glyph, Glyph, DGFontTypeDigits,
                           DGFontStyleFixed, 0)
                .IsError())
            return;
        std::string text;
        for (int r = 0; r < TextRows; r++) {
            for (int c = 0; c < TextColumns; c++)
                text += char('0' + (r + c) % 10);
            if (r + 1 < TextRows) text += '\n';
        }
        DGTextArea *area = nullptr;
        if (engine
                ->CreateTextArea(&area, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop,
                                 f->GetID(), DGBindOnTop, DGBindOnTop, 0, 40, 40, text.data(), 0,
                                 255, 0, 0, 0, 0, 0, 0, 0)
                .IsError())
            return;
        Step(engine);
        if (engine->DrawFrame().IsError()) return;
        DGLevel *level = engine->GetLevel(1);
        for (int i = 2; i >= 0; i--) {
            DGLayer *l = level->GetLayer(i);
            int mw = int(l->GetWidth()), mh = int(l->GetHeight());
            for (int r = 0; r <= l->rowsMinusOne; r++)
                for (int c = 0; c <= l->columnsMinusOne; c++) {
                    unsigned cell =
                        l->GetTile((l->wrappedFirstColumn + c) % mw, (l->wrappedFirstRow + r) % mh);
                    if ((cell >> 16) == 0xFFFF) continue;
                    tiles.push_back(TileDraw{i, int(cell >> 16), l->drawX + c * T, l->drawY + r * T,
                                             bool(cell & 2), bool(cell & 4)});
                }
        }

        softWindow = DGCreateWindow("bench software", W, H, false);
        DGDirectDrawInit ddi;
        ddi.mainWindow = softWindow;
        soft = new DGraphicsEngineDirectDraw(ddi);
        init.windowedFixedResolution = true;
        if (soft->Initialize(&init).IsError() || !BuildLevel(soft, t)) return;
        Step(soft);
        ok = !soft->DrawFrame().IsError();
    }
    ~Scene() {
        delete engine;
        delete soft;
        DGDestroyWindow(window);
        DGDestroyWindow(softWindow);
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

Scene *scene = nullptr;
// glFinish of whichever context is current (the device leaves its own current).
void (*finish)() = nullptr;

void Accelerated(benchmark::State &st) {
    if (!scene || !scene->ok || !finish) return st.SkipWithError("scene not built");
    IDirect3DDevice9 *device = scene->engine->GetD3DObjects()->GetDevice();
    const long calls0 = dg2d::d3d9::TestDrawCalls(device);
    for (auto _ : st) {
        if (scene->engine->DrawFrame().IsError()) return st.SkipWithError("DrawFrame failed");
        // Finished as SDL's side finishes: headless nothing else waits for it.
        finish();
        benchmark::ClobberMemory();
    }
    st.counters["quads"] = double(scene->tiles.size() + Sprites + TextRows * TextColumns);
    st.counters["gl_draws"] =
        double(dg2d::d3d9::TestDrawCalls(device) - calls0) / double(st.iterations());
}

void Software(benchmark::State &st) {
    if (!scene || !scene->ok) return st.SkipWithError("scene not built");
    for (auto _ : st) {
        if (scene->soft->DrawFrame().IsError()) return st.SkipWithError("DrawFrame failed");
        benchmark::ClobberMemory();
    }
    if (DGLevel *l = scene->soft->GetLevel(1)) {
        st.counters["tiles"] = l->GetTilesDrawn() - l->GetTilesCulled();
        st.counters["culled"] = l->GetTilesCulled();
    }
}

// SDL2's OpenGL renderer: one atlas of every tile in all four orientations,
// the sprite and the font as textures, linear filtering; SDL_RenderCopy per
// tile and glyph, SDL_RenderCopyEx per sprite (turn, flip, scale, alpha mod).
// Each layer's opaque tiles go first through a copy of the atlas that does
// not blend, its keyed ones after (cells of a layer never overlap).
struct Sdl {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *atlas = nullptr, *opaqueAtlas = nullptr, *sprite = nullptr, *font = nullptr;
    SDL_GLContext context = nullptr;
    void (*finish)() = nullptr;
    std::vector<TileDraw> tiles; // the scene's, each layer's opaque ones first
    bool ok = false;

    SDL_Texture *Texture(int w, int h, uint32_t (*art)(int, int), uint32_t key) {
        std::vector<uint32_t> px(size_t(w) * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t c = art(x, y);
                px[size_t(y) * w + x] = c == key ? 0 : c | 0xFF000000u;
            }
        SDL_Texture *t =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (t && SDL_UpdateTexture(t, nullptr, px.data(), w * 4) == 0)
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }

    Sdl() {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        DGWindowIsHeadless(); // brings SDL's video up as the platform layer chooses it
        window = SDL_CreateWindow("SDL2 opengl bench", SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, W, H, SDL_WINDOW_SHOWN);
        if (!window) return;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer) return;
        context = SDL_GL_GetCurrentContext();
        finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
        static auto tileAtlas = [](int x, int y) {
            int t = x / T, o = y / T, tx = x % T, ty = y % T;
            return Art(t, o & 1 ? T - 1 - tx : tx, o & 2 ? T - 1 - ty : ty);
        };
        atlas = Texture(
            Tiles * T, 4 * T, [](int x, int y) { return tileAtlas(x, y); }, Key);
        opaqueAtlas = Texture(
            Tiles * T, 4 * T, [](int x, int y) { return tileAtlas(x, y); }, Key);
        if (opaqueAtlas) SDL_SetTextureBlendMode(opaqueAtlas, SDL_BLENDMODE_NONE);
        sprite = Texture(S, S, SpriteArt, Key);
        font = Texture(10 * Glyph, Glyph, GlyphArt, 0);
        tiles = scene->tiles;
        std::stable_sort(tiles.begin(), tiles.end(), [](TileDraw const &a, TileDraw const &b) {
            return a.layer != b.layer ? a.layer > b.layer : (a.tile < 8) > (b.tile < 8);
        });
        ok = atlas && opaqueAtlas && sprite && font && finish && context;
    }
    ~Sdl() {
        for (SDL_Texture *t : {atlas, opaqueAtlas, sprite, font})
            if (t) SDL_DestroyTexture(t);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
    // Headless, our device makes its EGL context current behind SDL's back;
    // SDL only rebinds its own when it knows it is not current.
    void TakeContext() {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_MakeCurrent(window, context);
    }
    void Frame() {
        for (TileDraw const &d : tiles) {
            int o = (d.mirrorX ? 1 : 0) | (d.mirrorY ? 2 : 0);
            SDL_Rect src{d.tile * T, o * T, T, T}, dst{d.x, d.y, T, T};
            SDL_RenderCopy(renderer, d.tile >= 8 ? atlas : opaqueAtlas, &src, &dst);
        }
        for (SpriteDraw const &d : scene->sprites) {
            SDL_SetTextureAlphaMod(sprite, d.alpha);
            float size = S * d.scale;
            SDL_FRect dst{d.x - size / 2, d.y - size / 2, size, size};
            SDL_RenderCopyExF(renderer, sprite, nullptr, &dst, d.angle, nullptr,
                              d.flip ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
        }
        for (int r = 0; r < TextRows; r++)
            for (int c = 0; c < TextColumns; c++) {
                int digit = (r + c) % 10;
                SDL_Rect src{digit * Glyph, 0, Glyph, Glyph},
                    dst{40 + c * Glyph, 40 + r * Glyph, Glyph, Glyph};
                SDL_RenderCopy(renderer, font, &src, &dst);
            }
        SDL_RenderPresent(renderer);
        finish();
    }
};

Sdl *sdl = nullptr;

void Sdl2(benchmark::State &st) {
    if (!scene || !scene->ok || !sdl || !sdl->ok) return st.SkipWithError("set-up failed");
    sdl->TakeContext();
    for (auto _ : st) {
        sdl->Frame();
        benchmark::ClobberMemory();
    }
    st.counters["quads"] = double(scene->tiles.size() + Sprites + TextRows * TextColumns);
}

} // namespace

int main(int argc, char **argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    scene = new Scene();
    sdl = new Sdl();
    finish = sdl->finish;
    if (!scene->ok || !sdl->ok) std::fprintf(stderr, "bench_accel: set-up failed\n");
    RegisterRepeated("accel_frame/dg2d_accelerated", Accelerated)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    RegisterRepeated("accel_frame/sdl2_opengl", Sdl2)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    RegisterRepeated("accel_frame/dg2d_software_layers", Software)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    RatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    size_t tiles = scene->tiles.size();
    delete sdl;
    delete scene;
    if (chdir(cwd) != 0) return 1;

    char title[200];
    std::snprintf(title, sizeof title,
                  "Whole 1280x960 accelerated frames: %zu tiles, %d sprites, %d glyphs, to the "
                  "present (process CPU)",
                  tiles, Sprites, TextRows * TextColumns);
    RatioReporter::Header(title);
    char const *ours = "DrawFrame of the accelerated mode: layer vertex buffers, sprite, glyph "
                       "quads, Present";
    reporter.Compare("accel_frame/dg2d_accelerated", ours, "accel_frame/sdl2_opengl",
                     "SDL2 OpenGL renderer, SDL_RenderCopy per tile (opaque ones from an atlas "
                     "that does not blend) and glyph, SDL_RenderCopyEx per sprite, "
                     "SDL_RenderPresent, glFinish",
                     1.5);
    reporter.Compare("accel_frame/dg2d_accelerated", ours, "accel_frame/dg2d_software_layers",
                     "the software mode's DrawFrame of the same three layers, its tile "
                     "culling on (its default), no sprites or text");
    return 0;
}
