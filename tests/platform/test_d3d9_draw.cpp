// Frames drawn through the Direct3D stand-in and read back with
// GetFrontBufferData, against a CPU reference of the same quads. Quads placed
// on whole pixels at their own size hit texel centres and must match exactly
// (blended ones within 1 for rounding); turned or scaled ones are filtered by
// the GPU and must match within 3 per channel away from their edges.
#include "D3D9Fixture.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using dg2d::d3d9::TestDrawCalls;
using dg2d::d3d9::TestSetBatching;

constexpr D3DCOLOR kBackground = 0xFF204060;

struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t At(int x, int y) const { return px[size_t(y) * w + x]; }
};

Image Pattern(int w, int h, bool keyed) {
    Image img{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = uint32_t(40 + x * 12) << 16 | uint32_t(30 + y * 13) << 8 |
                         uint32_t(200 - (x + y) * 5);
            int dx = 2 * x - (w - 1), dy = 2 * y - (h - 1);
            bool out = keyed && dx * dx + dy * dy > (w - 4) * (w - 4);
            img.px.push_back(out ? 0 : 0xFF000000u | c);
        }
    return img;
}

// The expected frame and, per pixel, the largest difference allowed per
// channel (-1: not compared, the pixel centre lies too near a quad's edge).
struct Reference {
    std::vector<float> rgb; // three floats per pixel
    std::vector<int> tolerance;

    explicit Reference(D3DCOLOR background) {
        for (int i = 0; i < D3D9Test::W * D3D9Test::H; ++i) {
            rgb.push_back(float((background >> 16) & 0xFF));
            rgb.push_back(float((background >> 8) & 0xFF));
            rgb.push_back(float(background & 0xFF));
            tolerance.push_back(0);
        }
    }

    // Bilinear sample with clamped addressing at texel coordinates (s, t).
    static void Sample(const Image &img, float s, float t, float out[4]) {
        float fs = std::floor(s), ft = std::floor(t);
        float ws = s - fs, wt = t - ft;
        for (int c = 0; c < 4; ++c)
            out[c] = 0;
        for (int k = 0; k < 4; ++k) {
            int x = std::clamp(int(fs) + (k & 1), 0, img.w - 1);
            int y = std::clamp(int(ft) + (k >> 1), 0, img.h - 1);
            float wgt = ((k & 1) ? ws : 1 - ws) * ((k >> 1) ? wt : 1 - wt);
            uint32_t p = img.At(x, y);
            out[0] += wgt * float((p >> 16) & 0xFF);
            out[1] += wgt * float((p >> 8) & 0xFF);
            out[2] += wgt * float(p & 0xFF);
            out[3] += wgt * float(p >> 24);
        }
    }

    // What DrawQuad shows: colour from the texture (or the factor), alpha
    // texture x factor, blended over what is there.
    void Quad(const Image &img, const QuadPlacement &q) {
        D3DXMATRIX world = D3D9Test::World(img.w, img.h, q), view, m;
        D3DXMatrixTranslation(&view, -0.5f, -0.5f, 0);
        m = world * view;
        // Screen = a * (m11, m12) + b * (m21, m22) + (m41, m42); solve for (a, b).
        double det = double(m._11) * m._22 - double(m._12) * m._21;
        const bool exact =
            q.angle == 0 && q.scaleX == 1 && q.scaleY == 1 && q.x == int(q.x) && q.y == int(q.y);
        const float fa = float(q.factor >> 24);
        for (int j = 0; j < D3D9Test::H; ++j)
            for (int i = 0; i < D3D9Test::W; ++i) {
                double px = i - m._41, py = j - m._42;
                double a = (px * m._22 - py * m._21) / det;
                double b = (py * m._11 - px * m._12) / det;
                double ea = std::min(a, 1 - a) * img.w * std::fabs(q.scaleX);
                double eb = std::min(b, 1 - b) * img.h * std::fabs(q.scaleY);
                size_t k = size_t(j) * D3D9Test::W + size_t(i);
                if (!exact && std::min(ea, eb) > -0.75 && std::min(ea, eb) < 0.75) {
                    tolerance[k] = -1;
                    continue;
                }
                if (a < 0 || a >= 1 || b < 0 || b >= 1) continue;
                double u = q.flip ? 1 - a : a;
                float t[4];
                Sample(img, float(u * img.w - 0.5), float(b * img.h - 0.5), t);
                float alpha = t[3] * fa / 255.0f / 255.0f;
                for (int c = 0; c < 3; ++c) {
                    float src = q.tint ? float((q.factor >> (16 - 8 * c)) & 0xFF) : t[c];
                    rgb[k * 3 + c] = src * alpha + rgb[k * 3 + c] * (1 - alpha);
                }
                if (tolerance[k] >= 0) {
                    int tol = exact ? (alpha > 0 && alpha < 1 ? 1 : 0) : 3;
                    tolerance[k] = std::max(tolerance[k], tol);
                }
            }
    }

