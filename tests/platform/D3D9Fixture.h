// A Direct3D device set up as the accelerated mode sets it up (alpha
// blending, clamped linear sampling, the unit quad of FVF 0x252, a pixel
// projection with the half-pixel view offset), with helpers that draw quads
// the way sprites, glyphs and overlays are drawn and read the frame back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/internal/D3D9TestHooks.h"
#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"

struct Vertex252 {
    float x, y, z, nx, ny, nz;
    DWORD diffuse;
    float u1, v1, u2, v2;
};
static_assert(sizeof(Vertex252) == 44);

// How a quad is placed: the texture's (originX, originY) lands on (x, y),
// scaled, turned and flipped about it, as a sprite item is drawn.
struct QuadPlacement {
    float x = 0, y = 0;
    float originX = 0, originY = 0;
    float scaleX = 1, scaleY = 1;
    float angle = 0;
    bool flip = false;
    DWORD factor = 0xFF000000; // alpha << 24 | tint
    bool tint = false;         // colour from the factor instead of the texture
};

// Puts the stand-in's global test hooks back when a test ends, however it ends.
class D3D9HookReset {
public:
    D3D9HookReset() = default;
    ~D3D9HookReset() {
        dg2d::d3d9::TestFailDirect3DCreate(false);
        dg2d::d3d9::TestFailCreateDevice(-1, 0);
        dg2d::d3d9::TestFailCreateResource(-1, 0);
        dg2d::d3d9::TestSetCapsFilter(nullptr);
        dg2d::d3d9::TestPreferSurfaceless(false);
        dg2d::d3d9::TestPreferOpenGLES(false);
        dg2d::d3d9::TestSetDirectXVersion(0);
    }
    D3D9HookReset(D3D9HookReset const &) = delete;
    D3D9HookReset &operator=(D3D9HookReset const &) = delete;
};

class D3D9Test : public ::testing::Test {
public:
    static constexpr int W = 96, H = 64;

    // The world matrix that puts a w x h texture's unit quad in place.
    static D3DXMATRIX World(int w, int h, const QuadPlacement &q) {
        D3DXMATRIX scale, toOrigin, turn, place, m;
        D3DXMatrixScaling(&scale, float(w) * q.scaleX, float(h) * q.scaleY, 1);
        float ox = q.flip ? float(w) - 1 - q.originX : q.originX;
        D3DXMatrixTranslation(&toOrigin, -ox * q.scaleX, -q.originY * q.scaleY, 0);
        D3DXMatrixRotationZ(&turn, q.flip ? -q.angle : q.angle);
        D3DXMatrixTranslation(&place, q.x, q.y, 0);
        m = scale * toOrigin * turn * place;
        return m;
    }

protected:
    D3D9HookReset resetHooks; // tests set global hooks freely
    HWND window = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;
    IDirect3DVertexBuffer9 *unit = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    int liveBefore = 0;

    void SetUp() override {
        liveBefore = dg2d::d3d9::TestLiveObjects();
        window = DGCreateWindow("d3d9", W, H, true);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        ASSERT_EQ(CreateDevice(), D3D_OK);
        PrepareDevice();
    }

    // The accelerated mode's state, a fresh unit quad and the whole screen.
    void PrepareDevice() {
        SetEngineState();
        ASSERT_EQ(dev->CreateVertexBuffer(4 * 44, D3DUSAGE_WRITEONLY, 0x252, D3DPOOL_DEFAULT, &unit,
                                          nullptr),
                  D3D_OK);
        FillUnit();
        ClipToRect(0, 0, W, H);
    }

    void TearDown() override {
        if (unit) unit->Release();
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
        DGDestroyWindow(window);
        EXPECT_EQ(dg2d::d3d9::TestLiveObjects(), liveBefore) << "an object of the interface leaked";
    }

