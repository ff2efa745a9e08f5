/*
 * Works out, for each viewport a layer is bound to, which pixels and tiles of its map are visible,
 * and passes tile and map edits to the level's file layer. FirstPass turns the viewport's camera
 * into this layer's camera by scroll type and offset. SecondPass derives the pixel bounds,
 * columns, rows, sub-tile offsets and map pointers from it. Each DGLayerViewPortState keeps the
 * last two results, and ComputeView blends them into the layer itself, which is also a
 * DGLayerState, so the layer's view fields describe the viewport computed last. Resizes and tile
 * set changes are refused while a frame draws.
 */
#include "core/DGLayer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "base/DGTileCell.h"
#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "core/DGraphicsEngine.h"
#include "formats/DLevel.h"

// fmod keeps the sign of v, so a negative remainder is moved up by n into [0, n). For example, v =
// -10 and n = 64 gives fmod -10, then 54. An n of 0 returns v unchanged.
double DGWrapModReal(double v, double n) {
    if (n == 0.0) return v;
    double r = fmod(v, n);
    if (r < 0.0) r += n;
    return r;
}

namespace {
// Camera, offset and view values come from hosts and files; the view
// arithmetic works in ints. Positions are kept within +-2^30 pixels, past any
// level a reader accepts, and view sizes within 2^29, so no sum below can
// overflow. A wrapping axis is first reduced by the layer's extent, which
// changes nothing that is seen. NaN counts as 0.
constexpr double ViewCoordLimit = 1073741824.0;
constexpr int ViewSizeLimit = 1 << 29;

// For example, c = 5000 on a wrapping axis of extent 1024 becomes 904 before the clamp, and -5000
// becomes -904 because fmod keeps the sign. A non-wrapping axis or a zero extent is only clamped.
double SaneViewCoord(double c, long long extent, bool wraps) {
    if (std::isnan(c)) return 0.0;
    if (wraps && extent > 0 && std::fabs(c) >= static_cast<double>(extent))
        c = std::fmod(c, static_cast<double>(extent));
    return std::clamp(c, -ViewCoordLimit, ViewCoordLimit);
}

int ClampToInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// v modulo n (n > 0) as a non-negative int; v itself when n is 0.
int WrapToInt(long long v, long long n) {
    if (n > 0) {
        // C++ % keeps the dividend's sign, hence the fix-up. For example, v = -5 and n = 640 gives
        // -5, then 635.
        v %= n;
        if (v < 0) v += n;
    }
    return ClampToInt(v);
}

// log2 of v when v is 1 or a power of two, else -1.
int IsPowerOfTwoLog(int v) {
    // v & (v - 1) clears the lowest set bit, so the result is zero only for powers of two. The
    // loop then counts shifts: 32 gives 5, and 1 gives 0.
    if (v < 1 || (v & (v - 1)) != 0) return -1;
    int s = 0;
    while ((1 << s) < v)
        s++;
    return s;
}
} // namespace

// ---- States ----

DGLayerState::DGLayerState()
    : viewPort(nullptr), layer(nullptr), cameraX(0.0), cameraY(0.0), screenX(0), screenY(0),
      viewWidth(0), viewHeight(0), pixelViewLeft(0), pixelViewTop(0), pixelViewRight(0),
      pixelViewBottom(0), firstColumn(0), firstRow(0), lastColumn(0), lastRow(0), zoom(1.0f),
      tileOffsetX(0), tileOffsetY(0), drawX(0), drawY(0), firstColumnCopy(0), firstRowCopy(0),
      lastColumnCopy(0), lastRowCopy(0), columnsMinusOne(0), rowsMinusOne(0), screenRight(0),
      screenBottom(0), wrappedFirstColumn(0), wrappedLastColumn(0), wrappedFirstRow(0),
      columnsUnsplit(true), pixelViewLeftReal(0.0), pixelViewTopReal(0.0), pixelViewRightReal(0.0),
      pixelViewBottomReal(0.0), subTileOffsetX(0.0), subTileOffsetY(0.0), drawXReal(0.0),
      drawYReal(0.0), columnsMinusOne2(0), rowsMinusOne2(0), tileCount(0), firstCell(nullptr),
      rowEnd(nullptr), mapEnd(nullptr) {}

