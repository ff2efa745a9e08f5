// PCX and PNG files through the software engine's image loaders: into a user
// surface of fuzzed size at a fuzzed position with a colour key
// (LoadBitmapToSurface), and as a sprite surface (LoadSpriteSurface).
//   byte 0: bit 0 PNG or PCX; bytes 1-10: surface width and height (1-512),
//   position (signed 16 bits each), key (16 bits); the rest: the image file.
#include "fuzz/SoftEngine.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    if (size < 11) return 0;
    SoftEngine &s = SoftEngine::Get();
    DGraphicsEngineDirectDraw &e = s.Engine();
    ByteReader in{data, 11};
    const bool png = in.Byte() & 1;
    if (!png && PcxClaimsTooMuch(data + 11, size - 11)) return 0;
    const int w = 1 + in.Word() % 512, h = 1 + in.Word() % 512;
    const int x = int16_t(in.Word()), y = int16_t(in.Word());
    const unsigned key = in.Word() * 0x101u;
    std::string file = s.File(data + 11, size - 11, png ? "png" : "pcx");
    FUZZ_CHECK(!e.CreateUserSurface(1, w, h).IsError());
    e.LoadBitmapToSurface(file.data(), 1, x, y, key);
    // Sprite surfaces have no remove call; the harness drops its own.
    DGDirectDrawSurfaceList *sprites = e.GetDirectDrawObjects()->GetSpriteSurfaces();
    if (!e.LoadSpriteSurface(file.data(), 2).IsError())
        sprites->RemoveIf([](DGDirectDrawSurface *s) { return s->id == 2; });
    FUZZ_CHECK(!e.RemoveUserSurface(1).IsError());
    s.Check();
    return 0;
}
