// Everything the accelerated mode holds of Direct3D 9: the device and its
// present parameters, every texture and vertex buffer the engine makes, the
// system-memory images that textures are filled from, the unit quad through
// which every rectangle is drawn, and a cache of the stream and texture state
// last set. Brings the device up against a list of minimum capabilities,
// resets it after it was lost and recreates what a reset destroys.
#pragma once

#include <vector>

#include "base/DGError.h"
#include "base/DGExport.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win32/Win32Types.h"
#include "render_d3d/DGTexturePixels.h"

class DGraphicsEngineDirect3D;
class DGDirect3DObjects;

// Passed by value to the accelerated-mode engine.
struct DG_API DGDirect3DInit {
    DGDirect3DInit() : mainWindow(nullptr) {}
    HWND mainWindow; // null: the active window is taken at initialization
};

// One system-memory image of 0xAARRGGBB pixels, row after row.
class DG_API DGDirect3DMemorySurface {
public:
    DGDirect3DMemorySurface() = default;
    DGDirect3DMemorySurface(int id, bool user) : id(id), user(user) {}
    // Allocates width x height pixels; bits stays null when that fails.
    DGDirect3DMemorySurface(int id, int width, int height, bool user);
    ~DGDirect3DMemorySurface();
    DGDirect3DMemorySurface(DGDirect3DMemorySurface const &) = delete;
    DGDirect3DMemorySurface &operator=(DGDirect3DMemorySurface const &) = delete;

    int GetPitch() const { return width * 4; }
    // By id, then sprite surfaces (user false) before user surfaces.
    static int Sort(void *a, void *b);

    int id = 0;
    unsigned int *bits = nullptr;
    int width = 0, height = 0;
    bool user = false;
};

// A texture of the device. Owned by whoever asked for it; the Direct3D objects
// keep track of it so that a reset can recreate it.
class DG_API DGDirect3DTexture {
public:
    DGDirect3DTexture(IDirect3DTexture9 *texture, bool managed, unsigned long usage);
    virtual ~DGDirect3DTexture();
    DGDirect3DTexture(DGDirect3DTexture const &) = delete;
    DGDirect3DTexture &operator=(DGDirect3DTexture const &) = delete;

    void SetContainer(DGDirect3DObjects *objects) { container = objects; }

    DGDirect3DObjects *container = nullptr;
    IDirect3DTexture9 *texture;
    bool managed;
    unsigned long usage;
    int width = 0, height = 0;
    bool needsFill = true;
};

// A vertex buffer of the device, owned and tracked like a texture.
class DG_API DGDirect3DVertexBuffer {
public:
    DGDirect3DVertexBuffer(IDirect3DVertexBuffer9 *buffer, int count, unsigned long fvf, int stride,
                           bool systemMemory, unsigned long usage);
    ~DGDirect3DVertexBuffer();
    DGDirect3DVertexBuffer(DGDirect3DVertexBuffer const &) = delete;
    DGDirect3DVertexBuffer &operator=(DGDirect3DVertexBuffer const &) = delete;

    void SetContainer(DGDirect3DObjects *objects) { container = objects; }

    DGDirect3DObjects *container = nullptr;
    IDirect3DVertexBuffer9 *buffer;
    int count;
    unsigned long fvf;
    int stride;
    bool systemMemory;
    unsigned long usage;
    bool needsFill = true;
};

// The vertex of the unit quad and of sphere meshes: position, normal,
// diffuse colour and two texture coordinate sets.
struct DGDirect3DVertex {
    float x, y, z, nx, ny, nz;
    DWORD diffuse;
    float tu1, tv1, tu2, tv2;
};
constexpr unsigned long DGDirect3DStandardFVF = 0x252;

class DG_API DGDirect3DObjects {
public:
    DGDirect3DObjects(DGraphicsEngineDirect3D *engine, DGDirect3DInit init);
    ~DGDirect3DObjects();
    DGDirect3DObjects(DGDirect3DObjects const &) = delete;
    DGDirect3DObjects &operator=(DGDirect3DObjects const &) = delete;

    DGError Initialize();
    void Kill();
    bool CreatedSuccessfully() const { return created; }
    bool IsInitialized() const { return initialized; }
    bool IsDeviceReady() const { return deviceReady; }
    bool IsTransparent() const { return transparent; }
    IDirect3DVertexBuffer9 *GetUnitVBuffer() const {
        return unitVBuffer ? unitVBuffer->buffer : nullptr;
    }
    DGDirect3DVertexBuffer *GetUnitVBufferObject() const { return unitVBuffer; }
    IDirect3DDevice9 *GetDevice() const { return device; }
    IDirect3D9 *GetDirect3D() const { return direct3D; }
    HWND GetWindow() const { return window; }
    int GetScreenMode() const { return screenMode; }
    D3DPRESENT_PARAMETERS const &GetPresentParameters() const { return presentParameters; }
    unsigned char GetGammaFade() const { return gammaFade; }
    int GetTextureCount() const { return static_cast<int>(textures.size()); }
    int GetVertexBufferCount() const { return static_cast<int>(vertexBuffers.size()); }

