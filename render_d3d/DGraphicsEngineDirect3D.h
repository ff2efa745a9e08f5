// The engine object of the accelerated mode. Nothing is composed in memory:
// every tile is a textured quad drawn by the Direct3D device, each layer from
// one vertex buffer per viewport. Images are read into system-memory surfaces
// from which textures are filled; frames can be captured as PNG files.
#pragma once

#include <vector>

#include "base/DGError.h"
#include "base/DGExport.h"
#include "core/DGraphicsEngine.h"
#include "platform/d3d9/D3D9.h"
#include "render_d3d/DGBoundObjectBaseDirect3D.h"
#include "render_d3d/DGDirect3DObjects.h"

// The accelerated mode: construct it with a DGDirect3DInit naming the window.
class DG_API DGraphicsEngineDirect3D : public DGraphicsEngine, public DGBoundObjectBaseDirect3D {
public:
    explicit DGraphicsEngineDirect3D(DGDirect3DInit init);
    ~DGraphicsEngineDirect3D() override;

protected:
    // Width : height of 4 : 3, 5 : 4 or 8 : 5.
    bool ResolutionSupported(int width, int height) override;
    bool ColorDepthSupported(int depth) override;
    DGFont *NewFont() override;
    DGOverlay *NewOverlay(int id) override;
    DGViewPort *NewViewPort(int id) override;

public:
    DGError Initialize(DGraphicsEngineInit *init) override;
    DGError Kill() override;
    DGError ChangeRefreshRate(int hz) override;
    DGError ChangeResolution(int width, int height) override;
    DGError ChangeColorDepth(int depth) override;
    DGError ChangeDisplay(int width, int height, int depth) override;
    DGError ChangeFullScreenMode(bool fullScreen) override;
    // Gamma ramps do not change the picture in this mode; a fade without an
    // exclusion list darkens the screen with a black quad.
    DGError LoadGammaRamp(char *file) override;
    DGError CreateGammaRamp(double *const gamma, int *const brightness,
                            int *const contrast) override;
    DGError CreateGammaFade(float amount, DTVector<DGGammaExclude> *exclude) override;
    DGError CreateUserSurface(int id, int width, int height) override;
    DGError RemoveUserSurface(int id) override;
    void FreeAllSurfaces();
    // key: 0xFFFFFFFF none (black of 8- and 24-bit images becomes
    // transparent), 0xFFFFFFFE the first pixel, else 0x00RRGGBB.
    DGError LoadBitmapToSurface(char *file, int id, int x, int y, unsigned int key) override;
    DGError LoadSpriteSurface(char *file, int id) override;
    // A DGSpriteDirect3D from a rectangle of the sprite surface surfaceID.
    bool NewSprite(int id, int surfaceID, int x, int y, int width, int height, int hotX,
                   int hotY) override;
    DGError SetClientArea(tagRECT rect) override;
    tagRECT GetClientArea() override;
    DGError DrawFrame() override;
    // Writes what the screen shows to a PNG file.
    DGError ScreenCapture(char *file) override;

    // A texture of width x height, filled from the rectangle (x, y) of the
    // user surface surfaceID when that exists.
    DGError CreateTexture(DGDirect3DTexture **texture, int surfaceID, int x, int y, int width,
                          int height, unsigned long usage, unsigned long pool,
                          unsigned int colorKey, DGDirect3DBlitMode mode, bool bleed);

    // A sphere of 20 x 4^(subdivisions - 1) triangles as a triangle list of
    // the standard vertex format, into *vb (made when null; else it must hold
    // exactly that many vertices).
    DGError CreateSphere(DGDirect3DVertexBuffer **vb, float radius, int subdivisions);
    bool IsD3DDeviceReady();
    bool RecoverD3DDevice();
    DGDirect3DObjects *GetD3DObjects() const { return objects; }
    D3DCAPS9 *GetD3DCaps() { return &caps; }
    static char const *GetD3DErrorString(long code);
    int GetLastStateObjectType() const { return lastStateObjectType; }
    void SetLastStateObjectType(int type) { lastStateObjectType = type; }

    // What the Direct3D objects write back into the engine.
    void SetD3DColorDepth(int depth);
    void SetD3DInitialRefreshRate(int rate) { initialRefreshRate = rate; }

protected:
    DGError LoadSurface(char *file, int id, int x, int y, unsigned int colorKey, bool user);
    DGError ReadPresentedFrame(std::vector<uint32_t> *pixels, int *width, int *height) override;

private:
    DGError ApplyGammaRampNoEffect();

    DGDirect3DObjects *objects;
    D3DCAPS9 caps;
    int lastStateObjectType;
    int marginLeft, marginTop, marginRight, marginBottom; // client area inside the window
};
