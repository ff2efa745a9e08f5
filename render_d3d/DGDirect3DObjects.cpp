/*
 * Owns the Direct3D 9 device for the accelerated mode, along with every texture, vertex buffer and
 * memory surface made through it. Initialize checks the DirectX version, restyles the window,
 * creates the device once and sets the default render state. HandleLostDevice releases
 * default-pool resources, resets the device, recreates them marked needsFill and runs Initialize
 * again. Textures and buffers register in lists and call Forget from their destructors, which also
 * clears the last-bound caches that SetVBuffer and SetTexture use to skip repeated device calls.
 * BeginFrame and EndFrame bracket each scene, and a lost Present starts recovery.
 */
#include "render_d3d/DGDirect3DObjects.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/DTVector.h"
#include "core/DGViewPort.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/DXErr9.h"
#include "platform/win32/Win32Window.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"

// ---- Resources ----

DGDirect3DMemorySurface::DGDirect3DMemorySurface(int surfaceID, int w, int h, bool isUser)
    : id(surfaceID), user(isUser) {
    // Nothing is allocated for a non-positive size; CreateMemorySurface treats a surface without
    // bits as a failure and deletes it.
    if (w <= 0 || h <= 0) return;
    // The product is taken in size_t, so 50000 x 50000 does not overflow int. With nothrow, a
    // failed allocation shows up as a null check instead of an exception, and width and height are
    // then not set.
    bits = new (std::nothrow) unsigned int[static_cast<size_t>(w) * static_cast<size_t>(h)];
    if (bits) {
        width = w;
        height = h;
    }
}

DGDirect3DMemorySurface::~DGDirect3DMemorySurface() {
    delete[] bits;
}

// Orders surfaces by id, then non-user before user, so one id can exist once as a user surface and
// once not. For example, (3, user) sorts after (3, non-user) and before (4, non-user). A null on
// either side compares equal.
int DGDirect3DMemorySurface::Sort(void *a, void *b) {
    if (!a || !b) return 0;
    auto const *x = static_cast<DGDirect3DMemorySurface const *>(a);
    auto const *y = static_cast<DGDirect3DMemorySurface const *>(b);
    if (x->id != y->id) return x->id < y->id ? -1 : 1;
    if (x->user != y->user) return x->user ? 1 : -1;
    return 0;
}

DGDirect3DTexture::DGDirect3DTexture(IDirect3DTexture9 *t, bool isManaged, unsigned long use)
    : texture(t), managed(isManaged), usage(use) {}

// The COM texture is released first, then the container is told, so an owner or Kill can delete a
// texture directly. Forget also drops it from the stage cache.
DGDirect3DTexture::~DGDirect3DTexture() {
    if (texture) texture->Release();
    if (container) container->Forget(this);
}

DGDirect3DVertexBuffer::DGDirect3DVertexBuffer(IDirect3DVertexBuffer9 *b, int n, unsigned long f,
                                               int s, bool system, unsigned long use)
    : buffer(b), count(n), fvf(f), stride(s), systemMemory(system), usage(use) {}

// Works like the texture destructor: it releases the buffer, then removes itself from the
// container's list and stream cache.
DGDirect3DVertexBuffer::~DGDirect3DVertexBuffer() {
    if (buffer) buffer->Release();
    if (container) container->Forget(this);
}

// ---- Construction ----

DGDirect3DObjects::DGDirect3DObjects(DGraphicsEngineDirect3D *owner, DGDirect3DInit init)
    : created(true), engine(owner), window(init.mainWindow) {
    // A failed reservation marks the object as not created, and Initialize then reports that. The
    // constructor itself does not throw.
    try {
        memorySurfaces.reserve(20);
    } catch (std::bad_alloc const &) {
        created = false;
    }
}

DGDirect3DObjects::~DGDirect3DObjects() {
    Kill();
}

void DGDirect3DObjects::Forget(DGDirect3DTexture *t) {
    auto it = std::find(textures.begin(), textures.end(), t);
    if (it != textures.end()) textures.erase(it);
    // Clears any stage cache entry that holds the released texture's address, so a new texture
    // that reuses the address is still bound.
    for (auto &last : lastTexture)
        if (t && last == t->texture) last = nullptr;
}

void DGDirect3DObjects::Forget(DGDirect3DVertexBuffer *vb) {
    auto it = std::find(vertexBuffers.begin(), vertexBuffers.end(), vb);
    if (it != vertexBuffers.end()) vertexBuffers.erase(it);
    for (auto &last : lastStream)
        if (vb && last == vb->buffer) last = nullptr;
}

// ---- Bringing the device up ----

