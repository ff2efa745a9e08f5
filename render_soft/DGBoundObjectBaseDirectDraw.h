// The bound-object side of the software mode's drawing targets (the engine,
// viewports, levels and layers): each pass over a target's objects locks the
// sprite and image surfaces it needs at most once and leaves none locked.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGBoundObjectBase.h"

class DGDirectDrawObjects;

// A drawing target of the software mode.
class DG_API DGBoundObjectBaseDirectDraw : public virtual DGBoundObjectBase {
public:
    DGBoundObjectBaseDirectDraw() = default;
    ~DGBoundObjectBaseDirectDraw() override = default;

    // An empty side returns at once. Otherwise the engine's lock caches are
    // brought up to date, the objects are drawn, and every surface locked for
    // them is unlocked again; the drawing's result is returned.
    DGError DrawObjects(bool top) override;

protected:
    DGError DrawObject(DGBaseObject *object) override;

    DGDirectDrawObjects *directDrawObjects = nullptr; // taken from the engine at each pass
};
