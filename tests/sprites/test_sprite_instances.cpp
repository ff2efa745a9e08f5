// Sprite instances and their item instances: IDs and lists, binding to levels
// and layers, the drawing order, placing item trees (turns, flips, frame
// adjustments, the pixel snap), interpolated states, and removal in any
// order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SpriteTestEngine.h"

namespace {

// A null message becomes an empty string so it can be streamed after a failed check.
std::string Msg(DGError const &e) {
    return e.GetErrorMessage() ? e.GetErrorMessage() : "";
}

// Item IDs of the figure.
enum { Body = 1, Arm = 2, Hand = 3 };

// Each test gets a started engine with a tile set read from a scratch file, level 5 without
// wrapping, viewport 1 showing it, and five sprites. By the bounding boxes below, the last two
// numbers of NewSprite place the reference point, so (8, 8) is the middle of sprites 1 and 4.
class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Start();
        std::string tiles = dir.File("tiles.dts");
        ASSERT_TRUE(WriteTileSet(tiles, 40, 4));
        ASSERT_FALSE(engine.LoadTileSet(tiles.data(), 1).IsError());
        DGError e = engine.NewLevel(9, 40, 40, 30, 2, 5);
        ASSERT_FALSE(e.IsError()) << Msg(e);
        engine.GetLevel(5)->SetWrapping(false, false);
        // Viewport 1 shows level 5; SetCameraPos and BindToEngine below address it by this ID.
        ASSERT_FALSE(engine.CreateViewPort(1, tagRECT{0, 0, 319, 239}, 640, 480).IsError());
        ASSERT_FALSE(engine.SetViewPortLevel(1, 5).IsError());
        // Two body frames, two arm frames, a hand.
        ASSERT_TRUE(engine.NewSprite(1, 0, 0, 0, 16, 16, 8, 8));
        ASSERT_TRUE(engine.NewSprite(4, 0, 0, 0, 16, 16, 8, 8));
        ASSERT_TRUE(engine.NewSprite(2, 0, 0, 0, 8, 16, 4, 0));
        ASSERT_TRUE(engine.NewSprite(5, 0, 0, 0, 8, 16, 4, 0));
        ASSERT_TRUE(engine.NewSprite(3, 0, 0, 0, 4, 4, 0, 0));
    }

    // Body (primary, z 2) with an arm at (6, -4) (z 1) holding a hand at
    // (0, 12) (z 0). The body loops sprites 1 and 4 for 100 each and lifts
    // the arm by 4 while showing 4; the arm loops sprites 2 and 5 for 50 each
    // and moves the hand 2 right while showing 5.
    DGSpriteObject *Figure(int id, int z) {
        // The parent IDs passed to NewSpriteObjectItem form the tree body, arm, hand.
        // SetAnimSequenceChildPos takes sequence 0, frame index 1, the child and the shift. The
        // hand's sequence has no frames, so it shows its default sprite 3.
        DGSpriteObject *o = engine.NewSpriteObject(id, z);
        DGSpriteObjectItem *body = o->NewSpriteObjectItem(DGSpriteNoParent, Body, 2);
        DGSpriteObjectItem *arm = o->NewSpriteObjectItem(Body, Arm, 1);
        DGSpriteObjectItem *hand = o->NewSpriteObjectItem(Arm, Hand, 0);
        arm->SetCoord(6, -4);
        hand->SetCoord(0, 12);
        DGSpriteAnimSequence *s = body->CreateSpriteAnimSequence(0, 1, DGSpriteAnimSequenceLoop);
        s->AppendAnimFrame(1, 100);
        s->AppendAnimFrame(4, 100);
        body->SetAnimSequenceChildPos(0, 1, Arm, 0, -4);
        s = arm->CreateSpriteAnimSequence(0, 2, DGSpriteAnimSequenceLoop);
        s->AppendAnimFrame(2, 50);
        s->AppendAnimFrame(5, 50);
        arm->SetAnimSequenceChildPos(0, 1, Hand, 2, 0);
        hand->CreateSpriteAnimSequence(0, 3, DGSpriteAnimSequenceLoop);
        return o;
    }

    // One item showing the given sprite.
    DGSpriteObject *Single(int id, int z, int sprite) {
        DGSpriteObject *o = engine.NewSpriteObject(id, z);
        o->NewSpriteObjectItem(DGSpriteNoParent, 1, 0)
            ->CreateSpriteAnimSequence(0, sprite, DGSpriteAnimSequenceLoop);
        return o;
    }

    // A primary item showing sprite 1 with a child item (ID 2, no sequences)
    // at (x, y).
    DGSpriteObject *WithChild(int id, int childZ, int x, int y) {
        DGSpriteObject *o = Single(id, 0, 1);
        o->NewSpriteObjectItem(1, 2, childZ)->SetCoord(x, y);
        return o;
    }

    // Each Step moves the clock and runs one engine update, which advances the animations;
    // interpolation blends the states of the last two steps.
    void Step(unsigned t) {
        engine.SetTime(t);
        engine.UpdateFrame();
    }

    // Clears the records of the last draw, blends the previous and present states by f, draws, and
    // returns one DrawnItem for each item that RecordingItem drew.
    std::vector<DrawnItem> Frame(float f) {
        engine.drawn.clear();
        engine.drawLog.clear();
        engine.Interpolate(f);
        EXPECT_FALSE(engine.DrawFrame().IsError());
        return engine.drawn;
    }

    // Gives the first drawn entry for the item ID, or null when that item was not drawn.
    static DrawnItem const *Find(std::vector<DrawnItem> const &v, int itemID) {
        for (auto const &d : v)
            if (d.itemID == itemID) return &d;
        return nullptr;
    }

    SpriteTestEngine engine;
    ScratchDir dir;
};

