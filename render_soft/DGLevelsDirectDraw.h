// The software mode's level collection: every level it makes is a
// DGLevelDirectDraw.
#pragma once

#include "base/DGExport.h"
#include "core/DGLevel.h"

// The level collection of the software mode.
class DG_API DGLevelsDirectDraw : public DGLevels {
public:
    explicit DGLevelsDirectDraw(DGraphicsEngine *engine) : DGLevels(engine) {}

protected:
    DGLevel *NewLevelObject(int id) override;
};