    // Number of pixels off by more than allowed; the first few are described.
    int Mismatches(const std::vector<uint32_t> &frame, std::string *what) const {
        int bad = 0;
        for (size_t k = 0; k < frame.size(); ++k) {
            if (tolerance[k] < 0) continue;
            for (int c = 0; c < 3; ++c) {
                int got = int((frame[k] >> (16 - 8 * c)) & 0xFF);
                int want = int(std::lround(rgb[k * 3 + c]));
                if (std::abs(got - want) > tolerance[k]) {
                    if (bad++ < 5)
                        *what += "(" + std::to_string(k % D3D9Test::W) + ", " +
                                 std::to_string(k / D3D9Test::W) + ") channel " +
                                 std::to_string(c) + ": " + std::to_string(got) + " not " +
                                 std::to_string(want) + "; ";
                    break;
                }
            }
        }
        return bad;
    }
};

class D3D9Draw : public D3D9Test {
protected:
    struct Item {
        Image img;
        QuadPlacement q;
        IDirect3DTexture9 *tex = nullptr; // shared by the items of one image
    };
    std::vector<Item> items;
    std::vector<IDirect3DTexture9 *> owned;

    void TearDown() override {
        for (IDirect3DTexture9 *t : owned)
            if (t) t->Release();
        D3D9Test::TearDown();
    }

    IDirect3DTexture9 *Upload(const Image &img) {
        return MakeTexture(img.w, img.h, [&](int x, int y) { return img.At(x, y); });
    }

    void Add(const Image &img, QuadPlacement q) {
        IDirect3DTexture9 *tex = nullptr;
        for (const Item &it : items)
            if (it.img.px == img.px && it.img.w == img.w) tex = it.tex;
        if (!tex) owned.push_back(tex = Upload(img));
        items.push_back(Item{img, q, tex});
    }

    // A new device for the window, made under whatever hooks the test set,
    // with the scene's textures uploaded to it.
    void RemakeDevice() {
        for (IDirect3DTexture9 *t : owned)
            t->Release();
        owned.clear();
        unit->Release();
        unit = nullptr;
        ASSERT_EQ(dev->Release(), 0u);
        dev = nullptr;
        ASSERT_EQ(CreateDevice(), D3D_OK);
        PrepareDevice();
        Reupload();
    }

    // Uploads every texture again (for a new device).
    void Reupload() {
        for (IDirect3DTexture9 *t : owned)
            t->Release();
        owned.clear();
        std::vector<Item> old;
        old.swap(items);
        for (const Item &it : old)
            Add(it.img, it.q);
    }

    // Textured, keyed, translucent, tinted, flipped, turned and scaled quads,
    // with two quads sharing each texture.
    void BuildScene() {
        Image plain = Pattern(16, 16, false), keyed = Pattern(16, 16, true);
        auto at = [](float x, float y) {
            QuadPlacement q;
            q.x = x;
            q.y = y;
            return q;
        };
        QuadPlacement translucent = at(44, 4);
        translucent.factor = 0x80000000;
        QuadPlacement turned = at(36, 42);
        turned.originX = turned.originY = 8;
        turned.angle = 0.5f;
        QuadPlacement flipped = at(4 + 15, 28);
        flipped.flip = true;
        QuadPlacement overlap = at(80, 40);
        overlap.factor = 0x60000000;
        QuadPlacement tinted = at(64, 4);
        tinted.factor = 0xC0FF3366;
        tinted.tint = true;
        QuadPlacement scaled = at(56, 26);
        scaled.scaleX = 2.0f;
        scaled.scaleY = 1.5f;
        // Runs of one texture and stage set-up: three, three, then one each.
        Add(plain, at(4, 4));
        Add(plain, translucent);
        Add(plain, turned);
        Add(keyed, at(24, 4));
        Add(keyed, flipped);
        Add(keyed, overlap);
        Add(keyed, tinted);
        Add(Pattern(12, 12, false), scaled);
    }

