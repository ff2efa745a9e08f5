// The engine side of one tile-map layer: edits the map in the level file model
// and computes, per viewport, what part of the map is visible.
#pragma once

#include "core/DGBaseObject.h"
#include "core/DGBoundObjectBase.h"
#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "base/DTVectorP.h"

class DGraphicsEngine;
class DGLevel;
class DGLayer;
class DGViewPort;
class DGTileSet;
class DGTile;
class DLayer;

enum DGCoordinateType { DGCoordHorizontal = 0, DGCoordVertical = 1 };

// Bit numbers of a cell's 16 settings bits. Bits 1 and 2 mirror the tile
// left-right and top-bottom; the rest belong to the game.
typedef int DTileSettingsFlagType;
const DTileSettingsFlagType DTileMirrorX = 1;
const DTileSettingsFlagType DTileMirrorY = 2;

// Flags in the first word of a layer's settings block read by the software mode.
const unsigned int DGLayerSettingDrawn = 0x80000000u;
const unsigned int DGLayerSettingOpaque = 0x40000000u;

// wrapMod of the layer maths: -1 maps to n - 1; n == 0 leaves v unchanged.
inline int DGWrapMod(int v, int n) {
    if (n == 0) return v;
    if (v >= 0) return v % n;
    return (v + 1) % n + n - 1;
}
DG_API double DGWrapModReal(double v, double n);

// A layer's view for one viewport.
class DG_API DGLayerState : public DGStateBase {
public:
    DGLayerState();
    void InterpolateState(DGStateBase *from, DGStateBase *to, float amount) override;
    void FirstPass();
    void SecondPass();

    DGViewPort *viewPort;
    DGLayer *layer;
    double cameraX, cameraY;
    int screenX, screenY;
    int viewWidth, viewHeight;
    int pixelViewLeft, pixelViewTop, pixelViewRight, pixelViewBottom;
    int firstColumn, firstRow, lastColumn, lastRow;
    float zoom;
    int tileOffsetX, tileOffsetY;
    int drawX, drawY;
    int firstColumnCopy, firstRowCopy, lastColumnCopy, lastRowCopy;
    int columnsMinusOne, rowsMinusOne;
    int screenRight, screenBottom;
    int wrappedFirstColumn, wrappedLastColumn, wrappedFirstRow;
    bool columnsUnsplit;
    double pixelViewLeftReal, pixelViewTopReal, pixelViewRightReal, pixelViewBottomReal;
    double subTileOffsetX, subTileOffsetY;
    double drawXReal, drawYReal;
    int columnsMinusOne2, rowsMinusOne2;
    int tileCount;
    unsigned int *firstCell;
    unsigned int *rowEnd;
    unsigned int *mapEnd;
};

// A layer's view for one viewport: the last two updates, interpolated per frame.
class DG_API DGLayerViewPortState {
public:
    DGLayerViewPortState(DGViewPort *viewPort, DGLayer *layer);
    void Update();
    void Interpolate(DGLayer *layer, float amount);

    DGViewPort *viewPort;
    DGLayerState current;
    DGLayerState previous;
    bool statesValid;

private:
    void Compute();
};

// One tile-map layer of a level. Edits its map in the level file model in place and
// computes what each viewport sees of it; the rendering modes draw it.
class DG_API DGLayer : public DGLayerState, public virtual DGBoundObjectBase {
    friend class DGLevel;
    friend class DGLayerState;

public:
    DGLayer(DGraphicsEngine *engine, DGLevel *level);
    ~DGLayer() override;

protected:
    virtual bool GrabFromDLayer(DLayer *fileLayer);

public:
    virtual bool SetTileSet(int internalID);
    virtual bool SetTileSet(DGTileSet *tileSet);
    virtual bool ChangeDimensions(unsigned int width, unsigned int height);
    virtual bool InsertRow(unsigned int index, unsigned int count);
    virtual bool InsertCol(unsigned int index, unsigned int count);
    virtual bool DeleteRow(unsigned int index, unsigned int count);
    virtual bool DeleteCol(unsigned int index, unsigned int count);
    virtual unsigned int GetTile(int x, int y);
    virtual bool SetTile(int x, int y, unsigned int cell);
    virtual unsigned short GetTileID(int x, int y);
    virtual bool SetTileID(int x, int y, unsigned short id);
    virtual unsigned short GetTileSettings(int x, int y);
    virtual bool SetTileSettings(int x, int y, unsigned short value);
    virtual bool GetTileSettingsFlag(int x, int y, DTileSettingsFlagType flag);
    virtual bool SetTileSettingsFlag(int x, int y, DTileSettingsFlagType flag, bool on);
    virtual bool FlipTileSettingsFlag(int x, int y, DTileSettingsFlagType flag);
    virtual DGError BindToViewPort(int id);
    virtual DGError UnbindFromViewPort(int id);
    virtual void Update(DGViewPort *viewPort);
    virtual DGError Draw(int /*viewPortID*/) { return DGError(); }
    virtual DGError AfterEffects() { return DGError(); }

