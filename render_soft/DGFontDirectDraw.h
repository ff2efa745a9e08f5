// The software mode's fonts: the glyphs stay in the font's two images (the
// primary and an optional secondary drawn over it, an outline or a shadow),
// which the font keeps to itself, out of reach of the host's surface IDs.
// Each glyph is blitted from its rectangle there into the back buffer; the
// images stay locked from the first character of a frame to the end of it.
#pragma once

#include <memory>

#include "base/DGError.h"
#include "base/DGExport.h"
#include "platform/ddraw/DDraw.h"
#include "render_soft/DGDirectDrawObjects.h"
#include "text/DGFont.h"

class DGraphicsEngineDirectDraw;

// A glyph and where its rectangles lie in the font's images (-1 until set).
class DG_API DGFontCharDirectDraw : public DGFontChar {
public:
    DGFontCharDirectDraw();
    // The base's checks and sizes, then the rectangle's position.
    DGError Set(int index, unsigned char *bits, int pitch, int x, int y, int width, int height,
                int xOffset, int yOffset) override;

    int sourceX[2];
    int sourceY[2];
};

// A font of the software mode: its two images and the drawing of one glyph.
class DG_API DGFontDirectDraw : public DGFont {
public:
    explicit DGFontDirectDraw(DGraphicsEngine *engine);
    ~DGFontDirectDraw() override;

    // Reads the images (PCX or PNG; black pixels of images without alpha are
    // transparent) and cuts the glyphs. On failure the font keeps no image.
    DGError Load(char *primaryFile, char *secondaryFile) override;
    // Draws c at whole pixels (*x and y converted toward zero) into the back
    // buffer of the frame being drawn, clipped to the clip rectangle and the
    // buffer; the primary glyph takes the font's colour (0: its own), the
    // secondary keeps its own colours. Advances *x by the glyph's width, or
    // by the cell width without drawing when c has no glyph.
    DGError DrawChar(char c, double *x, double y) override;
    // Unlocks the images if DrawChar locked them; the engine calls it at the
    // end of every frame, however the frame ends.
    void UnlockSurfaces();

    bool SurfacesLocked() const { return locked; }
    DGDirectDrawSurface *GetPrimarySurface() const { return primary.get(); }
    DGDirectDrawSurface *GetSecondarySurface() const { return secondary.get(); }

protected:
    DGFontChar *NewChar() override;

private:
    DGraphicsEngineDirectDraw *Soft() const;
    DGError LockSurfaces(DGDirectDrawObjects *dd);

    std::unique_ptr<DGDirectDrawSurface> primary;
    std::unique_ptr<DGDirectDrawSurface> secondary;
    DDSURFACEDESC2 primaryDesc;
    DDSURFACEDESC2 secondaryDesc;
    bool locked;
};
