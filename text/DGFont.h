// Bitmap fonts: up to 128 glyphs cut out of one image (and optionally a second
// image of the same size drawn over it, an outline or a shadow). The rendering
// modes read the images and draw; the shared part here decides which rectangle
// of each image belongs to which character and checks the images.
#pragma once

#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "base/DTVectorP.h"

class DGraphicsEngine;

// The character set of a font, which also fixes the order of the glyphs in its
// image and whether upper-case letters fold to lower case.
enum DGFontType : int {
    DGFontTypeDigits = 0,                     // "0".."9"
    DGFontTypeLowerCase = 1,                  // "a".."z"
    DGFontTypeLetters = 2,                    // "A".."Z", "a".."z"
    DGFontTypeLowerCaseDigits = 3,            // "a".."z", "0".."9"
    DGFontTypeLowerCaseDigitsPunctuation = 4, // "a".."z", "0".."9", the 32 punctuation marks
    DGFontTypePrintable = 5                   // codes 33..126
};

// How the glyphs lie in the image.
enum DGFontStyle : int {
    DGFontStyleFixed = 0,   // a grid of equal cells
    DGFontStyleVariable = 1 // one row, glyphs separated by columns of the separator colour
};

// One glyph: its rectangle in the primary (index 0) and secondary (index 1)
// image; width -1 means there is no glyph.
class DG_API DGFontChar {
public:
    DGFontChar();
    virtual ~DGFontChar();
    // Stores the rectangle's size and offsets. Rendering modes override it to
    // copy the rectangle (x, y, width, height) of bits as well.
    virtual DGError Set(int index, unsigned char *bits, int pitch, int x, int y, int width,
                        int height, int xOffset, int yOffset);

    int width[2];
    int height[2];
    int xOffset[2];
    int yOffset[2];
};

// One bitmap font: which rectangle of its image(s) each character is.
class DG_API DGFont {
protected:
    virtual DGFontChar *NewChar();

public:
    explicit DGFont(DGraphicsEngine *engine = nullptr);
    virtual ~DGFont();
    // One owner per glyph table.
    DGFont(DGFont const &) = delete;
    DGFont &operator=(DGFont const &) = delete;

    virtual void SetAlpha(unsigned char a) { alpha = a; }
    virtual void SetColor(unsigned int c) { color = c; }
    virtual void SetClipRect(DRect r) { clipRect = r; }
    virtual void SetUseIntegerCoordinates(bool use) { useIntegerCoordinates = use; }
    // Reads the image files and builds the glyphs (CreateChars). secondaryFile
    // may be null.
    virtual DGError Load(char *primaryFile, char *secondaryFile) = 0;
    // Draws c with its top-left corner at (*x, y) and advances *x.
    virtual DGError DrawChar(char c, double *x, double y) = 0;

    void Set(DGraphicsEngine *engine, int id, DGFontType type, DGFontStyle style, int charWidth,
             int charHeight, unsigned int separatorColor, bool hasSecondary);

    int GetID() const { return id; }
    int GetFontWidth() const { return charWidth; }
    int GetFontHeight() const { return charHeight; }
    // The advance of c: its glyph's primary width, or the cell width when it
    // has no glyph.
    int GetCharWidthA(char c);
    // The glyph drawn for c (after folding), or null before the glyphs exist.
    DGFontChar *GetChar(char c);

    DGraphicsEngine *GetEngine() const { return engine; }
    DGFontType GetType() const { return type; }
    DGFontStyle GetStyle() const { return style; }
    unsigned int GetSeparatorColor() const { return separatorColor; }
    bool HasSecondary() const { return hasSecondary; }
    unsigned char GetAlpha() const { return alpha; }
    unsigned int GetColor() const { return color; }
    DRect GetClipRect() const { return clipRect; }
    bool GetUseIntegerCoordinates() const { return useIntegerCoordinates; }

protected:
    char CharToChar(char c);
    int IndexToChar(int n);
    // Builds every glyph from 32-bit pixels (alpha in the top byte, 0xRRGGBB
    // below); pitches in bytes; secondaryBits null when there is no secondary.
    DGError CreateChars(unsigned char *primaryBits, int primaryPitch, int primaryWidth,
                        int primaryHeight, unsigned char *secondaryBits, int secondaryPitch,
                        int secondaryWidth, int secondaryHeight);

    DGraphicsEngine *engine;
    int id;
    DTVectorP<DGFontChar *> *glyphs;
    DGFontType type;
    DGFontStyle style;
    int charWidth;
    int charHeight;
    unsigned int separatorColor;
    bool hasSecondary;
    unsigned char alpha;
    unsigned int color;
    DRect clipRect;
    bool useIntegerCoordinates;

private:
    int GlyphCount();
    DGError ScanVariableWidth(int source, unsigned char *bits, int pitch, int width, int height);
};
