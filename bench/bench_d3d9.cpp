// The Direct3D stand-in's draw path beside SDL2's OpenGL renderer on the same
// GL driver: 10,000 alpha-blended quads (32 x 32, and 4 x 4 where filling costs
// little) of one texture per frame on a 1024 x 768 window, cleared first and
// presented last, each frame finished before the next (GL finish on SDL's
// side; our present reads back or swaps). Both sides are measured with
// linear filtering (what the accelerated mode sets) and nearest (SDL's
// default and its fastest).
//
//   d3d9_batched        the accelerated mode's way: per quad a world matrix
//                       and DrawPrimitive of the unit quad; the device gathers
//                       them into few GL draws.
//   d3d9_call_per_quad  the same calls with gathering off: one GL draw per quad,
//                       as a plain Direct3D-to-GL mapping would do.
//   sdl_rendercopy      SDL_RenderCopy per quad (SDL batches them itself).
//   sdl_geometry        SDL_RenderGeometry: all quads in one call.
//
// CPU time of the whole process (the GL driver renders on its own threads),
// best of the repetitions, as every benchmark program reports. With a display both sides present
// through the window system; headless, ours reads each frame back into the window while SDL's
// offscreen window shows nothing, so run it under a display (./run bench starts a virtual one) for
// a like-for-like figure.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/internal/D3D9TestHooks.h"
#include "platform/window/DGPlatformWindow.h"

namespace {

constexpr int W = 1024, H = 768, T = 32, Quads = 10000;
constexpr uint32_t Background = 0xFF203040;

struct Placement {
    int x, y;
};

std::vector<Placement> Placements() {
    std::vector<Placement> out;
    uint32_t s = 12345;
    auto next = [&] { return (s = s * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < Quads; ++i)
        out.push_back(Placement{int(next() % (W - T)), int(next() % (H - T))});
    return out;
}

// A disc with a soft edge, as a sprite would be.
uint32_t Texel(int x, int y) {
    int dx = 2 * x - (T - 1), dy = 2 * y - (T - 1), d2 = dx * dx + dy * dy;
    uint32_t a = d2 > (T - 2) * (T - 2) ? 0 : d2 > (T - 6) * (T - 6) ? 128 : 255;
    return a << 24 | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x80;
}

struct Ours {
    HWND window = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;
    IDirect3DTexture9 *tex = nullptr;
    IDirect3DVertexBuffer9 *unit = nullptr;
    std::vector<Placement> quads = Placements();
    bool ok = false;

    Ours() {
        window = DGCreateWindow("dg2d d3d9 bench", W, H, true);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!window || !d3d) return;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = W;
        pp.BackBufferHeight = H;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev)))
            return;
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000);
        dev->SetFVF(0x252);
        D3DVIEWPORT9 vp{0, 0, W, H, 0, 1};
        dev->SetViewport(&vp);
        D3DXMATRIX projection, view;
        D3DXMatrixOrthoOffCenterLH(&projection, 0, W, 0, H, 0, 1000);
        projection._22 = -projection._22;
        projection._42 = -projection._42;
        D3DXMatrixTranslation(&view, -0.5f, -0.5f, 0);
        dev->SetTransform(D3DTS_PROJECTION, &projection);
        dev->SetTransform(D3DTS_VIEW, &view);
        if (FAILED(dev->CreateTexture(T, T, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr)))
            return;
        D3DLOCKED_RECT r;
        if (FAILED(tex->LockRect(0, &r, nullptr, 0))) return;
        for (int y = 0; y < T; ++y)
            for (int x = 0; x < T; ++x)
                static_cast<uint32_t *>(r.pBits)[y * r.Pitch / 4 + x] = Texel(x, y);
        tex->UnlockRect(0);
        if (FAILED(dev->CreateVertexBuffer(4 * 44, D3DUSAGE_WRITEONLY, 0x252, D3DPOOL_DEFAULT,
                                           &unit, nullptr)))
            return;
        float *v = nullptr;
        if (FAILED(unit->Lock(0, 0, reinterpret_cast<void **>(&v), 0))) return;
        const float xy[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            float vertex[11] = {xy[i][0], xy[i][1], 1, 0, 0, -1, 0, xy[i][0], xy[i][1], 0, 0};
            uint32_t white = 0xFFFFFFFF;
            std::memcpy(&vertex[6], &white, 4);
            std::memcpy(v + i * 11, vertex, sizeof(vertex));
        }
        unit->Unlock();
        dev->SetStreamSource(0, unit, 0, 44);
        dev->SetTexture(0, tex);
        ok = true;
    }

    ~Ours() {
        if (unit) unit->Release();
        if (tex) tex->Release();
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        DGDestroyWindow(window);
    }

    bool Frame(int size) {
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
        D3DXMATRIX world;
        D3DXMatrixScaling(&world, float(size), float(size), 1);
        for (const Placement &p : quads) {
            world._41 = float(p.x);
            world._42 = float(p.y);
            dev->SetTransform(D3DTS_WORLD, &world);
            dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        dev->EndScene();
        return SUCCEEDED(dev->Present(nullptr, nullptr, nullptr, nullptr));
    }
};