    tagRECT GetClientArea();
    tagRECT GetClientScreenArea();
    DGError ChangeScreenMode();
    DGError ChangeRefreshRate(int hz);
    DGError ChangeGammaRamp(unsigned short **ramp);
    void ChangeGammaFade(float f);
    DGError ApplyGammaFade();
    void BeginFrame();
    void EndFrame();
    void ClearScreen();
    void ClipToRect(int x, int y, int width, int height);
    void ClipToScreen();
    void ClipToViewport(int id);

    // The state cache.
    void ClearLastTextures();
    void SetVBuffer(int stream, DGDirect3DVertexBuffer *vb);
    void SetTexture(int stage, DGDirect3DTexture *t);

    DGDirect3DVertexBuffer *CreateVertexBuffer(unsigned long count, unsigned long fvf,
                                               unsigned long stride, bool systemMemory,
                                               unsigned long usage, long *result);
    DGDirect3DVertexBuffer *CreateAndLockVertexBuffer(unsigned long count, void **data,
                                                      unsigned long fvf, unsigned long stride,
                                                      bool systemMemory, unsigned long usage);
    void *LockVertexBuffer(DGDirect3DVertexBuffer *vb, unsigned long flags);
    void UnlockVertexBuffer(DGDirect3DVertexBuffer *vb);
    DGDirect3DTexture *CreateTexture(int width, int height, bool, unsigned long usage,
                                     unsigned long, D3DFORMAT format);
    DGDirect3DTexture *CreateAndLockTexture(int width, int height, D3DLOCKED_RECT *locked,
                                            unsigned long usage, unsigned long);
    D3DLOCKED_RECT *LockTexture(DGDirect3DTexture *t);
    void UnlockTexture(DGDirect3DTexture *t);

    DGDirect3DMemorySurface *CreateMemorySurface(int id, int width, int height, bool user);
    DGDirect3DMemorySurface *GetMemorySurface(int id, bool user);
    bool RemoveMemorySurface(int id, bool user);
    void RemoveAllMemorySurfaces();
    int GetUserSurfaceCount() const { return userSurfaceCount; }

    // Pixel conversions into locked texture memory (see DGTexturePixels.h).
    void BlitTile(void *dst, int dstPitch, void const *src, int srcPitch, void const *alphaMask,
                  int width, int height, int bitsPerPixel, unsigned char const *palette,
                  int paletteEntries, unsigned int colorKey);
    void BlitOther(void *dst, int dstPitch, void const *src, int srcPitch, int x, int y, int width,
                   int height, bool bleed, int textureWidth, int textureHeight,
                   unsigned int colorKey, DGDirect3DBlitMode mode);

    DGError ScreenCapture(char *file);
    // Writes the unit quad's vertices when a reset asked for it.
    bool CreateUnitVBuffer();
    // Resets the device with the present parameters and recreates the
    // resources the reset destroyed.
    DGError HandleLostDevice();

    // Called by the resources' destructors.
    void Forget(DGDirect3DTexture *t);
    void Forget(DGDirect3DVertexBuffer *vb);

private:
    unsigned int GetOptimalRefreshRate();
    DGError ApplyWindowStyle();
    void SetDeviceState();
    void FillPresentParameters(unsigned int refreshRate);

    bool created = false;
    bool initialized = false;
    bool deviceReady = false;
    DGraphicsEngineDirect3D *engine = nullptr;
    HWND window = nullptr;
    int screenMode = 0;
    D3DPRESENT_PARAMETERS presentParameters{};
    unsigned char gammaFade = 0;
    DGDirect3DVertexBuffer *unitVBuffer = nullptr;
    IDirect3DVertexBuffer9 *lastStream[16] = {};
    unsigned long lastFVF[16] = {};
    IDirect3DTexture9 *lastTexture[8] = {};
    std::vector<DGDirect3DMemorySurface *> memorySurfaces;
    int userSurfaceCount = 0;
    bool transparent = false;
    IDirect3D9 *direct3D = nullptr;
    IDirect3DDevice9 *device = nullptr;
    std::vector<DGDirect3DVertexBuffer *> vertexBuffers;
    std::vector<DGDirect3DTexture *> textures;
    D3DLOCKED_RECT lockedRect{};
};
