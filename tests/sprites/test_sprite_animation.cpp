// Animation sequences and their playback: frame changes at exact times,
// surplus time carried over, directions, speeds, the end of each sequence
// type, and updates that must end whatever the durations.
#include <gtest/gtest.h>

#include <chrono>

#include "SpriteTestEngine.h"
#include "sprites/DGSpriteAnimInstance.h"

namespace {

// Each test uses a started engine with sprites 1, 2, 3 and 9, and one item on which every sequence
// is created. Sprite 9 is the default that each Sequence gives, and stopped or ended animations
// show it.
class Animation : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Start();
        for (int id : {1, 2, 3, 9})
            ASSERT_TRUE(engine.NewSprite(id, 0, 0, 0, 4, 4, 0, 0));
        item = engine.NewSpriteObject(1, 0)->NewSpriteObjectItem(DGSpriteNoParent, 1, 0);
    }

    // A sequence showing sprites 1, 2, 3 for the given durations; default 9.
    DGSpriteAnimSequence *Sequence(int type, std::vector<int> durations = {100, 50, 100}) {
        // nextSequence gives each call a new sequence ID on the same item. The type is taken as an
        // int so cases can pass unnamed values such as 7.
        auto *s = item->CreateSpriteAnimSequence(nextSequence++, 9,
                                                 static_cast<DGSpriteAnimSequenceType>(type));
        // Frame i shows sprite i % 3 + 1, so the list {-1000, 10} shows sprites 1 and 2.
        for (size_t i = 0; i < durations.size(); i++)
            EXPECT_TRUE(s->AppendAnimFrame(int(i % 3) + 1, durations[i]));
        return s;
    }

    void At(unsigned t, DGSpriteAnimInstance &a) {
        engine.SetTime(t);
        a.Update();
    }

    SpriteTestEngine engine;
    DGSpriteObjectItem *item = nullptr;
    int nextSequence = 0;
};

// With durations 100, 50 and 100, one pass is 250, and a frame changes exactly when its time is
// used up: 99 shows 1 and 100 shows 2. Backwards starts on the last frame. Double speed halves
// each boundary, to 50, 75 and 125. A once sequence stops after 250 and shows 9.
TEST_F(Animation, FramesChangeWhenTheirTimeIsUsedUp) {
    struct Case {
        const char *what;
        int type;
        int direction;
        float speed;
        std::vector<std::pair<unsigned, int>> shown; // time, sprite shown after the update
        bool runningAtEnd;
    } cases[] = {
        {"loop", 0, 0, 1.0f, {{99, 1}, {100, 2}, {150, 3}, {249, 3}, {250, 1}}, true},
        {"once", 1, 0, 1.0f, {{99, 1}, {150, 3}, {250, 9}, {400, 9}}, false},
        {"backwards", 0, 1, 1.0f, {{0, 3}, {100, 2}, {150, 1}, {250, 3}}, true},
        {"double speed", 0, 0, 2.0f, {{49, 1}, {50, 2}, {75, 3}, {125, 1}}, true},
        {"speed 0 holds the frame", 0, 0, 0.0f, {{1000, 1}, {2000000000, 1}}, true},
    };
    for (auto const &c : cases) {
        engine.SetTime(0);
        DGSpriteAnimInstance a(&engine, Sequence(c.type));
        EXPECT_EQ(a.GetCurrentSpriteID(), 9) << c.what << ": stopped shows the default";
        a.SetDirection(static_cast<DGSpriteAnimSequenceDirection>(c.direction));
        a.SetSpeed(c.speed);
        a.Run(0);
        for (auto const &[t, sprite] : c.shown) {
            At(t, a);
            EXPECT_EQ(a.GetCurrentSpriteID(), sprite) << c.what << " at " << t;
        }
        EXPECT_EQ(a.IsRunning(), c.runningAtEnd) << c.what;
    }
}

TEST_F(Animation, OneLongUpdatePassesSeveralFrames) {
    engine.SetTime(0);
    DGSpriteAnimInstance a(&engine, Sequence(0));
    a.Run(0);
    // 260 is one pass of 250 plus 10, so frame 0 is current again with 10 of its time used.
    At(260, a);
    EXPECT_EQ(a.GetCurrentIndex(), 0);
    EXPECT_EQ(a.GetElapsed(), 10);

    // Run(30) at 100 plays as if started at 70.
    engine.SetTime(100);
    DGSpriteAnimInstance b(&engine, Sequence(0));
    // Run(30) counts 30 as already elapsed, so frame 0 ends 70 later, at 170, and 169 still shows
    // it.
    b.Run(30);
    EXPECT_EQ(b.GetElapsed(), 30);
    At(169, b);
    EXPECT_EQ(b.GetCurrentIndex(), 0);
    At(170, b);
    EXPECT_EQ(b.GetCurrentIndex(), 1);

    b.SetSpeed(2.0f);
    EXPECT_FLOAT_EQ(b.GetSpeed(), 2.0f);
    EXPECT_EQ(b.GetSequenceLength(), 125);
    b.Stop();
    EXPECT_FALSE(b.IsRunning());
    EXPECT_EQ(b.GetCurrentSpriteID(), 9);
}

