/*
 * Builds a software tile set's pages and reads tiles back off them. Load runs the base load, then
 * ScaleTiles, LayOutPages, CreatePageSurfaces and FillPages in that order, each using what the one
 * before set. FillPages drives CreatePageOfTiles and CreateTile through shared cursor fields (the
 * current page, its locked pixels, tileIndex, x, y), which mean something only during the fill.
 * The copy methods read the system pages alone.
 */
#include "render_soft/DGTileSetDirectDraw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/DGraphicsEngine.h"
#include "formats/TSClass.h"
#include "render_soft/DGDirectDrawObjects.h"
#include "render_soft/DGTileDirectDraw.h"
#include "render_soft/internal/DGConverterScope.h"

DGTileSetDirectDraw::DGTileSetDirectDraw(DGraphicsEngine *e, int tileSetID)
    : DGTileSet(e, tileSetID), dd(nullptr), pagePitch(0), pagePixels(nullptr), videoPage(nullptr),
      systemPage(nullptr), pageSurface(nullptr), pageDDSurface(nullptr), pageWidth(0),
      pageHeight(0), tilesOnThisPage(0), tileIndex(0), x(0), y(0), tilesPerRow(0), rowsPerPage(0),
      tilesPerPage(0), numPages(0) {
    std::memset(&pageFillEffect, 0, sizeof(pageFillEffect));
    pageFillEffect.dwSize = sizeof(DDBLTFX);
    pageFillEffect.dwFillColor = 0;
    std::memset(&lockedDesc, 0, sizeof(lockedDesc));
}

// Pages were tagged with this set's id when they were listed, and that id is what
// FreeTileSetSurfaces gets; with no DirectDraw objects attached nothing is freed.
DGTileSetDirectDraw::~DGTileSetDirectDraw() {
    if (dd) {
        dd->FreeTileSetSurfaces(id);
    }
}

DGError DGTileSetDirectDraw::Load(char *file) {
    DGError e = DGTileSet::Load(file);
    if (e.IsError()) return e;
    if (!dd || !engine || !dd->IsInitialized())
        return DGError(DGErrorInitialization, "DirectDraw Objects Not Initialized");
    // Any step's error returns at once; pages already listed stay on the tile surface list, tagged
    // with this set's id.
    if ((e = ScaleTiles()).IsError()) return e;
    std::vector<PageSize> sizes;
    if ((e = LayOutPages(&sizes)).IsError()) return e;
    std::vector<PagePair> pages;
    if ((e = CreatePageSurfaces(sizes, &pages)).IsError()) return e;
    if ((e = FillPages(sizes, pages)).IsError()) return e;

    // The tiles now live on the pages, so the file model goes and the pointers tied to it are
    // cleared; nothing may read them after Load.
    delete fileModel;
    fileModel = nullptr;
    header = nullptr;
    fileTiles = nullptr;
    return DGError();
}

// Scales to the screen the game runs at, relative to the one its art is for.
DGError DGTileSetDirectDraw::ScaleTiles() {
    const int resW = engine->GetHorizResolution(), resH = engine->GetVertResolution();
    const int nativeW = engine->GetNativeHorizResolution();
    const int nativeH = engine->GetNativeVertResolution();
    // A native size of 0 gives a ratio of 1. Example: native 320x240 on a 640x480 screen gives 2.0
    // both ways, so 16x16 tiles become 32x32.
    horzRatio = nativeW ? static_cast<double>(resW) / nativeW : 1.0;
    vertRatio = nativeH ? static_cast<double>(resH) / nativeH : 1.0;
    // Truncated, not rounded: a 16-pixel tile at ratio 1.33 gives 21.28, so 21.
    const double scaledW = std::trunc(nativeTileWidth * horzRatio);
    const double scaledH = std::trunc(nativeTileHeight * vertRatio);
    // A tile must fit on a screen-sized page at least once.
    if (!(scaledW >= 1.0 && scaledH >= 1.0 && scaledW <= resW && scaledH <= resH)) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "Scaled Tiles Do Not Fit On The Screen\nTile: %.0fx%.0f\nScreen: %ix%i",
                      scaledW, scaledH, resW, resH);
        return DGError(DGErrorInitialization, msg);
    }
    tileWidth = static_cast<int>(scaledW);
    tileHeight = static_cast<int>(scaledH);
    pageWidth = resW;
    pageHeight = resH;
    return DGError();
}

