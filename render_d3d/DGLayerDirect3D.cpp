/*
 * Turns a tile layer into vertex buffers, one per viewport it is bound to, and draws only the
 * cells that fall in view. DGLayerVBuffer::CreateVBuffer sizes a system-memory buffer of four
 * vertices per cell. The buffer covers the layer's map plus, on each wrapping axis, a margin one
 * viewport wide. UpdateTileLists then groups the cells by tile into rows sorted by y, with cells
 * sorted by x, and Update writes the corner positions and texture coordinates.
 * DGLayerDirect3D::Draw binary-searches those sorted lists against the camera's visible rectangle,
 * sets each tile's texture once, and draws one strip per visible cell. Afterwards it restores the
 * device state and invalidates the objects' cache.
 */
#include "render_d3d/DGLayerDirect3D.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/DGTileCell.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "platform/d3d9/D3DX9.h"
#include "render_d3d/DGDirect3DObjects.h"
#include "render_d3d/DGLevelDirect3D.h"
#include "render_d3d/DGTileSetDirect3D.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"

namespace {

// No layer buffer holds more vertices than this (the device takes 32-bit sizes).
constexpr long long MaxLayerVertices = 1LL << 24;

} // namespace

// ---- One buffer ----

DGLayerVBuffer::~DGLayerVBuffer() {
    Release();
}

void DGLayerVBuffer::Release() {
    delete vertexBuffer;
    vertexBuffer = nullptr;
    tileLists.clear();
    columns = rows = 0;
}

DGError DGLayerVBuffer::CreateVBuffer(DGraphicsEngineDirect3D *e, DGLevelDirect3D *l,
                                      DGLayerDirect3D *owner, unsigned long fvf,
                                      unsigned long stride, unsigned long offset) {
    Release();
    // Cleared before any early return, so a failed rebuild leaves the buffer unbuilt and Draw
    // retries it.
    built = false;
    engine = e;
    level = l;
    layer = owner;
    texCoordOffset = offset;
    DGTileSet *set = layer ? layer->GetTileSet() : nullptr;
    DGDirect3DObjects *objects = engine ? engine->GetD3DObjects() : nullptr;
    if (!objects || !layer) return DGError("Failed To Create Vertex Buffer");
    // Position (three floats) and two texture coordinates must fit the vertex.
    if (stride < 12 || offset + 8 > stride) return DGError("Failed To Create Vertex Buffer");
    const int W = static_cast<int>(layer->GetWidth()), H = static_cast<int>(layer->GetHeight());
    // A layer without a tile set or without cells draws nothing.
    if (!set || W <= 0 || H <= 0 || set->GetTileWidth() <= 0 || set->GetTileHeight() <= 0) {
        built = true;
        return DGError();
    }
    tileWidth = set->GetTileWidth();
    tileHeight = set->GetTileHeight();
    // An even tile width gives 1. An odd one stops short: width 15 gives 15/16 = 0.9375.
    maxU = static_cast<float>(tileWidth) / static_cast<float>(tileWidth + (tileWidth & 1));
    maxV = static_cast<float>(tileHeight) / static_cast<float>(tileHeight + (tileHeight & 1));
    DGViewPort *v = engine->GetViewPort(viewPortID);
    const int VW = v ? v->GetWidth() : 0, VH = v ? v->GetHeight() : 0;
    // A wrapping axis adds enough columns to cover the viewport width, rounded up: width 640 with
    // 32-pixel tiles adds 639/32 + 1 = 20 columns.
    const long long c = W + (layer->GetHorzWrapping() ? (VW - 1) / tileWidth + 1 : 0);
    const long long r = H + (layer->GetVertWrapping() ? (VH - 1) / tileHeight + 1 : 0);
    // The limit is inclusive: 2048 by 2048 cells give exactly 16,777,216 vertices and are
    // accepted.
    if (c * r * 4 > MaxLayerVertices) return DGError("Failed To Create Vertex Buffer");
    columns = static_cast<int>(c);
    rows = static_cast<int>(r);
    long result = 0;
    vertexBuffer = objects->CreateVertexBuffer(static_cast<unsigned long>(c * r * 4), fvf, stride,
                                               true, 0, &result);
    if (!vertexBuffer) {
        columns = rows = 0;
        return DGError("Failed To Create Vertex Buffer");
    }
    if (!UpdateTileLists()) {
        Release();
        return DGError(DGErrorOutOfMemory);
    }
    // Update writes only while the buffer is marked needsFill. Its result is not checked here, and
    // Draw calls it again before each drawing.
    Update();
    built = true;
    return DGError();
}

