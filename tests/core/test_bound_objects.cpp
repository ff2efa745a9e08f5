/*
 * Tests how custom objects bind to the screen or a viewport, above or beneath it, and the order
 * they draw in. The fixture starts a TestEngine, makes viewport 1 and registers RecordingType 7.
 * Make creates a type 7 object with the given binding, and Draw renders one frame and returns the
 * logged names in draw order. The tests cover key order and the order of targets within a frame.
 * They also cover bind errors, removal of emptied sublists, rebinding, and deletion of objects
 * along with their viewport.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEngine.h"

// Defined once here; test_engine.cpp uses the same counter.
int RecordingType::created = 0;

namespace {
class BoundObjects : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Start();
        ASSERT_FALSE(engine.CreateViewPort(1, tagRECT{0, 0, 319, 239}, 640, 480).IsError());
        // The type is a local; later objects are created by its ID 7 alone.
        RecordingType type(7, &log, &nextID);
        ASSERT_TRUE(engine.RegisterCustomObjectType(&type));
    }

    RecordingObject *Make(unsigned vp, unsigned level, unsigned layer, int z, bool onTop = true,
                          std::string name = "") {
        DGCustomObjectInitData init(vp, level, layer, z, onTop, true);
        DGCustomObject *o = nullptr;
        DGError e = engine.CreateCustomObject(&o, 7, &init);
        EXPECT_FALSE(e.IsError()) << (e.GetErrorMessage() ? e.GetErrorMessage() : "");
        // Type 7 objects come from RecordingType, so the cast matches; on failure r is null and no
        // name is set.
        auto *r = static_cast<RecordingObject *>(o);
        if (r) r->name = name;
        return r;
    }

    std::vector<std::string> Draw() {
        // Cleared first so the result holds only this frame.
        log.clear();
        EXPECT_FALSE(engine.DrawFrame().IsError());
        return log;
    }

    TestEngine engine;
    std::vector<std::string> log;
    int nextID = 0;
};
} // namespace

TEST_F(BoundObjects, HigherZFirstThenLowerInstanceIDs) {
    Make(1, DGBindOnTop, 0, 5, true, "z5");
    Make(1, DGBindOnTop, 0, 1, true, "z1");
    Make(1, DGBindOnTop, 0, 3, true, "z3");
    EXPECT_EQ(Draw(), (std::vector<std::string>{"z5", "z3", "z1"}));

    // Restarting the counter at 10 gives the next two objects IDs 10 and 11.
    nextID = 10;
    DGCustomObject *all[2];
    for (int i = 0; i < 2; i++)
        all[i] = Make(DGBindBeneath, DGBindOnTop, 0, 0);
    EXPECT_EQ(all[0]->GetInstanceID(), 10);
    // Screen-beneath objects draw before the viewport's three, so only the first two entries are
    // compared; with equal z, ID 10 comes before 11.
    auto order = Draw();
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2),
              (std::vector<std::string>{"10", "11"}));
}

TEST_F(BoundObjects, FrameOrderOfTargets) {
    Make(DGBindOnTop, DGBindOnTop, 0, 0, true, "screen-top");
    Make(DGBindBeneath, DGBindOnTop, 0, 0, true, "screen-beneath");
    Make(1, DGBindOnTop, 0, 0, true, "viewport-top");
    Make(1, DGBindBeneath, 0, 0, true, "viewport-beneath");
    EXPECT_EQ(Draw(), (std::vector<std::string>{"screen-beneath", "viewport-beneath",
                                                "viewport-top", "screen-top"}));
    EXPECT_EQ(engine.GetLastObjectType(), 7);
}

TEST_F(BoundObjects, BindingArgumentsAndQueries) {
    RecordingObject *o = Make(DGBindOnTop, DGBindOnTop, 0, 0);
    EXPECT_EQ(o->GetViewPortID(), -1);
    EXPECT_EQ(o->GetLevelID(), -1);
    EXPECT_EQ(o->GetLayerID(), -1);
    EXPECT_EQ(o->GetViewPort(), nullptr);

    EXPECT_FALSE(o->BindToViewPort(DGBindOnTop, 5));
    DGError e = o->BindToEngine(9, DGBindOnTop, 0);
    ASSERT_TRUE(e.IsError());
    // The level is printed unsigned, so DGBindOnTop shows as 4294967295.
    EXPECT_STREQ(e.GetErrorMessage(), "Failed to Bind Object to Level or Viewport.\n"
                                      "Viewport: 9  Level: 4294967295  Layer: 0");
    // A level that does not exist fails the same way.
    EXPECT_TRUE(o->BindToEngine(DGBindBeneath, 7, 0).IsError());

    ASSERT_FALSE(o->BindToEngine(1, DGBindBeneath, 0).IsError());
    EXPECT_EQ(o->GetViewPortID(), 1);
    // Bound beneath, the level ID reads -2, against -1 for on top.
    EXPECT_EQ(o->GetLevelID(), -2);
    EXPECT_FALSE(o->GetDrawOnTop());
}

TEST_F(BoundObjects, EmptiedListsRemoveThemselves) {
    RecordingObject *a = Make(1, DGBindOnTop, 0, 4);
    DGViewPort *v = engine.GetViewPort(1);
    DGBoundObjectList *top = v->GetObjectsOnTop();
    ASSERT_EQ(top->GetSubLists()->GetCount(), 1);
    // Moving the only object off viewport 1's top list empties its sublist, which removes it,
    // while the engine's top list gains one.
    ASSERT_FALSE(a->BindToEngine(DGBindOnTop, DGBindOnTop, 0).IsError());
    EXPECT_EQ(top->GetSubLists()->GetCount(), 0);
    EXPECT_EQ(engine.GetObjectsOnTop()->GetSubLists()->GetCount(), 1);
}

TEST_F(BoundObjects, SetDrawOnTopMovesBeneathTheLevel) {
    RecordingObject *a = Make(1, DGBindOnTop, 0, 0, true, "a");
    Make(1, DGBindOnTop, 0, 0, true, "b");
    // The object moves to the viewport's beneath list, so it now draws before b.
    a->SetDrawOnTop(false);
    EXPECT_EQ(a->GetLevelID(), -2);
    EXPECT_EQ(engine.GetViewPort(1)->GetObjectsBeneath()->GetSubLists()->GetCount(), 1);
    EXPECT_EQ(Draw(), (std::vector<std::string>{"a", "b"}));
}

namespace {
class ThirdKeyObject : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    int k3 = 0;
    // The third sort key is the only one that differs between the objects here.
    int GetZOrder3() override { return k3; }
};
} // namespace

TEST_F(BoundObjects, RebindFollowsTheThirdKey) {
    ThirdKeyObject a(&engine, 7, 100, &log), b(&engine, 7, 101, &log);
    a.name = "a";
    b.name = "b";
    ASSERT_FALSE(a.BindToEngine(DGBindOnTop, DGBindOnTop, 0).IsError());
    ASSERT_FALSE(b.BindToEngine(DGBindOnTop, DGBindOnTop, 0).IsError());
    EXPECT_EQ(Draw(), (std::vector<std::string>{"a", "b"}));
    // Each key change is followed by Rebind so the object takes its new place; a larger third key
    // draws first, as b with 5 passes a with 2.
    a.k3 = 2;
    a.Rebind(1);
    a.Rebind(2);
    EXPECT_EQ(Draw(), (std::vector<std::string>{"a", "b"}));
    b.k3 = 5;
    b.Rebind(3);
    EXPECT_EQ(Draw(), (std::vector<std::string>{"b", "a"}));
}

TEST_F(BoundObjects, DestroyingATargetDeletesItsObjects) {
    Make(1, DGBindOnTop, 0, 0);
    Make(1, DGBindBeneath, 0, 3);
    ASSERT_EQ(engine.GetCustomObjectList(7)->GetCount(), 2);
    // Deleting the viewport deletes both its objects, above and beneath, from type 7's list; a
    // second delete finds nothing.
    EXPECT_TRUE(engine.DeleteViewPort(1));
    EXPECT_EQ(engine.GetCustomObjectList(7)->GetCount(), 0);
    EXPECT_FALSE(engine.DeleteViewPort(1));
}
