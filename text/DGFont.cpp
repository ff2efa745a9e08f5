/*
 * Builds a font's 128-slot glyph table from one or two 32-bit images and maps characters to those
 * slots. CreateChars gives every code 0..127 a fresh glyph and checks the image sizes against the
 * font's type and style. It then fills each image's half of the glyphs, either by cutting a fixed
 * grid of cells or by scanning columns for separator-delimited glyphs in ScanVariableWidth.
 * IndexToChar fixes the order of the glyphs in the image for each type. CharToChar folds the
 * character being looked up, so GetChar and GetCharWidthA reach the slot that was filled. Set must
 * supply the type, style, cell size and separator colour before CreateChars runs, because
 * CreateChars reads them.
 */
#include "text/DGFont.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

// Cells per row and rows of a fixed-width font's image, by type.
struct Grid {
    int columns, rows;
};
// Indexed by DGFontType, and each grid has at least as many cells as its type has glyphs. Letters
// fits 52 glyphs in 26 x 2 cells, LowerCaseDigitsPunctuation 68 in 36 x 2 = 72, and Printable 94
// in 32 x 3 = 96.
const Grid Grids[6] = {{10, 1}, {26, 1}, {26, 2}, {36, 1}, {36, 2}, {32, 3}};

// The 32 ASCII punctuation marks in code order.
const char Punctuation[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

// Reads the 4 bytes at (x, y) little-endian, so byte 3 is the alpha the scan tests with >> 24 and
// bytes 0..2 form the 0xRRGGBB compared with the separator. The offset is computed in ptrdiff_t so
// y * pitch cannot overflow int.
uint32_t PixelAt(unsigned char const *bits, int pitch, int x, int y) {
    unsigned char const *p =
        bits + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A pitch shorter than a row would read past the last row.
bool SurfaceIsValid(unsigned char const *bits, int pitch, int width, int height) {
    // A null image passes here: CreateChars treats null secondary bits as no secondary image, and
    // its fill loop stops at the first null image.
    if (!bits) return true;
    // The product is taken in long long so width * 4 cannot overflow; a 10-pixel-wide image needs
    // a pitch of at least 40 bytes.
    return width >= 0 && height >= 0 && pitch >= 0 &&
           static_cast<long long>(pitch) >= static_cast<long long>(width) * 4;
}

} // namespace

// ---- DGFontChar ----

DGFontChar::DGFontChar() : width{-1, -1}, height{-1, -1}, xOffset{-1, -1}, yOffset{-1, -1} {}

DGFontChar::~DGFontChar() {}

// Any index other than 0 or 1 returns an error and leaves the glyph unchanged. At this level the
// pixel arguments are not read.
DGError DGFontChar::Set(int index, unsigned char *, int, int, int, int w, int h, int xOff,
                        int yOff) {
    if (index != 0 && index != 1) return DGError("Invalid Index Value Passed To DGFontChar::Set()");
    width[index] = w;
    height[index] = h;
    xOffset[index] = xOff;
    yOffset[index] = yOff;
    return DGError();
}

// ---- DGFont ----

DGFont::DGFont(DGraphicsEngine *e)
    : engine(e), id(-1), glyphs(nullptr), type(DGFontTypeDigits), style(DGFontStyleFixed),
      charWidth(0), charHeight(0), separatorColor(0), hasSecondary(false), alpha(0), color(0),
      clipRect(), useIntegerCoordinates(false) {
    // 128 slots, one per 7-bit code. If allocation fails, glyphs stays null, and GetChar and
    // CreateChars both test for that.
    glyphs = new (std::nothrow) DTVectorP<DGFontChar *>(128, 1);
}

DGFont::~DGFont() {
    delete glyphs;
}

// CreateChars calls this once per slot, so a derived font that overrides it fills the table with
// its own glyph type.
DGFontChar *DGFont::NewChar() {
    return new (std::nothrow) DGFontChar();
}

void DGFont::Set(DGraphicsEngine *e, int newID, DGFontType t, DGFontStyle s, int w, int h,
                 unsigned int separator, bool secondary) {
    engine = e;
    id = newID;
    type = t;
    style = s;
    charWidth = w;
    charHeight = h;
    separatorColor = separator;
    hasSecondary = secondary;
}

// Codes 128..255 map to slot 0. The three lower-case-only types fold 'A'..'Z' down, e.g. 'Q' (81)
// becomes 81 - 65 + 97 = 113, which is 'q'. Letters keeps both cases.
char DGFont::CharToChar(char c) {
    if (static_cast<unsigned char>(c) >= 128) return 0;
    if ((type == DGFontTypeLowerCase || type == DGFontTypeLowerCaseDigits ||
         type == DGFontTypeLowerCaseDigitsPunctuation) &&
        c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Gives the character code of the n-th glyph in the image, or -1 past the end of the type's set.
// For LowerCaseDigitsPunctuation, index 30 gives '0' + 30 - 26 = '4' and index 40 gives
// Punctuation[4], which is '%'.
int DGFont::IndexToChar(int n) {
    if (n < 0) return -1;
    switch (type) {
    case DGFontTypeDigits:
        return n < 10 ? '0' + n : -1;
    case DGFontTypeLowerCase:
        return n < 26 ? 'a' + n : -1;
    case DGFontTypeLetters:
        if (n < 26) return 'A' + n;
        return n < 52 ? 'a' + n - 26 : -1;
    case DGFontTypeLowerCaseDigits:
        if (n < 26) return 'a' + n;
        return n < 36 ? '0' + n - 26 : -1;
    case DGFontTypeLowerCaseDigitsPunctuation:
        if (n < 26) return 'a' + n;
        if (n < 36) return '0' + n - 26;
        return n < 68 ? Punctuation[n - 36] : -1;
    case DGFontTypePrintable:
        return n < 94 ? 33 + n : -1;
    }
    return -1;
}

// Counts glyphs by walking IndexToChar until it returns -1; ScanVariableWidth reports this as the
// required number.
int DGFont::GlyphCount() {
    int n = 0;
    while (IndexToChar(n) != -1)
        n++;
    return n;
}

DGFontChar *DGFont::GetChar(char c) {
    // The folded code selects the slot, and a slot at or past the table's current count yields
    // null.
    const int slot = static_cast<unsigned char>(CharToChar(c));
    if (!glyphs || slot >= glyphs->GetCount()) return nullptr;
    return (*glyphs)[slot];
}

int DGFont::GetCharWidthA(char c) {
    DGFontChar *g = GetChar(c);
    // Width -1 is the value the constructor leaves in a slot that no glyph was cut for, so
    // characters outside the font's set advance by the cell width.
    return g && g->width[0] != -1 ? g->width[0] : charWidth;
}

DGError DGFont::CreateChars(unsigned char *primaryBits, int primaryPitch, int primaryWidth,
                            int primaryHeight, unsigned char *secondaryBits, int secondaryPitch,
                            int secondaryWidth, int secondaryHeight) {
    if (!glyphs) return DGError(DGErrorOutOfMemory);
    glyphs->Clear();
    // Every slot gets a glyph object, even for characters the type lacks. GetChar then returns a
    // glyph whose width stays -1 for such characters.
    for (int c = 0; c < 128; c++) {
        DGFontChar *g = NewChar();
        if (!g) return DGError(DGErrorOutOfMemory);
        if (glyphs->Add(g) == glyphs->GetNullItem()) {
            delete g;
            return DGError(DGErrorOutOfMemory);
        }
    }

    // An out-of-range type gets a 0 x 0 grid, so a fixed-style font of that type requires a 0 x 0
    // image.
    const bool knownType = type >= DGFontTypeDigits && type <= DGFontTypePrintable;
    const Grid grid = knownType ? Grids[type] : Grid{0, 0};
    if (style == DGFontStyleFixed) {
        // The sizes are computed in long long so columns * charWidth cannot overflow. Digits with
        // 8 x 12 cells needs an 80 x 12 image.
        const long long needW = static_cast<long long>(grid.columns) * charWidth;
        const long long needH = static_cast<long long>(grid.rows) * charHeight;
        if (primaryWidth != needW || primaryHeight != needH)
            return DGError("Fixed Width Font's Surface Dimensions Are Invalid\nActual: (%i, "
                           "%i)\nRequired: (%lld, %lld)",
                           primaryWidth, primaryHeight, needW, needH);
    } else if (style == DGFontStyleVariable) {
        // A variable-style font is a single row of glyphs, so only its height is fixed; the width
        // is whatever the glyphs and separators take up.
        if (primaryHeight != charHeight)
            return DGError("Variable Width Font's Surface Height Is Invalid\nActual: %i\nRequired: "
                           "%i",
                           primaryHeight, charHeight);
    }
    // Both the grid and the scan use the primary image's sizes for both images, so the secondary
    // image must match them exactly.
    if (secondaryBits && (secondaryWidth != primaryWidth || secondaryHeight != primaryHeight))
        return DGError("Font's Secondary Surface Dimensions Do Not Match Its Primary Surface "
                       "Dimensions\nPrimary: (%i, %i)\nSecondary: (%i, %i)",
                       primaryWidth, primaryHeight, secondaryWidth, secondaryHeight);
    if (!SurfaceIsValid(primaryBits, primaryPitch, primaryWidth, primaryHeight) ||
        !SurfaceIsValid(secondaryBits, secondaryPitch, secondaryWidth, secondaryHeight))
        return DGError("Font's Source Surface Is Invalid");

    // s picks which half of each glyph is filled: 0 from the primary image and 1 from the
    // secondary. A null image ends the loop, so with no primary image nothing is filled.
    for (int s = 0; s < 2; s++) {
        unsigned char *bits = s == 0 ? primaryBits : secondaryBits;
        if (!bits) break;
        const int pitch = s == 0 ? primaryPitch : secondaryPitch;
        if (style == DGFontStyleFixed) {
            // Glyph n sits in cell (n % columns, n / columns). Printable glyph 40 ('I') with 32
            // columns of 8 x 12 cells lies at column 8, row 1, which is x = 64, y = 12.
            for (int n = 0; IndexToChar(n) != -1; n++)
                (*glyphs)[IndexToChar(n)]->Set(s, bits, pitch, (n % grid.columns) * charWidth,
                                               (n / grid.columns) * charHeight, charWidth,
                                               charHeight, 0, 0);
        } else if (style == DGFontStyleVariable) {
            // Both images are scanned with the primary image's sizes, which the check above made
            // equal.
            DGError e = ScanVariableWidth(s, bits, pitch, primaryWidth, primaryHeight);
            if (e.IsError()) return e;
        }
    }
    return DGError();
}

DGError DGFont::ScanVariableWidth(int s, unsigned char *bits, int pitch, int width, int height) {
    // Only the colour bits are compared, so a pixel of the separator colour matches whatever its
    // alpha is.
    const uint32_t separator = separatorColor & 0xFFFFFF;
    int g = 0;
    bool inSlot = false;
    int slotStart = 0;
    // INT_MAX and 0 mean no opaque pixel has been seen yet in the current slot; these bounds are
    // reset at every separator.
    int minX = INT_MAX, minY = INT_MAX, maxX = 0, maxY = 0;
    // A column is a separator if any pixel in it has the separator colour. The first separator
    // only opens a slot; each later separator closes the slot begun after the previous one and
    // assigns it to the next glyph in IndexToChar order.
    for (int x = 0; x < width; x++) {
        bool isSeparator = false;
        for (int y = 0; y < height; y++) {
            const uint32_t p = PixelAt(bits, pitch, x, y);
            if ((p & 0xFFFFFF) == separator) {
                isSeparator = true;
                break;
            }
            // Any nonzero alpha counts as part of the glyph.
            if (p >> 24) {
                if (x < minX) minX = x;
                if (y < minY) minY = y;
                if (x > maxX) maxX = x;
                if (y > maxY) maxY = y;
            }
        }
        if (!isSeparator) continue;
        if (inSlot) {
            // The slot ran from the previous separator column to this one.
            if (minX == INT_MAX || minY == INT_MAX || maxX == 0 || maxY == 0)
                return DGError("Invalid Character Glyph Found\nPixel Columns: (%i - %i)\nGlyph "
                               "#: %i",
                               slotStart - 1, x, g);
            // A slot beyond the type's last character is an error rather than being dropped. The
            // stored rectangle is the tight box around the opaque pixels, with xOffset measured
            // from the slot's first column and yOffset from the top. With separators at columns 0
            // and 9 and ink in columns 3..6, rows 2..10, the rectangle is (3, 2, 4 x 9) with
            // offsets (2, 2).
            const int code = IndexToChar(g);
            if (code == -1)
                return DGError("Extra Character Glyph Found\nPixel Columns: (%i - %i)\nGlyph #: "
                               "%i",
                               slotStart - 1, x, g);
            (*glyphs)[code]->Set(s, bits, pitch, minX, minY, maxX - minX + 1, maxY - minY + 1,
                                 minX - slotStart, minY);
            g++;
        }
        // The next slot starts at the column after this separator.
        inSlot = true;
        slotStart = x + 1;
        minX = minY = INT_MAX;
        maxX = maxY = 0;
    }
    // Too few slots is an error. Columns after the last separator are never assigned to a glyph.
    if (IndexToChar(g) != -1)
        return DGError("Unexpected Number of Character Glyphs Found\nActual: %i\nRequired: %i", g,
                       GlyphCount());
    return DGError();
}
