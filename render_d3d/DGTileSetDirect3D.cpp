/*
 * Turns each tile of a tile set file into a texture of its own. DGTileSetDirect3D::Load lets the
 * base class parse the file into fileModel, header and fileTiles. It then checks that the Direct3D
 * objects are ready and the depth is 8 or 24 bits, and makes one DGTileDirect3D per tile, handing
 * it the tile's solidity data. Each tile fills its texture through BlitTile. The parsed file is
 * deleted on every return, so only the textures outlive the call, and copying tiles back to memory
 * is refused with false.
 */
#include "render_d3d/DGTileSetDirect3D.h"

#include <new>

#include "formats/TSClass.h"
#include "render_d3d/DGDirect3DObjects.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"

// ---- Tiles ----

DGTileDirect3D::~DGTileDirect3D() {
    delete texture;
}

IDirect3DTexture9 *DGTileDirect3D::GetTexture() const {
    return texture ? texture->texture : nullptr;
}

DGError DGTileDirect3D::Load(DGTileSetDirect3D *set, TSTileClass *tile, TSClass *file) {
    DGDirect3DObjects *objects = set ? set->GetObjects() : nullptr;
    TSHeaderClass *header = file ? file->GetHeader() : nullptr;
    TSTilesClass *tiles = file ? file->GetTiles() : nullptr;
    if (!objects || !tile || !header || !tiles || !tile->GetGraphicData())
        return DGError("Could Not Create Direct 3D Texture");
    const int w = header->GetTileWidth(), h = header->GetTileHeight();
    const int bpp = header->GetColorDepth();
    D3DLOCKED_RECT locked{};
    // A tile loaded again drops its old texture before a new one is made, so nothing leaks.
    delete texture;
    texture = objects->CreateAndLockTexture(w, h, &locked, 0, 0);
    if (!texture) return DGError("Could Not Create Direct 3D Texture");
    // The mask holds one byte per pixel; a file without one has none.
    unsigned char const *mask = tiles->GetAlphaMaskSize() == w * h ? tile->GetAlphaMask() : nullptr;
    // Source rows are packed: a 32-pixel tile has a pitch of 32 bytes at 8 bits and 96 at 24 bits.
    objects->BlitTile(locked.pBits, locked.Pitch, tile->GetGraphicData(), w * (bpp / 8), mask, w, h,
                      bpp, tiles->GetPalette(), header->GetPaletteSize(),
                      static_cast<unsigned int>(header->GetTransparentValue()));
    if (objects->IsDeviceReady()) {
        objects->UnlockTexture(texture);
    } else {
        texture->texture->UnlockRect(0);
    }
    // The objects' transparency flag is read straight after the blit that filled this texture.
    transparent = objects->IsTransparent();
    return DGError();
}

// ---- Tile sets ----

DGTileSetDirect3D::DGTileSetDirect3D(DGraphicsEngine *e, int tileSetID)
    : DGTileSet(e, tileSetID), objects(nullptr) {
    // Any other engine leaves objects null, which makes Load fail with an initialization error.
    if (auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(e)) objects = d3d->GetD3DObjects();
}

DGError DGTileSetDirect3D::Load(char *file) {
    DGError e = DGTileSet::Load(file);
    if (e.IsError()) {
        // The base may have parsed part of the file, so its model is freed here as on every other
        // exit.
        delete fileModel;
        fileModel = nullptr;
        header = nullptr;
        fileTiles = nullptr;
        return e;
    }
    auto dropModel = [this] {
        delete fileModel;
        fileModel = nullptr;
        header = nullptr;
        fileTiles = nullptr;
    };
    if (!objects || !objects->IsInitialized()) {
        dropModel();
        return DGError(DGErrorInitialization, "Direct3D Objects Not Initialized");
    }
    const int bpp = header->GetColorDepth();
    if (bpp != 8 && bpp != 24) {
        dropModel();
        return DGError("Could Not Create Direct 3D Texture");
    }
    // Tiles of an earlier load are dropped before the new ones are added.
    tiles.Clear();
    const int n = fileTiles->GetNumTiles();
    for (int i = 0; i < n; i++) {
        TSTileClass *src = fileTiles->GetTile(i);
        auto *t = src ? new (std::nothrow)
                            DGTileDirect3D(src->GetSolidity(), src->GetSolidityMask(), maskRowSize,
                                           nativeTileWidth, nativeTileHeight)
                      : nullptr;
        if (!t) {
            dropModel();
            return DGError(DGErrorOutOfMemory);
        }
        e = t->Load(this, src, fileModel);
        // A tile that loads but cannot be added counts as out of memory; either way a failed tile
        // is deleted here, since the set never took it.
        if (!e.IsError() && tiles.Add(t) == tiles.GetNullItem()) e = DGError(DGErrorOutOfMemory);
        if (e.IsError()) {
            delete t;
            dropModel();
            return e;
        }
    }
    dropModel();
    return DGError();
}

bool DGTileSetDirect3D::CopyTileToMemory(int, unsigned char *, int, bool, bool) {
    return false;
}

bool DGTileSetDirect3D::CopyTilesToMemory(int, int, unsigned char *, int, bool, void (*)()) {
    return false;
}

DGError DGTileSetsDirect3D::Load(char *file, int id) {
    DGError e = DGTileSets::Load(file, id);
    if (e.IsError()) return e;
    return LoadAs(new (std::nothrow) DGTileSetDirect3D(engine, id), file);
}