    std::vector<uint32_t> DrawScene() {
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        Clear(kBackground);
        for (Item &it : items)
            DrawQuad(it.tex, it.img.w, it.img.h, it.q);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        return Frame();
    }

    Reference Expected() const {
        Reference ref(kBackground);
        for (const Item &it : items)
            ref.Quad(it.img, it.q);
        return ref;
    }
};

TEST_F(D3D9Draw, QuadsMatchTheCpuReference) {
    BuildScene();
    std::vector<uint32_t> frame = DrawScene();
    ASSERT_EQ(frame.size(), size_t(W * H));
    std::string what;
    EXPECT_EQ(Expected().Mismatches(frame, &what), 0) << what;
    // The sampled frame is not all background: the quads are there.
    EXPECT_NE(frame[size_t(4 * W + 4)], frame[0]);
}

TEST_F(D3D9Draw, BatchesGiveTheFrameOfOneCallPerQuad) {
    BuildScene();
    std::vector<uint32_t> batched = DrawScene();
    long callsBatched = TestDrawCalls(dev);
    TestSetBatching(dev, false);
    std::vector<uint32_t> single = DrawScene();
    long callsSingle = TestDrawCalls(dev) - callsBatched;
    EXPECT_EQ(batched, single);
    EXPECT_EQ(callsSingle, long(items.size()));
    // The textures share a page, so only the tinted quad's set-up breaks the run.
    EXPECT_EQ(callsBatched, 3);

    // Quads sharing a texture and states go out as one call, whatever their
    // world matrices and texture factors.
    TestSetBatching(dev, true);
    long before = TestDrawCalls(dev);
    dev->BeginScene();
    Clear(kBackground);
    for (int i = 0; i < 200; ++i) {
        QuadPlacement q;
        q.x = float(i % 80);
        q.y = float(i / 4);
        q.angle = 0.01f * float(i);
        q.factor = uint32_t(55 + i) << 24;
        DrawQuad(items[0].tex, 16, 16, q);
    }
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(TestDrawCalls(dev) - before, 1);
}

TEST_F(D3D9Draw, SmallTexturesShareAPageYetSampleAsTheirOwn) {
    auto solid = [&](uint32_t c) { return MakeTexture(4, 4, [c](int, int) { return c; }); };
    // Made one after the other, so side by side in one shared page.
    IDirect3DTexture9 *red = solid(0xFFFF0000), *green = solid(0xFF00FF00);
    IDirect3DTexture9 *check =
        MakeTexture(2, 2, [](int x, int y) { return (x + y) % 2 ? 0xFF0000FFu : 0xFFFFFFFFu; });
    // Rectangles of FVF 0x102 with their own texture coordinates.
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(4 * 4 * 20, D3DUSAGE_WRITEONLY, 0x102, D3DPOOL_MANAGED, &vb,
                                      nullptr),
              D3D_OK);
    float *v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void **>(&v), 0), D3D_OK);
    const float rects[4][8] = {{0, 0, 24, 24, 0, 0, 1, 1},    // red, magnified
                               {24, 0, 48, 24, 0, 0, 1, 1},   // green beside it
                               {48, 0, 72, 24, -1, -1, 2, 2}, // red beyond its edges
                               {0, 32, 16, 48, 0, 0, 4, 4}};  // the checker four times over
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 4; ++k) {
            float *p = v + (q * 4 + k) * 5;
            const float *r = rects[q];
            p[0] = r[(k & 1) ? 2 : 0];
            p[1] = r[(k & 2) ? 3 : 1];
            p[2] = 1;
            p[3] = r[(k & 1) ? 6 : 4];
            p[4] = r[(k & 2) ? 7 : 5];
        }
    vb->Unlock();
    auto draw = [&](IDirect3DTexture9 *t, int quad) {
        dev->SetTexture(0, t);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(quad * 4), 2), D3D_OK);
    };
    auto begin = [&] {
        dev->BeginScene();
        Clear(kBackground);
        dev->SetFVF(0x102);
        dev->SetStreamSource(0, vb, 0, 20);
    };
    auto end = [&] {
        dev->SetFVF(0x252);
        dev->EndScene();
        return Frame();
    };
    auto expect = [&](const std::vector<uint32_t> &frame, const char *what,
                      const std::function<uint32_t(int, int)> &want) {
        int bad = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                bad += (frame[size_t(y) * W + x] & 0xFFFFFF) != (want(x, y) & 0xFFFFFF);
        EXPECT_EQ(bad, 0) << what;
    };
    auto inside = [](int x, int y, const float *r) {
        return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
    };

    // Filtering at the edges reads the texture's own edge, never its neighbour.
    long calls = TestDrawCalls(dev);
    begin();
    draw(red, 0);
    draw(green, 1);
    expect(end(), "two shared textures", [&](int x, int y) {
        return inside(x, y, rects[0])   ? 0xFF0000u
               : inside(x, y, rects[1]) ? 0x00FF00u
                                        : kBackground;
    });
    EXPECT_EQ(TestDrawCalls(dev) - calls, 1);

    // Coordinates beyond the edges clamp; repeating addressing repeats.
    begin();
    draw(red, 2);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    draw(check, 3);
    expect(end(), "clamped and repeated", [&](int x, int y) {
        if (inside(x, y, rects[2])) return 0xFF0000u;
        if (inside(x, y, rects[3])) return (x / 2 + (y - 32) / 2) % 2 ? 0x0000FFu : 0xFFFFFFu;
        return uint32_t(kBackground);
    });

    // Rewriting part of a shared texture shows, its border with it; made
    // see-through while bound, it is blended again.
    dev->SetTexture(0, green);
    D3DLOCKED_RECT locked;
    const RECT left{0, 0, 2, 4};
    ASSERT_EQ(green->LockRect(0, &locked, &left, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(locked.pBits) +
                                         y * locked.Pitch)[x] = 0;
    ASSERT_EQ(green->UnlockRect(0), D3D_OK);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    begin();
    draw(green, 1);
    expect(end(), "rewritten", [&](int x, int y) {
        return inside(x, y, rects[1]) ? (x < 36 ? uint32_t(kBackground) : 0x00FF00u)
                                      : uint32_t(kBackground);
    });
    vb->Release();
    for (IDirect3DTexture9 *t : {red, green, check})
        t->Release();
}

