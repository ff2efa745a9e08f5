// The software mode's tile set collection: every tile set it loads is a
// DGTileSetDirectDraw laid out on tile pages.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGTileSet.h"

class DGDirectDrawObjects;

// The tile set collection of the software mode.
class DG_API DGTileSetsDirectDraw : public DGTileSets {
public:
    DGTileSetsDirectDraw(DGraphicsEngine *engine, DGDirectDrawObjects *objects)
        : DGTileSets(engine), dd(objects) {}

    DGError Load(char *file, int id) override;

private:
    DGDirectDrawObjects *dd;
};
