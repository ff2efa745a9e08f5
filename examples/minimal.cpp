// A whole dg2d host: makes a tile set and a level in code, scrolls the level
// for two seconds of fixed 50 Hz steps with frames drawn in between, saves the
// last frame as minimal.png and ends. Headless (no display) it runs the same.
#include <dg2d.h>

#include <chrono>
#include <cstdio>
#include <thread>

// Prints the engine's message when a call failed.
static bool Failed(DGError const &e, const char *what) {
    if (e.IsError()) std::fprintf(stderr, "%s: %s\n", what, e.GetErrorMessage());
    return e.IsError();
}

// A tile set file of two 16 x 16 tiles: tile 0 a checker, tile 1 a brick.
static bool WriteTileSet(const char *file) {
    TSClass set;
    if (!set.New(1, 16, 16, 24)) return false; // internal ID 1, 24-bit tiles
    unsigned char checker[16 * 16 * 3], brick[16 * 16 * 3];
    for (int i = 0; i < 16 * 16; i++) {
        int x = i % 16, y = i / 16;
        unsigned char c = ((x / 4 + y / 4) % 2) ? 200 : 90;
        bool mortar = y % 8 == 0 || (x + y / 8 * 8) % 16 == 0;
        unsigned char pc[3] = {c, c, 255}, pb[3] = {180, 60, 40}, pm[3] = {220, 220, 210};
        for (int k = 0; k < 3; k++) { // red, green, blue
            checker[i * 3 + k] = pc[k];
            brick[i * 3 + k] = mortar ? pm[k] : pb[k];
        }
    }
    set.GetTiles()->GetTile(0)->ChangeGraphicData(checker); // a new set has one tile
    if (!set.GetTiles()->Add(brick, nullptr, nullptr, -1)) return false;
    FILE *f = std::fopen(file, "wb");
    bool ok = f && set.SaveTileSet(f);
    return f && std::fclose(f) == 0 && ok;
}

// The engine on the window: set up, run two seconds, save the last frame.
static int Run(HWND window) {
    DGDirectDrawInit ddInit;
    ddInit.mainWindow = window;
    DGraphicsEngineDirectDraw engine(ddInit); // the software mode
    DGraphicsEngineInit init;
    init.horizResolution = 320;
    init.vertResolution = 240;
    init.colorDepth = 32;
    char tileFile[] = "minimal.dts";
    if (!WriteTileSet(tileFile)) return std::fprintf(stderr, "cannot write %s\n", tileFile), 1;
    if (Failed(engine.Initialize(&init), "initialize") ||
        Failed(engine.LoadTileSet(tileFile, 1), "load tile set") ||
        // Level ID 1 (internal ID 1) on the tile set of internal ID 1: 40 x 15 cells, one layer.
        Failed(engine.NewLevel(1, 1, 40, 15, 1, 1), "new level"))
        return 1;
    DGLayer *layer = engine.GetLayer(1, 0);         // level ID 1, layer index 0
    layer->GetSettings()[0] |= DGLayerSettingDrawn; // layers start hidden
    for (int x = 0; x < 40; x++)
        for (int y = 0; y < 15; y++)
            layer->SetTileID(x, y, (y == 12 || (y == 8 && x % 8 < 3)) ? 1 : 0);
    engine.GetLevel(1)->SetWrapping(true, false); // repeats to the right forever
    if (Failed(engine.CreateViewPort(0, tagRECT{0, 0, 319, 239}, 320, 240), "viewport") ||
        Failed(engine.SetViewPortLevel(0, 1), "viewport level"))
        return 1;

    const unsigned step = 20; // ms per simulation step
    unsigned simTime = 0, now = 0;
    auto start = std::chrono::steady_clock::now();
    while (now < 2000 && DGPumpWindowEvents()) {
        while (simTime + step <= now) { // the simulation advances in fixed steps
            simTime += step;
            engine.SetTime(simTime);
            engine.ScrollLevel(0, 2.0, 0.0); // two pixels per step to the right
            engine.UpdateFrame();
        }
        engine.Interpolate(float(now - simTime) / step); // drawn between two steps
        if (Failed(engine.DrawFrame(), "draw frame")) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        now = unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count());
    }
    if (Failed(engine.SaveFrame("minimal.png"), "save frame")) return 1;
    std::printf("scrolled for %u ms; the last frame is in minimal.png\n", simTime);
    return 0;
}

int main() {
    HWND window = DGCreateWindow("dg2d minimal", 320, 240); // offscreen without a display
    if (!window) return std::fprintf(stderr, "no window\n"), 1;
    int status = Run(window); // the engine goes before its window
    DGDestroyWindow(window);
    return status;
}
