// Levels, level collection and viewports of the accelerated mode: they make
// the mode's layers and reset per-frame layer settings; the layers draw.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGLevel.h"
#include "core/DGViewPort.h"
#include "render_d3d/DGBoundObjectBaseDirect3D.h"

class DGraphicsEngineDirect3D;

// A level whose layers are DGLayerDirect3D.
class DG_API DGLevelDirect3D : public DGLevel, public DGBoundObjectBaseDirect3D {
public:
    DGLevelDirect3D(DGraphicsEngine *engine, int id)
        : DGLevel(engine, id), DGBoundObjectBaseDirect3D(engine) {}

    // Resets every layer's tile texture stage, then draws as every level does.
    DGError Draw(int viewPortID) override;

protected:
    DGLayer *NewLayer() override;
};

// The level collection of the accelerated mode.
class DG_API DGLevelsDirect3D : public DGLevels {
public:
    explicit DGLevelsDirect3D(DGraphicsEngine *engine) : DGLevels(engine) {}

protected:
    DGLevel *NewLevelObject(int id) override;
};

// A viewport of the accelerated mode; remembers its last size.
class DG_API DGViewPortDirect3D : public DGViewPort, public DGBoundObjectBaseDirect3D {
public:
    DGViewPortDirect3D(DGraphicsEngine *engine, int id)
        : DGViewPort(engine, id), DGBoundObjectBaseDirect3D(engine) {}

    int GetLastWidth() const { return lastWidth; }
    int GetLastHeight() const { return lastHeight; }

protected:
    void ViewPortChanged() override;

private:
    int lastWidth = -1, lastHeight = -1;
};
