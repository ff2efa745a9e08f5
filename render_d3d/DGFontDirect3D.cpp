/*
 * Builds and draws the accelerated mode's glyphs and overlays, each image being one texture drawn
 * as the unit quad. Loading a font reads its one or two image files into temporary user memory
 * surfaces, cuts them into glyphs through DGFontChar::Set, and removes the surfaces on every exit
 * path. Glyphs and overlays share DrawTextureQuad and the same tinting steps: the texture factor
 * carries alpha and colour, stage 0's first colour argument is switched to it for the tinted draw,
 * and then set back to the texture.
 */
#include "render_d3d/DGFontDirect3D.h"

#include <cmath>
#include <new>

#include "core/DGBaseObject.h"
#include "platform/d3d9/D3DX9.h"
#include "render_d3d/DGBoundObjectBaseDirect3D.h"
#include "render_d3d/DGDirect3DObjects.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"

namespace {

// Gives null when the engine is not the Direct3D engine, so callers can test the result instead of
// the engine's type.
DGDirect3DObjects *ObjectsOf(DGraphicsEngine *engine) {
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(engine);
    return d3d ? d3d->GetD3DObjects() : nullptr;
}

// Draws the unit quad scaled to the texture's size with its corner at (x, y).
void DrawTextureQuad(DGDirect3DObjects *objects, DGDirect3DTexture *t, float x, float y) {
    IDirect3DDevice9 *device = objects->GetDevice();
    D3DXMATRIX scale, place, world;
    // Scaling comes before translation in the product, so the corner lands at (x, y) in pixels and
    // is not itself scaled by the texture size.
    D3DXMatrixScaling(&scale, static_cast<float>(t->width), static_cast<float>(t->height), 1);
    D3DXMatrixTranslation(&place, x, y, 0);
    world = scale * place;
    device->SetTransform(D3DTS_WORLD, &world);
    objects->SetTexture(0, t);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

// The temporary user surfaces of a font's images go however loading ends.
class SurfaceGuard {
public:
    SurfaceGuard(DGraphicsEngineDirect3D *engine, int id) : engine(engine), id(id) {}
    ~SurfaceGuard() {
        if (engine && engine->GetD3DObjects())
            engine->GetD3DObjects()->RemoveMemorySurface(id, true);
    }
    SurfaceGuard(SurfaceGuard const &) = delete;
    SurfaceGuard &operator=(SurfaceGuard const &) = delete;

private:
    DGraphicsEngineDirect3D *engine;
    int id;
};

} // namespace

// ---- Glyphs ----

DGFontCharDirect3D::~DGFontCharDirect3D() {
    delete textures[0];
    delete textures[1];
}

// The base class records the glyph first; a failure there leaves this image's old texture in
// place.
DGError DGFontCharDirect3D::Set(int index, unsigned char *bits, int pitch, int x, int y, int w,
                                int h, int xOff, int yOff) {
    DGError e = DGFontChar::Set(index, bits, pitch, x, y, w, h, xOff, yOff);
    if (e.IsError()) return e;
    // Any earlier texture for this image is dropped before the new one is made, so calling Set
    // again replaces the glyph without leaking.
    delete textures[index];
    textures[index] = nullptr;
    if (w <= 0 || h <= 0) return DGError(); // no glyph
    DGDirect3DObjects *objects = ObjectsOf(engine);
    D3DLOCKED_RECT locked{};
    textures[index] = objects ? objects->CreateAndLockTexture(w, h, &locked, 0, 0) : nullptr;
    if (!textures[index]) return DGError(DGErrorGeneral);
    // The pixels are copied in while the texture is still locked, and the lock is released right
    // after.
    objects->BlitOther(locked.pBits, locked.Pitch, bits, pitch, x, y, w, h, true,
                       textures[index]->width, textures[index]->height, 0, DGDirect3DBlitCopy);
    if (objects->IsDeviceReady())
        objects->UnlockTexture(textures[index]);
    else
        textures[index]->texture->UnlockRect(0);
    return DGError();
}

// ---- Fonts ----

DGFontChar *DGFontDirect3D::NewChar() {
    return new (std::nothrow) DGFontCharDirect3D(engine);
}

DGError DGFontDirect3D::Load(char *primaryFile, char *secondaryFile) {
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(engine);
    DGDirect3DObjects *objects = d3d ? d3d->GetD3DObjects() : nullptr;
    if (!objects) return DGError("Engine Not Initialized");
    // Each font owns a pair of surface IDs derived from its own id: id 3 gives 0x7FFF0006 for the
    // primary image and 0x7FFF0007 for the secondary, so fonts with different ids never collide.
    const int primaryID = 0x7FFF0000 + 2 * id, secondaryID = primaryID + 1;
    // Surfaces of these IDs belong to another font being loaded or to the
    // host; neither is written over or removed.
    if (objects->GetMemorySurface(primaryID, true) ||
        (secondaryFile && objects->GetMemorySurface(secondaryID, true)))
        return DGError("Font Surface ID Already In Use");
    // The guard is created before loading, so a partly loaded primary surface is also removed when
    // loading fails.
    SurfaceGuard primaryGuard(d3d, primaryID);
    DGError e = d3d->LoadBitmapToSurface(primaryFile, primaryID, 0, 0, 0xFFFFFFFF);
    if (e.IsError()) return e;
    DGDirect3DMemorySurface *p = objects->GetMemorySurface(primaryID, true);
    DGDirect3DMemorySurface *s = nullptr;
    // Without a secondary file this guard names the primary ID and only repeats the primary
    // guard's removal. The guards are destroyed after CreateChars returns, so the surfaces live
    // through glyph creation.
    SurfaceGuard secondaryGuard(d3d, secondaryFile ? secondaryID : primaryID);
    if (secondaryFile) {
        e = d3d->LoadBitmapToSurface(secondaryFile, secondaryID, 0, 0, 0xFFFFFFFF);
        if (e.IsError()) return e;
        s = objects->GetMemorySurface(secondaryID, true);
    }
    // A surface missing after a successful load still ends in an error, with both guards cleaning
    // up.
    if (!p) return DGError("Font's Source Surface Is Invalid");
    return CreateChars(reinterpret_cast<unsigned char *>(p->bits), p->GetPitch(), p->width,
                       p->height, s ? reinterpret_cast<unsigned char *>(s->bits) : nullptr,
                       s ? s->GetPitch() : 0, s ? s->width : 0, s ? s->height : 0);
}

DGError DGFontDirect3D::DrawChar(char c, double *x, double y) {
    // Only codes 0 to 127 are drawable. The cast keeps a signed char such as -1 from slipping
    // under the test.
    if (static_cast<unsigned char>(c) >= 128)
        return DGError("Failure to Render a Font Character\nCause: Character Is Invalid");
    if (!x) return DGError("Failure to Render a Font Character\nCause: Null Position");
    auto *g = dynamic_cast<DGFontCharDirect3D *>(GetChar(c));
    // A missing glyph, or one whose width is -1, advances the pen by the font's charWidth, so the
    // text keeps its spacing.
    if (!g || g->width[0] == -1) {
        *x += charWidth;
        return DGError();
    }
    DGDirect3DObjects *objects = ObjectsOf(engine);
    // With the device lost nothing is drawn, but the pen still moves by the glyph width, so later
    // characters keep their positions.
    if (!objects || !objects->IsDeviceReady()) {
        *x += g->width[0];
        return DGError();
    }
    float px = static_cast<float>(*x - clipRect.left), py = static_cast<float>(y - clipRect.top);
    if (useIntegerCoordinates) {
        px = std::trunc(px);
        py = std::trunc(py);
    }
    IDirect3DDevice9 *device = objects->GetDevice();
    objects->SetVBuffer(0, nullptr);
    // Alpha goes in the top byte and the colour's low 24 bits below it: alpha 0x80 with colour
    // 0xFF0000 gives 0x80FF0000. A colour of zero leaves the texture's own colour in use.
    device->SetRenderState(D3DRS_TEXTUREFACTOR,
                           static_cast<DWORD>(alpha) << 24 | (color & 0xFFFFFF));
    device->SetTextureStageState(0, D3DTSS_COLORARG1, color ? D3DTA_TFACTOR : D3DTA_TEXTURE);
    DGDirect3DObjectStageSetup(device, engine->GetLastObjectType());
    if (DGDirect3DTexture *t = g->GetTexture(0))
        DrawTextureQuad(objects, t, px, py + g->yOffset[0]);
    // Stage 0 is set back to the texture's colour before the secondary image, so that image draws
    // in its own colours and not the tint.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    if (hasSecondary)
        if (DGDirect3DTexture *t = g->GetTexture(1))
            DrawTextureQuad(objects, t, px + g->xOffset[1] - g->xOffset[0], py + g->yOffset[1]);
    *x += g->width[0];
    return DGError();
}

// ---- Overlays ----

DGOverlayDirect3D::DGOverlayDirect3D(DGraphicsEngine *e, int overlayID)
    : DGOverlay(e, overlayID), objects(ObjectsOf(e)) {}

DGOverlayDirect3D::~DGOverlayDirect3D() {
    delete texture;
}

IDirect3DTexture9 *DGOverlayDirect3D::GetTexture() const {
    return texture ? texture->texture : nullptr;
}

DGError DGOverlayDirect3D::Load(unsigned int viewPortID, unsigned int levelID, unsigned int layerID,
                                int surfaceID, int sourceX, int sourceY, int w, int h, int zOrder) {
    DGError e =
        DGOverlay::Load(viewPortID, levelID, layerID, surfaceID, sourceX, sourceY, w, h, zOrder);
    if (e.IsError()) return e;
    DGDirect3DMemorySurface *s = objects ? objects->GetMemorySurface(surfaceID, true) : nullptr;
    if (!s) return DGError("Couldn't Find Overlay Source Surface");
    // The sums are taken in long long so that a large sourceX plus w cannot overflow an int. For
    // example, on a 64-pixel-wide surface, sourceX 60 with w 8 reaches 68 and is refused.
    if (sourceX < 0 || sourceY < 0 || w <= 0 || h <= 0 ||
        static_cast<long long>(sourceX) + w > s->width ||
        static_cast<long long>(sourceY) + h > s->height)
        return DGError("Overlay Source Coordinates Are Invalid");
    // The old texture is dropped first; if creation fails, texture is left null and Draw returns
    // false until a later Load succeeds.
    delete texture;
    D3DLOCKED_RECT locked{};
    texture = objects->CreateAndLockTexture(w, h, &locked, 0, 0);
    if (!texture) return DGError("Failed to Create Overlay Texture");
    objects->BlitOther(locked.pBits, locked.Pitch, s->bits, s->GetPitch(), sourceX, sourceY, w, h,
                       true, texture->width, texture->height, 0, DGDirect3DBlitCopy);
    objects->UnlockTexture(texture);
    return DGError();
}

bool DGOverlayDirect3D::Draw() {
    if (!DGOverlay::Draw()) return false;
    // Returns false without drawing when the base class declines or when there is no texture or
    // ready device.
    if (!texture || !texture->texture || !objects || !objects->IsDeviceReady()) return false;
    IDirect3DDevice9 *device = objects->GetDevice();
    DGOverlayState const &s = DGOverlay::CurState;
    objects->SetVBuffer(0, nullptr);
    device->SetRenderState(D3DRS_TEXTUREFACTOR,
                           static_cast<DWORD>(s.GetAlpha()) << 24 | (s.GetColor() & 0xFFFFFF));
    device->SetTextureStageState(0, D3DTSS_COLORARG1, s.GetColor() ? D3DTA_TFACTOR : D3DTA_TEXTURE);
    DGDirect3DObjectStageSetup(device, engine->GetLastObjectType());
    DrawTextureQuad(objects, texture, static_cast<float>(s.GetLocation().x),
                    static_cast<float>(s.GetLocation().y));
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    return true;
}
