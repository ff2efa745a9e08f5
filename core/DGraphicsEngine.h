// The engine object a host creates (through one of the rendering modes),
// initializes and drives once per frame. It owns every registry of world
// objects and the clock of the frame cycle.
#pragma once

#include <cstdint>
#include <vector>

#include "base/DFunc.h"
#include "core/DGBaseObject.h"
#include "core/DGBoundObjectBase.h"
#include "core/DGCustomObject.h"
#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "base/DTLinkedP.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"
#include "platform/win32/Win32Types.h"

class DGFont;
class DGTextArea;
class DGOverlay;
enum DGFontType : int;
enum DGFontStyle : int;
enum DGTextAreaType : int;
enum DGTextAreaAlign : int;
class DGViewPort;
class DGTileSets;
class DGTileSet;
class DGLevels;
class DGLevel;
class DGLayer;
class DGSprite;
class DGSprites;
class DGSpriteObject;
class DGSpriteObjects;
class DGSpriteInstance;
class DGSpriteInstances;

// Settings passed to Initialize; copied, never kept.
class DG_API DGraphicsEngineInit {
public:
    DGraphicsEngineInit()
        : horizResolution(0), vertResolution(0), colorDepth(0), refreshRate(0), fullScreen(false),
          windowedFixedResolution(false), showCursor(true), adjustSurfaceMemory(false),
          forceSystemMemorySurfaces(false), clearBackBuffer(true), backBufferColor(0) {}
    DGraphicsEngineInit(DGraphicsEngineInit const &) = default;
    DGraphicsEngineInit &operator=(DGraphicsEngineInit const &) = default;

    int horizResolution;
    int vertResolution;
    int colorDepth;
    int refreshRate;
    bool fullScreen;
    bool windowedFixedResolution;
    bool showCursor;
    bool adjustSurfaceMemory;
    bool forceSystemMemorySurfaces;
    bool clearBackBuffer;
    unsigned int backBufferColor;
};

// What the host's tile callback is told about one tile.
struct DGDrawTileInfo {
    unsigned short tileID;
    unsigned short tileSettings;
    int column;
    int row;
    float x;
    float y;
};

// One entry of a gamma fade's exclusion list.
struct DGGammaExclude {
    unsigned char level = 0;
    bool red = false;
    bool green = false;
    bool blue = false;
};

class DGraphicsEngine;
typedef DFunc<bool, DArgList<DGraphicsEngine *, DArgList<DGDrawTileInfo *, DNullArg>>>
    DGDrawTileFunc;

