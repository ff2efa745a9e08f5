/*
 * Drives the Direct3D renderer for the engine: the base class keeps the display state, and each
 * override passes the change on to the DGDirect3DObjects instance made in the constructor, which
 * owns the device. Images are read from PCX or PNG files into 32-bit memory surfaces, from which
 * CreateTexture fills textures through BlitOther. DrawFrame recovers a lost device, then draws the
 * base layer, each viewport clipped to its rectangle, the remaining objects and the gamma fade
 * between BeginFrame and EndFrame. Sphere meshes, client area margins, screen capture and reading
 * back the presented frame complete it.
 */
#include "render_d3d/DGraphicsEngineDirect3D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>
#include <vector>

#include "base/internal/DGFileHandle.h"
#include "core/DGViewPort.h"
#include "formats/DGPcxImage.h"
#include "formats/DGPngImage.h"
#include "platform/d3d9/DXErr9.h"
#include "platform/win32/Win32Window.h"
#include "render_d3d/DGFontDirect3D.h"
#include "render_d3d/DGLevelDirect3D.h"
#include "render_d3d/DGTileSetDirect3D.h"
#include "render_d3d/DGSpriteDirect3D.h"
#include "sprites/DGSprite.h"

// ---- Construction ----

DGraphicsEngineDirect3D::DGraphicsEngineDirect3D(DGDirect3DInit init)
    : DGBoundObjectBaseDirect3D(this), objects(nullptr), caps{}, lastStateObjectType(-1),
      marginLeft(0), marginTop(0), marginRight(0), marginBottom(0) {
    // Allocation failures do not throw; a null member or objects that report a failed creation
    // only clear constructedOK, which the caller is left to check.
    objects = new (std::nothrow) DGDirect3DObjects(this, init);
    tileSets = new (std::nothrow) DGTileSetsDirect3D(this);
    levels = new (std::nothrow) DGLevelsDirect3D(this);
    spriteInstances = new (std::nothrow) DGSpriteInstancesDirect3D(this);
    if (!objects || !tileSets || !levels || !spriteInstances || !objects->CreatedSuccessfully())
        constructedOK = false;
}

DGraphicsEngineDirect3D::~DGraphicsEngineDirect3D() {
    // Kill runs before objects is deleted because it calls objects->Kill.
    Kill();
    delete objects;
    objects = nullptr;
}

bool DGraphicsEngineDirect3D::ResolutionSupported(int w, int h) {
    // Square, portrait and empty sizes are refused, which also keeps d above zero for the division
    // below.
    if (h >= w || h <= 0) return false;
    const long long s = static_cast<long long>(w) + h, d = static_cast<long long>(w) - h;
    // With s = w + h and d = w - h, 640 x 480 gives 1120 = 7 x 160 (4 : 3) and 1280 x 1024 gives
    // 2304 = 9 x 256 (5 : 4).
    if (s == 7 * d || s == 9 * d) return true;
    // 8 : 5 gives s / d = 13 / 3: 1280 x 800 has s = 2080 and d = 480, quotient 4 and remainder
    // 160, and 3 x 160 = 480. The long long sums cannot overflow.
    return s / d == 4 && s % d != 0 && d == 3 * (s % d);
}

bool DGraphicsEngineDirect3D::ColorDepthSupported(int depth) {
    return depth == 32;
}

DGFont *DGraphicsEngineDirect3D::NewFont() {
    return new (std::nothrow) DGFontDirect3D(this);
}

DGOverlay *DGraphicsEngineDirect3D::NewOverlay(int id) {
    return new (std::nothrow) DGOverlayDirect3D(this, id);
}

DGViewPort *DGraphicsEngineDirect3D::NewViewPort(int id) {
    return new (std::nothrow) DGViewPortDirect3D(this, id);
}

bool DGraphicsEngineDirect3D::NewSprite(int id, int surfaceID, int x, int y, int width, int height,
                                        int hotX, int hotY) {
    if (!initialized || !sprites) return false;
    auto *s = new (std::nothrow) DGSpriteDirect3D(this, id);
    if (!s) return false;
    // A sprite that fails to initialize or cannot be added is deleted here; once added it is not
    // deleted by this method.
    if (!s->Init(surfaceID, x, y, width, height, hotX, hotY) || !sprites->AddSprite(s)) {
        delete s;
        return false;
    }
    return true;
}