struct Sdl {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *tex = nullptr;
    std::vector<Placement> quads = Placements();
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    SDL_GLContext context = nullptr;
    void (*finish)() = nullptr;
    bool ok = false;

    Sdl() {
        // The OpenGL renderer, batching its draws, without waiting for vsync.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        DGWindowIsHeadless(); // brings SDL's video up as the platform layer chooses it
        window = SDL_CreateWindow("SDL2 opengl bench", SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, W, H, SDL_WINDOW_SHOWN);
        if (!window) return;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer) return;
        context = SDL_GL_GetCurrentContext();
        finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
        std::vector<uint32_t> px(size_t(T) * T);
        for (int y = 0; y < T; ++y)
            for (int x = 0; x < T; ++x)
                px[size_t(y) * T + x] = Texel(x, y);
        tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, T, T);
        if (!tex || SDL_UpdateTexture(tex, nullptr, px.data(), T * 4) != 0) return;
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        for (int i = 0; i < Quads; ++i) {
            int b = 4 * i;
            for (int k : {0, 1, 2, 2, 1, 3})
                indices.push_back(b + k);
        }
        vertices.resize(size_t(Quads) * 4);
        ok = finish != nullptr && context != nullptr;
    }

    ~Sdl() {
        if (tex) SDL_DestroyTexture(tex);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }

    // Headless, our device makes its EGL context current behind SDL's back;
    // SDL only rebinds its own when it knows it is not current.
    void TakeContext() {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_MakeCurrent(window, context);
    }
    void Begin() {
        SDL_SetRenderDrawColor(renderer, 0x20, 0x30, 0x40, 0xFF);
        SDL_RenderClear(renderer);
    }
    void End() {
        SDL_RenderPresent(renderer);
        finish();
    }
    void FrameCopy(int size) {
        Begin();
        for (const Placement &p : quads) {
            SDL_Rect dst{p.x, p.y, size, size};
            SDL_RenderCopy(renderer, tex, nullptr, &dst);
        }
        End();
    }
    void FrameGeometry(int size) {
        Begin();
        // Positions move in a game: the vertices are written every frame.
        for (size_t i = 0; i < quads.size(); ++i)
            for (int k = 0; k < 4; ++k) {
                float u = float(k & 1), v = float(k >> 1);
                vertices[i * 4 + size_t(k)] = SDL_Vertex{
                    {float(quads[i].x) + u * float(size), float(quads[i].y) + v * float(size)},
                    {255, 255, 255, 255},
                    {u, v}};
            }
        SDL_RenderGeometry(renderer, tex, vertices.data(), int(vertices.size()), indices.data(),
                           int(indices.size()));
        End();
    }
};

Ours *ours = nullptr;
Sdl *sdl = nullptr;

// How each benchmark draws: gathering on or off (ours), one call per quad or
// all in one (SDL), and the texture filter.
struct Way {
    bool batching = true, geometry = false, linear = true;
};

