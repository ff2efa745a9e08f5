/*
 * Gives sprites a Direct3D texture and draws item instances as one textured quad. Init copies a
 * sprite-surface rectangle into a new texture, filling the texels around it by bleeding. Draw maps
 * the item into the current viewport, culls it, builds a world matrix (scale, shift to the origin,
 * optional turn, place), and draws a two-triangle strip. It relies on device state left by the
 * previous object: stage setup runs only when the last object type was not a sprite item instance.
 */
#include "render_d3d/DGSpriteDirect3D.h"

#include <new>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGViewPort.h"
#include "platform/d3d9/D3DX9.h"
#include "render_d3d/DGBoundObjectBaseDirect3D.h"
#include "render_d3d/DGDirect3DObjects.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"

// ---- Sprite images ----

DGSpriteDirect3D::DGSpriteDirect3D(DGraphicsEngine *e, int spriteID)
    : DGSprite(e, spriteID), objects(nullptr) {
    // With any other engine, objects stays null and Init always fails.
    if (auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(e)) objects = d3d->GetD3DObjects();
}

DGSpriteDirect3D::~DGSpriteDirect3D() {
    delete texture;
}

IDirect3DTexture9 *DGSpriteDirect3D::GetTexture() const {
    return texture ? texture->texture : nullptr;
}

bool DGSpriteDirect3D::Init(int surfaceID, int x, int y, int w, int h, int ox, int oy) {
    if (!DGSprite::Init(surfaceID, x, y, w, h, ox, oy) || !objects) return false;
    DGDirect3DMemorySurface *s = objects->GetMemorySurface(surfaceID, false);
    // The casts keep x + w from overflowing int; x = 60, w = 10 on a 64-wide surface gives 70 > 64
    // and is refused.
    if (!s || w <= 0 || h <= 0 || static_cast<long long>(x) + w > s->width ||
        static_cast<long long>(y) + h > s->height)
        return false;
    // The old texture is freed before the new one is made, so a failed creation leaves the sprite
    // with no texture.
    delete texture;
    D3DLOCKED_RECT locked{};
    texture = objects->CreateAndLockTexture(w, h, &locked, 0, 0);
    if (!texture) return false;
    // The sprite surface carries its transparency in its alpha already.
    objects->BlitOther(locked.pBits, locked.Pitch, s->bits, s->GetPitch(), x, y, w, h, true,
                       texture->width, texture->height, 0, DGDirect3DBlitCopy);
    objects->UnlockTexture(texture);
    return true;
}

// ---- Item instances ----

bool DGSpriteItemInstanceDirect3D::Draw() {
    if (!DGSpriteItemInstance::Draw()) return false;
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(engine);
    DGDirect3DObjects *objects = d3d ? d3d->GetD3DObjects() : nullptr;
    if (!objects || !objects->IsDeviceReady()) return false;
    DGSpriteItemState &s = DGSpriteItemInstance::CurState;
    auto *sprite = dynamic_cast<DGSpriteDirect3D *>(s.GetSSSprite());
    DGDirect3DTexture *texture = sprite ? sprite->GetTextureObject() : nullptr;
    if (!texture || !texture->texture) return false;
    IDirect3DDevice9 *device = objects->GetDevice();

    const bool flip = s.GetSSHorzFlip();
    const float a = s.GetSSModRadians();
    const float sx = s.GetSSScaleX(), sy = s.GetSSScaleY();
    DRect const &box = *s.GetSSBoundingBox();
    const double bw = box.right - box.left, bh = box.bottom - box.top;
    const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
    const float oxs = static_cast<float>(sprite->GetOriginX());
    const float oys = static_cast<float>(sprite->GetOriginY());

    // Into the coordinates of the target being drawn: a layer's (or for
    // items bound to a level, its primary layer's) view, with the copy
    // across a wrapping seam the item shows in.
    DGLayer *layer = GetLayer();
    // Items bound to a level rather than a layer use the level's primary layer.
    if (!layer && GetLevel()) layer = GetLevel()->GetLayerPrimary();
    double left = s.GetSSLX() + box.left, top = s.GetSSLY() + box.top;
    if (layer) {
        left = layer->ViewportizeX(left, bw);
        top = layer->ViewportizeY(top, bh);
    }
    const float fl = static_cast<float>(left), ft = static_cast<float>(top);
    DGViewPort *v = engine->GetCurrentViewPort();
    const float vw = static_cast<float>(v ? v->GetWidth() : engine->GetHorizResolution());
    const float vh = static_cast<float>(v ? v->GetHeight() : engine->GetVertResolution());
    // Fully off-screen items are culled; fl = -40 with bw = 32 reaches only -8, so nothing is
    // drawn.
    if (fl + bw <= 0 || ft + bh <= 0 || fl >= vw || ft >= vh) return false;

    D3DXMATRIX scale, toOrigin, turn, place, world;
    // The quad is scaled to the texture's pixel size times the item's scale.
    D3DXMatrixScaling(&scale, tw * sx, th * sy, 1);
    // A flipped sprite mirrors its origin: tw = 32, oxs = 5 gives hx = 26.
    const float hx = flip ? tw - 1 - oxs : oxs;
    // Moving the origin to 0 before the rotation makes the item turn about its origin.
    D3DXMatrixTranslation(&toOrigin, -(hx * sx), -(oys * sy), 0);
    world = scale * toOrigin;
    if (a != 0) {
        // Flipped items turn the opposite way, so the mirrored image rotates like the unflipped
        // one.
        D3DXMatrixRotationZ(&turn, flip ? -a : a);
        world = world * turn;
    }
    // Subtracting box.left and box.top undoes the box offset added before viewportizing, leaving
    // the item's own point in view coordinates.
    D3DXMatrixTranslation(&place, static_cast<float>(left - box.left),
                          static_cast<float>(top - box.top), 0);
    world = world * place;

    const int last = engine->GetLastObjectType();
    objects->SetVBuffer(0, nullptr);
    // Alpha goes into the top byte of the texture factor; alpha 128 gives 0x80000000.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(s.GetSSAlphaValue()) << 24);
    // Back-to-back sprite items reuse the stage setup left by the previous one.
    if (last != DGObjectTypeSpriteItemInstance) {
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        DGDirect3DObjectStageSetup(device, last);
    }
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    D3DXMATRIX tex;
    D3DXMatrixIdentity(&tex);
    // With two-coordinate texture transforms, this turns u into 1 - u (0.25 becomes 0.75),
    // mirroring the texture horizontally.
    if (flip) {
        tex._11 = -1;
        tex._31 = 1;
    }
    device->SetTransform(D3DTS_TEXTURE0, &tex);
    device->SetTransform(D3DTS_WORLD, &world);
    objects->SetTexture(0, texture);
    // Two triangles as a strip, starting at vertex 0.
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    return true;
}

DGSpriteItemInstance *
DGSpriteInstanceDirect3D::CreateSpriteItemInstance(DGSpriteObjectItem *definition) {
    return new (std::nothrow) DGSpriteItemInstanceDirect3D(engine, definition, this);
}

DGSpriteInstance *DGSpriteInstancesDirect3D::CreateSpriteInstance(int instanceID,
                                                                  int spriteObjectID) {
    return new (std::nothrow) DGSpriteInstanceDirect3D(engine, instanceID, spriteObjectID);
}
