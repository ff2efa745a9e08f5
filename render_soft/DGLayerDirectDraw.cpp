/*
 * Draws a software-mode tile layer. Draw gathers the frame's state: the DirectDraw objects, the
 * list of tile pages with one lock flag and one descriptor per page, the layer's settings word,
 * whether culling is on, and the locked frame buffer. DrawInternal then walks the visible rows and
 * columns, wrapping around the map edges. It counts every tile and can cull it. For software
 * layers it locks each tile's page on first use, offers the tile to the host callback, and
 * otherwise blits it. Pages it locked are unlocked at the end. TileNeedsCulling looks for opaque
 * tiles in the layers in front.
 */
#include "render_soft/DGLayerDirectDraw.h"

#include <algorithm>

#include "base/DGTileCell.h"
#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "formats/DLevel.h"
#include "render_soft/DGLevelDirectDraw.h"
#include "render_soft/DGSoftwareBlit.h"
#include "render_soft/DGTileDirectDraw.h"
#include "render_soft/DGraphicsEngineDirectDraw.h"

namespace {

// Floor division: tiles left of a layer's origin have negative indices.
inline int FloorDiv(int v, int d) {
    int q = v / d;
    // Worked examples: -1/16 gives q=0, and since the remainder is nonzero and the signs differ,
    // the result is -1. 7/16 gives 0.
    return (v % d != 0 && (v < 0) != (d < 0)) ? q - 1 : q;
}

inline int PixelToTile(int v, int size, bool shifts, int shift) {
    // With power-of-two tiles a right shift replaces the division.
    return shifts ? (v >> shift) : FloorDiv(v, size);
}

// The tile a layer shows for a tile, after its animation.
DGTile *ShownTile(DGLayer *layer, DGTile *tile, DGraphicsEngine *engine) {
    if (!tile) return nullptr;
    DGTileAnimSequence *seq = tile->GetAnimSequence();
    if (!seq) return tile;
    DGTileSet *ts = layer->GetTileSet();
    // An animated tile is picked by the engine's tick count, or by tick 0 when there is no engine.
    // The result is null if the layer has no tile set.
    unsigned short id = seq->GetTileID(engine ? engine->GetTickCount() : 0);
    return ts ? ts->GetTile(id) : nullptr;
}

} // namespace

DGLayerDirectDraw::DGLayerDirectDraw(DGraphicsEngine *e, DGLevel *l)
    : DGLayer(e, l), dd(nullptr), ownerLevel(l), target(nullptr), softwareLayer(false),
      drawOpaque(false), cull(false), pageCount(0), tilePages(nullptr), layerCount(0), tileX(0),
      tileY(0), backBuffer(nullptr) {}

DGError DGLayerDirectDraw::Draw(int /*viewPortID*/) {
    if (!fileLayer) return DGError("No DLayer Attached");
    if (!GetTileMap()) return DGError("Can't Draw Layer - Tile Map Doesn't Exist");
    auto *dde = dynamic_cast<DGraphicsEngineDirectDraw *>(engine);
    dd = dde ? dde->GetDirectDrawObjects() : nullptr;
    if (!dd) return DGError("DirectDraw Objects Not Initialized");

    tilePages = dd->GetTileSurfaces();
    pageCount = tilePages ? tilePages->GetCount() : 0;
    // Each frame starts with every page marked unlocked. Both vectors are emptied after drawing,
    // because the descriptors are only valid while their page is locked.
    pageLocked.assign(static_cast<size_t>(pageCount), 0);
    pageDescs.resize(static_cast<size_t>(pageCount));

    unsigned int *block = GetSettings();
    // Only the first word of the settings block is read. With no block the word is 0, so the layer
    // is neither a software layer nor opaque.
    const unsigned int word = block ? block[0] : 0;
    softwareLayer = (word & DGLayerSettingDrawn) != 0;
    drawOpaque = (word & DGLayerSettingOpaque) != 0;
    // Culling needs both the layer's own setting and the engine's permission.
    cull = GetCullLayer() && engine->TileCullingAllowed();
    auto *ddLevel = dynamic_cast<DGLevelDirectDraw *>(ownerLevel);
    if (softwareLayer) {
        target = dd->GetSystemBackBuffer();
        if (ddLevel) ddLevel->SetSoftwareDrawFlag(0, true);
    } else {
        target = dd->GetVideoBackBuffer();
    }
    backBuffer = dde->GetFrameBuffer();
    // This index is where TileNeedsCulling starts its scan, going from layerCount - 1 down to 0.
    layerCount = GetIndex();

    DrawInternal(true);
    pageLocked.clear();
    pageDescs.clear();
    return DGError();
}