// The engine: one per host, made through a rendering mode. Owns every
// registry (tile sets, levels, viewports, sprites, fonts, text areas,
// overlays, custom objects) and runs the frame cycle. Objects bound to it are
// drawn beneath and on top of all viewports.
class DG_API DGraphicsEngine : public virtual DGBoundObjectBase {
public:
    DGraphicsEngine();
    ~DGraphicsEngine() override;

protected:
    virtual bool ResolutionSupported(int width, int height) = 0;
    virtual bool ColorDepthSupported(int depth) = 0;
    virtual DGFont *NewFont() = 0;
    virtual DGOverlay *NewOverlay(int id) = 0;
    virtual DGViewPort *NewViewPort(int id) = 0;

public:
    // Checks the settings and brings the mode's device and window up; most
    // operations answer "Engine Not Initialized" before this.
    virtual DGError Initialize(DGraphicsEngineInit *init);
    // Empties every registry and returns to not initialized; Initialize may follow.
    virtual DGError Kill();
    // The resolution tile art was made for: the software mode scales tiles by
    // current / native resolution (0 on an axis: no scaling).
    virtual DGError SetNativeResolution(int width, int height);
    virtual DTVector<int> *GetRefreshRateList();
    virtual DGError ChangeRefreshRate(int rate);
    virtual DGError ChangeResolution(int width, int height);
    virtual DGError ChangeColorDepth(int depth);
    virtual DGError ChangeDisplay(int width, int height, int depth);
    virtual DGError ChangeFullScreenMode(bool fullScreen);
    virtual DGError ToggleFullScreenMode();
    virtual DGError SetBackBufferColor(unsigned int color);
    virtual DGError SetSmoothScrolling(bool smooth);
    virtual DGError LoadGammaRamp(char *file);
    virtual DGError CreateGammaRamp(double *const gamma, int *const brightness,
                                    int *const contrast);
    virtual DGError CreateGammaFade(float amount, DTVector<DGGammaExclude> *exclude);
    // rect is inclusive on all four edges and meant for a screen of
    // screenWidth x screenHeight; it is laid out again when the resolution
    // changes. Use IDs 0, 1, 2, ... in creation order.
    virtual DGError CreateViewPort(int id, tagRECT rect, int screenWidth, int screenHeight);
    // Deletes the viewport and the objects bound to it; its level stays bound
    // unless SetViewPortLevel(id, -1) came first.
    virtual bool DeleteViewPort(int id);
    // Shows the level (host ID) in the viewport; -1 leaves it empty.
    virtual DGError SetViewPortLevel(int viewPortID, int levelID);
    virtual bool RegisterCustomObjectType(DGCustomObjectType *type);
    virtual DGError CreateUserSurface(int id, int width, int height) = 0;
    virtual DGError RemoveUserSurface(int id) = 0;
    virtual DGError LoadBitmapToSurface(char *file, int id, int x, int y, unsigned int key) = 0;
    virtual DGError LoadSpriteSurface(char *file, int id) = 0;
    // Makes the rendering mode's sprite from a rectangle of a sprite surface
    // with its hot spot and adds it to the sprites; false when any step fails.
    virtual bool NewSprite(int id, int surfaceID, int x, int y, int width, int height, int hotX,
                           int hotY) = 0;
    // An instance of the sprite object with every item bound to the level
    // (layer -1 on top of all layers, -2 beneath, else that layer); null when
    // not initialized, the object does not exist or a binding fails.
    virtual DGSpriteInstance *NewSpriteInstance(int spriteObjectID, int levelID, int layerIndex);
    // Reads a tile set file under the host's id; its internal ID comes from
    // the file and must not be loaded already.
    virtual DGError LoadTileSet(char *file, int id);
    // An empty level (host ID id, file ID internalID) of `layers` layers of
    // width x height cells, all on the tile set whose internal ID is given.
    // Its layers start with the drawn bit clear.
    virtual DGError NewLevel(int internalID, int tileSetInternalID, int width, int height,
                             int layers, int id);
    // Reads a level file under the host's id; the tile sets it names (by
    // internal ID) must be loaded first.
    virtual DGError LoadLevel(char *file, int id);
    // Saves the level at this position among the levels (not its ID).
    virtual DGError SaveLevel(char *file, int index);
    // Layers still using the tile set must be given another one first.
    virtual DGError FreeTileSet(int id);
    // Frees the level; viewports showing it are left empty.
    virtual DGError FreeLevel(int id);
    // Creates a font through the rendering mode and loads its image files;
    // secondaryFile (an outline or shadow drawn over the glyphs) may be null.
    virtual DGError LoadFont(DGFont **out, char *primaryFile, char *secondaryFile, int charWidth,
                             int charHeight, DGFontType type, DGFontStyle style,
                             unsigned int separatorColor);
    // Called as each viewport starts drawing; a hook for subclasses.
    virtual void DrawingViewport(int /*id*/) {}
    // The part of the window the frame is drawn into, in screen coordinates.
    virtual DGError SetClientArea(tagRECT rect) = 0;
    virtual tagRECT GetClientArea() = 0;
    // (x, y) relative to the client area, edges included.
    virtual bool IsWithinClientArea(int x, int y);
    // Draws and presents one frame at the last Interpolate amount.
    virtual DGError DrawFrame();
    virtual DGError ScreenCapture(char *file) = 0;
    // Moves the viewport's camera by pixels of the primary layer; drawn
    // smoothly between simulation steps. False without a level.
    virtual bool ScrollLevel(int viewPortID, double dx, double dy);
    // Places the camera; the next frame shows it there without a slide.
    virtual bool SetCameraPos(int viewPortID, double x, double y);
    // Once per simulation step, with the step's game time in the host's unit
    // (tile and sprite animation durations use the same unit).
    virtual void SetTime(unsigned int time);
    // Once per simulation step, after SetTime: layers take the step's scroll state.
    virtual void UpdateFrame();
    // Once per frame before DrawFrame: 0 draws the previous step, 1 the latest.
    virtual void Interpolate(float amount);
    virtual void ChangeViewPortZoomLevel(int viewPortID, double dz);
    virtual void SetViewPortZoomLevel(int viewPortID, double z);
    // Only stored; no drawing reads it.
    virtual void AllowAlwaysScrollingLayers(bool allow);
    // Lets layer drawing skip tiles hidden behind opaque tiles of layers in front.
    virtual void AllowTileCullingOptimization(bool allow);
    // Writes the frame last presented, as the window shows it, to a PNG file
    // (RGB, replaced atomically). Works in every mode; ScreenCapture of the
    // software mode always refuses.
    virtual DGError SaveFrame(const char *file);