// Traced from (100, 50), the arm sits at (106, 46) and the hand 12 below it at (106, 58). The hand
// moves 2 right while the arm shows 5 (t 50 and 150). While the body shows 4 (t 100 and 150), the
// arm rises to 42 and the hand with it to 54. At 200 both loops are back on their first frames.
TEST_F(Instances, ThreeItemFigureFollowsItsFramesStepByStep) {
    Figure(7, 0);
    DGSpriteInstance *inst = engine.NewSpriteInstance(7, 5, 0);
    ASSERT_NE(inst, nullptr);
    DGSpriteItemInstance *body = inst->GetItemInstance(Body), *arm = inst->GetItemInstance(Arm),
                         *hand = inst->GetItemInstance(Hand);
    body->Move(100, 50, false);
    // Each item runs its own sequence 0; the hand's, having no frames, changes nothing.
    for (auto *i : {body, arm, hand})
        i->RunAnimSequence(0);

    struct Expect {
        unsigned t;
        int bodySprite, armSprite;
        float armX, armY, handX, handY;
    } steps[] = {
        {0, 1, 2, 106, 46, 106, 58},   {50, 1, 5, 106, 46, 108, 58},  {100, 4, 2, 106, 42, 106, 54},
        {150, 4, 5, 106, 42, 108, 54}, {200, 1, 2, 106, 46, 106, 58},
    };
    for (auto const &s : steps) {
        Step(s.t);
        EXPECT_EQ(body->GetSpriteID(), s.bodySprite) << s.t;
        EXPECT_EQ(arm->GetSpriteID(), s.armSprite) << s.t;
        EXPECT_EQ(hand->GetSpriteID(), 3) << s.t;
        EXPECT_FLOAT_EQ(body->GetX(false), 100) << s.t;
        EXPECT_FLOAT_EQ(arm->GetX(false), s.armX) << s.t;
        EXPECT_FLOAT_EQ(arm->GetY(false), s.armY) << s.t;
        EXPECT_FLOAT_EQ(hand->GetX(false), s.handX) << s.t;
        EXPECT_FLOAT_EQ(hand->GetY(false), s.handY) << s.t;
        // Relative to the reference, the arm covers (2, -4, 11, 13) and the hand (6, 8, 11, 13).
        // The union therefore reaches right 11 and bottom 13, while the body gives left and top
        // -8.
        if (s.t == 0) {
            // Body (-8,-8,9,9) at the reference, arm (-4,0,5,17) at (+6,-4),
            // hand (0,0,5,5) at (+6,+8).
            DRect b = inst->GetBoundingBox();
            EXPECT_DOUBLE_EQ(b.left, -8);
            EXPECT_DOUBLE_EQ(b.top, -8);
            EXPECT_DOUBLE_EQ(b.right, 11);
            EXPECT_DOUBLE_EQ(b.bottom, 13);
        }
    }

    // Between the steps at 150 and 200: the arm drops back by 4, the body
    // shows its previous frame up to half way and the present one after.
    auto d = Frame(0.25f);
    // Blending 150 into 200 at 0.25, arm y goes from 42 to 46 and gives 43, and hand x goes from
    // 108 to 106 and gives 107.5. The sprites stay the previous ones (4 and 5). At 0.75, y is 45
    // and the body shows 1.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_FLOAT_EQ(Find(d, Arm)->state.GetSSLY(), 43);
    EXPECT_EQ(Find(d, Body)->state.GetSSSprite()->GetID(), 4);
    EXPECT_EQ(Find(d, Arm)->state.GetSSSprite()->GetID(), 5);
    EXPECT_FLOAT_EQ(Find(d, Hand)->state.GetSSLX(), 107.5f);
    d = Frame(0.75f);
    EXPECT_FLOAT_EQ(Find(d, Arm)->state.GetSSLY(), 45);
    EXPECT_EQ(Find(d, Body)->state.GetSSSprite()->GetID(), 1);
}

