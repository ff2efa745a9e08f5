// The software-mode engine in a test: a scratch folder as the current
// directory (the engine writes its performance log there), a window and an
// initialized engine, files made in the test (tile sets, 24-bit PCX images),
// and frames read back from the presented window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGViewPort.h"
#include "formats/TSClass.h"
#include "support/PlatformHooks.h"
#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"

// Tiles numbered 2 modulo 4 in DefaultArt use this colour for their left half, and WriteTileSet
// sets it as each set's transparent value.
inline constexpr uint32_t Key = 0xFF00FF; // the tile sets' transparent colour

// A tile's colour at (x, y), 0x00RRGGBB.
using TileArt = std::function<uint32_t(int tile, int x, int y)>;

// Picks one of four patterns by tile % 4. For example, tile 5 at (2, 3) is pattern 1: red 0x80,
// green 2 * 20 = 0x28 and blue 3 * 20 = 0x3C, giving 0x80283C. Pattern 3 puts 0x20 + tile in red,
// so those tiles differ from one another.
inline uint32_t DefaultArt(int tile, int x, int y) {
    switch (tile % 4) {
    case 0:
        return uint32_t((x * 16) << 16 | (y * 16) << 8 | 0x40);
    case 1:
        return uint32_t(0x80 << 16 | (x * 20) << 8 | (y * 20));
    case 2:
        return x < 4 ? Key : 0x102030u; // left half keyed out
    default:
        return uint32_t(0x20 + tile) << 16 | 0xC000u | uint32_t(x + y);
    }
}

// Builds a 24-bit set of n tiles of w x h pixels, fills them from art as R, G, B byte triples in
// row order, and saves it. Any failing step returns false. With n of 0 the set is saved exactly as
// New left it.
inline bool WriteTileSet(std::string const &file, int internalID, int n, int w, int h,
                         TileArt art = DefaultArt) {
    TSClass ts;
    if (!ts.New(internalID, w, h, 24)) return false;
    ts.GetHeader()->ChangeTransparentValue(int(Key));
    std::vector<unsigned char> px(size_t(w) * h * 3);
    for (int t = 0; t < n; t++) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t c = art(t, x, y);
                unsigned char *p = &px[(size_t(y) * w + x) * 3];
                p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
            }
        // Tile 0 is written through GetTile(0), and every later tile is added.
        bool ok = t == 0 ? ts.GetTiles()->GetTile(0)->ChangeGraphicData(px.data())
                         : ts.GetTiles()->Add(px.data(), nullptr, nullptr, -1);
        if (!ok) return false;
    }
    FILE *f = fopen(file.c_str(), "wb");
    if (!f) return false;
    bool ok = ts.SaveTileSet(f);
    fclose(f);
    return ok;
}

