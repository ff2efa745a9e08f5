// Textures, surfaces and vertex buffers: memory the host locks, plus a GL
// texture for each drawable texture, brought up to date on UnlockRect.
#include "platform/d3d9/internal/D3D9Objects.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace dg2d::d3d9 {

// Each resource counts itself and joins the device's list, which the device uses to decide whether
// a Reset may proceed.
ResourceState::ResourceState(Device *d, D3DPOOL p) : device(d), pool(p) {
    ++liveObjects;
    device->Register(this);
}

ResourceState::~ResourceState() {
    --liveObjects;
    device->Unregister(this); // may be the device's last reference
}

// Only the IID given at construction matches; any other IID gets E_NOINTERFACE with *object set to
// null.
template <class Interface> HRESULT Resource<Interface>::QueryInterface(REFIID riid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (std::memcmp(&riid, &iid, sizeof(IID)) != 0) return E_NOINTERFACE;
    // The caller receives a counted reference and must Release it.
    AddRef();
    *object = static_cast<Interface *>(this);
    return D3D_OK;
}

template <class Interface> HRESULT Resource<Interface>::GetDevice(IDirect3DDevice9 **out) {
    if (!out) return D3DERR_INVALIDCALL;
    // Counted: the caller must Release the device it gets.
    device->AddRef();
    *out = device;
    return D3D_OK;
}

namespace {

// A rectangle inside width x height, or the whole of it for null.
bool LockArea(const RECT *rect, UINT width, UINT height, RECT *out) {
    if (!rect) {
        *out = RECT{0, 0, LONG(width), LONG(height)};
        return true;
    }
    // Rectangles are half-open and must not be empty. With width 4, {0,0,4,1} passes and {2,0,2,1}
    // fails.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > LONG(width) || rect->bottom > LONG(height))
        return false;
    *out = *rect;
    return true;
}

std::unique_ptr<uint8_t[]> Zeroed(size_t bytes) {
    // The () zero-fills the array. With nothrow, a failed allocation yields null, which every
    // Allocate checks.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]());
}

} // namespace

// Textures ---------------------------------------------------------------------

Texture::Texture(Device *d, D3DPOOL p, UINT w, UINT h, D3DFORMAT f, DWORD u)
    : Resource(d, p, IID_IDirect3DTexture9), width(w), height(h), format(f), usage(u) {}

Texture::~Texture() {
    // Only a texture that got a GL slot frees one, and only while the renderer exists.
    if (slot.gl && device->Renderer()) device->Renderer()->DeleteSlot(&slot);
}

bool Texture::Allocate() {
    // Always 4 bytes per texel, whatever the format.
    pixels = Zeroed(size_t(width) * height * 4);
    if (!pixels) return false;
    // Memory-only pools are never drawn from.
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED) return true;
    if (!device->Renderer()) return false;
    // For a 2x1 texture, bytes 3 and 7 become 0xFF.
    if (format == D3DFMT_X8R8G8B8)
        for (size_t i = 3; i < size_t(width) * height * 4; i += 4)
            pixels[i] = 0xFF;
    // A zeroed A8R8G8B8 texture has alpha 0 and so starts non-opaque.
    opaque = format == D3DFMT_X8R8G8B8;
    return device->Renderer()->CreateSlot(int(width), int(height), pixels.get(), true, &slot);
}

bool Texture::Unshare() {
    return slot.Shared() && device->Renderer() && device->Renderer()->Unshare(&slot, pixels.get());
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) {
    if (level != 0 || !desc) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width,
                            height};
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) {
    // One lock at a time: a second LockRect fails until UnlockRect.
    if (level != 0 || !locked || this->locked) return D3DERR_INVALIDCALL;
    // Video memory is not lockable unless made for frequent updates.
    if (pool == D3DPOOL_DEFAULT && !(usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    RECT area;
    if (!LockArea(rect, width, height, &area)) return D3DERR_INVALIDCALL;
    // The pitch is the full row even for a sub-rectangle. With width 10 and a rect at left 2, top
    // 3, pBits is 3*40 + 2*4 = 128 bytes in.
    locked->Pitch = INT(width * 4);
    locked->pBits = pixels.get() + size_t(area.top) * width * 4 + size_t(area.left) * 4;
    this->locked = true;
    // A read-only lock skips the upload when unlocked.
    lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    lockedRect = area;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level != 0 || !locked) return D3DERR_INVALIDCALL;
    locked = false;
    // The lock is released even when nothing is uploaded: read-only locks, memory-pool textures
    // without a slot, or no renderer.
    if (lockReadOnly || !slot.gl || !device->Renderer()) return D3D_OK;
    const RECT &r = lockedRect;
    if (format == D3DFMT_X8R8G8B8) {
        // The unused byte reads as opaque, whatever the host wrote there.
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                pixels[(size_t(y) * width + size_t(x)) * 4 + 3] = 0xFF;
    }
    // Only the locked rectangle is sent, read from the whole-texture buffer.
    device->Renderer()->UploadSlot(slot, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                   pixels.get());
    bool wasOpaque = opaque;
    opaque = true;
    // Rescans every texel and stops at the first alpha below 255.
    for (size_t i = 3; opaque && i < size_t(width) * height * 4; i += 4)
        opaque = pixels[i] == 0xFF;
    // The device is told only when opacity flipped and a stage binds this texture.
    if (opaque != wasOpaque && bindings > 0) device->TextureChanged();
    return D3D_OK;
}

// Surfaces -----------------------------------------------------------------------

Surface::Surface(Device *d, D3DPOOL p, UINT w, UINT h, D3DFORMAT f)
    : Resource(d, p, IID_IDirect3DSurface9), width(w), height(h), format(f) {}

bool Surface::Allocate() {
    pixels = Zeroed(size_t(width) * height * 4);
    return pixels != nullptr;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC *desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc =
        D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT *out, const RECT *rect, DWORD) {
    // Flags are ignored, so a read-only lock is treated like any other.
    if (!out || locked) return D3DERR_INVALIDCALL;
    RECT area;
    if (!LockArea(rect, width, height, &area)) return D3DERR_INVALIDCALL;
    out->Pitch = INT(width * 4);
    out->pBits = pixels.get() + size_t(area.top) * width * 4 + size_t(area.left) * 4;
    locked = true;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

// Vertex buffers -----------------------------------------------------------------

VertexBuffer::VertexBuffer(Device *d, D3DPOOL p, UINT length, DWORD u, DWORD f)
    : Resource(d, p, IID_IDirect3DVertexBuffer9), size(length), usage(u), fvf(f) {}

bool VertexBuffer::Allocate() {
    data = Zeroed(size);
    return data != nullptr;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT bytes, void **out, DWORD) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Written as a subtraction so offset + bytes cannot wrap. With size 100, offset 90 and bytes
    // 20, 20 > 10 fails.
    if (offset > size || bytes > size - offset) return D3DERR_INVALIDCALL;
    // Draws read vertices when they are made, so even a discarding lock can
    // hand out the same memory.
    *out = data.get() + offset;
    // Locks may nest; each one needs its own Unlock.
    ++locks;
    return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
    if (locks == 0) return D3DERR_INVALIDCALL;
    --locks;
    return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC *desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, size, fvf};
    return D3D_OK;
}

// The template's members are defined in this file, so each interface used needs an explicit
// instantiation here.
template class Resource<IDirect3DTexture9>;
template class Resource<IDirect3DSurface9>;
template class Resource<IDirect3DVertexBuffer9>;

} // namespace dg2d::d3d9