    DGTileSet *GetTileSet() const { return tileSet; }
    DGLevel *GetLevel() const { return level; }
    int GetIndex() const { return index; }
    void SetIndex(int i) { index = i; }
    bool GetVisibility() const { return visible; }
    void SetVisibility(bool v) { visible = v; }
    void SetWrapping(bool horizontal, bool vertical) {
        horzWrapping = horizontal;
        vertWrapping = vertical;
    }
    bool GetHorzWrapping() const { return horzWrapping; }
    bool GetVertWrapping() const { return vertWrapping; }
    void SetCullLayer(bool c) { cullLayer = c; }
    bool GetCullLayer() const { return cullLayer; }
    void SetIgnoreWhileCulling(bool i) { ignoreWhileCulling = i; }
    bool GetIgnoreWhileCulling() const { return ignoreWhileCulling; }
    DGLayer *GetPrimaryLayer();
    DLayer *GetFileLayer() const { return fileLayer; }

    unsigned int GetWidth();
    unsigned int GetHeight();
    // width * height cells, row by row: tile index << 16 | settings bits.
    unsigned int *GetTileMap();
    // The settings block saved with the layer; word 0 holds DGLayerSettingDrawn
    // and DGLayerSettingOpaque, its low 10 bits count the words that follow.
    unsigned int *GetSettings();
    int GetScrollTypeX();
    int GetScrollTypeY();
    DPoint GetRelativeOffset();
    DPoint GetConstantScroll();
    // How a layer other than the primary follows the camera on that axis:
    // 0, 1, 4 not at all; 2 in proportion (both reach their far edges
    // together); 3 at GetConstantScroll() thousandths of the camera's movement.
    void SetScrollTypeX(int type);
    void SetScrollTypeY(int type);
    // Pixels added to the layer's camera, whatever its scroll type.
    void SetRelativeOffset(DPoint offset);
    void SetRelativeOffsetX(double x);
    void SetRelativeOffsetY(double y);
    // For scroll type 3: 1000 moves with the camera, 500 at half its speed.
    void SetConstantScroll(DPoint speed);
    void SetSettings(unsigned int *block);

    unsigned int GetPixelWidth();
    unsigned int GetPixelHeight();
    int GetTileWidth() const { return tileWidth; }
    int GetTileHeight() const { return tileHeight; }
    bool HasPowerOfTwoTiles() const { return powerOfTwoTiles; }
    int GetShiftX() const { return shiftX; }
    int GetShiftY() const { return shiftY; }
    DGPointReal GetCameraPos() const { return DGPointReal(cameraX, cameraY); }
    int GetViewWidth() const { return viewWidth; }
    int GetViewHeight() const { return viewHeight; }
    DRect GetPixelView() const {
        return DRect(pixelViewLeft, pixelViewTop, pixelViewRight, pixelViewBottom);
    }
    DRect GetPixelViewReal() const {
        return DRect(pixelViewLeftReal, pixelViewTopReal, pixelViewRightReal, pixelViewBottomReal);
    }
    // The layer's own (interpolated) state for the viewport being computed.
    DGLayerState *GetState() { return this; }

    DGLayerViewPortState *GetViewPortState(DGViewPort *viewPort);
    bool AreStatesValid(DGViewPort *viewPort);
    void InvalidateStates(DGViewPort *viewPort);

    // Wrap tile (Validate...) or pixel (ValidateP...) coordinates into the map.
    void ValidateCoord(int *v, DGCoordinateType type);
    void ValidateXY(int *x, int *y);
    tagPOINT ValidateXY(int x, int y);
    void ValidatePCoord(int *v, DGCoordinateType type);
    void ValidatePXY(int *x, int *y);
    tagPOINT ValidatePXY(int x, int y);
    void ValidatePCoord(double *v, DGCoordinateType type);
    void ValidatePXY(double *x, double *y);
    DGPointReal ValidatePXY(double x, double y);
    // The shorter way from pixel a to pixel b on a wrapping layer (b - a otherwise).
    int ComputeXDistance(int a, int b);
    int ComputeYDistance(int a, int b);
    // A layer pixel as a position relative to the view's left (top) edge,
    // taking the copy across the seam that an object of this size shows in.
    int ViewportizeX(int x, int size);
    int ViewportizeY(int y, int size);
    double ViewportizeX(double x, double size);
    double ViewportizeY(double y, double size);

    void ComputeView(DGViewPort *viewPort);

protected:
    DGTile *ComputeActualTile(DGTile *tile, unsigned short *id);
    void RefreshFileValues();
    void CheckPowerOfTwo();

    DGLevel *level;
    int index;
    DLayer *fileLayer;
    DGTileSet *tileSet;
    bool visible;
    bool horzWrapping, vertWrapping;
    bool cullLayer;
    bool ignoreWhileCulling;
    // Cached from the file layer by every view computation.
    unsigned int mapWidth, mapHeight;
    unsigned int *tileMap;
    unsigned int *settings;
    int scrollTypeX, scrollTypeY;
    DPoint relativeOffset;
    DPoint constantScroll;
    int tileWidth, tileHeight;
    bool powerOfTwoTiles;
    int shiftX, shiftY;
    DTVectorP<DGLayerViewPortState *> viewPortStates;
};
