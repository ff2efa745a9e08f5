// Shared by the engine-level harnesses: one software-mode engine on an
// offscreen window for the whole run, brought back to the same state after
// every input (checked by its object counts, so nothing one input leaves
// behind can hide or fake a finding in the next), files handed to it through
// a scratch path in memory (its loaders take file names), and a reader of
// fuzzer bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "fuzz/FuzzInput.h"
#include "platform/ddraw/internal/DDrawTestHooks.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"

// Bytes taken from the front of the input, zero once it runs out.
struct ByteReader {
    uint8_t const *p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
    int32_t Int() { return int32_t(uint32_t(Word()) | uint32_t(Word()) << 16); }
    // A double that is often ordinary and sometimes NaN, infinite or huge.
    double Real() {
        switch (Byte() & 7) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return (Byte() & 1 ? -1 : 1) * std::numeric_limits<double>::infinity();
        case 2:
            return double(Int()) * 1e6;
        default:
            return double(int16_t(Word())) / (1 + (Byte() & 3));
        }
    }
};

class SoftEngine {
public:
    static constexpr int Width = 160, Height = 120;

    static SoftEngine &Get() {
        static SoftEngine instance;
        return instance;
    }
    DGraphicsEngineDirectDraw &Engine() { return *engine; }

    // Writes bytes to this process's scratch file and returns its name,
    // ending in the extension the loaders choose the reader by.
    std::string File(uint8_t const *data, size_t size, char const *ext) {
        std::string name = base + "." + ext;
        if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
        FILE *f = fopen(name.c_str(), "wb");
        if (!f) abort();
        if (size && fwrite(data, 1, size, f) != size) abort();
        fclose(f);
        return name;
    }

    // Everything an input made goes, so the next input starts from the same
    // engine: the display comes back to the size it started at, the gamma
    // ramp to the identity, and every count to what it was when made. Tile sets
    // loaded before the first input (keepTileSets) stay.
    void Reset(bool keepTileSets = false) {
        for (int i = engine->GetViewPorts()->GetCount() - 1; i >= 0; i--)
            engine->DeleteViewPort((*engine->GetViewPorts())[i]->GetID());
        while (engine->GetLevels()->GetNumLevels())
            engine->FreeLevel(engine->GetLevels()->GetIndex(0)->GetID());
        while (!keepTileSets && engine->GetTileSets()->GetNumTileSets())
            if (engine->FreeTileSet(engine->GetTileSets()->GetIndex(0)->GetID()).IsError()) abort();
        engine->RegisterDrawTileFunc(DGDrawTileFunc());
        engine->SetNativeResolution(0, 0);
        engine->ChangeResolution(Width, Height);
        if (gammaChanged) {
            double gamma[3] = {1, 1, 1};
            int brightness[3] = {0, 0, 0}, contrast[3] = {100, 100, 100};
            FUZZ_CHECK(!engine->CreateGammaRamp(gamma, brightness, contrast).IsError());
            gammaChanged = false;
        }
        Check(keepTileSets);
    }

    // Every count is back at what it was when the engine was made (or at Keep).
    void Check(bool keepTileSets = false) const {
        FUZZ_CHECK(Count() == (keepTileSets ? kept : baseline));
    }

    // Takes the counts Reset(true) must come back to, once the harness has
    // loaded what it keeps.
    void Keep() { kept = Count(); }
    // The input applied a gamma ramp: Reset restores the identity.
    void GammaChanged() { gammaChanged = true; }

    // Runs a few simulation steps and draws a frame after each.
    void Frames(ByteReader &in, int count) {
        for (int i = 0; i < count; i++) {
            engine->SetTime(1000u + 16u * unsigned(i));
            engine->UpdateFrame();
            engine->Interpolate(float(in.Real()));
            engine->DrawFrame();
        }
    }

private:
    struct Census {
        int levels, tileSets, viewPorts, surfaces, platformObjects;
        bool operator==(Census const &) const = default;
    };
    Census Count() const {
        DGDirectDrawObjects *dd = engine->GetDirectDrawObjects();
        return Census{engine->GetLevels()->GetNumLevels(), engine->GetTileSets()->GetNumTileSets(),
                      engine->GetViewPorts()->GetCount(),
                      dd->GetTileSurfaces()->GetCount() + dd->GetSpriteSurfaces()->GetCount() +
                          dd->GetOtherSurfaces()->GetCount(),
                      dg2d::ddraw::TestLiveObjects()};
    }

    ~SoftEngine() {
        for (std::string const &f : files)
            unlink(f.c_str());
    }
    SoftEngine() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // Files in memory when there is a tmpfs: a disk file's open, write
        // and close per input cost more than a small loader's run.
        base = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/dg2d-fuzz-" +
               std::to_string(getpid());
        window = DGCreateWindow("fuzz", Width, Height, false);
        if (!window) abort();
        DGDirectDrawInit ddi;
        ddi.mainWindow = window;
        engine = new DGraphicsEngineDirectDraw(ddi);
        DGraphicsEngineInit init;
        init.horizResolution = Width;
        init.vertResolution = Height;
        init.colorDepth = 32;
        if (engine->Initialize(&init).IsError()) abort();
        // The working directory stays: libFuzzer reads corpus files by the
        // paths it was given while it runs, relative ones included. (The
        // engine would write its performance log there when deleted; it lives
        // until exit.)
        baseline = kept = Count();
    }

    std::string base;
    HWND window = nullptr;
    DGraphicsEngineDirectDraw *engine = nullptr;
    std::vector<std::string> files; // removed at exit
    Census baseline{}, kept{};
    bool gammaChanged = false;
};