// Writes into this state, which is the layer's own. Camera and screen position are blended
// linearly. Viewport, view size and zoom are taken from the newer state unblended. The screen
// edges and everything SecondPass derives are then recomputed from the blend. For example, cameraX
// going from 100 to 140 at amount 0.25 gives 110.
void DGLayerState::InterpolateState(DGStateBase *fromBase, DGStateBase *toBase, float amount) {
    auto *from = static_cast<DGLayerState *>(fromBase);
    auto *to = static_cast<DGLayerState *>(toBase);
    // Hosts may pass anything; the screen positions below are ints.
    if (std::isnan(amount)) amount = 0.0f;
    amount = std::clamp(amount, 0.0f, 1.0f);
    double a = amount;
    viewPort = to->viewPort;
    cameraX = from->cameraX + a * (to->cameraX - from->cameraX);
    cameraY = from->cameraY + a * (to->cameraY - from->cameraY);
    // The difference is taken in double so that to - from cannot overflow an int; the cast
    // truncates toward zero.
    screenX = from->screenX + static_cast<int>(a * (double(to->screenX) - from->screenX));
    screenY = from->screenY + static_cast<int>(a * (double(to->screenY) - from->screenY));
    viewWidth = to->viewWidth;
    viewHeight = to->viewHeight;
    zoom = to->zoom;
    screenRight = ClampToInt(static_cast<long long>(screenX) + viewWidth - 1);
    screenBottom = ClampToInt(static_cast<long long>(screenY) + viewHeight - 1);
    SecondPass();
}

// Reads the viewport's camera, rect and size. It stops there, before the offset and zoom are
// applied, when the level has no primary layer backed by a file layer. Otherwise, each axis of a
// non-primary layer is remapped by its scroll type, and every layer then adds its relative offset
// and takes the viewport's zoom.
void DGLayerState::FirstPass() {
    DGViewPort *v = viewPort;
    if (!v || !layer) return;
    tagRECT r = v->GetRect();
    cameraX = v->GetCameraX();
    cameraY = v->GetCameraY();
    screenX = r.left;
    screenY = r.top;
    viewWidth = v->GetWidth();
    viewHeight = v->GetHeight();
    screenRight = ClampToInt(static_cast<long long>(screenX) + viewWidth - 1);
    screenBottom = ClampToInt(static_cast<long long>(screenY) + viewHeight - 1);

    DGLevel *level = layer->GetLevel();
    DGLayer *primary = level ? level->GetLayerPrimary() : nullptr;
    if (!primary || !primary->GetFileLayer()) return;
    if (primary != layer) {
        int types[2] = {layer->GetScrollTypeX(), layer->GetScrollTypeY()};
        double *cams[2] = {&cameraX, &cameraY};
        for (int axis = 0; axis < 2; axis++) {
            double &cam = *cams[axis];
            switch (types[axis]) {
            case DLayerScrollProportional: {
                // In proportion: the far edge comes into view when the
                // primary layer's does.
                long long P =
                    axis == 0
                        ? static_cast<long long>(primary->GetWidth()) * primary->GetTileWidth()
                        : static_cast<long long>(primary->GetHeight()) * primary->GetTileHeight();
                long long S =
                    axis == 0 ? static_cast<long long>(layer->GetWidth()) * layer->GetTileWidth()
                              : static_cast<long long>(layer->GetHeight()) * layer->GetTileHeight();
                long long V = axis == 0 ? viewWidth : viewHeight;
                // For example, a primary layer of 100 tiles of 32 px gives P = 3200, this layer of
                // 50 tiles of 32 px gives S = 1600, and a 640 px view gives V = 640. Camera 2560
                // is the primary's far edge at the view's right; it maps to 960 * 2560 / 2560 =
                // 960, this layer's far edge. When P equals V the division would be by zero, so
                // the camera is pinned to 0.
                cam = P == V ? 0.0 : static_cast<double>(S - V) * cam / static_cast<double>(P - V);
                break;
            }
            case DLayerScrollConstant: {
                DPoint speed = layer->GetConstantScroll();
                // For example, a speed of 500 and a camera at 800 give 400.
                cam = (axis == 0 ? speed.x : speed.y) * 0.001 * cam;
                break;
            }
            default:
                // Any other value, including an unknown one, fixes the layer at camera 0 before
                // the offset is added.
                cam = 0.0;
                break;
            }
        }
    }
    DPoint offset = layer->GetRelativeOffset();
    cameraX += offset.x;
    cameraY += offset.y;
    zoom = static_cast<float>(v->GetZoomLevel());
}

