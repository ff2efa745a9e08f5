// The drawing targets of the accelerated mode (the engine, viewports, levels
// and layers) draw their bound objects here. Sprites, glyphs and overlays
// share one texture stage set-up, applied by the first of them in a list and
// assumed by the ones after it; every list starts from a cleared state cache,
// and the stage state is put back when the list is done.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGBoundObjectBase.h"
#include "platform/d3d9/D3D9.h"

class DGBaseObject;
class DGDirect3DObjects;
class DGraphicsEngine;

class DG_API DGBoundObjectBaseDirect3D : public virtual DGBoundObjectBase {
public:
    explicit DGBoundObjectBaseDirect3D(DGraphicsEngine *engine) : d3dEngine(engine) {}

    DGError DrawObjects(bool onTop) override;
    // A host object that sets its own stage state calls this from its Draw so
    // that its state stays in force for the rest of the list.
    void DisableDeviceStateReset() { resetDeviceState = false; }

protected:
    DGError DrawObject(DGBaseObject *object) override;

private:
    void ResetStageState();

    DGraphicsEngine *d3dEngine;
    DGDirect3DObjects *objects = nullptr;
    IDirect3DDevice9 *device = nullptr;
    bool resetDeviceState = true;
};

// The stage set-up shared by sprites, glyphs and overlays: colour from
// colorArg1 (the texture or the factor's tint), alpha the texture's times the
// factor's. Skipped when the object drawn before was one of them.
DG_API void DGDirect3DObjectStageSetup(IDirect3DDevice9 *device, int lastObjectType);
