// Level files through the software engine's LoadLevel, then drawn for a few
// frames through fuzzed viewports, cameras, zooms, scrolls, wrapping and
// interpolation, with a tile callback that tries to edit what is being drawn.
//   bytes 0-23: the set-up read by ByteReader below; the rest: the level file.
// Tile sets with internal IDs 0 (50 tiles), 1 (1 tile) and 7 (300 tiles) stay
// loaded for the whole run; make_seeds writes levels that use them.
#include <string>
#include <tuple>
#include <vector>

#include "core/DGLayer.h"
#include "formats/TSClass.h"
#include "fuzz/SoftEngine.h"

namespace {

constexpr size_t SetupBytes = 24;

void LoadTileSets(SoftEngine &s) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    for (auto [internalID, count, edge] : {std::tuple{0, 50, 8}, {1, 1, 4}, {7, 300, 16}}) {
        TSClass ts;
        FUZZ_CHECK(ts.New(internalID, edge, edge, 24));
        std::vector<unsigned char> px(size_t(edge) * edge * 3);
        for (int t = 1; t < count; t++) {
            for (size_t i = 0; i < px.size(); i++)
                px[i] = static_cast<unsigned char>(t * 37 + i * 11);
            FUZZ_CHECK(ts.GetTiles()->Add(px.data(), nullptr, nullptr, -1));
        }
        OutputFile out;
        FUZZ_CHECK(ts.SaveTileSet(out.file));
        std::vector<uint8_t> bytes = out.Take();
        std::string file = s.File(bytes.data(), bytes.size(), "dts");
        FUZZ_CHECK(!s.Engine().LoadTileSet(file.data(), 100 + internalID).IsError());
    }
    s.Keep();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    if (size < SetupBytes) return 0;
    SoftEngine &s = SoftEngine::Get();
    DGraphicsEngineDirectDraw &e = s.Engine();
    LoadTileSets(s);
    std::string file = s.File(data + SetupBytes, size - SetupBytes, "dlv");
    if (e.LoadLevel(file.data(), 5).IsError()) {
        s.Reset(true);
        return 0;
    }
    DGLevel *level = e.GetLevel(5);
    FUZZ_CHECK(level);
    ByteReader in{data, SetupBytes};
    const int views = 1 + (in.Byte() & 1);
    for (int v = 0; v < views; v++) {
        // Rectangles mostly on the screen, sometimes hanging off it.
        int l = int8_t(in.Byte()), t = int8_t(in.Byte());
        int r = l + (in.Byte() % 200), b = t + (in.Byte() % 150);
        e.CreateViewPort(v, tagRECT{l, t, r, b}, SoftEngine::Width, SoftEngine::Height);
        e.SetViewPortLevel(v, 5);
    }
    const uint8_t flags = in.Byte();
    level->SetWrapping(flags & 1, flags & 2);
    for (int i = 0; i < level->GetNumLayers(); i++)
        if (flags & 4) level->GetLayer(i)->GetSettings()[0] |= DGLayerSettingDrawn;
    e.AllowTileCullingOptimization(flags & 8);
    const int callbackMode = (flags >> 4) & 3;
    int calls = 0;
    if (callbackMode)
        e.RegisterDrawTileFunc(DGDrawTileFunc([&](DGraphicsEngine *eng, DGDrawTileInfo *info) {
            calls++;
            DGLayer *layer = eng->GetCurrentLayer();
            if (callbackMode == 2 && layer) {
                // Edits that would free what is being walked are refused.
                FUZZ_CHECK(!layer->ChangeDimensions(1, 1));
                FUZZ_CHECK(eng->FreeLevel(5).IsError());
            } else if (callbackMode == 3 && layer) {
                layer->SetTile(info->column, info->row, 0xFFFF0000u);
            }
            return (calls & 3) == 0;
        }));
    e.SetCameraPos(0, in.Real(), in.Real());
    e.SetViewPortZoomLevel(0, 1.0 + (in.Byte() & 3));
    const int frames = 1 + (in.Byte() & 3);
    for (int f = 0; f < frames; f++) {
        e.ScrollLevel(0, in.Real(), in.Real());
        s.Frames(in, 1);
    }
    s.Reset(true);
    return 0;
}