// The child sits 10 right of the primary. Turned 90 degrees, (10, 0) becomes (0, 10), so positive
// angles turn x toward y. A horizontal flip mirrors the child to 10 left. The child takes the
// primary's angle and flip, and the instance reports the primary's x.
TEST_F(Instances, TurnedAndFlippedParentsPlaceTheirChildren) {
    WithChild(3, 0, 10, 0);
    DGSpriteInstance *inst = engine.NewSpriteInstance(3, 5, 0);
    DGSpriteItemInstance *primary = inst->GetPrimaryItem(), *child = inst->GetItemInstance(2);
    primary->Move(100, 50, false);
    EXPECT_FLOAT_EQ(child->GetX(false), 110);
    EXPECT_FLOAT_EQ(child->GetY(false), 50);
    primary->Rotate(90, false);
    EXPECT_FLOAT_EQ(child->GetX(false), 100);
    EXPECT_FLOAT_EQ(child->GetY(false), 60);
    EXPECT_FLOAT_EQ(child->GetRadians(false), primary->GetRadians(false));
    primary->Rotate(0, false);
    inst->SetHorzFlip(true);
    EXPECT_FLOAT_EQ(child->GetX(false), 90);
    EXPECT_FLOAT_EQ(child->GetY(false), 50);
    EXPECT_TRUE(child->GetHorzFlip());
    EXPECT_FLOAT_EQ(inst->GetX(), 100);

    // The whole figure turned a quarter: the arm's (6, -4) becomes (4, 6)
    // and the hand, turned with the arm, hangs 12 to the left of it.
    Figure(7, 0);
    // A quarter turn maps (x, y) to (-y, x). The arm's (6, -4) becomes (4, 6), giving (104, 56).
    // The hand's (0, 12) below the arm becomes (-12, 0), giving (92, 56).
    DGSpriteInstance *fig = engine.NewSpriteInstance(7, 5, 0);
    fig->GetPrimaryItem()->Move(100, 50, false);
    fig->GetPrimaryItem()->Rotate(90, false);
    EXPECT_FLOAT_EQ(fig->GetItemInstance(Arm)->GetX(false), 104);
    EXPECT_FLOAT_EQ(fig->GetItemInstance(Arm)->GetY(false), 56);
    EXPECT_FLOAT_EQ(fig->GetItemInstance(Hand)->GetX(false), 92);
    EXPECT_FLOAT_EQ(fig->GetItemInstance(Hand)->GetY(false), 56);
    EXPECT_FLOAT_EQ(fig->GetAngle(), 90);
}

// The child lands at the primary's x plus 10 plus the offset. 109.995 snaps to 110 and -3.995 to
// -4. 109.98 and -3.98 are more than a hundredth off and stay. -0.005, next to 0, is not snapped.
TEST_F(Instances, ChildrenWithinAHundredthOfAPixelSnapToIt) {
    WithChild(3, 0, 10, 0);
    DGSpriteInstance *inst = engine.NewSpriteInstance(3, 5, 0);
    DGSpriteItemInstance *primary = inst->GetPrimaryItem(), *child = inst->GetItemInstance(2);
    struct Case {
        float primaryX, childOffset, expected;
    } cases[] = {
        {100, -0.005f, 110},  {100, -0.02f, 109.98f}, {-14, 0.005f, -4},
        {-14, 0.02f, -3.98f}, {0, -10.005f, -0.005f}, // at or below 0 only a miss by 0.99 or more
                                                      // snaps
    };
    for (auto const &c : cases) {
        primary->Move(c.primaryX, 0, false);
        child->Move(c.childOffset, 0, false);
        EXPECT_NEAR(child->GetX(false), c.expected, 1e-4) << c.primaryX << " " << c.childOffset;
    }
    primary->Move(99.995f, 0, false);
    EXPECT_FLOAT_EQ(primary->GetX(false), 99.995f) << "the primary item is never snapped";
}