// Screen-sized pages, filled row by row; the last page only as big as its
// tiles need. Counted in 64 bits (a huge screen with tiny tiles holds more
// tiles per page than an int counts) and refused past the page memory limit
// before any surface is made.
DGError DGTileSetDirectDraw::LayOutPages(std::vector<PageSize> *sizes) {
    // Example: a 640x480 page of 32x32 tiles holds 20 a row and 15 rows, 300 tiles.
    tilesPerRow = pageWidth / tileWidth;
    rowsPerPage = pageHeight / tileHeight;
    const long long perPage = static_cast<long long>(tilesPerRow) * rowsPerPage;
    tilesPerPage = static_cast<int>(std::min<long long>(perPage, INT_MAX));
    const int n = fileTiles ? fileTiles->GetNumTiles() : 0;
    if (n < 1) return DGError(DGErrorInitialization, "Tile Creation Failure");
    // Rounded up: 350 tiles at 300 a page give 349 / 300 + 1 = 2 pages.
    numPages = (n - 1) / tilesPerPage + 1;
    long long totalBytes = 0;
    try {
        for (int p = 0; p < numPages; p++) {
            const long long remaining = n - static_cast<long long>(p) * tilesPerPage;
            PageSize s;
            // Fewer tiles than a row holds: the page is one row of just those, e.g. 5 tiles of 32
            // pixels make a 160x32 page.
            if (remaining < tilesPerRow) {
                s = {tileWidth * static_cast<int>(remaining), tileHeight,
                     static_cast<int>(remaining)};
            } else {
                // Rows are rounded up and capped at a full page: 50 tiles at 20 a row make a
                // 640x96 page; 350 would need 18 rows, capped to 15.
                long long rows = (remaining + tilesPerRow - 1) / tilesPerRow;
                if (rows > rowsPerPage) rows = rowsPerPage;
                s = {tilesPerRow * tileWidth, tileHeight * static_cast<int>(rows),
                     static_cast<int>(std::min<long long>(remaining, tilesPerPage))};
            }
            // Each page counts twice (video and system) at 4 bytes a pixel, so a 640x480 page adds
            // 2,457,600; the sum is checked as it grows, before any surface exists.
            totalBytes += 2LL * s.w * s.h * 4;
            if (totalBytes > MaxPageBytes)
                return DGError(DGErrorInitialization, "Tile Pages Exceed The Memory Limit");
            sizes->push_back(s);
        }
    } catch (std::bad_alloc const &) {
        return DGError(DGErrorOutOfMemory, "Surface Ptr List Allocation Failure");
    }
    return DGError();
}

// A video-memory and a system-memory page for each; a page survives with
// either one, and both go on the tile page list.
DGError DGTileSetDirectDraw::CreatePageSurfaces(std::vector<PageSize> const &sizes,
                                                std::vector<PagePair> *pages) {
    try {
        pages->resize(sizes.size());
    } catch (std::bad_alloc const &) {
        return DGError("Surface Ptr List Allocation Failure");
    }
    DGDirectDrawSurfaceList *list = dd->GetTileSurfaces();
    for (size_t p = 0; p < sizes.size(); p++) {
        PagePair &pp = (*pages)[p];
        pp.video = dd->CreateSurface(sizes[p].w, sizes[p].h, DGDirectDrawVideoMemory, true);
        pp.system = dd->CreateSurface(sizes[p].w, sizes[p].h, DGDirectDrawSystemMemory, true);
        for (DGDirectDrawSurface **page : {&pp.video, &pp.system}) {
            if (!*page) continue;
            (*page)->id = id;
            if (!list->Append(*page)) {
                // A page the list won't take is deleted here, as nothing else would own it, and
                // then counts as missing.
                delete *page;
                *page = nullptr;
            }
        }
        // Fails only when neither side exists; pairs made before this one stay on the list.
        if (!pp.video && !pp.system)
            return DGError(DGErrorInitialization, "Tile Surface Object Creation Failure");
    }
    return DGError();
}