namespace {

const char *const DirectXMessage =
    "This game requires DirectX 9.0 or above for 3D accelerated mode.\nYou can download the "
    "latest DirectX version from Microsoft's website.\nURL: "
    "https://www.microsoft.com/download/details.aspx?id=35";

// The first minimum requirement the card misses, or null.
const char *MissingRequirement(D3DCAPS9 const &c) {
    if (c.MaxSimultaneousTextures < 2) return "Fewer Than Two Simultanoues Textures Supported";
    if (!(c.TextureCaps & D3DPTEXTURECAPS_ALPHA)) return "Texture Alpha Blending Not Supported";
    // A card limited to power-of-two sizes passes only if it also supports non-power-of-two
    // textures conditionally.
    if ((c.TextureCaps & D3DPTEXTURECAPS_POW2) &&
        !(c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL))
        return "Non Power-of-Two Texture Are Not Conditionally Supported";
    if (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) return "Non Square Textures Are Not Supported";
    if (!(c.TextureAddressCaps & D3DPTADDRESSCAPS_CLAMP)) return "Texture Clamping Not Supported";
    if (!(c.TextureAddressCaps & D3DPTADDRESSCAPS_WRAP)) return "Texture Wrapping Not Supported";
    if (!(c.SrcBlendCaps & D3DPBLENDCAPS_SRCALPHA)) return "Source Alpha Blending Not Supported";
    if (!(c.DestBlendCaps & D3DPBLENDCAPS_INVSRCALPHA))
        return "Destination Alpha Blending Not Supported";
    return nullptr;
}

} // namespace

// In full screen only the style bits change and the window stays where it is, because the device
// takes the whole screen. In windowed mode the window also loses topmost, the desktop colour depth
// is recorded, and the window is sized so its client area equals the engine resolution, centred on
// the desktop.
DGError DGDirect3DObjects::ApplyWindowStyle() {
    const bool full = engine->GetFullScreenMode();
    LONG style = GetWindowLong(window, GWL_STYLE);
    LONG ex = GetWindowLong(window, GWL_EXSTYLE);
    if (full) {
        style = static_cast<LONG>((static_cast<DWORD>(style) & 0xFF30FFFFu) | WS_POPUP);
        ex = static_cast<LONG>(static_cast<DWORD>(ex) | WS_EX_TOPMOST);
        SetWindowLong(window, GWL_STYLE, style);
        SetWindowLong(window, GWL_EXSTYLE, ex);
        return DGError();
    }
    style = static_cast<LONG>((static_cast<DWORD>(style) & 0x7F30FFFFu) | WS_OVERLAPPEDWINDOW);
    ex = static_cast<LONG>(static_cast<DWORD>(ex) & ~WS_EX_TOPMOST);
    SetWindowLong(window, GWL_STYLE, style);
    SetWindowLong(window, GWL_EXSTYLE, ex);
    // SWP_FRAMECHANGED makes the new style take effect, and HWND_NOTOPMOST takes the window out of
    // the topmost band.
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
    DEVMODE desktop;
    std::memset(&desktop, 0, sizeof(desktop));
    desktop.dmSize = sizeof(desktop);
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop))
        return DGError(DGErrorSystemQuery, "Failure To Retrieve Desktop Settings");
    // The depth is recorded only in windowed mode, where the back buffer uses the desktop's
    // format.
    engine->SetD3DColorDepth(static_cast<int>(desktop.dmBitsPerPel));
    RECT a{0, 0, engine->GetHorizResolution(), engine->GetVertResolution()};
    AdjustWindowRectEx(&a, static_cast<DWORD>(style), GetMenu(window) != nullptr,
                       static_cast<DWORD>(ex));
    RECT d{0, 0, 0, 0};
    GetClientRect(GetDesktopWindow(), &d);
    // Centres using the adjusted right and bottom edges. With a 1920x1080 desktop and a.right 648,
    // a.bottom 488, the window is placed at 636, 296.
    MoveWindow(window, d.right / 2 - a.right / 2, d.bottom / 2 - a.bottom / 2, a.right - a.left,
               a.bottom - a.top, TRUE);
    ShowWindow(window, SW_SHOWNORMAL);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return DGError();
}

// Every field is reset before filling, so nothing from the previous mode survives. Full screen
// asks for an explicit 32-bit back buffer and refresh rate, windowed uses the desktop format and
// rate 0, and presentation waits for one vertical retrace.
void DGDirect3DObjects::FillPresentParameters(unsigned int refreshRate) {
    const bool full = engine->GetFullScreenMode();
    presentParameters = D3DPRESENT_PARAMETERS{};
    presentParameters.BackBufferWidth = static_cast<UINT>(engine->GetHorizResolution());
    presentParameters.BackBufferHeight = static_cast<UINT>(engine->GetVertResolution());
    presentParameters.BackBufferFormat = full ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters.hDeviceWindow = window;
    presentParameters.Windowed = !full;
    presentParameters.FullScreen_RefreshRateInHz = full ? refreshRate : 0;
    presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
}

