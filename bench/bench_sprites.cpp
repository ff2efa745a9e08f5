// Sprites and text in whole software-mode frames beside SDL2's software
// renderer drawing the same pictures, and the rotated blit alone beside SDL2's
// rotated copy.
//
// The frame: 1280 x 960, a background layer of 32 x 32 tiles, 300 sprite
// instances of 32 x 32 frames (a third rotated, a third translucent, a third
// mirrored) and a text area of 10 lines of 40 characters in an 8 x 12 bitmap
// font drawn in one colour. Both sides draw into an offscreen SDL window of
// their own and end with the window's update. SDL gets its fastest paths: one
// texture per image, the tiles opaque, the sprites and glyphs through the
// alpha SDL makes of their colour key, SDL_RenderCopyEx with the same angles
// and flips, alpha and colour mods for translucency and the text colour.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <SDL.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "formats/DGPngWriter.h"
#include "formats/TSClass.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_soft/DGSoftwareBlit.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteItemInstance.h"
#include "sprites/DGSpriteObject.h"
#include "sprites/DGSpriteObjectItem.h"
#include "text/DGTextArea.h"

namespace {

// Screen size, tile edge, sprite frame edge, frames in the sheet and sprite count. The screen
// holds 40 by 30 tiles, 1200 in all.
constexpr int W = 1280, H = 960, T = 32, S = 32, Frames = 4, Sprites = 300;
// The text area has 40x10 = 400 glyphs. The font sheet is 32 glyphs wide and 3 glyphs tall.
constexpr int GlyphW = 8, GlyphH = 12, Columns = 40, Lines = 10;
// Magenta is the sprite sheet's key. TextColor is the colour both renderers give the glyphs.
constexpr uint32_t Magenta = 0xFF00FF, TextColor = 0xFFD040;

uint32_t TileArt(int x, int y) {
    // Blue is fixed at 120, red runs 40..71 and green 60..99.
    return uint32_t(40 + (x * 3) % 32) << 16 | uint32_t(60 + (y * 5) % 40) << 8 | 120;
}

// Frame f of the sprite sheet: a disc with rings; magenta around it.
uint32_t SpriteArt(int f, int x, int y) {
    int dx = x - 16, dy = y - 16, d = dx * dx + dy * dy;
    // Outside radius 15 around (16,16) means d above 225.
    if (d > 15 * 15) return Magenta;
    // Red is 80 + 40f, at most 200 for f = 3, so a disc pixel never equals Magenta.
    return uint32_t(80 + f * 40) << 16 | uint32_t((d / 16) * 12 % 256) << 8 | uint32_t(40 + x * 6);
}

// Glyph c (33..126) of the font: a few strokes chosen by the code.
bool GlyphInk(int c, int x, int y) {
    return (x == 1 + c % 5 && y > 1 && y < 10) || (y == 2 + c % 7 && x > 0 && x < 7) ||
           (x + y == 4 + c % 9);
}

uint32_t FontArt(int x, int y) {
    // Sheet slots run row by row from code 33: x=8, y=12 is code 33+32+1 = 66. Slots past 126 stay
    // clear.
    int c = 33 + (y / GlyphH) * 32 + x / GlyphW;
    return c <= 126 && GlyphInk(c, x % GlyphW, y % GlyphH) ? 0xFFFFFFu : 0u; // black: clear
}

struct Placed {
    int frame, x, y;
    double angle; // radians
    bool mirror;
    // 255 is opaque; 128 is used for the translucent third.
    unsigned char alpha;
};

std::vector<Placed> Placement() {
    std::vector<Placed> v;
    uint32_t seed = 12345;
    // A fixed linear congruential sequence of 16-bit values, so every run and both renderers place
    // the same sprites.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int i = 0; i < Sprites; i++) {
        // x and y are the sprite's centre: x%1248 + 16 lands in 16..1263, so the 32-pixel frame
        // stays inside the 1280-pixel screen, and likewise vertically.
        Placed p{
            i % Frames, int(next() % (W - S)) + S / 2, int(next() % (H - S)) + S / 2, 0.0, false,
            255};
        // i % 3 splits the 300 sprites into 100 rotated, 100 translucent and 100 mirrored, with no
        // sprite in two groups.
        if (i % 3 == 0) p.angle = 0.1 + (next() % 6000) / 1000.0; // 0.1 .. 6.1
        if (i % 3 == 1) p.alpha = 128;
        if (i % 3 == 2) p.mirror = true;
        v.push_back(p);
    }
    return v;
}

