// A layer of the software mode: draws its visible tiles from the system tile
// pages into the locked back buffer with the software blitter, honouring the
// cells' mirror bits, tile transparency, the host's tile callback, an opaque
// layer setting and culling of tiles hidden by opaque tiles in front.
#pragma once

#include <vector>

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGLayer.h"
#include "core/DGraphicsEngine.h"
#include "platform/ddraw/DDraw.h"
#include "render_soft/DGBoundObjectBaseDirectDraw.h"
#include "render_soft/DGDirectDrawObjects.h"

// What the host's tile callback gets in the software mode: the tile and
// where it goes, and the locked page it would be copied from. A callback
// that returns true has drawn the tile itself.
struct DGDrawTileInfoDD : DGDrawTileInfo {
    bool transparent;            // to be drawn with its colour key
    unsigned char *sourcePixels; // first pixel of the locked system page
    int sourcePitch;
    int sourceX, sourceY; // the tile's spot on the page
};

class DGLevelDirectDraw;

// A layer that draws its tiles with the software blitter.
class DG_API DGLayerDirectDraw : public DGLayer, public DGBoundObjectBaseDirectDraw {
public:
    DGLayerDirectDraw(DGraphicsEngine *engine, DGLevel *level);

    DGError Draw(int viewPortID) override;
    DGError AfterEffects() override;

    bool IsSoftwareLayer() const { return softwareLayer; }
    bool GetDrawOpaque() const { return drawOpaque; }

protected:
    bool DrawInternal(bool draw);
    bool TileNeedsCulling();

    DGDirectDrawObjects *dd;
    DGLevel *ownerLevel;
    IDirectDrawSurface7 *target;
    bool softwareLayer;
    bool drawOpaque;
    bool cull;
    int pageCount;
    std::vector<unsigned char> pageLocked;
    std::vector<DDSURFACEDESC2> pageDescs; // valid while the page is locked
    DGDirectDrawSurfaceList *tilePages;
    int layerCount; // this layer's index: the layers 0 .. layerCount - 1 lie in front
    int tileX, tileY;
    DDSURFACEDESC2 *backBuffer;
};