    // Lifecycle and settings.
    void SetOnTerminateFunction(void (*func)());
    bool IsInitialized() const { return initialized; }
    bool IsConstructedOK() const { return constructedOK; }
    int GetNativeHorizResolution() const { return nativeWidth; }
    int GetNativeVertResolution() const { return nativeHeight; }
    int GetHorizResolution() const { return currentWidth; }
    int GetVertResolution() const { return currentHeight; }
    int GetColorDepth() const { return colorDepth; }
    int GetRefreshRate() const { return refreshRate; }
    int GetBytesPerPixel() const { return bytesPerPixel; }
    bool GetFullScreenMode() const { return fullScreen; }
    bool GetSmoothScrolling() const { return smoothScrolling; }
    bool TileCullingAllowed() const { return tileCullingAllowed; }
    bool GetAlwaysScrollingLayers() const { return alwaysScrollingLayers; }
    bool GetWindowedFixedResolution() const { return windowedFixedResolution; }
    bool GetShowCursor() const { return showCursor; }
    bool GetAdjustSurfaceMemory() const { return adjustSurfaceMemory; }
    bool GetForceSystemMemorySurfaces() const { return forceSystemMemorySurfaces; }
    bool GetClearBackBuffer() const { return clearBackBuffer; }
    unsigned int GetBackBufferColor() const { return backBufferColor; }
    void SetLastObjectType(int type) { lastObjectType = type; }
    int GetLastObjectType() const { return lastObjectType; }
    // Called for every tile a layer draws; returning true means the host drew
    // it and the engine skips it.
    void RegisterDrawTileFunc(DGDrawTileFunc const &func) { drawTileFunc = func; }
    DGDrawTileFunc &GetDrawTileFunc() { return drawTileFunc; }
    unsigned short *GetGammaRamp(int channel) const {
        return channel >= 0 && channel < 3 ? gammaRamp[channel] : nullptr;
    }

    // Registries and lookups.
    DGViewPort *GetViewPort(int id);
    DTVectorP<DGViewPort *> *GetViewPorts() { return viewPorts; }
    DGTileSet *GetTileSet(int id);
    DGTileSet *GetTileSetInternal(int internalID); // by the file's internal ID
    DGLevel *GetLevel(int id);
    DGLevel *GetLevelInternal(int id) { return GetLevel(id); } // by host ID, like GetLevel
    DGLayer *GetLayer(int levelID, int layerIndex);
    DGTileSets *GetTileSets() { return tileSets; }
    DGLevels *GetLevels() { return levels; }
    DGFont *GetFont(int id);
    DGTextArea *GetTextArea(int id);
    DGOverlay *GetOverlay(int id);
    DTLinkedP<DGBaseObject *> *GetTextAreas() { return textAreas; }
    DTLinkedP<DGBaseObject *> *GetOverlays() { return overlays; }

    // Text areas and overlays. IDs come from counters that advance with every
    // attempt, successful or not.
    DGError CreateTextArea(DGTextArea **out, DGTextAreaType type, DGTextAreaAlign horzAlign,
                           DGTextAreaAlign vertAlign, int defaultFontID, unsigned int viewPortID,
                           unsigned int levelID, unsigned int layerID, double x, double y,
                           char *text, int zOrder, unsigned char defaultAlpha, double clipX,
                           double clipY, double clipWidth, double clipHeight, double defaultKerning,
                           double defaultLeading, unsigned int defaultColor);
    DGError CreateOverlay(DGOverlay **out, unsigned int viewPortID, unsigned int levelID,
                          unsigned int layerID, int surfaceID, int sourceX, int sourceY, int width,
                          int height, int zOrder);
    bool DeleteTextArea(int id);
    bool DeleteOverlay(int id);
    bool DeleteTextArea(DGTextArea *textArea);
    bool DeleteOverlay(DGOverlay *overlay);