DGError DGLayerDirectDraw::AfterEffects() {
    if (softwareLayer)
        if (auto *l = dynamic_cast<DGLevelDirectDraw *>(ownerLevel))
            l->SetSoftwareDrawFlag(1, false);
    return DGError();
}

bool DGLayerDirectDraw::DrawInternal(bool draw) {
    // A call with draw false does nothing and returns true; every other path returns false.
    if (!draw) return true;
    if (!backBuffer || !backBuffer->lpSurface) return false;
    const int W = static_cast<int>(GetWidth()), H = static_cast<int>(GetHeight());
    unsigned int *map = GetTileMap();
    const int tw = tileWidth, th = tileHeight;
    if (!map || W <= 0 || H <= 0 || tw <= 0 || th <= 0 || !tileSet) return false;

    // The layer's rectangle, kept on the frame buffer whatever the viewport
    // says. A right edge of 0 would switch the blitter's clipping off, so a
    // layer that is only column 0 wide is not blitted.
    const int clipLeft = std::max(screenX, 0), clipTop = std::max(screenY, 0);
    // The right and bottom edges are inclusive, so they are held to the buffer's width minus 1 and
    // height minus 1. For example, a screenX of -10 gives clipLeft 0.
    const int clipRight = std::min(screenRight, static_cast<int>(backBuffer->dwWidth) - 1);
    const int clipBottom = std::min(screenBottom, static_cast<int>(backBuffer->dwHeight) - 1);
    const bool canBlit = clipLeft <= clipRight && clipTop <= clipBottom && clipRight > 0;

    DGDrawTileFunc &callback = engine->GetDrawTileFunc();
    const bool hasCallback = !callback.IsNull();
    unsigned char *frame = static_cast<unsigned char *>(backBuffer->lpSurface);
    const int framePitch = backBuffer->lPitch;
    const int columns = columnsMinusOne + 1;
    // A view as wide as the map shows every column; the row test below
    // only holds for a narrower one.
    const bool allColumns = columns >= W;

    int mapRow = wrappedFirstRow;
    // Rows begin at wrappedFirstRow and wrap to 0 at H. For example, with H=10, a first row of 8
    // and rowsMinusOne of 3, the rows drawn are 8, 9, 0 and 1.
    for (int r = 0; r <= rowsMinusOne; r++, mapRow = mapRow + 1 == H ? 0 : mapRow + 1) {
        DLayerRowInfo *info = fileLayer->GetRowInfo(static_cast<unsigned int>(mapRow));
        if (!info || info->empty) continue;
        if (!allColumns) {
            const bool pastLast = wrappedFirstColumn > info->last;
            const bool beforeFirst = wrappedLastColumn < info->first;
            // With an unsplit view, a row is skipped when the view lies wholly past its last
            // column or before its first. With a wrapped view, such as columns 18 to 1 of 20, the
            // row is skipped only when both tests hold, as they do for a row spanning columns 5 to
            // 10.
            if (columnsUnsplit ? (pastLast || beforeFirst) : (pastLast && beforeFirst)) continue;
        }
        unsigned int *rowCells = map + static_cast<size_t>(mapRow) * W;
        int col = wrappedFirstColumn;
        tileY = drawY + r * th;
        for (int c = 0; c < columns; c++, col = col + 1 == W ? 0 : col + 1) {
            const unsigned int cell = rowCells[col];
            unsigned short id = static_cast<unsigned short>(DGCellTile(cell));
            if (id == DGNoTile) continue;
            // ComputeActualTile can change id through the pointer, and the callback below receives
            // the changed value.
            DGTile *tile = ComputeActualTile(tileSet->GetTile(id), &id);
            if (!tile) continue;
            tileX = drawX + c * tw;
            // A tile is counted as drawn before the culling test, so a culled tile is counted both
            // as drawn and as culled. Layers that are not software layers are counted too.
            ownerLevel->AddTilesDrawn(1);
            if (cull && TileNeedsCulling()) {
                ownerLevel->AddTilesCulled(1);
                continue;
            }
            // A layer that is not a software layer only counts and culls its tiles; it never blits
            // them.
            if (!softwareLayer) continue;
            const bool mirrorX = (cell >> DTileMirrorX) & 1;
            const bool mirrorY = (cell >> DTileMirrorY) & 1;
            auto *t = static_cast<DGTileDirectDraw *>(tile);
            const bool transparent = drawOpaque ? false : t->GetTransparent();

            DGDirectDrawSurface *page = t->GetSystemSurface();
            const int p = page ? page->listIndex : -1;
            // A tile is skipped unless its page's listIndex is in range, the list still holds that
            // same surface at that index, and the page has a surface.
            if (p < 0 || p >= pageCount || (*tilePages)[p] != page || !page->surface) continue;
            if (!pageLocked[p]) {
                // Each page is locked at most once per call. If the lock fails, only this tile is
                // skipped.
                if (dd->LockSurface(page->surface, &pageDescs[p]).IsError()) continue;
                pageLocked[p] = 1;
            }
            DDSURFACEDESC2 *pd = &pageDescs[p];
            if (hasCallback) {
                DGDrawTileInfoDD info2{};
                info2.tileID = id;
                info2.tileSettings = static_cast<unsigned short>(DGCellSettings(cell));
                info2.column = col;
                info2.row = mapRow;
                info2.x = static_cast<float>(tileX);
                info2.y = static_cast<float>(tileY);
                info2.transparent = transparent;
                info2.sourcePixels = static_cast<unsigned char *>(pd->lpSurface);
                info2.sourcePitch = pd->lPitch;
                info2.sourceX = t->GetSurfaceX();
                info2.sourceY = t->GetSurfaceY();
                // When the callback returns true, the blit is skipped.
                if (callback(engine, &info2)) continue;
            }
            if (canBlit)
                DGSoftwareBlit(frame, framePitch, tileX, tileY, clipLeft, clipTop, clipRight,
                               clipBottom, static_cast<unsigned char *>(pd->lpSurface), pd->lPitch,
                               t->GetSurfaceX(), t->GetSurfaceY(), tw, th, mirrorX, mirrorY,
                               transparent, 0, false, 0);
        }
    }

    // Only the pages locked during this call are unlocked.
    for (int p = 0; p < pageCount; p++)
        if (pageLocked[p]) {
            dd->UnlockSurface((*tilePages)[p]->surface);
            pageLocked[p] = 0;
        }
    return false;
}

