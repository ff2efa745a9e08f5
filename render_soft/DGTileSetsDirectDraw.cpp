/*
 * Loads a tile set: after the base collection's Load succeeds, makes a software tile set, hands it
 * this collection's DirectDraw objects and passes it to LoadAs.
 */
#include "render_soft/DGTileSetsDirectDraw.h"

#include <new>

#include "render_soft/DGTileSetDirectDraw.h"

DGError DGTileSetsDirectDraw::Load(char *file, int id) {
    DGError e = DGTileSets::Load(file, id);
    if (e.IsError()) return e;
    auto *set = new (std::nothrow) DGTileSetDirectDraw(engine, id);
    if (!set) return DGError(DGErrorCreation, "Tileset Allocation Failure");
    set->SetDirectDrawObjects(dd);
    return LoadAs(set, file);
}
