// Sprites, text and overlays drawn by the software mode, read back exactly
// from the presented window: plain, mirrored, translucent and rotated sprite
// frames; glyphs in a markup colour with their secondary layer; tinted and
// faded overlays; what is skipped; the fonts' images kept apart from the
// host's surfaces; nothing left locked however a frame ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "SoftEngine.h"
#include "render_soft/DGFontDirectDraw.h"
#include "render_soft/DGOverlayDirectDraw.h"
#include "render_soft/DGSpriteInstanceDirectDraw.h"
#include "render_soft/internal/DGSoftwareBlitExtras.h"
#include "sprites/DGSpriteObject.h"
#include "sprites/DGSpriteObjectItem.h"
#include "text/DGTextArea.h"

namespace {

constexpr int W = 64, H = 48;
constexpr uint32_t Magenta = 0xFF00FF;

// The 10 x 10 sprite frame: the top-left pixel gives the key, and one pixel
// inside wears it too.
uint32_t SpriteArt(int x, int y) {
    if ((x == 0 && y == 0) || (x == 5 && y == 5)) return Magenta;
    return uint32_t(0x20 + x * 8) << 16 | uint32_t(0x20 + y * 8) << 8 | 0x40;
}

// The frame as the sprite surface holds it: keyed pixels 0, others opaque.
uint32_t Loaded(int x, int y) {
    uint32_t c = SpriteArt(x, y);
    return c == Magenta ? 0 : 0xFF000000u | c;
}

// Digit n of the fonts: a bar in column n % 3 from row 0 to 4, and a dot at
// (3, 5). The secondary image shadows every ink pixel one column right,
// inside the cell.
bool Ink(int n, int x, int y) {
    return (x == n % 3 && y < 5) || (x == 3 && y == 5);
}

// The frame a test expects, black where nothing is drawn.
struct Picture {
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(W) * H, 0);
    uint32_t &At(int x, int y) { return px[size_t(y) * W + x]; }
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && x < W && y >= 0 && y < H) At(x, y) = c;
    }
};

struct SoftDrawingTest : SoftEngineTest {
    DGLevel *level = nullptr;

    void SetUpScene() {
        Start(W, H);
        LoadTiles(1);
        level = MakeLevel(8, 6, 1, W, H);
        std::string f = File("sprites.pcx");
        ASSERT_TRUE(
            WritePcx(f, 12, 10, [](int x, int y) { return x < 10 ? SpriteArt(x, y) : 0u; }));
        ASSERT_FALSE(engine->LoadSpriteSurface(f.data(), 1).IsError());
        ASSERT_TRUE(engine->NewSprite(1, 1, 0, 0, 10, 10, 2, 3));
        DGSpriteObject *o = engine->NewSpriteObject(1, 0);
        ASSERT_NE(o, nullptr);
        o->NewSpriteObjectItem(DGSpriteNoParent, 1, 0)
            ->CreateSpriteAnimSequence(0, 1, DGSpriteAnimSequenceLoop);
    }

    DGSpriteItemInstance *Place(float x, float y, int layer = 0) {
        DGSpriteInstance *inst = engine->NewSpriteInstance(1, 5, layer);
        EXPECT_NE(inst, nullptr);
        if (!inst) return nullptr;
        DGSpriteItemInstance *item = inst->GetPrimaryItem();
        item->Move(x, y, false);
        return item;
    }

    std::vector<uint32_t> Shown() { return SoftEngineTest::Frame(W, H); }

