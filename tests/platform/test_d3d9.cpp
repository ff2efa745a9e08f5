// The Direct3D 9 stand-in's objects, rules and life cycle, D3DX matrices and
// PNG saving, error names and the DirectX version query.
#include "D3D9Fixture.h"

#include <png.h>

#include <filesystem>
#include <string>

#include "platform/d3d9/DXErr9.h"
#include "support/Scratch.h"

namespace {

using namespace dg2d::d3d9;

// Reads the sixteen values in row order, _11 to _44, so every caller passes all sixteen.
void ExpectMatrix(const D3DXMATRIX &m, std::initializer_list<float> values) {
    auto it = values.begin();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c, ++it)
            EXPECT_NEAR(m.m[r][c], *it, 1e-6f) << "element _" << r + 1 << c + 1;
}

TEST(D3DX9, MatrixBuildersAreTheLeftHandedRowVectorOnes) {
    D3DXMATRIX m;
    ExpectMatrix(*D3DXMatrixOrthoOffCenterLH(&m, 0, 640, 0, 480, 0, 1000),
                 {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 1.0f / 1000, 0, -1, -1, 0, 1});
    // With bottom 40 above top 30 the y scale turns negative: 2/(30-40) = -0.2; the offsets are
    // (10+20)/(10-20) = -3, (30+40)/(40-30) = 7 and 1/(1-3) = -0.5.
    ExpectMatrix(*D3DXMatrixOrthoOffCenterLH(&m, 10, 20, 40, 30, 1, 3),
                 {0.2f, 0, 0, 0, 0, -0.2f, 0, 0, 0, 0, 0.5f, 0, -3, 7, -0.5f, 1});
    ExpectMatrix(*D3DXMatrixTranslation(&m, 3, 4, 5),
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1});
    ExpectMatrix(*D3DXMatrixScaling(&m, 2, 3, 4), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    // Row vectors: the first row is where the x axis goes, (cos, sin) = (0, 1) at a quarter turn.
    ExpectMatrix(*D3DXMatrixRotationZ(&m, D3DX_PI / 2),
                 {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ExpectMatrix(*D3DXMatrixIdentity(&m), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    // a x b applies a first; out may be an operand.
    D3DXMATRIX scale, move, product;
    D3DXMatrixScaling(&scale, 2, 2, 1);
    D3DXMatrixTranslation(&move, 10, 20, 0);
    D3DXMatrixMultiply(&product, &scale, &move);
    // The translation row stays (10, 20) unscaled because the scale is applied before the move.
    ExpectMatrix(product, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1});
    // The output aliases the first operand here, and the second operand on the multiply below.
    D3DXMatrixMultiply(&scale, &scale, &move);
    EXPECT_EQ(scale, product);
    D3DXMatrixScaling(&scale, 2, 2, 1);
    D3DXMatrixMultiply(&move, &scale, &move);
    EXPECT_EQ(move, product);
    // The operator form must agree with itself whether the right operand is a named matrix or a
    // temporary.
    EXPECT_EQ(scale * D3DXMATRIX(move), scale * move);
}

TEST(DXErr9, NamesEveryCodeTheEngineCanSee) {
    struct Case {
        HRESULT code;
        uint32_t value;
        const char *name;
    } cases[] = {
        {D3DERR_DEVICELOST, 0x88760868u, "D3DERR_DEVICELOST"},
        {D3DERR_DEVICENOTRESET, 0x88760869u, "D3DERR_DEVICENOTRESET"},
        {D3DERR_DRIVERINTERNALERROR, 0x88760827u, "D3DERR_DRIVERINTERNALERROR"},
        {D3DERR_NOTAVAILABLE, 0x8876086Au, "D3DERR_NOTAVAILABLE"},
        {D3DERR_INVALIDCALL, 0x8876086Cu, "D3DERR_INVALIDCALL"},
        {D3DERR_OUTOFVIDEOMEMORY, 0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY"},
        {E_OUTOFMEMORY, 0x8007000Eu, "E_OUTOFMEMORY"},
        {E_FAIL, 0x80004005u, "E_FAIL"},
        {D3D_OK, 0, "S_OK"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(uint32_t(c.code), c.value) << c.name;
        EXPECT_STREQ(DXGetErrorString9A(c.code), c.name);
    }
    // A code in the Direct3D range that has no entry falls back to "Unknown".
    EXPECT_STREQ(DXGetErrorString9A(HRESULT(0x88761234u)), "Unknown");
}

TEST(DXErr9, VersionQueryReportsDirectX9) {
    D3D9HookReset reset;
    DWORD version = 0, revision = 0;
    // A nonzero return is success.
    ASSERT_NE(DirectXSetupGetVersion(&version, &revision), 0);
    EXPECT_EQ(version, 0x00040009u);
    EXPECT_GE(version & 0xFFFF, 9u);
    // Both out pointers may be null.
    EXPECT_NE(DirectXSetupGetVersion(nullptr, nullptr), 0);
    // The hook changes the reported version; the local D3D9HookReset puts it back when the test
    // ends.
    TestSetDirectXVersion(0x00040008);
    DirectXSetupGetVersion(&version, nullptr);
    EXPECT_EQ(version, 0x00040008u);
}

TEST(Direct3D9, ObjectReportsTheDesktopAndWhatTheEngineNeeds) {
    D3D9HookReset reset;
    // A wrong SDK version gives no object.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    TestFailDirect3DCreate(true);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    TestFailDirect3DCreate(false);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);

    struct Check {
        D3DDEVTYPE type;
        D3DFORMAT backBuffer;
        BOOL windowed;
        HRESULT expect;
    } checks[] = {
        {D3DDEVTYPE_HAL, D3DFMT_UNKNOWN, TRUE, D3D_OK},
        {D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE, D3D_OK},
        {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3D_OK},
        {D3DDEVTYPE_HAL, D3DFMT_UNKNOWN, FALSE, D3DERR_INVALIDCALL},
        {D3DDEVTYPE_HAL, D3DFMT_R5G6B5, TRUE, D3DERR_NOTAVAILABLE},
        {D3DDEVTYPE_REF, D3DFMT_A8R8G8B8, FALSE, D3DERR_NOTAVAILABLE},
    };
    // Windowed mode accepts an unknown back-buffer format, full screen needs an explicit one,
    // R5G6B5 is refused either way, and the reference device is refused whatever the format.
    for (const Check &c : checks)
        EXPECT_EQ(d3d->CheckDeviceType(D3DADAPTER_DEFAULT, c.type, D3DFMT_X8R8G8B8, c.backBuffer,
                                       c.windowed),
                  c.expect)
            << c.type << " " << c.backBuffer << " " << c.windowed;

    // The minimum requirements of the accelerated mode, in its order.
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_GE(caps.MaxSimultaneousTextures, 2u);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_ALPHA);
    // Power-of-two textures may be required only when non-power-of-two sizes are conditionally
    // allowed, so odd sizes such as 33 x 17 remain creatable.
    EXPECT_FALSE((caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                 !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL));
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY);
    EXPECT_TRUE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_CLAMP);
    EXPECT_TRUE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_WRAP);
    EXPECT_TRUE(caps.SrcBlendCaps & D3DPBLENDCAPS_SRCALPHA);
    EXPECT_TRUE(caps.DestBlendCaps & D3DPBLENDCAPS_INVSRCALPHA);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_GE(caps.MaxTextureBlendStages, 2u);
    EXPECT_GE(caps.MaxTextureWidth, 4096u);
    EXPECT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);

    // Modes come from the desktop; the desktop's own is among them.
    D3DDISPLAYMODE desktop;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop), D3D_OK);
    UINT count = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
    ASSERT_GE(count, 1u);
    bool found = false;
    std::string listed;
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        ASSERT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
        // The desktop's size has to be among the enumerated modes; the list is built only for the
        // failure message.
        found |= mode.Width == desktop.Width && mode.Height == desktop.Height;
        listed += std::to_string(mode.Width) + "x" + std::to_string(mode.Height) + " ";
    }
    EXPECT_TRUE(found) << "desktop " << desktop.Width << "x" << desktop.Height << ", modes "
                       << listed;
    D3DDISPLAYMODE mode;
    // An index equal to the count is one past the end.
    EXPECT_EQ(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, count, &mode),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_R5G6B5), 0u);
    // Zero means this was the last reference, so the object is gone.
    EXPECT_EQ(d3d->Release(), 0u);
}

