// Sprite images and sprite objects: the sprite collection, item trees and
// their z-order lists, sequences per item, and the engine's registry rules.
#include <gtest/gtest.h>

#include "SpriteTestEngine.h"

namespace {

// Each test starts with a started engine holding sprites 1 and 2 at indices 0 and 1 in creation
// order. Sprite 1 is 16 wide, and sprite 2 has origin x 0.
class SpriteObjects : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Start();
        // A fatal failure in SetUp skips the test body, so no test runs without both sprites.
        ASSERT_TRUE(engine.NewSprite(1, 0, 0, 0, 16, 16, 8, 8));
        ASSERT_TRUE(engine.NewSprite(2, 0, 16, 0, 8, 8, 0, 0));
    }
    SpriteTestEngine engine;
};

// A sprite's origin must lie inside it (0 <= ox < w, 0 <= oy < h), and its position must not be
// negative. For a 16x8 sprite, (15, 7) is accepted but ox 16 or oy 8 is refused. A zero width is
// refused too.
TEST(Sprite, InitNeedsTheOriginInsideAndANonNegativePosition) {
    struct Case {
        int x, y, w, h, ox, oy;
        bool ok;
    } cases[] = {
        {0, 0, 16, 8, 15, 7, true},  {0, 0, 16, 8, 16, 0, false}, {0, 0, 16, 8, 0, 8, false},
        {0, 0, 16, 8, -1, 0, false}, {-1, 0, 16, 8, 0, 0, false}, {0, -1, 16, 8, 0, 0, false},
        {0, 0, 0, 8, 0, 0, false},
    };
    for (auto const &c : cases) {
        DGSprite s(nullptr, 3);
        EXPECT_EQ(s.Init(0, c.x, c.y, c.w, c.h, c.ox, c.oy), c.ok)
            << c.x << "," << c.y << " " << c.w << "x" << c.h << " origin " << c.ox << "," << c.oy;
        // Init never assigns an index, whether it succeeds or not.
        EXPECT_EQ(s.GetIndex(), -1);
    }
}

// The rejected sprites leave the count at 2. GetIndexOf maps an ID to its index (-1 if unknown),
// and GetIndex maps an index back to its sprite (nullptr past the end).
TEST_F(SpriteObjects, SpritesAreKeptByIDAndIndex) {
    DGSprites *sprites = engine.GetSprites();
    EXPECT_FALSE(engine.NewSprite(1, 0, 0, 0, 4, 4, 0, 0)) << "ID in use";
    EXPECT_FALSE(engine.NewSprite(3, 0, 0, 0, 4, 4, 4, 0)) << "origin outside";
    EXPECT_EQ(sprites->GetNumSprites(), 2);
    EXPECT_EQ(engine.GetSprite(1)->GetIndex(), 0);
    EXPECT_EQ(engine.GetSprite(2)->GetIndex(), 1);
    EXPECT_EQ(sprites->GetIndexOf(2), 1);
    EXPECT_EQ(sprites->GetIndexOf(9), -1);
    EXPECT_EQ(sprites->GetIndex(1), engine.GetSprite(2));
    EXPECT_EQ(sprites->GetIndex(2), nullptr);
    EXPECT_EQ(engine.GetSprite(2)->GetOriginX(), 0);
    EXPECT_EQ(engine.GetSprite(1)->GetWidth(), 16);

    // Dirty tells whether sprites came since the last frame.
    EXPECT_TRUE(sprites->IsDirty());
    // Drawing a frame clears the dirty flag, and adding a sprite sets it again.
    EXPECT_FALSE(engine.DrawFrame().IsError());
    EXPECT_FALSE(sprites->IsDirty());
    ASSERT_TRUE(engine.NewSprite(3, 0, 0, 0, 4, 4, 0, 0));
    EXPECT_TRUE(sprites->IsDirty());
}

