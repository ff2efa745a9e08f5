/*
 * Drives the engine's world layer end to end. The layer covers tile sets, tiles and their
 * animation, levels built, edited, saved and reloaded, and viewport binding. It also covers
 * cameras and parallax, interpolation between steps, and the draw order of bound custom objects. A
 * fixture starts a test engine and writes a 20-tile set, which it loads under ID 1 with internal
 * ID 40. Most tests then build level 5 (internal ID 9) and bind it to viewport 1 through
 * MakeLevel. They advance time with Step before reading per-layer camera state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestEngine.h"
#include "WorldFiles.h"
#include "core/DGLayer.h"
#include "formats/DLevel.h"

namespace {

std::string Msg(DGError const &e) {
    // Errors without a message read as an empty string, so comparisons never touch a null pointer.
    return e.GetErrorMessage() ? e.GetErrorMessage() : "";
}

class World : public ::testing::Test {
protected:
    void SetUp() override {
        engine.Start();
        tileFile = dir.File("tiles.dts");
        ASSERT_TRUE(WriteTileSet(tileFile, 40, 20));
        ASSERT_FALSE(engine.LoadTileSet(tileFile.data(), 1).IsError());
    }

    // A level of `layers` layers of w x h 16-pixel tiles shown in viewport 1.
    DGLevel *MakeLevel(int w, int h, int layers, int vpWidth = 320, int vpHeight = 240) {
        // Arguments follow the calls below: internal level ID 9, tile set internal ID 40, the size
        // in tiles, the layer count, and engine level ID 5.
        DGError e = engine.NewLevel(9, 40, w, h, layers, 5);
        EXPECT_FALSE(e.IsError()) << Msg(e);
        EXPECT_FALSE(
            engine.CreateViewPort(1, tagRECT{0, 0, vpWidth - 1, vpHeight - 1}, 640, 480).IsError());
        EXPECT_FALSE(engine.SetViewPortLevel(1, 5).IsError());
        return engine.GetLevel(5);
    }

    // Runs one simulation step and one frame at the given fraction.
    void Step(float amount) {
        // Advances the engine clock by 10 ticks so UpdateFrame runs a simulation step. Interpolate
        // then blends the previous and current positions by the given amount.
        engine.SetTime(engine.GetTickCount() + 10);
        engine.UpdateFrame();
        engine.Interpolate(amount);
    }

    TestEngine engine;
    ScratchDir dir;
    std::string tileFile;
};

} // namespace

TEST_F(World, TileSetLoadChecks) {
    DGTileSet *ts = engine.GetTileSet(1);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->GetInternalID(), 40);
    EXPECT_EQ(engine.GetTileSetInternal(40), ts);
    EXPECT_EQ(ts->GetNumTiles(), 20);
    EXPECT_EQ(ts->GetTileWidth(), 16);
    EXPECT_EQ(ts->GetMaskRowSize(), 2);
    // A 16 x 16 tile needs 16 bytes per pixel of width in this count, so 64 items take 64*16.
    EXPECT_EQ(ts->GetNeededMemorySize(64), 64 * 16);

    // The same file is rejected as already loaded before the ID or the file is examined.
    EXPECT_EQ(Msg(engine.LoadTileSet(tileFile.data(), 2)), "Tileset Already Loaded");
    std::string missing = dir.File("missing.dts");
    // The ID check comes before opening, so a missing file under a used ID reports the ID.
    EXPECT_EQ(Msg(engine.LoadTileSet(missing.data(), 1)), "Tileset ID Already In Use");
    EXPECT_EQ(Msg(engine.LoadTileSet(missing.data(), 2)), "Could Not Open Tilset File For Peeking");
    std::string junk = dir.File("junk.dts");
    FILE *f = fopen(junk.c_str(), "wb");
    fputs("not a tile set", f);
    fclose(f);
    EXPECT_EQ(Msg(engine.LoadTileSet(junk.data(), 2)), "Peek at Tileset Failed");

    // A file whose header peeks fine but whose body is cut short.
    std::string cut = dir.File("cut.dts");
    ASSERT_TRUE(WriteTileSet(cut, 41, 3));
    // Cutting to 60 bytes keeps the header, which peeks fine, but loses the body.
    ASSERT_EQ(truncate(cut.c_str(), 60), 0);
    DGError e = engine.LoadTileSet(cut.data(), 2);
    EXPECT_EQ(Msg(e), "Tileset File");
    EXPECT_EQ(e.GetErrorType(), DGErrorInitialization);
    // A failed body read leaves no tile set registered under the requested ID.
    EXPECT_EQ(engine.GetTileSet(2), nullptr);

    EXPECT_EQ(Msg(engine.FreeTileSet(7)), "Couldn't Free Tileset");
    EXPECT_FALSE(engine.FreeTileSet(1).IsError());
    EXPECT_EQ(engine.GetTileSet(1), nullptr);
}

TEST(Tiles, SolidityMaskUnpacksMostSignificantBitFirst) {
    // Two bytes per row for a 10-pixel row, read most significant bit first. In row 0, 0xC0 sets
    // pixels 0 and 1, and 0x40 in the second byte sets pixel 8+1 = 9.
    unsigned char packed[2 * 2] = {0xC0, 0x40, 0x00, 0x00};
    DGTile t(3, packed, 2, 10, 2);
    ASSERT_NE(t.GetSolidityMask(), nullptr);
    std::vector<int> solid;
    for (int x = 0; x < 10; x++)
        if (t.GetSolidityMask()[x]) solid.push_back(x);
    EXPECT_EQ(solid, (std::vector<int>{0, 1, 9}));
    EXPECT_TRUE(t.IsSolid());
    // The first constructor argument is the stored solidity value.
    EXPECT_EQ(t.GetSolidity(), 3);

    unsigned char empty[4] = {0, 0, 0, 0};
    DGTile clear(0, empty, 2, 10, 2);
    EXPECT_FALSE(clear.IsSolid());
    ASSERT_NE(clear.GetSolidityMask(), nullptr);
    EXPECT_EQ(clear.GetSolidityMask()[9], 0);
    // A default tile has no mask at all, rather than an empty one.
    DGTile none;
    EXPECT_EQ(none.GetSolidityMask(), nullptr);
}

TEST_F(World, TileAnimation) {
    DGTileSet *ts = engine.GetTileSet(1);
    DGTileAnimSequence *s = ts->AddAnimSequence();
    s->Add(DGTileAnimTile(5, 0));   // no duration: ignored
    s->Add(DGTileAnimTile(99, 10)); // no such tile: ignored
    EXPECT_EQ(s->GetNumFrames(), 0);
    // An empty sequence answers 0xFFFF for any time.
    EXPECT_EQ(s->GetTileID(0), 0xFFFF);
    s->Add(DGTileAnimTile(5, 100));
    s->Add(DGTileAnimTile(6, 50));
    struct {
        unsigned time, tile;
    } cases[] = {{0, 5}, {100, 5}, {101, 6}, {150, 5}, {151, 5}, {251, 6}};
    for (auto c : cases)
        EXPECT_EQ(s->GetTileID(c.time), c.tile) << c.time;
    // Adding a frame links the first tile back to its sequence.
    EXPECT_EQ(ts->GetTile(5)->GetAnimSequence(), s);
    EXPECT_EQ(s->GetTile(101), ts->GetTile(6));

    DGTileAnimSequence *other = ts->AddAnimSequence();
    other->Add(DGTileAnimTile(5, 10)); // tile 5 already starts a sequence
    EXPECT_EQ(other->GetNumFrames(), 0);
}

TEST_F(World, NewEditSaveLoadRoundTrip) {
    // Each bad argument gets its own message: zero width, an unknown tile set, a negative ID and a
    // negative layer count.
    EXPECT_EQ(Msg(engine.NewLevel(9, 40, 0, 8, 2, 5)), "Invalid Level Dimensions");
    EXPECT_EQ(Msg(engine.NewLevel(9, 77, 8, 8, 2, 5)), "Invalid Tile Set ID");
    EXPECT_EQ(Msg(engine.NewLevel(-1, 40, 8, 8, 2, 5)), "Invalid Level ID");
    EXPECT_EQ(Msg(engine.NewLevel(9, 40, 8, 8, -3, 5)), "Invalid Level Layer Count");

    ASSERT_FALSE(engine.NewLevel(9, 40, 12, 10, 3, 5).IsError());
    DGLevel *l = engine.GetLevel(5);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetInternalID(), 9);
    EXPECT_EQ(l->GetNumLayers(), 3);
    EXPECT_TRUE(l->SetTileXYID(3, 4, 17, 1));
    // The set has 20 tiles, IDs 0..19, so 20 is refused.
    EXPECT_FALSE(l->SetTileXYID(3, 4, 20, 1)); // beyond the tile set
    DGLayer *layer = l->GetLayer(2);
    layer->SetScrollTypeX(2);
    layer->SetRelativeOffset(DPoint(5, -7));
    EXPECT_TRUE(layer->SetTileSettingsFlag(1, 1, DTileMirrorX, true));
    l->SetPrimaryLayer(1);
    l->SetInitialCameraPos(tagPOINT{2, 3});

    std::string file = dir.File("level.dlv");
    ASSERT_FALSE(engine.SaveLevel(file.data(), 0).IsError());
    // Index 1 names no level, since only one exists.
    EXPECT_EQ(Msg(engine.SaveLevel(file.data(), 1)), "Desired Level Not Found");

    FILE *f = fopen(file.c_str(), "rb");
    // Reads only the tile set IDs from the file's header. The caller owns and deletes the returned
    // vector.
    DTVector<int> *needed = DLevel::PeekAtNeededTileSetIDs(f);
    fclose(f);
    ASSERT_NE(needed, nullptr);
    ASSERT_EQ(needed->GetCount(), 1);
    EXPECT_EQ((*needed)[0], 40);
    delete needed;

    EXPECT_FALSE(engine.FreeLevel(5).IsError());
    EXPECT_EQ(Msg(engine.FreeLevel(5)), "Couldn't Free Level");
    ASSERT_FALSE(engine.LoadLevel(file.data(), 6).IsError());
    DGLevel *back = engine.GetLevel(6);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetNumLayers(), 3);
    EXPECT_EQ(back->GetTileXYID(3, 4, 1), 17);
    // Cells never set read back as 0xFFFF, the empty tile.
    EXPECT_EQ(back->GetTileXYID(3, 4, 0), 0xFFFF);
    EXPECT_EQ(back->GetLayer(2)->GetScrollTypeX(), 2);
    EXPECT_EQ(back->GetLayer(2)->GetRelativeOffset().y, -7.0f);
    EXPECT_TRUE(back->GetLayer(2)->GetTileSettingsFlag(1, 1, DTileMirrorX));
    EXPECT_EQ(back->GetPrimaryLayer(), 1);
    EXPECT_EQ(back->GetLayerPrimary(), back->GetLayer(1));
    EXPECT_EQ(back->GetInitialCameraPos().y, 3);

    // Loading needs exactly the tile sets the file names.
    engine.FreeLevel(6);
    engine.FreeTileSet(1);
    DGError e = engine.LoadLevel(file.data(), 6);
    // With tile set 40 freed, the file's reference cannot be resolved, and that is reported as
    // corruption.
    EXPECT_EQ(Msg(e), "Failure while loading level '" + file + "'.\nCause: File appears corrupt.");
    std::string missing = dir.File("none.dlv");
    EXPECT_EQ(Msg(engine.LoadLevel(missing.data(), 6)),
              "Failure while loading level '" + missing + "'.\nCause: Could not open file.");
}

TEST_F(World, FailedSaveKeepsThePreviousFile) {
    ASSERT_FALSE(engine.NewLevel(9, 40, 8, 8, 1, 5).IsError());
    DGLevel *l = engine.GetLevel(5);
    std::string file = dir.File("keep.dlv");
    ASSERT_FALSE(engine.SaveLevel(file.data(), 0).IsError());
    FILE *f = fopen(file.c_str(), "rb");
    std::vector<char> before(4096);
    before.resize(fread(before.data(), 1, before.size(), f));
    fclose(f);

    // A model that no longer knows its layer's tile set cannot be written.
    ASSERT_TRUE(l->GetFileModel()->RemoveTileSet(40));
    DGError e = engine.SaveLevel(file.data(), 0);
    EXPECT_EQ(Msg(e), "Failure while saving level '" + file + "'.\nCause: Corrupt data.");
    f = fopen(file.c_str(), "rb");
    std::vector<char> after(4096);
    after.resize(fread(after.data(), 1, after.size(), f));
    fclose(f);
    // The failed save must leave the earlier file's bytes unchanged.
    EXPECT_EQ(before, after);
    std::string dirty = "ls " + dir.path + " | grep -v -e keep.dlv -e tiles.dts";
    // grep -v exits nonzero when no other name is listed, so a zero exit means a stray file was
    // left behind.
    EXPECT_NE(system(dirty.c_str()), 0) << "temporary file left behind";

    std::string noFolder = dir.File("no/such/folder.dlv");
    EXPECT_EQ(Msg(engine.SaveLevel(noFolder.data(), 0)),
              "Failure while saving level '" + noFolder + "'.\nCause: Could not create file.");
}

TEST_F(World, LayerListEditing) {
    DGLevel *l = MakeLevel(8, 8, 3);
    DGLayer *first = l->GetLayer(0);
    // Moving a layer onto itself is refused. So is a target past the layer count; 3 means after
    // the last layer.
    EXPECT_FALSE(l->MoveLayer(1, 1));
    EXPECT_FALSE(l->MoveLayer(0, 4));
    // Moving layer 0 to position 3 places it last, at index 2, and renumbers the others.
    EXPECT_TRUE(l->MoveLayer(0, 3));
    EXPECT_EQ(l->GetLayer(2), first);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(l->GetLayer(i)->GetIndex(), i);

    EXPECT_TRUE(l->InsertLayer(1, 40, 4, 5));
    EXPECT_EQ(l->GetNumLayers(), 4);
    EXPECT_EQ(l->GetLayer(1)->GetWidth(), 4u);
    // A layer inserted into a level that is already shown gets state for the bound viewport at
    // once.
    EXPECT_NE(l->GetLayer(1)->GetViewPortState(engine.GetViewPort(1)), nullptr);
    EXPECT_FALSE(l->InsertLayer(9, 40, 4, 5));
    // Position 9 is past the end, and 77 is not a loaded tile set.
    EXPECT_FALSE(l->InsertLayer(0, 77, 4, 5));

    EXPECT_TRUE(l->SetTileXYID(0, 0, 3, 1));
    // The copy goes in at position 0, so the source shifts from 1 to 2.
    EXPECT_TRUE(l->CopyLayer(1, 0));
    EXPECT_EQ(l->GetTileXYID(0, 0, 0), 3);
    EXPECT_TRUE(l->GetLayer(0)->ChangeDimensions(2, 2));
    EXPECT_EQ(l->GetLayer(2)->GetWidth(), 4u); // the source, now after the copy, is untouched
    EXPECT_TRUE(l->DeleteLayer(0));
    EXPECT_EQ(l->GetNumLayers(), 4);
    // The file model's layer list stays in step with the level's.
    EXPECT_EQ(l->GetFileModel()->GetLayers()->GetNumLayers(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(l->GetLayer(i)->GetIndex(), i);

    l->SetPrimaryLayer(5);
    // An out-of-range primary index is ignored, leaving 0.
    EXPECT_EQ(l->GetPrimaryLayer(), 0);
    // Deleting the primary layer leaves the primary index on the layer now there.
    EXPECT_TRUE(l->DeleteLayer(0));
    EXPECT_EQ(l->GetLayerPrimary(), l->GetLayer(0));
}

TEST_F(World, ViewPortBindingCounts) {
    DGLevel *l = MakeLevel(8, 8, 2);
    // MakeLevel already bound the level once, so this bind is counted as the second.
    EXPECT_FALSE(l->BindToViewPort(1).IsError()); // second binding
    EXPECT_EQ(l->GetBindingCount(1), 2);
    EXPECT_FALSE(l->UnbindFromViewPort(1).IsError());
    // State stays while any binding remains; it goes only when the count reaches zero.
    EXPECT_NE(l->GetLayer(0)->GetViewPortState(engine.GetViewPort(1)), nullptr);
    EXPECT_FALSE(l->UnbindFromViewPort(1).IsError());
    EXPECT_EQ(l->GetLayer(0)->GetViewPortState(engine.GetViewPort(1)), nullptr);
    // Unbinding with no binding left is an error, not a no-op.
    EXPECT_EQ(Msg(l->UnbindFromViewPort(1)), "Level Not Bound to Target Viewport");

    // A failed switch leaves the viewport with no level and the old one unbound.
    ASSERT_FALSE(engine.SetViewPortLevel(1, 5).IsError());
    EXPECT_EQ(Msg(engine.SetViewPortLevel(1, 77)), "Viewport Level ID Invalid");
    EXPECT_EQ(engine.GetViewPort(1)->GetLevel(), nullptr);
    EXPECT_EQ(l->GetBindingCount(1), 0);

    // Deleting a viewport releases its binding, so the layers keep no state
    // pointing at it.
    ASSERT_FALSE(engine.SetViewPortLevel(1, 5).IsError());
    DGViewPort *gone = engine.GetViewPort(1);
    EXPECT_TRUE(engine.DeleteViewPort(1));
    EXPECT_EQ(l->GetBindingCount(1), 0);
    EXPECT_EQ(l->GetLayer(0)->GetViewPortState(gone), nullptr);

    // Freeing a level clears the viewports that showed it.
    ASSERT_FALSE(engine.CreateViewPort(1, tagRECT{0, 0, 99, 99}, 640, 480).IsError());
    ASSERT_FALSE(engine.SetViewPortLevel(1, 5).IsError());
    // Freeing level 5 must clear the new viewport's reference to it.
    engine.FreeLevel(5);
    EXPECT_EQ(engine.GetViewPort(1)->GetLevel(), nullptr);
}

TEST_F(World, CameraConfinement) {
    // 1000/16+1 = 63 tiles, 1008 pixels wide, and 20 rows, 320 pixels high.
    MakeLevel(1000 / 16 + 1, 20, 1); // 1008 pixels wide
    DGViewPort *v = engine.GetViewPort(1);
    engine.GetLevel(5)->SetWrapping(false, false);
    EXPECT_TRUE(engine.ScrollLevel(1, 2000, 0));
    // Without wrapping, the camera stops where the 320-pixel view meets the right edge: 1008-320 =
    // 688.
    EXPECT_DOUBLE_EQ(v->GetCameraX(), 1008 - 320);
    EXPECT_TRUE(engine.ScrollLevel(1, -5000, 0));
    EXPECT_DOUBLE_EQ(v->GetCameraX(), 0);
    EXPECT_TRUE(engine.SetCameraPos(1, 0, 500));
    // Vertically the limit is 320-240 = 80.
    EXPECT_DOUBLE_EQ(v->GetCameraY(), 320 - 240);

    engine.GetLevel(5)->SetWrapping(true, false);
    EXPECT_TRUE(engine.SetCameraPos(1, -50, 0));
    // With horizontal wrapping the camera is not clamped, so a negative position stays.
    EXPECT_DOUBLE_EQ(v->GetCameraX(), -50);

    // A level narrower than the viewport sits at a negative camera.
    ASSERT_FALSE(engine.NewLevel(10, 40, 200 / 16 + 1, 20, 1, 6).IsError()); // 208 wide
    ASSERT_FALSE(engine.SetViewPortLevel(1, 6).IsError());
    engine.GetLevel(6)->SetWrapping(false, false);
    EXPECT_TRUE(engine.SetCameraPos(1, 0, 0));
    // The level is held at 208-320 = -112, so the camera sits to the left of the map's origin.
    EXPECT_DOUBLE_EQ(v->GetCameraX(), 208 - 320);
    // Switching the viewport to level 6 drops level 5's binding.
    EXPECT_EQ(engine.GetLevel(5)->GetBindingCount(1), 0);
}

TEST_F(World, ParallaxAndConstantScroll) {
    // Primary 1280 pixels wide; layer 1 is 640 wide with scroll type 2,
    // layer 2 scrolls at constant speed 500.
    ASSERT_FALSE(engine.NewLevel(9, 40, 80, 20, 3, 5).IsError());
    DGLevel *l = engine.GetLevel(5);
    // Halving layer 1's width to 40 tiles (640 pixels) sets up the parallax ratio.
    ASSERT_TRUE(l->GetLayer(1)->ChangeDimensions(40, 20));
    l->GetLayer(1)->SetScrollTypeX(2);
    l->GetLayer(2)->SetScrollTypeX(3);
    l->GetLayer(2)->SetConstantScroll(DPoint(500, 0));
    l->GetLayer(2)->SetRelativeOffsetY(3.5);
    ASSERT_FALSE(engine.CreateViewPort(1, tagRECT{0, 0, 319, 239}, 640, 480).IsError());
    ASSERT_FALSE(engine.SetViewPortLevel(1, 5).IsError());
    engine.SetCameraPos(1, 480, 0);
    Step(1.0f);
    EXPECT_DOUBLE_EQ(l->GetLayer(0)->GetCameraPos().x, 480);
    // The type-2 layer scrolls in proportion to spare width: 480*(640-320)/(1280-320) = 160.
    EXPECT_DOUBLE_EQ(l->GetLayer(1)->GetCameraPos().x, 160);
    EXPECT_DOUBLE_EQ(l->GetLayer(2)->GetCameraPos().x, 240);
    // The relative Y offset appears directly in the layer's camera Y.
    EXPECT_DOUBLE_EQ(l->GetLayer(2)->GetCameraPos().y, 3.5);

    // A primary layer exactly as wide as the viewport leaves a type-2 layer at 0.
    ASSERT_TRUE(l->GetLayer(0)->ChangeDimensions(20, 20));
    Step(1.0f);
    EXPECT_DOUBLE_EQ(l->GetLayer(1)->GetCameraPos().x, 0);
}

TEST_F(World, NegativeCameraView) {
    DGLevel *l = MakeLevel(20, 20, 1);
    DGLayer *layer = l->GetLayer(0);
    ASSERT_TRUE(engine.SetCameraPos(1, -1, 0)); // wrapping: not confined
    Step(1.0f);
    DGLayerState *s = layer->GetState();
    // Camera X -1 lies in column -1, 15 pixels into that 16-pixel tile. In the 320-pixel wrapped
    // layer it becomes pixel 319 and column 19, drawn starting at -15.
    EXPECT_EQ(s->firstColumn, -1);
    EXPECT_EQ(s->tileOffsetX, 15);
    EXPECT_EQ(s->pixelViewLeft, 320 - 1);
    EXPECT_EQ(s->wrappedFirstColumn, 19);
    EXPECT_EQ(s->lastColumn, 19);
    EXPECT_EQ(s->drawX, -15);
    EXPECT_EQ(s->firstCell, layer->GetTileMap() + 19);
    // Column 19 ends its row, so drawing must split at the seam, and the columns are not
    // contiguous.
    EXPECT_EQ(s->rowEnd, s->firstCell + 1);
    EXPECT_FALSE(s->columnsUnsplit);

    // DGWrapMod always returns a remainder in 0..n-1, even for negative values.
    EXPECT_EQ(DGWrapMod(-1, 10), 9);
    EXPECT_EQ(DGWrapMod(-10, 10), 0);
    EXPECT_EQ(DGWrapMod(-11, 10), 9);
    EXPECT_EQ(DGWrapMod(25, 10), 5);
    EXPECT_TRUE(layer->SetTileID(19, 0, 4));
    // Column -1 wraps to column 19.
    EXPECT_EQ(layer->GetTileID(-1, 0), 4);
}

TEST_F(World, DistancesAndViewportizing) {
    ASSERT_FALSE(engine.NewLevel(9, 40, 40, 20, 1, 5).IsError()); // 640 pixels wide
    DGLayer *layer = engine.GetLevel(5)->GetLayer(0);
    // The layer is 640 wide and wrapping, so going from 10 to 630 the other way round is shorter:
    // -20.
    EXPECT_EQ(layer->ComputeXDistance(10, 630), -20);
    EXPECT_EQ(layer->ComputeXDistance(630, 10), 20);
    layer->SetWrapping(false, false);
    EXPECT_EQ(layer->ComputeXDistance(10, 630), 620);
    layer->SetWrapping(true, true);

    ASSERT_FALSE(engine.CreateViewPort(1, tagRECT{0, 0, 99, 99}, 640, 480).IsError());
    ASSERT_FALSE(engine.SetViewPortLevel(1, 5).IsError());
    engine.SetCameraPos(1, 600, 0);
    Step(1.0f);
    // The camera is at 600 and the view is 100 wide. 610 maps to 10. 20 wraps past the seam to
    // 20+640-600 = 60.
    EXPECT_EQ(layer->ViewportizeX(610, 8), 10);
    EXPECT_EQ(layer->ViewportizeX(20, 8), 60);  // across the seam
    // X 596 with width 8 still reaches 604, so it is placed at -4 instead of being culled.
    EXPECT_EQ(layer->ViewportizeX(596, 8), -4); // just left of the view, still overlapping
    EXPECT_DOUBLE_EQ(layer->ViewportizeX(20.5, 8.0), 60.5);
}

TEST_F(World, CameraJumpsAreNotInterpolatedScrollsAre) {
    DGLevel *l = MakeLevel(100, 20, 1);
    DGLayer *layer = l->GetLayer(0);
    Step(0.0f);
    // SetCameraPos is a jump. Every interpolation amount gives the new position, with no blend
    // from the old one.
    ASSERT_TRUE(engine.SetCameraPos(1, 200, 0));
    for (float a : {0.0f, 0.5f, 1.0f}) {
        engine.Interpolate(a);
        EXPECT_DOUBLE_EQ(layer->GetCameraPos().x, 200) << a;
    }
    Step(0.0f);
    ASSERT_TRUE(engine.ScrollLevel(1, 100, 0));
    engine.SetTime(engine.GetTickCount() + 10);
    engine.UpdateFrame();
    engine.Interpolate(0.25f);
    // A scroll blends from 200 to 300, so 0.25 gives 225.
    EXPECT_DOUBLE_EQ(layer->GetCameraPos().x, 225);
    engine.Interpolate(1.0f);
    EXPECT_DOUBLE_EQ(layer->GetCameraPos().x, 300);
}

TEST_F(World, AnimatedTilesResolveAtEngineTime) {
    DGLevel *l = MakeLevel(8, 8, 1);
    DGTileSet *ts = engine.GetTileSet(1);
    DGTileAnimSequence *s = ts->AddAnimSequence();
    s->Add(DGTileAnimTile(5, 100));
    s->Add(DGTileAnimTile(6, 100));
    struct Probe : DGLayer {
        using DGLayer::ComputeActualTile;
    };
    auto *layer = static_cast<Probe *>(l->GetLayer(0));
    // With two 100-tick frames, time 150 falls in tile 6's frame.
    engine.SetTime(150);
    unsigned short id = 5;
    EXPECT_EQ(layer->ComputeActualTile(ts->GetTile(5), &id), ts->GetTile(6));
    // The resolved ID is written back through the pointer when one is given.
    EXPECT_EQ(id, 6);
    // A tile without a sequence resolves to itself, and a null out-pointer is accepted.
    EXPECT_EQ(layer->ComputeActualTile(ts->GetTile(3), nullptr), ts->GetTile(3));
    EXPECT_EQ(layer->ComputeActualTile(nullptr, nullptr), nullptr);
}

TEST_F(World, TileQueriesThroughTheViewPort) {
    DGLevel *l = MakeLevel(20, 20, 1);
    ASSERT_FALSE(engine.CreateViewPort(2, tagRECT{100, 50, 419, 289}, 640, 480).IsError());
    ASSERT_FALSE(engine.SetViewPortLevel(2, 5).IsError());
    ASSERT_TRUE(l->SetTileXYID(2, 1, 7, 0));
    engine.SetCameraPos(2, 16, 0);
    Step(1.0f);
    DGViewPort *v = engine.GetViewPort(2);
    int tx = -1, ty = -1;
    // Screen (120, 67) is (20, 17) in the view at (100, 50). Adding camera X 16 gives level pixel
    // (36, 17), which is tile (2, 1).
    EXPECT_EQ(v->GetTileID(100 + 20, 50 + 17, 0, &tx, &ty), 7);
    EXPECT_EQ(tx, 2);
    EXPECT_EQ(ty, 1);
    EXPECT_EQ(v->GetTileID(99, 60, 0, &tx, &ty), 0xFFFF); // left of the rectangle
    // The view's corner maps to level pixel (16, 0), so tile (1, 0) is set.
    EXPECT_TRUE(v->SetTileID(100, 50, 9, 0));
    EXPECT_EQ(v->GetTileXYID(1, 0, 0), 9);
    // Layer 3 does not exist, so the result is the empty ID.
    EXPECT_EQ(v->GetTileXYID(1, 0, 3), 0xFFFF);
}

TEST_F(World, FrameOrderAcrossTargets) {
    DGLevel *l = MakeLevel(8, 8, 3);
    (void)l;
    // The type shares the engine's draw log. It takes a heap counter starting at 100, deleted at
    // the end of the test.
    RecordingType type(7, &engine.drawLog, new int(100));
    ASSERT_TRUE(engine.RegisterCustomObjectType(&type));
    struct {
        unsigned vp, level, layer;
        bool onTop;
        const char *name;
    } binds[] = {
        {DGBindOnTop, DGBindOnTop, 0, true, "screen-top"},
        {DGBindBeneath, DGBindOnTop, 0, true, "screen-beneath"},
        {1, DGBindOnTop, 0, true, "viewport-top"},
        {1, DGBindBeneath, 0, true, "viewport-beneath"},
        {0, 5, DGBindOnTop, true, "level-top"},
        {0, 5, DGBindBeneath, true, "level-beneath"},
        {0, 5, 0, true, "layer0-top"},
        {0, 5, 2, false, "layer2-beneath"},
    };
    for (auto const &b : binds) {
        DGCustomObjectInitData init(b.vp, b.level, b.layer, 0, b.onTop, true);
        DGCustomObject *o = nullptr;
        ASSERT_FALSE(engine.CreateCustomObject(&o, 7, &init).IsError()) << b.name;
        static_cast<RecordingObject *>(o)->name = b.name;
    }
    engine.drawLog.clear();
    ASSERT_FALSE(engine.DrawFrame().IsError());
    // Draw order runs outward-in for beneath objects: screen, viewport, level, then a layer's
    // beneath objects before it. Layers draw from highest index to lowest. Top objects follow in
    // the reverse order.
    EXPECT_EQ(engine.drawLog,
              (std::vector<std::string>{"screen-beneath", "viewport-beneath", "level-beneath",
                                        "layer2-beneath", "layer2", "layer1", "layer0",
                                        "layer0-top", "level-top", "viewport-top", "screen-top"}));
    // Deleting a layer deletes what was bound to it.
    int before = engine.GetCustomObjectList(7)->GetCount();
    EXPECT_TRUE(engine.GetLevel(5)->DeleteLayer(0));
    // Only the object bound to layer 0 goes; the rest remain.
    EXPECT_EQ(engine.GetCustomObjectList(7)->GetCount(), before - 1);
    delete type.nextID;
}