// A caps filter for the hook that drops MaxSimultaneousTextures below the two the accelerated mode
// needs.
void OneSimultaneousTexture(D3DCAPS9 *caps) {
    caps->MaxSimultaneousTextures = 1;
}

TEST_F(D3D9Test, CreationChecksParametersAndHonoursTheHooks) {
    IDirect3DDevice9 *other = nullptr;
    // Any device made is released at once so it cannot outlive the test and upset TearDown's
    // live-object count; parameters are taken by value because creation writes into them.
    auto create = [&](D3DPRESENT_PARAMETERS p, DWORD behavior = D3DCREATE_MIXED_VERTEXPROCESSING) {
        HRESULT hr =
            d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, behavior, &p, &other);
        if (other) {
            other->Release();
            other = nullptr;
        }
        return hr;
    };
    D3DPRESENT_PARAMETERS good{};
    good.SwapEffect = D3DSWAPEFFECT_DISCARD;
    good.Windowed = TRUE;
    good.hDeviceWindow = window;
    D3DPRESENT_PARAMETERS p = good;
    p.FullScreen_RefreshRateInHz = 60;
    EXPECT_EQ(create(p), D3DERR_INVALIDCALL) << "a refresh rate when windowed";
    p = good;
    p.EnableAutoDepthStencil = TRUE;
    EXPECT_EQ(create(p), D3DERR_NOTAVAILABLE) << "no depth buffers";
    p = good;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    EXPECT_EQ(create(p), D3DERR_INVALIDCALL);
    p = good;
    p.hDeviceWindow = nullptr;
    // With no device window and a null focus window there is nothing to present to.
    EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &other),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(create(good, 0), D3DERR_INVALIDCALL) << "no vertex processing chosen";

    // A windowed device of size 0 takes the client area; the record is filled in.
    p = good;
    // p still has zero width and height and an unknown format, which creation replaces with the
    // window's client size and X8R8G8B8.
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &other),
              D3D_OK);
    EXPECT_EQ(p.BackBufferWidth, UINT(W));
    EXPECT_EQ(p.BackBufferHeight, UINT(H));
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 1u);
    other->Release();
    other = nullptr;

    // With the hook armed this way the next creation fails with NOTAVAILABLE and the one after
    // succeeds.
    TestFailCreateDevice(0);
    EXPECT_EQ(create(good), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(create(good), D3D_OK) << "only one creation was to fail";

    // The filter applies both to the object's caps and to those of a device created while it is
    // set; the fixture's D3D9HookReset clears it afterwards.
    TestSetCapsFilter(OneSimultaneousTexture);
    D3DCAPS9 caps;
    EXPECT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 1u);
    p = good;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                D3DCREATE_MIXED_VERTEXPROCESSING, &p, &other),
              D3D_OK);
    EXPECT_EQ(other->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 1u);
    other->Release();
}

