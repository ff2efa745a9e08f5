// The objects behind the Direct3D 9 interfaces. Resources hold their device
// alive (as Direct3D's do); the device drops its bindings when the host
// releases it, and goes once the last resource has gone too.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/internal/GLContext.h"
#include "platform/d3d9/internal/GLRenderer.h"

namespace dg2d::d3d9 {

// Objects of the interface now alive, for the leak checks of the tests.
extern int liveObjects;

class Device;

// What every resource shares: its device, pool and counts. The device keeps
// the live ones in a list to tell whether a Reset may go ahead.
class ResourceState {
public:
    ResourceState(Device *d, D3DPOOL p);
    virtual ~ResourceState();
    ResourceState(ResourceState const &) = delete;
    ResourceState &operator=(ResourceState const &) = delete;

    Device *device;
    D3DPOOL pool;
    ULONG refs = 1;
    ULONG bindings = 0; // references the device holds through SetTexture/SetStreamSource
    ResourceState *prev = nullptr, *next = nullptr;
};

// Counting, device and interface queries for each kind of resource.
template <class Interface> class Resource : public Interface, public ResourceState {
public:
    Resource(Device *d, D3DPOOL p, const IID &iid) : ResourceState(d, p), iid(iid) {}
    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetDevice(IDirect3DDevice9 **out) override;
    void PreLoad() override {}

private:
    const IID &iid;
};

// Pixels in memory, mirrored in a GL texture once unlocked.
class Texture final : public Resource<IDirect3DTexture9> {
public:
    Texture(Device *d, D3DPOOL p, UINT w, UINT h, D3DFORMAT f, DWORD u);
    ~Texture() override;
    bool Allocate();

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    UINT width, height;
    D3DFORMAT format;
    DWORD usage;
    // Moves the texels into a GL texture of their own; see TextureSlot.
    bool Unshare();

    std::unique_ptr<uint8_t[]> pixels;
    TextureSlot slot;
    bool opaque = false; // every texel's alpha is 255
    bool locked = false, lockReadOnly = false;
    RECT lockedRect{};
};

// Pixels in memory only: the target of front-buffer captures.
class Surface final : public Resource<IDirect3DSurface9> {
public:
    Surface(Device *d, D3DPOOL p, UINT w, UINT h, D3DFORMAT f);
    bool Allocate();

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC *desc) override;
    HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    UINT width, height;
    D3DFORMAT format;
    std::unique_ptr<uint8_t[]> pixels;
    bool locked = false;
};

// Vertex bytes in memory, read by the device when it draws.
class VertexBuffer final : public Resource<IDirect3DVertexBuffer9> {
public:
    VertexBuffer(Device *d, D3DPOOL p, UINT length, DWORD u, DWORD f);
    bool Allocate();

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC *desc) override;

    UINT size;
    DWORD usage, fvf;
    std::unique_ptr<uint8_t[]> data;
    int locks = 0;
};

// The one adapter and the devices made on it.
class Direct3D final : public IDirect3D9 {
public:
    Direct3D() { ++liveObjects; }
    ~Direct3D() { --liveObjects; }
    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    UINT GetAdapterCount() override { return 1; }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                             D3DDISPLAYMODE *out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *out) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **device) override;

private:
    ULONG refs = 1;
};

// Decoded flexible vertex format: where each element sits in a vertex.
struct VertexLayout {
    UINT size = 0;
    int diffuse = -1;
    int texSets = 0;
    int texOffset[8] = {};
    int texSize[8] = {};
};
bool DecodeFVF(DWORD fvf, VertexLayout *layout);

// Checks present parameters and fills in what Direct3D fills in (a zero
// windowed size takes the client area, an unknown format the desktop's).
HRESULT PrepareParameters(D3DPRESENT_PARAMETERS *pp, HWND window);
// True when a test asked this resource creation to fail.
bool FailResourceNow();

// The capabilities the stand-in offers, before any test filter.
void FillCaps(D3DCAPS9 *caps, DWORD maxTextureSize);
void ApplyCapsFilter(D3DCAPS9 *caps);

