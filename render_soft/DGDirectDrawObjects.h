// Everything the software mode holds of DirectDraw: the display (a flip chain
// in full screen, a blit to the window otherwise), the back buffers in which
// frames are made, clipping, palette and gamma, the off-screen surfaces of
// tile pages, sprites and other images, and the pixel format converter that
// fills those surfaces from decoded images.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DTVectorP.h"
#include "platform/ddraw/DDraw.h"
#include "platform/win32/Win32Types.h"
#include "render_soft/DGPixelConverter.h"

// Passed by value to the software-mode engine and to DGDirectDrawObjects.
struct DG_API DGDirectDrawInit {
    HWND mainWindow = nullptr;      // null: the active window is taken at initialization
    bool preferSystemMemory = true; // adjustable surfaces stay in system memory
};

enum DGDirectDrawSurfaceType { DGDirectDrawSystemMemory = 0, DGDirectDrawVideoMemory = 1 };

// How frames reach the screen: not yet, by flipping a full-screen chain, or by
// blitting into a window.
enum DGPresentationMode { DGPresentNone = 0, DGPresentFullScreen = 1, DGPresentWindowed = 2 };

// One off-screen image. Owns its DirectDraw surface.
class DG_API DGDirectDrawSurface {
public:
    DGDirectDrawSurface() = default;
    ~DGDirectDrawSurface();
    DGDirectDrawSurface(DGDirectDrawSurface const &) = delete;
    DGDirectDrawSurface &operator=(DGDirectDrawSurface const &) = delete;

    // Releases the DirectDraw surface (the record stays).
    void ReleaseSurface();

    int listIndex = 0;
    int id = -1;
    IDirectDrawSurface7 *surface = nullptr;
    DGDirectDrawSurfaceType memoryType = DGDirectDrawSystemMemory;
    DGDirectDrawSurfaceType requestedType = DGDirectDrawSystemMemory;
    int width = 0, height = 0;
    bool perPixelAlpha = false;
};

// The engine's display settings as the DirectDraw objects see them.
struct DG_API DGDirectDrawDisplaySettings {
    int horizResolution = 0;
    int vertResolution = 0;
    int colorDepth = 0;           // in use now
    int fullScreenColorDepth = 0; // asked for at start; taken back when going full screen
    bool fullScreen = false;
    bool windowedFixedResolution = false;
    bool showCursor = true;
    bool adjustSurfaceMemory = false;
    bool forceSystemMemorySurfaces = false;
};

// What the DirectDraw objects read and write of the engine that owns them.
// The software-mode engine implements it.
class DG_API DGDirectDrawEngineLink {
public:
    virtual DGDirectDrawDisplaySettings GetDirectDrawSettings() = 0;
    // Writes the colour depth in use and the depth wanted for full screen.
    virtual void SetDirectDrawColorDepths(int colorDepth, int fullScreenColorDepth) = 0;
    virtual bool DirectDrawColorDepthSupported(int depth) = 0;
    // The clip region of a viewport (one rectangle), or null when there is none.
    virtual RGNDATA *GetDirectDrawViewPortRegion(int viewportID) = 0;

protected:
    ~DGDirectDrawEngineLink() = default;
};

typedef DTVectorP<DGDirectDrawSurface *> DGDirectDrawSurfaceList;

// The software mode's display, buffers, surfaces, clipping, gamma and converter.
class DG_API DGDirectDrawObjects {
public:
    DGDirectDrawObjects(DGDirectDrawEngineLink *engine, DGDirectDrawInit init);
    ~DGDirectDrawObjects();
    DGDirectDrawObjects(DGDirectDrawObjects const &) = delete;
    DGDirectDrawObjects &operator=(DGDirectDrawObjects const &) = delete;

    bool CreatedSuccessfully() const { return constructed; }
    DGError Initialize();
    void Kill(bool keepDirectDraw);
    DGError ChangeScreenMode();

    DGDirectDrawSurface *CreateSurface(int width, int height, DGDirectDrawSurfaceType type,
                                       bool exact);
    bool RecreateSurface(DGDirectDrawSurface *s);
    DGDirectDrawSurface *CreateOtherSurface(int id, int width, int height);
    DGDirectDrawSurface *GetOtherSurface(int id);
    bool RemoveOtherSurface(int id);
    void FreeTileSetSurfaces(int tileSetID);
    void ClearSurfaceList(DGDirectDrawSurfaceList *list);

    DGError LockSurface(IDirectDrawSurface7 *surface, DDSURFACEDESC2 *desc);
    DGError UnlockSurface(IDirectDrawSurface7 *surface);
    DGError ClearSurface(IDirectDrawSurface7 *surface, bool useBlit, RECT *rect,
                         unsigned int color);

    RECT GetClientArea();
    RECT GetClientScreenArea();
    DGError ClipToViewPort(int viewportID);
    DGError ClipToScreen();
    DGError ChangeGammaRamp(unsigned short *ramps[3]);
    DGError ScreenCapture(char *path);

    static unsigned char FindClosestPaletteEntry(unsigned char *rgb, unsigned char *palette,
                                                 int count);
    static unsigned char FindClosestPaletteEntryBGR(unsigned char *bgr, unsigned char *palette,
                                                    int count);
    DGError AddColorsToPalette(unsigned char *colors, int count, int skipIndex);
    void InitPaletteUseCount();
    void ClearPaletteUseCount();
    void KillPaletteUseCount();
    unsigned int *GetPaletteUseCount() { return paletteUseCount; }