bool DGLayerVBuffer::Update() {
    if (!vertexBuffer) return false;
    if (!vertexBuffer->needsFill) return true;
    DGDirect3DObjects *objects = engine->GetD3DObjects();
    void *data = objects->LockVertexBuffer(vertexBuffer, 0);
    if (!data) return false;
    auto *bytes = static_cast<unsigned char *>(data);
    const int W = static_cast<int>(layer->GetWidth()), H = static_cast<int>(layer->GetHeight());
    unsigned int *map = layer->GetTileMap();
    const size_t stride = static_cast<size_t>(vertexBuffer->stride);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            // The modulo makes the margin repeat the map: with W 10, column 12 reads map column 2.
            // Without a map every cell reads as 0.
            const unsigned int cell =
                map && W > 0 && H > 0 ? map[static_cast<size_t>(r % H) * W + c % W] : 0;
            const bool mx = (cell & (1u << DTileMirrorX)) != 0;
            const bool my = (cell & (1u << DTileMirrorY)) != 0;
            const float x0 = static_cast<float>(c * tileWidth), x1 = x0 + tileWidth;
            const float y0 = static_cast<float>(r * tileHeight), y1 = y0 + tileHeight;
            // Mirroring swaps the coordinates of each axis: with mx set, the left corners get maxU
            // and the right corners 0.
            const float u0 = mx ? maxU : 0, u1 = mx ? 0 : maxU;
            const float v0 = my ? maxV : 0, v1 = my ? 0 : maxV;
            const float corners[4][4] = {
                {x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
            // Cell (r, c) starts at vertex (r * columns + c) * 4: with 30 columns, cell (2, 5)
            // starts at vertex 260. UpdateTileLists records the same number as firstVertex.
            unsigned char *vertex = bytes + (static_cast<size_t>(r) * columns + c) * 4 * stride;
            for (auto const &k : corners) {
                const float pos[3] = {k[0], k[1], 1.0f};
                const float uv[2] = {k[2], k[3]};
                std::memcpy(vertex, pos, sizeof pos);
                // Only the position and texture coordinates are written. Any bytes between them,
                // or after them up to the stride, are left as the lock returned them.
                std::memcpy(vertex + texCoordOffset, uv, sizeof uv);
                vertex += stride;
            }
        }
    objects->UnlockVertexBuffer(vertexBuffer);
    return true;
}

bool DGLayerVBuffer::UpdateTileLists() {
    tileLists.clear();
    DGTileSet *set = layer ? layer->GetTileSet() : nullptr;
    const int W = static_cast<int>(layer ? layer->GetWidth() : 0);
    const int H = static_cast<int>(layer ? layer->GetHeight() : 0);
    unsigned int *map = layer ? layer->GetTileMap() : nullptr;
    if (!set || !map || W <= 0 || H <= 0) return true;
    try {
        // Lists are indexed by tile number, so a tile that appears nowhere keeps an empty list.
        tileLists.resize(static_cast<size_t>(set->GetNumTiles()));
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < columns; c++) {
                const unsigned int id = DGCellTile(map[static_cast<size_t>(r % H) * W + c % W]);
                // Cells naming a tile the set lacks show nothing.
                if (id == DGNoTile || id >= tileLists.size()) continue;
                auto &list = tileLists[id].rows;
                const float y = static_cast<float>(r * tileHeight);
                // Cells are visited row by row, so y only grows and a new row entry is started
                // whenever y changes. Rows end up sorted by y and cells by x, which the
                // lower_bound searches in Draw rely on.
                if (list.empty() || list.back().y != y) list.emplace_back(y);
                DGLayerTileListItemDimension2 cell(static_cast<float>(c * tileWidth));
                cell.firstVertex = (r * columns + c) * 4;
                list.back().cells.push_back(cell);
            }
    } catch (std::bad_alloc const &) {
        tileLists.clear();
        return false;
    }
    return true;
}

long long DGLayerVBuffer::GetMemUsed() const {
    // The figure is an estimate from vector capacities and element sizes, plus 4 bytes per tile
    // list; it does not come from the device.
    long long bytes = static_cast<long long>(tileLists.capacity() * sizeof(DGLayerTileList));
    for (auto const &list : tileLists) {
        bytes += 4;
        bytes +=
            static_cast<long long>(list.rows.capacity() * sizeof(DGLayerTileListItemDimension1));
        for (auto const &row : list.rows)
            bytes += static_cast<long long>(row.cells.capacity() *
                                            sizeof(DGLayerTileListItemDimension2));
    }
    return bytes;
}

// ---- The layer ----

DGLayerDirect3D::DGLayerDirect3D(DGraphicsEngine *e, DGLevel *l)
    : DGLayer(e, l), DGBoundObjectBaseDirect3D(e), ownerLevel(dynamic_cast<DGLevelDirect3D *>(l)) {}