void DGraphicsEngineDirect3D::SetD3DColorDepth(int depth) {
    colorDepth = depth;
    // 32 bits give 4 bytes per pixel.
    bytesPerPixel = depth / 8;
}

// ---- Lifecycle ----

DGError DGraphicsEngineDirect3D::Initialize(DGraphicsEngineInit *init) {
    DGError e = DGraphicsEngine::Initialize(init);
    if (e.IsError()) return e;
    // The device objects are set up only after the base engine has accepted the settings.
    e = objects->Initialize();
    if (e.IsError()) {
        // Nothing half made stays behind; Initialize may be tried again.
        objects->Kill();
        initialized = false;
        return e;
    }
    return DGError();
}

DGError DGraphicsEngineDirect3D::Kill() {
    DGraphicsEngine::Kill();
    if (objects) objects->Kill();
    return DGError();
}

DGError DGraphicsEngineDirect3D::ChangeRefreshRate(int hz) {
    DGraphicsEngine::ChangeRefreshRate(hz);
    // The objects get the engine's refreshRate as the base call left it, not hz itself.
    return objects ? objects->ChangeRefreshRate(refreshRate) : DGError();
}

DGError DGraphicsEngineDirect3D::ChangeResolution(int width, int height) {
    return DGraphicsEngine::ChangeResolution(width, height);
}

DGError DGraphicsEngineDirect3D::ChangeColorDepth(int depth) {
    return DGraphicsEngine::ChangeColorDepth(depth);
}

DGError DGraphicsEngineDirect3D::ChangeDisplay(int width, int height, int depth) {
    return DGraphicsEngine::ChangeDisplay(width, height, depth);
}

DGError DGraphicsEngineDirect3D::ChangeFullScreenMode(bool wanted) {
    const bool old = fullScreen;
    DGError e = DGraphicsEngine::ChangeFullScreenMode(wanted);
    if (e.IsError()) return e;
    // The device is switched only after the base engine has taken the new mode.
    e = objects->ChangeScreenMode();
    if (e.IsError()) {
        // The engine stays as it was: a refused change (a lost device) must
        // not leave it uninitialized and every later frame skipped.
        fullScreen = old;
        initialized = true;
        return e;
    }
    initialized = true;
    return DGError();
}

// ---- Gamma ----

DGError DGraphicsEngineDirect3D::ApplyGammaRampNoEffect() {
    // The three channel tables go to the objects, and the engine's copy is freed whatever the
    // result.
    unsigned short *ramps[3] = {gammaRamp[0], gammaRamp[1], gammaRamp[2]};
    DGError e = objects->ChangeGammaRamp(ramps);
    FreeGammaRamp();
    return e;
}

DGError DGraphicsEngineDirect3D::LoadGammaRamp(char *file) {
    DGError e = DGraphicsEngine::LoadGammaRamp(file);
    return e.IsError() ? e : ApplyGammaRampNoEffect();
}

DGError DGraphicsEngineDirect3D::CreateGammaRamp(double *const gamma, int *const brightness,
                                                 int *const contrast) {
    DGError e = DGraphicsEngine::CreateGammaRamp(gamma, brightness, contrast);
    return e.IsError() ? e : ApplyGammaRampNoEffect();
}

DGError DGraphicsEngineDirect3D::CreateGammaFade(float amount, DTVector<DGGammaExclude> *exclude) {
    DGError e = DGraphicsEngine::CreateGammaFade(amount, exclude);
    if (e.IsError()) return e;
    // An exclusion list takes the ramp path; without one the fade amount goes to the objects
    // directly and the ramp the base call made is freed unused.
    if (exclude) return ApplyGammaRampNoEffect();
    objects->ChangeGammaFade(amount);
    FreeGammaRamp();
    return e;
}

// ---- Surfaces ----

DGError DGraphicsEngineDirect3D::CreateUserSurface(int id, int width, int height) {
    if (!initialized) return DGError("Engine Not Initialized");
    // true selects the user surfaces; LoadSpriteSurface passes false for sprite surfaces.
    if (!objects->CreateMemorySurface(id, width, height, true))
        return DGError("User Surface Creation Failure");
    return DGError();
}

DGError DGraphicsEngineDirect3D::RemoveUserSurface(int id) {
    if (!initialized) return DGError("Engine Not Initialized");
    if (!objects->RemoveMemorySurface(id, true)) return DGError("Could Not Find User Surface");
    return DGError();
}