// Derives the visible pixel rectangle, the first and last tile column and row, the pixel offset
// into the first tile, where that tile lands on screen, and pointers into the tile map. It needs
// camera, screen position and view size already set by FirstPass or InterpolateState. Zero or
// negative tile sizes return with nothing changed, which also keeps every division below away from
// zero.
void DGLayerState::SecondPass() {
    if (!layer) return;
    const int W = static_cast<int>(layer->GetWidth());
    const int H = static_cast<int>(layer->GetHeight());
    const int tw = layer->GetTileWidth();
    const int th = layer->GetTileHeight();
    if (tw <= 0 || th <= 0) return;
    DGraphicsEngine *engine = layer->GetEngine();
    // Without an engine, smooth scrolling is assumed.
    const bool smooth = engine ? engine->GetSmoothScrolling() : true;
    const int vw = std::clamp(viewWidth, 0, ViewSizeLimit);
    const int vh = std::clamp(viewHeight, 0, ViewSizeLimit);
    const long long pw = static_cast<long long>(W) * tw, ph = static_cast<long long>(H) * th;
    const double camX = SaneViewCoord(cameraX, pw, layer->GetHorzWrapping());
    const double camY = SaneViewCoord(cameraY, ph, layer->GetVertWrapping());

    // floor, not truncation, so a camera at -0.5 lands in pixel -1.
    int left = static_cast<int>(floor(camX));
    int top = static_cast<int>(floor(camY));
    pixelViewLeft = left;
    pixelViewRight = left + vw - 1;
    pixelViewTop = top;
    pixelViewBottom = top + vh - 1;

    if (smooth) {
        pixelViewLeftReal = camX;
        pixelViewTopReal = camY;
        pixelViewRightReal = camX + vw;
        pixelViewBottomReal = camY + vh;
        // These are negative for a negative camera; the negative branches below shift them up by a
        // tile.
        subTileOffsetX = fmod(camX, tw);
        subTileOffsetY = fmod(camY, th);
    } else {
        subTileOffsetX = subTileOffsetY = 0.0;
    }

    if (camX >= 0) {
        firstColumn = left / tw;
        tileOffsetX = left % tw;
        lastColumn = (left + vw - 1) / tw;
    } else {
        // Integer division truncates toward zero, so (left + 1) / tw - 1 is used to floor instead.
        // For example, left = -1 and tw = 32 give column -1 and tile offset 0 + 31 = 31, the last
        // pixel of that column. Likewise left = -33 gives column -2 with offset 31.
        firstColumn = (left + 1) / tw - 1;
        lastColumn = camX < -vw ? (left + vw + 1) / tw - 1 : (left + vw) / tw;
        tileOffsetX = (left + 1) % tw + tw - 1;
        // For example, camX = -0.5 and tw = 32 give fmod -0.5, then 31.5, which agrees with
        // tileOffsetX 31. An exact multiple leaves 0, as tileOffsetX does.
        if (subTileOffsetX != 0.0) subTileOffsetX += tw;
    }
    if (camY >= 0) {
        firstRow = top / th;
        tileOffsetY = top % th;
        lastRow = (top + vh - 1) / th;
    } else {
        firstRow = (top + 1) / th - 1;
        lastRow = camY < -vh ? (top + vh + 1) / th - 1 : (top + vh) / th;
        tileOffsetY = (top + 1) % th + th - 1;
        if (subTileOffsetY != 0.0) subTileOffsetY += th;
    }
    // Without smooth scrolling, the sub-tile offsets are the integer ones, so drawXReal and
    // drawYReal equal drawX and drawY.
    if (!smooth) {
        subTileOffsetX = tileOffsetX;
        subTileOffsetY = tileOffsetY;
    }

    firstColumnCopy = firstColumn;
    firstRowCopy = firstRow;
    lastColumnCopy = lastColumn;
    lastRowCopy = lastRow;
    columnsMinusOne = columnsMinusOne2 = lastColumn - firstColumn;
    rowsMinusOne = rowsMinusOne2 = lastRow - firstRow;
    // The screen position of the first tile's corner is the view origin moved back by the part of
    // that tile already scrolled off. For example, screenX 0 with tileOffsetX 10 draws the first
    // column at -10.
    drawX = screenX - tileOffsetX;
    drawY = screenY - tileOffsetY;
    drawXReal = smooth ? screenX - subTileOffsetX : drawX;
    drawYReal = smooth ? screenY - subTileOffsetY : drawY;

    // Column and row numbers can be negative or lie past the map. Wrapped, they index the tile
    // map. columnsUnsplit is false when the wrapped last column is not after the first. For
    // example, a 20-wide map showing columns 18 to 21 wraps to 18 and 1, which crosses the map's
    // right edge.
    wrappedFirstColumn = DGWrapMod(firstColumn, W);
    wrappedLastColumn = DGWrapMod(lastColumn, W);
    wrappedFirstRow = DGWrapMod(firstRow, H);
    columnsUnsplit = wrappedFirstColumn < wrappedLastColumn;

    unsigned int *map = layer->GetTileMap();
    tileCount = W * H;
    if (map && W > 0 && H > 0) {
        // firstCell is the first visible cell, rowEnd is one past the last cell of that map row,
        // and mapEnd is one past the whole map. The size_t product keeps large maps from
        // overflowing int.
        firstCell = map + wrappedFirstColumn + static_cast<size_t>(W) * wrappedFirstRow;
        rowEnd = firstCell + (W - wrappedFirstColumn);
        mapEnd = map + static_cast<size_t>(W) * H;
    } else {
        firstCell = rowEnd = mapEnd = nullptr;
    }

    // The pixel rectangle is wrapped last, after the column maths above has used the unwrapped
    // values. It is wrapped into [0, pixel size) even on a layer that does not wrap. For example,
    // on a 640 px wide layer a left edge of -5 becomes 635. A size of 0 leaves the values as they
    // are.
    pixelViewLeft = WrapToInt(pixelViewLeft, pw);
    pixelViewRight = WrapToInt(pixelViewRight, pw);
    pixelViewTop = WrapToInt(pixelViewTop, ph);
    pixelViewBottom = WrapToInt(pixelViewBottom, ph);
    if (!smooth) {
        pixelViewLeftReal = pixelViewLeft;
        pixelViewTopReal = pixelViewTop;
        pixelViewRightReal = pixelViewRight;
        pixelViewBottomReal = pixelViewBottom;
    } else {
        // The smooth bounds are wrapped the same way in double, keeping their sub-pixel part.
        pixelViewLeftReal = DGWrapModReal(pixelViewLeftReal, double(pw));
        pixelViewRightReal = DGWrapModReal(pixelViewRightReal, double(pw));
        pixelViewTopReal = DGWrapModReal(pixelViewTopReal, double(ph));
        pixelViewBottomReal = DGWrapModReal(pixelViewBottomReal, double(ph));
    }
}