// A pass of 1, 2 and 3 lasts 6, so the remainders are 3, 0 and 2. a takes the whole jump in one
// update, b goes only the remainder from 0, and both must agree. a's update must also finish
// within a second of wall time.
TEST_F(Animation, HugeJumpsInTimeLandWhereSmallOnesDo) {
    // One pass is 6 units; a jump of two billion lands where its remainder does.
    for (unsigned big : {2000000001u, 1999999998u, 2000000000u}) {
        engine.SetTime(0);
        DGSpriteAnimInstance a(&engine, Sequence(0, {1, 2, 3})), b(&engine, Sequence(0, {1, 2, 3}));
        a.Run(0);
        b.Run(0);
        auto start = std::chrono::steady_clock::now();
        At(big, a);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        engine.SetTime(0);
        b.Update();
        At(big % 6, b);
        EXPECT_EQ(a.GetCurrentIndex(), b.GetCurrentIndex()) << big;
        EXPECT_EQ(a.GetElapsed(), b.GetElapsed()) << big;
    }
}

// Every update at 5, 1000 and 100000 must return. The loop cases are expected still to run, while
// types 7, 3 and type 2 run backwards are expected to have stopped on the default 9. Every case
// must keep a frame and a sprite.
TEST_F(Animation, UpdatesEndWhenNoFrameTakesTime) {
    struct Case {
        const char *what;
        int type;
        std::vector<int> durations;
        float speed;
        bool runningAtEnd;
    } cases[] = {
        {"zero durations", 0, {0, 0, 0}, 1.0f, true},
        {"negative durations", 0, {-5, 0, -100}, 1.0f, true},
        {"short frames at a huge speed", 0, {100, 50, 100}, 1e9f, true},
        {"a negative frame beside a real one", 0, {-1000, 10}, 1.0f, true},
        {"type without an end of its own", 7, {10, 10, 10}, 1.0f, false},
        {"type 2 backwards", 2, {10, 10, 10}, 1.0f, false},
        {"zero durations of a type without an end", 3, {0, 0}, 1.0f, false},
    };
    for (auto const &c : cases) {
        engine.SetTime(0);
        DGSpriteAnimInstance a(&engine, Sequence(c.type, c.durations));
        if (c.type == 2) a.SetDirection(DGSpriteAnimSequenceBackward);
        a.SetSpeed(c.speed);
        a.Run(0);
        for (unsigned t : {5u, 1000u, 100000u})
            At(t, a);
        EXPECT_EQ(a.IsRunning(), c.runningAtEnd) << c.what;
        ASSERT_NE(a.GetCurrentFrame(), nullptr) << c.what;
        EXPECT_NE(a.GetCurrentSprite(), nullptr) << c.what;
        if (!c.runningAtEnd) {
            EXPECT_EQ(a.GetCurrentSpriteID(), 9) << c.what;
        }
    }
}

TEST_F(Animation, ARunThatEndsAtOnceShowsTheDefaultFrame) {
    engine.SetTime(1000);
    DGSpriteAnimInstance a(&engine, Sequence(1));
    // A once sequence lasts 250, so Run(500) starts past its end; it stops at once and shows the
    // default.
    a.Run(500);
    EXPECT_FALSE(a.IsRunning());
    EXPECT_EQ(a.GetCurrentSpriteID(), 9);

    // A copy of a stopped animation shows the default frame too.
    DGSpriteAnimSequence *s = Sequence(0);
    DGSpriteAnimInstance running(&engine, s), copy(&engine, s);
    running.Run(120);
    running.Stop();
    copy.Duplicate(&running);
    EXPECT_EQ(copy.GetCurrentSpriteID(), 9);
    // 120 passes frame 0's 100, leaving frame 1 (sprite 2) with 20 used. Duplicate copies the
    // index, the sprite and the elapsed time.
    running.Run(120);
    copy.Duplicate(&running);
    EXPECT_EQ(copy.GetCurrentIndex(), 1);
    EXPECT_EQ(copy.GetCurrentSpriteID(), 2);
    EXPECT_EQ(copy.GetElapsed(), 20);
}

// Sequence 50 has no frames: index 7 yields the default frame, and an adjustment only takes when
// aimed at DGSpriteAnimDefaultFrame. Child 5, never set, reads 0.
TEST_F(Animation, DefaultFramesAndChildAdjustments) {
    DGSpriteAnimSequence *s = item->CreateSpriteAnimSequence(50, 1, DGSpriteAnimSequenceLoop);
    EXPECT_EQ(s->GetAnimFrame(7), s->GetDefaultSpriteFrame());
    EXPECT_EQ(s->GetNumAnimFrames(), 0);
    EXPECT_EQ(s->GetSequenceLength(), 0);
    EXPECT_FALSE(s->SetAnimFrameChildCoordAdj(0, 4, DGPointInt(3, -2))) << "no frame list";
    EXPECT_TRUE(s->SetAnimFrameChildCoordAdj(DGSpriteAnimDefaultFrame, 4, DGPointInt(3, -2)));
    DGPointInt adj = s->GetDefaultSpriteFrame()->GetChildSOICoordAdj(4);
    EXPECT_EQ(adj.x, 3);
    EXPECT_EQ(adj.y, -2);
    EXPECT_EQ(s->GetDefaultSpriteFrame()->GetChildSOICoordAdj(5).x, 0);

    // A new default sprite keeps the frame an animation is showing valid.
    DGSpriteAnimInstance a(&engine, s);
    // The unstarted instance shows the default and follows its change to 2. Child 4's adjustment
    // does not carry over to the new default frame.
    ASSERT_TRUE(s->SetDefaultSprite(2));
    EXPECT_EQ(a.GetCurrentSpriteID(), 2);
    EXPECT_EQ(a.GetCurrentCoordAdj(4).x, 0) << "the new default frame has no adjustments";
    EXPECT_FALSE(s->SetDefaultSprite(77));
    EXPECT_EQ(s->GetDefaultSpriteID(), 2);
}

} // namespace