// A 24-bit PCX of w x h pixels from a colour function.
inline bool WritePcx(std::string const &file, int w, int h,
                     std::function<uint32_t(int, int)> color) {
    // These are PCX header fields. Bytes 8 and 10 hold the last column and row (w - 1 and h - 1),
    // byte 65 holds the three colour planes, and byte 66 holds the bytes in each plane line.
    std::vector<unsigned char> b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
    auto put16 = [&](int off, int v) { b[off] = v & 0xFF, b[off + 1] = (v >> 8) & 0xFF; };
    put16(8, w - 1);
    put16(10, h - 1);
    b[65] = 3;
    // Plane lines get an even length, so a w of 5 gives 6, and the padding byte is 0.
    int line = w + (w & 1);
    put16(66, line);
    put16(68, 1);
    for (int y = 0; y < h; y++)
        for (int plane = 0; plane < 3; plane++)
            for (int x = 0; x < line; x++) {
                // Each row stores its red line, then its green line, then its blue line.
                unsigned char v = x < w ? (color(x, y) >> (16 - 8 * plane)) & 0xFF : 0;
                // In PCX run-length coding, bytes of 0xC0 and up would read as run counts. So each
                // such byte is written as a run of one, 0xC1 followed by the value, while smaller
                // bytes go out as they are.
                if (v >= 0xC0) b.push_back(0xC1);
                b.push_back(v);
            }
    FILE *f = fopen(file.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

inline std::string Msg(DGError const &e) {
    return e.GetErrorMessage() ? e.GetErrorMessage() : "";
}

// Runs in a scratch folder: the engine writes its performance log into the
// current directory when it goes.
struct SoftEngineTest : ::testing::Test {
    std::string dir, oldDir;
    HWND window = nullptr;
    DGraphicsEngineDirectDraw *engine = nullptr;
    // Holds the count of live DirectDraw objects at SetUp; TearDown expects the same count once
    // the engine and window are gone.
    int liveBefore = 0;

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        char tmpl[] = "/tmp/dg2d-softXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        liveBefore = dg2d::ddraw::TestLiveObjects();
    }
    void TearDown() override {
        // The engine is deleted while the scratch folder is still current, so its performance log
        // lands there and is removed along with the folder. The old folder is restored before rm
        // -rf runs.
        delete engine;
        engine = nullptr;
        DGDestroyWindow(window);
        EXPECT_EQ(dg2d::ddraw::TestLiveObjects(), liveBefore) << "a DirectDraw object leaked";
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // Each test calls this before using engine. A failed ASSERT here returns only from Start, not
    // from the test.
    void Start(int w, int h, bool fixed = false) {
        window = DGCreateWindow("soft", w, h, false);
        ASSERT_NE(window, nullptr);
        DGDirectDrawInit ddi;
        ddi.mainWindow = window;
        engine = new DGraphicsEngineDirectDraw(ddi);
        DGraphicsEngineInit init;
        init.horizResolution = w;
        init.vertResolution = h;
        init.colorDepth = 32;
        init.windowedFixedResolution = fixed;
        init.backBufferColor = 0x000000;
        DGError e = engine->Initialize(&init);
        ASSERT_FALSE(e.IsError()) << Msg(e);
    }

    std::string File(std::string const &n) { return dir + "/" + n; }

    // Writes tiles<id>.dts in the scratch folder (tiles1.dts with the defaults) and loads it under
    // id.
    void LoadTiles(int n, int w = 8, int h = 8, int internalID = 7, int id = 1) {
        std::string f = File("tiles" + std::to_string(id) + ".dts");
        ASSERT_TRUE(WriteTileSet(f, internalID, n, w, h));
        DGError e = engine->LoadTileSet(f.data(), id);
        ASSERT_FALSE(e.IsError()) << Msg(e);
    }

    // A level of `layers` empty layers, every one drawn by the software mode,
    // shown through viewport 0 covering the screen.
    DGLevel *MakeLevel(int width, int height, int layers, int sw, int sh) {
        // The level is created under id 5, the id that GetLevel and SetViewPortLevel then use. The
        // viewport rectangle's right and bottom edges are sw - 1 and sh - 1.
        EXPECT_FALSE(engine->NewLevel(3, 7, width, height, layers, 5).IsError());
        DGLevel *level = engine->GetLevel(5);
        for (int i = 0; i < level->GetNumLayers(); i++)
            level->GetLayer(i)->GetSettings()[0] |= DGLayerSettingDrawn;
        EXPECT_FALSE(engine->CreateViewPort(0, tagRECT{0, 0, sw - 1, sh - 1}, sw, sh).IsError());
        EXPECT_FALSE(engine->SetViewPortLevel(0, 5).IsError());
        engine->SetCameraPos(0, 0, 0);
        return level;
    }

    std::vector<uint32_t> Frame(int w, int h) {
        // Time 1000 and interpolation 1.0 are fixed, so repeated calls draw with the same timing;
        // the presented size must then match w x h.
        engine->SetTime(1000);
        engine->UpdateFrame();
        engine->Interpolate(1.0f);
        DGError e = engine->DrawFrame();
        EXPECT_FALSE(e.IsError()) << Msg(e);
        std::vector<uint32_t> px;
        int rw = 0, rh = 0;
        EXPECT_TRUE(DGReadPresentedFrame(window, &px, &rw, &rh));
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        return px;
    }
};