// Both states start with the same viewport and layer. statesValid starts false, so the first
// Update or Interpolate fills previous from a freshly computed current.
DGLayerViewPortState::DGLayerViewPortState(DGViewPort *v, DGLayer *layer)
    : viewPort(v), statesValid(false) {
    current.viewPort = previous.viewPort = v;
    current.layer = previous.layer = layer;
}

void DGLayerViewPortState::Compute() {
    current.FirstPass();
    current.SecondPass();
}

// previous takes the old current before a new one is computed, so the two hold the last two
// updates. On the first update, both become the new state, so blending does not start from
// default-built fields.
void DGLayerViewPortState::Update() {
    if (statesValid) previous = current;
    Compute();
    if (!statesValid) {
        previous = current;
        statesValid = true;
    }
}

// With no valid pair, meaning none since construction or since InvalidateStates, both ends are
// computed now and made equal, so any amount gives that state. The blend is written into the
// layer's own state.
void DGLayerViewPortState::Interpolate(DGLayer *layer, float amount) {
    if (!statesValid) {
        Compute();
        previous = current;
        statesValid = true;
    }
    layer->InterpolateState(&previous, &current, amount);
}

// ---- Layer ----

DGLayer::DGLayer(DGraphicsEngine *engine, DGLevel *lvl)
    : level(lvl), index(0), fileLayer(nullptr), tileSet(nullptr), visible(false),
      horzWrapping(true), vertWrapping(true), cullLayer(true), ignoreWhileCulling(false),
      mapWidth(0), mapHeight(0), tileMap(nullptr), settings(nullptr), scrollTypeX(0),
      scrollTypeY(0), tileWidth(0), tileHeight(0), powerOfTwoTiles(false), shiftX(0), shiftY(0),
      viewPortStates(4, 1) {
    // DGBoundObjectBase is a virtual base, and this constructor does not name it, so it is
    // default-built with a null engine and the engine is set here.
    SetBoundEngine(engine);
    // The layer is its own DGLayerState. Pointing layer at itself lets FirstPass and SecondPass
    // read this layer's map and tile size when they run on the layer's state.
    layer = this;
}