void DGraphicsEngineDirect3D::FreeAllSurfaces() {
    if (initialized) objects->RemoveAllMemorySurfaces();
}

DGError DGraphicsEngineDirect3D::LoadBitmapToSurface(char *file, int id, int x, int y,
                                                     unsigned int key) {
    return LoadSurface(file, id, x, y, key, true);
}

DGError DGraphicsEngineDirect3D::LoadSpriteSurface(char *file, int id) {
    // Sprite surfaces always take their colour key from the first pixel and are placed at the
    // origin.
    return LoadSurface(file, id, 0, 0, 0xFFFFFFFE, false);
}

DGError DGraphicsEngineDirect3D::LoadSurface(char *file, int id, int x, int y,
                                             unsigned int colorKey, bool user) {
    if (!initialized) return DGError("Engine Not Initialized");
    char const *name = file ? file : "";
    if (x < 0 || y < 0) return DGError("Invalid Coordinates\nFile: %s", name);
    // A sprite surface id may be loaded once; a user surface may take several images at different
    // places.
    if (!user && objects->GetMemorySurface(id, false))
        return DGError("Surface ID Already In Use\nFile: %s", name);
    char const *dot = file ? std::strrchr(file, '.') : nullptr;
    if (!dot) return DGError("Image File Has No Filename Extension\nFile: %s", name);
    char const *ext = dot + 1;
    // The extension is matched without regard to case, so .png and .Png are both read as PNG.
    const bool pcx = strcasecmp(ext, "PCX") == 0, png = strcasecmp(ext, "PNG") == 0;
    if (!pcx && !png) return DGError("Unsupported Image File Type\nFile: %s", name);
    dg::FileHandle f = dg::OpenFile(file, "rb");
    if (!f) return DGError("Can't Open Image File\nFile: %s", name);

    // The image objects own the pixel and palette buffers read below, so they live until the
    // function returns.
    std::unique_ptr<DGPcxImage> pcxImage;
    std::unique_ptr<DGPngImage> pngImage;
    unsigned char *pixels = nullptr, *palette = nullptr;
    int width = 0, height = 0, bpp = 0, rowBytes = 0;
    if (pcx) {
        pcxImage.reset(new (std::nothrow) DGPcxImage());
        if (!pcxImage) return DGError("PCX Class Allocation Failure\nFile %s", name);
        const bool ok = pcxImage->Load(f.get(), true);
        f.reset();
        if (!ok) return DGError("Invalid PCX File\nFile: %s", name);
        pixels = pcxImage->pixels;
        palette = pcxImage->palette;
        width = pcxImage->width;
        height = pcxImage->height;
        bpp = pcxImage->bitsPerPixel;
        rowBytes = pcxImage->rowBytes;
    } else {
        pngImage.reset(new (std::nothrow) DGPngImage());
        if (!pngImage) return DGError("PNG Class Allocation Failure\nFile: %s", name);
        const bool ok = pngImage->Load(f.get(), true);
        f.reset();
        if (!ok)
            return DGError("Invalid PNG File\nFile: %s\nCause: %s", name, pngImage->GetLoadError());
        pixels = pngImage->pixels;
        palette = nullptr;
        width = pngImage->width;
        height = pngImage->height;
        bpp = pngImage->bitsPerPixel;
        rowBytes = pngImage->rowBytes;
    }
    if (!pixels || width <= 0 || height <= 0) return DGError("Invalid Image File\nFile: %s", name);
    if (bpp != 8 && bpp != 24 && bpp != 32)
        return DGError("Image Has An Unsupported Bit-depth: %i\nFile: %s", bpp, name);
    if (bpp == 8 && !palette) return DGError("Invalid Image File\nFile: %s", name);
    // A stored row shorter than the packed width is treated as packed, for example 100 pixels at
    // 24 bits as 300 bytes.
    if (rowBytes < width * (bpp / 8)) rowBytes = width * (bpp / 8);

    DGDirect3DMemorySurface *s = objects->GetMemorySurface(id, user);
    const bool created = !s;
    // An existing surface is written into; a new one is sized to the image.
    if (created) s = objects->CreateMemorySurface(id, width, height, user);
    if (!s) return DGError("Failed To Create New Surface\nFile: %s", name);
    // The sums are made in long long so a large x or width cannot wrap past the check.
    if (static_cast<long long>(x) + width > s->width ||
        static_cast<long long>(y) + height > s->height) {
        // Only a surface made by this call goes; one the host made keeps its images.
        if (created) objects->RemoveMemorySurface(id, user);
        return DGError("Invalid Coordinates\nFile: %s", name);
    }

    unsigned int key = colorKey;
    const bool noKey = key == 0xFFFFFFFF;
    // The first pixel becomes the key; at 32 bits alpha is forced to 0xFF so only opaque pixels of
    // that colour match.
    if (key == 0xFFFFFFFE) {
        unsigned char const *p = pixels;
        if (bpp == 8)
            key = p[0];
        else if (bpp == 24)
            key = static_cast<unsigned int>(p[2]) << 16 | p[1] << 8 | p[0];
        else
            key = (static_cast<unsigned int>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]) |
                  0xFF000000u;
    } else if (noKey && bpp != 8) {
        // Without a key, black becomes the key for 24 bits, so black pixels turn transparent; at
        // 32 bits only pixels that are all zero match, and those are zero already.
        key = 0;
    }
    unsigned int colors[256];
    // The palette is read as 256 red, green, blue triples and turned into opaque 0xAARRGGBB words.
    // Without a key every black entry becomes 0, which is fully transparent; with one, the entry
    // whose index equals the key's low byte does.
    if (bpp == 8)
        for (int i = 0; i < 256; i++) {
            unsigned char const *c = palette + i * 3;
            colors[i] = 0xFF000000u | static_cast<unsigned int>(c[0]) << 16 | c[1] << 8 | c[2];
            if (noKey ? colors[i] == 0xFF000000u : static_cast<unsigned int>(i) == (key & 0xFF))
                colors[i] = 0;
        }
    for (int r = 0; r < height; r++) {
        unsigned char const *in = pixels + static_cast<size_t>(r) * rowBytes;
        // The surface is addressed with its own width as the row length, offset by (x, y).
        unsigned int *out = s->bits + static_cast<size_t>(y + r) * s->width + x;
        for (int c = 0; c < width; c++) {
            if (bpp == 8) {
                out[c] = colors[in[c]];
            } else if (bpp == 24) {
                unsigned char const *p = in + c * 3;
                // 24-bit pixels are stored blue first: bytes 0x0A, 0x14, 0x1E give 0x1E140A,
                // written as 0xFF1E140A unless it equals the key.
                const unsigned int v = static_cast<unsigned int>(p[2]) << 16 | p[1] << 8 | p[0];
                out[c] = v == key ? 0 : (v | 0xFF000000u);
            } else {
                unsigned char const *p = in + c * 4;
                const unsigned int v =
                    static_cast<unsigned int>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
                // 32-bit pixels keep their alpha; a match with the key becomes 0.
                out[c] = v == key ? 0 : v;
            }
        }
    }
    return DGError();
}