// Scans the default adapter's X8R8G8B8 modes that match the engine resolution, adds each one's
// rate to the engine's list and keeps the highest. Matching modes at 60, 75 and 60 Hz add 60, 75
// and 60 to the list and give 75. A rate set on the engine wins, though the list is still filled.
// Windowed mode, or no Direct3D object, gives 0 without touching the list.
unsigned int DGDirect3DObjects::GetOptimalRefreshRate() {
    if (!engine->GetFullScreenMode() || !direct3D) return 0;
    DTVector<int> *rates = engine->GetRefreshRateList();
    const UINT modes = direct3D->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
    int best = 0;
    for (UINT i = 0; i < modes; i++) {
        D3DDISPLAYMODE m;
        if (FAILED(direct3D->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, i, &m)))
            continue;
        if (static_cast<int>(m.Width) != engine->GetHorizResolution() ||
            static_cast<int>(m.Height) != engine->GetVertResolution())
            continue;
        if (rates) rates->Add(static_cast<int>(m.RefreshRate));
        best = std::max(best, static_cast<int>(m.RefreshRate));
    }
    if (engine->GetRefreshRate() != 0) return static_cast<unsigned int>(engine->GetRefreshRate());
    engine->SetD3DInitialRefreshRate(best);
    return static_cast<unsigned int>(best);
}

// Sets the state every draw assumes: counter-clockwise triangles culled, no depth test or
// lighting, linear clamped sampling on eight stages, source-alpha blending and the standard vertex
// format. The caches are cleared because they no longer match the device.
void DGDirect3DObjects::SetDeviceState() {
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (DWORD s = 0; s < 8; s++) {
        device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetFVF(DGDirect3DStandardFVF);
    ClearLastTextures();
}

// Runs both at first start and after a reset. The device block runs only while no Direct3D object
// exists, so after a reset only the device state, screen mode, cursor and unit buffer are redone.
DGError DGDirect3DObjects::Initialize() {
    if (!created) return DGError("Direct3D Objects Not Created");
    if (initialized) return DGError("Direct3D Objects Already Initialized");
    DWORD version = 0;
    // A failed version query counts as 0; the low 16 bits are compared with 9.
    if (!DirectXSetupGetVersion(&version, nullptr)) version = 0;
    if ((version & 0xFFFF) < 9) return DGError(DirectXMessage);
    // If the init data gave no window, the active window is used.
    if (!window) window = GetActiveWindow();
    if (!window) return DGError("Main Application Window Not Accessable");
    DGError e = ApplyWindowStyle();
    if (e.IsError()) return e;
    const bool full = engine->GetFullScreenMode();

    if (!direct3D) {
        direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!direct3D) return DGError("Direct3D Object Creation Failure");
        // The mode is checked before the device is made, so an unsupported mode gets its own
        // message.
        if (FAILED(direct3D->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                             full ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN, !full)))
            return DGError("Requested Display Mode Not Supported");
        FillPresentParameters(GetOptimalRefreshRate());
        D3DCAPS9 c;
        if (FAILED(direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &c)))
            return DGError("Failure to Retrieve Device Capabilities of Primary Display Device");
        if (const char *missing = MissingRequirement(c))
            return DGError(
                "Primary Video Card Fails To Meet Minimum System Requirements\nDetails: %s",
                missing);
        // Mixed vertex processing is used when the card reports hardware transform and lighting or
        // a pure device; otherwise software processing is used.
        const DWORD behaviour =
            (c.DevCaps & (D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE))
                ? D3DCREATE_MIXED_VERTEXPROCESSING
                : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        // CreateDevice may write back into the parameters it gets, so it is given a copy and the
        // stored parameters stay as filled for later resets.
        D3DPRESENT_PARAMETERS pp = presentParameters;
        if (FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, behaviour,
                                          &pp, &device)) ||
            !device) {
            // Clearing the pointer keeps later checks of device from seeing a half-made device.
            device = nullptr;
            return DGError("Failure To Create Primary Direct3D Device");
        }
        // The caps go into the engine's struct, which ResetStageState reads for the number of
        // blend stages.
        if (FAILED(device->GetDeviceCaps(engine->GetD3DCaps())))
            return DGError("Failure to Retrieve Device Capabilities");
    }

    SetDeviceState();
    screenMode = full ? 1 : 2;
    // ShowCursor keeps a display counter; Kill shows the cursor again only if it is hidden.
    if (!engine->GetShowCursor()) ShowCursor(FALSE);
    deviceReady = true;

    // Created once, as a default-pool buffer through CreateVertexBuffer, so it sits in the list
    // that HandleLostDevice releases and recreates.
    if (!unitVBuffer) {
        long result = 0;
        unitVBuffer = CreateVertexBuffer(4, DGDirect3DStandardFVF, sizeof(DGDirect3DVertex), false,
                                         0, &result);
        if (!unitVBuffer)
            return DGError("Failure to Create Unit Vertex Buffer\nResult: %i",
                           static_cast<int>(result));
        if (!CreateUnitVBuffer()) return DGError("Failure to Fill Unit Vertex Buffer");
    }
    initialized = true;
    return DGError();
}

