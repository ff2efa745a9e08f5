// Text areas: lines of text laid out in rows (optionally in columns) and drawn
// one character at a time through fonts. Escape sequences inside a line
// ("^" command argument "^") change the font, colour, alpha, kerning or
// leading from that point on:
//   ^A<0..255>^   alpha          ^C<RRGGBB>^   colour       ^F<id>^   font
//   ^K<real>^     kerning        ^L<real>^     leading
#pragma once

#include "core/DGBaseObject.h"
#include "base/DGError.h"
#include "base/DGExport.h"
#include "base/DGTypes.h"
#include "base/DTVectorP.h"

class DGraphicsEngine;
class DGFont;

enum DGTextAreaType : int {
    DGTextAreaTypeLines = 0,  // each line is a row
    DGTextAreaTypePairs = 1,  // two consecutive lines share a row
    DGTextAreaTypeColumns = 2 // one line per column, as many as there are columns
};

// Horizontal alignment uses left, right and centre; vertical alignment bottom
// and centre (anything else places the block top-aligned).
enum DGTextAreaAlign : int {
    DGTextAlignLeft = 0,
    DGTextAlignRight = 1,
    DGTextAlignTop = 2,
    DGTextAlignBottom = 3,
    DGTextAlignCenter = 4
};

class DG_API DGTextAreaColumn {
public:
    DGTextAreaColumn(DGTextAreaAlign align, double position) : align(align), position(position) {}
    DGTextAreaColumn(DGTextAreaColumn const &) = default;
    DGTextAreaColumn &operator=(DGTextAreaColumn const &) = default;

    DGTextAreaAlign align;
    double position; // pixels from the text area's left edge
};

class DG_API DGTextAreaState : public DGStateBase {
public:
    DGTextAreaState() : location() {}
    DGTextAreaState(DGTextAreaState const &) = default;
    DGTextAreaState &operator=(DGTextAreaState const &) = default;
    void InterpolateState(DGStateBase *from, DGStateBase *to, float t) override;
    DGPointReal GetLocation() const { return location; }

    DGPointReal location;
};

class DG_API DGTextArea : public DGBaseObject, public DGTextAreaState {
public:
    DGTextArea(DGraphicsEngine *engine, int id);
    ~DGTextArea() override;

    DGError Set(DGTextAreaType type, DGTextAreaAlign horzAlign, DGTextAreaAlign vertAlign,
                int defaultFontID, unsigned int viewPortID, unsigned int levelID,
                unsigned int layerID, double x, double y, char *text, int zOrder,
                unsigned char defaultAlpha, double clipX, double clipY, double clipWidth,
                double clipHeight, double defaultKerning, double defaultLeading,
                unsigned int defaultColor);

    // Text, by line number from 0. SetText splits at "\n"; AppendText does not.
    void SetText(int line, char const *format, ...) __attribute__((format(printf, 3, 4)));
    void AppendText(int line, char const *format, ...) __attribute__((format(printf, 3, 4)));
    bool DeleteText(int first, int last);
    void ClearText();
    int GetNumTextLines();
    char *GetText(int line);
    int GetNumRows();
    bool InsertEscapeSequence(int line, int position, char *sequence);
    bool ClearEscapeSequence(int first, int last, char command);
    void ClearAllEscapeSequences();
    // Each writes into a buffer of the text area, overwritten by the next call.
    char *FontToEscapeSequence(int fontID);
    char *ColorToEscapeSequence(unsigned int color);
    char *AlphaToEscapeSequence(unsigned char alpha);

    void SetAlign(DGTextAreaAlign horz, DGTextAreaAlign vert) {
        horzAlign = horz;
        vertAlign = vert;
    }
    void SetHorzAlign(DGTextAreaAlign a) { horzAlign = a; }
    void SetVertAlign(DGTextAreaAlign a) { vertAlign = a; }
    DGTextAreaAlign GetHorzAlign() const { return horzAlign; }
    DGTextAreaAlign GetVertAlign() const { return vertAlign; }
    DGTextAreaType GetType() const { return type; }
    DGFont *GetDefaultFont() const { return defaultFont; }
    void SetDefaultKerning(double k) { defaultKerning = k; }
    double GetDefaultKerning() const { return defaultKerning; }
    void SetDefaultLeading(double l) { defaultLeading = l; }
    double GetDefaultLeading() const { return defaultLeading; }
    void SetDefaultColor(unsigned int c) { defaultColor = c; }
    unsigned int GetDefaultColor() const { return defaultColor; }
    void SetDefaultAlpha(unsigned char a) { defaultAlpha = a; }
    unsigned char GetDefaultAlpha() const { return defaultAlpha; }
    void SetUseIntegerCoordinates(bool use) { useIntegerCoordinates = use; }
    bool GetUseIntegerCoordinates() const { return useIntegerCoordinates; }
    void SetLocation(DGPointReal p) { location = p; }
    void SetLocation(double x, double y) { location = DGPointReal(x, y); }
    void SetLocationX(double x) { location.x = x; }
    void SetLocationY(double y) { location.y = y; }
    DRect GetClipRect() const { return clipRect; }
    void SetClipRect(double x, double y, double width, double height) {
        clipRect = DRect(x, y, x + width, y + height);
    }
    void SetClipRect(double left, double top) {
        clipRect.left = left;
        clipRect.top = top;
    }
    int GetID() const { return instanceID; }

    void SetNumColumns(int n);
    // column < 0 spaces every column i at i * position.
    void SetColumn(int column, DGTextAreaAlign align, double position);
    int GetNumColumns() const;

    // Saves the present location as the one drawing interpolates from.
    void Update();
    void InvalidateState();
    bool Draw() override;

    // The interpolated location of the text area being drawn.
    static DGTextAreaState CurState;

protected:
    // The next drawable piece of a line after applying the escape sequences
    // before it; a new[] copy the caller deletes. Null (and *cursor null) at
    // the end of the string.
    char *ParseSegment(char **cursor);
    double ComputePixelWidth(char *text, int maxChars);
    // The clip rectangle handed to the fonts for this draw.
    DRect DrawClipRect();

    DGTextAreaType type;
    DGTextAreaAlign horzAlign, vertAlign;
    DGFont *defaultFont;
    double defaultKerning;
    double defaultLeading;
    unsigned int defaultColor;
    unsigned char defaultAlpha;
    DTVectorP<DGTextAreaColumn *> *columns;
    DRect clipRect;
    bool useIntegerCoordinates;
    DTVectorP<char *> *lines;
    DGTextAreaState previous;
    bool previousValid;
    char fontEscape[14];
    char colorEscape[10];
    char alphaEscape[7];
    DGFont *curFont;
    double curKerning;
    double curLeading;
    unsigned int curColor;
    unsigned char curAlpha;

private:
    void ApplyEscape(char command, char const *argument, int length);
    void StoreLines(int line, char const *text);
    bool StoreLine(int line, char *text);
};
