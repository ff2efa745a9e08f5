// Frames drawn through the Direct3D stand-in, read back and compared with a
// CPU reference.
#include "D3D9Fixture.h"

namespace {

TEST_F(D3D9Test, Smoke) {
    IDirect3DTexture9 *t = MakeTexture(8, 8, [](int x, int y) { return 0xFF000000u | (x * 30) << 16 | (y * 30); });
    dev->BeginScene();
    Clear(0xFF102030);
    QuadPlacement q;
    q.x = 10;
    q.y = 5;
    DrawQuad(t, 8, 8, q);
    dev->EndScene();
    auto f = Frame();
    printf("%08x %08x %08x %08x\n", f[0], f[5 * W + 10], f[5 * W + 11], f[6 * W + 10]);
    t->Release();
}

} // namespace
