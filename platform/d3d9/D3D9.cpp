/*
 * An IDirect3D9 entry object is provided on top of the platform window layer. Direct3DCreate9
 * hands out a Direct3D that reports one default adapter, the desktop's 32-bit modes and a fixed
 * capability set. Its CreateDevice checks its arguments, completes a copy of the present
 * parameters through PrepareParameters, then builds a Device and calls Init. DecodeFVF turns a
 * vertex format into the offsets a VertexLayout holds. File-scope settings written by the Test
 * functions can make creation fail on a count, edit the reported caps and choose the kind of GL
 * context, and further Test functions read a device's state back.
 */
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/internal/D3D9Objects.h"
#include "platform/d3d9/internal/D3D9TestHooks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/window/DGPlatformWindow.h"

// QueryInterface compares riid byte for byte against IID_IDirect3D9.
const IID IID_IDirect3D9 = {
    0x81bdcbca, 0x64d4, 0x426d, {0xae, 0x8d, 0xad, 0x01, 0x47, 0xf4, 0x27, 0x5c}};
const IID IID_IDirect3DDevice9 = {
    0xd0223b96, 0xbf7a, 0x43fd, {0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb}};
const IID IID_IDirect3DTexture9 = {
    0x85c31227, 0x3de5, 0x4f00, {0x9b, 0x3a, 0xf1, 0x1a, 0xc3, 0x8c, 0x18, 0xb5}};
const IID IID_IDirect3DVertexBuffer9 = {
    0xb64bb1b5, 0xfd70, 0x4df6, {0xbf, 0x91, 0x19, 0xd0, 0xa1, 0x24, 0x55, 0xe3}};
const IID IID_IDirect3DSurface9 = {
    0x0cfbaf3a, 0x9ff6, 0x429a, {0x99, 0xb3, 0xa2, 0x79, 0x6a, 0xf8, 0xb8, 0x9b}};