// Writes a unit square as a four-vertex triangle strip in the corner order (0,0), (1,0), (0,1),
// (1,1). Each corner's x and y also fill the two fields after the colour. Scaling the world matrix
// by w and h then covers a w by h rectangle, as ApplyGammaFade does. If needsFill is clear, no
// lock is taken; UnlockVertexBuffer clears it.
bool DGDirect3DObjects::CreateUnitVBuffer() {
    if (!unitVBuffer) return false;
    if (!unitVBuffer->needsFill) return true;
    void *data = LockVertexBuffer(unitVBuffer, 0);
    if (!data) return false;
    auto *v = static_cast<DGDirect3DVertex *>(data);
    const float xy[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; i++)
        v[i] =
            DGDirect3DVertex{xy[i][0], xy[i][1], 1, 0, 0, -1, 0xFFFFFFFF, xy[i][0], xy[i][1], 0, 0};
    UnlockVertexBuffer(unitVBuffer);
    return true;
}

// Recovers the device. While it is still lost, only not-ready is reported. Once it can be reset,
// every default-pool buffer and texture is released (system-memory and managed ones survive a
// reset), and streams and stages are unbound. The device is then reset with the stored parameters,
// the released resources are recreated with their old sizes and flags and marked needsFill for
// their owners to refill, and Initialize runs again.
DGError DGDirect3DObjects::HandleLostDevice() {
    if (!device) return DGError("No Device");
    const HRESULT level = device->TestCooperativeLevel();
    // A device still lost cannot be reset yet; it is not ready whatever the
    // flag said, so callers keep skipping frames until it can be.
    if (level == D3DERR_DEVICELOST) {
        deviceReady = false;
        return DGError("Device Not Ready");
    }
    if (level == D3DERR_DRIVERINTERNALERROR) return DGError("Internal Driver Error");

    deviceReady = false;
    // Only what was released here is recreated after the reset.
    std::vector<DGDirect3DVertexBuffer *> releasedBuffers;
    std::vector<DGDirect3DTexture *> releasedTextures;
    try {
        for (DGDirect3DVertexBuffer *vb : vertexBuffers)
            if (!vb->systemMemory && vb->buffer) {
                vb->buffer->Release();
                vb->buffer = nullptr;
                releasedBuffers.push_back(vb);
            }
        for (DGDirect3DTexture *t : textures)
            if (!t->managed && t->texture) {
                t->texture->Release();
                t->texture = nullptr;
                releasedTextures.push_back(t);
            }
    } catch (std::bad_alloc const &) {
        return DGError(DGErrorOutOfMemory);
    }
    ClearLastTextures();
    // Reset fails while the device still references default-pool resources, so stream 0 and all
    // eight stages are unbound first.
    device->SetStreamSource(0, nullptr, 0, 0);
    for (DWORD s = 0; s < 8; s++)
        device->SetTexture(s, nullptr);
    D3DPRESENT_PARAMETERS pp = presentParameters;
    const HRESULT hr = device->Reset(&pp);
    if (FAILED(hr)) return DGError("Device Reset Failed\nCode: %s", DXGetErrorString9A(hr));
    for (DGDirect3DVertexBuffer *vb : releasedBuffers) {
        IDirect3DVertexBuffer9 *b = nullptr;
        // If recreation fails, buffer stays null, and SetVBuffer and LockVertexBuffer then skip
        // this buffer.
        if (SUCCEEDED(device->CreateVertexBuffer(static_cast<UINT>(vb->count * vb->stride),
                                                 vb->usage, vb->fvf, D3DPOOL_DEFAULT, &b,
                                                 nullptr))) {
            vb->buffer = b;
            vb->needsFill = true;
        }
    }
    for (DGDirect3DTexture *t : releasedTextures) {
        IDirect3DTexture9 *tex = nullptr;
        // Recreated with one level in A8R8G8B8 and the stored usage. If this fails, texture stays
        // null, and SetTexture and LockTexture skip it.
        if (SUCCEEDED(device->CreateTexture(static_cast<UINT>(t->width),
                                            static_cast<UINT>(t->height), 1, t->usage,
                                            D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr))) {
            t->texture = tex;
            t->needsFill = true;
        }
    }
    // Cleared so that Initialize does not refuse as already initialized. direct3D still exists, so
    // the device creation block is skipped.
    initialized = false;
    if (Initialize().IsError()) {
        deviceReady = false;
        return DGError("Engine Initialization Failed");
    }
    return DGError();
}