// Each box is measured from the item's reference and reaches one past the sprite's size: sprite 10
// spans 0 to 17, and mirrored it spans -16 to 1. Half scale shrinks sprite 1 to -4 through 5.
// Sprite 11, 16 by 8, turned a quarter stands 8 wide left of the reference and 16 tall.
TEST_F(Instances, BoundingBoxesFollowSpriteScaleFlipAndTurn) {
    ASSERT_TRUE(engine.NewSprite(10, 0, 0, 0, 16, 16, 0, 0));
    ASSERT_TRUE(engine.NewSprite(11, 0, 0, 0, 16, 8, 0, 0));
    struct Case {
        int sprite;
        bool flip;
        float scale, degrees;
        double l, t, r, b;
    } cases[] = {
        {1, false, 1, 0, -8, -8, 9, 9},    {1, true, 1, 0, -8, -8, 9, 9},
        {10, true, 1, 0, -16, 0, 1, 17},   {10, false, 1, 0, 0, 0, 17, 17},
        {1, false, 0.5f, 0, -4, -4, 5, 5}, {11, false, 1, 90, -8, 0, 1, 17},
    };
    // Every case makes its own object, numbered from 20 upward, and one instance of it.
    int id = 20;
    for (auto const &c : cases) {
        Single(id, 0, c.sprite);
        DGSpriteInstance *inst = engine.NewSpriteInstance(id++, 5, 0);
        DGSpriteItemInstance *item = inst->GetPrimaryItem();
        inst->SetHorzFlip(c.flip);
        item->Scale(c.scale, c.scale, false);
        item->Rotate(c.degrees, false);
        DRect b = item->GetBoundingBox();
        EXPECT_NEAR(b.left, c.l, 1e-4) << c.sprite << " " << c.flip;
        EXPECT_NEAR(b.top, c.t, 1e-4) << c.sprite << " " << c.flip;
        EXPECT_NEAR(b.right, c.r, 1e-4) << c.sprite << " " << c.flip;
        EXPECT_NEAR(b.bottom, c.b, 1e-4) << c.sprite << " " << c.flip;
    }

    // Scales must stay above 0; relative scales add.
    DGSpriteItemInstance *item = engine.NewSpriteInstance(20, 5, 0)->GetPrimaryItem();
    // Object 20 from the first case shows sprite 1. A negative absolute scale leaves x at 1. A
    // relative -0.5 brings x to 0.5 and halves the box to right 5, while y's relative 0 keeps y as
    // it was.
    item->Scale(-1, 1, false);
    EXPECT_FLOAT_EQ(item->GetScaleX(), 1);
    item->Scale(-0.5f, 0, true);
    EXPECT_FLOAT_EQ(item->GetScaleX(), 0.5f);
    EXPECT_DOUBLE_EQ(item->GetBoundingBox().right, 5);
}

// The blend takes the shorter arc. 350 to 10 passes 360 and gives 2π at half way, while 10 to 350
// gives 0. -90, read as 270, goes up 150 through 360 to 60 and gives 345 at half. 720 to 30 at 1
// lands on 30.
TEST_F(Instances, InterpolationGoesTheShortWayRound) {
    // A state type whose fields a test may set.
    struct State : DGSpriteItemState {
        State(float x, float radians, unsigned char a, DGSprite *s) {
            SSLX = x;
            SSModRadians = radians;
            alpha = a;
            sprite = s;
        }
    };
    auto deg = [](double d) { return float(d * 0.017453292519943295); };
    DGSprite *one = engine.GetSprite(1), *two = engine.GetSprite(2);
    struct Case {
        float from, to, f, expected; // radians
    } cases[] = {
        {deg(350), deg(10), 0.5f, 6.2831855f}, // through 360, not 180
        {deg(10), deg(350), 0.5f, 0.0f},       {0.0f, deg(90), 0.5f, deg(45)},
        {deg(-90), deg(60), 0.5f, deg(345)},   {deg(720), deg(30), 1.0f, deg(30)},
    };
    for (auto const &c : cases) {
        State p(0, c.from, 255, one), q(10, c.to, 0, two), out(0, 0, 0, nullptr);
        out.InterpolateState(&p, &q, c.f);
        EXPECT_NEAR(out.GetSSModRadians(), c.expected, 1e-5) << c.from << " -> " << c.to;
    }
    // Alpha from 255 to 0 at 0.3 is 178.5, cut to 178, and x from 0 to 10 gives 3. The sprite
    // changes only after half way, so 0.5 keeps one and 0.51 gives two. At 2.0, alpha is held at
    // 0.
    State p(0, 0, 255, one), q(10, 0, 0, two), out(0, 0, 0, nullptr);
    out.InterpolateState(&p, &q, 0.3f);
    EXPECT_EQ(out.GetSSAlphaValue(), 178); // 178.5 truncated
    EXPECT_FLOAT_EQ(out.GetSSLX(), 3);
    out.InterpolateState(&p, &q, 0.5f);
    EXPECT_EQ(out.GetSSSprite(), one);
    out.InterpolateState(&p, &q, 0.51f);
    EXPECT_EQ(out.GetSSSprite(), two);
    out.InterpolateState(&p, &q, 2.0f);
    EXPECT_EQ(out.GetSSAlphaValue(), 0) << "amounts beyond 1 keep alpha in range";

    // Through a real step: 350 degrees, then 10.
    Single(3, 0, 1);
    // Step(10) keeps 350 as the previous angle. Adding 20 makes 370, which reads as 10, and the
    // frame at 0.5 blends through 360 rather than back through 180.
    DGSpriteInstance *inst = engine.NewSpriteInstance(3, 5, 0);
    inst->GetPrimaryItem()->Rotate(350, false);
    Step(10);
    inst->GetPrimaryItem()->Rotate(20, true);
    EXPECT_FLOAT_EQ(inst->GetAngle(), 10);
    auto d = Frame(0.5f);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0].state.GetSSModRadians(), 6.2831855f, 1e-5);
}

