// A tile set of the software mode: the file's tiles scaled to the screen's
// resolution (by the ratio of the resolution to the game's native
// resolution) and laid out side by side on tile pages, screen-sized surfaces
// that exist once in video memory and once in system memory. Layers draw
// from the system pages; each tile remembers its spot.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGTileSet.h"
#include "platform/ddraw/DDraw.h"

class DGDirectDrawObjects;
class DGDirectDrawSurface;

// A tile set laid out on tile pages at the screen's scale.
class DG_API DGTileSetDirectDraw : public DGTileSet {
public:
    // The pages of one tile set take at most this many bytes (video and
    // system pages together); a larger set is refused before any is made.
    static constexpr long long MaxPageBytes = 1LL << 30;

    DGTileSetDirectDraw(DGraphicsEngine *engine, int id);
    ~DGTileSetDirectDraw() override;

    void SetDirectDrawObjects(DGDirectDrawObjects *objects) { dd = objects; }
    DGDirectDrawObjects *GetDirectDrawObjects() const { return dd; }

    DGError Load(char *file) override;
    // Copies one tile from its system page into dest, rows padded to a
    // multiple of alignment bytes; mirror reverses each row.
    bool CopyTileToMemory(int index, unsigned char *dest, int alignment, bool first,
                          bool mirror) override;
    // Converts the tiles start .. start + count - 1 one after another into the
    // one tile-sized image at dest and calls afterEach after each.
    bool CopyTilesToMemory(int start, int count, unsigned char *dest, int alignment, bool rgbOrder,
                           void (*afterEach)()) override;

    int GetTilesPerRow() const { return tilesPerRow; }
    int GetRowsPerPage() const { return rowsPerPage; }
    int GetNumPages() const { return numPages; }

protected:
    DGError CreatePageOfTiles();
    bool CreateTile();

    DGDirectDrawObjects *dd;
    DDBLTFX pageFillEffect;
    int pagePitch;
    unsigned char *pagePixels;
    DGDirectDrawSurface *videoPage;
    DGDirectDrawSurface *systemPage;
    DGDirectDrawSurface *pageSurface;
    IDirectDrawSurface7 *pageDDSurface;
    int pageWidth, pageHeight;
    int tilesOnThisPage;
    int tileIndex;
    int x, y;
    DDSURFACEDESC2 lockedDesc;
    int tilesPerRow, rowsPerPage, tilesPerPage, numPages;
};
