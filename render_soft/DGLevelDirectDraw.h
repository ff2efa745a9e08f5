// A level of the software mode: its layers are DGLayerDirectDraw objects, and
// it notes whether its layers drew into the system back buffer this frame.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGLevel.h"
#include "render_soft/DGBoundObjectBaseDirectDraw.h"

// A level whose layers draw with the software blitter.
class DG_API DGLevelDirectDraw : public DGLevel, public DGBoundObjectBaseDirectDraw {
public:
    DGLevelDirectDraw(DGraphicsEngine *engine, int id) : DGLevel(engine, id) {}

    DGError Draw(int viewPortID) override;

    // Set when a software layer starts drawing; the second is cleared again by
    // each software layer's after-effects.
    bool GetSoftwareDrawFlag(int which) const {
        return which == 0 ? softwareDraw[0] : softwareDraw[1];
    }
    void SetSoftwareDrawFlag(int which, bool on) { softwareDraw[which ? 1 : 0] = on; }

protected:
    DGLayer *NewLayer() override;

    bool softwareDraw[2] = {false, false};
};