// The converter scales each file tile onto its spot by nearest neighbour.
DGError DGTileSetDirectDraw::FillPages(std::vector<PageSize> const &sizes,
                                       std::vector<PagePair> const &pages) {
    dg::ConverterScope slots(dd);
    dd->SetClipMode(DGDirectDrawClipNone);
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface0, DGDirectDrawBlitSurfaceMemory, nullptr);
    // Source surface 0 is a file tile at native size and the file's pixel depth; CreateTile points
    // it at each tile's pixels.
    dd->SetBlitSurfaceDimensions(DGDirectDrawBlitSurface0, nativeTileWidth, nativeTileHeight,
                                 bytesPerPixel * 8);
    dd->SetBlitSurfaceRGB(DGDirectDrawBlitSurface0, 1);
    if (unsigned char *palette = fileTiles->GetPalette())
        dd->SetBlitSurfacePalette(DGDirectDrawBlitSurface0, palette, header->GetPaletteSize());

    // Rebuilt from nothing: the first pass over a page adds one tile per file tile, and the second
    // finds each by the same index.
    tiles.Clear();
    tileIndex = 0;
    DGError e;
    for (size_t p = 0; p < pages.size() && !e.IsError(); p++) {
        videoPage = pages[p].video;
        systemPage = pages[p].system;
        tilesOnThisPage = sizes[p].tiles;
        const int first = tileIndex;
        if (videoPage) {
            pageSurface = videoPage;
            pageDDSurface = videoPage->surface;
            e = CreatePageOfTiles();
        }
        if (!e.IsError() && systemPage) {
            // The system pass starts over at the page's first file tile, so both pages hold the
            // same tiles at the same spots.
            tileIndex = first;
            pageSurface = systemPage;
            pageDDSurface = systemPage->surface;
            e = CreatePageOfTiles();
        }
    }
    videoPage = systemPage = pageSurface = nullptr;
    pageDDSurface = nullptr;
    pagePixels = nullptr;
    return e;
}

DGError DGTileSetDirectDraw::CreatePageOfTiles() {
    if (!pageDDSurface) return DGError(DGErrorInitialization, "Couldn't Lock Tile Surface");
    // Cleared to colour 0 before the lock, while DirectDraw can still blit to the surface.
    pageDDSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &pageFillEffect);
    if (dd->LockSurface(pageDDSurface, &lockedDesc).IsError())
        return DGError(DGErrorInitialization, "Couldn't Lock Tile Surface");
    pagePitch = lockedDesc.lPitch;
    pagePixels = static_cast<unsigned char *>(lockedDesc.lpSurface);
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface1, DGDirectDrawBlitSurfaceLocked, &lockedDesc);
    // The destination is the locked page at the scaled tile size, while the source keeps the
    // native size.
    dd->SetBlitDimensions(DGDirectDrawBlitSurface1, tileWidth, tileHeight);

    DGError result;
    x = y = 0;
    for (int i = 0; i < tilesOnThisPage; i++) {
        if (!CreateTile()) {
            result = DGError(DGErrorInitialization, "Tile Creation Failure");
            break;
        }
        tileIndex++;
        x += tileWidth;
        // Row by row: with 20 a row, tile 19 sits at x = 608, and tile 20 starts again at x = 0,
        // one tile height lower.
        if ((i + 1) % tilesPerRow == 0) {
            x = 0;
            y += tileHeight;
        }
    }
    // Unlocked whatever happened; an unlock error replaces nothing, so a tile failure keeps its
    // own message.
    if (dd->UnlockSurface(pageDDSurface).IsError() && !result.IsError())
        result = DGError(DGErrorInitialization, "Couldn't Unlock Tile Surface");
    pagePixels = nullptr;
    return result;
}

bool DGTileSetDirectDraw::CreateTile() {
    TSTileClass *src = fileTiles ? fileTiles->GetTile(tileIndex) : nullptr;
    if (!src || !src->GetGraphicData()) return false;
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface0, DGDirectDrawBlitSurfaceMemory,
                           src->GetGraphicData());
    // The set's transparent colour is keyed out; GetHasTransparency then tells whether any pixel
    // of this tile was.
    dd->SetSrcTransparent(DGDirectDrawBlitSurface0, transparentColor);
    dd->Blit(DGDirectDrawBlit0To1, 0, 0, x, y);

    const bool onVideoPage = pageSurface == videoPage;
    // Already made on the video pass: only the system page is recorded, since both pages hold the
    // tile at the same x, y.
    if (tileIndex < tiles.GetCount()) {
        auto *t = static_cast<DGTileDirectDraw *>(tiles[tileIndex]);
        if (onVideoPage)
            t->SetVidSurface(pageSurface);
        else
            t->SetSysSurface(pageSurface);
        return true;
    }
    // The solidity mask stays at native size, so it gets the native tile width and height, not the
    // scaled ones.
    auto *t = new (std::nothrow) DGTileDirectDraw(
        x, y, tileWidth, tileHeight, onVideoPage ? pageSurface : nullptr,
        onVideoPage ? nullptr : pageSurface, dd->GetHasTransparency(), src->GetSolidity(),
        src->GetSolidityMask(), maskRowSize, nativeTileWidth, nativeTileHeight);
    if (!t) return false;
    if (tiles.Add(t) == tiles.GetNullItem()) {
        delete t;
        return false;
    }
    return true;
}

