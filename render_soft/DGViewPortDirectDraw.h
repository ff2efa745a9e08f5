// A viewport of the software mode: carries its rectangle as region data, the
// clip list the DirectDraw objects hand to the main clipper.
#pragma once

#include "base/DGExport.h"
#include "core/DGViewPort.h"
#include "render_soft/DGBoundObjectBaseDirectDraw.h"
#include "platform/win32/Win32Types.h"

// A viewport that keeps its rectangle as a clip region.
class DG_API DGViewPortDirectDraw : public DGViewPort, public DGBoundObjectBaseDirectDraw {
public:
    DGViewPortDirectDraw(DGraphicsEngine *engine, int id);

    RGNDATA *GetRegionData() { return reinterpret_cast<RGNDATA *>(&region); }

protected:
    void ViewPortChanged() override;

private:
    // RGNDATA with room for exactly one rectangle.
    struct OneRectRegion {
        RGNDATAHEADER rdh;
        RECT rect;
    } region;
};