// Items are created with a parent ID, their own ID and a z-order. The first item must take
// DGSpriteNoParent and becomes the primary. Later items must name an item already in the tree.
TEST_F(SpriteObjects, ItemTreesHaveOnePrimaryAndUniqueIDs) {
    DGSpriteObject *o = engine.NewSpriteObject(7, 3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(engine.NewSpriteObject(7, 0), nullptr) << "ID in use";
    EXPECT_EQ(o->GetZOrder(), 3);

    EXPECT_EQ(o->NewSpriteObjectItem(5, 1, 0), nullptr) << "no parent without a primary";
    DGSpriteObjectItem *body = o->NewSpriteObjectItem(DGSpriteNoParent, 1, 1);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(o->GetPrimaryItem(), body);
    EXPECT_EQ(o->NewSpriteObjectItem(DGSpriteNoParent, 2, 0), nullptr) << "second primary";
    DGSpriteObjectItem *arm = o->NewSpriteObjectItem(1, 2, 3);
    DGSpriteObjectItem *hand = o->NewSpriteObjectItem(2, 3, 3);
    DGSpriteObjectItem *leg = o->NewSpriteObjectItem(1, 4, 2);
    ASSERT_TRUE(arm && hand && leg);
    EXPECT_EQ(o->NewSpriteObjectItem(1, 3, 0), nullptr) << "ID already in the tree";
    EXPECT_EQ(o->NewSpriteObjectItem(9, 5, 0), nullptr) << "unknown parent";

    // z-orders 1, 3, 3, 2 in creation order: 3 (first), 3 (second), 2, 1.
    DTVectorP<DGSpriteObjectItem *> *z = o->GetZOrderList();
    // The list is sorted by z-order from highest to lowest, and equal z-orders keep creation
    // order: arm and hand (3), then leg (2), then body (1).
    ASSERT_EQ(z->GetCount(), 4);
    EXPECT_EQ((*z)[0], arm);
    EXPECT_EQ((*z)[1], hand);
    EXPECT_EQ((*z)[2], leg);
    EXPECT_EQ((*z)[3], body);

    // Depth first, the item itself first.
    EXPECT_EQ(body->FindChild(3), hand);
    // FindChild matches the item itself before searching below it. Leg hangs from body, not arm,
    // so arm cannot find it.
    EXPECT_EQ(body->FindChild(1), body);
    EXPECT_EQ(arm->FindChild(4), nullptr);
    EXPECT_EQ(o->GetItem(4), leg);
    EXPECT_EQ(o->GetItem(8), nullptr);
    // Only direct children count: arm and leg. Hand hangs from arm.
    EXPECT_EQ(body->GetChildren()->GetCount(), 2);
}

TEST_F(SpriteObjects, ItemValuesAndSequences) {
    DGSpriteObjectItem *item =
        engine.NewSpriteObject(1, 0)->NewSpriteObjectItem(DGSpriteNoParent, 1, 0);
    EXPECT_FLOAT_EQ(item->GetScaleX(), 1.0f);
    item->SetAngle(180);
    // Angles are set in degrees. 180 must convert to the float nearest pi exactly, since the
    // comparison is exact.
    EXPECT_EQ(item->GetRadians(), 3.14159274f);

    // The second argument is the default sprite, which must be registered with the engine. Failed
    // creations add no sequence, so the count stays 1.
    DGSpriteAnimSequence *walk = item->CreateSpriteAnimSequence(4, 1, DGSpriteAnimSequenceLoop);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->GetDefaultSpriteID(), 1);
    EXPECT_EQ(item->CreateSpriteAnimSequence(4, 2, DGSpriteAnimSequenceOnce), nullptr)
        << "sequence ID in use";
    EXPECT_EQ(item->CreateSpriteAnimSequence(5, 99, DGSpriteAnimSequenceOnce), nullptr)
        << "no such default sprite";
    EXPECT_EQ(item->GetSpriteAnimSequences()->GetCount(), 1);
    EXPECT_EQ(item->GetSpriteAnimSequence(4), walk);

    // A frame must use a registered sprite: 99 is refused, and 2 becomes frame 0.
    EXPECT_FALSE(walk->AppendAnimFrame(99, 10));
    ASSERT_TRUE(walk->AppendAnimFrame(2, 10));
    // The child ID need not name an existing item, since 8 is accepted. A second call for the same
    // child replaces its offset rather than adding one.
    EXPECT_TRUE(item->SetAnimSequenceChildPos(4, 0, 8, 3, -2));
    EXPECT_FALSE(item->SetAnimSequenceChildPos(4, 1, 8, 3, -2)) << "no frame 1";
    EXPECT_FALSE(item->SetAnimSequenceChildPos(6, 0, 8, 3, -2)) << "no sequence 6";
    EXPECT_EQ(walk->GetAnimFrame(0)->GetChildSOICoordAdj(8).y, -2);
    EXPECT_TRUE(item->SetAnimSequenceChildPos(4, 0, 8, 1, 1));
    EXPECT_EQ(walk->GetAnimFrame(0)->GetChildSOICoordAdj(8).x, 1) << "overwritten";
}

// The engine is never started, so every sprite operation fails or finds nothing.
TEST_F(SpriteObjects, EngineOperationsNeedInitialization) {
    TestEngine cold;
    EXPECT_FALSE(cold.NewSprite(1, 0, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(cold.NewSpriteObject(1, 0), nullptr);
    EXPECT_EQ(cold.NewSpriteInstance(1, 1, 0), nullptr);
    EXPECT_FALSE(cold.DeleteSpriteObject(1));
    EXPECT_EQ(cold.GetSprite(1), nullptr);

    // Kill empties the registries; the engine starts again with none.
    ASSERT_NE(engine.NewSpriteObject(1, 0), nullptr);
    // Kill also removes the fixture's sprites 1 and 2, so the restarted engine holds no sprites.
    engine.Kill();
    engine.Start();
    EXPECT_EQ(engine.GetSpriteObject(1), nullptr);
    EXPECT_EQ(engine.GetSprite(1), nullptr);
    EXPECT_EQ(engine.GetSprites()->GetNumSprites(), 0);
}

} // namespace
