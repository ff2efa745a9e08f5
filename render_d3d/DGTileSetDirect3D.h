// Tile sets of the accelerated mode: every tile of the file becomes its own
// texture, colour-keyed pixels transparent and their colours bled into the
// neighbouring texels so that filtering keeps the tile's edges clean.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGTileSet.h"
#include "platform/d3d9/D3D9.h"

class DGDirect3DObjects;
class DGDirect3DTexture;
class DGTileSetDirect3D;
class TSClass;
class TSTileClass;

// One tile and its texture (owned).
class DG_API DGTileDirect3D : public DGTile {
public:
    DGTileDirect3D() = default;
    DGTileDirect3D(unsigned char solidity, unsigned char *mask, int maskRowSize, int width,
                   int height)
        : DGTile(solidity, mask, maskRowSize, width, height) {}
    ~DGTileDirect3D() override;

    // Creates and fills the texture from the file's tile.
    DGError Load(DGTileSetDirect3D *set, TSTileClass *tile, TSClass *file);
    IDirect3DTexture9 *GetTexture() const;
    DGDirect3DTexture *GetTextureObject() const { return texture; }
    bool GetTransparent() const { return transparent; }

private:
    DGDirect3DTexture *texture = nullptr;
    bool transparent = false;
};

// A tile set whose tiles are textures of the device.
class DG_API DGTileSetDirect3D : public DGTileSet {
public:
    DGTileSetDirect3D(DGraphicsEngine *engine, int id);

    DGError Load(char *file) override;
    // Tiles live on the device only: nothing is copied, and the call says so.
    bool CopyTileToMemory(int index, unsigned char *dest, int alignment, bool first,
                          bool mirror) override;
    bool CopyTilesToMemory(int start, int count, unsigned char *dest, int alignment, bool rgbOrder,
                           void (*afterEach)()) override;
    DGDirect3DObjects *GetObjects() const { return objects; }

private:
    DGDirect3DObjects *objects;
};

// The tile set collection of the accelerated mode.
class DG_API DGTileSetsDirect3D : public DGTileSets {
public:
    explicit DGTileSetsDirect3D(DGraphicsEngine *engine) : DGTileSets(engine) {}

    DGError Load(char *file, int id) override;
};
