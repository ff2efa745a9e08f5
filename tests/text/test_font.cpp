/*
 * Checks how a font maps characters to glyph slots and cuts each glyph out of its source images,
 * in two layouts. In a fixed grid every cell has the same size. In a variable layout, separator
 * columns bound each glyph, and each glyph is cropped to its ink. The tests also check the exact
 * text of every validation error and how the engine registers or discards a loaded font. Most
 * tests load through Loaded, which feeds in-memory images to a TestFont by name. CuttingFont swaps
 * in glyphs that record the pixel position each glyph was cut from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontImages.h"

namespace {

// Loads a font straight from images, without an engine registry.
struct Loaded {
    // The font reads its images from this map by name, so each Load call can replace them without
    // touching files.
    std::map<std::string, TestImage> images;
    TestFont font{nullptr, &images, nullptr};

    // Set's last argument tells the font to expect a secondary image exactly when one is passed.
    // "p" is always replaced, but "s" is only written when a secondary is given.
    DGError Load(DGFontType type, DGFontStyle style, int w, int h, TestImage primary,
                 TestImage const *secondary = nullptr, unsigned int separator = Separator) {
        images["p"] = std::move(primary);
        if (secondary) images["s"] = *secondary;
        font.Set(nullptr, 0, type, style, w, h, separator, secondary != nullptr);
        // Load takes non-const char pointers, so the names are copied into writable arrays.
        char p[] = "p", s[] = "s";
        return font.Load(p, secondary ? s : nullptr);
    }
};

// Success maps to "", so comparing against "" prints the error text when a load fails.
std::string Message(DGError const &e) {
    return e.IsError() ? e.GetErrorMessage() : "";
}

} // namespace

// IndexToChar returns -1 past the last glyph, so counting up until -1 gives the set's size. The
// punctuation set continues after 'z' and '9' with ASCII punctuation in ASCII order, '!' at 36
// through '~' at 67.
TEST(Font, GlyphOrderOfEveryCharacterSet) {
    struct Case {
        DGFontType type;
        int count;
        std::vector<std::pair<int, char>> samples;
    } cases[] = {
        {DGFontTypeDigits, 10, {{0, '0'}, {9, '9'}}},
        {DGFontTypeLowerCase, 26, {{0, 'a'}, {25, 'z'}}},
        {DGFontTypeLetters, 52, {{0, 'A'}, {25, 'Z'}, {26, 'a'}, {51, 'z'}}},
        {DGFontTypeLowerCaseDigits, 36, {{25, 'z'}, {26, '0'}, {35, '9'}}},
        {DGFontTypeLowerCaseDigitsPunctuation,
         68,
         {{36, '!'}, {50, '/'}, {51, ':'}, {57, '@'}, {58, '['}, {63, '`'}, {64, '{'}, {67, '~'}}},
        {DGFontTypePrintable, 94, {{0, '!'}, {93, '~'}}},
    };
    for (auto const &c : cases) {
        TestFont f(nullptr, nullptr, nullptr);
        f.Set(nullptr, 0, c.type, DGFontStyleFixed, 1, 1, 0, false);
        int n = 0;
        while (f.IndexToChar(n) != -1)
            n++;
        EXPECT_EQ(n, c.count) << "type " << c.type;
        EXPECT_EQ(f.IndexToChar(-1), -1);
        for (auto const &[index, ch] : c.samples)
            EXPECT_EQ(f.IndexToChar(index), ch) << "type " << c.type << " glyph " << index;
    }
    TestFont f(nullptr, nullptr, nullptr);
    // A type value of 6 maps no index to a character, so even index 0 returns -1.
    f.Set(nullptr, 0, static_cast<DGFontType>(6), DGFontStyleFixed, 1, 1, 0, false);
    EXPECT_EQ(f.IndexToChar(0), -1);
}

// A lower-case font also answers for upper case by folding it. Characters outside the set fall
// back to the cell width.
TEST(Font, FoldingAndAdvanceWidths) {
    Loaded l;
    // Before any glyph exists every character advances by the cell width.
    l.font.Set(nullptr, 0, DGFontTypeLowerCase, DGFontStyleFixed, 5, 7, 0, false);
    EXPECT_EQ(l.font.GetCharWidthA('q'), 5);

    std::vector<InkBox> glyphs;
    for (int i = 0; i < 26; i++)
        glyphs.push_back({0, 1, i % 4, 6}); // widths 1..4
    ASSERT_EQ(
        Message(l.Load(DGFontTypeLowerCase, DGFontStyleVariable, 5, 7, VariableImage(glyphs, 7))),
        "");
    EXPECT_EQ(l.font.GetCharWidthA('q'), 1 + ('q' - 'a') % 4);
    EXPECT_EQ(l.font.GetCharWidthA('Q'), l.font.GetCharWidthA('q'));
    EXPECT_EQ(l.font.GetCharWidthA('!'), 5);
    EXPECT_EQ(l.font.GetCharWidthA(static_cast<char>(200)), 5); // slot 0, never a glyph
    EXPECT_EQ(l.font.CharToChar('Q'), 'q');
    EXPECT_EQ(l.font.CharToChar(static_cast<char>(0x80)), 0);

    // Letters keep their case.
    TestFont letters(nullptr, nullptr, nullptr);
    letters.Set(nullptr, 0, DGFontTypeLetters, DGFontStyleFixed, 1, 1, 0, false);
    // Only sets without upper-case glyphs fold, so a letters font returns 'Q' unchanged.
    EXPECT_EQ(letters.CharToChar('Q'), 'Q');
}

// 52 letters in 6x9 cells on a 156x18 image make two rows of 26. Every glyph covers its whole cell
// with zero offsets, even though the image has no ink.
TEST(Font, FixedGridGlyphRectangles) {
    Loaded l;
    ASSERT_EQ(Message(l.Load(DGFontTypeLetters, DGFontStyleFixed, 6, 9, Blank(156, 18))), "");
    struct Want {
        char c;
        int x, y;
    } wants[] = {{'A', 0, 0}, {'Z', 150, 0}, {'a', 0, 9}, {'c', 12, 9}};
    for (auto const &w : wants) {
        DGFontChar *g = l.font.GetChar(w.c);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->width[0], 6);
        EXPECT_EQ(g->height[0], 9);
        EXPECT_EQ(g->xOffset[0], 0);
        EXPECT_EQ(g->yOffset[0], 0);
        EXPECT_EQ(g->width[1], -1) << "no secondary image";
    }
    EXPECT_EQ(l.font.GetCharWidthA('0'), 6); // no glyph: the cell width
    // GetChar still returns an object for a character outside the set, and its width of -1 marks
    // it as empty.
    EXPECT_EQ(l.font.GetChar('0')->width[0], -1);
}

namespace {
// Records where each glyph was cut from, as a rendering mode's glyph would.
struct CutChar : DGFontChar {
    int x[2] = {-1, -1}, y[2] = {-1, -1};
    DGError Set(int index, unsigned char *bits, int pitch, int px, int py, int w, int h, int xo,
                int yo) override {
        DGError e = DGFontChar::Set(index, bits, pitch, px, py, w, h, xo, yo);
        if (!e.IsError()) {
            x[index] = px;
            y[index] = py;
        }
        return e;
    }
};
struct CuttingFont : TestFont {
    using TestFont::TestFont;
    // Load creates glyphs through NewChar, which is why the casts to CutChar below hold.
    DGFontChar *NewChar() override { return new CutChar(); }
};
} // namespace

// 94 printable glyphs fill 8x12 cells on a 256x36 image: rows of 32, with 96 cells in all.
TEST(Font, FixedGridCutsEachCellAtItsPosition) {
    std::map<std::string, TestImage> images{{"p", Blank(8 * 32, 12 * 3)}};
    CuttingFont f(nullptr, &images, nullptr);
    f.Set(nullptr, 0, DGFontTypePrintable, DGFontStyleFixed, 8, 12, 0, false);
    char p[] = "p";
    ASSERT_FALSE(f.Load(p, nullptr).IsError());
    auto *tilde = static_cast<CutChar *>(f.GetChar('~')); // glyph 93: cell 29 of row 2
    EXPECT_EQ(tilde->x[0], 29 * 8);
    EXPECT_EQ(tilde->y[0], 24);
    auto *a = static_cast<CutChar *>(f.GetChar('A')); // glyph 32: first cell of row 1
    EXPECT_EQ(a->x[0], 0);
    EXPECT_EQ(a->y[0], 12);
}

// Glyph i has ink from column i%3 and row 1+i%4 to column i%3+1+i%2 and row 10. For i = 5 that is
// columns 2..4 and rows 2..10, a 3x9 crop.
TEST(Font, VariableWidthGlyphsAreCroppedToTheirInk) {
    std::vector<InkBox> glyphs, placed;
    for (int i = 0; i < 10; i++)
        glyphs.push_back({i % 3, 1 + i % 4, i % 3 + 1 + i % 2, 10});
    std::map<std::string, TestImage> images{{"p", VariableImage(glyphs, 12, &placed)}};
    CuttingFont f(nullptr, &images, nullptr);
    f.Set(nullptr, 0, DGFontTypeDigits, DGFontStyleVariable, 9, 12, Separator, false);
    char p[] = "p";
    ASSERT_EQ(Message(f.Load(p, nullptr)), "");
    for (int i = 0; i < 10; i++) {
        auto *g = static_cast<CutChar *>(f.GetChar(static_cast<char>('0' + i)));
        SCOPED_TRACE(i);
        EXPECT_EQ(g->x[0], placed[i].x0);
        EXPECT_EQ(g->y[0], placed[i].y0);
        EXPECT_EQ(g->width[0], placed[i].x1 - placed[i].x0 + 1);
        EXPECT_EQ(g->height[0], placed[i].y1 - placed[i].y0 + 1);
        EXPECT_EQ(g->xOffset[0], 1 + glyphs[i].x0); // the blank column after the separator
        EXPECT_EQ(g->yOffset[0], placed[i].y0);
        // The advance width of a variable glyph is its cropped ink width, not the cell width.
        EXPECT_EQ(f.GetCharWidthA(static_cast<char>('0' + i)), g->width[0]);
    }
}

TEST(Font, VariableWidthScanDetails) {
    // Ink above a separator pixel in the separator column belongs to the glyph
    // that column closes; the column is not scanned below it. Only the
    // colour's low 24 bits identify a separator.
    std::vector<InkBox> glyphs(10, InkBox{0, 1, 1, 3});
    TestImage img = VariableImage(glyphs, 6);
    // Glyph 0 occupies slot column 1 and ink columns 2..3, and is closed by the separator in
    // column 4. Row 2's ink in that column widens the glyph, and the 0x12-alpha pixel in row 3
    // still counts as the separator. Row 5's ink below it is ignored.
    const int closing = 4; // the first glyph's closing separator column
    Put(img, closing, 0, 0);
    Put(img, closing, 1, 0);
    Put(img, closing, 2, Opaque);
    Put(img, closing, 3, 0x1200FF00);
    Put(img, closing, 4, 0);
    Put(img, closing, 5, Opaque);
    Loaded l;
    ASSERT_EQ(Message(l.Load(DGFontTypeDigits, DGFontStyleVariable, 4, 6, img)), "");
    DGFontChar *zero = l.font.GetChar('0');
    EXPECT_EQ(zero->width[0], 3);  // columns 2..4
    EXPECT_EQ(zero->height[0], 3); // rows 1..3
    // Glyph '1' keeps its own two columns, so the extended first glyph does not shift where the
    // next one starts.
    EXPECT_EQ(l.font.GetChar('1')->width[0], 2);
}

TEST(Font, ValidationMessages) {
    // Ten glyphs of two ink columns: separators every fourth column.
    std::vector<InkBox> ten(10, InkBox{0, 1, 1, 5});
    std::vector<InkBox> eleven(11, InkBox{0, 1, 1, 5});
    TestImage adjacent = VariableImage(ten, 8);
    // Separators normally fall every fourth column (0, 4, 8, 12, 16, ...). Painting column 17 puts
    // two separators side by side, and the error names columns 16..17.
    Column(adjacent, 17, Separator); // glyph 4's slot (columns 17..19) left empty
    std::vector<InkBox> topRow(ten);
    // Glyph 2 lies between the separators at 8 and 12. With its ink only in row 0 it counts as
    // having no glyph.
    topRow[2] = {0, 0, 1, 0};
    // One column wider than the 80-column primary, to trip the size-match check.
    TestImage other = Blank(81, 12);

    struct Case {
        char const *name;
        DGFontStyle style;
        int w, h;
        TestImage primary;
        TestImage const *secondary;
        std::string message;
    } cases[] = {
        {"fixed size", DGFontStyleFixed, 8, 12, Blank(80, 13), nullptr,
         "Fixed Width Font's Surface Dimensions Are Invalid\nActual: (80, 13)\nRequired: (80, "
         "12)"},
        {"variable height", DGFontStyleVariable, 8, 9, VariableImage(ten, 8), nullptr,
         "Variable Width Font's Surface Height Is Invalid\nActual: 8\nRequired: 9"},
        {"secondary size", DGFontStyleFixed, 8, 12, Blank(80, 12), &other,
         "Font's Secondary Surface Dimensions Do Not Match Its Primary Surface "
         "Dimensions\nPrimary: (80, 12)\nSecondary: (81, 12)"},
        {"one glyph not closed", DGFontStyleVariable, 8, 8, VariableImage(ten, 8, nullptr, false),
         nullptr, "Unexpected Number of Character Glyphs Found\nActual: 9\nRequired: 10"},
        {"eleven glyphs", DGFontStyleVariable, 8, 8, VariableImage(eleven, 8), nullptr,
         "Extra Character Glyph Found\nPixel Columns: (40 - 44)\nGlyph #: 10"},
        {"adjacent separators", DGFontStyleVariable, 8, 8, adjacent, nullptr,
         "Invalid Character Glyph Found\nPixel Columns: (16 - 17)\nGlyph #: 4"},
        {"ink only in the top row", DGFontStyleVariable, 8, 8, VariableImage(topRow, 8), nullptr,
         "Invalid Character Glyph Found\nPixel Columns: (8 - 12)\nGlyph #: 2"},
        {"no separators", DGFontStyleVariable, 8, 8, Blank(30, 8), nullptr,
         "Unexpected Number of Character Glyphs Found\nActual: 0\nRequired: 10"},
    };
    for (auto &c : cases) {
        Loaded l;
        EXPECT_EQ(Message(l.Load(DGFontTypeDigits, c.style, c.w, c.h, c.primary, c.secondary)),
                  c.message)
            << c.name;
    }
}

// The secondary's height is checked before any glyph is cut, so all ten glyphs stay empty (width
// -1).
TEST(Font, SecondaryOfTheWrongSizeFailsBeforeAnyGlyph) {
    Loaded l;
    TestImage small = Blank(80, 11);
    ASSERT_TRUE(l.Load(DGFontTypeDigits, DGFontStyleFixed, 8, 12, Blank(80, 12), &small).IsError());
    for (char c = '0'; c <= '9'; c++)
        EXPECT_EQ(l.font.GetChar(c)->width[0], -1);
}

// Each image gets its own crop: '7' spans rows 2..5 in the primary and rows 1..6 in the secondary.
TEST(Font, SecondaryImageIsScannedOnItsOwn) {
    std::vector<InkBox> primary(10, InkBox{0, 2, 2, 5}), secondary(10, InkBox{0, 1, 2, 6});
    TestImage s = VariableImage(secondary, 8);
    Loaded l;
    ASSERT_EQ(
        Message(l.Load(DGFontTypeDigits, DGFontStyleVariable, 4, 8, VariableImage(primary, 8), &s)),
        "");
    DGFontChar *g = l.font.GetChar('7');
    EXPECT_EQ(g->height[0], 4);
    EXPECT_EQ(g->height[1], 6);
    EXPECT_EQ(g->yOffset[0], 2);
    EXPECT_EQ(g->yOffset[1], 1);
    // A secondary whose separators do not hold up fails on its own.
    TestImage broken = VariableImage(secondary, 8, nullptr, false);
    Loaded m;
    EXPECT_EQ(Message(m.Load(DGFontTypeDigits, DGFontStyleVariable, 4, 8, VariableImage(primary, 8),
                             &broken)),
              "Unexpected Number of Character Glyphs Found\nActual: 9\nRequired: 10");
}

TEST(Font, SurfacesThatCannotHoldTheirPixelsAreRefused) {
    std::map<std::string, TestImage> images;
    TestFont f(nullptr, &images, nullptr);
    f.Set(nullptr, 0, DGFontTypeDigits, DGFontStyleVariable, 4, 2, Separator, false);
    // 40 pixels of 4 bytes each form a 20x2 image.
    std::vector<uint32_t> pixels(40, 0);
    auto *bits = reinterpret_cast<unsigned char *>(pixels.data());
    // A pitch shorter than a row would read past the last row.
    EXPECT_EQ(Message(f.CreateChars(bits, 4 * 19, 20, 2, nullptr, 0, 0, 0)),
              "Font's Source Surface Is Invalid");
    // Here the primary is well formed, but a negative secondary pitch is refused with the same
    // message.
    EXPECT_EQ(Message(f.CreateChars(bits, 80, 20, 2, bits, -80, 20, 2)),
              "Font's Source Surface Is Invalid");
    // Without a primary image the checks of sizes are all there is.
    EXPECT_EQ(Message(f.CreateChars(nullptr, 0, 20, 2, nullptr, 0, 0, 0)), "");
}

// Only image indices 0 and 1 exist. Index 2 is refused and leaves both widths at -1.
TEST(Font, GlyphSetChecksItsIndex) {
    DGFontChar g;
    DGError e = g.Set(2, nullptr, 0, 0, 0, 5, 5, 0, 0);
    EXPECT_STREQ(e.GetErrorMessage(), "Invalid Index Value Passed To DGFontChar::Set()");
    EXPECT_EQ(g.width[0], -1);
    EXPECT_EQ(g.width[1], -1);
    EXPECT_FALSE(g.Set(1, nullptr, 0, 0, 0, 5, 6, 1, 2).IsError());
    EXPECT_EQ(g.height[1], 6);
    EXPECT_EQ(g.yOffset[1], 2);
}

TEST(Font, EngineLoadFontRegistersOrDiscards) {
    TestEngine e;
    e.Start();
    e.fontImages["digits"] = Blank(80, 12);
    e.fontImages["outline"] = Blank(80, 12);
    // f starts non-null, so the failed load below must visibly reset it to nullptr.
    DGFont *f = reinterpret_cast<DGFont *>(1);
    char digits[] = "digits", outline[] = "outline", missing[] = "missing";

    EXPECT_STREQ(e.LoadFont(nullptr, digits, nullptr, 8, 12, DGFontTypeDigits, DGFontStyleFixed, 0)
                     .GetErrorMessage(),
                 "Null Font Pointer Passed");
    ASSERT_FALSE(
        e.LoadFont(&f, digits, outline, 8, 12, DGFontTypeDigits, DGFontStyleFixed, 0).IsError());
    // IDs are handed out from 0 in load order.
    EXPECT_EQ(f->GetID(), 0);
    EXPECT_TRUE(f->HasSecondary());
    EXPECT_EQ(f->GetFontHeight(), 12);
    EXPECT_EQ(e.GetFont(0), f);

    // A failed load discards the font but uses up its ID.
    DGError err = e.LoadFont(&f, missing, nullptr, 8, 12, DGFontTypeDigits, DGFontStyleFixed, 0);
    EXPECT_STREQ(err.GetErrorMessage(),
                 "Failure to Load a Font's Primary Source Bitmap\nFile: missing\nCause: no image");
    EXPECT_EQ(f, nullptr);
    // The failed load used ID 1, so no font is registered under it. The size failure next uses ID
    // 2.
    EXPECT_EQ(e.GetFont(1), nullptr);
    err = e.LoadFont(&f, digits, nullptr, 8, 11, DGFontTypeDigits, DGFontStyleFixed, 0);
    EXPECT_TRUE(err.IsError());
    // Making object creation fail consumes no ID: after IDs 0, 1 and 2 the next successful load
    // gets 3.
    e.failNewObjects = true;
    EXPECT_STREQ(e.LoadFont(&f, digits, nullptr, 8, 12, DGFontTypeDigits, DGFontStyleFixed, 0)
                     .GetErrorMessage(),
                 "Could Not Create New Font Object");
    e.failNewObjects = false;
    ASSERT_FALSE(
        e.LoadFont(&f, digits, nullptr, 8, 12, DGFontTypeDigits, DGFontStyleFixed, 0).IsError());
    EXPECT_EQ(f->GetID(), 3);
    EXPECT_FALSE(f->HasSecondary());

    // Kill drops every registered font.
    e.Kill();
    EXPECT_EQ(e.GetFont(0), nullptr);
}