namespace dg2d::d3d9 {

// TestLiveObjects returns this count.
int liveObjects = 0;

namespace {

// Direct3DCreate9, CreateDevice and ApplyCapsFilter read these on each call, and the Test
// functions below set them.
bool failCreate = false;
int deviceFailAfter = -1, deviceFailTimes = 0;
void (*capsFilter)(D3DCAPS9 *) = nullptr;
bool preferSurfaceless = false;
bool preferES = false;

// Counts down to a simulated failure; true when this call should fail.
bool FailNow(int &after, int &times) {
    // after is the number of calls to let through and times the number that then fail; a negative
    // after never fails. With after = 2 and times = 1, calls one and two pass, call three fails
    // and sets after to -1. With after = 0 and times = 0 nothing fails.
    if (after == 0 && times > 0) {
        if (--times == 0) after = -1;
        return true;
    }
    if (after > 0) --after;
    return false;
}

// Largest back buffer and texture edge offered; GL may allow less.
constexpr UINT kMaxEdge = 8192;

// Only these two 32-bit formats are accepted for a back buffer.
bool BackBufferFormat(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8;
}

} // namespace

// This countdown for resource creation works like the device one, and FailResourceNow uses it up.
int resourceFailAfter = -1, resourceFailTimes = 0;

bool FailResourceNow() {
    return FailNow(resourceFailAfter, resourceFailTimes);
}

void FillCaps(D3DCAPS9 *c, DWORD maxTextureSize) {
    // Zeroing first leaves every field not set below at zero, reported as absent.
    std::memset(c, 0, sizeof(*c));
    c->DeviceType = D3DDEVTYPE_HAL;
    c->AdapterOrdinal = 0;
    c->Caps2 = D3DCAPS2_DYNAMICTEXTURES;
    c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // Transforms run on the CPU here, but the results are those of hardware
    // transform: the device accepts every vertex processing mode.
    c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                 D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                 D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                 D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                 D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    c->PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                           D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                           D3DPMISCCAPS_SEPARATEALPHABLEND;
    const DWORD blend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR |
                        D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA |
                        D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
                        D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR |
                        D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_BOTHSRCALPHA |
                        D3DPBLENDCAPS_BOTHINVSRCALPHA | D3DPBLENDCAPS_BLENDFACTOR;
    c->SrcBlendCaps = blend | D3DPBLENDCAPS_SRCALPHASAT;
    c->DestBlendCaps = blend;
    c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA |
                     D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE;
    c->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                           D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                            D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_INDEPENDENTUV;
    // Texture edge, repeat and aspect ratio all share the given limit, which GetDeviceCaps passes
    // as 8192.
    c->MaxTextureWidth = c->MaxTextureHeight = maxTextureSize;
    c->MaxTextureRepeat = maxTextureSize;
    c->MaxTextureAspectRatio = maxTextureSize;
    c->MaxAnisotropy = 1;
    c->MaxVertexW = 1e10f;
    c->GuardBandLeft = c->GuardBandTop = -32768.0f;
    c->GuardBandRight = c->GuardBandBottom = 32767.0f;
    // This is the texture coordinate set count, matching the limit of eight in DecodeFVF.
    c->FVFCaps = 8;
    c->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                       D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                       D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X |
                       D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH |
                       D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                       D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHAPM |
                       D3DTEXOPCAPS_BLENDCURRENTALPHA;
    c->MaxTextureBlendStages = kMaxStages;
    c->MaxSimultaneousTextures = kMaxStages;
    c->MaxPointSize = 1.0f;
    c->MaxPrimitiveCount = 0x00FFFFFF;
    c->MaxVertexIndex = 0x00FFFFFF;
    // With one stream, shader versions of 0.0 and one render target, only the fixed-function path
    // is offered.
    c->MaxStreams = 1;
    c->MaxStreamStride = 508;
    c->VertexShaderVersion = D3DVS_VERSION(0, 0);
    c->PixelShaderVersion = D3DPS_VERSION(0, 0);
    c->NumberOfAdaptersInGroup = 1;
    c->NumSimultaneousRTs = 1;
}

void ApplyCapsFilter(D3DCAPS9 *caps) {
    // A test can change the caps after they are filled.
    if (capsFilter) capsFilter(caps);
}

bool DecodeFVF(DWORD fvf, VertexLayout *l) {
    *l = VertexLayout{};
    // Only untransformed positions without blend weights are drawn.
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || (fvf & 0xF001u)) return false;
    // Offsets are in bytes: the XYZ position takes 12, a normal 12, point size 4, diffuse 4 (its
    // offset kept), specular 4, then each texture set. For XYZ | DIFFUSE | TEX1 with two-float
    // coordinates, diffuse is at 12, set 0 at 16, and the size is 24.
    UINT at = 12;
    if (fvf & D3DFVF_NORMAL) at += 12;
    if (fvf & D3DFVF_PSIZE) at += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l->diffuse = int(at);
        at += 4;
    }
    if (fvf & D3DFVF_SPECULAR) at += 4;
    l->texSets = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (l->texSets > 8) return false;
    // Two bits per set, from bit 16 up, choose 2, 3, 4 or 1 floats.
    static constexpr int kFloats[4] = {2, 3, 4, 1};
    for (int i = 0; i < l->texSets; ++i) {
        l->texOffset[i] = int(at);
        l->texSize[i] = kFloats[(fvf >> (16 + 2 * i)) & 3];
        at += UINT(l->texSize[i]) * 4;
    }
    // Size bits of sets the format does not have.
    if (l->texSets < 8 && (fvf >> (16 + 2 * l->texSets)) != 0) return false;
    l->size = at;
    return true;
}

