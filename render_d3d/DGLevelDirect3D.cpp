/*
 * Creates the accelerated mode's levels and layers with non-throwing new, so an allocation failure
 * returns null, and before each level draws it resets every Direct3D layer's tile texture stage.
 */
#include "render_d3d/DGLevelDirect3D.h"

#include <new>

#include "render_d3d/DGLayerDirect3D.h"

DGLayer *DGLevelDirect3D::NewLayer() {
    return new (std::nothrow) DGLayerDirect3D(engine, this);
}

DGError DGLevelDirect3D::Draw(int viewPortID) {
    if (ViewPortBound(viewPortID) < 0) return DGError("Not Bound To Target Viewport");
    // Layers that are not DGLayerDirect3D are skipped; each other layer gets stage 0 with both
    // configure and set-texture on.
    for (int i = 0; i < layers.GetCount(); i++)
        if (auto *l = dynamic_cast<DGLayerDirect3D *>(layers[i]))
            l->SetTileTextureStage(0, true, true);
    return DGLevel::Draw(viewPortID);
}

DGLevel *DGLevelsDirect3D::NewLevelObject(int id) {
    return new (std::nothrow) DGLevelDirect3D(engine, id);
}

void DGViewPortDirect3D::ViewPortChanged() {
    if (width != lastWidth || height != lastHeight) {
        lastWidth = width;
        lastHeight = height;
    }
}