    // The pixel format converter. Locked surfaces are handed over as the
    // DDSURFACEDESC2 that LockSurface filled.
    bool GetHasTransparency() const { return converter.GetHasTransparency(); }
    bool GetHasPerPixelTransparency() const { return converter.GetHasPerPixelTransparency(); }
    void SetBlitSurfaceData(DGDirectDrawBlitSurfaceID id, DGDirectDrawBlitSurfaceType type,
                            void *data);
    void SetBlitSurfaceDimensions(DGDirectDrawBlitSurfaceID id, int width, int height,
                                  int bitsPerPixel) {
        converter.SetBlitSurfaceDimensions(id, width, height, bitsPerPixel);
    }
    void SetBlitDimensions(DGDirectDrawBlitSurfaceID id, int width, int height) {
        converter.SetBlitDimensions(id, width, height);
    }
    void SetBlitSurfaceAlignment(DGDirectDrawBlitSurfaceID id, int alignment) {
        converter.SetBlitSurfaceAlignment(id, alignment);
    }
    void SetBlitSurfaceRGB(DGDirectDrawBlitSurfaceID id, int redFirst) {
        converter.SetBlitSurfaceRGB(id, redFirst);
    }
    void SetBlitSurfacePalette(DGDirectDrawBlitSurfaceID id, unsigned char *palette, int count) {
        converter.SetBlitSurfacePalette(id, palette, count);
    }
    DGDirectDrawBlitSurface GetBlitSurface(DGDirectDrawBlitSurfaceID id) const {
        return converter.GetBlitSurface(id);
    }
    void SetSrcTransparent(DGDirectDrawBlitSurfaceID id, unsigned int key) {
        converter.SetSrcTransparent(id, key);
    }
    void SetClipMode(DGDirectDrawClipMode mode) { converter.SetClipMode(mode); }
    void SetClipLimits(int left, int top, int right, int bottom) {
        converter.SetClipLimits(left, top, right, bottom);
    }
    void SetClipLimitsToViewPort(int viewportID);
    void Blit(DGDirectDrawBlitType type, int sourceX, int sourceY, int destX, int destY) {
        converter.Blit(type, sourceX, sourceY, destX, destY);
    }
    DGPixelConverter &GetConverter() { return converter; }

    // What the software-mode engine reaches.
    bool IsInitialized() const { return initialized; }
    HWND GetMainWindow() const { return mainWindow; }
    // A DGPresentationMode: how the last initialization showed frames.
    int GetPresentationMode() const { return presentationMode; }
    bool GetCapabilitiesKnown() const { return capsKnown; }
    DDCAPS const &GetDriverCaps() const { return driverCaps; }
    IDirectDraw7 *GetDirectDraw() const { return directDraw; }
    IDirectDrawSurface7 *GetPrimarySurface() const { return primary; }
    IDirectDrawSurface7 *GetVideoBackBuffer() const { return videoBackBuffer; }
    IDirectDrawSurface7 *GetSystemBackBuffer() const { return systemBackBuffer; }
    IDirectDrawSurface7 *GetPresentSource() const { return presentSource; }
    IDirectDrawPalette *GetPalette() const { return palette; }
    IDirectDrawClipper *GetMainClipper() const { return mainClipper; }
    unsigned char *GetPaletteCopy() const { return paletteCopy; }
    DGDirectDrawSurfaceList *GetTileSurfaces() const { return tileSurfaces; }
    DGDirectDrawSurfaceList *GetSpriteSurfaces() const { return spriteSurfaces; }
    DGDirectDrawSurfaceList *GetOtherSurfaces() const { return otherSurfaces; }

    // The message text of a DirectDraw result code.
    static char const *ErrorText(HRESULT code);

private:
    void ReleaseDisplayObjects(bool keepDirectDraw);
    // The steps of Initialize.
    struct WindowStyle {
        DWORD style, exStyle;
    };
    WindowStyle ApplyWindowStyle(bool fullScreen);
    DGError CreateDirectDraw();
    DGError SetCooperation(bool fullScreen);
    DGError EnterDisplayMode(DGDirectDrawDisplaySettings const &set, WindowStyle const &ws);
    DGError CreatePrimarySurface(bool fullScreen);
    DGError CreateClippers(DGDirectDrawDisplaySettings const &set);
    DGError CreateBackBuffers(DGDirectDrawDisplaySettings const &set);
    DGError CreatePalettes();
    DGError ClearToBlack(bool fullScreen);

    bool constructed = false;
    bool initialized = false;
    DGDirectDrawEngineLink *engine = nullptr;
    HWND mainWindow = nullptr;
    bool preferSystemMemory = true;
    int presentationMode = DGPresentNone;
    DDCAPS driverCaps{};
    DGPixelConverter converter;
    IDirectDraw7 *directDraw = nullptr;
    IDirectDrawSurface7 *primary = nullptr;
    IDirectDrawSurface7 *videoBackBuffer = nullptr;
    IDirectDrawSurface7 *systemBackBuffer = nullptr;
    IDirectDrawSurface7 *presentSource = nullptr;
    IDirectDrawPalette *palette = nullptr;
    IDirectDrawClipper *mainClipper = nullptr;
    DGDirectDrawSurfaceList *tileSurfaces = nullptr;
    DGDirectDrawSurfaceList *spriteSurfaces = nullptr;
    DGDirectDrawSurfaceList *otherSurfaces = nullptr;
    bool capsKnown = false;
    bool pageLockNeeded = false;
    bool systemBackBufferPageLocked = false;
    DDBLTFX fillEffect{};
    unsigned char *paletteCopy = nullptr;    // 256 x (red, green, blue)
    unsigned int *paletteUseCount = nullptr; // 256 counters
    RGNDATA *screenClipList = nullptr;
    DGLockedSurfaceDesc blitLocked[2] = {};
};
