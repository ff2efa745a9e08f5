/*
 * Drives DGTextArea through a TestEngine that records, for each drawn character, its code,
 * position, colour, alpha, font, clip rectangle and integer flag in drawnChars. The fixture starts
 * the engine and loads two fixed-width fonts from blank images. Make creates an area through
 * CreateTextArea with font 0, alpha 200 and white as defaults, and Drawn turns the record into
 * "c@x,y" strings and empties it. Tests cover escape parsing, spacing, alignment, the three layout
 * types, clipping, location interpolation between time steps, line editing, and creation and
 * deletion through the engine. drawnChars grows across draws, so each test clears it before
 * checking the next draw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontImages.h"
#include "text/DGTextArea.h"

namespace {

// Font 0: printable characters in 6 x 10 cells; font 1: 4 x 14 cells. Every
// character but the space has a glyph as wide as its cell, and the space
// advances by the cell width.
class TextAreas : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Start();
        // Each image is 32 cells across and 3 down, 96 cells in all, sized from the cell
        // dimensions given to LoadFont below.
        engine.fontImages["six"] = Blank(6 * 32, 10 * 3);
        engine.fontImages["four"] = Blank(4 * 32, 14 * 3);
        DGFont *f = nullptr;
        char six[] = "six", four[] = "four";
        // Fonts are loaded in this order, which makes "six" font 0 and "four" font 1, the IDs that
        // ^F selects in the escape tests.
        ASSERT_FALSE(
            engine.LoadFont(&f, six, nullptr, 6, 10, DGFontTypePrintable, DGFontStyleFixed, 0)
                .IsError());
        ASSERT_FALSE(
            engine.LoadFont(&f, four, nullptr, 4, 14, DGFontTypePrintable, DGFontStyleFixed, 0)
                .IsError());
    }

    DGTextArea *Make(char const *text, DGTextAreaType type = DGTextAreaTypeLines,
                     DGTextAreaAlign horz = DGTextAlignLeft, DGTextAreaAlign vert = DGTextAlignTop,
                     double x = 0, double y = 0, double kerning = 0, double leading = 0,
                     unsigned int viewport = DGBindOnTop) {
        DGTextArea *t = nullptr;
        // A null text stays null, so the area starts with no lines; any other text is passed
        // through a writable local copy.
        std::string copy = text ? text : "";
        DGError e = engine.CreateTextArea(&t, type, horz, vert, 0, viewport, DGBindOnTop, 0, x, y,
                                          text ? copy.data() : nullptr, 0, 200, 0, 0, 0, 0, kerning,
                                          leading, 0xFFFFFF);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failed creation hands null back to the caller.
        EXPECT_FALSE(e.IsError()) << e.GetErrorMessage();
        return t;
    }

    // The characters drawn since the last call, as "c@x,y".
    std::vector<std::string> Drawn() {
        std::vector<std::string> out;
        for (auto const &d : engine.drawnChars) {
            char buf[64];
            // %g prints whole numbers without a decimal point, so a position of 10.0 appears as
            // "10".
            std::snprintf(buf, sizeof buf, "%c@%g,%g", d.c, d.x, d.y);
            out.push_back(buf);
        }
        // Clearing makes each call report only the characters drawn since the previous one.
        engine.drawnChars.clear();
        return out;
    }

    TestEngine engine;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(TextAreas, ColourEscapeSplitsALineIntoSegments) {
    // "Score: " is seven characters with the space, so indices 0 to 6 are white. The escape draws
    // nothing, and "100" at indices 7 to 9 is green, ten characters in all.
    DGTextArea *t = Make("Score: ^C00FF00^100", DGTextAreaTypeLines, DGTextAlignLeft,
                         DGTextAlignTop, 10, 20, 1.0);
    // Draw returns true when characters were drawn; NumberOfRows shows it returning false for an
    // area with no lines.
    ASSERT_TRUE(t->Draw());
    auto const &d = engine.drawnChars;
    ASSERT_EQ(d.size(), 10u);
    for (size_t i = 0; i < d.size(); i++) {
        SCOPED_TRACE(i);
        // Every character advances 6 plus one kerning step, across the two
        // segments as well.
        EXPECT_EQ(d[i].x, 10.0 + 7.0 * i);
        EXPECT_EQ(d[i].y, 20.0);
        EXPECT_EQ(d[i].color, i < 7 ? 0xFFFFFFu : 0x00FF00u);
        EXPECT_EQ(d[i].alpha, 200);
        EXPECT_EQ(d[i].font, 0);
    }
    EXPECT_EQ(std::string(1, d[7].c) + d[8].c + d[9].c, "100");
}

// Out-of-range alpha (300, -1), colours of the wrong length, unknown fonts and unknown or
// lowercase commands are dropped, leaving the defaults, and the escape text itself is never drawn.
// In "^CzZ00fF" letters that are not hex digits read as 0 and lowercase hex counts, giving
// 0x0000FF. An unterminated escape drops everything from its caret to the end of the line.
TEST_F(TextAreas, MalformedAndUnknownEscapes) {
    const std::string longArg(1000, '7');
    // Each case gives the expected visible text and the colour, alpha and font of its last drawn
    // character.
    struct Case {
        std::string text;
        std::string drawn;
        unsigned int color;
        unsigned char alpha;
        int font;
    } cases[] = {
        {"^A300^x", "x", 0xFFFFFF, 200, 0},
        {"^A17^x", "x", 0xFFFFFF, 17, 0},
        {"^A-1^x", "x", 0xFFFFFF, 200, 0},
        {"^C12345^x", "x", 0xFFFFFF, 200, 0},
        {"^CzZ00fF^x", "x", 0x0000FF, 200, 0},
        {"^C00FF00123456789012345678^x", "x", 0xFFFFFF, 200, 0}, // argument cut to 20
        {"^F99^x", "x", 0xFFFFFF, 200, 0},
        {"^F1^x", "x", 0xFFFFFF, 200, 1},
        {"^F99999999999999999999^x", "x", 0xFFFFFF, 200, 0},
        {"abc^C00", "abc", 0xFFFFFF, 200, 0},
        {"ab^", "ab", 0xFFFFFF, 200, 0},
        {"^Q5^x", "x", 0xFFFFFF, 200, 0},
        {"^c00FF00^x", "x", 0xFFFFFF, 200, 0}, // commands are case-sensitive
        {"^^x", "x", 0xFFFFFF, 200, 0},
        {"^A" + longArg + "^x", "x", 0xFFFFFF, 200, 0},
        {"x^A" + longArg, "x", 0xFFFFFF, 200, 0},
        {"^", "", 0, 0, 0},
        {"^A5^", "", 0, 0, 0},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        DGTextArea *t = Make(c.text.c_str());
        t->Draw();
        std::string drawn;
        for (auto const &d : engine.drawnChars)
            drawn += d.c;
        EXPECT_EQ(drawn, c.drawn);
        // Cases that draw nothing have their zero colour, alpha and font left unchecked.
        if (!engine.drawnChars.empty()) {
            EXPECT_EQ(engine.drawnChars.back().color, c.color);
            EXPECT_EQ(engine.drawnChars.back().alpha, c.alpha);
            EXPECT_EQ(engine.drawnChars.back().font, c.font);
        }
        engine.drawnChars.clear();
        engine.DeleteTextArea(t);
    }
}

TEST_F(TextAreas, KerningAndLeadingEscapes) {
    // Spacing escapes apply from where they stand; the state carries into the
    // next line of the same draw. Infinite or NaN values are ignored.
    DGTextArea *t = Make("a^K2^bc\nd^L5^\n^K1e999^^Lnan^e");
    t->Draw();
    EXPECT_EQ(Drawn(), (Strings{"a@0,0", "b@8,0", "c@16,0", "d@0,10", "e@0,25"}));
}

TEST_F(TextAreas, FontEscapeChangesWidthAndRowHeight) {
    DGTextArea *t = Make("a^F1^bc\nd");
    // Trace: a in font 0 advances 6, so b starts at 6 in font 1 and advances 4, putting c at 10.
    t->Draw();
    // Row 0 is as high as its tallest font; the font stays for line 1.
    EXPECT_EQ(Drawn(), (Strings{"a@0,0", "b@6,0", "c@10,0", "d@0,14"}));
}

// With leading 2, rows start 12 apart, and the three-row block is 3 × 10 + 2 × 2 = 34 high; the
// lines are 12, 24 and 6 wide. Bottom alignment starts at 50 - 34 = 16 and centring at 50 - 17 =
// 33. Right alignment puts "abcd" at 100 - 24 = 76, and centring puts the last "a" at 100 - 3 =
// 97.
TEST_F(TextAreas, LinesAlignAboutTheLocation) {
    struct Case {
        DGTextAreaAlign horz, vert;
        Strings drawn;
    } cases[] = {
        {DGTextAlignLeft,
         DGTextAlignTop,
         {"a@100,50", "b@106,50", "a@100,62", "b@106,62", "c@112,62", "d@118,62", "a@100,74"}},
        // The last row ends at the location.
        {DGTextAlignRight,
         DGTextAlignBottom,
         {"a@88,16", "b@94,16", "a@76,28", "b@82,28", "c@88,28", "d@94,28", "a@94,40"}},
        {DGTextAlignCenter,
         DGTextAlignCenter,
         {"a@94,33", "b@100,33", "a@88,45", "b@94,45", "c@100,45", "d@106,45", "a@97,57"}},
        // Other vertical values place the block top-aligned.
        {DGTextAlignLeft,
         DGTextAlignRight,
         {"a@100,50", "b@106,50", "a@100,62", "b@106,62", "c@112,62", "d@118,62", "a@100,74"}},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.horz * 10 + c.vert);
        DGTextArea *t = Make("ab\nabcd\na", DGTextAreaTypeLines, c.horz, c.vert, 100, 50, 0, 2);
        t->Draw();
        EXPECT_EQ(Drawn(), c.drawn);
        engine.DeleteTextArea(t);
    }
}

TEST_F(TextAreas, PairsShareARow) {
    DGTextArea *t =
        Make("ab\ncd\ne", DGTextAreaTypePairs, DGTextAlignLeft, DGTextAlignTop, 0, 0, 1.0, 3.0);
    // The three lines pair into two rows, ("ab", "cd") and ("e").
    EXPECT_EQ(t->GetNumRows(), 2);
    // Trace: with kerning 1, a is at 0 and b at 7, and b's glyph ends at 13, so c starts at 14;
    // the second row is 10 + 3 = 13 down.
    t->Draw();
    // The second line of a pair starts one kerning step after the first.
    EXPECT_EQ(Drawn(), (Strings{"a@0,0", "b@7,0", "c@14,0", "d@21,0", "e@0,13"}));
    t->SetHorzAlign(DGTextAlignRight);
    t->SetLocation(40, 0);
    t->InvalidateState(); // no interpolation from the first draw's place
    // Right-aligned to 40, the pair "abcd" is 4 × 6 + 3 × 1 = 27 wide, so it runs from 13 to 40,
    // with no kerning counted after the last character; "e" starts at 34.
    t->Draw();
    EXPECT_EQ(Drawn(), (Strings{"a@13,0", "b@20,0", "c@27,0", "d@34,0", "e@34,13"}));
}

TEST_F(TextAreas, ColumnsPlaceEachLineByItsColumn) {
    // Four lines over three columns make two rows, with "x" alone in row 1.
    DGTextArea *t = Make("ab\nabc\nabcd\nx", DGTextAreaTypeColumns);
    t->SetNumColumns(3);
    t->SetColumn(0, DGTextAlignLeft, 10);
    t->SetColumn(1, DGTextAlignRight, 100);
    t->SetColumn(2, DGTextAlignCenter, 150);
    EXPECT_EQ(t->GetNumRows(), 2);
    t->SetLocation(200, 0);
    // Column 0 starts at 10, and that edge is placed at 200, so everything shifts by 190. "abc"
    // right-aligned at 100 is 18 wide and starts at 82, giving 272; "abcd" centred on 150 is 24
    // wide and starts at 138, giving 328.
    t->Draw();
    // The block's left edge (column 0's start) sits at the location.
    EXPECT_EQ(Drawn(), (Strings{"a@200,0", "b@206,0", "a@272,0", "b@278,0", "c@284,0", "a@328,0",
                                "b@334,0", "c@340,0", "d@346,0", "x@200,10"}));
    // Right alignment moves the block by its width (columns 10 .. 162).
    t->SetHorzAlign(DGTextAlignRight);
    // Column 2's "abcd" ends at 150 + 12 = 162, so the block is 152 wide and its left edge moves
    // to 200 - 152 = 48.
    t->Draw();
    EXPECT_EQ(Drawn().front(), "a@48,0");

    t->SetColumn(-1, DGTextAlignLeft, 50); // columns at 0, 50, 100
    t->SetHorzAlign(DGTextAlignLeft);
    t->Draw();
    Strings d = Drawn();
    // Index 2 is column 1's first character, after the two of "ab"; index 5 is column 2's first,
    // after "abc".
    EXPECT_EQ(d[2], "a@250,0");
    EXPECT_EQ(d[5], "a@300,0");
}

// Lines take one row each and pairs take lines / 2 rounded up. Columns take lines / columns
// rounded up, so 7 lines in 3 columns give 3 rows. The unknown type 7 gives none.
TEST_F(TextAreas, NumberOfRows) {
    struct Case {
        DGTextAreaType type;
        int columns, lines, rows;
    } cases[] = {
        {DGTextAreaTypeLines, 2, 5, 5},   {DGTextAreaTypePairs, 2, 5, 3},
        {DGTextAreaTypePairs, 2, 4, 2},   {DGTextAreaTypeColumns, 3, 7, 3},
        {DGTextAreaTypeColumns, 3, 0, 0}, {static_cast<DGTextAreaType>(7), 2, 4, 0},
    };
    for (auto const &c : cases) {
        DGTextArea *t = Make(nullptr, c.type);
        t->SetNumColumns(c.columns);
        for (int i = 0; i < c.lines; i++)
            t->SetText(i, "line %d", i);
        EXPECT_EQ(t->GetNumRows(), c.rows) << c.type << " " << c.lines;
        // A type without a layout draws nothing.
        if (c.type == 7) {
            t->Draw();
            EXPECT_TRUE(engine.drawnChars.empty());
        }
        engine.DeleteTextArea(t);
    }
    DGTextArea *t = Make(nullptr);
    t->SetNumColumns(0);
    // A count of zero is not taken, and the area reads one column.
    EXPECT_EQ(t->GetNumColumns(), 1);
    EXPECT_FALSE(t->Draw()) << "no lines";
}

TEST_F(TextAreas, ClipRectangleHandedToTheFonts) {
    DGTextArea *t = nullptr;
    char text[] = "a";
    // The clip rectangle is x 5, y 6, width 100, height 50. The font receives it as edges 5, 6,
    // 105 and 56: right is left plus width, and bottom is top plus height.
    ASSERT_FALSE(engine
                     .CreateTextArea(&t, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop, 0,
                                     DGBindOnTop, DGBindOnTop, 0, 0, 0, text, 0, 255, 5, 6, 100, 50,
                                     0, 0, 0)
                     .IsError());
    t->SetUseIntegerCoordinates(true);
    t->Draw();
    ASSERT_EQ(engine.drawnChars.size(), 1u);
    DRect c = engine.drawnChars[0].clip;
    EXPECT_EQ((std::vector<double>{c.left, c.top, c.right, c.bottom}),
              (std::vector<double>{5, 6, 105, 56}));
    EXPECT_TRUE(engine.drawnChars[0].integer);
    engine.drawnChars.clear();

    // Zero width: the viewport being drawn, or the whole screen outside every
    // viewport.
    ASSERT_FALSE(engine.CreateViewPort(1, tagRECT{10, 20, 209, 119}, 640, 480).IsError());
    DGTextArea *inViewport =
        Make("v", DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop, 5, 5, 0, 0, 1);
    DGTextArea *onScreen = Make("s");
    // A zero clip width makes t fall back to the rectangle of whatever it is drawn in.
    t->SetClipRect(5, 6, 0, 50);
    ASSERT_FALSE(engine.DrawFrame().IsError());
    // DrawFrame draws all three areas, t, inViewport and onScreen, one character each.
    ASSERT_EQ(engine.drawnChars.size(), 3u);
    EXPECT_EQ(inViewport->GetViewPortID(), 1);
    EXPECT_EQ(onScreen->GetViewPortID(), -1);
    for (auto const &d : engine.drawnChars) {
        SCOPED_TRACE(d.c);
        std::vector<double> want = d.c == 'v' ? std::vector<double>{10, 20, 209, 119}
                                              : std::vector<double>{0, 0, 639, 479};
        EXPECT_EQ((std::vector<double>{d.clip.left, d.clip.top, d.clip.right, d.clip.bottom}),
                  want);
        // The area's x of 5 is added to the viewport's left edge of 10.
        if (d.c == 'v') {
            EXPECT_EQ(d.x, 15.0); // relative to the viewport
        }
    }
}

TEST_F(TextAreas, LocationIsInterpolatedBetweenSteps) {
    DGTextArea *t = Make("a", DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop, 10, 10);
    engine.SetTime(100);
    t->SetLocation(DGPointReal(50, 30));
    engine.Interpolate(0.25f);
    t->Draw();
    // At amount 0.25 the point is 10 + (50 - 10) × 0.25 = 20 and 10 + (30 - 10) × 0.25 = 15.
    EXPECT_EQ(Drawn(), Strings{"a@20,15"});
    EXPECT_EQ(DGTextArea::CurState.GetLocation().x, 20.0);
    engine.SetTime(200); // the step starts where the area is now
    // The new step starts at 50,30, and the target is unchanged, so any amount gives 50,30.
    t->Draw();
    EXPECT_EQ(Drawn(), Strings{"a@50,30"});
    t->SetLocationX(90);
    t->InvalidateState();
    // After InvalidateState the new x of 90 shows at once, with no blend from 50.
    t->Draw();
    EXPECT_EQ(Drawn(), Strings{"a@90,30"});
    // An invisible area keeps no previous state.
    t->SetVisibility(false);
    t->Update();
    t->SetVisibility(true);
    t->SetLocationY(70);
    // Because the area was hidden at the update, the new y of 70 is drawn directly, not blended
    // from 30.
    t->Draw();
    EXPECT_EQ(Drawn(), Strings{"a@90,70"});
}

TEST_F(TextAreas, SetTextSplitsAndPads) {
    auto lines = [](DGTextArea *t) {
        Strings out;
        for (int i = 0; i < t->GetNumTextLines(); i++)
            out.push_back(t->GetText(i) ? t->GetText(i) : "<null>");
        return out;
    };
    DGTextArea *t = Make(nullptr);
    EXPECT_EQ(t->GetNumTextLines(), 0);
    t->SetText(3, "a\nb");
    EXPECT_EQ(lines(t), (Strings{"<null>", "<null>", "<null>", "a", "b"}));
    t->SetText(1, "x\n\ny\n");
    EXPECT_EQ(lines(t), (Strings{"<null>", "x", "<null>", "y", "b"}));
    // SetText formats printf-style, so %% becomes one percent sign.
    t->SetText(0, "%s=%d%%", "n", 5);
    EXPECT_EQ(t->GetText(0), std::string("n=5%"));
    // Text that formats to nothing stores null but keeps the line count.
    t->SetText(0, "%s", "");
    EXPECT_EQ(t->GetText(0), nullptr);
    EXPECT_EQ(t->GetNumTextLines(), 5);
    // A null text at index 5 still adds a line, giving 6; a negative index is ignored.
    t->SetText(5, nullptr);
    EXPECT_EQ(t->GetNumTextLines(), 6);
    t->SetText(-1, "z");
    EXPECT_EQ(t->GetNumTextLines(), 6);

    t->AppendText(0, "%d", 42);
    t->AppendText(0, "\n!");
    EXPECT_EQ(t->GetText(0), std::string("42\n!"));
    // Appending past the end (index 6 of 6 lines) or appending null changes nothing.
    t->AppendText(6, "x");
    t->AppendText(0, nullptr);
    EXPECT_EQ(t->GetNumTextLines(), 6);

    EXPECT_TRUE(t->DeleteText(2, 1)); // removes line 2 alone
    EXPECT_EQ(lines(t), (Strings{"42\n!", "x", "y", "b", "<null>"}));
    EXPECT_FALSE(t->DeleteText(3, 5));
    EXPECT_FALSE(t->DeleteText(-1, 0));
    EXPECT_TRUE(t->DeleteText(3, 4));
    EXPECT_EQ(t->GetNumTextLines(), 3);
    EXPECT_EQ(t->GetText(3), nullptr);
    t->ClearText();
    EXPECT_EQ(t->GetNumTextLines(), 0);

    // Set takes its text literally: a percent sign is not a format.
    DGTextArea *literal = Make("100%s\nnext");
    // Text given at creation is split on newlines but not formatted.
    EXPECT_EQ(lines(literal), (Strings{"100%s", "next"}));
    DGTextArea *empty = Make("");
    EXPECT_EQ(lines(empty), Strings{"<null>"});
}

TEST_F(TextAreas, EscapeSequenceEditing) {
    DGTextArea *t = Make("^C112233^a^A9^b\nplain\n");
    t->SetText(2, "^K1^^L2^k");
    // Arguments are line, occurrence and command letter: the first ^C sequence goes, with its
    // argument and both carets.
    EXPECT_TRUE(t->ClearEscapeSequence(0, 0, 'C'));
    EXPECT_EQ(t->GetText(0), std::string("a^A9^b"));
    EXPECT_TRUE(t->ClearEscapeSequence(2, 0, 'L')); // last raised to first
    EXPECT_EQ(t->GetText(2), std::string("^K1^k"));
    EXPECT_FALSE(t->ClearEscapeSequence(0, 3, 0));
    EXPECT_FALSE(t->ClearEscapeSequence(-1, 0, 0));
    t->SetText(3, "x^A1");
    t->ClearAllEscapeSequences();
    EXPECT_EQ(t->GetText(0), std::string("ab"));
    EXPECT_EQ(t->GetText(2), std::string("k"));
    EXPECT_EQ(t->GetText(3), std::string("x")); // an unterminated sequence counts too

    char seq[] = "^C00FF00^", none[] = "";
    // Position 1 inserts after the first character, "a".
    EXPECT_TRUE(t->InsertEscapeSequence(0, 1, seq));
    EXPECT_EQ(t->GetText(0), std::string("a^C00FF00^b"));
    EXPECT_TRUE(t->InsertEscapeSequence(1, 99, seq));
    EXPECT_EQ(t->GetText(1), std::string("plain^C00FF00^"));
    EXPECT_TRUE(t->InsertEscapeSequence(1, -1, seq));
    EXPECT_FALSE(t->InsertEscapeSequence(0, 0, none));
    EXPECT_FALSE(t->InsertEscapeSequence(4, 0, seq));
    EXPECT_FALSE(t->InsertEscapeSequence(0, 0, nullptr));
    t->SetText(1, "%s", "");
    // Inserting into a null line makes the sequence the whole line, whatever the position.
    EXPECT_TRUE(t->InsertEscapeSequence(1, 5, seq));
    EXPECT_EQ(t->GetText(1), std::string(seq));

    // A negative font becomes 0. The colour keeps its low 24 bits in uppercase hex, dropping the
    // top byte.
    EXPECT_STREQ(t->FontToEscapeSequence(-5), "^F0^");
    EXPECT_STREQ(t->FontToEscapeSequence(2147483647), "^F2147483647^");
    EXPECT_STREQ(t->ColorToEscapeSequence(0xFF0a0B0C), "^C0A0B0C^");
    EXPECT_STREQ(t->AlphaToEscapeSequence(255), "^A255^");
}

TEST_F(TextAreas, CreateAndDeleteThroughTheEngine) {
    DGTextArea *t = reinterpret_cast<DGTextArea *>(1);
    char text[] = "hi";
    // The colour 0xFF123456 is stored as 0x123456 with its top byte dropped, as checked after the
    // first success.
    auto create = [&](int font, unsigned viewport, double clipW, double clipH) {
        return engine.CreateTextArea(&t, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop, font,
                                     viewport, DGBindOnTop, 0, 0, 0, text, 0, 255, 0, 0, clipW,
                                     clipH, 0, 0, 0xFF123456);
    };
    EXPECT_STREQ(engine
                     .CreateTextArea(nullptr, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop,
                                     0, DGBindOnTop, DGBindOnTop, 0, 0, 0, text, 0, 255, 0, 0, 0, 0,
                                     0, 0, 0)
                     .GetErrorMessage(),
                 "Null Text Area Pointer Passed");
    struct Case {
        int font;
        unsigned viewport;
        double w, h;
        char const *message;
    } failures[] = {
        {0, DGBindOnTop, -1, 5, "Invalid Text Area Dimensions\nWidth: -1  Height: 5"},
        {7, DGBindOnTop, 0, 0, "Failed to Find Default Font\nFont ID: 7"},
        {0, 9, 0, 0,
         "Failed to Bind Object to Level or Viewport.\nViewport: 9  Level: 4294967295  Layer: 0"},
    };
    // Each failing call leaves the out pointer at the 1 set earlier and adds no area.
    for (auto const &c : failures) {
        DGError e = create(c.font, c.viewport, c.w, c.h);
        EXPECT_STREQ(e.GetErrorMessage(), c.message);
        EXPECT_EQ(t, reinterpret_cast<DGTextArea *>(1)) << "out is not written";
    }
    EXPECT_EQ(engine.GetTextAreas()->GetCount(), 0);

    // IDs advance with every attempt; a negative font ID means no font.
    ASSERT_FALSE(create(-1, DGBindOnTop, 0, 0).IsError());
    EXPECT_EQ(t->GetID(), 3);
    // Font -1 is stored as no default font.
    EXPECT_EQ(t->GetDefaultFont(), nullptr);
    EXPECT_EQ(t->GetDefaultColor(), 0x123456u);
    t->Draw();
    EXPECT_TRUE(engine.drawnChars.empty()) << "nothing is drawn without a font";
    EXPECT_EQ(engine.GetTextArea(3), t);
    ASSERT_FALSE(engine.CreateViewPort(1, tagRECT{0, 0, 99, 99}, 640, 480).IsError());
    ASSERT_FALSE(create(1, 1, 0, 0).IsError());
    EXPECT_EQ(t->GetID(), 4);
    EXPECT_EQ(t->GetObjectType(), DGObjectTypeTextArea);

    // Deleting by ID works once; a second call and a null pointer both return false.
    EXPECT_TRUE(engine.DeleteTextArea(3));
    EXPECT_FALSE(engine.DeleteTextArea(3));
    EXPECT_EQ(engine.GetTextArea(3), nullptr);
    EXPECT_FALSE(engine.DeleteTextArea(static_cast<DGTextArea *>(nullptr)));
    // Its viewport takes a bound text area with it.
    EXPECT_TRUE(engine.DeleteViewPort(1));
    EXPECT_EQ(engine.GetTextArea(4), nullptr);
    EXPECT_EQ(engine.GetTextAreas()->GetCount(), 0);
    ASSERT_FALSE(create(0, DGBindOnTop, 0, 0).IsError());
    // Deletion by pointer removes the area created last.
    EXPECT_TRUE(engine.DeleteTextArea(t));
}
