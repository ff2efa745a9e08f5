// Gamma table files through the software engine's LoadGammaRamp: any bytes as
// the file, then a frame presented through whatever ramp was applied. A table
// loads exactly when the file is 1536 bytes, and a refused one changes nothing.
#include "fuzz/SoftEngine.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    SoftEngine &s = SoftEngine::Get();
    DGraphicsEngineDirectDraw &e = s.Engine();
    std::string file = s.File(data, size, "gam");
    DGError err = e.LoadGammaRamp(file.data());
    FUZZ_CHECK(err.IsError() == (size != 1536));
    if (!err.IsError()) s.GammaChanged();
    ByteReader none{nullptr, 0};
    s.Frames(none, 1);
    s.Reset();
    return 0;
}