    // Unlocked: a direct lock succeeds (the engine's own lock would retry).
    static bool Unlocked(IDirectDrawSurface7 *s) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof(d);
        if (FAILED(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return false;
        s->Unlock(nullptr);
        return true;
    }

    DGFont *LoadDigits(bool secondary = true) {
        std::string p = File("digits.pcx"), s = File("shadow.pcx");
        EXPECT_TRUE(WritePcx(p, 40, 6, [](int x, int y) {
            return Ink(x / 4, x % 4, y) ? 0xFFFFFFu : 0u; // black is transparent
        }));
        EXPECT_TRUE(WritePcx(s, 40, 6, [](int x, int y) {
            return x % 4 > 0 && Ink(x / 4, x % 4 - 1, y) ? 0x0000FFu : 0u;
        }));
        DGFont *font = nullptr;
        DGError e = engine->LoadFont(&font, p.data(), secondary ? s.data() : nullptr, 4, 6,
                                     DGFontTypeDigits, DGFontStyleFixed, 0);
        EXPECT_FALSE(e.IsError()) << Msg(e);
        return font;
    }

    // White text at (x, y) on top of the engine, or of the level with this ID
    // (on its layer 0).
    DGTextArea *Write(DGFont *font, std::string text, double x, double y,
                      unsigned int level = DGBindOnTop) {
        DGTextArea *t = nullptr;
        DGError e = engine->CreateTextArea(&t, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop,
                                           font->GetID(), DGBindOnTop, level, 0, x, y, text.data(),
                                           0, 255, 0, 0, 0, 0, 0, 0, 0xFFFFFF);
        EXPECT_FALSE(e.IsError()) << Msg(e);
        return t;
    }

    // The glyph of digit n at (x, y) in colour c, its shadow in blue.
    static void Glyph(Picture &f, int n, int x, int y, uint32_t c, bool shadow = true) {
        for (int j = 0; j < 6; j++)
            for (int i = 0; i < 4; i++)
                if (Ink(n, i, j)) {
                    f.Set(x + i, y + j, c);
                    if (shadow && i < 3) f.Set(x + i + 1, y + j, 0x0000FF);
                }
    }
};

void ExpectFrame(std::vector<uint32_t> const &got, Picture const &want, const char *what) {
    int wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W && wrong < 5; x++)
            if (got[size_t(y) * W + x] != want.px[size_t(y) * W + x]) {
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex
                              << got[size_t(y) * W + x] << ", expected "
                              << want.px[size_t(y) * W + x];
                wrong++;
            }
}

// The frame rotated by the rule of the rotated blit, through its reference.
void Rotated(Picture &f, DGSpriteItemInstance *item, float angle) {
    std::vector<uint32_t> src(100);
    for (int i = 0; i < 100; i++)
        src[size_t(i)] = Loaded(i % 10, i / 10);
    std::vector<uint32_t> dst(size_t(W) * H, 0);
    DRect b = item->GetBoundingBox();
    DGSoftwareRotBlitReference(reinterpret_cast<unsigned char *>(src.data()), 40,
                               reinterpret_cast<unsigned char *>(dst.data()), W * 4, 10, 10, 2, 3,
                               W, H, int(item->GetX(false)), int(item->GetY(false)), angle,
                               item->GetHorzFlip(), int(b.left), int(b.top), int(b.right),
                               int(b.bottom));
    for (size_t i = 0; i < dst.size(); i++)
        if (dst[i]) f.px[i] = dst[i] & 0xFFFFFF;
}

TEST_F(SoftDrawingTest, SpritesDrawPlainMirroredTranslucentAndRotated) {
    SetUpScene();
    Place(20, 12);
    Place(40, 12)->SetHorzFlip(true, false);
    Place(20, 34)->SetAlpha(128);
    DGSpriteItemInstance *turned = Place(46, 34);
    turned->Rotate(90, false);
    turned->SetAlpha(128); // the rotated blit draws opaque
    std::vector<uint32_t> got = Shown();

    Picture want;
    for (int j = 0; j < 10; j++)
        for (int i = 0; i < 10; i++) {
            uint32_t c = SpriteArt(i, j), m = SpriteArt(9 - i, j);
            if (c != Magenta) want.At(18 + i, 9 + j) = c; // hot spot (2, 3) on (20, 12)
            // Mirrored, width 10, hot spot column 2: the rectangle starts 7 columns left.
            if (m != Magenta) want.At(33 + i, 9 + j) = m;
            if (c != Magenta) // half of every channel over black
                want.At(18 + i, 31 + j) = (c >> 1) & 0x7F7F7F;
        }
    Rotated(want, turned, turned->GetRadians(false));
    ExpectFrame(got, want, "four sprites");
    EXPECT_NE(want.At(46, 34), 0u) << "the turned hot spot shows";
}

TEST_F(SoftDrawingTest, AngleDecidesBetweenPlainAndRotatedDrawing) {
    SetUpScene();
    DGSpriteItemInstance *item = Place(30, 24);
    item->SetAlpha(128);
    DGSpriteObjectItem *def = engine->GetSpriteObject(1)->GetPrimaryItem();
    struct Case {
        const char *what;
        float definitionDegrees;
        bool rotated;
    } cases[] = {
        {"0.001 rad: plain, and translucent", float(0.001 * 180 / M_PI), false},
        {"0.003 rad: rotated, and opaque", float(0.003 * 180 / M_PI), true},
        {"-0.5 rad: rotated as 2 pi - 0.5", float(-0.5 * 180 / M_PI), true},
        {"6.2825 rad: plain again", float(6.2825 * 180 / M_PI), false},
    };
    for (auto const &c : cases) {
        def->SetAngle(c.definitionDegrees);
        item->Rotate(0, false); // recomputes the instance with the new definition
        std::vector<uint32_t> got = Shown();
        Picture want;
        float a = item->GetRadians(false);
        if (a < 0) a = std::fmod(a, 6.2831855f) + 6.2831855f;
        if (c.rotated) {
            Rotated(want, item, a);
        } else {
            for (int j = 0; j < 10; j++)
                for (int i = 0; i < 10; i++)
                    if (SpriteArt(i, j) != Magenta)
                        want.At(28 + i, 21 + j) = (SpriteArt(i, j) >> 1) & 0x7F7F7F;
        }
        ExpectFrame(got, want, c.what);
    }
}