// Tears down in dependency order: memory surfaces, then the unit buffer and any registered
// resources, then the device and the Direct3D object. created stays set, so a later Initialize can
// rebuild everything.
void DGDirect3DObjects::Kill() {
    RemoveAllMemorySurfaces();
    delete unitVBuffer;
    unitVBuffer = nullptr;
    // Owners normally let go of their resources before this; any left are
    // released here and their owners find them gone.
    while (!vertexBuffers.empty())
        delete vertexBuffers.back();
    // Each delete reaches Forget through the destructor, which erases the entry, so these loops
    // shrink the lists until they are empty.
    while (!textures.empty())
        delete textures.back();
    // Stream 0 is unbound before release so the device holds no reference to a buffer.
    if (device) {
        device->SetStreamSource(0, nullptr, 0, 0);
        device->Release();
        device = nullptr;
    }
    if (direct3D) {
        direct3D->Release();
        direct3D = nullptr;
    }
    CURSORINFO ci;
    std::memset(&ci, 0, sizeof(ci));
    ci.cbSize = sizeof(ci);
    // ShowCursor works on a counter, so TRUE is passed only when the cursor is hidden, undoing the
    // FALSE from Initialize.
    if (GetCursorInfo(&ci) && !(ci.flags & CURSOR_SHOWING)) ShowCursor(TRUE);
    ClearLastTextures();
    deviceReady = false;
    initialized = false;
}

// ---- Window and display ----

tagRECT DGDirect3DObjects::GetClientArea() {
    RECT r{0, 0, 0, 0};
    if (window) GetClientRect(window, &r);
    return r;
}

// Both corners of the client rectangle are converted to screen coordinates; with no window the
// result stays 0,0,0,0.
tagRECT DGDirect3DObjects::GetClientScreenArea() {
    RECT r = GetClientArea();
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    if (window) {
        ClientToScreen(window, &a);
        ClientToScreen(window, &b);
    }
    return RECT{a.x, a.y, b.x, b.y};
}

// A mode change goes through the lost-device path: the present parameters are refilled, then
// HandleLostDevice resets the device with them. Each call appends the matching rates to the
// engine's list again.
DGError DGDirect3DObjects::ChangeScreenMode() {
    if (!initialized) return DGError("Direct3D Objects Not Initialized");
    if (!deviceReady) return DGError("Device is Not Ready");
    FillPresentParameters(GetOptimalRefreshRate());
    DGError e = HandleLostDevice();
    if (e.IsError()) return DGError("Screen Mode Change Failure\nCause: %s", e.GetErrorMessage());
    return DGError();
}

DGError DGDirect3DObjects::ChangeRefreshRate(int hz) {
    if (!initialized) return DGError("Direct3D Objects Not Initialized");
    if (!deviceReady) return DGError("Device is Not Ready");
    FillPresentParameters(static_cast<unsigned int>(hz));
    DGError e = HandleLostDevice();
    if (e.IsError()) return DGError("Refresh Rate Change Failure\nCause: %s", e.GetErrorMessage());
    return DGError();
}

DGError DGDirect3DObjects::ChangeGammaRamp(unsigned short **) {
    if (!initialized) return DGError("Direct3D Objects Not Initialized");
    return DGError();
}

// Clamps to 0..1 and scales to 0..255, so 0.5 gives 127. NaN and negative values fail the test and
// give 0.
void DGDirect3DObjects::ChangeGammaFade(float f) {
    if (!(f >= 0)) {
        gammaFade = 0;
        return;
    }
    gammaFade = static_cast<unsigned char>(std::min(f, 1.0f) * 255);
}

// Draws the unit quad scaled to the full resolution, with colour and alpha both taken from the
// texture factor. That factor is black with alpha equal to the fade, blended by the source-alpha
// set-up from SetDeviceState, so a fade of 127 darkens the frame by about half. A fade of 0 draws
// nothing. The call has to fall inside the scene opened by BeginFrame, and it leaves the world
// transform and stage 0 changed for later draws.
DGError DGDirect3DObjects::ApplyGammaFade() {
    if (!initialized) return DGError("Direct3D Objects Not Initialized");
    if (!deviceReady || gammaFade == 0 || !unitVBuffer || !unitVBuffer->buffer) return DGError();
    SetVBuffer(0, unitVBuffer);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(gammaFade) << 24);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, static_cast<float>(engine->GetHorizResolution()),
                      static_cast<float>(engine->GetVertResolution()), 1);
    device->SetTransform(D3DTS_WORLD, &world);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    return DGError();
}

// While the device is not ready the whole frame is skipped; otherwise the back buffer is cleared
// first if the engine asks, then the scene opens.
void DGDirect3DObjects::BeginFrame() {
    if (!initialized || !deviceReady) return;
    if (engine->GetClearBackBuffer()) ClearScreen();
    device->BeginScene();
}

void DGDirect3DObjects::EndFrame() {
    if (!initialized || !deviceReady) return;
    device->EndScene();
    // On a lost device, deviceReady is cleared first and then set to whether the recovery
    // succeeded.
    if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) {
        deviceReady = false;
        deviceReady = !HandleLostDevice().IsError();
    }
}

void DGDirect3DObjects::ClearScreen() {
    if (!initialized || !deviceReady) return;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, engine->GetBackBufferColor(), 1.0f, 0);
}

