// The device: Direct3D's state machine over the GL renderer. Vertices are read
// from the bound vertex buffer when DrawPrimitive is called, transformed on
// the CPU by world x view x projection (and by each stage's texture transform)
// and appended to the renderer's batch, so that a new world matrix per quad
// does not cost a GL draw call.
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/internal/D3D9Objects.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/window/DGPlatformWindow.h"

namespace dg2d::d3d9 {

namespace {

// Eight texture stages and sixteen samplers bound the indices the setters accept and the loops in
// ResetStates, DropBindings and HeldOnlyByBindings.
constexpr int kTextureStages = 8, kSamplers = 16;

// Render states are DWORDs, so a float-valued state such as the point size is stored as the
// float's raw bits, not as the rounded integer: 1.0f is kept as its bit pattern, not as 1.
DWORD BitsOf(float f) {
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Gives a plain D3DMATRIX identity, used to reset the world, view and projection matrices and each
// texture matrix.
D3DMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Maps one Direct3D blend factor to GL. The alpha flag matters only for the blend-factor cases: it
// picks the constant-alpha form, so the alpha half of a blend reads the constant's alpha rather
// than its colour.
GLenum BlendFactor(DWORD b, bool alpha) {
    switch (b) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return alpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return alpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    }
    // Any value not listed above falls back to GL_ONE.
    return GL_ONE;
}

// D3DBLENDOP_ADD and any unlisted operation both give GL_FUNC_ADD.
GLenum BlendOp(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// The "both" factors set the destination too.
void Blend(DWORD src, DWORD dst, bool alpha, GLenum *s, GLenum *d) {
    // The dst argument is ignored for these two: BOTHINVSRCALPHA gives source 1-srcA and
    // destination srcA, whatever dst holds.
    if (src == D3DBLEND_BOTHSRCALPHA) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
    } else {
        *s = BlendFactor(src, alpha);
        *d = BlendFactor(dst, alpha);
    }
}

// Relies on the operation values between SELECTARG1 and BLENDCURRENTALPHA being contiguous;
// D3DTOP_DISABLE and every operation above that range count as unsupported.
bool SupportedOp(DWORD op) {
    return op >= D3DTOP_SELECTARG1 && op <= D3DTOP_BLENDCURRENTALPHA;
}

// Gives how many vertices a draw reads and sets kind to the GL primitive the expanded vertices
// form. A line strip is laid out as separate lines, and strips and fans as separate triangles. The
// 64-bit result keeps large counts from wrapping. Example: 10 triangles read 30 vertices as a list
// but 12 as a strip or fan. An unknown type returns 0 and leaves kind as it was.
uint64_t VertexCount(D3DPRIMITIVETYPE type, UINT primitives, Primitive *kind) {
    switch (type) {
    case D3DPT_POINTLIST:
        *kind = Primitive::Points;
        return primitives;
    case D3DPT_LINELIST:
        *kind = Primitive::Lines;
        return uint64_t(primitives) * 2;
    case D3DPT_LINESTRIP:
        *kind = Primitive::Lines;
        return uint64_t(primitives) + 1;
    case D3DPT_TRIANGLELIST:
        *kind = Primitive::Triangles;
        return uint64_t(primitives) * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        *kind = Primitive::Triangles;
        return uint64_t(primitives) + 2;
    default:
        return 0;
    }
}

} // namespace

// The device counts itself in liveObjects and holds a reference on its Direct3D object until the
// destructor. ResetStates runs here before params is set, and ApplyParameters runs it again during
// Init, so the viewport then covers the real back buffer.
Device::Device(Direct3D *direct3D, HWND w, DWORD b) : d3d(direct3D), window(w), behavior(b) {
    ++liveObjects;
    d3d->AddRef();
    ResetStates();
}

Device::~Device() {
    renderer.reset(); // its GL objects go while the context is there
    context.reset();
    // Full screen is left only if this device entered it and the window still exists.
    if (enteredFullScreen && dg2d::window::IsLive(window)) window->LeaveFullScreen();
    d3d->Release();
    --liveObjects;
}

// The steps run in order: GL context, renderer, back buffer, caps, caps filter, then the
// presentation parameters. A failure returns at once and leaves the partial objects to the
// destructor. The texture size in the caps is the GL limit clamped to 8192, so a GL limit of 16384
// reports 8192.
HRESULT Device::Init(const D3DPRESENT_PARAMETERS &pp, bool preferSurfaceless, bool preferES) {
    context = GLContext::Create(window, preferSurfaceless, preferES);
    if (!context) return D3DERR_NOTAVAILABLE;
    renderer.reset(new (std::nothrow) GLRenderer(context.get()));
    if (!renderer) return E_OUTOFMEMORY;
    if (!renderer->Init(int(pp.BackBufferWidth), int(pp.BackBufferHeight),
                        pp.BackBufferFormat == D3DFMT_A8R8G8B8))
        return D3DERR_NOTAVAILABLE;
    FillCaps(&caps, DWORD(std::min<GLint>(renderer->MaxTextureSize(), 8192)));
    ApplyCapsFilter(&caps);
    return ApplyParameters(pp);
}

// The full-screen switch comes before params is stored, so a failed EnterFullScreen keeps the old
// parameters. IMMEDIATE presentation gets swap interval 0 and every other interval gets 1. The
// closing ResetStates drops bindings and restores default states, as a Direct3D reset does.
HRESULT Device::ApplyParameters(const D3DPRESENT_PARAMETERS &pp) {
    if (!dg2d::window::IsLive(window)) return D3DERR_INVALIDCALL;
    if (!pp.Windowed) {
        if (!window->EnterFullScreen(int(pp.BackBufferWidth), int(pp.BackBufferHeight)))
            return D3DERR_NOTAVAILABLE;
        enteredFullScreen = true;
    } else if (enteredFullScreen) {
        window->LeaveFullScreen();
        enteredFullScreen = false;
    }
    context->SetSwapInterval(pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    params = pp;
    ResetStates();
    return D3D_OK;
}

// Bindings are dropped first so that textures and the stream are released. Every render state is
// then zeroed and the Direct3D defaults are written over that. Stage 0 modulates its texture with
// the current colour and takes its alpha from the texture; every later stage is disabled. All
// dirty flags are set so the next Prepare rebuilds everything.
void Device::ResetStates() {
    DropBindings();
    std::fill(std::begin(renderStates), std::end(renderStates), 0);
    DWORD *rs = renderStates;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = BitsOf(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (int s = 0; s < kTextureStages; ++s) {
        DWORD *t = stageStates[s];
        // 33 entries per stage because SetTextureStageState accepts types 1 to 32; the sampler
        // rows below have 14 entries for types 1 to 13.
        std::fill(t, t + 33, 0);
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = DWORD(s);
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (int s = 0; s < kSamplers; ++s) {
        DWORD *p = samplerStates[s];
        std::fill(p, p + 14, 0);
        p[D3DSAMP_ADDRESSU] = p[D3DSAMP_ADDRESSV] = p[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        p[D3DSAMP_MAGFILTER] = p[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        p[D3DSAMP_MAXANISOTROPY] = 1;
    }
    world = view = projection = Identity();
    for (auto &m : textureMatrices)
        m = Identity();
    // The viewport spans the whole back buffer with depth 0 to 1.
    viewport = D3DVIEWPORT9{0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    fvf = 0;
    // Software processing follows the creation flag on every reset.
    softwareProcessing = (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    stateDirty = matrixDirty = cameraDirty = layoutDirty = true;
    inScene = false;
}

// References ----------------------------------------------------------------------

HRESULT Device::QueryInterface(REFIID riid, void **object) {
    // Only IID_IDirect3DDevice9 matches. Any other IID, IUnknown included, returns E_NOINTERFACE
    // with *object left null.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (std::memcmp(&riid, &IID_IDirect3DDevice9, sizeof(IID)) != 0) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirect3DDevice9 *>(this);
    return D3D_OK;
}

// When the host's last reference goes, bindings are dropped with dropping set. This stops a
// texture release that unregisters the last resource from deleting the device in the middle of
// DropBindings. DestroyIfUnused then deletes the device only if no resources remain; otherwise the
// last Unregister deletes it.
ULONG Device::Release() {
    ULONG left = --refs;
    if (left == 0) {
        // The host is done: what only the device still holds can go.
        dropping = true;
        DropBindings();
        dropping = false;
        DestroyIfUnused();
    }
    return left;
}

void Device::DestroyIfUnused() {
    // Deletion needs three things together: no host references, no live resources, and no drop in
    // progress.
    if (refs == 0 && resourceCount == 0 && !dropping) delete this;
}

// Resources form an intrusive doubly linked list pushed at the head. resourceCount tracks its
// length for DestroyIfUnused, and Reset walks the list.
void Device::Register(ResourceState *r) {
    r->next = resources;
    if (resources) resources->prev = r;
    resources = r;
    ++resourceCount;
}

// The device may be deleted at the end of this call, so a caller must not touch it afterwards.
void Device::Unregister(ResourceState *r) {
    if (r->prev) r->prev->next = r->next;
    if (r->next) r->next->prev = r->prev;
    if (resources == r) resources = r->next;
    --resourceCount;
    DestroyIfUnused();
}

// wasDropping restores the flag, so a call nested inside Release keeps dropping set until Release
// clears it. stateDirty makes the next Prepare see the empty stages.
void Device::DropBindings() {
    // Released after clearing, as a release may end the device's last resource.
    Texture *oldTextures[kTextureStages];
    std::copy(std::begin(textures), std::end(textures), oldTextures);
    std::fill(std::begin(textures), std::end(textures), nullptr);
    VertexBuffer *oldStream = stream;
    stream = nullptr;
    streamOffset = streamStride = 0;
    bool wasDropping = dropping;
    dropping = true;
    for (Texture *t : oldTextures)
        if (t) {
            --t->bindings;
            t->Release();
        }
    if (oldStream) {
        --oldStream->bindings;
        oldStream->Release();
    }
    dropping = wasDropping;
    stateDirty = true;
}

// Device state -----------------------------------------------------------------------

HRESULT Device::TestCooperativeLevel() {
    // A lost device answers DEVICELOST for lostLeft more queries and then moves to NotReset, where
    // it stays until Reset succeeds. Example: with lostLeft 2, two calls return DEVICELOST and the
    // third returns DEVICENOTRESET.
    if (health == Health::Lost) {
        if (lostLeft > 0) {
            --lostLeft;
            return D3DERR_DEVICELOST;
        }
        health = Health::NotReset;
    }
    return health == Health::NotReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9 **out) {
    if (!out) return D3DERR_INVALIDCALL;
    // The caller receives its own reference, as COM getters require.
    d3d->AddRef();
    *out = d3d;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9 *out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = caps;
    return D3D_OK;
}

// Reset is refused while still lost or inside a scene. It is also refused while the host holds any
// default-pool resource beyond the device's own bindings. Example: a default-pool texture with
// refs 2 and bindings 1 is still held by the host, so Reset fails and the device stays NotReset.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS *parameters) {
    if (!parameters) return D3DERR_INVALIDCALL;
    if (health == Health::Lost && lostLeft > 0) return D3DERR_DEVICELOST;
    if (inScene) return D3DERR_INVALIDCALL;
    // A failed reset leaves the device waiting for another.
    auto fail = [&](HRESULT hr) {
        health = Health::NotReset;
        return hr;
    };
    for (ResourceState *r = resources; r; r = r->next)
        if (r->pool == D3DPOOL_DEFAULT && r->refs > r->bindings) return fail(D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS pp = *parameters;
    if (!dg2d::window::IsLive(window)) return fail(D3DERR_INVALIDCALL);
    if (HRESULT hr = PrepareParameters(&pp, window); FAILED(hr)) return fail(hr);
    // Batched vertices are drawn with the old textures before the bindings go.
    renderer->Flush();
    DropBindings();
    // The back buffer is resized only when its width, height or format changes.
    if ((int(pp.BackBufferWidth) != renderer->Width() ||
         int(pp.BackBufferHeight) != renderer->Height() ||
         pp.BackBufferFormat != params.BackBufferFormat) &&
        !renderer->Resize(int(pp.BackBufferWidth), int(pp.BackBufferHeight),
                          pp.BackBufferFormat == D3DFMT_A8R8G8B8))
        return fail(D3DERR_NOTAVAILABLE);
    if (HRESULT hr = ApplyParameters(pp); FAILED(hr)) return fail(hr);
    *parameters = pp;
    // Only a full success returns the device to Ok.
    health = Health::Ok;
    return D3D_OK;
}

// A world change marks only the combined matrix dirty, since the camera product of view,
// projection and the GL fix does not depend on it. View and projection changes mark both dirty.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (int(state)) {
    case D3DTS_WORLD:
        world = *matrix;
        matrixDirty = true;
        return D3D_OK;
    case D3DTS_VIEW:
        view = *matrix;
        matrixDirty = cameraDirty = true;
        return D3D_OK;
    case D3DTS_PROJECTION:
        projection = *matrix;
        matrixDirty = cameraDirty = true;
        return D3D_OK;
    }
    // The range check relies on the eight texture transform values being consecutive.
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        // Read per vertex, so no derived state changes.
        textureMatrices[state - D3DTS_TEXTURE0] = *matrix;
        return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    switch (int(state)) {
    case D3DTS_WORLD:
        *matrix = world;
        return D3D_OK;
    case D3DTS_VIEW:
        *matrix = view;
        return D3D_OK;
    case D3DTS_PROJECTION:
        *matrix = projection;
        return D3D_OK;
    }
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        *matrix = textureMatrices[state - D3DTS_TEXTURE0];
        return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

// The sums are taken in 64 bits so X plus Width cannot wrap. The negated comparisons also reject
// NaN depths. Example: with a 640-wide back buffer, X 600 and Width 50 give 650, so the viewport
// is rejected. All three flags are set because the GL viewport sits in the draw state and the
// camera fix uses the viewport size.
HRESULT Device::SetViewport(const D3DVIEWPORT9 *v) {
    if (!v) return D3DERR_INVALIDCALL;
    // Inside the back buffer, as Direct3D requires.
    if (uint64_t(v->X) + v->Width > params.BackBufferWidth ||
        uint64_t(v->Y) + v->Height > params.BackBufferHeight || !(v->MinZ >= 0.0f) ||
        !(v->MaxZ <= 1.0f) || !(v->MinZ <= v->MaxZ))
        return D3DERR_INVALIDCALL;
    viewport = *v;
    stateDirty = matrixDirty = cameraDirty = true;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9 *v) {
    if (!v) return D3DERR_INVALIDCALL;
    *v = viewport;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // The 256 slots cover every render-state index; an unchanged value returns early without
    // dirtying anything.
    if (state < 0 || state >= 256) return D3DERR_INVALIDCALL;
    if (renderStates[state] == value) return D3D_OK;
    renderStates[state] = value;
    // The texture factor travels with each vertex.
    if (state != D3DRS_TEXTUREFACTOR) stateDirty = true;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) {
    if (state < 0 || state >= 256 || !value) return D3DERR_INVALIDCALL;
    *value = renderStates[state];
    return D3D_OK;
}

// Counts distinct bound objects whose every reference comes from a device binding. The inner scan
// counts a texture bound on several stages only once. Example: one texture on stages 0 and 1 with
// refs 2 and bindings 2 counts 1. The stream adds one more under the same rule.
int Device::HeldOnlyByBindings() const {
    int n = 0;
    for (int i = 0; i < kTextureStages; i++) {
        Texture *t = textures[i];
        bool seen = false;
        for (int k = 0; k < i; k++)
            seen |= textures[k] == t;
        n += t && !seen && t->refs == t->bindings;
    }
    return n + (stream && stream->refs == stream->bindings);
}

// Textures from another device and system-memory or scratch textures are refused. The new texture
// gains its reference and binding before the old one loses its own, and the old Release comes last
// because it may end the old texture. bindings lets Reset and HeldOnlyByBindings tell the device's
// references apart from the host's.
HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9 *base) {
    if (stage >= DWORD(kTextureStages)) return D3DERR_INVALIDCALL;
    auto *texture = static_cast<Texture *>(base);
    if (texture && (texture->device != this || texture->pool == D3DPOOL_SYSTEMMEM ||
                    texture->pool == D3DPOOL_SCRATCH))
        return D3DERR_INVALIDCALL;
    if (textures[stage] == texture) return D3D_OK;
    if (texture) {
        texture->AddRef();
        ++texture->bindings;
    }
    Texture *old = textures[stage];
    textures[stage] = texture;
    stateDirty = true;
    if (old) {
        --old->bindings;
        old->Release();
    }
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9 **out) {
    if (stage >= DWORD(kTextureStages) || !out) return D3DERR_INVALIDCALL;
    *out = textures[stage];
    // An empty stage yields null; a bound texture gets a reference for the caller.
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= DWORD(kTextureStages) || type < 1 || type > 32) return D3DERR_INVALIDCALL;
    if (stageStates[stage][type] == value) return D3D_OK;
    stageStates[stage][type] = value;
    // Coordinate index and transform flags only change how vertices pick and transform
    // coordinates, so they mark the layout dirty; every other stage state changes the GL draw
    // state. Either flag makes Prepare rebuild both.
    if (type == D3DTSS_TEXCOORDINDEX || type == D3DTSS_TEXTURETRANSFORMFLAGS)
        layoutDirty = true;
    else
        stateDirty = true;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) {
    if (stage >= DWORD(kTextureStages) || type < 1 || type > 32 || !value)
        return D3DERR_INVALIDCALL;
    *value = stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    // Types 1 to 13 match the 14-entry sampler rows filled in ResetStates.
    if (sampler >= DWORD(kSamplers) || type < 1 || type > 13) return D3DERR_INVALIDCALL;
    if (samplerStates[sampler][type] == value) return D3D_OK;
    samplerStates[sampler][type] = value;
    stateDirty = true;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) {
    if (sampler >= DWORD(kSamplers) || type < 1 || type > 13 || !value) return D3DERR_INVALIDCALL;
    *value = samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
    // Both modes give the same results here.
    softwareProcessing = software ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD value) {
    // The layout is re-decoded only when the FVF actually changes.
    if (fvf != value) layoutDirty = true;
    fvf = value;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD *out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT index, IDirect3DVertexBuffer9 *buffer, UINT offset,
                                UINT stride) {
    // Only stream 0 exists. The offset and stride are stored before the same-buffer early return,
    // so rebinding one buffer still updates them. References follow the same order as in
    // SetTexture.
    if (index != 0) return D3DERR_INVALIDCALL;
    auto *vb = static_cast<VertexBuffer *>(buffer);
    if (vb && vb->device != this) return D3DERR_INVALIDCALL;
    streamOffset = offset;
    streamStride = stride;
    if (vb == stream) return D3D_OK;
    if (vb) {
        vb->AddRef();
        ++vb->bindings;
    }
    VertexBuffer *old = stream;
    stream = vb;
    if (old) {
        --old->bindings;
        old->Release();
    }
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT index, IDirect3DVertexBuffer9 **buffer, UINT *offset,
                                UINT *stride) {
    if (index != 0 || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
    *buffer = stream;
    // The caller gets its own reference when a buffer is bound.
    if (stream) stream->AddRef();
    *offset = streamOffset;
    *stride = streamStride;
    return D3D_OK;
}

// Resources ------------------------------------------------------------------------

namespace {

// Makes a resource and its memory; out gets it on success.
template <class R, class I, class... Args> HRESULT Make(I **out, Args &&...args) {
    // FailResourceNow can force a creation failure before anything is allocated. If Allocate
    // fails, the new object is released and *out keeps the null each caller wrote beforehand.
    if (FailResourceNow()) return D3DERR_OUTOFVIDEOMEMORY;
    auto *r = new (std::nothrow) R(std::forward<Args>(args)...);
    if (!r) return E_OUTOFMEMORY;
    if (!r->Allocate()) {
        r->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = r;
    return D3D_OK;
}

} // namespace

// Only single-level 32-bit ARGB or XRGB textures within the caps size are made. Depth-stencil use,
// render targets outside the default pool, and dynamic managed textures are refused. Example:
// levels 2 is invalid, while 0 and 1 both give one level.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9 **out, HANDLE *shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // One level only: no mipmaps are made (0, "all levels", gives that one).
    if (shared || width == 0 || height == 0 || levels > 1) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    if (pool > D3DPOOL_SCRATCH || (usage & D3DUSAGE_DEPTHSTENCIL) ||
        ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    if (width > caps.MaxTextureWidth || height > caps.MaxTextureHeight) return D3DERR_INVALIDCALL;
    return Make<Texture>(out, this, pool, width, height, format, usage);
}

// 1u << 28 is 268435456 bytes. When the FVF decodes, the buffer must hold at least one vertex: a
// 24-byte vertex format with length 16 is refused. An FVF that does not decode is not checked
// here.
HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvfFormat, D3DPOOL pool,
                                   IDirect3DVertexBuffer9 **out, HANDLE *shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Limits one buffer to 256 MiB; a vertex buffer of a whole level is far less.
    if (shared || length == 0 || length > (1u << 28)) return D3DERR_INVALIDCALL;
    if (pool > D3DPOOL_SYSTEMMEM || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    VertexLayout l;
    if (fvfFormat && DecodeFVF(fvfFormat, &l) && length < l.size) return D3DERR_INVALIDCALL;
    return Make<VertexBuffer>(out, this, pool, length, usage, fvfFormat);
}

// Surfaces are capped at 16384 a side and refused in the managed pool.
HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9 **out, HANDLE *shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (shared || width == 0 || height == 0 || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    if ((format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) || pool == D3DPOOL_MANAGED ||
        pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    return Make<Surface>(out, this, pool, width, height, format);
}

// Frames -----------------------------------------------------------------------------

HRESULT Device::BeginScene() {
    // Scenes do not nest. DrawPrimitive needs an open scene, while Reset and Present refuse to run
    // inside one.
    if (inScene) return D3DERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene) return D3DERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
}

// Only the target can be cleared. Each rectangle is clipped to the viewport and turned into GL's
// bottom-up rows. Example: with a renderer height of 480, a rectangle from top 10 to bottom 50
// becomes GL y 430 with height 40. A count of 0 clears the whole viewport, and rectangles that
// clip to nothing are skipped. 0xF writes all four channels.
HRESULT Device::Clear(DWORD count, const RECT *rects, DWORD flags, D3DCOLOR color, float, DWORD) {
    // There is no depth or stencil buffer to clear.
    if (flags != D3DCLEAR_TARGET || (count && !rects)) return D3DERR_INVALIDCALL;
    if (!Drawing()) return D3D_OK;
    const LONG vx0 = LONG(viewport.X), vy0 = LONG(viewport.Y);
    const LONG vx1 = vx0 + LONG(viewport.Width), vy1 = vy0 + LONG(viewport.Height);
    std::vector<std::array<GLint, 4>> areas;
    const RECT whole{vx0, vy0, vx1, vy1};
    const DWORD n = count ? count : 1;
    for (DWORD i = 0; i < n; ++i) {
        const RECT &r = count ? rects[i] : whole;
        LONG x0 = std::max(r.left, vx0), y0 = std::max(r.top, vy0);
        LONG x1 = std::min(r.right, vx1), y1 = std::min(r.bottom, vy1);
        if (x0 >= x1 || y0 >= y1) continue;
        try {
            areas.push_back(
                {GLint(x0), GLint(renderer->Height() - y1), GLint(x1 - x0), GLint(y1 - y0)});
        } catch (std::bad_alloc const &) {
            return E_OUTOFMEMORY;
        }
    }
    renderer->Clear(areas, color, 0xF);
    return D3D_OK;
}

HRESULT Device::Present(const RECT *sourceRect, const RECT *destRect, HWND override,
                        const RGNDATA *) {
    if (inScene || (override && override != window)) return D3DERR_INVALIDCALL;
    if (health != Health::Ok) return D3DERR_DEVICELOST;
    // loseAtPresent counts presents down. When it reaches zero the batch is flushed, the device
    // turns Lost, and lostLeft is loaded from lostQueries for TestCooperativeLevel.
    if (loseAtPresent > 0 && --loseAtPresent == 0) {
        renderer->Flush();
        health = Health::Lost;
        lostLeft = lostQueries;
        return D3DERR_DEVICELOST;
    }
    const LONG w = renderer->Width(), h = renderer->Height();
    // The source must be a non-empty rectangle inside the back buffer; without one, the whole
    // buffer is used.
    RECT src = sourceRect ? *sourceRect : RECT{0, 0, w, h};
    if (src.left < 0 || src.top < 0 || src.left >= src.right || src.top >= src.bottom ||
        src.right > w || src.bottom > h)
        return D3DERR_INVALIDCALL;
    if (!dg2d::window::IsLive(window)) return D3DERR_INVALIDCALL;
    int cw = 0, ch = 0;
    window->GetClientSize(&cw, &ch);
    RECT dst = destRect ? *destRect : RECT{0, 0, cw, ch};
    // An empty destination presents nothing and still succeeds.
    if (dst.left >= dst.right || dst.top >= dst.bottom) return D3D_OK;
    // After a discarding or flipping present the back buffer holds what
    // Direct3D promises no more of: the frame before.
    return renderer->Present(src, dst, params.SwapEffect == D3DSWAPEFFECT_COPY)
               ? D3D_OK
               : D3DERR_INVALIDCALL;
}

// Fills an A8R8G8B8 surface the size of the screen: the desktop mode when windowed, the back
// buffer in full screen. The surface starts opaque black, and the front buffer is then scaled
// nearest-neighbour into the client rectangle at its screen origin. Parts that lie off screen are
// clipped by the loop bounds.
HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9 *target) {
    auto *s = static_cast<Surface *>(target);
    if (swapChain != 0 || !s || s->device != this || s->format != D3DFMT_A8R8G8B8 || s->locked)
        return D3DERR_INVALIDCALL;
    if (health != Health::Ok) return D3DERR_DEVICELOST;
    if (!dg2d::window::IsLive(window)) return D3DERR_INVALIDCALL;
    // The surface is the screen: the desktop when windowed, the mode in full screen.
    int sw = renderer->Width(), sh = renderer->Height();
    if (params.Windowed && !dg2d::window::DesktopMode(&sw, &sh, nullptr, nullptr))
        return D3DERR_NOTAVAILABLE;
    if (s->width != UINT(sw) || s->height != UINT(sh)) return D3DERR_INVALIDCALL;
    std::vector<uint32_t> front;
    if (!renderer->ReadFront(&front)) return D3DERR_DRIVERINTERNALERROR;
    const int fw = renderer->Width(), fh = renderer->Height();
    int x0 = 0, y0 = 0, cw = fw, ch = fh;
    if (params.Windowed) {
        POINT origin = window->GetClientOrigin();
        x0 = origin.x;
        y0 = origin.y;
        window->GetClientSize(&cw, &ch);
    }
    auto *out = reinterpret_cast<uint32_t *>(s->pixels.get());
    std::fill(out, out + size_t(sw) * size_t(sh), 0xFF000000u);
    if (cw <= 0 || ch <= 0) return D3D_OK;
    // The back buffer is stretched to the client area as Present shows it.
    for (int y = std::max(y0, 0); y < std::min(y0 + ch, sh); ++y) {
        // Example of the row and column mapping: with fw 640 and cw 1280, column x - x0 = 1000
        // reads source column 1000 * 640 / 1280 = 500. The 64-bit product keeps large sizes from
        // overflowing.
        const uint32_t *in = front.data() + size_t(int64_t(y - y0) * fh / ch) * size_t(fw);
        uint32_t *row = out + size_t(y) * size_t(sw);
        for (int x = std::max(x0, 0); x < std::min(x0 + cw, sw); ++x)
            row[x] = in[int64_t(x - x0) * fw / cw] | 0xFF000000u;
    }
    return D3D_OK;
}

// Drawing ----------------------------------------------------------------------------

void Device::Prepare() {
    // The draw state is rebuilt only when states or layout changed. Stage setups are built for the
    // leading run of supported colour operations, and GL blend, cull and viewport values are
    // derived from the render states. The per-stage coordinate sources are rebuilt with them. The
    // camera and world matrices are refreshed separately below.
    if (stateDirty || layoutDirty) {
        DrawState s;
        s.primitive = drawState.primitive;
        int count = 0;
        for (; count < kMaxStages; ++count) {
            const DWORD *t = stageStates[count];
            // Example: stage 0 set to MODULATE and stage 1 set to DISABLE give a count of 1.
            if (!SupportedOp(t[D3DTSS_COLOROP])) break; // disabled, or beyond what is emulated
            StageSetup &g = s.stages[size_t(count)];
            g.colorOp = uint8_t(t[D3DTSS_COLOROP]);
            g.colorArg1 = uint8_t(t[D3DTSS_COLORARG1]);
            g.colorArg2 = uint8_t(t[D3DTSS_COLORARG2]);
            // An unsupported alpha operation disables only that stage's alpha and keeps its
            // colour.
            g.alphaOp =
                uint8_t(SupportedOp(t[D3DTSS_ALPHAOP]) ? t[D3DTSS_ALPHAOP] : DWORD(D3DTOP_DISABLE));
            g.alphaArg1 = uint8_t(t[D3DTSS_ALPHAARG1]);
            g.alphaArg2 = uint8_t(t[D3DTSS_ALPHAARG2]);
            const DWORD *p = samplerStates[count];
            s.samplers[size_t(count)] =
                SamplerSetup{uint8_t(p[D3DSAMP_ADDRESSU]), uint8_t(p[D3DSAMP_ADDRESSV]),
                             uint8_t(p[D3DSAMP_MINFILTER]), uint8_t(p[D3DSAMP_MAGFILTER])};
            Texture *tex = textures[count];
            // Repeating addressing reads past a shared cell's border.
            if (tex && tex->slot.Shared() &&
                (p[D3DSAMP_ADDRESSU] == D3DTADDRESS_WRAP ||
                 p[D3DSAMP_ADDRESSU] == D3DTADDRESS_MIRROR ||
                 p[D3DSAMP_ADDRESSV] == D3DTADDRESS_WRAP ||
                 p[D3DSAMP_ADDRESSV] == D3DTADDRESS_MIRROR))
                tex->Unshare();
            s.textures[size_t(count)] = tex ? tex->slot.gl : 0;
        }
        s.stageCount = uint8_t(count);
        const DWORD *rs = renderStates;
        s.colorMask = uint8_t(rs[D3DRS_COLORWRITEENABLE] & 0xF);
        // D3DCULL_NONE and any other value give 0.
        s.cull = rs[D3DRS_CULLMODE] == D3DCULL_CCW  ? GL_CCW
                 : rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_CW
                                                    : 0;
        s.blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
        if (s.blend) {
            Blend(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], false, &s.blendSrc, &s.blendDst);
            s.blendOp = BlendOp(rs[D3DRS_BLENDOP]);
            // Without separate alpha blending, the alpha half reuses the colour factors and
            // operation; the alpha flag only changes the constant factors to their alpha forms.
            if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
                Blend(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], true, &s.blendSrcAlpha,
                      &s.blendDstAlpha);
                s.blendOpAlpha = BlendOp(rs[D3DRS_BLENDOPALPHA]);
            } else {
                Blend(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], true, &s.blendSrcAlpha,
                      &s.blendDstAlpha);
                s.blendOpAlpha = s.blendOp;
            }
            s.blendFactor = rs[D3DRS_BLENDFACTOR];
            // Source-alpha blending of an opaque texture's own alpha gives the
            // source exactly: drawn without blending, no pixel reads back.
            const StageSetup &g = s.stages[0];
            // Example: one stage taking alpha from an opaque texture, with SRCALPHA, INVSRCALPHA
            // and ADD, always has source alpha 1, so the result is the source colour.
            if (count == 1 && g.alphaOp == D3DTOP_SELECTARG1 && g.alphaArg1 == D3DTA_TEXTURE &&
                textures[0] && textures[0]->opaque && rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA &&
                rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA &&
                rs[D3DRS_BLENDOP] == D3DBLENDOP_ADD && !rs[D3DRS_SEPARATEALPHABLENDENABLE])
                s.blend = false;
        }
        // Unused blend fields are zeroed so an unblended state carries no leftover factors.
        if (!s.blend) {
            s.blendSrc = s.blendDst = s.blendOp = 0;
            s.blendSrcAlpha = s.blendDstAlpha = s.blendOpAlpha = 0;
            s.blendFactor = 0;
        }
        s.viewport[0] = GLint(viewport.X);
        // GL counts rows from the bottom. Example: with height 480, viewport Y 0 and height 240
        // give GL y 240.
        s.viewport[1] = GLint(renderer->Height()) - GLint(viewport.Y + viewport.Height);
        s.viewport[2] = GLint(viewport.Width);
        s.viewport[3] = GLint(viewport.Height);
        drawState = s;
        stateChanged = true;

        // DrawPrimitive refuses to draw when the FVF does not decode.
        layoutValid = DecodeFVF(fvf, &layout);
        for (int i = 0; i < kMaxStages; ++i) {
            StageUV &uv = stageUV[size_t(i)];
            // Generated coordinates (the high word) are not offered.
            DWORD index = stageStates[i][D3DTSS_TEXCOORDINDEX];
            // An index beyond the decoded sets gives -1, and the stage then reads the default
            // coordinates. Example: index 1 with one coordinate set falls back to (0, 0, 1, 0).
            uv.set = (index >> 16) == 0 && int(index) < layout.texSets ? int(index) : -1;
            DWORD flags = stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
            // Only the COUNT1 to COUNT4 flags enable a matrix; masking to the low byte drops the
            // projected flag.
            uv.matrix =
                flags >= D3DTTFF_COUNT1 && flags <= D3DTTFF_COUNT4 ? &textureMatrices[i] : nullptr;
            const Texture *t = i < count ? textures[i] : nullptr;
            uv.shared = t && t->slot.Shared();
            if (uv.shared) {
                // Maps the cell's 0 to 1 range onto its place in the page. Example: page 2048,
                // cell x 512, width 256 give scale 0.125 and offset 0.25. The limits become
                // -0.5/256, about -0.00195, and 1.00195.
                const float page = float(renderer->PageSize());
                const TextureSlot &c = t->slot;
                uv.scale[0] = float(c.w) / page;
                uv.scale[1] = float(c.h) / page;
                uv.offset[0] = float(c.x) / page;
                uv.offset[1] = float(c.y) / page;
                // Half a texel out, filtering still reads only the border.
                uv.low[0] = -0.5f / float(c.w);
                uv.low[1] = -0.5f / float(c.h);
                uv.high[0] = 1.0f - uv.low[0];
                uv.high[1] = 1.0f - uv.low[1];
            }
        }
        stateDirty = layoutDirty = false;
    }
    if (cameraDirty) {
        // Direct3D puts pixel centres on whole coordinates and clips z to
        // [0, w]; GL has centres at halves and clips z to [-w, w].
        const float w = float(std::max<DWORD>(viewport.Width, 1));
        const float h = float(std::max<DWORD>(viewport.Height, 1));
        // With row vectors this gives x' = x + w/width, y' = y - w/height, z' = 2z - w and w' = w.
        // z from 0 to w maps onto -w to w, and x and y move half a pixel: 1/640 in normalized
        // units for a 640-wide viewport.
        D3DXMATRIX fix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1.0f / w, -1.0f / h, -1, 1);
        camera = D3DXMATRIX(view) * D3DXMATRIX(projection) * fix;
        cameraDirty = false;
    }
    if (matrixDirty) {
        // The world changes with each quad; the rest once a frame or so.
        combined = D3DXMATRIX(world) * D3DXMATRIX(camera);
        matrixDirty = false;
    }
}

// Writes one batched vertex. Floats 0 to 3 are the clip position from the first 12 bytes times the
// combined matrix. Float 4 holds the diffuse bits (opaque white without a diffuse colour), float 5
// the texture factor bits, then two coordinates per active stage. Stages that leave their shared
// cell set bits in uvOutside.
void Device::EmitVertex(const uint8_t *v, float *out) const {
    float p[3];
    std::memcpy(p, v, 12);
    const D3DMATRIX &m = combined;
    for (int c = 0; c < 4; ++c)
        out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
    DWORD diffuse = 0xFFFFFFFF;
    if (layout.diffuse >= 0) std::memcpy(&diffuse, v + layout.diffuse, 4);
    std::memcpy(out + 4, &diffuse, 4);
    std::memcpy(out + 5, &renderStates[D3DRS_TEXTUREFACTOR], 4);
    for (int i = 0; i < drawState.stageCount; ++i) {
        const StageUV &uv = stageUV[size_t(i)];
        // Missing components read as (u, 0, 1, 0) for 1D and (u, v, 1, 0) for 2D.
        float t[4] = {0, 0, 1, 0};
        if (uv.set >= 0)
            std::memcpy(t, v + layout.texOffset[uv.set], size_t(layout.texSize[uv.set]) * 4);
        // A three-component set gets 1 as its fourth component, so the matrix's fourth row acts as
        // its translation; shorter sets keep the 1 in the third.
        if (uv.set >= 0 && layout.texSize[uv.set] == 3) t[3] = 1;
        float u = t[0], w = t[1];
        if (uv.matrix) {
            const D3DMATRIX &tm = *uv.matrix;
            u = t[0] * tm._11 + t[1] * tm._21 + t[2] * tm._31 + t[3] * tm._41;
            w = t[0] * tm._12 + t[1] * tm._22 + t[2] * tm._32 + t[3] * tm._42;
        }
        if (uv.shared) {
            // The negated test also flags NaN coordinates.
            if (!(u >= uv.low[0] && u <= uv.high[0] && w >= uv.low[1] && w <= uv.high[1]))
                uvOutside |= 1u << i;
            u = u * uv.scale[0] + uv.offset[0];
            w = w * uv.scale[1] + uv.offset[1];
        }
        out[6 + 2 * i] = u;
        out[7 + 2 * i] = w;
    }
}

// Every flagged stage gets its Unshare call, because the call comes before || moved and is never
// short-circuited. When any texture moved, the state and coordinate mappings are rebuilt and sent
// to the renderer at once. A true result tells the caller to emit the chunk again.
bool Device::LeaveSharedPages() {
    bool moved = false;
    for (int i = 0; i < kMaxStages; ++i)
        if ((uvOutside >> i) & 1) moved = (textures[i] && textures[i]->Unshare()) || moved;
    uvOutside = 0;
    if (!moved) return false;
    stateDirty = true;
    Prepare();
    renderer->SetState(drawState);
    stateChanged = false;
    return true;
}

// Checks that the draw is inside a scene, that the primitive type and count are valid, and that a
// stream is bound. The layout and stride are checked against the decoded FVF. The last vertex must
// also end inside the buffer. Example: offset 0, stride 24, start 10 and two list triangles give n
// 6 and first 240, so the reads end at 240 + 5 * 24 + 24 = 384 bytes.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    if (!inScene) return D3DERR_INVALIDCALL;
    Primitive kind = Primitive::Triangles;
    const uint64_t n = VertexCount(type, primitiveCount, &kind);
    // The vertex count is taken before this check, but VertexCount has no side effects, so the
    // order is harmless.
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    if (primitiveCount > caps.MaxPrimitiveCount || !stream) return D3DERR_INVALIDCALL;
    Prepare();
    if (!layoutValid || streamStride < layout.size) return D3DERR_INVALIDCALL;
    // Every vertex read must lie inside the buffer.
    const uint64_t first = uint64_t(streamOffset) + uint64_t(startVertex) * streamStride;
    if (first + (n - 1) * streamStride + layout.size > stream->size) return D3DERR_INVALIDCALL;
    if (!Drawing() || viewport.Width == 0 || viewport.Height == 0) return D3D_OK;