std::string TextLine(int line) {
    std::string s;
    for (int i = 0; i < Columns; i++)
        s += char(33 + (line * 7 + i * 13) % 94);
    return s;
}

bool WriteImage(std::string const &path, int w, int h, uint32_t (*art)(int, int)) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[size_t(y) * w + x] = art(x, y);
    // The pitch is w*4 for packed 32-bit pixels. The result is true only if the writer reports no
    // error.
    return !DGWritePng(path.c_str(), px.data(), w, h, w * 4).IsError();
}

uint32_t SheetArt(int x, int y) {
    // Frame f occupies columns f*32 to f*32+31 of the 128x32 sheet.
    return SpriteArt(x / S, x % S, y);
}

struct Scene {
    std::string dir;
    HWND window = nullptr;
    DGraphicsEngineDirectDraw *engine = nullptr;
    std::vector<Placed> placed = Placement();
    // Set only when the whole set-up and a first DrawFrame succeed; every early return leaves it
    // false.
    bool ok = false;

    Scene() {
        // mkdtemp replaces the XXXXXX and creates the directory.
        char tmpl[] = "/tmp/dg2d-bench-spritesXXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        if (chdir(dir.c_str()) != 0) return; // the engine's log goes here
        std::string tiles = dir + "/t.dts", sheet = dir + "/s.png", font = dir + "/f.png";
        // The tile set, sprite sheet and font files that the engine loads below.
        if (!WriteTiles(tiles) || !WriteImage(sheet, S * Frames, S, SheetArt) ||
            !WriteImage(font, 32 * GlyphW, 3 * GlyphH, FontArt))
            return;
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
        if (engine->Initialize(&init).IsError() || engine->LoadTileSet(tiles.data(), 1).IsError() ||
            engine->NewLevel(1, 1, W / T, H / T, 1, 1).IsError() ||
            engine->LoadSpriteSurface(sheet.data(), 1).IsError())
            return;
        DGLayer *layer = engine->GetLevel(1)->GetLayer(0);
        // Fills all 40x30 cells with tile 0, the only tile in the set.
        for (int y = 0; y < H / T; y++)
            for (int x = 0; x < W / T; x++)
                layer->SetTileID(x, y, 0);
        layer->GetSettings()[0] |= DGLayerSettingDrawn;
        if (engine->CreateViewPort(0, tagRECT{0, 0, W - 1, H - 1}, W, H).IsError() ||
            engine->SetViewPortLevel(0, 1).IsError())
            return;
        engine->SetCameraPos(0, 0, 0);
        // Each of the 4 sheet frames gets a sprite, a sprite object and a looping one-frame
        // sequence under id f, which is the id that Placed::frame refers to.
        for (int f = 0; f < Frames; f++) {
            if (!engine->NewSprite(f, 1, f * S, 0, S, S, S / 2, S / 2)) return;
            DGSpriteObject *o = engine->NewSpriteObject(f, 0);
            if (!o) return;
            DGSpriteObjectItem *item = o->NewSpriteObjectItem(DGSpriteNoParent, 1, 0);
            if (!item || !item->CreateSpriteAnimSequence(0, f, DGSpriteAnimSequenceLoop)) return;
        }
        for (Placed const &p : placed) {
            DGSpriteInstance *inst = engine->NewSpriteInstance(p.frame, 1, 0);
            if (!inst) return;
            DGSpriteItemInstance *item = inst->GetPrimaryItem();
            item->Move(float(p.x), float(p.y), false);
            // Placement angles are in radians; the item is given degrees, as SDL is below.
            item->Rotate(float(p.angle * 180.0 / M_PI), false);
            item->SetHorzFlip(p.mirror, false);
            item->SetAlpha(p.alpha);
        }
        DGFont *f = nullptr;
        if (engine
                ->LoadFont(&f, font.data(), nullptr, GlyphW, GlyphH, DGFontTypePrintable,
                           DGFontStyleFixed, 0)
                .IsError())
            return;
        DGTextArea *text = nullptr;
        if (engine
                ->CreateTextArea(&text, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop,
                                 f->GetID(), DGBindOnTop, DGBindOnTop, 0, TextX, TextY, nullptr, 0,
                                 255, 0, 0, 0, 0, 0.0, 0.0, TextColor)
                .IsError())
            return;
        for (int l = 0; l < Lines; l++)
            text->SetText(l, "%s", TextLine(l).c_str());
        // One time step, update and interpolation come before the first draw. The timed loop then
        // calls only DrawFrame, which draws the state left here.
        engine->SetTime(16);
        engine->UpdateFrame();
        engine->Interpolate(1.0f);
        ok = !engine->DrawFrame().IsError();
    }
    ~Scene() {
        // The engine is deleted before its window. The temporary directory is removed with its
        // files; main moves back to its saved directory afterwards.
        delete engine;
        DGDestroyWindow(window);
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Top-left of the text, shared by both renderers.
    static constexpr int TextX = 300, TextY = 400;

    static bool WriteTiles(std::string const &path) {
        TSClass ts;
        // One T x T tile at 24 bits, filled as R, G, B bytes: 3072 bytes.
        if (!ts.New(1, T, T, 24)) return false;
        std::vector<unsigned char> px(T * T * 3);
        for (int y = 0; y < T; y++)
            for (int x = 0; x < T; x++) {
                uint32_t c = TileArt(x, y);
                unsigned char *p = &px[size_t(y * T + x) * 3];
                p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
            }
        if (!ts.GetTiles()->GetTile(0)->ChangeGraphicData(px.data())) return false;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        bool written = ts.SaveTileSet(f);
        // Fails if either writing or closing failed; fclose runs in both cases.
        return std::fclose(f) == 0 && written;
    }
};

Scene *scene = nullptr;

void Dg2dFrame(benchmark::State &st) {
    // Without a built scene the benchmark is reported as skipped with an error.
    if (!scene || !scene->ok) return st.SkipWithError("scene not built");
    for (auto _ : st) {
        if (scene->engine->DrawFrame().IsError()) return st.SkipWithError("DrawFrame failed");
        benchmark::ClobberMemory();
    }
}

// A surface of an image in SDL's own ARGB format, keyed images with their key.
SDL_Surface *SdlImage(int w, int h, uint32_t (*art)(int, int), bool keyed, uint32_t key) {
    // ARGB8888 with alpha forced to 0xFF, so the key carries that alpha too in order to match.
    // Rows step by pitch/4 pixels.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            static_cast<uint32_t *>(s->pixels)[y * (s->pitch / 4) + x] = 0xFF000000u | art(x, y);
    if (keyed) SDL_SetColorKey(s, SDL_TRUE, 0xFF000000u | key);
    return s;
}

uint32_t TileSheet(int x, int y) {
    return TileArt(x, y);
}

void SdlFrame(benchmark::State &st) {
    if (!scene || !scene->ok) return st.SkipWithError("scene not built");
    // A window of SDL's own, so the two sides never draw into the same one.
    HWND handle = DGCreateWindow("bench sdl", W, H, false);
    SDL_Window *win = handle ? DGGetSDLWindow(handle) : nullptr;
    SDL_Renderer *r = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Surface *tile = SdlImage(T, T, TileSheet, false, 0);
    SDL_Surface *sheet = SdlImage(S * Frames, S, SheetArt, true, Magenta);
    SDL_Surface *font = SdlImage(32 * GlyphW, 3 * GlyphH, FontArt, true, 0);
    if (!r || !tile || !sheet || !font) return st.SkipWithError("SDL set-up failed");
    SDL_Texture *tileTex = SDL_CreateTextureFromSurface(r, tile);
    // Tiles are opaque, so blending is turned off for them.
    SDL_SetTextureBlendMode(tileTex, SDL_BLENDMODE_NONE);
    SDL_Texture *sheetTex = SDL_CreateTextureFromSurface(r, sheet);
    SDL_Texture *fontTex = SDL_CreateTextureFromSurface(r, font);
    // The white glyphs take TextColor through the colour mod: 0xFF, 0xD0, 0x40.
    SDL_SetTextureColorMod(fontTex, (TextColor >> 16) & 0xFF, (TextColor >> 8) & 0xFF,
                           TextColor & 0xFF);
    std::vector<std::string> lines;
    for (int l = 0; l < Lines; l++)
        lines.push_back(TextLine(l));
    for (auto _ : st) {
        // 40x30 copies of the one tile, matching the engine's layer.
        for (int y = 0; y < H; y += T)
            for (int x = 0; x < W; x += T) {
                SDL_Rect dst{x, y, T, T};
                SDL_RenderCopy(r, tileTex, nullptr, &dst);
            }
        for (Placed const &p : scene->placed) {
            // p.x and p.y are centres, so the frame's top-left is 16 pixels up and to the left.
            SDL_Rect src{p.frame * S, 0, S, S}, dst{p.x - S / 2, p.y - S / 2, S, S};
            SDL_SetTextureAlphaMod(sheetTex, p.alpha);
            // Only turned or flipped sprites use RenderCopyEx. A null centre turns about the
            // middle of dst, and the angle is converted to degrees.
            if (p.angle != 0.0 || p.mirror)
                SDL_RenderCopyEx(r, sheetTex, &src, &dst, p.angle * 180.0 / M_PI, nullptr,
                                 p.mirror ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
            else
                SDL_RenderCopy(r, sheetTex, &src, &dst);
        }
        for (int l = 0; l < Lines; l++)
            for (int i = 0; i < Columns; i++) {
                // The character's sheet slot: '!' is 0 at (0,0), and 'A' is 32, row 1 column 0,
                // source (0,12), matching FontArt.
                int c = lines[size_t(l)][size_t(i)] - 33;
                SDL_Rect src{(c % 32) * GlyphW, (c / 32) * GlyphH, GlyphW, GlyphH};
                SDL_Rect dst{Scene::TextX + i * GlyphW, Scene::TextY + l * GlyphH, GlyphW, GlyphH};
                SDL_RenderCopy(r, fontTex, &src, &dst);
            }
        // Presenting is part of each timed frame, like the engine's window update.
        SDL_RenderPresent(r);
        benchmark::ClobberMemory();
    }
    SDL_DestroyTexture(tileTex);
    SDL_DestroyTexture(sheetTex);
    SDL_DestroyTexture(fontTex);
    SDL_FreeSurface(tile);
    SDL_FreeSurface(sheet);
    SDL_FreeSurface(font);
    SDL_DestroyRenderer(r);
    DGDestroyWindow(handle);
}

// The rotated blit alone: a 64 x 64 keyed frame turned about its centre into
// a 1280 x 960 image, one of four angles per draw.
constexpr int R = 64;
// In radians; i++ & 3 cycles through all four.
const double Angles[] = {0.3, 1.1, 2.0, 4.4};

uint32_t RotArt(int x, int y) {
    // Frame 1 scaled up by 2, so the 32-pixel disc is drawn at 64.
    return SpriteArt(1, x / 2, y / 2);
}

void Dg2dRotBlit(benchmark::State &st) {
    std::vector<uint32_t> src(size_t(R) * R), dst(size_t(W) * H, 0x204060);
    for (int y = 0; y < R; y++)
        for (int x = 0; x < R; x++)
            src[size_t(y) * R + x] = RotArt(x, y) == Magenta ? 0 : 0xFF000000u | RotArt(x, y);
    // Half-extent of the area the turned frame can reach: ceil(90.51/2)+1 = 47, beyond the
    // corners' distance of 45.25 from the centre. It is passed as -47..47.
    int half = int(std::ceil(std::hypot(R, R) / 2)) + 1, i = 0;
    for (auto _ : st) {
        // The source is turned about its centre (32,32) into the centre of the 1280x960 image.
        DGSoftwareRotBlit(reinterpret_cast<unsigned char *>(src.data()), R * 4,
                          reinterpret_cast<unsigned char *>(dst.data()), W * 4, R, R, R / 2, R / 2,
                          W, H, W / 2, H / 2, float(Angles[i++ & 3]), false, -half, -half, half,
                          half);
        benchmark::ClobberMemory();
    }
}

void SdlRotBlit(benchmark::State &st) {
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
    // The software renderer draws straight into target, with no window.
    SDL_Renderer *r = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    SDL_Surface *img = SdlImage(R, R, RotArt, true, Magenta);
    SDL_Texture *tex = r && img ? SDL_CreateTextureFromSurface(r, img) : nullptr;
    if (!tex) return st.SkipWithError("SDL set-up failed");
    // Same background as Dg2dRotBlit's dst, 0x204060, opaque.
    SDL_FillRect(target, nullptr, 0xFF204060);
    // Centred: the top-left is (608,448), giving the same centre as the dg2d blit.
    SDL_Rect dst{W / 2 - R / 2, H / 2 - R / 2, R, R};
    int i = 0;
    for (auto _ : st) {
        SDL_RenderCopyEx(r, tex, nullptr, &dst, Angles[i++ & 3] * 180.0 / M_PI, nullptr,
                         SDL_FLIP_NONE);
        SDL_RenderFlush(r); // the copy is made here, not queued
        benchmark::ClobberMemory();
    }
    SDL_DestroyTexture(tex);
    SDL_FreeSurface(img);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(target);
}

} // namespace

int main(int argc, char **argv) {
    // The third argument 0 keeps any SDL_AUDIODRIVER setting that already exists.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char cwd[4096];
    // Saved because Scene changes into its temporary directory.
    if (!getcwd(cwd, sizeof cwd)) return 1;
    // Built before any benchmark runs. Both frame benchmarks need it, and SdlFrame reuses its
    // placements.
    scene = new Scene();
    RegisterRepeated("sprites/dg2d_frame", Dg2dFrame);
    RegisterRepeated("sprites/sdl2_renderer_frame", SdlFrame);
    RegisterRepeated("rotblit/dg2d", Dg2dRotBlit);
    RegisterRepeated("rotblit/sdl2_render_copy_ex", SdlRotBlit);
    RatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    // Deleting the scene removes its directory; the process then returns to the saved directory.
    delete scene;
    if (chdir(cwd) != 0) return 1;

    // The counts follow the constants: 40x30 tiles, 300 sprites split three ways, 10x40 glyphs.
    RatioReporter::Header("Whole 1280x960 frames: 1200 tiles, 300 sprites (100 rotated, 100 "
                          "translucent, 100 mirrored), 400 glyphs, from composing to the window "
                          "update");
    reporter.Compare("sprites/dg2d_frame",
                     "DrawFrame: layer, sprite items (plain blits and the rotated blit), text area "
                     "glyphs, presented 1:1 into the window",
                     "sprites/sdl2_renderer_frame",
                     "SDL2 software renderer: SDL_RenderCopy per tile and glyph (colour mod), "
                     "SDL_RenderCopyEx per turned or flipped sprite, alpha mods, "
                     "SDL_RenderPresent",
                     5.0);
    RatioReporter::Header("A 64x64 keyed frame rotated into a 1280x960 image");
    reporter.Compare("rotblit/dg2d", "DGSoftwareRotBlit", "rotblit/sdl2_render_copy_ex",
                     "SDL2 software renderer on a surface: SDL_RenderCopyEx, SDL_RenderFlush", 2.0);
    return 0;
}
