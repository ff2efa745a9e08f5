// Screen captures onto a failing disk: every write, flush, sync, close and
// rename of a PNG saved from a surface is failed in turn, and the capture it
// would replace survives each failure whole.
#include "D3D9Fixture.h"

#include <cstring>
#include <string>

#include "support/FailingSaves.h"
#include "support/Scratch.h"

TEST_F(D3D9Test, SurfaceSavesOnAFailingDiskLeaveTheOldFile) {
    ScratchDir dir;
    IDirect3DSurface9 *s = nullptr;
    ASSERT_EQ(
        dev->CreateOffscreenPlainSurface(W, H, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr),
        D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(s->LockRect(&r, nullptr, 0), D3D_OK);
    for (int y = 0; y < H; ++y)
        memset(static_cast<uint8_t *>(r.pBits) + y * r.Pitch, y * 3, size_t(W) * 4);
    s->UnlockRect();
    std::string file = dir.File("capture.png");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, s, nullptr, nullptr), D3D_OK);
    RECT part{0, 0, W / 2, H / 2};
    int steps = FailEachSaveStep(dir.path, file, [&]() -> std::string {
        HRESULT hr = D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, s, nullptr, &part);
        return hr == D3D_OK ? "" : "E_FAIL";
    });
    EXPECT_GT(steps, 5);
    s->Release();
}