// A tile counts as hidden when one layer in front covers every cell under the tile's rectangle
// with non-transparent tiles. That layer must be visible, not ignored while culling, and drawn in
// this mode. Layers are tried from layerCount - 1 down to 0.
bool DGLayerDirectDraw::TileNeedsCulling() {
    if (!ownerLevel) return false;
    for (int i = layerCount - 1; i >= 0; i--) {
        DGLayer *front = ownerLevel->GetLayer(i);
        if (!front || !front->GetVisibility() || front->GetIgnoreWhileCulling()) continue;
        // A layer that draws nothing in this mode hides nothing.
        unsigned int *block = front->GetSettings();
        if (!block || !(block[0] & DGLayerSettingDrawn)) continue;
        const int fw = front->GetTileWidth(), fh = front->GetTileHeight();
        const int W = static_cast<int>(front->GetWidth()), H = static_cast<int>(front->GetHeight());
        unsigned int *map = front->GetTileMap();
        DGTileSet *ts = front->GetTileSet();
        if (fw <= 0 || fh <= 0 || W <= 0 || H <= 0 || !map || !ts) continue;
        DGLayerState *fs = front->GetState();

        // The tile's screen position is moved into the front layer's map pixels. For example, with
        // tileX 100, screenX 0 and pixelViewLeft 40, left is 140. With 32-pixel front tiles and a
        // 16-pixel tile, both c0 and c1 come out as 4.
        const int left = tileX - screenX + fs->pixelViewLeft;
        const int top = tileY - screenY + fs->pixelViewTop;
        const bool shifts = front->HasPowerOfTwoTiles();
        const int c0 = PixelToTile(left, fw, shifts, front->GetShiftX());
        const int c1 = PixelToTile(left + tileWidth - 1, fw, shifts, front->GetShiftX());
        const int r0 = PixelToTile(top, fh, shifts, front->GetShiftY());
        const int r1 = PixelToTile(top + tileHeight - 1, fh, shifts, front->GetShiftY());

        bool covered = true;
        // The first row and column are wrapped into the map with DGWrapMod, then step with
        // wraparound as DrawInternal does.
        int row = DGWrapMod(r0, H);
        for (int r = r0; r <= r1 && covered; r++, row = row + 1 == H ? 0 : row + 1) {
            int col = DGWrapMod(c0, W);
            for (int c = c0; c <= c1; c++, col = col + 1 == W ? 0 : col + 1) {
                unsigned int id = DGCellTile(map[static_cast<size_t>(row) * W + col]);
                DGTile *t =
                    id == DGNoTile ? nullptr : ShownTile(front, ts->GetTile(int(id)), engine);
                // A cell that is empty, whose tile is missing, or whose tile is transparent ends
                // the test for this layer, and the next layer in front is tried.
                if (!t || static_cast<DGTileDirectDraw *>(t)->GetTransparent()) {
                    covered = false;
                    break;
                }
            }
        }
        if (covered) return true;
    }
    return false;
}
