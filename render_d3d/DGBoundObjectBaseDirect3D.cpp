/*
 * Keeps Direct3D texture stage state consistent while a drawing target draws its list of bound
 * objects. DrawObjects gets the engine's device and state cache for the list, clears the cached
 * textures and the last-state object type, and lets the base class draw. Afterwards it resets the
 * stages if anything was drawn and no object turned the reset off. DrawObject resets the stages
 * whenever the object type differs from the previous one, so each new type starts from clamped,
 * untransformed stages.
 */
#include "render_d3d/DGBoundObjectBaseDirect3D.h"

#include "core/DGBaseObject.h"
#include "render_d3d/DGDirect3DObjects.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"

namespace {

// Sprite items, overlays and text areas share one stage set-up, so a switch from one of them to
// another keeps that set-up.
bool IsQuadObject(int type) {
    return type == DGObjectTypeSpriteItemInstance || type == DGObjectTypeOverlay ||
           type == DGObjectTypeTextArea;
}

} // namespace

void DGDirect3DObjectStageSetup(IDirect3DDevice9 *device, int lastObjectType) {
    if (!device || IsQuadObject(lastObjectType)) return;
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

void DGBoundObjectBaseDirect3D::ResetStageState() {
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(d3dEngine);
    if (!d3d || !device) return;
    D3DCAPS9 *caps = d3d->GetD3DCaps();
    // Visits no more stages than the card reports, and never more than eight.
    for (DWORD s = 0; s < caps->MaxTextureBlendStages && s < 8; s++) {
        device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
        device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
}

DGError DGBoundObjectBaseDirect3D::DrawObjects(bool onTop) {
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(d3dEngine);
    objects = d3d ? d3d->GetD3DObjects() : nullptr;
    device = objects && objects->IsDeviceReady() ? objects->GetDevice() : nullptr;
    // Each list starts with resetting on; an object's Draw may turn it off for the rest of this
    // list.
    resetDeviceState = true;
    if (d3d) d3d->SetLastStateObjectType(DGObjectTypeNone);
    if (objects) objects->ClearLastTextures();
    DGError e = DGBoundObjectBase::DrawObjects(onTop);
    if (device && d3dEngine && d3dEngine->GetLastObjectType() != DGObjectTypeNone &&
        resetDeviceState)
        ResetStageState();
    return e;
}

DGError DGBoundObjectBaseDirect3D::DrawObject(DGBaseObject *object) {
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(d3dEngine);
    if (d3d && device && object->GetObjectType() != d3d->GetLastStateObjectType()) {
        if (resetDeviceState) ResetStageState();
        d3d->SetLastStateObjectType(object->GetObjectType());
    }
    return DGBoundObjectBase::DrawObject(object);
}