// Angles read between 0 and 360: -90 reads 270, and 300 plus 100 reads 40 (0.698 radians). Turning
// to 30 and then calling Flip(false) reads 150. The instance's alpha passes to its item.
TEST_F(Instances, AnglesAlphaAndCustomStates) {
    Single(3, 0, 1);
    DGSpriteInstance *inst = engine.NewSpriteInstance(3, 5, 0);
    DGSpriteItemInstance *item = inst->GetPrimaryItem();
    item->Rotate(-90, false);
    EXPECT_FLOAT_EQ(item->GetAngle(true), 270);
    item->Rotate(300, false);
    item->Rotate(100, true);
    EXPECT_FLOAT_EQ(item->GetAngle(true), 40);
    EXPECT_NEAR(item->GetRadians(true), 0.6981317, 1e-6);
    item->Rotate(30, false);
    item->Flip(false);
    EXPECT_NEAR(item->GetAngle(false), 150, 1e-4) << "a flipped item's angle is mirrored";

    inst->SetAlpha(40);
    EXPECT_EQ(item->GetAlpha(), 40);

    // The custom state set at 1000 with 100 still holds at 1099 and is cleared at 1100, along with
    // its time. Each check follows a Draw at that time.
    Step(1000);
    item->SetCustom(7, 100);
    Step(1099);
    item->Draw();
    EXPECT_EQ(item->GetCustomState(), 7u);
    Step(1100);
    item->Draw();
    EXPECT_EQ(item->GetCustomState(), 0u);
    EXPECT_EQ(item->GetCustomTime(), 0u);
}

TEST_F(Instances, DrawingOrderOfLevelsLayersAndZKeys) {
    Figure(7, 5);
    Single(8, 1, 1);
    // Instances go on layers 0 (a and b), -1, -2 and 1 of level 5. The log puts layer -2 items
    // before any layer and layer -1 items after all of them, and each layer's items right after
    // that layer's own entry.
    DGSpriteInstance *a = engine.NewSpriteInstance(7, 5, 0);
    DGSpriteInstance *b = engine.NewSpriteInstance(8, 5, 0);
    DGSpriteInstance *top = engine.NewSpriteInstance(8, 5, -1);
    DGSpriteInstance *beneath = engine.NewSpriteInstance(8, 5, -2);
    DGSpriteInstance *upper = engine.NewSpriteInstance(8, 5, 1);
    ASSERT_TRUE(a && b && top && beneath && upper);
    EXPECT_EQ(b->GetInstanceID(), a->GetInstanceID() + 1) << "one counter for every object";
    auto name = [](DGSpriteInstance *i, int item) {
        return "i" + std::to_string(i->GetInstanceID()) + "." + std::to_string(item);
    };
    Frame(1.0f);
    // Higher z keys first: object z 5 before z 1, then body, arm, hand.
    EXPECT_EQ(engine.drawLog, (std::vector<std::string>{name(beneath, 1), "layer1", name(upper, 1),
                                                        "layer0", name(a, Body), name(a, Arm),
                                                        name(a, Hand), name(b, 1), name(top, 1)}));
    EXPECT_EQ(a->GetItemInstance(Arm)->GetLayerID(), 0);
    EXPECT_EQ(top->GetPrimaryItem()->GetLayerID(), -1);
    EXPECT_EQ(beneath->GetPrimaryItem()->GetLayerID(), -2);
    EXPECT_EQ(a->GetLevel(), engine.GetLevel(5));
    EXPECT_EQ(a->GetLayer(), engine.GetLayer(5, 0));

    // Items travel with their layer when it moves within the level.
    DGLayer *layer = engine.GetLayer(5, 0);
    // MoveLayer(0, 2) leaves the old layer 0 at index 1. Its items keep that layer object, now
    // report ID 1, and are drawn right after its log entry.
    ASSERT_TRUE(engine.GetLevel(5)->MoveLayer(0, 2));
    EXPECT_EQ(a->GetItemInstance(Body)->GetLayerID(), 1);
    EXPECT_EQ(a->GetItemInstance(Body)->GetLayer(), layer);
    Frame(1.0f);
    EXPECT_EQ(std::vector<std::string>(engine.drawLog.begin() + 1, engine.drawLog.begin() + 3),
              (std::vector<std::string>{"layer1", name(a, Body)}));

    // Invisible instances are neither drawn nor interpolated.
    a->SetVisibility(false);
    // The Step after hiding leaves the arm without a valid previous state, and the next frame does
    // not draw it.
    Step(10);
    Frame(1.0f);
    EXPECT_EQ(Find(engine.drawn, Arm), nullptr);
    EXPECT_FALSE(a->GetItemInstance(Arm)->IsPreviousStateValid());
}