TEST_F(D3D9Test, CallsOutsideTheRulesAreRefused) {
    // Textures.
    IDirect3DTexture9 *t = nullptr;
    // Two levels for a 33 x 17 texture are refused; one level is accepted below.
    EXPECT_EQ(dev->CreateTexture(33, 17, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(33, 17, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(100000, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    // The armed hook makes the next resource creation report OUTOFVIDEOMEMORY and leave the out
    // pointer null.
    TestFailCreateResource(0);
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(dev->CreateTexture(33, 17, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 33u);
    EXPECT_EQ(desc.Height, 17u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT whole, part;
    ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), D3D_OK);
    // The pitch is exactly 33 texels of 4 bytes, 132, with no row padding.
    EXPECT_EQ(whole.Pitch, 33 * 4);
    EXPECT_EQ(t->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    RECT r{2, 3, 10, 9};
    // A sub-rectangle lock points at top * pitch + left * 4 = 3 * 132 + 2 * 4 = 404 bytes past the
    // whole lock.
    ASSERT_EQ(t->LockRect(0, &part, &r, 0), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t *>(part.pBits) - static_cast<uint8_t *>(whole.pBits),
              3 * 33 * 4 + 2 * 4);
    t->UnlockRect(0);
    // Right edge 34 goes past the width of 33.
    RECT outside{30, 0, 34, 4};
    EXPECT_EQ(t->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
    t->Release();
    // Video memory locks only when made for frequent updates.
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &t, nullptr),
              D3D_OK);
    // A default-pool render target cannot be locked, while a dynamic one can with DISCARD.
    EXPECT_EQ(t->LockRect(0, &whole, nullptr, 0), D3DERR_INVALIDCALL);
    t->Release();
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                                 nullptr),
              D3D_OK);
    EXPECT_EQ(t->LockRect(0, &whole, nullptr, D3DLOCK_DISCARD), D3D_OK);
    t->UnlockRect(0);
    // Texture stages run 0 to 7, so stage 8 is refused.
    EXPECT_EQ(dev->SetTexture(8, t), D3DERR_INVALIDCALL);
    t->Release();

    // Vertex buffers.
    IDirect3DVertexBuffer9 *vb = nullptr;
    // 40 bytes cannot hold one 44-byte vertex of FVF 0x252.
    EXPECT_EQ(dev->CreateVertexBuffer(40, 0, 0x252, D3DPOOL_SYSTEMMEM, &vb, nullptr),
              D3DERR_INVALIDCALL)
        << "shorter than one vertex";
    // Three vertices of 20 bytes give the 60 the description reports, with FVF, pool and usage
    // echoed back.
    ASSERT_EQ(dev->CreateVertexBuffer(3 * 20, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x102,
                                      D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    D3DVERTEXBUFFER_DESC vd;
    ASSERT_EQ(vb->GetDesc(&vd), D3D_OK);
    EXPECT_EQ(vd.Size, 60u);
    EXPECT_EQ(vd.FVF, 0x102u);
    EXPECT_EQ(vd.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(vd.Usage, DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    void *data = nullptr;
    // Offset 40 plus 24 bytes ends at 64, past the 60-byte buffer; a size of 0 locks from the
    // offset to the end.
    EXPECT_EQ(vb->Lock(40, 24, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(40, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    vb->Unlock();
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);

    // Drawing.
    dev->SetFVF(0x102);
    dev->SetStreamSource(0, vb, 0, 20);
    // Drawing is refused outside BeginScene/EndScene, and scenes do not nest.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "no scene";
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    // One listed triangle from vertex 0 uses vertices 0 to 2, all the buffer holds.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // Starting at vertex 1 would need vertex 3.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL) << "past the end";
    // A strip of two triangles needs four vertices.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    // A start vertex whose end overflows 32 bits is refused as well.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0xFFFFFFFFu, 1), D3DERR_INVALIDCALL);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL)
        << "transformed vertices are not offered";
    dev->SetFVF(0x102);
    // With no stream bound there is nothing to draw.
    dev->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL)
        << "inside a scene";
    // The device has no depth buffer to clear.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    vb->Release();

    D3DVIEWPORT9 vp{10, 10, W, H, 0, 1};
    // 10 + 96 runs past the 96-pixel-wide back buffer.
    EXPECT_EQ(dev->SetViewport(&vp), D3DERR_INVALIDCALL) << "beyond the back buffer";
    DWORD value = 0;
    EXPECT_EQ(dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FF0000), D3D_OK);
    EXPECT_EQ(dev->GetRenderState(D3DRS_TEXTUREFACTOR, &value), D3D_OK);
    EXPECT_EQ(value, 0x80FF0000u);
    // Stage 3 reads back the LINEAR filter that SetEngineState set on stages 0 to 7.
    EXPECT_EQ(dev->GetSamplerState(3, D3DSAMP_MINFILTER, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
    // Sampler 16 is outside the stages the device has.
    EXPECT_EQ(dev->SetSamplerState(16, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Test, LostDeviceResetsKeepingManagedResources) {
    const uint32_t texel = 0xFF336699;
    IDirect3DTexture9 *managed = MakeTexture(8, 8, [&](int, int) { return texel; });
    IDirect3DTexture9 *video = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &video, nullptr),
              D3D_OK);
    dev->SetTexture(1, video); // a binding of the device's own does not hold a reset up

    // From here the first present succeeds, the second reports the device lost, and
    // TestCooperativeLevel then reports LOST once before NOTRESET.
    TestLoseDeviceAtPresent(dev, 2, 1);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Lost: drawing does nothing and says nothing, presenting fails.
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    QuadPlacement q;
    DrawQuad(managed, 8, 8, q);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The fixture's record is reused unchanged for Reset.
    D3DPRESENT_PARAMETERS again = pp;
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    // Default-pool resources the host holds must go first.
    EXPECT_EQ(dev->Reset(&again), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    video->Release();
    // The fixture's unit quad is in the default pool too.
    EXPECT_EQ(dev->Reset(&again), D3DERR_INVALIDCALL) << "the unit buffer is still held";
    unit->Release();
    unit = nullptr;
    ASSERT_EQ(dev->Reset(&again), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);

    // Every state is back at its default; bindings are gone.
    DWORD value = 0;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
    // A non-null sentinel shows that GetTexture really writes null rather than leaving the pointer
    // alone.
    IDirect3DBaseTexture9 *bound = reinterpret_cast<IDirect3DBaseTexture9 *>(1);
    dev->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);

    // Recreated and refilled, the default-pool buffer draws the managed
    // texture, whose texels survived.
    PrepareDevice();
    dev->BeginScene();
    Clear(0xFF000000);
    q.x = 10;
    q.y = 10;
    DrawQuad(managed, 8, 8, q);
    dev->EndScene();
    std::vector<uint32_t> f = Frame();
    // The quad covers pixels 10 to 17; with one uniform texel, filtering at (12, 12) can only give
    // that texel.
    EXPECT_EQ(f[size_t(12 * W + 12)], texel);
    managed->Release();

    // Reset waits until the device may be reset.
    TestLoseDeviceAtPresent(dev, 1, 2);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // The unit buffer goes first, so only the lost state can hold Reset back here.
    unit->Release();
    unit = nullptr;
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // While the device cannot yet be reset, Reset reports DEVICELOST instead of INVALIDCALL.
    EXPECT_EQ(dev->Reset(&again), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Reset(&again), D3D_OK);
}

TEST_F(D3D9Test, BackBufferAfterPresentFollowsTheSwapEffect) {
    // COPY keeps the frame in the back buffer; FLIP trades it for the one
    // shown before. (DISCARD promises nothing and is drawn as FLIP.)
    struct Case {
        D3DSWAPEFFECT swap;
        uint32_t third;
    } cases[] = {{D3DSWAPEFFECT_COPY, 0xFF0000FF}, {D3DSWAPEFFECT_FLIP, 0xFFFF0000}};
    for (const Case &c : cases) {
        // The fixture device and its default-pool buffer are dropped so the device can be
        // recreated with this case's swap effect.
        unit->Release();
        unit = nullptr;
        ASSERT_EQ(dev->Release(), 0u);
        dev = nullptr;
        ASSERT_EQ(CreateDevice(true, c.swap), D3D_OK);
        PrepareDevice();
        // Frame presents on each call, so red and then blue are shown in turn.
        for (uint32_t color : {0xFFFF0000u, 0xFF0000FFu}) {
            dev->BeginScene();
            Clear(color);
            dev->EndScene();
            EXPECT_EQ(Frame()[0], color);
        }
        // A third present with no drawing shows blue again under COPY and the earlier red under
        // FLIP.
        EXPECT_EQ(Frame()[0], c.third) << "a present with nothing drawn, swap effect " << c.swap;
    }
}

TEST_F(D3D9Test, PresentedFrameReachesTheWindowWhenAsked) {
    // When the window system shows the frame itself, there is no presented frame to read back
    // here.
    if (dg2d::d3d9::TestUsesWindowContext(dev)) GTEST_SKIP() << "the window system shows it";
    auto show = [&](D3DCOLOR color) {
        dev->BeginScene();
        Clear(color);
        dev->EndScene();
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    };
    auto shown = [&] {
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(DGReadPresentedFrame(window, &px, &w, &h));
        EXPECT_EQ(w, W);
        // The centre pixel; the expected values carry no alpha byte.
        return px.empty() ? 0u : px[size_t(H / 2) * size_t(w) + W / 2];
    };
    show(0xFFFF0000);
    show(0xFF00FF00);
    EXPECT_EQ(shown(), 0x00FF00u) << "the last frame presented";
    // A frame the window has not taken yet is handed over before the device goes.
    show(0xFF0000FF);
    unit->Release();
    unit = nullptr;
    // Releasing the device must hand over the blue frame even though the window has not read it
    // yet.
    ASSERT_EQ(dev->Release(), 0u);
    dev = nullptr;
    EXPECT_EQ(shown(), 0x0000FFu);
}

// Reads a PNG file as 0xAARRGGBB words.
std::vector<uint32_t> ReadPng(const std::string &file, int *w, int *h, bool *alpha) {
    png_image image{};
    // libpng's simplified API needs the version set before reading.
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> out;
    // On a failed open the result is empty and w, h and alpha are left untouched.
    if (!png_image_begin_read_from_file(&image, file.c_str())) return out;
    *alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // BGRA lays out bytes B, G, R, A, which a little-endian word reads as 0xAARRGGBB.
    image.format = PNG_FORMAT_BGRA;
    out.resize(size_t(image.width) * image.height);
    // A row stride of 0 means tightly packed rows; on failure the pixels are cleared but w and h
    // are still set.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) out.clear();
    *w = int(image.width);
    *h = int(image.height);
    return out;
}

TEST_F(D3D9Test, FrontBufferSavesAsPng) {
    ScratchDir dir;
    IDirect3DTexture9 *t = MakeTexture(
        8, 8, [](int x, int y) { return 0xFF000000u | uint32_t(x * 32) << 16 | uint32_t(y * 32); });
    dev->BeginScene();
    Clear(0xFF102030);
    QuadPlacement q;
    q.x = 5;
    q.y = 6;
    DrawQuad(t, 8, 8, q);
    dev->EndScene();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    t->Release();

    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    IDirect3DSurface9 *s = nullptr, *small = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8,
                                               D3DPOOL_SYSTEMMEM, &s, nullptr),
              D3D_OK);
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(W, H - 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small,
                                               nullptr),
              D3D_OK);
    // The destination has to be the whole screen's size, not the client area's.
    EXPECT_EQ(dev->GetFrontBufferData(0, small), D3DERR_INVALIDCALL) << "not the screen's size";
    small->Release();
    ASSERT_EQ(dev->GetFrontBufferData(0, s), D3D_OK);

    // The client area, saved on its own, reads back as it is in the surface.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // The client area in screen coordinates, matching the full-screen surface.
    RECT client{origin.x, origin.y, origin.x + W, origin.y + H};
    std::string file = dir.File("capture.png");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, s, nullptr, &client), D3D_OK);
    int w = 0, h = 0;
    bool alpha = false;
    std::vector<uint32_t> png = ReadPng(file, &w, &h, &alpha);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    // The saved PNG keeps the alpha channel.
    EXPECT_TRUE(alpha);
    D3DLOCKED_RECT r;
    // The same rectangle is locked so row 0 of the lock lines up with row 0 of the PNG.
    ASSERT_EQ(s->LockRect(&r, &client, D3DLOCK_READONLY), D3D_OK);
    int bad = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            bad += png[size_t(y) * W + x] !=
                   reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(r.pBits) + y * r.Pitch)[x];
    s->UnlockRect();
    EXPECT_EQ(bad, 0);
    // Pixel (6, 6) is texel (6 - 5, 6 - 6) = (1, 0): red 32 = 0x20 and blue 0.
    EXPECT_EQ(png[size_t(6 * W + 6)], 0xFF200000u);
    // Pixel (0, 0) lies outside the quad and keeps the clear colour.
    EXPECT_EQ(png[0], 0xFF102030u);

    EXPECT_EQ(D3DXSaveSurfaceToFileA(dir.File("c.bmp").c_str(), D3DXIFF_BMP, s, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // A missing directory fails the write itself, giving E_FAIL.
    EXPECT_EQ(
        D3DXSaveSurfaceToFileA(dir.File("none/c.png").c_str(), D3DXIFF_PNG, s, nullptr, nullptr),
        E_FAIL);
    // One column wider than the screen.
    RECT beyond{0, 0, LONG(mode.Width) + 1, 1};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, s, nullptr, &beyond),
              D3DERR_INVALIDCALL);
    // None of the refused saves left a file behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"capture.png"});

    // While the device is lost there is no front buffer to read.
    TestLoseDeviceAtPresent(dev, 1);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Once the next present has lost the device, the front buffer cannot be read.
    EXPECT_EQ(dev->GetFrontBufferData(0, s), D3DERR_DEVICELOST);
    s->Release();
}

TEST_F(D3D9Test, FullScreenDeviceTakesTheScreenAndGivesItBack) {
    unit->Release();
    unit = nullptr;
    ASSERT_EQ(dev->Release(), 0u);
    dev = nullptr;
    // Full screen with an explicit A8R8G8B8 back buffer.
    ASSERT_EQ(CreateDevice(false), D3D_OK);
    EXPECT_TRUE(window->IsFullScreen());
    // The screen is the back buffer's size.
    IDirect3DSurface9 *s = nullptr;
    // The screen takes the back buffer's size, so a W x H surface is what GetFrontBufferData
    // accepts.
    ASSERT_EQ(
        dev->CreateOffscreenPlainSurface(W, H, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr),
        D3D_OK);
    dev->BeginScene();
    Clear(0xFF445566);
    dev->EndScene();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(dev->GetFrontBufferData(0, s), D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(s->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t *>(r.pBits)[0], 0xFF445566u);
    s->UnlockRect();
    s->Release();

    // CreateDevice filled pp, so switching modes needs only Windowed and the format changed.
    D3DPRESENT_PARAMETERS windowed = pp;
    windowed.Windowed = TRUE;
    windowed.BackBufferFormat = D3DFMT_UNKNOWN;
    ASSERT_EQ(dev->Reset(&windowed), D3D_OK);
    EXPECT_FALSE(window->IsFullScreen());
    pp.Windowed = FALSE;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_TRUE(window->IsFullScreen());
    // Releasing the last reference of a full-screen device gives the screen back to the window.
    ASSERT_EQ(dev->Release(), 0u);
    dev = nullptr;
    EXPECT_FALSE(window->IsFullScreen());
}

} // namespace