DGLayer::~DGLayer() {
    viewPortStates.Clear();
}

// Fails with the layer unchanged when the file layer is null or its tile set ID is unknown to the
// engine. Otherwise it takes the tile size from the tile set, makes the layer visible, caches the
// file values and recomputes the shift data.
bool DGLayer::GrabFromDLayer(DLayer *fl) {
    if (!fl) return false;
    DGTileSet *ts =
        engine ? engine->GetTileSetInternal(static_cast<int>(fl->GetTileSetID())) : nullptr;
    if (!ts) return false;
    fileLayer = fl;
    tileSet = ts;
    tileWidth = ts->GetTileWidth();
    tileHeight = ts->GetTileHeight();
    visible = true;
    RefreshFileValues();
    CheckPowerOfTwo();
    return true;
}

bool DGLayer::SetTileSet(int internalID) {
    return SetTileSet(engine ? engine->GetTileSetInternal(internalID) : nullptr);
}

bool DGLayer::SetTileSet(DGTileSet *ts) {
    if (!ts || !fileLayer || Frozen()) return false;
    // The level's file model must know a tile set before a layer may use it.
    if (level) level->RegisterTileSet(ts);
    // If the file layer rejects the new ID, the layer keeps its old tile set and tile sizes.
    if (!fileLayer->ChangeTileSetID(ts->GetInternalID())) return false;
    tileSet = ts;
    tileWidth = ts->GetTileWidth();
    tileHeight = ts->GetTileHeight();
    RefreshFileValues();
    CheckPowerOfTwo();
    return true;
}

// Shifts are enabled only when both tile sides are powers of two and the map is at least 2 by 2.
// For example, 16x32 tiles give shiftX 4 and shiftY 5, while 24 px tiles leave the flag false and
// both shifts 0.
void DGLayer::CheckPowerOfTwo() {
    powerOfTwoTiles = false;
    shiftX = shiftY = 0;
    int sx = IsPowerOfTwoLog(tileWidth), sy = IsPowerOfTwoLog(tileHeight);
    if (GetWidth() >= 2 && GetHeight() >= 2 && sx >= 0 && sy >= 0) {
        shiftX = sx;
        shiftY = sy;
        powerOfTwoTiles = true;
    }
}

// The Get methods below read the file layer directly; these cached fields are only as fresh as the
// last call here.
void DGLayer::RefreshFileValues() {
    if (!fileLayer) return;
    mapWidth = fileLayer->GetWidth();
    mapHeight = fileLayer->GetHeight();
    tileMap = fileLayer->GetTileMap();
    settings = fileLayer->GetSettings();
    scrollTypeX = fileLayer->GetScrollTypeX();
    scrollTypeY = fileLayer->GetScrollTypeY();
    relativeOffset = fileLayer->GetRelativeOffset();
    constantScroll = fileLayer->GetConstantScroll();
}

DGLayer *DGLayer::GetPrimaryLayer() {
    return level ? level->GetLayerPrimary() : nullptr;
}

unsigned int DGLayer::GetWidth() {
    return fileLayer ? fileLayer->GetWidth() : 0;
}
unsigned int DGLayer::GetHeight() {
    return fileLayer ? fileLayer->GetHeight() : 0;
}
unsigned int *DGLayer::GetTileMap() {
    return fileLayer ? fileLayer->GetTileMap() : nullptr;
}
unsigned int *DGLayer::GetSettings() {
    return fileLayer ? fileLayer->GetSettings() : nullptr;
}
int DGLayer::GetScrollTypeX() {
    return fileLayer ? fileLayer->GetScrollTypeX() : 0;
}
int DGLayer::GetScrollTypeY() {
    return fileLayer ? fileLayer->GetScrollTypeY() : 0;
}
DPoint DGLayer::GetRelativeOffset() {
    return fileLayer ? fileLayer->GetRelativeOffset() : DPoint();
}
DPoint DGLayer::GetConstantScroll() {
    return fileLayer ? fileLayer->GetConstantScroll() : DPoint();
}

