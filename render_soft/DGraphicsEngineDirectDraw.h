// The engine object of the software mode. Every frame is composed in a
// 32-bit system-memory back buffer by the software blitter, copied to the
// video back buffer and presented through DirectDraw: by a flip in full
// screen, by a blit into the window otherwise. Loads PCX and PNG images into
// off-screen surfaces, and writes "PerformanceLog.txt" (average frame
// construction and video copy times) into the current directory when it is
// destroyed.
#pragma once

#include <memory>
#include <vector>

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGraphicsEngine.h"
#include "platform/ddraw/DDraw.h"
#include "text/DGFont.h"
#include "text/DGOverlay.h"
#include "render_soft/DGBoundObjectBaseDirectDraw.h"
#include "render_soft/DGDirectDrawObjects.h"

// The software mode: construct it with a DGDirectDrawInit naming the window.
class DG_API DGraphicsEngineDirectDraw : public DGraphicsEngine,
                                         public DGBoundObjectBaseDirectDraw,
                                         public DGDirectDrawEngineLink {
public:
    explicit DGraphicsEngineDirectDraw(DGDirectDrawInit init);
    ~DGraphicsEngineDirectDraw() override;

protected:
    bool ResolutionSupported(int width, int height) override;
    bool ColorDepthSupported(int depth) override;
    DGFont *NewFont() override;
    DGOverlay *NewOverlay(int id) override;
    DGViewPort *NewViewPort(int id) override;

public:
    DGError Initialize(DGraphicsEngineInit *init) override;
    DGError Kill() override;
    DGError ChangeResolution(int width, int height) override;
    DGError ChangeColorDepth(int depth) override;
    DGError ChangeDisplay(int width, int height, int depth) override;
    DGError ChangeFullScreenMode(bool fullScreen) override;
    DGError LoadGammaRamp(char *file) override;
    DGError CreateGammaRamp(double *const gamma, int *const brightness,
                            int *const contrast) override;
    DGError CreateGammaFade(float amount, DTVector<DGGammaExclude> *exclude) override;
    DGError SetViewPortLevel(int viewPortID, int levelID) override;
    DGError CreateUserSurface(int id, int width, int height) override;
    DGError RemoveUserSurface(int id) override;
    // Reads a PCX or PNG image into the user surface with this ID at (x, y),
    // making the surface (image-sized) when there is none. The image is
    // clipped to the surface; one that lies wholly outside it is refused.
    // key: -1 none, -2 the top-left pixel's colour, else 0x00RRGGBB.
    DGError LoadBitmapToSurface(char *file, int id, int x, int y, unsigned int key) override;
    DGError LoadSpriteSurface(char *file, int id) override;
    // A DGSpriteDirectDraw from a rectangle of the sprite surface surfaceID.
    bool NewSprite(int id, int surfaceID, int x, int y, int width, int height, int hotX,
                   int hotY) override;
    DGError SetClientArea(tagRECT rect) override;
    tagRECT GetClientArea() override;
    DGError DrawFrame() override;
    // Always refuses: the software mode saves frames with SaveFrame.
    DGError ScreenCapture(char *file) override;

    // A font sheet from a PNG of columns x rows cells, each glyph given a soft
    // one-pixel halo; the surface is columns * (cellWidth + 2) by
    // rows * (cellHeight + 2).
    virtual DGError LoadFontToSurface(char *file, int id, int cellWidth, int cellHeight,
                                      int columns, int rows);
    virtual DGDirectDrawSurface *GetUserSurface(int id);

    DGDirectDrawObjects *GetDirectDrawObjects() const { return dd; }
    // The locked system back buffer while a frame is drawn, else null.
    DDSURFACEDESC2 *GetFrameBuffer() { return backBufferLocked ? &frameBuffer : nullptr; }

    // Lock caches: a sprite or other surface is locked at most once per
    // drawing pass, however many objects use it.
    void CheckLockCaches();
    DDSURFACEDESC2 *LockSpriteSurface(DGDirectDrawSurface *s);
    DDSURFACEDESC2 *LockOtherSurface(DGDirectDrawSurface *s);
    void UnlockCachedSurfaces();

    unsigned int GetFrameConstructionTime() const { return frameConstructionTime; }
    unsigned int GetVideoHardwareTime() const { return videoHardwareTime; }
    unsigned int GetFramesConstructed() const { return framesConstructed; }
    unsigned int GetFramesCopied() const { return framesCopied; }

    // What the DirectDraw objects read and write of the engine.
    DGDirectDrawDisplaySettings GetDirectDrawSettings() override;
    void SetDirectDrawColorDepths(int colorDepth, int fullScreenColorDepth) override;
    bool DirectDrawColorDepthSupported(int depth) override;
    RGNDATA *GetDirectDrawViewPortRegion(int viewportID) override;

protected:
    DGError ReadPresentedFrame(std::vector<uint32_t> *pixels, int *width, int *height) override;

private:
    friend class DGFontDirectDraw;
    // Reads a PCX or PNG image into a new surface of its size that no list
    // holds (the caller owns it). key as for LoadBitmapToSurface.
    DGError LoadImageToNewSurface(char *file, unsigned int key,
                                  std::unique_ptr<DGDirectDrawSurface> *out);
    struct LockCache {
        DGDirectDrawSurfaceList *list = nullptr;
        int count = 0;
        std::vector<unsigned char> locked;
        std::vector<DDSURFACEDESC2> descs;
    };
    void CheckCache(LockCache &cache, DGDirectDrawSurfaceList *list);
    DDSURFACEDESC2 *LockCached(LockCache &cache, DGDirectDrawSurface *s);
    void UnlockCache(LockCache &cache);
    void FreeLockCaches();
    // The steps of one frame.
    struct FrameArea {
        RECT client;           // where the frame goes on the screen
        int width, height;     // the part of the back buffer the frame covers
        bool straight = false; // presented from the system back buffer, not copied first
    };
    DGError RestoreLostSurfaces();
    DGError MeasureFrameArea(FrameArea *area);
    DGError PrepareBackBuffer(FrameArea const &area);
    DGError ComposeFrame();
    DGError CopyToVideoBuffer(FrameArea const &area);
    DGError PresentFrame(FrameArea const &area);
    // Leaves no surface locked: cached images, fonts and the back buffer.
    void UnlockAll();
    // A window whose present reads only pixels that the copy to the video
    // back buffer would bring there from the system back buffer.
    bool PresentsStraight(FrameArea const &area);
    DGError ApplyGammaRamp();
    void RenumberOtherSurfaces();
    void WritePerformanceLog();

    DGDirectDrawObjects *dd;
    DDBLTFX blitEffect;
    DDSURFACEDESC2 frameBuffer;
    bool backBufferLocked;
    bool framePresented; // since Initialize; what SaveFrame needs
    LockCache spriteCache;
    LockCache otherCache;
    unsigned int frameConstructionTime; // ms, summed over frames
    unsigned int videoHardwareTime;     // ms, summed over frames
    unsigned int framesConstructed;
    unsigned int framesCopied;
    int marginLeft, marginTop, marginRight, marginBottom; // client area inside the window
};