void D3D9(benchmark::State &st, int size, Way w) {
    if (!ours || !ours->ok) return st.SkipWithError("device not made");
    dg2d::d3d9::TestSetBatching(ours->dev, w.batching);
    const DWORD filter = w.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    ours->dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    ours->dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    const long calls0 = dg2d::d3d9::TestDrawCalls(ours->dev);
    for (auto _ : st)
        if (!ours->Frame(size)) return st.SkipWithError("Present failed");
    st.counters["gl_draws"] =
        double(dg2d::d3d9::TestDrawCalls(ours->dev) - calls0) / double(st.iterations());
}

void Sdl2(benchmark::State &st, int size, Way w) {
    if (!sdl || !sdl->ok) return st.SkipWithError("SDL opengl renderer not made");
    sdl->TakeContext();
    SDL_SetTextureScaleMode(sdl->tex, w.linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    for (auto _ : st)
        w.geometry ? sdl->FrameGeometry(size) : sdl->FrameCopy(size);
}

} // namespace

int main(int argc, char **argv) {
    ours = new Ours();
    sdl = new Sdl();
    std::printf("GL path: %s\n", DGWindowIsHeadless()
                                     ? "headless (ours surfaceless EGL, SDL offscreen EGL)"
                                     : "display (both through the window system)");
    // 32 x 32 is the size asked about; at 4 x 4 filling costs little and what
    // each draw costs on the CPU shows. Linear filtering is what the
    // accelerated mode sets; nearest is SDL's default and its fastest.
    struct Run {
        const char *name;
        bool ours;
        Way way;
    };
    const Run runs[] = {
        {"d3d9_batched_linear", true, {true, false, true}},
        {"d3d9_call_per_quad_linear", true, {false, false, true}},
        {"d3d9_batched_nearest", true, {true, false, false}},
        {"sdl_rendercopy_linear", false, {true, false, true}},
        {"sdl_rendercopy_nearest", false, {true, false, false}},
        {"sdl_geometry_nearest", false, {true, true, false}},
    };
    const int sizes[] = {32, 4};
    auto named = [](const char *n, int size) {
        return std::string(n) + "_" + std::to_string(size) + "px";
    };
    for (int size : sizes)
        for (const Run &r : runs)
            RegisterRepeated(named(r.name, size),
                             [=](benchmark::State &st) {
                                 r.ours ? D3D9(st, size, r.way) : Sdl2(st, size, r.way);
                                 st.counters["quads"] = Quads;
                             })
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime();
    RatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    for (int size : sizes) {
        std::string title = "10,000 blended " + std::to_string(size) + "x" + std::to_string(size) +
                            " quads a frame, cleared and presented (process CPU)";
        RatioReporter::Header(title.c_str());
        auto compare = [&](const char *a, const char *aDoes, const char *b, const char *bDoes) {
            reporter.Compare(named(a, size), aDoes, named(b, size), bDoes);
        };
        const char *linear = "IDirect3DDevice9 DrawPrimitive per quad, gathered into few GL "
                             "draws, linear filtering";
        const char *nearest = "IDirect3DDevice9 DrawPrimitive per quad, gathered, point filtering";
        compare("d3d9_batched_linear", linear, "d3d9_call_per_quad_linear",
                "dg2d the same with gathering off, one GL draw per quad");
        compare("d3d9_batched_linear", linear, "sdl_rendercopy_linear",
                "SDL2 OpenGL renderer, SDL_RenderCopy per quad (SDL batches), linear");
        compare("d3d9_batched_nearest", nearest, "sdl_rendercopy_nearest",
                "SDL2 OpenGL renderer, SDL_RenderCopy per quad (SDL batches), nearest");
        compare("d3d9_batched_nearest", nearest, "sdl_geometry_nearest",
                "SDL2 OpenGL renderer, SDL_RenderGeometry of all quads in one call, nearest");
    }
    delete sdl;
    delete ours;
    return 0;
}