// With the camera at its starting place, the screen point equals the level position. Moving
// viewport 1's camera to (30, 20) shifts the point to (70, 30).
TEST_F(Instances, ItemsFollowTheCameraOfTheirLayer) {
    Single(3, 0, 1);
    DGSpriteInstance *inst = engine.NewSpriteInstance(3, 5, 0);
    inst->GetPrimaryItem()->Move(100, 50, false);
    Step(10);
    auto d = Frame(1.0f);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_DOUBLE_EQ(d[0].screen.x, 100);
    EXPECT_DOUBLE_EQ(d[0].screen.y, 50);
    ASSERT_TRUE(engine.SetCameraPos(1, 30, 20));
    Step(20);
    d = Frame(1.0f);
    EXPECT_DOUBLE_EQ(d[0].screen.x, 70);
    EXPECT_DOUBLE_EQ(d[0].screen.y, 30);
}

// The key of the item's bound list is its sprite ID plus one: 2 for sprite 1 and 5 for sprite 4.
// It goes back to 2 once stopping restores the default, while the item's z stays 2 in GetZOrder2.
TEST_F(Instances, ChangingTheShownSpriteReordersTheItem) {
    Figure(7, 0);
    DGSpriteInstance *inst = engine.NewSpriteInstance(7, 5, 0);
    DGSpriteItemInstance *body = inst->GetPrimaryItem();
    EXPECT_EQ(body->GetBoundList()->GetKey(), 2) << "sprite 1 + 1";
    body->RunAnimSequence(0);
    Step(100);
    EXPECT_EQ(body->GetSpriteID(), 4);
    EXPECT_EQ(body->GetBoundList()->GetKey(), 5);
    EXPECT_EQ(body->GetZOrder2(), 2);
    body->StopAnimSequence();
    EXPECT_EQ(body->GetBoundList()->GetKey(), 2);
}

// The child has no sequences, so it has no sprite and reports -1 for its sprite and sequence IDs.
// The animation calls change nothing visible and its Draw returns false. It still follows the
// primary to x 4, and the instance box takes in only the primary's, reaching right 9.
TEST_F(Instances, ItemsWithoutSequencesAreToleratedEverywhere) {
    WithChild(3, 1, 4, 4);
    DGSpriteInstance *inst = engine.NewSpriteInstance(3, 5, 0);
    ASSERT_NE(inst, nullptr);
    DGSpriteItemInstance *bare = inst->GetItemInstance(2);
    EXPECT_EQ(bare->GetSprite(), nullptr);
    EXPECT_EQ(bare->GetSpriteID(), -1);
    EXPECT_EQ(bare->GetCurrentAnimSequenceID(), -1);
    EXPECT_EQ(bare->GetZOrder3(), 0);
    EXPECT_FALSE(bare->UseSpriteAnimSequence(0));
    bare->RunAnimSequence(0);
    bare->UpdateAnimSequence();
    bare->StopAnimSequence();
    bare->SetAnimSequenceDirection(DGSpriteAnimSequenceBackward);
    bare->Rotate(45, false);
    Step(10);
    auto d = Frame(0.5f);
    ASSERT_EQ(d.size(), 1u) << "only the item with a sprite is drawn";
    EXPECT_EQ(d[0].itemID, 1);
    EXPECT_FALSE(bare->Draw());
    EXPECT_FLOAT_EQ(bare->GetX(false), 4);
    EXPECT_DOUBLE_EQ(inst->GetBoundingBox().right, 9);

    // An object without any item gives an instance without items.
    engine.NewSpriteObject(4, 0);
    // An object without items gives an instance with no primary item, reporting x 0, that can
    // still be flipped and drawn.
    DGSpriteInstance *empty = engine.NewSpriteInstance(4, 5, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetPrimaryItem(), nullptr);
    EXPECT_FLOAT_EQ(empty->GetX(), 0);
    empty->SetHorzFlip(true);
    Step(20);
    Frame(0.5f);
}

