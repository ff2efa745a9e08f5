#include <gtest/gtest.h>

#include "core/TestEngine.h"
#include "text/DGOverlay.h"

namespace {

struct Overlays : ::testing::Test {
    void SetUp() override { engine.Start(); }
    DGOverlay *Make(unsigned viewport = DGBindOnTop, int z = 0) {
        DGOverlay *o = nullptr;
        DGError e = engine.CreateOverlay(&o, viewport, DGBindOnTop, 0, 5, 0, 0, 32, 16, z);
        EXPECT_FALSE(e.IsError()) << e.GetErrorMessage();
        return o;
    }
    TestEngine engine;
};

DGOverlayState State(double x, double y, unsigned int color, unsigned char alpha) {
    DGOverlayState s;
    s.location = DGPointReal(x, y);
    s.color = color;
    s.alpha = alpha;
    return s;
}

} // namespace

TEST_F(Overlays, FadeAndTintOverFourSteps) {
    DGOverlay *o = Make();
    o->SetColor(0x0000FF);
    // Each step starts where the last one ended (SetTime), the host then sets
    // the step's target, and a frame is drawn part of the way there.
    struct Step {
        unsigned int color;
        unsigned char alpha;
        double x, y;
        float amount;
        unsigned int wantColor;
        unsigned char wantAlpha;
        double wantX, wantY;
        bool drawn;
    } steps[] = {
        // Two tints blend by amount * 255 truncated (63 here).
        {0xFF0000, 192, 40, 20, 0.25f, 0x3E00BF, 239, 10, 5, true},
        // Towards the image's own colours (0): the old tint up to half-way ...
        {0, 128, 40, 20, 0.5f, 0xFF0000, 160, 40, 20, true},
        // ... and from them the new tint beyond it.
        {0x00FF00, 64, 0, 0, 0.75f, 0x00FF00, 80, 10, 5, true},
        // All the way: a blend amount of 255 leaves the colour a shade short,
        // and an overlay faded out is not drawn.
        {0x00FF00, 0, 0, 0, 1.0f, 0x00FE00, 0, 0, 0, false},
    };
    unsigned int time = 0;
    for (auto const &s : steps) {
        SCOPED_TRACE(s.amount);
        engine.SetTime(time += 100);
        o->SetColor(s.color);
        o->SetAlpha(s.alpha);
        o->SetLocation(s.x, s.y);
        engine.Interpolate(s.amount);
        EXPECT_EQ(o->Draw(), s.drawn);
        DGOverlayState const &c = DGOverlay::CurState;
        EXPECT_EQ(c.GetColor(), s.wantColor);
        EXPECT_EQ(c.GetAlpha(), s.wantAlpha);
        EXPECT_EQ(c.GetLocation().x, s.wantX);
        EXPECT_EQ(c.GetLocation().y, s.wantY);
    }
}

TEST(OverlayState, InterpolationRules) {
    struct Case {
        DGOverlayState from, to;
        float t;
        unsigned int color;
        unsigned char alpha;
    } cases[] = {
        {State(0, 0, 0, 255), State(0, 0, 0xFF0000, 0), 0.5f, 0, 127},
        {State(0, 0, 0, 255), State(0, 0, 0xFF0000, 0), 0.51f, 0xFF0000, 124},
        // The blend divides by 256: even amount 0 leaves a tint a shade darker.
        {State(0, 0, 0x0000FF, 0), State(0, 0, 0xFF0000, 255), 0.0f, 0x0000FE, 0},
        {State(0, 0, 0x0000FF, 10), State(0, 0, 0xFF0000, 20), 0.5f, 0x7E007F, 15},
        // Amounts outside 0..1 keep the low 8 bits, as the blend amount does.
        {State(0, 0, 0, 0), State(0, 0, 0, 200), 1.5f, 0, 44},
        {State(0, 0, 0, 0), State(0, 0, 0, 200), 1e30f, 0, 0xFF},
        {State(0, 0, 0x10, 0), State(0, 0, 0x20, 200), -1e30f, 0x0F, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.t);
        DGOverlayState r;
        r.InterpolateState(&c.from, &c.to, c.t);
        EXPECT_EQ(r.GetColor(), c.color);
        EXPECT_EQ(r.GetAlpha(), c.alpha);
    }
}