TEST_F(SoftDrawingTest, ItemsOnlyDrawOnALayer) {
    SetUpScene();
    Place(20, 12, -1); // on top of the level's layers, not on one
    Place(40, 30, -2);
    std::vector<uint32_t> got = Shown();
    for (uint32_t p : got)
        ASSERT_EQ(p, 0u) << "items bound to the level itself are skipped";
    // The same items drawn on a layer show.
    Place(20, 12);
    got = Shown();
    EXPECT_EQ(got[size_t(12) * W + 20], SpriteArt(2, 3));
}

TEST_F(SoftDrawingTest, SpritesScrollWithTheirLayerAndClipToTheViewport) {
    SetUpScene();
    ASSERT_TRUE(engine->DeleteViewPort(0));
    ASSERT_FALSE(engine->CreateViewPort(1, tagRECT{32, 24, 47, 39}, W, H).IsError());
    ASSERT_FALSE(engine->SetViewPortLevel(1, 5).IsError());
    engine->SetCameraPos(1, 5, 2);
    Place(10, 6);
    std::vector<uint32_t> got = Shown();
    Picture want;
    // Reference point (10, 6) - camera (5, 2) = (5, 4) in the viewport at (32, 24).
    for (int j = 0; j < 10; j++)
        for (int i = 0; i < 10; i++) {
            int x = 32 + 5 - 2 + i, y = 24 + 4 - 3 + j;
            if (SpriteArt(i, j) != Magenta && x <= 47 && y <= 39) want.At(x, y) = SpriteArt(i, j);
        }
    ExpectFrame(got, want, "sprite in a viewport");
}

TEST_F(SoftDrawingTest, TextDrawsGlyphsInMarkupColoursWithTheirSecondaryLayer) {
    SetUpScene();
    DGFont *font = LoadDigits();
    ASSERT_NE(font, nullptr);
    DGTextArea *t = nullptr;
    char text[] = "1^C00FF00^2a3";
    DGError e = engine->CreateTextArea(&t, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop,
                                       font->GetID(), DGBindOnTop, DGBindOnTop, 0, 10.7, 20.2, text,
                                       0, 255, 0, 0, 0, 0, 1.0, 0.0, 0xFF0000);
    ASSERT_FALSE(e.IsError()) << Msg(e);
    std::vector<uint32_t> got = Shown();
    Picture want;
    // Whole pixels: 10.7 draws at 10. '2' follows '1' by its width and one
    // kerning step; 'a' has no glyph and only advances by the cell width.
    Glyph(want, 1, 10, 20, 0xFF0000);
    Glyph(want, 2, 15, 20, 0x00FF00);
    Glyph(want, 3, 25, 20, 0x00FF00);
    ExpectFrame(got, want, "text");

    // A clip rectangle cuts glyphs.
    t->SetClipRect(12, 0, 10, 48); // drawn as columns 12 to 22, inclusive
    t->SetLocation(DGPointReal(-2, 40));
    t->InvalidateState();
    got = Shown();
    Picture clipped;
    Glyph(clipped, 1, -2, 40, 0xFF0000);
    Glyph(clipped, 2, 3, 40, 0x00FF00);
    Glyph(clipped, 3, 13, 40, 0x00FF00);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (x < 12 || x > 22) clipped.At(x, y) = 0;
    ExpectFrame(got, clipped, "clipped text");

    // Text running off the screen's corner is cut there.
    t->SetClipRect(0, 0, 0, 0);
    t->SetLocation(DGPointReal(58, 44));
    t->InvalidateState();
    Picture corner;
    Glyph(corner, 1, 58, 44, 0xFF0000);
    Glyph(corner, 2, 63, 44, 0x00FF00);
    ExpectFrame(Shown(), corner, "text at the corner");
}

