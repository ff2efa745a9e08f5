/*
 * Checks a viewport's screen rectangle and its clipping. A probe subclass counts change
 * notifications. Setting a rectangle clamps it to the screen and resets zoom. Moving keeps the
 * reference rectangle. A resolution change moves each edge by its edge type. Clipping trims spans
 * against the view.
 */
#include <gtest/gtest.h>

#include "TestEngine.h"

namespace {
class ProbeViewPort : public DGViewPort {
public:
    // Built with no engine and ID 1, so only the rectangle logic runs.
    ProbeViewPort() : DGViewPort(nullptr, 1) {}
    int changes = 0;

protected:
    // Counts every change notification, so tests can assert how many each call raised.
    void ViewPortChanged() override { changes++; }
};

void ExpectRect(tagRECT r, LONG l, LONG t, LONG rt, LONG b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}
} // namespace

TEST(ViewPortRect, SetValidatesAgainstScreen) {
    struct Case {
        tagRECT in;
        tagRECT out;
        // Width counts pixels inclusively, so 0..100 is 101 wide. A rectangle entirely off screen
        // collapses to a zero rectangle that still counts 1 wide.
        int width;
    } cases[] = {
        {{-10, -10, 100, 100}, {0, 0, 100, 100}, 101},
        {{10, 10, 700, 479}, {10, 10, 639, 479}, 630},
        {{640, 0, 700, 100}, {0, 0, 0, 0}, 1}, // entirely right of the screen
        {{0, 0, 100, -1}, {0, 0, 0, 0}, 1},    // entirely above
    };
    for (auto const &c : cases) {
        ProbeViewPort v;
        v.Set(c.in, 640, 480);
        ExpectRect(v.GetRect(), c.out.left, c.out.top, c.out.right, c.out.bottom);
        EXPECT_EQ(v.GetWidth(), c.width);
        EXPECT_TRUE(v.IsActive());
        EXPECT_DOUBLE_EQ(v.GetZoomLevel(), 1.0);
        // Each Set raises exactly one notification, whatever clamping it did.
        EXPECT_EQ(v.changes, 1);
    }
}

TEST(ViewPortRect, MoveKeepsSizeAndReference) {
    ProbeViewPort v;
    v.Set(tagRECT{10, 10, 109, 59}, 640, 480);
    v.Move(600, 20);
    // The 100 x 50 rectangle moved to x 600 keeps its size only up to column 639, which leaves 40
    // columns and a half width of 20.
    ExpectRect(v.GetRect(), 600, 20, 639, 69); // clipped at the right edge
    EXPECT_EQ(v.GetHalfWidth(), 20.0f);
    ExpectRect(v.GetReferenceRect(), 10, 10, 109, 59);
    EXPECT_EQ(v.changes, 2);
}

TEST(ViewPortRect, ResolutionChangeFollowsEdgeTypes) {
    ProbeViewPort keep;
    keep.Set(tagRECT{0, 0, 639, 479}, 640, 480);
    // Returns false when the resolution is unchanged, since there is nothing to redo.
    EXPECT_FALSE(keep.SetCurrentResolution(640, 480));
    EXPECT_TRUE(keep.SetCurrentResolution(800, 600));
    ExpectRect(keep.GetRect(), 0, 0, 799, 599);

    ProbeViewPort scale;
    scale.Set(tagRECT{100, 0, 639, 479}, 640, 480);
    scale.SetEdgeType(DGEdgeRight, DGEdgeScale);
    scale.SetEdgeType(DGEdgeLeft, DGEdgeScale);
    scale.SetEdgeType(DGEdgeBottom, DGEdgeFixed);
    EXPECT_TRUE(scale.SetCurrentResolution(800, 600));
    // Scaled edges move in proportion: left 100*800/640 = 125 and right 639*800/640 = 798.75,
    // stored as 798. The fixed bottom edge stays at 479.
    ExpectRect(scale.GetRect(), 125, 0, 798, 479);
    EXPECT_EQ(scale.GetEdgeType(DGEdgeRight), DGEdgeScale);
}

TEST(ViewPortRect, ClipToViewPort) {
    ProbeViewPort v;
    v.Set(tagRECT{50, 40, 149, 139}, 640, 480); // 100 x 100
    struct Case {
        int x, w;
        bool visible;
        int outX, outW, outSx;
    } cases[] = {
        {-5, 10, true, 0, 5, 5},   {95, 10, true, 95, 5, 0},  {-10, 10, false, 0, 0, 0},
        {100, 10, false, 0, 0, 0}, {10, 10, true, 10, 10, 0},
    };
    for (auto const &c : cases) {
        int x = c.x, y = 0, w = c.w, h = 10, sx = 0, sy = 0;
        ASSERT_EQ(v.ClipViewPortCoords(&x, &y, &w, &h, &sx, &sy), c.visible) << c.x;
        if (!c.visible) continue;
        EXPECT_EQ(x, c.outX);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(sx, c.outSx);
    }
    // In screen coordinates the view spans 50..149 and 40..139. X 45 is trimmed to 50, with a
    // source offset of 5. Rows 130..149 are cut at 139, leaving 10.
    int x = 45, y = 130, w = 10, h = 20, sx = 0, sy = 0;
    ASSERT_TRUE(v.ClipScreenCoords(&x, &y, &w, &h, &sx, &sy));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(sx, 5);
    EXPECT_EQ(y, 130);
    EXPECT_EQ(h, 10);
}