void DGLayer::SetScrollTypeX(int type) {
    if (fileLayer) fileLayer->ChangeScrollTypeX(type);
}
void DGLayer::SetScrollTypeY(int type) {
    if (fileLayer) fileLayer->ChangeScrollTypeY(type);
}
void DGLayer::SetRelativeOffset(DPoint offset) {
    if (fileLayer) fileLayer->ChangeRelativeOffset(offset);
}
void DGLayer::SetRelativeOffsetX(double x) {
    if (!fileLayer) return;
    DPoint p = fileLayer->GetRelativeOffset();
    p.x = static_cast<float>(x);
    fileLayer->ChangeRelativeOffset(p);
}
void DGLayer::SetRelativeOffsetY(double y) {
    if (!fileLayer) return;
    DPoint p = fileLayer->GetRelativeOffset();
    p.y = static_cast<float>(y);
    fileLayer->ChangeRelativeOffset(p);
}
void DGLayer::SetConstantScroll(DPoint speed) {
    if (fileLayer) fileLayer->ChangeConstantScroll(speed);
}
void DGLayer::SetSettings(unsigned int *block) {
    if (fileLayer) fileLayer->SetSettings(block);
}

bool DGLayer::ChangeDimensions(unsigned int w, unsigned int h) {
    return fileLayer && !Frozen() && fileLayer->ChangeDimensions(w, h);
}
bool DGLayer::InsertRow(unsigned int i, unsigned int c) {
    return fileLayer && !Frozen() && fileLayer->InsertRow(i, c);
}
bool DGLayer::InsertCol(unsigned int i, unsigned int c) {
    return fileLayer && !Frozen() && fileLayer->InsertCol(i, c);
}
bool DGLayer::DeleteRow(unsigned int i, unsigned int c) {
    return fileLayer && !Frozen() && fileLayer->DeleteRow(i, c);
}
bool DGLayer::DeleteCol(unsigned int i, unsigned int c) {
    return fileLayer && !Frozen() && fileLayer->DeleteCol(i, c);
}

// Only resizes, row and column inserts and deletes, and tile set changes check this. Cell edits
// such as SetTile do not.
bool DGLayer::Frozen() const {
    return engine && engine->IsDrawingFrame();
}

unsigned int DGLayer::GetPixelWidth() {
    // The product is unsigned, and it is 0 when there is no file layer.
    return GetWidth() * static_cast<unsigned>(tileWidth);
}
unsigned int DGLayer::GetPixelHeight() {
    return GetHeight() * static_cast<unsigned>(tileHeight);
}

// ---- Tiles ----

unsigned int DGLayer::GetTile(int x, int y) {
    if (!fileLayer) return 0xFFFF0000u;
    // Coordinates wrap into the map, so x = -1 reads the last column. On a map of width 0,
    // DGWrapMod leaves them unchanged.
    ValidateXY(&x, &y);
    return fileLayer->GetTile(x, y);
}
bool DGLayer::SetTile(int x, int y, unsigned int cell) {
    if (!fileLayer) return false;
    ValidateXY(&x, &y);
    return fileLayer->SetTile(x, y, cell);
}
unsigned short DGLayer::GetTileID(int x, int y) {
    if (!fileLayer) return 0;
    ValidateXY(&x, &y);
    return static_cast<unsigned short>(DGCellTile(fileLayer->GetTile(x, y)));
}
bool DGLayer::SetTileID(int x, int y, unsigned short id) {
    if (!fileLayer) return false;
    ValidateXY(&x, &y);
    return fileLayer->SetTileID(x, y, id);
}
unsigned short DGLayer::GetTileSettings(int x, int y) {
    if (!fileLayer) return 0;
    ValidateXY(&x, &y);
    return static_cast<unsigned short>(DGCellSettings(fileLayer->GetTile(x, y)));
}
bool DGLayer::SetTileSettings(int x, int y, unsigned short value) {
    if (!fileLayer) return false;
    ValidateXY(&x, &y);
    return fileLayer->SetTileSettings(x, y, value);
}
bool DGLayer::GetTileSettingsFlag(int x, int y, DTileSettingsFlagType flag) {
    // Bits outside 0 to 15 read as false; GetTileSettings does the wrapping.
    if (!fileLayer || flag < 0 || flag > 15) return false;
    return (GetTileSettings(x, y) >> flag) & 1;
}
bool DGLayer::SetTileSettingsFlag(int x, int y, DTileSettingsFlagType flag, bool on) {
    if (!fileLayer) return false;
    ValidateXY(&x, &y);
    return fileLayer->SetTileSettingsFlag(x, y, flag, on);
}
bool DGLayer::FlipTileSettingsFlag(int x, int y, DTileSettingsFlagType flag) {
    if (!fileLayer) return false;
    ValidateXY(&x, &y);
    return fileLayer->FlipTileSettingsFlag(x, y, flag);
}