DGLayerDirect3D::~DGLayerDirect3D() {
    for (DGLayerVBuffer *b : vertexBuffers)
        delete b;
    vertexBuffers.clear();
}

int DGLayerDirect3D::FindVBuffer(int viewPortID) {
    for (size_t i = 0; i < vertexBuffers.size(); i++)
        if (vertexBuffers[i]->GetViewPortID() == viewPortID) return static_cast<int>(i);
    return -1;
}

DGLayerVBuffer *DGLayerDirect3D::GetVBuffer(int viewPortID) {
    const int i = FindVBuffer(viewPortID);
    return i < 0 ? nullptr : vertexBuffers[static_cast<size_t>(i)];
}

DGError DGLayerDirect3D::BindToViewPort(int viewPortID) {
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(engine);
    auto *b = new (std::nothrow) DGLayerVBuffer(viewPortID);
    if (!b) return DGError(DGErrorOutOfMemory);
    DGError e = b->CreateVBuffer(d3d, ownerLevel, this, vertexFVF, vertexStride, texCoordOffset);
    // A lost device makes no buffers. The layer is bound all the same and its
    // buffer made by the first frame drawn after the reset; refusing would
    // leave a viewport showing a level with a layer it can never draw.
    if (e.IsError() && d3d && d3d->GetD3DObjects() && !d3d->GetD3DObjects()->IsDeviceReady())
        e = DGError();
    // The base class is bound only after the buffer exists, and it is unbound again if the buffer
    // cannot be stored. The buffer is deleted on any error, so a failed bind leaves neither half
    // behind.
    if (!e.IsError()) e = DGLayer::BindToViewPort(viewPortID);
    if (!e.IsError()) {
        try {
            vertexBuffers.push_back(b);
        } catch (std::bad_alloc const &) {
            DGLayer::UnbindFromViewPort(viewPortID);
            e = DGError(DGErrorOutOfMemory);
        }
    }
    if (e.IsError()) delete b;
    return e;
}

DGError DGLayerDirect3D::UnbindFromViewPort(int viewPortID) {
    // The base class is unbound even when no buffer is found, so the error return still leaves the
    // viewport unbound.
    DGLayer::UnbindFromViewPort(viewPortID);
    const int i = FindVBuffer(viewPortID);
    if (i < 0) return DGError("Could Find Proper Vertex Buffer For Removal");
    delete vertexBuffers[static_cast<size_t>(i)];
    vertexBuffers.erase(vertexBuffers.begin() + i);
    return DGError();
}

DGError DGLayerDirect3D::SetVBufferType(unsigned long fvf, unsigned long stride,
                                        unsigned long offset) {
    // A vertex without room for the position and the texture coordinates
    // would leave every buffer of the layer empty; such a type is refused.
    if (stride < 12 || offset < 12 || offset > stride || stride - offset < 8)
        return DGError("Invalid Vertex Buffer Type");
    vertexFVF = fvf;
    vertexStride = stride;
    texCoordOffset = offset;
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(engine);
    DGError result;
    // Every buffer is rebuilt even after one fails; only the first error is returned.
    for (DGLayerVBuffer *b : vertexBuffers) {
        DGError e = b->CreateVBuffer(d3d, ownerLevel, this, fvf, stride, offset);
        if (e.IsError() && !result.IsError()) result = e;
    }
    return result;
}

void DGLayerDirect3D::SetTileTextureStage(unsigned long stage, bool configureStage,
                                          bool setTexture) {
    // Keeps the stage number in the low 8 bits with the two flags above them, and Draw splits them
    // apart again.
    tileTextureStage =
        (stage & 0xFF) | (configureStage ? StageConfigure : 0) | (setTexture ? StageSetTexture : 0);
}

long long DGLayerDirect3D::GetVBufferMemUsed() {
    long long sum = 0;
    for (DGLayerVBuffer *b : vertexBuffers)
        sum += b->GetMemUsed();
    return sum;
}

