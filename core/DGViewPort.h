// A rectangle of the screen through which one level is shown, with its camera.
#pragma once

#include "core/DGBoundObjectBase.h"
#include "base/DGError.h"
#include "base/DGExport.h"
#include "platform/win32/Win32Types.h"

class DGraphicsEngine;
class DGLevel;

enum DGRectangleEdgeID { DGEdgeLeft = 0, DGEdgeTop = 1, DGEdgeRight = 2, DGEdgeBottom = 3 };

// How an edge follows a change of screen resolution.
enum DGViewPortEdgeType {
    DGEdgeKeepDistance = 0, // keeps its distance from its own screen side
    DGEdgeScale = 1,        // scales with the screen
    DGEdgeFixed = 2         // stays where it is
};

// A rectangle of the screen showing one level through a camera and a zoom
// level; laid out again when the resolution changes.
class DG_API DGViewPort : public virtual DGBoundObjectBase {
public:
    DGViewPort(DGraphicsEngine *engine, int id);
    ~DGViewPort() override;

    void Set(tagRECT rect, int screenWidth, int screenHeight);
    void Move(int x, int y);
    void SetEdgeType(DGRectangleEdgeID edge, DGViewPortEdgeType type);
    DGViewPortEdgeType GetEdgeType(DGRectangleEdgeID edge) const;
    bool SetCurrentResolution(int width, int height);
    bool ClipViewPortCoords(int *x, int *y, int *w, int *h, int *sx, int *sy);
    bool ClipScreenCoords(int *x, int *y, int *w, int *h, int *sx, int *sy);

    // Camera.
    bool Scroll(double dx, double dy);
    bool SetCameraPos(double x, double y);
    void SetLevelWrapping(bool horizontal, bool vertical);
    bool GetTileXY(int x, int y, int layer, int *tileX, int *tileY);
    unsigned short GetTileID(int x, int y, int layer, int *tileX, int *tileY);
    bool SetTileID(int x, int y, unsigned short id, int layer);
    unsigned short GetTileXYID(int x, int y, int layer);
    bool SetTileXYID(int x, int y, unsigned short id, int layer);
    virtual DGError Draw();

    int GetID() const { return id; }
    DGLevel *GetLevel() const { return level; }
    void SetLevel(DGLevel *l) { level = l; }
    double GetCameraX() const { return cameraX; }
    double GetCameraY() const { return cameraY; }
    double GetZoomLevel() const { return zoomLevel; }
    void SetZoomLevel(double z) { zoomLevel = z; }
    bool IsActive() const { return active; }
    tagRECT GetRect() const { return rect; }
    tagRECT GetReferenceRect() const { return referenceRect; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    float GetHalfWidth() const { return halfWidth; }
    float GetHalfHeight() const { return halfHeight; }
    int GetScreenWidth() const { return screenWidth; }
    int GetScreenHeight() const { return screenHeight; }

protected:
    virtual void ViewPortChanged() {}
    void ValidateBoundingBox(tagRECT *r);
    void ConfineCamera();
    void Recompute();

    int id;
    tagRECT referenceRect;
    int referenceScreenWidth, referenceScreenHeight;
    int screenWidth, screenHeight;
    DGViewPortEdgeType edgeTypes[4];
    int edgeOffsets[4];
    tagRECT rect;
    DGLevel *level;
    double cameraX, cameraY;
    double zoomLevel;
    bool active;
    int width, height;
    float halfWidth, halfHeight;
};