    HRESULT CreateDevice(bool windowed = true, D3DSWAPEFFECT swap = D3DSWAPEFFECT_DISCARD) {
        pp = D3DPRESENT_PARAMETERS{};
        pp.BackBufferWidth = W;
        pp.BackBufferHeight = H;
        pp.BackBufferFormat = windowed ? D3DFMT_UNKNOWN : D3DFMT_A8R8G8B8;
        pp.SwapEffect = swap;
        pp.hDeviceWindow = window;
        pp.Windowed = windowed;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                 D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev);
    }

    void SetEngineState() {
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        for (DWORD s = 0; s < 8; ++s) {
            dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        }
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetFVF(0x252);
    }

    void FillUnit() {
        void *data = nullptr;
        ASSERT_EQ(unit->Lock(0, 0, &data, 0), D3D_OK);
        auto *v = static_cast<Vertex252 *>(data);
        const float xy[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
            v[i] = Vertex252{xy[i][0], xy[i][1], 1, 0, 0, -1, 0xFFFFFFFF, xy[i][0], xy[i][1], 0, 0};
        unit->Unlock();
    }

    // Pixel coordinates relative to (x, y), y downwards, texel centres on pixel
    // centres.
    void ClipToRect(int x, int y, int width, int height) {
        D3DVIEWPORT9 vp{DWORD(x), DWORD(y), DWORD(width), DWORD(height), 0.0f, 1.0f};
        ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
        D3DXMATRIX projection, view, world;
        D3DXMatrixOrthoOffCenterLH(&projection, 0, float(width), 0, float(height), 0, 1000);
        projection._22 = -projection._22;
        projection._42 = -projection._42;
        D3DXMatrixTranslation(&view, -0.5f, -0.5f, 0);
        D3DXMatrixIdentity(&world);
        dev->SetTransform(D3DTS_PROJECTION, &projection);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_WORLD, &world);
    }

    // A managed texture filled by f(x, y) -> 0xAARRGGBB.
    IDirect3DTexture9 *MakeTexture(int w, int h, const std::function<uint32_t(int, int)> &f) {
        IDirect3DTexture9 *t = nullptr;
        EXPECT_EQ(dev->CreateTexture(UINT(w), UINT(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t,
                                     nullptr),
                  D3D_OK);
        if (!t) return nullptr;
        D3DLOCKED_RECT r;
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(r.pBits) + y * r.Pitch)[x] =
                    f(x, y);
        t->UnlockRect(0);
        t->PreLoad();
        return t;
    }

    // Draws a quad with the object stage set-up of sprites, glyphs and overlays.
    void DrawQuad(IDirect3DTexture9 *t, int w, int h, const QuadPlacement &q) {
        dev->SetStreamSource(0, unit, 0, 44);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, q.factor);
        dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, q.tint ? D3DTA_TFACTOR : D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        D3DXMATRIX tex;
        D3DXMatrixIdentity(&tex);
        if (q.flip) {
            tex._11 = -1;
            tex._31 = 1;
        }
        dev->SetTransform(D3DTS_TEXTURE0, &tex);
        D3DXMATRIX world = World(w, h, q);
        dev->SetTransform(D3DTS_WORLD, &world);
        dev->SetTexture(0, t);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }

    // Presents and reads the frame back through GetFrontBufferData: the
    // window's client area, W x H words 0xAARRGGBB.
    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> out;
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        D3DDISPLAYMODE mode;
        EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
        IDirect3DSurface9 *s = nullptr;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, &s, nullptr),
                  D3D_OK);
        if (!s) return out;
        EXPECT_EQ(dev->GetFrontBufferData(0, s), D3D_OK);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        D3DLOCKED_RECT r;
        EXPECT_EQ(s->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
        out.resize(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int sx = origin.x + x, sy = origin.y + y;
                out[size_t(y) * W + x] =
                    sx >= 0 && sy >= 0 && sx < int(mode.Width) && sy < int(mode.Height)
                        ? reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(r.pBits) +
                                                       sy * r.Pitch)[sx]
                        : 0;
            }
        s->UnlockRect();
        s->Release();
        return out;
    }

    void Clear(D3DCOLOR c) {
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0), D3D_OK);
    }
};