// pp is checked and completed in place; CreateDevice passes a copy and writes it back only after
// Init succeeds.
HRESULT PrepareParameters(D3DPRESENT_PARAMETERS *pp, HWND window) {
    if (!pp) return D3DERR_INVALIDCALL;
    if (pp->BackBufferCount > 3 || pp->SwapEffect < D3DSWAPEFFECT_DISCARD ||
        pp->SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    // Multisampling and automatic depth buffers are not offered, and are reported as not available
    // rather than invalid.
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE || pp->EnableAutoDepthStencil)
        return D3DERR_NOTAVAILABLE;
    switch (pp->PresentationInterval) {
    case D3DPRESENT_INTERVAL_DEFAULT:
    case D3DPRESENT_INTERVAL_ONE:
    case D3DPRESENT_INTERVAL_TWO:
    case D3DPRESENT_INTERVAL_THREE:
    case D3DPRESENT_INTERVAL_FOUR:
    case D3DPRESENT_INTERVAL_IMMEDIATE:
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    if (pp->Windowed) {
        if (pp->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
        if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
        // A zero size takes the window's client area.
        int cw = 0, ch = 0;
        // The client size may be 0, so at least 1 is kept: a 0 by 300 client area gives a 1 by 300
        // back buffer.
        window->GetClientSize(&cw, &ch);
        if (pp->BackBufferWidth == 0) pp->BackBufferWidth = UINT(std::max(cw, 1));
        if (pp->BackBufferHeight == 0) pp->BackBufferHeight = UINT(std::max(ch, 1));
    } else if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (!BackBufferFormat(pp->BackBufferFormat)) return D3DERR_INVALIDCALL;
    // Edges above 8192 are reported as not available.
    if (pp->BackBufferWidth > kMaxEdge || pp->BackBufferHeight > kMaxEdge)
        return D3DERR_NOTAVAILABLE;
    // A count of zero means one back buffer, and the device window defaults to the window
    // CreateDevice chose.
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    if (!pp->hDeviceWindow) pp->hDeviceWindow = window;
    return D3D_OK;
}

HRESULT Direct3D::QueryInterface(REFIID riid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only IDirect3D9 is answered; any other IID gets E_NOINTERFACE with *object left null, and a
    // successful answer adds a reference first.
    if (std::memcmp(&riid, &IID_IDirect3D9, sizeof(IID)) != 0) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirect3D9 *>(this);
    return D3D_OK;
}

namespace {

// The desktop's 32-bit modes, largest first, each size and rate once.
std::vector<D3DDISPLAYMODE> Modes() {
    std::vector<D3DDISPLAYMODE> out;
    std::vector<dg2d::window::DisplayMode> modes;
    if (!dg2d::window::DisplayModes(&modes)) return out;
    for (const auto &m : modes) {
        // Modes that are not 32-bit or have a size of 0 or less are skipped; negative refresh
        // rates become 0, so such entries can merge with rate-0 ones.
        if (m.bitsPerPixel != 32 || m.width <= 0 || m.height <= 0) continue;
        D3DDISPLAYMODE d{UINT(m.width), UINT(m.height), UINT(std::max(m.refreshRate, 0)),
                         D3DFMT_X8R8G8B8};
        // Duplicates are found by a linear scan, which keeps the first of each and the order
        // DisplayModes gives.
        bool seen = std::any_of(out.begin(), out.end(), [&](const D3DDISPLAYMODE &o) {
            return o.Width == d.Width && o.Height == d.Height && o.RefreshRate == d.RefreshRate;
        });
        if (!seen) out.push_back(d);
    }
    return out;
}

} // namespace

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    // Other adapters and formats have no modes, so 0 is returned rather than an error.
    if (adapter != D3DADAPTER_DEFAULT || format != D3DFMT_X8R8G8B8) return 0;
    return UINT(Modes().size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out) {
    if (adapter != D3DADAPTER_DEFAULT || !out) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    // The list is built again on each call, so an index taken from GetAdapterModeCount stays valid
    // only while the desktop's modes do not change.
    std::vector<D3DDISPLAYMODE> modes = Modes();
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *out) {
    if (adapter != D3DADAPTER_DEFAULT || !out) return D3DERR_INVALIDCALL;
    int w = 0, h = 0, rate = 0;
    // The current desktop mode is always reported as X8R8G8B8, whatever the desktop's depth, and a
    // negative rate reads as 0.
    if (!dg2d::window::DesktopMode(&w, &h, nullptr, &rate)) return D3DERR_NOTAVAILABLE;
    *out = D3DDISPLAYMODE{UINT(w), UINT(h), UINT(std::max(rate, 0)), D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) {
    if (adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || adapterFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
    // An unknown back buffer format passes only in windowed mode, where PrepareParameters fills it
    // in.
    if (backBufferFormat == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
    return BackBufferFormat(backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) {
    if (adapter != D3DADAPTER_DEFAULT || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    FillCaps(caps, kMaxEdge);
    ApplyCapsFilter(caps);
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **device) {
    // *device is cleared before the other checks, so it is null on every failure once the pointer
    // itself is valid.
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || !parameters) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const DWORD processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing flag must be set; none or several is invalid.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // hDeviceWindow takes precedence over the focus window, and the chosen window must be live and
    // not the desktop.
    HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    if (!dg2d::window::IsLive(window) || window->IsDesktop()) return D3DERR_INVALIDCALL;
    // The work is done on a copy so the caller's parameters stay untouched on failure.
    D3DPRESENT_PARAMETERS pp = *parameters;
    if (HRESULT hr = PrepareParameters(&pp, window); FAILED(hr)) return hr;
    // The simulated failure is checked only after validation, so invalid calls do not use up the
    // countdown.
    if (FailNow(deviceFailAfter, deviceFailTimes)) return D3DERR_NOTAVAILABLE;
    auto *d = new (std::nothrow) Device(this, window, behaviorFlags);
    if (!d) return E_OUTOFMEMORY;
    // On an Init failure the device goes through Release rather than a direct delete, so its
    // reference count decides its end.
    if (HRESULT hr = d->Init(pp, preferSurfaceless, preferES); FAILED(hr)) {
        d->Release();
        return hr;
    }
    *parameters = pp;
    *device = d;
    return D3D_OK;
}

} // namespace dg2d::d3d9

using namespace dg2d::d3d9;

IDirect3D9 *Direct3DCreate9(UINT sdkVersion) {
    // The debug flag in the top bit asks for the same object.
    if ((sdkVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION || failCreate) return nullptr;
    return new (std::nothrow) Direct3D();
}

namespace dg2d::d3d9 {

void TestFailDirect3DCreate(bool fail) {
    failCreate = fail;
}

void TestFailCreateDevice(int after, int times) {
    deviceFailAfter = after;
    deviceFailTimes = times;
}

void TestFailCreateResource(int after, int times) {
    resourceFailAfter = after;
    resourceFailTimes = times;
}

void TestSetCapsFilter(void (*filter)(D3DCAPS9 *)) {
    capsFilter = filter;
}

// The casts here expect a device made by CreateDevice above; negative counts are clamped to 0.
void TestLoseDeviceAtPresent(IDirect3DDevice9 *device, int present, int lostQueries) {
    if (!device) return;
    auto *d = static_cast<Device *>(device);
    d->loseAtPresent = std::max(present, 0);
    d->lostQueries = std::max(lostQueries, 0);
}

void TestSetBatching(IDirect3DDevice9 *device, bool on) {
    // A null device, or one with no renderer, ignores the call.
    if (auto *d = static_cast<Device *>(device); d && d->Renderer()) d->Renderer()->SetBatching(on);
}

long TestDrawCalls(IDirect3DDevice9 *device) {
    auto *d = static_cast<Device *>(device);
    // This gives 0 when there is no device or no renderer.
    return d && d->Renderer() ? d->Renderer()->DrawCalls() : 0;
}

bool TestUsesWindowContext(IDirect3DDevice9 *device) {
    return device && static_cast<Device *>(device)->UsesWindowContext();
}

void TestPreferSurfaceless(bool prefer) {
    // The setting is read by the next CreateDevice, which passes it to Init.
    preferSurfaceless = prefer;
}

void TestPreferOpenGLES(bool prefer) {
    preferES = prefer;
}

bool TestUsesOpenGLES(IDirect3DDevice9 *device) {
    return device && static_cast<Device *>(device)->UsesES();
}

int TestLiveObjects() {
    return liveObjects;
}

int TestHeldOnlyByBindings(IDirect3DDevice9 *device) {
    // A null device gives 0.
    return device ? static_cast<Device *>(device)->HeldOnlyByBindings() : 0;
}

} // namespace dg2d::d3d9