TEST_F(SoftDrawingTest, DrawCharReportsWhatItCannotDraw) {
    SetUpScene();
    DGFont *font = LoadDigits(false);
    ASSERT_NE(font, nullptr);
    double x = 3;
    EXPECT_EQ(Msg(font->DrawChar('1', &x, 0)),
              "Failure to Render a Font Character\nCause: The Back Buffer Is Not Locked");
    EXPECT_EQ(Msg(font->DrawChar(char(200), &x, 0)),
              "Failure to Render a Font Character\nCause: Character Is Invalid");
    DGFontDirectDraw unloaded(engine);
    EXPECT_EQ(Msg(unloaded.DrawChar('1', &x, 0)),
              "Failure to Render a Font Character\nCause: Font Has Not Been Successfully Loaded");
    EXPECT_EQ(x, 3.0);

    std::string missing = File("missing.png");
    DGFont *none = nullptr;
    DGError e = engine->LoadFont(&none, missing.data(), nullptr, 4, 6, DGFontTypeDigits,
                                 DGFontStyleFixed, 0);
    EXPECT_EQ(Msg(e), "Failure to Load a Font's Primary Source Bitmap\nFile: " + missing +
                          "\nCause: Can't Open Image File\nFile: " + missing);
    EXPECT_EQ(none, nullptr);
}

TEST_F(SoftDrawingTest, FontImagesStayOutOfTheHostsSurfaceIDs) {
    SetUpScene();
    // The host's own surfaces at the IDs the fonts' images would take.
    const int ids[] = {0x7FFF0000, 0x7FFF0001, 0x7FFF0002, 0x7FFF0003, 0x7FFF0004, 0x7FFF0005};
    for (int id : ids) {
        ASSERT_FALSE(engine->CreateUserSurface(id, 3, 3).IsError());
        DDSURFACEDESC2 d;
        DGDirectDrawSurface *s = engine->GetUserSurface(id);
        ASSERT_FALSE(engine->GetDirectDrawObjects()->LockSurface(s->surface, &d).IsError());
        *static_cast<uint32_t *>(d.lpSurface) = 0x123456u + uint32_t(id);
        engine->GetDirectDrawObjects()->UnlockSurface(s->surface);
    }
    auto hostPixel = [&](int id) {
        DGDirectDrawSurface *s = engine->GetUserSurface(id);
        if (!s) return 0u;
        DDSURFACEDESC2 d;
        if (engine->GetDirectDrawObjects()->LockSurface(s->surface, &d).IsError()) return 0u;
        uint32_t v = *static_cast<uint32_t *>(d.lpSurface);
        engine->GetDirectDrawObjects()->UnlockSurface(s->surface);
        return v;
    };
    // Fonts 0 (primary image only), 1 (fails on its secondary) and 2.
    std::string p = File("digits.pcx"), gone = File("gone.pcx");
    LoadDigits(false);
    DGFont *failed = nullptr;
    EXPECT_TRUE(
        engine
            ->LoadFont(&failed, p.data(), gone.data(), 4, 6, DGFontTypeDigits, DGFontStyleFixed, 0)
            .IsError());
    DGFont *font = LoadDigits();
    ASSERT_NE(font, nullptr);
    for (int id : ids)
        EXPECT_EQ(hostPixel(id), 0x123456u + uint32_t(id)) << "host surface " << id << " kept";
    int count = engine->GetDirectDrawObjects()->GetOtherSurfaces()->GetCount();
    EXPECT_EQ(count, 6) << "fonts add no user surfaces";

    // Removing the host's surfaces leaves the fonts whole.
    for (int id : ids)
        ASSERT_FALSE(engine->RemoveUserSurface(id).IsError());
    ASSERT_TRUE(Write(font, "7", 2, 2));
    Picture want;
    Glyph(want, 7, 2, 2, 0xFFFFFF);
    ExpectFrame(Shown(), want, "font after the host's surfaces went");
}