TEST_F(Overlays, InvalidateStateShowsTheCurrentState) {
    DGOverlay *o = Make();
    engine.SetTime(100);
    o->SetLocation(DGPointReal(1000, -500));
    o->SetLocationY(-400);
    engine.Interpolate(0.5f);
    o->Draw();
    EXPECT_EQ(DGOverlay::CurState.GetLocation().x, 500.0);
    o->InvalidateState();
    o->Draw();
    EXPECT_EQ(DGOverlay::CurState.GetLocation().x, 1000.0);
    EXPECT_EQ(DGOverlay::CurState.GetLocation().y, -400.0);
    // A step taken while invisible leaves nothing to interpolate from.
    o->SetVisibility(false);
    engine.SetTime(200);
    o->SetVisibility(true);
    o->SetLocationX(0);
    o->Draw();
    EXPECT_EQ(DGOverlay::CurState.GetLocation().x, 0.0);
}

TEST_F(Overlays, CreateBindAndDelete) {
    DGOverlay *o = reinterpret_cast<DGOverlay *>(1);
    EXPECT_STREQ(engine.CreateOverlay(nullptr, DGBindOnTop, DGBindOnTop, 0, 0, 0, 0, 1, 1, 0)
                     .GetErrorMessage(),
                 "Null Overlay Pointer Passed");
    engine.failNewObjects = true;
    EXPECT_STREQ(
        engine.CreateOverlay(&o, DGBindOnTop, DGBindOnTop, 0, 0, 0, 0, 1, 1, 0).GetErrorMessage(),
        "Failed To Create New Overlay Instance");
    engine.failNewObjects = false;
    DGError e = engine.CreateOverlay(&o, 3, DGBindOnTop, 0, 0, 0, 0, 1, 1, 0);
    EXPECT_STREQ(e.GetErrorMessage(),
                 "Failed to Bind Object to Level or Viewport.\nViewport: 3  Level: 4294967295  "
                 "Layer: 0");
    EXPECT_EQ(o, reinterpret_cast<DGOverlay *>(1)) << "out is not written";
    EXPECT_EQ(engine.GetOverlays()->GetCount(), 0);

    // Both failed attempts used up an ID.
    o = Make(DGBindOnTop, 7);
    EXPECT_EQ(o->GetID(), 2);
    EXPECT_EQ(o->GetObjectType(), DGObjectTypeOverlay);
    EXPECT_EQ(o->GetZOrder(), 7);
    EXPECT_EQ(o->GetWidth(), 32);
    EXPECT_EQ(o->GetHeight(), 16);
    EXPECT_EQ(o->GetAlpha(), 255);
    EXPECT_EQ(o->GetColor(), 0u);
    EXPECT_TRUE(o->GetDrawOnTop());
    EXPECT_EQ(engine.GetOverlay(2), o);
    EXPECT_EQ(engine.GetOverlay(0), nullptr);

    ASSERT_FALSE(engine.CreateViewPort(1, tagRECT{0, 0, 99, 99}, 640, 480).IsError());
    DGOverlay *inViewport = Make(1);
    EXPECT_EQ(inViewport->GetID(), 3);
    EXPECT_TRUE(engine.DeleteOverlay(2));
    EXPECT_FALSE(engine.DeleteOverlay(2));
    EXPECT_FALSE(engine.DeleteOverlay(static_cast<DGOverlay *>(nullptr)));
    EXPECT_TRUE(engine.DeleteViewPort(1)); // takes its overlay with it
    EXPECT_EQ(engine.GetOverlays()->GetCount(), 0);

    Make();
    Make();
    engine.Kill();
    EXPECT_EQ(engine.GetOverlays()->GetCount(), 0);
}