DGError DGraphicsEngineDirect3D::CreateTexture(DGDirect3DTexture **texture, int surfaceID, int x,
                                               int y, int width, int height, unsigned long usage,
                                               unsigned long, unsigned int colorKey,
                                               DGDirect3DBlitMode mode, bool bleed) {
    if (!texture) return DGError("Null Texture Pointer Passed");
    // Without that user surface an empty texture is created and nothing is copied into it.
    DGDirect3DMemorySurface *s = objects->GetMemorySurface(surfaceID, true);
    // The rectangle must lie inside the surface it is copied from.
    if (s && (x < 0 || y < 0 || width <= 0 || height <= 0 ||
              static_cast<long long>(x) + width > s->width ||
              static_cast<long long>(y) + height > s->height))
        return DGError("Failed to Create Texture");
    D3DLOCKED_RECT locked{};
    *texture = s ? objects->CreateAndLockTexture(width, height, &locked, usage, 0)
                 : objects->CreateTexture(width, height, false, usage, 0, D3DFMT_A8R8G8B8);
    if (!*texture) return DGError("Failed to Create Texture");
    if (s) {
        // The texture's own width and height are passed so that bleeding can write every texel of
        // it, not just the copied rectangle. After the copy the texture is unlocked, asked to load
        // onto the device, and marked as not needing a fill.
        objects->BlitOther(locked.pBits, locked.Pitch, s->bits, s->GetPitch(), x, y, width, height,
                           bleed, (*texture)->width, (*texture)->height, colorKey, mode);
        (*texture)->texture->UnlockRect(0);
        (*texture)->texture->PreLoad();
        (*texture)->needsFill = false;
    }
    return DGError();
}

