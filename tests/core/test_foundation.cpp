/*
 * Checks the engine's basic value types. Error objects carry a kind and an owned, formatted
 * message that may be absent. Point and rectangle helpers convert, shift and size. A per-byte
 * colour blend is checked against a scalar reference over random inputs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/DGError.h"
#include "base/DGTypes.h"

TEST(DGError, KindsAndMessages) {
    DGError none;
    EXPECT_FALSE(none.IsError());
    EXPECT_EQ(none.GetErrorMessage(), nullptr);

    DGError zeroWithText(DGErrorNone, "text");
    EXPECT_FALSE(zeroWithText.IsError());
    EXPECT_STREQ(zeroWithText.GetErrorMessage(), "text");

    // A null text pointer leaves the message absent while the kind is still stored.
    DGError kindOnly(DGErrorFileOpen, static_cast<char *>(nullptr));
    EXPECT_EQ(kindOnly.GetErrorType(), DGErrorFileOpen);
    EXPECT_EQ(kindOnly.GetErrorMessage(), nullptr);

    // The three kinds checked here, none, file-open and creation, all report the same label.
    for (DGError const &e : {none, kindOnly, DGError(DGErrorCreation)})
        EXPECT_STREQ(e.ErrorTypeText(), "Error");
}

TEST(DGError, FormattedConstruction) {
    DGError e("Viewport ID Already in Use\nID: %i", 7);
    EXPECT_EQ(e.GetErrorType(), DGErrorGeneral);
    EXPECT_STREQ(e.GetErrorMessage(), "Viewport ID Already in Use\nID: 7");

    // Formatting to an empty string stores no message, not an empty one.
    DGError empty("%s", "");
    EXPECT_EQ(empty.GetErrorType(), DGErrorGeneral);
    EXPECT_EQ(empty.GetErrorMessage(), nullptr);

    // Long texts are measured, never cut or overrun.
    std::string big(10000, 'x');
    DGError longOne("Cause: %s", big.c_str());
    // "Cause: " adds 7 characters to the 10000-character argument.
    EXPECT_EQ(strlen(longOne.GetErrorMessage()), big.size() + 7);
}

TEST(DGError, CopiesOwnTheirText) {
    DGError *src = new DGError("File: %s", "a.dlv");
    DGError copy(*src);
    DGError assigned;
    assigned = *src;
    // Distinct pointers show the copy holds its own buffer, so deleting the source leaves it
    // readable.
    EXPECT_NE(copy.GetErrorMessage(), src->GetErrorMessage());
    delete src;
    EXPECT_STREQ(copy.GetErrorMessage(), "File: a.dlv");
    EXPECT_STREQ(assigned.GetErrorMessage(), "File: a.dlv");
    assigned = assigned;
    EXPECT_STREQ(assigned.GetErrorMessage(), "File: a.dlv");
    // Setting a message from the object's own text must keep that text intact.
    assigned.Set(DGErrorInitialization, assigned.GetErrorMessage());
    EXPECT_STREQ(assigned.GetErrorMessage(), "File: a.dlv");
    EXPECT_EQ(assigned.GetErrorType(), DGErrorInitialization);
}

TEST(Geometry, PointsAndRects) {
    // Converting to integer coordinates truncates toward zero: -2.7 becomes -2 and 3.9 becomes 3.
    tagPOINT p = DGPointReal(-2.7, 3.9);
    EXPECT_EQ(p.x, -2);
    EXPECT_EQ(p.y, 3);

    DPoint a(1, 2), b(3, 4);
    // The next check shows these operators change the left operand in place.
    a + b;
    EXPECT_TRUE(a == DPoint(4, 6));
    a - b;
    EXPECT_TRUE(a == DPoint(1, 2));

    DGPointReal q = DGPointReal(1, 2) + DGPointReal(0.5, 0.5);
    DGPointReal s = q * 2.0;
    EXPECT_DOUBLE_EQ(s.x, 3.0);
    EXPECT_DOUBLE_EQ(s.y, 5.0);

    tagRECT r{0, 0, 10, 20};
    DRect d(r);
    EXPECT_DOUBLE_EQ(d.Width(), 10.0);
    EXPECT_DOUBLE_EQ(d.Height(), 20.0);
    DGPointReal shift(1.5, -1);
    DRect moved = d + shift;
    EXPECT_DOUBLE_EQ(moved.left, 1.5);
    EXPECT_DOUBLE_EQ(d.left, 0.0);
    d += shift;
    EXPECT_DOUBLE_EQ(d.bottom, 19.0);

    tagRECT wh = CreateRECTWH(5, 6, 10, 20);
    EXPECT_EQ(wh.left, 5);
    EXPECT_EQ(wh.top, 6);
    EXPECT_EQ(wh.right, 15);
    EXPECT_EQ(wh.bottom, 26);
}

// Reference blend: each 8-bit channel becomes (x*(255-amount)+y*amount)/256, and amounts above 255
// return b unchanged. For amount 128 a 0xFF channel gives 255*127/256 = 126 (0x7E) on one side and
// 255*128/256 = 127 (0x7F) on the other.
static unsigned ScalarBlend(unsigned a, unsigned b, unsigned amount) {
    if (amount > 255) return b;
    unsigned r = 0;
    for (int s = 0; s < 32; s += 8) {
        unsigned x = (a >> s) & 255, y = (b >> s) & 255;
        r |= ((x * (255 - amount) + y * amount) / 256) << s;
    }
    return r;
}

TEST(ColorBlend, MatchesByteFormula) {
    EXPECT_EQ(ColorBlend(0xFF000000u, 0x000000FFu, 128), 0x7E00007Fu);
    EXPECT_EQ(ColorBlend(0xFF000000u, 0x000000FFu, 255), 0x000000FEu);
    EXPECT_EQ(ColorBlend(0xFF000000u, 0x000000FFu, 300), 0x000000FFu);
    // With amount 0 a 0xFF channel gives 255*255/256 = 254, so even an unchanged colour loses one
    // step.
    EXPECT_EQ(ColorBlend(0x00FFFFFFu, 0x00FFFFFFu, 0), 0x00FEFEFEu);
    unsigned seed = 12345;
    for (int i = 0; i < 20000; i++) {
        seed = seed * 1664525u + 1013904223u;
        unsigned a = seed;
        seed = seed * 1664525u + 1013904223u;
        unsigned b = seed;
        // Taking the value modulo 260 also covers the amounts above 255.
        unsigned amount = (seed >> 7) % 260;
        ASSERT_EQ(ColorBlend(a, b, amount), ScalarBlend(a, b, amount))
            << a << " " << b << " " << amount;
    }
}