// Sets the viewport to the rectangle, with negative values clamped to 0, and a pixel projection
// for it. The y axis is flipped so y grows downward from the top left; for height 480, y=0 maps to
// +1 and y=480 to -1. The view shift of -0.5 puts texel centres on pixel centres.
void DGDirect3DObjects::ClipToRect(int x, int y, int width, int height) {
    if (!device || !deviceReady) return;
    D3DVIEWPORT9 vp{static_cast<DWORD>(std::max(x, 0)),
                    static_cast<DWORD>(std::max(y, 0)),
                    static_cast<DWORD>(std::max(width, 0)),
                    static_cast<DWORD>(std::max(height, 0)),
                    0.0f,
                    1.0f};
    device->SetViewport(&vp);
    D3DXMATRIX projection, view, world;
    D3DXMatrixOrthoOffCenterLH(&projection, 0, static_cast<float>(width), 0,
                               static_cast<float>(height), 0, 1000);
    projection._22 = -projection._22;
    projection._42 = -projection._42;
    D3DXMatrixTranslation(&view, -0.5f, -0.5f, 0);
    D3DXMatrixIdentity(&world);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_WORLD, &world);
}

void DGDirect3DObjects::ClipToScreen() {
    ClipToRect(0, 0, engine->GetHorizResolution(), engine->GetVertResolution());
}

// An unknown viewport id leaves the clip unchanged.
void DGDirect3DObjects::ClipToViewport(int id) {
    DGViewPort *v = engine->GetViewPort(id);
    if (!v) return;
    tagRECT r = v->GetRect();
    ClipToRect(r.left, r.top, v->GetWidth(), v->GetHeight());
}

// ---- State cache ----

void DGDirect3DObjects::ClearLastTextures() {
    std::fill(std::begin(lastStream), std::end(lastStream), nullptr);
    std::fill(std::begin(lastFVF), std::end(lastFVF), 0ul);
    std::fill(std::begin(lastTexture), std::end(lastTexture), nullptr);
}

// Binds a vertex buffer to a stream unless it is already bound there; null stands for the unit
// quad. The FVF is set only when it differs from the one cached for this stream.
void DGDirect3DObjects::SetVBuffer(int stream, DGDirect3DVertexBuffer *vb) {
    if (!deviceReady || stream < 0 || stream >= 16) return;
    if (!vb) vb = unitVBuffer;
    if (!vb || !vb->buffer || vb->buffer == lastStream[stream]) return;
    if (vb->fvf != lastFVF[stream]) {
        device->SetFVF(static_cast<DWORD>(vb->fvf));
        lastFVF[stream] = vb->fvf;
    }
    device->SetStreamSource(static_cast<UINT>(stream), vb->buffer, 0,
                            static_cast<UINT>(vb->stride));
    lastStream[stream] = vb->buffer;
}

// Null textures are skipped, so no stage can be unbound through here; only ClearLastTextures
// empties the cache.
void DGDirect3DObjects::SetTexture(int stage, DGDirect3DTexture *t) {
    if (!deviceReady || stage < 0 || stage >= 8 || !t || !t->texture ||
        t->texture == lastTexture[stage])
        return;
    device->SetTexture(static_cast<DWORD>(stage), t->texture);
    lastTexture[stage] = t->texture;
}

// ---- Vertex buffers and textures ----