// ---- Sphere meshes ----

namespace {

struct Vec3 {
    double x, y, z;
};

// Normalizing the midpoint pushes a new vertex out onto the unit sphere; a zero-length midpoint,
// from opposite points, is returned unchanged.
Vec3 UnitMidpoint(Vec3 a, Vec3 b) {
    Vec3 m{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    const double len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    if (len == 0) return m;
    return Vec3{m.x / len, m.y / len, m.z / len};
}

} // namespace

DGError DGraphicsEngineDirect3D::CreateSphere(DGDirect3DVertexBuffer **vb, float radius,
                                              int subdivisions) {
    auto fail = [](char const *cause) {
        return DGError("Sphere Creation Error\nCause: %s", cause);
    };
    if (!initialized) return fail("Graphics Engine Not Initialized");
    if (!vb) return fail("Null Vertex Buffer Pointer");
    if (!(radius > 0)) return fail("Invalid Sphere Radius");
    if (subdivisions < 1) return fail("Invalid Number of Sub Divisions");
    // 20 x 4^(n-1) triangles; beyond 4^9 the buffer would pass any device's size.
    if (subdivisions > 10) return fail("Invalid Number of Sub Divisions");
    // Three vertices per triangle, none shared: 1 subdivision gives 60, 2 give 240, and each
    // further one multiplies by four.
    const unsigned long vertices = 60ul << (2 * (subdivisions - 1));
    void *data = nullptr;
    if (*vb) {
        D3DVERTEXBUFFER_DESC desc;
        if (!(*vb)->buffer || FAILED((*vb)->buffer->GetDesc(&desc)))
            return fail("Failed to Retrieve Description of Existing Vertex Buffer");
        // A buffer passed in is reused only when its stride holds a whole vertex and it has
        // exactly the needed vertex count; its contents are overwritten.
        if ((*vb)->stride <= 0 || desc.Size % static_cast<UINT>((*vb)->stride) != 0 ||
            desc.Size / static_cast<UINT>((*vb)->stride) != vertices ||
            (*vb)->stride < static_cast<int>(sizeof(DGDirect3DVertex)))
            return fail("Existing Vertex Buffer Is Too Small");
        data = objects->LockVertexBuffer(*vb, 0);
        if (!data) return fail("Failed to Lock Existing Vertex Buffer");
    } else {
        *vb = objects->CreateAndLockVertexBuffer(vertices, &data, DGDirect3DStandardFVF,
                                                 sizeof(DGDirect3DVertex), false, 0);
        if (!*vb) return fail("Failed to Create Vertex Buffer");
    }
    // The twelve corners lie on the unit sphere, since X squared plus Z squared is 1.
    const double X = 0.525731112119133606, Z = 0.850650808352039932;
    const Vec3 v[12] = {{-X, 0, Z}, {X, 0, Z},   {-X, 0, -Z}, {X, 0, -Z}, {0, Z, X},  {0, Z, -X},
                        {0, -Z, X}, {0, -Z, -X}, {Z, X, 0},   {-Z, X, 0}, {Z, -X, 0}, {-Z, -X, 0}};
    // The twenty faces, corner by corner, in the order the mesh keeps them.
    const int faces[20][3] = {{1, 4, 0},  {1, 0, 6},  {3, 2, 5},  {3, 7, 2},  {8, 1, 10},
                              {8, 10, 3}, {11, 0, 9}, {11, 9, 2}, {4, 8, 5},  {4, 5, 9},
                              {6, 7, 10}, {6, 11, 7}, {4, 1, 8},  {5, 8, 3},  {1, 6, 10},
                              {3, 10, 7}, {0, 4, 9},  {2, 9, 5},  {0, 11, 6}, {2, 7, 11}};
    std::vector<Vec3> tri;
    try {
        tri.reserve(vertices);
        for (auto const &f : faces)
            for (int k : f)
                tri.push_back(v[k]);
        // Each pass splits every triangle into four at the unit midpoints of its edges, keeping
        // each triangle's corner order.
        for (int n = 1; n < subdivisions; n++) {
            std::vector<Vec3> next;
            next.reserve(tri.size() * 4);
            for (size_t i = 0; i < tri.size(); i += 3) {
                const Vec3 p = tri[i], q = tri[i + 1], r = tri[i + 2];
                const Vec3 a = UnitMidpoint(p, q), b = UnitMidpoint(q, r), c = UnitMidpoint(p, r);
                for (Vec3 const &w : {p, a, c, a, q, b, c, a, b, c, b, r})
                    next.push_back(w);
            }
            tri.swap(next);
        }
    } catch (std::bad_alloc const &) {
        // The lock taken above is released before reporting out of memory; the buffer itself stays
        // in *vb.
        objects->UnlockVertexBuffer(*vb);
        return DGError(DGErrorOutOfMemory);
    }
    auto *bytes = static_cast<unsigned char *>(data);
    // Vertices are written stride bytes apart, so in a buffer with a larger stride only the first
    // sizeof(DGDirect3DVertex) bytes of each vertex are written.
    const size_t stride = static_cast<size_t>((*vb)->stride);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < tri.size(); i++) {
        Vec3 const &p = tri[i];
        DGDirect3DVertex out;
        out.x = static_cast<float>(p.x * radius);
        out.y = static_cast<float>(p.y * radius);
        out.z = static_cast<float>(p.z * radius);
        // On a unit sphere the position is its own normal.
        out.nx = static_cast<float>(p.x);
        out.ny = static_cast<float>(p.y);
        out.nz = static_cast<float>(p.z);
        out.diffuse = 0xFFFFFFFF;
        // u follows the angle around the y axis, from 0 to 1; points on that axis, where the angle
        // is undefined, get 0.
        out.tu1 =
            p.x == 0 && p.z == 0 ? 0.0f : static_cast<float>(std::atan2(p.z, p.x) / (2 * pi) + 0.5);
        // v runs from 0 at y = 1 to 1 at y = -1; clamping keeps asin in range when rounding pushes
        // y just past 1.
        out.tv1 =
            static_cast<float>(1 - (std::asin(std::max(-1.0, std::min(1.0, p.y))) / pi + 0.5));
        out.tu2 = out.tv2 = 0;
        std::memcpy(bytes + i * stride, &out, sizeof out);
    }
    objects->UnlockVertexBuffer(*vb);
    return DGError();
}