TEST_F(D3D9Draw, LayerCellsFromALargeBufferWithMirroring) {
    // The layer drawing's way: FVF 0x102 cells of a system-memory buffer, one
    // strip per cell from its first vertex, a translation for the camera.
    constexpr int T = 8, Cols = 5, Rows = 3;
    Image tiles[2] = {Pattern(T, T, false), Pattern(T, T, true)};
    IDirect3DTexture9 *tex[2] = {Upload(tiles[0]), Upload(tiles[1])};
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(Cols * Rows * 4 * 20,
                                      D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING, 0x102,
                                      D3DPOOL_SYSTEMMEM, &vb, nullptr),
              D3D_OK);
    auto mirror = [](int c, int r) { return (c + r) % 4; }; // bit 0: x, bit 1: y
    float *v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void **>(&v), 0), D3D_OK);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Cols; ++c) {
            float x0 = float(c * T), y0 = float(r * T);
            int m = mirror(c, r);
            for (int k = 0; k < 4; ++k) {
                float *p = v + ((r * Cols + c) * 4 + k) * 5;
                p[0] = x0 + float((k & 1) * T);
                p[1] = y0 + float((k >> 1) * T);
                p[2] = 1;
                p[3] = float((k & 1) ^ (m & 1));
                p[4] = float((k >> 1) ^ (m >> 1));
            }
        }
    vb->Unlock();
    const float camX = -20, camY = -6;
    dev->BeginScene();
    Clear(kBackground);
    dev->SetFVF(0x102);
    dev->SetSoftwareVertexProcessing(TRUE);
    dev->SetStreamSource(0, vb, 0, 20);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, -camX, -camY, 0);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    for (int t = 0; t < 2; ++t) {
        dev->SetTexture(0, tex[t]);
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Cols; ++c)
                if ((c + r) % 2 == t) {
                    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT((r * Cols + c) * 4), 2),
                              D3D_OK);
                }
    }
    dev->SetSoftwareVertexProcessing(FALSE);
    dev->SetFVF(0x252);
    dev->EndScene();
    std::vector<uint32_t> frame = Frame();
    int bad = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int lx = x - int(-camX), ly = y - int(-camY);
            uint32_t want = kBackground;
            if (lx >= 0 && ly >= 0 && lx < Cols * T && ly < Rows * T) {
                int c = lx / T, r = ly / T, m = mirror(c, r);
                int tx = (m & 1) ? T - 1 - lx % T : lx % T;
                int ty = (m & 2) ? T - 1 - ly % T : ly % T;
                uint32_t p = tiles[(c + r) % 2].At(tx, ty);
                if (p >> 24) want = p;
            }
            bad += (frame[size_t(y) * W + x] & 0xFFFFFF) != (want & 0xFFFFFF);
        }
    EXPECT_EQ(bad, 0);
    vb->Release();
    tex[0]->Release();
    tex[1]->Release();
}