bool DGTileSetDirectDraw::CopyTileToMemory(int index, unsigned char *dest, int alignment,
                                           bool /*first*/, bool mirror) {
    // Read from the system page only; a tile without one, or a page that can't be locked, gives
    // false.
    auto *t = static_cast<DGTileDirectDraw *>(GetTile(index));
    if (!dest || !t || !dd) return false;
    DGDirectDrawSurface *page = t->GetSystemSurface();
    if (!page || !page->surface) return false;
    DDSURFACEDESC2 d;
    if (dd->LockSurface(page->surface, &d).IsError()) return false;
    const int bpp = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
    const int align = alignment > 1 ? alignment : 1;
    // Rows padded to the alignment: a 30-pixel row at 4 bytes is 120, so rows lie 128 apart for an
    // alignment of 16; the padding isn't written.
    const size_t rowBytes = (static_cast<size_t>(tileWidth) * bpp + align - 1) / align * align;
    auto const *pixels = static_cast<unsigned char const *>(d.lpSurface);
    for (int r = 0; r < tileHeight; r++) {
        unsigned char const *s = pixels + static_cast<ptrdiff_t>(t->GetSurfaceY() + r) * d.lPitch +
                                 static_cast<ptrdiff_t>(t->GetSurfaceX()) * bpp;
        unsigned char *o = dest + r * rowBytes;
        if (mirror) {
            for (int c = 0; c < tileWidth; c++)
                std::memcpy(o + static_cast<size_t>(c) * bpp,
                            s + static_cast<size_t>(tileWidth - 1 - c) * bpp, bpp);
        } else {
            std::memcpy(o, s, static_cast<size_t>(tileWidth) * bpp);
        }
    }
    dd->UnlockSurface(page->surface);
    return true;
}

bool DGTileSetDirectDraw::CopyTilesToMemory(int start, int count, unsigned char *dest,
                                            int alignment, bool rgbOrder, void (*afterEach)()) {
    if (count <= 0 || !GetTile(start) || !dest || !afterEach || !dd) return false;
    // In 64 bits, so start + count can't overflow before the range check.
    const long long last = static_cast<long long>(start) + count - 1;
    if (last >= GetNumTiles()) return false;
    DGDirectDrawSurfaceList *list = dd->GetTileSurfaces();
    const int pages = list ? list->GetCount() : 0;
    // One lock flag and description per slot of the tile surface list, so each page is locked at
    // most once however many of its tiles are copied.
    std::vector<unsigned char> locked(static_cast<size_t>(pages), 0);
    std::vector<DDSURFACEDESC2> descs(static_cast<size_t>(pages));

    const int depth = engine ? engine->GetColorDepth() : 32;
    dg::ConverterScope slots(dd);
    dd->SetClipMode(DGDirectDrawClipNone);
    // Every tile is converted into the same image at dest, so afterEach must use it before the
    // next tile overwrites it.
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface1, DGDirectDrawBlitSurfaceMemory, dest);
    dd->SetBlitSurfaceDimensions(DGDirectDrawBlitSurface1, tileWidth, tileHeight, depth);
    dd->SetBlitSurfaceAlignment(DGDirectDrawBlitSurface1, alignment > 1 ? alignment : 1);
    dd->SetBlitSurfaceRGB(DGDirectDrawBlitSurface1, rgbOrder ? 1 : 0);
    for (long long i = start; i <= last; i++) {
        auto *t = static_cast<DGTileDirectDraw *>(GetTile(static_cast<int>(i)));
        DGDirectDrawSurface *page = t->GetSystemSurface();
        int p = page ? page->listIndex : -1;
        // Copying stops at a tile whose page is no longer at its list index or can't be locked;
        // pages locked so far are still unlocked below.
        if (p < 0 || p >= pages || (*list)[p] != page || !page->surface) break;
        if (!locked[p]) {
            if (dd->LockSurface(page->surface, &descs[p]).IsError()) break;
            locked[p] = 1;
        }
        dd->SetBlitSurfaceData(DGDirectDrawBlitSurface0, DGDirectDrawBlitSurfaceLocked, &descs[p]);
        dd->SetBlitDimensions(DGDirectDrawBlitSurface0, tileWidth, tileHeight);
        dd->SetSrcTransparent(DGDirectDrawBlitSurface0, 0);
        dd->Blit(DGDirectDrawBlit0To1, t->GetSurfaceX(), t->GetSurfaceY(), 0, 0);
        afterEach();
    }
    for (int p = 0; p < pages; p++)
        if (locked[p]) dd->UnlockSurface((*list)[p]->surface);
    return true;
}