    // Sprites, sprite objects and sprite instances. Lookups find nothing
    // before Initialize.
    DGSprite *GetSprite(int id);
    DGSpriteObject *GetSpriteObject(int id);
    DGSpriteInstance *GetSpriteInstance(int id);
    DGSprites *GetSprites() { return sprites; }
    DGSpriteObjects *GetSpriteObjects() { return spriteObjects; }
    DGSpriteInstances *GetSpriteInstances() { return spriteInstances; }
    // Null when not initialized or the ID is taken.
    DGSpriteObject *NewSpriteObject(int id, int zOrder);
    // Refused (false) while instances of the object exist: delete those first.
    bool DeleteSpriteObject(int id);
    bool DeleteSpriteInstance(int id);
    bool DeleteSpriteInstance(DGSpriteInstance *instance);

    // Custom objects.
    DGError CreateCustomObject(DGCustomObject **out, int typeID, DGCustomObjectInitData *init);
    DGCustomObject *GetCustomObject(int typeID, int instanceID);
    DTLinkedP<DGBaseObject *> *GetCustomObjectList(int typeID);
    bool DeleteCustomObject(int typeID, int instanceID);
    bool DeleteCustomObject(DGCustomObject *object);

    // Frame cycle values.
    unsigned int GetTickCount() const { return currentTime; }
    double GetInterpolatedTime() const { return interpolatedTime; }
    double GetInterpolatedTimeDif() const { return interpolatedTimeDif; }
    float GetInterpolationAmount() const { return interpolationAmount; }
    int GetTimeDif() const { return timeDif; }

    // What is being drawn right now; null outside drawing.
    DGViewPort *GetCurrentViewPort() const { return currentViewPort; }
    DGLevel *GetCurrentLevel() const { return currentLevel; }
    DGLayer *GetCurrentLayer() const { return currentLayer; }
    void SetCurrentViewPort(DGViewPort *v) { currentViewPort = v; }
    void SetCurrentLevel(DGLevel *l) { currentLevel = l; }
    void SetCurrentLayer(DGLayer *l) { currentLayer = l; }

protected:
    // The rendering mode's side of SaveFrame: the frame last presented, as
    // rows of 0x00RRGGBB words, width * height in all.
    virtual DGError ReadPresentedFrame(std::vector<uint32_t> *pixels, int *width, int *height) = 0;

    void FreeGammaRamp();
    bool AllocateGammaRamp();

    bool constructedOK;
    bool initialized;
    int terminateFlag;
    void (*terminateFunc)();
    unsigned int previousTime;
    unsigned int currentTime;
    double interpolatedTime;
    double interpolatedTimeDif;
    int timeDif;
    float interpolationAmount;
    int currentWidth, currentHeight;
    int nativeWidth, nativeHeight;
    int colorDepth, initialColorDepth;
    int initialRefreshRate, refreshRate;
    bool fullScreen;
    bool windowedFixedResolution;
    bool showCursor;
    bool adjustSurfaceMemory;
    bool forceSystemMemorySurfaces;
    bool clearBackBuffer;
    unsigned int backBufferColor;
    bool alwaysScrollingLayers;
    bool tileCullingAllowed;
    bool smoothScrolling;
    DGDrawTileFunc drawTileFunc;
    DTVector<int> *refreshRates;
    DTVectorP<DGCustomObjectType *> *customObjectTypes;
    DTVectorP<DGCustomObjectList *> *customObjectLists;
    DTVectorP<DGFont *> *fonts;
    DTLinkedP<DGBaseObject *> *textAreas;
    DTLinkedP<DGBaseObject *> *overlays;
    DTVectorP<DGViewPort *> *viewPorts;
    // Sprites and sprite objects are the engine's own; sprite instances, tile
    // sets and levels are created by the rendering mode as its own subclasses.
    DGSprites *sprites;
    DGSpriteObjects *spriteObjects;
    DGSpriteInstances *spriteInstances;
    DGTileSets *tileSets;
    DGLevels *levels;
    int nextFontID;
    int nextTextAreaID;
    int nextOverlayID;
    unsigned short *gammaRamp[3];
    int bytesPerPixel;
    int lastObjectType;
    DGViewPort *currentViewPort;
    DGLevel *currentLevel;
    DGLayer *currentLayer;
};