// Device state as Direct3D keeps it, turned into batches for the GL renderer.
class Device final : public IDirect3DDevice9 {
public:
    Device(Direct3D *d3d, HWND window, DWORD behavior);
    // Brings up GL and the back buffer for validated parameters.
    HRESULT Init(const D3DPRESENT_PARAMETERS &pp, bool preferSurfaceless, bool preferES);

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9 **out) override;
    HRESULT GetDeviceCaps(D3DCAPS9 *caps) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS *parameters) override;
    HRESULT Present(const RECT *sourceRect, const RECT *destRect, HWND destWindowOverride,
                    const RGNDATA *dirtyRegion) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9 **texture, HANDLE *shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9 **buffer, HANDLE *shared) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9 **surface, HANDLE *shared) override;
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9 *surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const RECT *rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9 *viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    BOOL GetSoftwareVertexProcessing() override { return softwareProcessing; }
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD *fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset,
                            UINT *stride) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;

    // For resources.
    void Register(ResourceState *r);
    void Unregister(ResourceState *r);
    GLRenderer *Renderer() { return renderer.get(); }
    // A bound texture's texels changed: what is drawn of it is worked out again.
    void TextureChanged() { stateDirty = true; }

    // For the test hooks.
    int loseAtPresent = 0; // the Present that loses the device, counted down
    int lostQueries = 1;   // TestCooperativeLevel calls that report it lost
    bool UsesWindowContext() const { return context && context->OnWindow(); }
    bool UsesES() const { return context && context->IsES(); }
    // Resources alive only because a stage or the stream still binds them.
    int HeldOnlyByBindings() const;

private:
    enum class Health { Ok, Lost, NotReset };
    struct StageUV {
        int set = -1;                      // texture coordinate set, -1 for none
        const D3DMATRIX *matrix = nullptr; // texture transform, when one applies
        // A texture in a shared page: coordinates scale into its cell, and
        // those beyond the cell's border send the texture to one of its own.
        bool shared = false;
        float scale[2] = {1, 1}, offset[2] = {0, 0};
        float low[2] = {0, 0}, high[2] = {1, 1};
    };

    ~Device();
    void DestroyIfUnused();
    void DropBindings();
    void ResetStates();
    HRESULT ApplyParameters(const D3DPRESENT_PARAMETERS &pp);
    void Prepare();
    void EmitVertex(const uint8_t *v, float *out) const;
    // Gives the textures of the stages in uvOutside their own GL textures;
    // false when none could move.
    bool LeaveSharedPages();
    bool Drawing() const { return health == Health::Ok && renderer; }

    ULONG refs = 1;
    Direct3D *d3d;
    HWND window;
    DWORD behavior;
    D3DPRESENT_PARAMETERS params{};
    bool enteredFullScreen = false;
    std::unique_ptr<GLContext> context;
    std::unique_ptr<GLRenderer> renderer;
    D3DCAPS9 caps{};
    Health health = Health::Ok;
    int lostLeft = 0;
    bool inScene = false;
    ResourceState *resources = nullptr;
    int resourceCount = 0;
    bool dropping = false;

    DWORD renderStates[256];
    DWORD stageStates[8][33];
    DWORD samplerStates[16][14];
    D3DMATRIX world, view, projection, textureMatrices[8];
    D3DVIEWPORT9 viewport{};
    DWORD fvf = 0;
    BOOL softwareProcessing = FALSE;
    Texture *textures[8] = {};
    VertexBuffer *stream = nullptr;
    UINT streamOffset = 0, streamStride = 0;

    // Derived per draw, recomputed when what they come from changes.
    bool stateDirty = true, matrixDirty = true, cameraDirty = true, layoutDirty = true;
    DrawState drawState;
    bool stateChanged = true; // drawState not yet handed to the renderer
    D3DMATRIX camera;         // view x projection x the GL adjustment
    D3DMATRIX combined;       // world x camera
    VertexLayout layout;
    bool layoutValid = false;
    std::array<StageUV, kMaxStages> stageUV{};
    std::vector<float> scratch;
    mutable unsigned uvOutside = 0; // stages whose coordinates left their shared cell
};

} // namespace dg2d::d3d9