TEST_F(D3D9Draw, ViewportClipsAndPlacesDrawingAndClears) {
    Image img = Pattern(16, 16, false);
    IDirect3DTexture9 *t = Upload(img);
    dev->BeginScene();
    Clear(0xFF000000);
    ClipToRect(20, 10, 40, 30);
    Clear(kBackground); // the viewport only
    QuadPlacement q;
    q.x = -8; // half outside the viewport's left edge
    q.y = 4;
    DrawQuad(t, 16, 16, q);
    q.x = 30;
    q.y = 22; // runs past the bottom and right edges
    DrawQuad(t, 16, 16, q);
    dev->EndScene();
    std::vector<uint32_t> f = Frame();
    t->Release();
    auto at = [&](int x, int y) { return f[size_t(y) * W + x] & 0xFFFFFF; };
    EXPECT_EQ(at(19, 20), 0u) << "outside the viewport stays as first cleared";
    EXPECT_EQ(at(60, 20), 0u);
    EXPECT_EQ(at(30, 9), 0u);
    EXPECT_EQ(at(30, 40), 0u);
    EXPECT_EQ(at(30, 10), kBackground & 0xFFFFFF);
    // Viewport-relative placement: texel (8, 0) of the first quad at (20, 14).
    EXPECT_EQ(at(20, 14), img.At(8, 0) & 0xFFFFFF);
    EXPECT_EQ(at(50, 32), img.At(0, 0) & 0xFFFFFF);
    EXPECT_EQ(at(59, 39), img.At(9, 7) & 0xFFFFFF);
}

TEST_F(D3D9Draw, CullModeDropsTheMirroredWinding) {
    IDirect3DTexture9 *t = Upload(Pattern(8, 8, false));
    QuadPlacement mirrored;
    mirrored.x = 20;
    mirrored.y = 20;
    mirrored.scaleX = -1; // turns the quad's winding round
    struct Case {
        DWORD cull;
        bool normalShown, mirroredShown;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const Case &c : cases) {
        dev->SetRenderState(D3DRS_CULLMODE, c.cull);
        dev->BeginScene();
        Clear(kBackground);
        QuadPlacement normal;
        normal.x = 40;
        normal.y = 20;
        DrawQuad(t, 8, 8, normal);
        DrawQuad(t, 8, 8, mirrored);
        dev->EndScene();
        std::vector<uint32_t> f = Frame();
        EXPECT_EQ(f[size_t(22 * W + 42)] != kBackground, c.normalShown) << c.cull;
        EXPECT_EQ(f[size_t(22 * W + 16)] != kBackground, c.mirroredShown) << c.cull;
    }
    t->Release();
}

TEST_F(D3D9Draw, SurfacelessContextUnderADisplayDrawsTheSameFrame) {
    if (DGWindowIsHeadless()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    EXPECT_TRUE(dg2d::d3d9::TestUsesWindowContext(dev));
    HWND before = window;
    BuildScene();
    std::vector<uint32_t> onWindow = DrawScene();
    // The window keeps its handle though its SDL window was remade for GL.
    EXPECT_EQ(window, before);
    EXPECT_TRUE(IsWindow(window));

    dg2d::d3d9::TestPreferSurfaceless(true);
    RemakeDevice();
    EXPECT_FALSE(dg2d::d3d9::TestUsesWindowContext(dev));
    EXPECT_EQ(DrawScene(), onWindow);
}

TEST_F(D3D9Draw, OpenGLESContextDrawsTheSameFrame) {
    // What a browser's WebGL 2 offers: the shaders and calls keep within it.
    BuildScene();
    std::vector<uint32_t> desktopGL = DrawScene();
    dg2d::d3d9::TestPreferOpenGLES(true);
    RemakeDevice();
    ASSERT_TRUE(dg2d::d3d9::TestUsesOpenGLES(dev));
    EXPECT_EQ(DrawScene(), desktopGL);
}

} // namespace