TEST_F(SoftDrawingTest, OverlaysDrawTintedAndTranslucentInTheirTarget) {
    SetUpScene();
    std::string f = File("overlay.pcx");
    ASSERT_TRUE(WritePcx(f, 8, 4, [](int x, int y) { return x == 0 && y == 0 ? 0u : 0x804020u; }));
    ASSERT_FALSE(engine->LoadBitmapToSurface(f.data(), 9, 0, 0, 0xFFFFFFFF).IsError());
    DGOverlay *faded = nullptr, *tinted = nullptr, *inView = nullptr;
    ASSERT_FALSE(
        engine->CreateOverlay(&faded, DGBindOnTop, DGBindOnTop, 0, 9, 0, 0, 8, 4, 0).IsError());
    faded->SetLocation(30.9, 5);
    faded->SetAlpha(128);
    ASSERT_FALSE(
        engine->CreateOverlay(&tinted, DGBindOnTop, DGBindOnTop, 0, 9, 2, 1, 6, 3, 0).IsError());
    tinted->SetLocation(2, 40);
    tinted->SetColor(0x00FF00);
    // Bound to a viewport, the location is relative to the viewport.
    ASSERT_FALSE(engine->CreateViewPort(1, tagRECT{40, 20, 63, 47}, W, H).IsError());
    ASSERT_FALSE(engine->CreateOverlay(&inView, 1, DGBindOnTop, 0, 9, 0, 0, 8, 4, 0).IsError());
    inView->SetLocation(-2, 1);

    Picture want;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            if (x || y) want.At(30 + x, 5 + y) = 0x402010; // half over black
            // The tint as interpolated: a blend of 0x00FF00 with itself at 255/256.
            if (x >= 2 && y >= 1) want.At(x, 39 + y) = 0x00FE00;
            if (x >= 2 && (x || y)) want.At(38 + x, 21 + y) = 0x804020;
        }
    ExpectFrame(Shown(), want, "overlays");

    // The host removes the surface: the overlays stop showing, nothing breaks.
    ASSERT_FALSE(engine->RemoveUserSurface(9).IsError());
    for (uint32_t p : Shown())
        ASSERT_EQ(p, 0u);

    ASSERT_FALSE(engine->CreateUserSurface(4, 8, 4).IsError());
    DGOverlay *o = nullptr;
    EXPECT_EQ(Msg(engine->CreateOverlay(&o, DGBindOnTop, DGBindOnTop, 0, 77, 0, 0, 8, 4, 0)),
              "Couldn't Find Overlay Source Surface");
    for (auto [x, w] : {std::pair{0, 0}, std::pair{1, 8}, std::pair{-1, 2}})
        EXPECT_EQ(Msg(engine->CreateOverlay(&o, DGBindOnTop, DGBindOnTop, 0, 4, x, 0, w, 4, 0)),
                  "Overlay Source Coordinates Are Invalid")
            << x << " " << w;
}

TEST_F(SoftDrawingTest, TextOnALayerLandsInTheViewportShowingIt) {
    SetUpScene();
    ASSERT_TRUE(engine->DeleteViewPort(0));
    ASSERT_FALSE(engine->CreateViewPort(2, tagRECT{16, 8, 63, 47}, W, H).IsError());
    ASSERT_FALSE(engine->SetViewPortLevel(2, 5).IsError());
    engine->SetCameraPos(2, 0, 0);
    DGFont *font = LoadDigits(false);
    ASSERT_TRUE(Write(font, "4", 4, 2, 5));
    Picture want;
    Glyph(want, 4, 20, 10, 0xFFFFFF, false);
    ExpectFrame(Shown(), want, "text bound to a layer");
}

TEST_F(SoftDrawingTest, NothingStaysLockedHoweverAFrameEnds) {
    SetUpScene();
    auto *font = dynamic_cast<DGFontDirectDraw *>(LoadDigits());
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(Write(font, "12", 2, 2));
    Place(20, 20);
    DGDirectDrawObjects *dd = engine->GetDirectDrawObjects();
    auto nothingLocked = [&] {
        bool ok = !font->SurfacesLocked() && Unlocked(font->GetPrimarySurface()->surface) &&
                  Unlocked(font->GetSecondarySurface()->surface) &&
                  Unlocked(dd->GetSystemBackBuffer());
        DGDirectDrawSurfaceList *sprites = dd->GetSpriteSurfaces();
        for (int i = 0; i < sprites->GetCount(); i++)
            ok = ok && Unlocked((*sprites)[i]->surface);
        return ok;
    };
    Shown();
    EXPECT_TRUE(nothingLocked()) << "after a whole frame";

    // Failing after the text was drawn: the copy to the video buffer.
    ASSERT_FALSE(engine->ChangeFullScreenMode(true).IsError());
    dg2d::ddraw::TestSetLockBusy(dd->GetVideoBackBuffer(), 1);
    EXPECT_EQ(Msg(engine->DrawFrame()), "Could Not Lock Video Buffer for Sys-to-Vid Blit");
    EXPECT_TRUE(nothingLocked()) << "after a failed copy";
    dg2d::ddraw::TestSetSurfaceLost(dd->GetPrimarySurface());
    EXPECT_EQ(Msg(engine->DrawFrame()), "Had to Restore Primary Surface");
    EXPECT_TRUE(nothingLocked()) << "after a lost surface";
    EXPECT_FALSE(engine->DrawFrame().IsError());
    EXPECT_TRUE(nothingLocked());
}

} // namespace