DGDirect3DVertexBuffer *
DGDirect3DObjects::CreateVertexBuffer(unsigned long count, unsigned long fvf, unsigned long stride,
                                      bool systemMemory, unsigned long usage, long *result) {
    // The result codes are 0 on success, -1 when no device is ready, -2 when the wrapper cannot be
    // allocated or registered, and otherwise the device's HRESULT.
    long ignored = 0;
    if (!result) result = &ignored;
    if (!deviceReady || !device) {
        *result = -1;
        return nullptr;
    }
    // The device takes the length as 32 bits; a larger buffer is refused.
    const unsigned long long length = static_cast<unsigned long long>(count) * stride;
    if (count == 0 || stride == 0 || length > 0x7FFFFFFFull) {
        *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    // Dynamic buffers always go to the default pool. Every buffer is write-only, and system-memory
    // buffers also get software processing. A count of 4 with a stride of 32 asks for 128 bytes.
    if (usage & D3DUSAGE_DYNAMIC) systemMemory = false;
    usage |= D3DUSAGE_WRITEONLY;
    if (systemMemory) usage |= D3DUSAGE_SOFTWAREPROCESSING;
    IDirect3DVertexBuffer9 *b = nullptr;
    const HRESULT hr = device->CreateVertexBuffer(
        static_cast<UINT>(length), static_cast<DWORD>(usage), static_cast<DWORD>(fvf),
        systemMemory ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT, &b, nullptr);
    if (FAILED(hr) || !b) {
        *result = hr;
        return nullptr;
    }
    auto *vb = new (std::nothrow) DGDirect3DVertexBuffer(
        b, static_cast<int>(count), fvf, static_cast<int>(stride), systemMemory, usage);
    if (!vb) {
        b->Release();
        *result = -2;
        return nullptr;
    }
    // If registration fails, deleting vb releases b through the destructor. The container is not
    // set yet, so Forget is not called.
    try {
        vertexBuffers.push_back(vb);
    } catch (std::bad_alloc const &) {
        delete vb;
        *result = -2;
        return nullptr;
    }
    vb->SetContainer(this);
    *result = 0;
    return vb;
}

// Returns the buffer locked over its whole length; the caller unlocks it with UnlockVertexBuffer,
// which also clears needsFill. If the lock fails, the new buffer is deleted.
DGDirect3DVertexBuffer *DGDirect3DObjects::CreateAndLockVertexBuffer(unsigned long count,
                                                                     void **data, unsigned long fvf,
                                                                     unsigned long stride,
                                                                     bool systemMemory,
                                                                     unsigned long usage) {
    if (!data) return nullptr;
    DGDirect3DVertexBuffer *vb =
        CreateVertexBuffer(count, fvf, stride, systemMemory, usage, nullptr);
    if (!vb) return nullptr;
    if (FAILED(vb->buffer->Lock(0, 0, data, 0))) {
        delete vb;
        return nullptr;
    }
    return vb;
}

void *DGDirect3DObjects::LockVertexBuffer(DGDirect3DVertexBuffer *vb, unsigned long flags) {
    if (!deviceReady || !vb || !vb->buffer) return nullptr;
    // Dynamic buffers are always locked with discard, so the caller has to rewrite their contents
    // in full.
    if (vb->usage & D3DUSAGE_DYNAMIC) flags |= D3DLOCK_DISCARD;
    void *data = nullptr;
    if (FAILED(vb->buffer->Lock(0, 0, &data, static_cast<DWORD>(flags)))) return nullptr;
    return data;
}

void DGDirect3DObjects::UnlockVertexBuffer(DGDirect3DVertexBuffer *vb) {
    if (!deviceReady || !vb || !vb->buffer) return;
    vb->buffer->Unlock();
    vb->needsFill = false;
}

// Textures that are not render targets go to the managed pool, which survives a reset. Render
// targets go to the default pool and are recreated by HandleLostDevice. Odd sizes are rounded up
// and stored that way, so 33 x 17 becomes 34 x 18.
DGDirect3DTexture *DGDirect3DObjects::CreateTexture(int width, int height, bool,
                                                    unsigned long usage, unsigned long,
                                                    D3DFORMAT format) {
    // The upper bound keeps the round-up below from overflowing int.
    if (!deviceReady || !device || width <= 0 || height <= 0 || width >= 0x7FFFFFFF ||
        height >= 0x7FFFFFFF)
        return nullptr;
    // Even sizes keep bilinear filtering of scaled quads symmetric.
    width += width & 1;
    height += height & 1;
    const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    IDirect3DTexture9 *t = nullptr;
    if (FAILED(device->CreateTexture(
            static_cast<UINT>(width), static_cast<UINT>(height), 1, static_cast<DWORD>(usage),
            format, renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &t, nullptr)) ||
        !t)
        return nullptr;
    auto *tex = new (std::nothrow) DGDirect3DTexture(t, !renderTarget, usage);
    if (!tex) {
        t->Release();
        return nullptr;
    }
    tex->width = width;
    tex->height = height;
    try {
        textures.push_back(tex);
    } catch (std::bad_alloc const &) {
        delete tex;
        return nullptr;
    }
    tex->SetContainer(this);
    return tex;
}

// Always A8R8G8B8. The texture is returned with level 0 locked and its pointer and pitch in
// *locked; if the lock fails, the texture is deleted.
DGDirect3DTexture *DGDirect3DObjects::CreateAndLockTexture(int width, int height,
                                                           D3DLOCKED_RECT *locked,
                                                           unsigned long usage, unsigned long) {
    if (!locked) return nullptr;
    DGDirect3DTexture *t = CreateTexture(width, height, false, usage, 0, D3DFMT_A8R8G8B8);
    if (!t) return nullptr;
    if (FAILED(t->texture->LockRect(0, locked, nullptr, 0))) {
        delete t;
        return nullptr;
    }
    return t;
}

// The returned pointer is to one member that the next LockTexture overwrites, so callers copy what
// they need before locking again.
D3DLOCKED_RECT *DGDirect3DObjects::LockTexture(DGDirect3DTexture *t) {
    if (!deviceReady || !t || !t->texture) return nullptr;
    if (FAILED(t->texture->LockRect(0, &lockedRect, nullptr, 0))) return nullptr;
    return &lockedRect;
}

void DGDirect3DObjects::UnlockTexture(DGDirect3DTexture *t) {
    if (!deviceReady || !t || !t->texture) return;
    t->texture->UnlockRect(0);
    // PreLoad asks Direct3D to upload a managed texture now rather than at its first use.
    t->texture->PreLoad();
    t->needsFill = false;
}

// ---- Memory surfaces ----

DGDirect3DMemorySurface *DGDirect3DObjects::CreateMemorySurface(int id, int width, int height,
                                                                bool user) {
    // memorySurfaces is kept in Sort order so that lookups are binary searches. A surface already
    // present with the same id and user flag makes this return null, as does a failed allocation.
    if (GetMemorySurface(id, user)) return nullptr;
    auto *s = new (std::nothrow) DGDirect3DMemorySurface(id, width, height, user);
    if (!s) return nullptr;
    if (!s->bits) {
        delete s;
        return nullptr;
    }
    auto at = std::lower_bound(memorySurfaces.begin(), memorySurfaces.end(), s,
                               [](DGDirect3DMemorySurface *a, DGDirect3DMemorySurface *b) {
                                   return DGDirect3DMemorySurface::Sort(a, b) < 0;
                               });
    try {
        memorySurfaces.insert(at, s);
    } catch (std::bad_alloc const &) {
        delete s;
        return nullptr;
    }
    if (user) userSurfaceCount++;
    return s;
}

DGDirect3DMemorySurface *DGDirect3DObjects::GetMemorySurface(int id, bool user) {
    DGDirect3DMemorySurface key(id, user);
    auto at = std::lower_bound(memorySurfaces.begin(), memorySurfaces.end(), &key,
                               [](DGDirect3DMemorySurface *a, DGDirect3DMemorySurface *b) {
                                   return DGDirect3DMemorySurface::Sort(a, b) < 0;
                               });
    // lower_bound finds the first surface not ordered before the key; it matches only if Sort
    // calls the two equal.
    if (at == memorySurfaces.end() || DGDirect3DMemorySurface::Sort(*at, &key) != 0) return nullptr;
    return *at;
}

bool DGDirect3DObjects::RemoveMemorySurface(int id, bool user) {
    DGDirect3DMemorySurface *s = GetMemorySurface(id, user);
    if (!s) return false;
    // The binary search has already found s, so erasing by pointer always finds an entry.
    memorySurfaces.erase(std::find(memorySurfaces.begin(), memorySurfaces.end(), s));
    if (user) userSurfaceCount--;
    delete s;
    return true;
}

// Deletes every surface, user or not, and resets the user count to match.
void DGDirect3DObjects::RemoveAllMemorySurfaces() {
    for (DGDirect3DMemorySurface *s : memorySurfaces)
        delete s;
    memorySurfaces.clear();
    userSurfaceCount = 0;
}

void DGDirect3DObjects::BlitTile(void *dst, int dstPitch, void const *src, int srcPitch,
                                 void const *alphaMask, int width, int height, int bitsPerPixel,
                                 unsigned char const *palette, int paletteEntries,
                                 unsigned int colorKey) {
    // transparent holds only the latest tile blit's result and is overwritten by each call.
    transparent = DGTextureBlitTile(dst, dstPitch, src, srcPitch, alphaMask, width, height,
                                    bitsPerPixel, palette, paletteEntries, colorKey);
}

void DGDirect3DObjects::BlitOther(void *dst, int dstPitch, void const *src, int srcPitch, int x,
                                  int y, int width, int height, bool bleed, int textureWidth,
                                  int textureHeight, unsigned int colorKey,
                                  DGDirect3DBlitMode mode) {
    DGTextureBlitOther(dst, dstPitch, src, srcPitch, x, y, width, height, bleed, textureWidth,
                       textureHeight, colorKey, mode);
}

// ---- Screen capture ----

DGError DGDirect3DObjects::ScreenCapture(char *file) {
    if (!initialized) return DGError("Direct3D Not Initialized");
    // A lost device shows nothing that could be captured; saying so beats a
    // success that leaves no file behind.
    if (!deviceReady || !device)
        return DGError("Failed to Capture the Screen\nCause: The Direct3D Device Is Lost");
    if (!file) return DGError("Failed to Save Screen Capture to File");
    int width = engine->GetHorizResolution(), height = engine->GetVertResolution();
    // In windowed mode the capture surface is the size of the desktop, because GetFrontBufferData
    // copies the whole screen rather than just the window.
    if (!engine->GetFullScreenMode()) {
        RECT d{0, 0, 0, 0};
        GetClientRect(GetDesktopWindow(), &d);
        width = d.right - d.left;
        height = d.bottom - d.top;
    }
    IDirect3DSurface9 *surface = nullptr;
    if (width <= 0 || height <= 0 ||
        FAILED(device->CreateOffscreenPlainSurface(static_cast<UINT>(width),
                                                   static_cast<UINT>(height), D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, &surface, nullptr)) ||
        !surface)
        return DGError("Failed to Create System Memory Surface");
    DGError result;
    if (FAILED(device->GetFrontBufferData(0, surface)))
        result = DGError("Failed to Copy Front Buffer Data to System Memory");
    else if (FAILED(D3DXSaveSurfaceToFileA(file, D3DXIFF_PNG, surface, nullptr, nullptr)))
        result = DGError("Failed to Save Screen Capture to File");
    // Once the surface exists, it is released on every path, whether the copy and save succeeded
    // or not.
    surface->Release();
    return result;
}