// A tile without an animation sequence is returned as it is, and *id is not written. An animated
// tile is replaced by the frame its sequence gives for the engine's tick count (0 without an
// engine), looked up in this layer's tile set. When id is given, *id receives that frame's ID.
DGTile *DGLayer::ComputeActualTile(DGTile *tile, unsigned short *id) {
    if (!tile) return nullptr;
    DGTileAnimSequence *seq = tile->GetAnimSequence();
    if (!seq) return tile;
    unsigned short shown = seq->GetTileID(engine ? engine->GetTickCount() : 0);
    if (id) *id = shown;
    return tileSet ? tileSet->GetTile(shown) : nullptr;
}

// ---- Viewport states ----

DGError DGLayer::BindToViewPort(int id) {
    DGViewPort *v = engine ? engine->GetViewPort(id) : nullptr;
    // An unknown viewport ID is not reported as an error.
    if (!v) return DGError();
    auto *s = new (std::nothrow) DGLayerViewPortState(v, this);
    if (!s) return DGError(DGErrorOutOfMemory);
    // If the vector does not take the new state, it is deleted here.
    if (viewPortStates.Add(s) == viewPortStates.GetNullItem()) delete s;
    return DGError();
}

DGError DGLayer::UnbindFromViewPort(int id) {
    // Removes the first state whose viewport has this ID. An ID that is not bound returns no
    // error.
    for (int i = 0; i < viewPortStates.GetCount(); i++) {
        DGViewPort *v = viewPortStates[i]->viewPort;
        if (v && v->GetID() == id) {
            viewPortStates.RemoveAt(i);
            break;
        }
    }
    return DGError();
}

DGLayerViewPortState *DGLayer::GetViewPortState(DGViewPort *v) {
    for (int i = 0; i < viewPortStates.GetCount(); i++)
        if (viewPortStates[i]->viewPort == v) return viewPortStates[i];
    return nullptr;
}

bool DGLayer::AreStatesValid(DGViewPort *v) {
    DGLayerViewPortState *s = GetViewPortState(v);
    return s && s->statesValid;
}

void DGLayer::InvalidateStates(DGViewPort *v) {
    if (DGLayerViewPortState *s = GetViewPortState(v)) s->statesValid = false;
}

void DGLayer::Update(DGViewPort *v) {
    if (DGLayerViewPortState *s = GetViewPortState(v)) s->Update();
}

// Leaves the layer's view fields set for this viewport, so GetPixelView, the Viewportize methods
// and the like answer for it until the next call. Does nothing without a file layer or without a
// state for the viewport.
void DGLayer::ComputeView(DGViewPort *v) {
    if (!fileLayer) return;
    // Refreshed first: an edit since the last frame may have moved the map.
    RefreshFileValues();
    if (DGLayerViewPortState *s = GetViewPortState(v))
        s->Interpolate(this, engine ? engine->GetInterpolationAmount() : 0.0f);
}

// ---- Coordinates ----