TEST_F(Instances, IDsListsAndFailedCreations) {
    Single(3, 0, 1);
    Single(4, 0, 1);
    DGSpriteInstances *all = engine.GetSpriteInstances();
    // Instance IDs come from one counter. Get needs the right object ID along with the instance
    // ID, and GetByIndex counts within one object's list.
    DGSpriteInstance *first = engine.NewSpriteInstance(3, 5, 0);
    DGSpriteInstance *second = engine.NewSpriteInstance(4, 5, 0);
    int id = first->GetInstanceID();
    EXPECT_EQ(second->GetInstanceID(), id + 1);
    EXPECT_EQ(first->GetObjectType(), 0);
    EXPECT_EQ(first->GetPrimaryItem()->GetObjectType(), DGObjectTypeSpriteItemInstance);
    EXPECT_EQ(first->GetPrimaryItem()->GetInstanceID(), id);
    EXPECT_EQ(all->Get(4, id + 1), second);
    EXPECT_EQ(all->Get(3, id + 1), nullptr);
    EXPECT_EQ(all->GetByIndex(3, 0), first);

    // A second delete of the same ID fails. Object 3's list is dropped once empty, leaving only
    // object 4's, and the next ID skips the deleted one.
    EXPECT_TRUE(engine.DeleteSpriteInstance(id));
    EXPECT_FALSE(engine.DeleteSpriteInstance(id));
    EXPECT_EQ(all->GetNumSpriteInstances(3), 0);
    EXPECT_EQ(all->GetByIndex(3, 0), nullptr);
    EXPECT_EQ(all->GetLists()->GetCount(), 1) << "the emptied list is gone";
    DGSpriteInstance *third = engine.NewSpriteInstance(3, 5, 0);
    EXPECT_EQ(third->GetInstanceID(), id + 2) << "IDs are never reused";
    EXPECT_TRUE(all->Remove(third));
    EXPECT_FALSE(all->Remove(static_cast<DGSpriteInstance *>(nullptr)));

    // Failures leave nothing behind: no instance and no list.
    struct Case {
        int object, level, layer;
    } failing[] = {{99, 5, 0}, {3, 77, 0}, {3, 5, 9}};
    // Unknown object 99, unknown level 77 and missing layer 9 all give null and leave no instance,
    // list or count behind. The next ID is only bounded from below, so failed calls may use up
    // IDs.
    for (auto const &c : failing) {
        EXPECT_EQ(engine.NewSpriteInstance(c.object, c.level, c.layer), nullptr);
        EXPECT_EQ(all->GetNumSpriteInstances(c.object), 0);
    }
    EXPECT_EQ(engine.GetSpriteObject(3)->GetNumInstances(), 0);
    EXPECT_EQ(all->GetLists()->GetCount(), 1);
    EXPECT_GE(engine.NewSpriteInstance(3, 5, 0)->GetInstanceID(), id + 3);

    // The counter stops at the largest int instead of wrapping round.
    int saved = DGSpriteInstances::LastInstanceID;
    // LastInstanceID is static, so it is restored after being forced to the largest int, where
    // creation gives null.
    DGSpriteInstances::LastInstanceID = 0x7FFFFFFF;
    EXPECT_EQ(engine.NewSpriteInstance(3, 5, 0), nullptr);
    DGSpriteInstances::LastInstanceID = saved;
}

// Deleting the object fails while an instance shows it, and clearing the sprites fails while its
// frames refer to them. Once the instance is gone both succeed, and a second delete of the object
// fails.
TEST_F(Instances, ObjectsAndSpritesInUseCannotBeDeleted) {
    Figure(7, 0);
    DGSpriteInstance *inst = engine.NewSpriteInstance(7, 5, 0);
    EXPECT_FALSE(engine.DeleteSpriteObject(7)) << "an instance shows it";
    EXPECT_FALSE(engine.GetSpriteObjects()->Clear());
    EXPECT_FALSE(engine.GetSprites()->Clear()) << "frames of the object show them";
    EXPECT_NE(engine.GetSpriteObject(7), nullptr);
    EXPECT_EQ(engine.GetSprites()->GetNumSprites(), 5);
    Step(10);
    Frame(0.5f);

    EXPECT_TRUE(engine.DeleteSpriteInstance(inst));
    EXPECT_TRUE(engine.DeleteSpriteObject(7));
    EXPECT_FALSE(engine.DeleteSpriteObject(7));
    EXPECT_TRUE(engine.GetSprites()->Clear());
    EXPECT_EQ(engine.GetSprite(1), nullptr);
}

