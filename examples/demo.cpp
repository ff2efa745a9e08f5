// dg2d demo: a small side-scroller on either rendering mode. It draws its own tile
// set in code and writes it as a tile set file, builds a three-layer level
// (a wrapping mountain background scrolled in proportion, clouds at a
// constant fraction of the camera's speed, and the play field with mirrored
// and animated tiles), saves and reloads it as a level file, then runs a fixed
// 50 Hz simulation with frames interpolated between steps.
//
//   dg2d_demo                 headless: draws a few seconds, writes frames as PNG
//   dg2d_demo --window        a live window (arrow keys scroll, Escape quits),
//                             paced to the display's refresh rate
//   dg2d_demo --accelerated   the same world through the Direct3D mode (headless,
//                             frames are written through its screen capture)
//   options: --frames N (also ends a window)  --fps N  --out DIR (default
//   ./dg2d-demo-out, reused: assets, frames and the performance log)
#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dg2d.h"

namespace {

constexpr int ScreenW = 640, ScreenH = 480, Tile = 32;
constexpr uint32_t Key = 0xFF00FF;
constexpr unsigned StepMs = 20; // simulation step

enum TileID { Sky, Mountain, MountainBase, Cloud, Grass, Dirt, Brick, Arrow, CoinA, CoinB, Count };

uint32_t Rgb(int r, int g, int b) {
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The colour of pixel (x, y) of each tile.
uint32_t TileArt(int t, int x, int y) {
    switch (t) {
    case Sky:
        return Rgb(110, 170, 235);
    case Mountain: { // a peak rising from the middle of the tile
        int h = 31 - std::abs(x - 16) * 2;
        if (y < 31 - h) return Rgb(110, 170, 235);
        return y < 31 - h + 5 && h > 20 ? Rgb(240, 240, 250) : Rgb(70 + x, 90, 120);
    }
    case MountainBase:
        return Rgb(60 + (x ^ y) % 8, 80, 110);
    case Cloud: {
        double dx = (x - 15.5) / 15.0, dy = (y - 18) / 9.0;
        return dx * dx + dy * dy <= 1.0 ? Rgb(250 - y, 250 - y, 255) : Key;
    }
    case Grass:
        return y < 6 ? Rgb(60, 170 + (x % 4) * 10, 60) : Rgb(120, 80, 40 + (x * y) % 16);
    case Dirt:
        return Rgb(110 + (x * 7 + y * 3) % 20, 72, 36);
    case Brick: {
        bool mortar = y % 8 == 0 || (x + (y / 8 % 2) * 8) % 16 == 0;
        return mortar ? Rgb(200, 200, 190) : Rgb(170, 60 + y, 40);
    }
    case Arrow: { // points right; mirrored cells point left
        bool shaft = y >= 13 && y <= 18 && x >= 4 && x < 20;
        bool head = x >= 18 && x <= 28 && std::abs(y - 15.5) <= (28 - x) * 1.2;
        return shaft || head ? Rgb(250, 220 - y * 3, 20) : Key;
    }
    case CoinA:
    case CoinB: { // a coin turning: round, then edge-on
        double rx = t == CoinA ? 10.0 : 4.0;
        double dx = (x - 15.5) / rx, dy = (y - 15.5) / 11.0;
        double d = dx * dx + dy * dy;
        return d <= 1.0 ? (d > 0.6 ? Rgb(200, 150, 20) : Rgb(255, 215, 40)) : Key;
    }
    }
    return Key;
}

bool WriteTileSet(std::string const &path, int internalID) {
    TSClass ts;
    if (!ts.New(internalID, Tile, Tile, 24)) return false;
    ts.GetHeader()->ChangeTransparentValue(int(Key));
    std::vector<unsigned char> px(Tile * Tile * 3);
    for (int t = 0; t < Count; t++) {
        for (int y = 0; y < Tile; y++)
            for (int x = 0; x < Tile; x++) {
                uint32_t c = TileArt(t, x, y);
                unsigned char *p = &px[(size_t(y) * Tile + x) * 3];
                p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
            }
        bool ok = t == 0 ? ts.GetTiles()->GetTile(0)->ChangeGraphicData(px.data())
                         : ts.GetTiles()->Add(px.data(), nullptr, nullptr, -1);
        if (!ok) return false;
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = ts.SaveTileSet(f);
    return std::fclose(f) == 0 && ok;
}

unsigned Cell(int tile, int settings = 0) {
    return unsigned(tile) << 16 | unsigned(settings);
}

// Layer 0 is the play field (the primary layer, drawn last), 1 the clouds, 2
// the mountains.
bool BuildLevel(DGraphicsEngine &engine, int tileSetInternalID) {
    if (engine.NewLevel(1, tileSetInternalID, 64, 15, 3, 1).IsError()) return false;
    DGLevel *level = engine.GetLevel(1);
    DGLayer *field = level->GetLayer(0), *clouds = level->GetLayer(1), *hills = level->GetLayer(2);
    if (!clouds->ChangeDimensions(40, 15) || !hills->ChangeDimensions(24, 15)) return false;

    for (int x = 0; x < 64; x++) {
        field->SetTile(x, 12, Cell(Grass));
        field->SetTile(x, 13, Cell(Dirt));
        field->SetTile(x, 14, Cell(Dirt));
        if (x % 16 >= 5 && x % 16 < 10) field->SetTile(x, 8, Cell(Brick));
        if (x % 16 >= 6 && x % 16 < 9) field->SetTile(x, 7, Cell(CoinA));
        if (x % 8 == 2) field->SetTile(x, 11, Cell(Arrow, x % 16 == 2 ? 0 : 1 << DTileMirrorX));
    }
    field->SetTile(30, 4, Cell(Arrow, 1 << DTileMirrorY | 1 << DTileMirrorX));

    for (int i = 0; i < 14; i++)
        clouds->SetTile((i * 7) % 40, 1 + (i * 3) % 5, Cell(Cloud));
    clouds->SetScrollTypeX(3);
    clouds->SetConstantScroll(DPoint(500.0f, 0.0f)); // half the camera's speed

    for (int x = 0; x < 24; x++)
        for (int y = 0; y < 15; y++)
            hills->SetTile(x, y, Cell(y < 8 ? Sky : y == 8 ? Mountain : MountainBase));
    hills->SetScrollTypeX(2); // in proportion: its far edge shows with the field's
    hills->SetWrapping(true, false);

    for (int i = 0; i < 3; i++)
        level->GetLayer(i)->GetSettings()[0] |= DGLayerSettingDrawn;
    level->SetWrapping(true, false); // the field repeats forever to the right
    return true;
}

struct Options {
    bool window = false;
    bool accelerated = false;
    int frames = 180;
    bool framesGiven = false;
    int fps = 0; // 0: the display's refresh rate in a window, 60 headless
    std::string out = "dg2d-demo-out";
};

bool ParseArgs(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--window")
            o->window = true;
        else if (a == "--accelerated")
            o->accelerated = true;
        else if (a == "--frames" && i + 1 < argc) {
            o->frames = std::max(1, std::atoi(argv[++i]));
            o->framesGiven = true;
        } else if (a == "--fps" && i + 1 < argc)
            o->fps = std::max(1, std::min(1000, std::atoi(argv[++i])));
        else if (a == "--out" && i + 1 < argc && *argv[i + 1])
            o->out = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: dg2d_demo [--window] [--accelerated] [--frames N] [--fps N] [--out DIR]\n");
            return false;
        }
    }
    return true;
}

int Fail(char const *what, DGError const &e) {
    std::fprintf(stderr, "dg2d_demo: %s: %s\n", what,
                 e.GetErrorMessage() ? e.GetErrorMessage() : "(no message)");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!ParseArgs(argc, argv, &opt)) return 2;