// ---- Client area ----

DGError DGraphicsEngineDirect3D::SetClientArea(tagRECT area) {
    RECT client = objects ? objects->GetClientArea() : RECT{0, 0, 0, 0};
    // The area must be ordered and lie inside the window's client rectangle; with no objects that
    // rectangle is empty.
    if (area.left > area.right || area.top > area.bottom || area.left < client.left ||
        area.top < client.top || area.right > client.right || area.bottom > client.bottom)
        return DGError("Client Area Must Lie Inside The Window");
    // Only margins are kept: client 0, 0, 800, 600 and area 10, 20, 790, 580 give margins 10, 20,
    // 10, 20.
    marginLeft = area.left - client.left;
    marginTop = area.top - client.top;
    marginRight = client.right - area.right;
    marginBottom = client.bottom - area.bottom;
    return DGError();
}

tagRECT DGraphicsEngineDirect3D::GetClientArea() {
    // The margins are applied to the client area in screen coordinates, so the result follows the
    // window when it moves.
    RECT r = objects ? objects->GetClientScreenArea() : RECT{0, 0, 0, 0};
    r.left += marginLeft;
    r.top += marginTop;
    r.right -= marginRight;
    r.bottom -= marginBottom;
    return r;
}

// ---- Device ----

bool DGraphicsEngineDirect3D::IsD3DDeviceReady() {
    return objects && objects->IsDeviceReady();
}

bool DGraphicsEngineDirect3D::RecoverD3DDevice() {
    if (!objects) return false;
    if (objects->IsDeviceReady()) return true;
    // A ready device counts as recovered; otherwise one reset is tried and its result returned.
    return !objects->HandleLostDevice().IsError();
}

char const *DGraphicsEngineDirect3D::GetD3DErrorString(long code) {
    return DXGetErrorString9A(static_cast<HRESULT>(code));
}

// ---- The frame ----