void DGLayer::ValidateCoord(int *v, DGCoordinateType type) {
    *v = DGWrapMod(*v, static_cast<int>(type == DGCoordHorizontal ? GetWidth() : GetHeight()));
}
void DGLayer::ValidateXY(int *x, int *y) {
    ValidateCoord(x, DGCoordHorizontal);
    ValidateCoord(y, DGCoordVertical);
}
tagPOINT DGLayer::ValidateXY(int x, int y) {
    ValidateXY(&x, &y);
    return tagPOINT{x, y};
}
void DGLayer::ValidatePCoord(int *v, DGCoordinateType type) {
    *v = DGWrapMod(
        *v, static_cast<int>(type == DGCoordHorizontal ? GetPixelWidth() : GetPixelHeight()));
}
void DGLayer::ValidatePXY(int *x, int *y) {
    ValidatePCoord(x, DGCoordHorizontal);
    ValidatePCoord(y, DGCoordVertical);
}
tagPOINT DGLayer::ValidatePXY(int x, int y) {
    ValidatePXY(&x, &y);
    return tagPOINT{x, y};
}
void DGLayer::ValidatePCoord(double *v, DGCoordinateType type) {
    *v = DGWrapModReal(
        *v, static_cast<double>(type == DGCoordHorizontal ? GetPixelWidth() : GetPixelHeight()));
}
void DGLayer::ValidatePXY(double *x, double *y) {
    ValidatePCoord(x, DGCoordHorizontal);
    ValidatePCoord(y, DGCoordVertical);
}
DGPointReal DGLayer::ValidatePXY(double x, double y) {
    ValidatePXY(&x, &y);
    return DGPointReal(x, y);
}

namespace {
// Both points are wrapped into [0, P), and the shorter of the leftward (negative) and rightward
// (positive) ways is returned, rightward on a tie. For example, P = 1000, a = 900 and b = 100 give
// -800 to the left and 200 to the right, so 200.
int WrappedDistance(int a, int b, int P) {
    a = DGWrapMod(a, P);
    b = DGWrapMod(b, P);
    if (a == b) return 0;
    int d1 = b < a ? b - a : b - P - a; // going left
    int d2 = b > a ? b - a : P - a + b; // going right
    return -d1 < d2 ? d1 : d2;
}

// pos is x's distance rightward from the view edge, going around the wrap, and neg is the same
// point one wrap to the left. pos is kept when the object's end lies past the view edge and pos is
// inside the view; otherwise neg is used. For example, with P = 1000, view left 900 and width 200,
// x = 50 gives 150. x = 880 with size 40 gives pos 980, which is not inside, so -20.
template <class T> T Viewportize(T x, T size, T viewLeft, T P, int viewSize) {
    if (x == viewLeft) return 0;
    T pos = x > viewLeft ? x - viewLeft : P - viewLeft + x;
    T neg = pos - P;
    return (size + pos > 0 && pos < viewSize) ? pos : neg;
}
} // namespace

int DGLayer::ComputeXDistance(int a, int b) {
    // Non-wrapping layers and maps of width 0 give the plain difference.
    if (!horzWrapping || GetPixelWidth() == 0) return b - a;
    return WrappedDistance(a, b, static_cast<int>(GetPixelWidth()));
}

int DGLayer::ComputeYDistance(int a, int b) {
    if (!vertWrapping || GetPixelHeight() == 0) return b - a;
    return WrappedDistance(a, b, static_cast<int>(GetPixelHeight()));
}

int DGLayer::ViewportizeX(int x, int size) {
    // On a non-wrapping layer this is a plain offset from the view's left pixel. Either way it
    // uses the view last set by ComputeView.
    if (!horzWrapping) return x - pixelViewLeft;
    ValidatePCoord(&x, DGCoordHorizontal);
    return Viewportize<int>(x, size, pixelViewLeft, static_cast<int>(GetPixelWidth()), viewWidth);
}

int DGLayer::ViewportizeY(int y, int size) {
    if (!vertWrapping) return y - pixelViewTop;
    ValidatePCoord(&y, DGCoordVertical);
    return Viewportize<int>(y, size, pixelViewTop, static_cast<int>(GetPixelHeight()), viewHeight);
}

double DGLayer::ViewportizeX(double x, double size) {
    // The double forms measure from the sub-pixel view edge, which equals the integer one when
    // smooth scrolling is off.
    if (!horzWrapping) return x - pixelViewLeftReal;
    ValidatePCoord(&x, DGCoordHorizontal);
    return Viewportize<double>(x, size, pixelViewLeftReal, GetPixelWidth(), viewWidth);
}

double DGLayer::ViewportizeY(double y, double size) {
    if (!vertWrapping) return y - pixelViewTopReal;
    ValidatePCoord(&y, DGCoordVertical);
    return Viewportize<double>(y, size, pixelViewTopReal, GetPixelHeight(), viewHeight);
}