    // One output folder, made when missing and reused by every run.
    if (mkdir(opt.out.c_str(), 0777) != 0 && errno != EEXIST)
        return std::perror(opt.out.c_str()), 1;
    char real[4096];
    if (!realpath(opt.out.c_str(), real) || chdir(real) != 0) return std::perror(real), 1;
    opt.out = real; // the engine's performance log lands here too

    HWND window = DGCreateWindow("dg2d demo", ScreenW, ScreenH, true);
    if (!window) return std::fprintf(stderr, "dg2d_demo: no window\n"), 1;
    if (opt.window && DGWindowIsHeadless()) {
        std::fprintf(stderr, "dg2d_demo: --window needs a display (DISPLAY or WAYLAND_DISPLAY)\n");
        DGDestroyWindow(window);
        return 1;
    }

    int status = 0;
    {
        std::unique_ptr<DGraphicsEngine> made;
        if (opt.accelerated) {
            DGDirect3DInit d3dInit;
            d3dInit.mainWindow = window;
            made.reset(new DGraphicsEngineDirect3D(d3dInit));
        } else {
            DGDirectDrawInit ddInit;
            ddInit.mainWindow = window;
            made.reset(new DGraphicsEngineDirectDraw(ddInit));
        }
        DGraphicsEngine &engine = *made;
        DGraphicsEngineInit init;
        init.horizResolution = ScreenW;
        init.vertResolution = ScreenH;
        init.colorDepth = 32;
        init.windowedFixedResolution = true; // the frame is stretched to the window
        DGError e = engine.Initialize(&init);
        if (e.IsError()) return Fail("initialize", e);

        std::string tiles = opt.out + "/demo.dts", levelFile = opt.out + "/demo.dlv";
        if (!WriteTileSet(tiles, 1)) return std::fprintf(stderr, "dg2d_demo: tile set\n"), 1;
        if ((e = engine.LoadTileSet(tiles.data(), 1)).IsError()) return Fail("tile set", e);
        DGTileAnimSequence *coin = engine.GetTileSet(1)->AddAnimSequence();
        coin->Add(DGTileAnimTile(CoinA, 150));
        coin->Add(DGTileAnimTile(CoinB, 150));

        // Built in memory, saved, and read back as a game would ship it.
        if (!BuildLevel(engine, 1)) return std::fprintf(stderr, "dg2d_demo: level\n"), 1;
        if ((e = engine.SaveLevel(levelFile.data(), 0)).IsError()) return Fail("save level", e);
        engine.FreeLevel(1);
        if ((e = engine.LoadLevel(levelFile.data(), 1)).IsError()) return Fail("load level", e);
        engine.GetLevel(1)->SetWrapping(true, false);

        if ((e = engine.CreateViewPort(0, tagRECT{0, 0, ScreenW - 1, ScreenH - 1}, ScreenW,
                                       ScreenH))
                .IsError() ||
            (e = engine.SetViewPortLevel(0, 1)).IsError())
            return Fail("viewport", e);
        engine.SetCameraPos(0, 0, 0);
        DGLevel *level = engine.GetLevel(1);

        // Frames are paced in a window: to --fps, else to the display's refresh rate.
        int fps = opt.fps;
        if (!fps && opt.window) {
            SDL_DisplayMode mode;
            int display = SDL_GetWindowDisplayIndex(DGGetSDLWindow(window));
            if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
                fps = mode.refresh_rate;
        }
        if (fps <= 0) fps = 60;
        const auto period = std::chrono::nanoseconds(1000000000 / fps);

        unsigned simTime = 0;
        double frameMs = 0;
        long long tilesDrawn = 0, tilesCulled = 0;
        int framesDrawn = 0;
        std::vector<std::string> written;
        auto start = std::chrono::steady_clock::now(), nextFrame = start;
        double speed = 3.0;                                  // pixels per step
        const bool endless = opt.window && !opt.framesGiven; // a window runs until closed
        for (int frame = 0; endless || frame < opt.frames; frame++) {
            // The clock: real time in a window, fps frames a second headless.
            unsigned now = opt.window
                               ? unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count())
                               : unsigned(int64_t(frame) * 1000 / fps);
            if (opt.window) {
                if (!DGPumpWindowEvents()) break;
                const Uint8 *keys = SDL_GetKeyboardState(nullptr);
                if (keys[SDL_SCANCODE_ESCAPE]) break;
                speed = keys[SDL_SCANCODE_LEFT] ? -6.0 : keys[SDL_SCANCODE_RIGHT] ? 6.0 : 0.0;
                double dy = keys[SDL_SCANCODE_UP] ? -4.0 : keys[SDL_SCANCODE_DOWN] ? 4.0 : 0.0;
                if (dy != 0) engine.ScrollLevel(0, 0, dy);
            }
            while (simTime + StepMs <= now) { // fixed simulation steps
                simTime += StepMs;
                engine.SetTime(simTime);
                engine.ScrollLevel(0, speed, 0);
                engine.UpdateFrame();
            }
            engine.Interpolate(float(now - simTime) / StepMs);
            auto t0 = std::chrono::steady_clock::now();
            if ((e = engine.DrawFrame()).IsError()) {
                status = Fail("frame", e);
                break;
            }
            frameMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            framesDrawn++;
            tilesDrawn += level->GetTilesDrawn();
            tilesCulled += level->GetTilesCulled();

            if (!opt.window && (frame % 60 == 0 || frame == opt.frames - 1)) {
                std::string name =
                    opt.out + "/frame" + std::to_string(10000 + frame).substr(1) + ".png";
                // The accelerated mode writes what the screen shows; the
                // software mode the frame it presented.
                e = opt.accelerated ? engine.ScreenCapture(name.data())
                                    : engine.SaveFrame(name.c_str());
                if (e.IsError()) {
                    status = Fail("save frame", e);
                    break;
                }
                written.push_back(name);
            }
            if (opt.window) {
                // Sleep to the next frame's time; a late frame starts the count afresh.
                nextFrame += period;
                auto t = std::chrono::steady_clock::now();
                if (nextFrame > t)
                    std::this_thread::sleep_until(nextFrame);
                else
                    nextFrame = t;
            }
        }

        std::printf("dg2d demo (%s mode, %dx%d, %s, %d frames a second)\n",
                    opt.accelerated ? "accelerated" : "software", ScreenW, ScreenH,
                    opt.window ? "window" : "headless", fps);
        std::printf("  frames drawn:       %d\n", framesDrawn);
        std::printf("  tiles drawn:        %lld (%.1f per frame)\n", tilesDrawn,
                    framesDrawn ? double(tilesDrawn) / framesDrawn : 0.0);
        std::printf("  tiles culled:       %lld\n", tilesCulled);
        std::printf("  average frame time: %.3f ms\n", framesDrawn ? frameMs / framesDrawn : 0.0);
        for (auto const &f : written)
            std::printf("  wrote %s\n", f.c_str());
        std::printf(opt.accelerated ? "  assets in %s\n"
                                    : "  assets and PerformanceLog.txt in %s\n",
                    opt.out.c_str());
    }
    DGDestroyWindow(window);
    return status;
}