DGError DGraphicsEngineDirect3D::DrawFrame() {
    if (!initialized) return DGError();
    if (!fullScreen) {
        // A windowed game whose client area has no width or height cannot be drawn into.
        RECT c = GetClientArea();
        if (c.left >= c.right || c.top >= c.bottom)
            return DGError("Yikes! Invalid client rectangle for the game window.");
    }
    // Until the device comes back every frame is skipped; each one tries the
    // reset again, also after a reset whose re-initialization failed.
    if (!objects->GetDevice()) return DGError();
    if (!objects->IsDeviceReady() && objects->HandleLostDevice().IsError()) return DGError();
    if (!objects->IsInitialized()) return DGError();
    objects->CreateUnitVBuffer();
    objects->BeginFrame();
    objects->ClipToScreen();
    DGError e = DGraphicsEngine::DrawFrame();
    // Once BeginFrame has run, every return goes through EndFrame so no frame is left open.
    if (e.IsError()) {
        objects->EndFrame();
        return e;
    }
    for (int i = 0; i < viewPorts->GetCount(); i++) {
        DGViewPort *v = (*viewPorts)[i];
        tagRECT r = v->GetRect();
        // Each viewport is clipped to its own rectangle while it draws, and the clip goes back to
        // the whole screen afterwards.
        objects->ClipToRect(r.left, r.top, v->GetWidth(), v->GetHeight());
        e = v->Draw();
        if (e.IsError()) {
            objects->EndFrame();
            return e;
        }
    }
    objects->ClipToScreen();
    DrawObjects(true);
    // The gamma fade is applied after everything else, so it covers the whole picture.
    objects->ApplyGammaFade();
    objects->EndFrame();
    return DGError();
}

DGError DGraphicsEngineDirect3D::ScreenCapture(char *file) {
    if (!objects) return DGError("Direct3D Not Initialized");
    // The capture is saved beside its file and renamed into place, so a
    // failure leaves whatever file was there before untouched.
    return objects->ScreenCapture(file);
}

DGError DGraphicsEngineDirect3D::ReadPresentedFrame(std::vector<uint32_t> *pixels, int *width,
                                                    int *height) {
    IDirect3DDevice9 *device = objects ? objects->GetDevice() : nullptr;
    if (!initialized || !device) return DGError("Engine Not Initialized");
    if (!objects->IsDeviceReady()) return DGError("The Direct3D Device Is Lost");
    D3DDISPLAYMODE mode;
    if (FAILED(objects->GetDirect3D()->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
        return DGError("Could Not Read the Presented Frame");
    // In windowed mode the front buffer copy is the size of the adapter's display mode; in full
    // screen it is the engine's resolution.
    int sw = static_cast<int>(mode.Width), sh = static_cast<int>(mode.Height);
    if (fullScreen) {
        sw = currentWidth;
        sh = currentHeight;
    }
    IDirect3DSurface9 *s = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(static_cast<UINT>(sw), static_cast<UINT>(sh),
                                                   D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s,
                                                   nullptr)) ||
        !s)
        return DGError("Could Not Read the Presented Frame");
    DGError result;
    D3DLOCKED_RECT r;
    if (FAILED(device->GetFrontBufferData(0, s)) ||
        FAILED(s->LockRect(&r, nullptr, D3DLOCK_READONLY))) {
        s->Release();
        return DGError("Could Not Read the Presented Frame");
    }
    // Only the client area is copied, in screen coordinates when windowed; its pixels that fall
    // off the screen stay 0.
    RECT client = fullScreen ? RECT{0, 0, sw, sh} : objects->GetClientScreenArea();
    const int w = client.right - client.left, h = client.bottom - client.top;
    try {
        pixels->assign(static_cast<size_t>(w > 0 ? w : 0) * static_cast<size_t>(h > 0 ? h : 0), 0);
    } catch (std::bad_alloc const &) {
        s->UnlockRect();
        s->Release();
        return DGError(DGErrorOutOfMemory);
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Rows are stepped by the locked pitch, and the alpha byte is cleared from each pixel.
            const int sx = client.left + x, sy = client.top + y;
            if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
            (*pixels)[static_cast<size_t>(y) * w + x] =
                reinterpret_cast<uint32_t const *>(static_cast<unsigned char const *>(r.pBits) +
                                                   static_cast<ptrdiff_t>(sy) * r.Pitch)[sx] &
                0x00FFFFFFu;
        }
    s->UnlockRect();
    s->Release();
    *width = w;
    *height = h;
    return result;
}
