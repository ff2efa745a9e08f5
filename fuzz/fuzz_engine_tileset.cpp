// Tile set files through the software engine's LoadTileSet at fuzzed screen
// and native resolutions (tile scaling, page layout, tile pages), then a few
// frames of a level showing the tiles.
//   bytes 0-7: screen width, height, native width, height (16 bits each);
//   the rest: the tile set file.
#include "fuzz/SoftEngine.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    if (size < 8) return 0;
    SoftEngine &s = SoftEngine::Get();
    DGraphicsEngineDirectDraw &e = s.Engine();
    ByteReader head{data, 8};
    const int w = head.Word(), h = head.Word(), nw = head.Word(), nh = head.Word();
    e.ChangeResolution(w, h);
    e.SetNativeResolution(nw, nh);
    std::string file = s.File(data + 8, size - 8, "dts");
    if (!e.LoadTileSet(file.data(), 1).IsError()) {
        DGTileSet *ts = e.GetTileSet(1);
        FUZZ_CHECK(ts);
        // Frames at the engine's own size: a screen of 65535 squared would
        // cost seconds a frame without finding more.
        e.ChangeResolution(SoftEngine::Width, SoftEngine::Height);
        if (!e.NewLevel(3, ts->GetInternalID(), 6, 4, 1, 5).IsError()) {
            DGLevel *level = e.GetLevel(5);
            DGLayer *layer = level->GetLayer(0);
            layer->GetSettings()[0] |= DGLayerSettingDrawn;
            const int n = ts->GetNumTiles();
            for (int i = 0; i < 24; i++)
                layer->SetTile(i % 6, i / 6, uint32_t(i % n) << 16 | uint32_t(i & 6));
            e.CreateViewPort(0, tagRECT{0, 0, SoftEngine::Width - 1, SoftEngine::Height - 1},
                             SoftEngine::Width, SoftEngine::Height);
            e.SetViewPortLevel(0, 5);
            ByteReader none{nullptr, 0};
            s.Frames(none, 2);
        }
    }
    s.Reset();
    return 0;
}
