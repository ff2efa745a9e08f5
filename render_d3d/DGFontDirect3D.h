// Fonts and overlays of the accelerated mode: every glyph image (primary and
// secondary) and every overlay is a texture drawn as the unit quad, tinted
// through the texture factor.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "platform/d3d9/D3D9.h"
#include "text/DGFont.h"
#include "text/DGOverlay.h"

class DGDirect3DObjects;
class DGDirect3DTexture;

// A glyph with one texture per image (owned).
class DG_API DGFontCharDirect3D : public DGFontChar {
public:
    explicit DGFontCharDirect3D(DGraphicsEngine *engine) : engine(engine) {}
    ~DGFontCharDirect3D() override;

    DGError Set(int index, unsigned char *bits, int pitch, int x, int y, int width, int height,
                int xOffset, int yOffset) override;
    DGDirect3DTexture *GetTexture(int index) const {
        return index == 0 || index == 1 ? textures[index] : nullptr;
    }

private:
    DGraphicsEngine *engine;
    DGDirect3DTexture *textures[2] = {nullptr, nullptr};
};

// A bitmap font whose glyphs are textures.
class DG_API DGFontDirect3D : public DGFont {
public:
    explicit DGFontDirect3D(DGraphicsEngine *engine) : DGFont(engine) {}

    // Reads the images (black of 8- and 24-bit images transparent) into
    // temporary user surfaces, builds the glyphs and removes the surfaces.
    DGError Load(char *primaryFile, char *secondaryFile) override;
    DGError DrawChar(char c, double *x, double y) override;

protected:
    DGFontChar *NewChar() override;
};

// An overlay with its texture (owned).
class DG_API DGOverlayDirect3D : public DGOverlay {
public:
    DGOverlayDirect3D(DGraphicsEngine *engine, int id);
    ~DGOverlayDirect3D() override;

    DGError Load(unsigned int viewPortID, unsigned int levelID, unsigned int layerID, int surfaceID,
                 int sourceX, int sourceY, int width, int height, int zOrder) override;
    bool Draw() override;
    IDirect3DTexture9 *GetTexture() const;

private:
    DGDirect3DObjects *objects;
    DGDirect3DTexture *texture = nullptr;
};