DGError DGLayerDirect3D::Draw(int viewPortID) {
    auto *d3d = dynamic_cast<DGraphicsEngineDirect3D *>(engine);
    DGDirect3DObjects *objects = d3d ? d3d->GetD3DObjects() : nullptr;
    // A lost device is not an error for the caller; the layer is simply not drawn this frame.
    if (!objects || !objects->IsDeviceReady()) return DGError();
    DGLayerVBuffer *b = GetVBuffer(viewPortID);
    if (!b) return DGError("Could Not Find Proper Vertex Buffer For Rendering");
    // A buffer that could not be made while the device was lost is made now;
    // should that fail too, the layer waits for the next frame.
    if (!b->IsBuilt() &&
        b->CreateVBuffer(d3d, ownerLevel, this, vertexFVF, vertexStride, texCoordOffset).IsError())
        return DGError();
    DGDirect3DVertexBuffer *vb = b->GetVertexBuffer();
    // A layer without cells, or whose buffer cannot be filled now, is skipped.
    if (!vb || !vb->buffer || !b->Update()) return DGError();
    IDirect3DDevice9 *device = objects->GetDevice();
    DGTileSet *set = GetTileSet();
    if (!set) return DGError();

    // The camera, on a wrapping axis brought into the map: the buffer's
    // margin repeats the map's first columns and rows past its far edges.
    double camX = cameraX, camY = cameraY;
    // The camera is read into locals so that the wrapping changes only what this draw uses.
    const double pw = GetPixelWidth(), ph = GetPixelHeight();
    if (horzWrapping) camX = DGWrapModReal(camX, pw);
    if (vertWrapping) camY = DGWrapModReal(camY, ph);

    device->SetFVF(static_cast<DWORD>(vb->fvf));
    device->SetSoftwareVertexProcessing(TRUE);
    device->SetStreamSource(0, vb->buffer, 0, static_cast<UINT>(vb->stride));
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, static_cast<float>(-camX), static_cast<float>(-camY), 0);
    device->SetTransform(D3DTS_WORLD, &world);
    const DWORD stage = static_cast<DWORD>(tileTextureStage & 0xFF);
    if (tileTextureStage & StageConfigure) {
        device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(stage + 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    device->SetRenderState(D3DRS_CLIPPING, FALSE);

    DGViewPort *v = engine->GetViewPort(viewPortID);
    const int VW = v ? v->GetWidth() : 0, VH = v ? v->GetHeight() : 0;
    const float tw = static_cast<float>(set->GetTileWidth());
    const float th = static_cast<float>(set->GetTileHeight());
    // The left and top edges reach one tile past the view, so a cell starting just outside it but
    // overlapping is still drawn. With camX 100 and 32-pixel tiles, left is 68 and the cell at x
    // 70, which covers 70 to 102, is included.
    const float left = static_cast<float>(camX) - tw, right = static_cast<float>(camX) + VW;
    const float top = static_cast<float>(camY) - th, bottom = static_cast<float>(camY) + VH;

    DGDrawTileFunc &callback = engine->GetDrawTileFunc();
    const bool hasCallback = !callback.IsNull();
    auto const &lists = b->GetTileLists();
    for (size_t t = 0; t < lists.size(); t++) {
        auto const &rowList = lists[t].rows;
        if (rowList.empty()) continue;
        bool first = true;
        unsigned short shownID = static_cast<unsigned short>(t);
        // Finds the first row whose y is at least top; rows at or beyond bottom end the loop.
        auto row = std::lower_bound(
            rowList.begin(), rowList.end(), top,
            [](DGLayerTileListItemDimension1 const &r, float y) { return r.y < y; });
        for (; row != rowList.end() && row->y < bottom; ++row) {
            auto cell = std::lower_bound(
                row->cells.begin(), row->cells.end(), left,
                [](DGLayerTileListItemDimension2 const &c, float x) { return c.x < x; });
            for (; cell != row->cells.end() && cell->x < right; ++cell) {
                // The tile and its texture are looked up only at the first visible cell, so a tile
                // with no visible cells costs no device call.
                if (first) {
                    first = false;
                    auto *tile = dynamic_cast<DGTileDirect3D *>(
                        ComputeActualTile(set->GetTile(static_cast<int>(t)), &shownID));
                    if (tileTextureStage & StageSetTexture) {
                        IDirect3DTexture9 *tex = tile ? tile->GetTexture() : nullptr;
                        device->SetTexture(stage, tex);
                    }
                }
                if (hasCallback) {
                    DGDrawTileInfoD3D info{};
                    info.tileID = shownID;
                    info.firstVertex = cell->firstVertex;
                    // A callback returning true has handled the cell itself, and the default draw
                    // is skipped.
                    if (callback(engine, &info)) continue;
                }
                // Two triangles from firstVertex draw the cell's four vertices.
                device->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(cell->firstVertex), 2);
            }
        }
    }

    // Back to the state everything else expects.
    D3DCAPS9 *caps = d3d->GetD3DCaps();
    // At most 8 stages are reset, matching the objects' texture cache, and never more than the
    // device reports.
    for (DWORD s = 0; s < caps->MaxTextureBlendStages && s < 8; s++) {
        device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
        device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    for (int w = 0; w < 4; w++)
        device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + w), 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetSoftwareVertexProcessing(FALSE);
    // The standard vertex format is put back for the unit quad that fonts and overlays draw with.
    device->SetFVF(DGDirect3DStandardFVF);
    // Stream and textures were set behind the cache's back.
    objects->ClearLastTextures();
    return DGError();
}