    // The renderer gets the draw state only when it changed or the primitive kind differs from the
    // last draw.
    if (stateChanged || drawState.primitive != kind) {
        drawState.primitive = kind;
        renderer->SetState(drawState);
        stateChanged = false;
    }
    const size_t floats = size_t(VertexFloats(drawState.stageCount));
    const uint8_t *base = stream->data.get() + first;
    auto vertex = [&](uint64_t i) { return base + i * streamStride; };
    const bool list =
        type == D3DPT_TRIANGLELIST || type == D3DPT_LINELIST || type == D3DPT_POINTLIST;
    // Vertices per laid-out primitive: 1 for points, 2 for lines, 3 for triangles.
    const UINT per = type == D3DPT_POINTLIST                             ? 1
                     : type == D3DPT_LINELIST || type == D3DPT_LINESTRIP ? 2
                                                                         : 3;
    // Large draws go in pieces so no buffer grows with the draw.
    constexpr UINT kChunk = 4096;
    // A chunk whose coordinates leave a shared texture's cell is made again
    // once the texture has a GL texture of its own.
    for (UINT p0 = 0; p0 < primitiveCount;) {
        const UINT pc = std::min(kChunk, primitiveCount - p0);
        // The flags are cleared per chunk, so only this chunk's coordinates can trigger a move.
        uvOutside = 0;
        if (list) {
            float *out = renderer->Append(int(pc * per));
            if (!out) return E_OUTOFMEMORY;
            for (UINT i = 0; i < pc * per; ++i, out += floats)
                EmitVertex(vertex(uint64_t(p0) * per + i), out);
            if (uvOutside) {
                // Out of the batch before a change of state draws it.
                renderer->Unappend(int(pc * per));
                // continue leaves p0 where it was, so the same chunk is emitted again with the
                // texture's new coordinates.
                if (LeaveSharedPages()) continue;
                renderer->Append(int(pc * per)); // the same vertices, drawn as they are
            }
            p0 += pc;
            continue;
        }
        // Strips and fans share vertices: each is transformed once into the
        // scratch (a fan's centre first), then the primitives are laid out.
        const bool fan = type == D3DPT_TRIANGLEFAN;
        // A strip of pc primitives reads pc + per - 1 vertices, for example pc + 2 for triangles
        // and pc + 1 for lines. A fan reads its centre plus pc + 1 rim vertices. The rim vertices
        // start at p0 + 1, so chunks overlap by shared vertices.
        const UINT used = fan ? pc + 2 : pc + per - 1;
        try {
            if (scratch.size() < size_t(used) * floats) scratch.resize(size_t(used) * floats);
        } catch (std::bad_alloc const &) {
            return E_OUTOFMEMORY;
        }
        for (UINT i = 0; i < used; ++i) {
            // The fan's centre is always the draw's vertex 0, whichever chunk is being built.
            uint64_t source = fan ? (i == 0 ? 0 : uint64_t(p0) + i) : uint64_t(p0) + i;
            EmitVertex(vertex(source), scratch.data() + size_t(i) * floats);
        }
        // The scratch is private, so the check comes before anything enters the batch.
        if (uvOutside && LeaveSharedPages()) continue;
        float *out = renderer->Append(int(pc * per));
        if (!out) return E_OUTOFMEMORY;
        for (UINT q = 0; q < pc; ++q) {
            const UINT p = p0 + q;
            UINT idx[3];
            if (type == D3DPT_LINESTRIP) {
                idx[0] = q;
                idx[1] = q + 1;
            } else if (fan) {
                idx[0] = 0;
                idx[1] = q + 1;
                idx[2] = q + 2;
            } else if (p % 2 == 0) {
                idx[0] = q;
                idx[1] = q + 1;
                idx[2] = q + 2;
            } else { // every other strip triangle turns the other way round
                idx[0] = q + 1;
                idx[1] = q;
                idx[2] = q + 2;
            }
            for (UINT k = 0; k < per; ++k, out += floats)
                std::memcpy(out, scratch.data() + size_t(idx[k]) * floats, floats * sizeof(float));
        }
        p0 += pc;
    }
    // When the renderer is not batching, each draw is sent to GL at once.
    if (!renderer->Batching()) renderer->Flush();
    return D3D_OK;
}

} // namespace dg2d::d3d9