TEST_F(Instances, LosingTheLevelOrLayerUnbindsTheItems) {
    Figure(7, 0);
    // Deleting layer 1 unbinds the instance on it from both layer and level, leaving level ID -1
    // and no bound list. The instance on layer -1 keeps its level until FreeLevel, after which
    // nothing is drawn.
    DGSpriteInstance *onLayer = engine.NewSpriteInstance(7, 5, 1);
    DGSpriteInstance *onLevel = engine.NewSpriteInstance(7, 5, -1);
    ASSERT_TRUE(engine.GetLevel(5)->DeleteLayer(1));
    EXPECT_EQ(onLayer->GetLayer(), nullptr);
    EXPECT_EQ(onLayer->GetLevel(), nullptr);
    EXPECT_EQ(onLayer->GetPrimaryItem()->GetLevelID(), -1);
    EXPECT_EQ(onLayer->GetPrimaryItem()->GetBoundList(), nullptr);
    EXPECT_NE(onLevel->GetLevel(), nullptr);

    EXPECT_FALSE(engine.FreeLevel(5).IsError());
    EXPECT_EQ(onLevel->GetLevel(), nullptr);
    EXPECT_EQ(onLevel->GetItemInstance(Arm)->GetLevel(), nullptr);
    Step(10);
    Frame(0.5f);
    EXPECT_TRUE(engine.drawn.empty());

    // Unbound instances can be bound again, and deleted in any order.
    DGSpriteItemInstance *arm = onLevel->GetItemInstance(Arm);
    // BindToEngine puts the unbound arm on viewport 1. After SetDrawOnTop(false) its level ID
    // reads -2, and it is drawn again.
    EXPECT_FALSE(arm->BindToEngine(1, DGBindOnTop, 0).IsError());
    EXPECT_EQ(arm->GetViewPortID(), 1);
    onLevel->SetDrawOnTop(false);
    EXPECT_EQ(arm->GetLevelID(), -2);
    Frame(1.0f);
    EXPECT_NE(Find(engine.drawn, Arm), nullptr);
    EXPECT_TRUE(engine.DeleteSpriteInstance(onLevel));
    EXPECT_TRUE(engine.DeleteSpriteInstance(onLayer->GetInstanceID()));
}

// At 60 the arm's first frame of 50 is over, so it shows 5 with 10 used, and a then moves to 110.
// The copy placed at 200 carries this over: the arm is at 206 and the hand at 208 with sprite 5's
// shift of 2. The previous x of 100 moves by the same 90, to 190.
TEST_F(Instances, DuplicateCopiesAnimationAndPlacesTheCopy) {
    Figure(7, 0);
    Single(8, 0, 1);
    DGSpriteInstance *a = engine.NewSpriteInstance(7, 5, 0);
    DGSpriteInstance *b = engine.NewSpriteInstance(7, 5, 0);
    DGSpriteInstance *other = engine.NewSpriteInstance(8, 5, 0);
    a->GetPrimaryItem()->Move(100, 50, false);
    a->GetItemInstance(Arm)->RunAnimSequence(0);
    a->SetUserInt(42);
    Step(60);
    a->GetPrimaryItem()->Move(10, 0, true);

    b->DuplicateSpriteData(a, 200, 80);
    EXPECT_FLOAT_EQ(b->GetX(), 200);
    EXPECT_EQ(b->GetUserInt(), 42);
    DGSpriteItemInstance *arm = b->GetItemInstance(Arm);
    EXPECT_EQ(arm->GetSpriteID(), 5);
    EXPECT_EQ(arm->GetCurrentAnimation()->GetElapsed(), 10);
    EXPECT_FLOAT_EQ(arm->GetX(false), 206);
    EXPECT_FLOAT_EQ(b->GetItemInstance(Hand)->GetX(false), 208);
    // The previous state moved with the copy: no streak across the jump.
    EXPECT_FLOAT_EQ(b->GetPrimaryItem()->GetPreviousState()->GetSSLX(), 190);

    other->DuplicateSpriteData(a, 0, 0);
    EXPECT_EQ(other->GetUserInt(), 0) << "another object's instance is left alone";
}

// Three figures on layers -1, 0 and 1 are drawn before Kill. After Start, the instance lists,
// objects and sprites are all empty, and level 5 is gone, so a new instance fails.
TEST_F(Instances, KillRemovesEverythingInOrder) {
    Figure(7, 0);
    for (int i = 0; i < 3; i++)
        engine.NewSpriteInstance(7, 5, i - 1);
    Step(10);
    Frame(0.5f);
    EXPECT_FALSE(engine.Kill().IsError());
    engine.Start();
    EXPECT_EQ(engine.GetSpriteInstances()->GetLists()->GetCount(), 0);
    EXPECT_EQ(engine.GetSpriteObjects()->GetNumSpriteObjects(), 0);
    EXPECT_EQ(engine.GetSprites()->GetNumSprites(), 0);
    // The engine goes with live instances too (checked by the leak checker).
    ASSERT_TRUE(engine.NewSprite(1, 0, 0, 0, 4, 4, 0, 0));
    Single(3, 0, 1);
    EXPECT_EQ(engine.NewSpriteInstance(3, 5, 0), nullptr) << "the level went with Kill";
}

} // namespace
