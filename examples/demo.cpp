// dg2d demo: a small platform game on either rendering mode. Everything it shows
// is made here in code: a tile set (written as a tile set file), a three-layer
// level with parallax (saved and read back as a level file), a sprite sheet, a
// bitmap font with a drop shadow, and a white image that overlays are cut from.
//
// A hero of two sprite items (a body that walks and jumps and a head that
// blinks and bobs with the steps) runs over the play field, collects spinning
// coins, stomps slimes (which fade out translucently) and passes under a
// turning saw blade. A score and a dialogue box are text areas with colour
// markup, left, right and centre aligned; the box sits on a translucent
// tinted panel, and the whole picture fades in from a tinted overlay. The
// simulation runs at a fixed 50 Hz and frames are interpolated between steps.
//
//   dg2d_demo                 headless: a scripted run; writes frames as PNG
//   dg2d_demo --window        a live window: Left and Right walk, Up or Space
//                             jumps, Escape quits; paced to the display
//   dg2d_demo --accelerated   the same game through the Direct3D mode (headless,
//                             frames are written through its screen capture)
//   options: --frames N (also ends a window)  --fps N  --out DIR (default
//   ./dg2d-demo-out, reused: assets, frames and the performance log)
//
// Built for the web (./run web) the same game plays in the page's canvas; the
// page passes --window, or --frames N for a counted, scripted run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dg2d.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

constexpr int ScreenW = 640, ScreenH = 480, Tile = 32;
constexpr int LevelTiles = 64, WorldW = LevelTiles * Tile; // the play field repeats after this
constexpr uint32_t Key = 0xFF00FF;
constexpr unsigned StepMs = 20; // simulation step

uint32_t Rgb(int r, int g, int b) {
    return uint32_t(std::clamp(r, 0, 255)) << 16 | uint32_t(std::clamp(g, 0, 255)) << 8 |
           uint32_t(std::clamp(b, 0, 255));
}

enum TileID { Sky, Mountain, MountainBase, Cloud, Grass, Dirt, Brick, Arrow, Count };

// The colour of pixel (x, y) of each tile.
uint32_t TileArt(int t, int x, int y) {
    switch (t) {
    case Sky:
        return Rgb(110, 170, 235);
    case Mountain: { // a peak rising from the middle of the tile
        int h = 31 - std::abs(x - 16) * 2;
        if (y < 31 - h) return Rgb(110, 170, 235);
        return y < 31 - h + 5 && h > 20 ? Rgb(240, 240, 250) : Rgb(70 + x, 90, 120);
    }
    case MountainBase:
        return Rgb(60 + (x ^ y) % 8, 80, 110);
    case Cloud: {
        double dx = (x - 15.5) / 15.0, dy = (y - 18) / 9.0;
        return dx * dx + dy * dy <= 1.0 ? Rgb(250 - y, 250 - y, 255) : Key;
    }
    case Grass:
        return y < 6 ? Rgb(60, 170 + (x % 4) * 10, 60) : Rgb(120, 80, 40 + (x * y) % 16);
    case Dirt:
        return Rgb(110 + (x * 7 + y * 3) % 20, 72, 36);
    case Brick: {
        bool mortar = y % 8 == 0 || (x + (y / 8 % 2) * 8) % 16 == 0;
        return mortar ? Rgb(200, 200, 190) : Rgb(170, 60 + y, 40);
    }
    case Arrow: { // points right; mirrored cells point left
        bool shaft = y >= 13 && y <= 18 && x >= 4 && x < 20;
        bool head = x >= 18 && x <= 28 && std::abs(y - 15.5) <= (28 - x) * 1.2;
        return shaft || head ? Rgb(250, 220 - y * 3, 20) : Key;
    }
    }
    return Key;
}

bool WriteTileSet(std::string const &path, int internalID) {
    TSClass ts;
    if (!ts.New(internalID, Tile, Tile, 24)) return false;
    ts.GetHeader()->ChangeTransparentValue(int(Key));
    std::vector<unsigned char> px(Tile * Tile * 3);
    for (int t = 0; t < Count; t++) {
        for (int y = 0; y < Tile; y++)
            for (int x = 0; x < Tile; x++) {
                uint32_t c = TileArt(t, x, y);
                unsigned char *p = &px[(size_t(y) * Tile + x) * 3];
                p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
            }
        bool ok = t == 0 ? ts.GetTiles()->GetTile(0)->ChangeGraphicData(px.data())
                         : ts.GetTiles()->Add(px.data(), nullptr, nullptr, -1);
        if (!ok) return false;
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = ts.SaveTileSet(f);
    return std::fclose(f) == 0 && ok;
}

unsigned Cell(int tile, int settings = 0) {
    return unsigned(tile) << 16 | unsigned(settings);
}

// Layer 0 is the play field (the primary layer, drawn last), 1 the clouds, 2
// the mountains.
bool BuildLevel(DGraphicsEngine &engine, int tileSetInternalID) {
    if (engine.NewLevel(1, tileSetInternalID, LevelTiles, 15, 3, 1).IsError()) return false;
    DGLevel *level = engine.GetLevel(1);
    DGLayer *field = level->GetLayer(0), *clouds = level->GetLayer(1), *hills = level->GetLayer(2);
    if (!clouds->ChangeDimensions(40, 15) || !hills->ChangeDimensions(24, 15)) return false;

    for (int x = 0; x < LevelTiles; x++) {
        field->SetTile(x, 12, Cell(Grass));
        field->SetTile(x, 13, Cell(Dirt));
        field->SetTile(x, 14, Cell(Dirt));
        if (x % 16 >= 5 && x % 16 < 10) field->SetTile(x, 8, Cell(Brick));
        if (x % 8 == 2) field->SetTile(x, 11, Cell(Arrow, x % 16 == 2 ? 0 : 1 << DTileMirrorX));
    }
    field->SetTile(30, 4, Cell(Arrow, 1 << DTileMirrorY | 1 << DTileMirrorX));

    for (int i = 0; i < 14; i++)
        clouds->SetTile((i * 7) % 40, 1 + (i * 3) % 5, Cell(Cloud));
    clouds->SetScrollTypeX(3);
    clouds->SetConstantScroll(DPoint(500.0f, 0.0f)); // half the camera's speed

    for (int x = 0; x < 24; x++)
        for (int y = 0; y < 15; y++)
            hills->SetTile(x, y, Cell(y < 8 ? Sky : y == 8 ? Mountain : MountainBase));
    hills->SetScrollTypeX(2); // in proportion: its far edge shows with the field's
    hills->SetWrapping(true, false);

    for (int i = 0; i < 3; i++)
        level->GetLayer(i)->GetSettings()[0] |= DGLayerSettingDrawn;
    level->SetWrapping(true, false); // the field repeats forever to the right
    return true;
}

// ---- The sprite sheet ----
//
// One image holds every sprite frame; its top-left pixel (magenta) is the
// transparent colour. Each frame is a rectangle of it with a hot spot, the
// point that lands on the sprite's position.

constexpr int SheetW = 256, SheetH = 64;

struct FrameRect {
    int id, x, y, w, h, hotX, hotY;
};

enum SpriteID {
    BodyStand = 1, // + 0..3: the walk cycle; BodyJump after it
    BodyJump = 5,
    HeadOpen = 6,
    HeadBlink = 7,
    Coin0 = 10, // + 0..3: the coin turning
    Slime0 = 20,
    Slime1 = 21,
    Saw = 30
};

const FrameRect Frames[] = {
    {BodyStand, 0, 0, 24, 24, 12, 23},      {BodyStand + 1, 24, 0, 24, 24, 12, 23},
    {BodyStand + 2, 48, 0, 24, 24, 12, 23}, {BodyStand + 3, 72, 0, 24, 24, 12, 23},
    {BodyJump, 96, 0, 24, 24, 12, 23},      {HeadOpen, 120, 0, 20, 20, 10, 19},
    {HeadBlink, 140, 0, 20, 20, 10, 19},    {Coin0, 0, 32, 16, 16, 8, 8},
    {Coin0 + 1, 16, 32, 16, 16, 8, 8},      {Coin0 + 2, 32, 32, 16, 16, 8, 8},
    {Coin0 + 3, 48, 32, 16, 16, 8, 8},      {Slime0, 64, 32, 28, 20, 14, 19},
    {Slime1, 92, 32, 28, 20, 14, 19},       {Saw, 168, 0, 40, 40, 20, 20},
};

// The body, facing right: frame 0 stands, 1 to 3 stride, 4 jumps.
uint32_t BodyArt(int f, int x, int y) {
    static const int stride[5] = {0, 3, 0, -3, 0};
    if (y < 14) { // shirt, and an arm in front
        if (x >= 6 && x <= 17 && y >= 1)
            return y == 13 ? Rgb(60, 40, 20) : Rgb(40, 90, 200 - y * 4);
        if (x >= 18 && x <= 20 && y >= 3 && y <= 10)
            return y >= 9 ? Rgb(250, 200, 160) : Rgb(50, 100, 210);
        return Key;
    }
    const int legTop = f == 4 ? 14 : 14, legEnd = f == 4 ? 20 : 23;
    if (y > legEnd || y < legTop) return Key;
    const int off = stride[f];
    const bool shoe = y >= legEnd - 1;
    for (int leg = 0; leg < 2; leg++) {
        int x0 = leg == 0 ? 7 + off : 13 - off;
        if (f == 4) x0 += leg == 0 ? -1 : 2; // knees apart in the air
        if (x >= x0 && x <= x0 + 3 + (shoe && leg == 1 ? 1 : 0))
            return shoe ? Rgb(90, 30, 20) : Rgb(50, 50, 70);
    }
    return Key;
}

// The head, facing right; frame 1 has its eye shut.
uint32_t HeadArt(int f, int x, int y) {
    const double dx = x - 9.5, dy = y - 10.5;
    if (dx * dx + dy * dy > 81) return Key;
    if (y < 6 || (y < 9 && x < 6)) return Rgb(110, 60, 30); // hair
    if (x >= 13 && x <= 14 && (f == 1 ? y == 10 : y >= 9 && y <= 11)) return Rgb(20, 20, 40);
    if (y == 15 && x >= 12 && x <= 15) return Rgb(180, 70, 60);
    return Rgb(250, 205, 160);
}

// A coin turning: round, narrower, edge-on, narrower.
uint32_t CoinArt(int f, int x, int y) {
    static const double rx[4] = {7.0, 4.5, 1.5, 4.5};
    const double dx = (x - 7.5) / rx[f], dy = (y - 7.5) / 7.0, d = dx * dx + dy * dy;
    if (d > 1.0) return Key;
    return d > 0.55 ? Rgb(200, 140, 20) : Rgb(255, 220, 60 + x * 6);
}

// A slime facing left; frame 1 squashed.
uint32_t SlimeArt(int f, int x, int y) {
    const double h = f == 0 ? 17.0 : 13.0, w = f == 0 ? 12.5 : 13.5;
    const double dx = (x - 13.5) / w, dy = (y - 19.5) / h;
    if (dy > 0 || dx * dx + dy * dy > 1.0) return Key;
    const int eyeY = f == 0 ? 8 : 11;
    for (int ex : {7, 13})
        if (x >= ex && x <= ex + 2 && y >= eyeY && y <= eyeY + 3)
            return x == ex && y >= eyeY + 1 ? Rgb(10, 10, 10) : Rgb(250, 250, 250);
    return Rgb(60, 190 - y * 3, 70);
}

// A saw blade with eight teeth and a hole in the middle.
uint32_t SawArt(int x, int y) {
    const double dx = x - 19.5, dy = y - 19.5, r = std::sqrt(dx * dx + dy * dy);
    const double a = std::atan2(dy, dx) / (2 * M_PI) + 0.5; // 0..1 around
    const double tooth = std::fmod(a * 8, 1.0);
    if (r > 14 + 5 * (1 - tooth) || r < 3.5) return Key;
    if (r < 6) return Rgb(90, 90, 100);
    const int shade = int(150 + 80 * std::cos(std::atan2(dy, dx) * 2));
    return r > 13 ? Rgb(shade, shade, shade + 20) : Rgb(shade - 60, shade - 50, shade - 30);
}

uint32_t SheetArt(int x, int y) {
    for (FrameRect const &r : Frames) {
        if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) continue;
        const int fx = x - r.x, fy = y - r.y;
        if (r.id <= BodyJump) return BodyArt(r.id - BodyStand, fx, fy);
        if (r.id <= HeadBlink) return HeadArt(r.id - HeadOpen, fx, fy);
        if (r.id < Slime0) return CoinArt(r.id - Coin0, fx, fy);
        if (r.id < Saw) return SlimeArt(r.id - Slime0, fx, fy);
        return SawArt(fx, fy);
    }
    return Key;
}

bool WriteImage(std::string const &path, int w, int h, uint32_t (*art)(int, int)) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[size_t(y) * w + x] = art(x, y);
    return !DGWritePng(path.c_str(), px.data(), w, h, w * 4).IsError();
}

// ---- The font ----
//
// Glyphs of 5 x 7 dots drawn at twice their size in cells of 12 x 16, in the
// order of a lower-case, digits and punctuation font (upper case folds to it):
// a to z and 0 to 9 in the first row, the 32 punctuation marks in the second.
// Ink is white, so the text's colour markup tints it; black is transparent.
// The secondary image is the glyphs' shadow, two pixels down and right, in a
// colour of its own.

constexpr int CellW = 12, CellH = 16, FontColumns = 36, FontW = FontColumns * CellW,
              FontH = 2 * CellH;

// Seven rows of five dots per glyph, the top bit the leftmost dot.
const unsigned char Letters[26][7] = {
    {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
    {28, 18, 17, 17, 17, 18, 28}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
    {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
    {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
    {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
    {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
    {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
    {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
    {17, 17, 17, 10, 4, 4, 4},    {31, 1, 2, 4, 8, 16, 31}};
const unsigned char Digits[10][7] = {{14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},
                                     {14, 17, 1, 2, 4, 8, 31},     {31, 2, 4, 2, 1, 17, 14},
                                     {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},
                                     {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},
                                     {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12}};
// ! " # $ % & ' ( ) * + , - . / : ; < = > ? @ [ \ ] ^ _ ` { | } ~
const unsigned char Marks[32][7] = {
    {4, 4, 4, 4, 4, 0, 4},       {10, 10, 0, 0, 0, 0, 0},  {10, 10, 31, 10, 31, 10, 10},
    {4, 15, 20, 14, 5, 30, 4},   {24, 25, 2, 4, 8, 19, 3}, {12, 18, 20, 8, 21, 18, 13},
    {4, 4, 0, 0, 0, 0, 0},       {2, 4, 8, 8, 8, 4, 2},    {8, 4, 2, 2, 2, 4, 8},
    {0, 4, 21, 14, 21, 4, 0},    {0, 4, 4, 31, 4, 4, 0},   {0, 0, 0, 0, 12, 4, 8},
    {0, 0, 0, 31, 0, 0, 0},      {0, 0, 0, 0, 0, 12, 12},  {0, 1, 2, 4, 8, 16, 0},
    {0, 12, 12, 0, 12, 12, 0},   {0, 12, 12, 0, 12, 4, 8}, {2, 4, 8, 16, 8, 4, 2},
    {0, 0, 31, 0, 31, 0, 0},     {8, 4, 2, 1, 2, 4, 8},    {14, 17, 1, 2, 4, 0, 4},
    {14, 17, 1, 13, 21, 21, 14}, {14, 8, 8, 8, 8, 8, 14},  {0, 16, 8, 4, 2, 1, 0},
    {14, 2, 2, 2, 2, 2, 14},     {4, 10, 17, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 31},
    {8, 4, 0, 0, 0, 0, 0},       {2, 4, 4, 8, 4, 4, 2},    {4, 4, 4, 4, 4, 4, 4},
    {8, 4, 4, 2, 4, 4, 8},       {0, 0, 8, 21, 2, 0, 0}};

// Whether the glyph in font cell (column, row) has a dot at pixel (x, y).
bool FontInk(int column, int row, int x, int y) {
    const int dotX = (x - 1) / 2, dotY = (y - 1) / 2;
    if (x < 1 || y < 1 || dotX >= 5 || dotY >= 7) return false;
    const int n = row * FontColumns + column;
    unsigned char const *g = n < 26   ? Letters[n]
                             : n < 36 ? Digits[n - 26]
                             : n < 68 ? Marks[n - 36]
                                      : nullptr;
    return g && (g[dotY] >> (4 - dotX)) & 1;
}

uint32_t FontArt(int x, int y) {
    return FontInk(x / CellW, y / CellH, x % CellW, y % CellH) ? 0xFFFFFF : 0;
}

uint32_t ShadowArt(int x, int y) {
    const int cx = x % CellW, cy = y % CellH, col = x / CellW, row = y / CellH;
    if (FontInk(col, row, cx, cy)) return 0; // the shadow never covers the ink
    return FontInk(col, row, cx - 2, cy - 2) ? Rgb(16, 8, 32) : 0;
}

uint32_t WhiteArt(int, int) {
    return 0xFFFFFF;
}

// ---- Sprite objects ----

enum ObjectID { Hero = 1, CoinObject = 2, SlimeObject = 3, SawObject = 4 };
enum HeroSequence { Stand = 0, Walk = 1, Jump = 2 };
enum HeroItem { BodyItem = 1, HeadItem = 2 };

bool MakeSprites(DGraphicsEngine &engine, std::string const &sheet) {
    if (engine.LoadSpriteSurface(const_cast<char *>(sheet.c_str()), 1).IsError()) return false;
    for (FrameRect const &r : Frames)
        if (!engine.NewSprite(r.id, 1, r.x, r.y, r.w, r.h, r.hotX, r.hotY)) return false;

    // The hero: a body whose sequences stand, walk and jump, and a head on
    // top of it that blinks now and then and bobs with the stride.
    DGSpriteObject *hero = engine.NewSpriteObject(Hero, 1);
    DGSpriteObjectItem *body =
        hero ? hero->NewSpriteObjectItem(DGSpriteNoParent, BodyItem, 1) : nullptr;
    DGSpriteObjectItem *head = body ? hero->NewSpriteObjectItem(BodyItem, HeadItem, 0) : nullptr;
    if (!head) return false;
    head->SetCoord(1, -23);
    DGSpriteAnimSequence *walk =
        body->CreateSpriteAnimSequence(Walk, BodyStand, DGSpriteAnimSequenceLoop);
    if (!body->CreateSpriteAnimSequence(Stand, BodyStand, DGSpriteAnimSequenceLoop) || !walk ||
        !body->CreateSpriteAnimSequence(Jump, BodyJump, DGSpriteAnimSequenceLoop))
        return false;
    for (int f : {1, 2, 3, 2})
        if (!walk->AppendAnimFrame(BodyStand + f, 90)) return false;
    for (int i : {0, 2})
        if (!body->SetAnimSequenceChildPos(Walk, i, HeadItem, 0, 1)) return false;
    DGSpriteAnimSequence *blink =
        head->CreateSpriteAnimSequence(0, HeadOpen, DGSpriteAnimSequenceLoop);
    if (!blink || !blink->AppendAnimFrame(HeadOpen, 1800) ||
        !blink->AppendAnimFrame(HeadBlink, 140))
        return false;

    DGSpriteObject *coin = engine.NewSpriteObject(CoinObject, 5);
    DGSpriteObjectItem *c = coin ? coin->NewSpriteObjectItem(DGSpriteNoParent, 1, 0) : nullptr;
    DGSpriteAnimSequence *spin =
        c ? c->CreateSpriteAnimSequence(0, Coin0, DGSpriteAnimSequenceLoop) : nullptr;
    for (int f = 0; f < 4; f++)
        if (!spin || !spin->AppendAnimFrame(Coin0 + f, 110)) return false;

    DGSpriteObject *slime = engine.NewSpriteObject(SlimeObject, 6);
    DGSpriteObjectItem *s = slime ? slime->NewSpriteObjectItem(DGSpriteNoParent, 1, 0) : nullptr;
    DGSpriteAnimSequence *wobble =
        s ? s->CreateSpriteAnimSequence(0, Slime0, DGSpriteAnimSequenceLoop) : nullptr;
    if (!wobble || !wobble->AppendAnimFrame(Slime0, 260) || !wobble->AppendAnimFrame(Slime1, 260))
        return false;

    DGSpriteObject *saw = engine.NewSpriteObject(SawObject, 4);
    DGSpriteObjectItem *blade = saw ? saw->NewSpriteObjectItem(DGSpriteNoParent, 1, 0) : nullptr;
    return blade && blade->CreateSpriteAnimSequence(0, Saw, DGSpriteAnimSequenceLoop);
}

// An instance of the object on the play field (level 1, layer 0), its
// animation started timeOffset into the sequence. Objects and items of
// lower z-orders are drawn over those of higher ones.
DGSpriteInstance *Place(DGraphicsEngine &engine, int object, float x, float y, int timeOffset = 0) {
    DGSpriteInstance *inst = engine.NewSpriteInstance(object, 1, 0);
    if (!inst) return nullptr;
    for (int i = 0; i < inst->GetZOrderList()->GetCount(); i++) {
        DGSpriteItemInstance *item = (*inst->GetZOrderList())[i];
        item->UseSpriteAnimSequence(0);
        item->RunAnimSequence(timeOffset);
    }
    inst->GetPrimaryItem()->Move(x, y, false);
    return inst;
}

// ---- The game ----

struct Input {
    int dir = 0; // -1 left, 1 right
    bool jump = false;
};

// The shortest way from a to b on the repeating play field.
double WorldDelta(double a, double b) {
    double d = std::fmod(b - a, double(WorldW));
    if (d >= WorldW / 2.0) d -= WorldW;
    if (d < -WorldW / 2.0) d += WorldW;
    return d;
}

struct Thing {
    DGSpriteInstance *inst;
    double x, y;
    double home = 0, dir = 0; // slimes patrol around home
    int fading = -1;          // steps since a slime was stomped
};

class Game {
public:
    Game(DGraphicsEngine &engine, DGLayer *field) : engine(engine), field(field) {}

    bool Start() {
        hero = Place(engine, Hero, float(x), float(y));
        saw = Place(engine, SawObject, 560, 300);
        if (!hero || !saw) return false;
        SetHeroSequence(Stand);
        for (int block = 0; block < LevelTiles / 16; block++) {
            const double base = block * 16.0 * Tile;
            for (int i = 0; i < 4; i++) // above the bricks, and over the ground
                if (!AddCoin(base + 184 + i * 32, 236)) return false;
            for (int i = 0; i < 3; i++)
                if (!AddCoin(base + 20 + i * 28, 362 - i * 14)) return false;
            DGSpriteInstance *s = Place(engine, SlimeObject, float(base + 430), 384);
            if (!s) return false;
            slimes.push_back({s, base + 430, 384, base + 430, -1});
        }
        return true;
    }

    // One simulation step.
    void Step(Input in) {
        steps++;
        // Walking and jumping; the ground and the bricks hold the hero up.
        const double vx = in.dir * 2.6;
        if (in.dir) facing = in.dir;
        x += vx;
        if (in.jump && onGround) vy = -12.5, onGround = false;
        vy = std::min(vy + 0.55, 11.0);
        const double next = y + vy;
        onGround = false;
        if (vy >= 0) {
            const int tx = (int(std::floor(x / Tile)) % LevelTiles + LevelTiles) % LevelTiles;
            for (int row = int(std::floor(y / Tile)); row * Tile <= next; row++) {
                if (row * Tile < y - 0.01) continue;
                const unsigned t = field->GetTile(tx, row) >> 16;
                if (t == Grass || t == Brick) {
                    y = row * Tile, vy = 0, onGround = true;
                    break;
                }
            }
        }
        if (!onGround) y = next;
        if (y > 14 * Tile) y = 12 * Tile, vy = 0, onGround = true; // never lost below the field

        hero->SetHorzFlip(facing < 0);
        SetHeroSequence(!onGround ? Jump : vx != 0 ? Walk : Stand);
        hero->GetPrimaryItem()->Move(float(x), float(y), false);

        CollectCoins();
        MoveSlimes();
        saw->GetPrimaryItem()->Rotate(7.5f, true);
    }

    double X() const { return x; }
    int Score() const { return score; }
    int Coins() const { return coins; }
    int TotalCoins() const { return totalCoins; }
    char const *Message() const { return message; }

private:
    bool AddCoin(double cx, double cy) {
        DGSpriteInstance *c = Place(engine, CoinObject, float(cx), float(cy), int(cx) * 7 % 440);
        if (!c) return false;
        coinList.push_back({c, cx, cy});
        totalCoins++;
        return true;
    }

    void SetHeroSequence(int seq) {
        DGSpriteItemInstance *body = hero->GetItemInstance(BodyItem);
        if (body->GetCurrentAnimSequenceID() == seq) return;
        body->UseSpriteAnimSequence(seq);
        body->RunAnimSequence(0);
    }

    void Say(char const *text) { message = text; }

    void CollectCoins() {
        for (size_t i = 0; i < coinList.size();) {
            Thing &c = coinList[i];
            if (std::abs(WorldDelta(x, c.x)) < 16 && c.y > y - 48 && c.y < y + 6) {
                engine.DeleteSpriteInstance(c.inst);
                coinList.erase(coinList.begin() + long(i));
                score += 10, coins++;
                if (coins == 1) Say("^C70E0FF^A coin!^CFFFFFF^ Ten points each.");
            } else {
                i++;
            }
        }
    }

    void MoveSlimes() {
        for (size_t i = 0; i < slimes.size();) {
            Thing &s = slimes[i];
            if (s.fading >= 0) { // stomped: flattened and fading out
                s.fading++;
                s.inst->SetAlpha(static_cast<unsigned char>(std::max(0, 255 - s.fading * 12)));
                if (s.fading > 21) {
                    engine.DeleteSpriteInstance(s.inst);
                    slimes.erase(slimes.begin() + long(i));
                    continue;
                }
                i++;
                continue;
            }
            s.x += s.dir * 0.8;
            if (std::abs(s.x - s.home) > 40) s.dir = -s.dir;
            s.inst->SetHorzFlip(s.dir > 0); // drawn facing left
            s.inst->GetPrimaryItem()->Move(float(s.x), float(s.y), false);
            const double dx = WorldDelta(x, s.x);
            if (std::abs(dx) < 20 && y > s.y - 22 && y <= s.y) {
                if (vy > 0 && y < s.y - 8) { // from above: stomped
                    s.fading = 0;
                    s.inst->GetPrimaryItem()->StopAnimSequence();
                    vy = -7;
                    score += 50;
                    Say("^C80FF80^Squash!^CFFFFFF^ Fifty points.");
                } else if (steps - hurtStep > 40) { // from the side: knocked back
                    hurtStep = steps;
                    x -= dx > 0 ? 24 : -24;
                    vy = -5;
                    Say("^CFF7060^Ouch!^CFFFFFF^ Jump onto slimes instead.");
                }
            }
            i++;
        }
    }

    DGraphicsEngine &engine;
    DGLayer *field;
    DGSpriteInstance *hero = nullptr, *saw = nullptr;
    std::vector<Thing> coinList, slimes;
    double x = 40, y = 12 * Tile, vy = 0;
    bool onGround = true;
    int facing = 1, steps = 0, hurtStep = -1000;
    int score = 0, coins = 0, totalCoins = 0;
    char const *message = nullptr;
};

// The scripted player of a headless run: keeps walking right, jumps onto the
// bricks ahead and over (or onto) slimes.
Input Script(Game const &g) {
    Input in;
    in.dir = 1;
    const double m = std::fmod(g.X(), 16.0 * Tile);
    in.jump = (m > 96 && m < 104) || (m > 360 && m < 366);
    return in;
}

struct Options {
    bool window = false;
    bool accelerated = false;
    int frames = 240;
    bool framesGiven = false;
    int fps = 0; // 0: the display's refresh rate in a window, 60 headless
    std::string out = "dg2d-demo-out";
};

bool ParseArgs(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--window")
            o->window = true;
        else if (a == "--accelerated")
            o->accelerated = true;
        else if (a == "--frames" && i + 1 < argc) {
            o->frames = std::max(1, std::atoi(argv[++i]));
            o->framesGiven = true;
        } else if (a == "--fps" && i + 1 < argc)
            o->fps = std::max(1, std::min(1000, std::atoi(argv[++i])));
        else if (a == "--out" && i + 1 < argc && *argv[i + 1])
            o->out = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: dg2d_demo [--window] [--accelerated] [--frames N] [--fps N] [--out DIR]\n");
            return false;
        }
    }
    return true;
}

int Fail(char const *what, DGError const &e) {
    std::fprintf(stderr, "dg2d_demo: %s: %s\n", what,
                 e.GetErrorMessage() ? e.GetErrorMessage() : "(no message)");
    return 1;
}

int Fail(char const *what) {
    std::fprintf(stderr, "dg2d_demo: %s failed\n", what);
    return 1;
}

// The score, the coin count and the dialogue box, on a translucent panel.
struct Hud {
    DGTextArea *score = nullptr, *coins = nullptr, *dialogue = nullptr;
    DGOverlay *panel = nullptr, *fade = nullptr;
    int shownScore = -1, shownCoins = -1;
    char const *shownMessage = nullptr;

    DGError Create(DGraphicsEngine &engine, int fontID, bool live) {
        const int surface = 2; // a white image that overlays are cut from and tinted
        char text[] = "";
        DGError e;
        // Text areas: left-aligned score, right-aligned coin count, and three
        // centred lines. Markup colours parts of a line; the default colour
        // is white.
        if ((e = engine.CreateTextArea(&score, DGTextAreaTypeLines, DGTextAlignLeft, DGTextAlignTop,
                                       fontID, DGBindOnTop, DGBindOnTop, 0, 12, 10, text, 3, 255, 0,
                                       0, 0, 0, 0, 0, 0xFFFFFF))
                .IsError() ||
            (e = engine.CreateTextArea(&coins, DGTextAreaTypeLines, DGTextAlignRight,
                                       DGTextAlignTop, fontID, DGBindOnTop, DGBindOnTop, 0,
                                       ScreenW - 12, 10, text, 3, 255, 0, 0, 0, 0, 0, 0, 0xFFFFFF))
                .IsError() ||
            (e = engine.CreateTextArea(&dialogue, DGTextAreaTypeLines, DGTextAlignCenter,
                                       DGTextAlignTop, fontID, DGBindOnTop, DGBindOnTop, 0,
                                       ScreenW / 2.0, 402, text, 2, 255, 0, 0, 0, 0, 0, 4,
                                       0xFFFFFF))
                .IsError())
            return e;
        dialogue->SetText(0, "^CFFD040^dg2d^CFFFFFF^: sprites, text and overlays");
        dialogue->SetText(1, live ? "Left/Right walk, Up jumps, Esc quits"
                                  : "A scripted run: coins, slimes and a saw");
        dialogue->SetText(2, "^CA0A0C0^Collect the coins!");

        // The dialogue's panel: a rectangle of the white image tinted dark
        // blue and drawn translucently under the text.
        if ((e = engine.CreateOverlay(&panel, DGBindOnTop, DGBindOnTop, 0, surface, 0, 0, 440, 70,
                                      5))
                .IsError())
            return e;
        panel->SetLocation(ScreenW / 2.0 - 220, 396);
        panel->SetColor(Rgb(16, 24, 56));
        panel->SetAlpha(190);
        // The whole screen starts under a tinted overlay that fades away.
        if ((e = engine.CreateOverlay(&fade, DGBindOnTop, DGBindOnTop, 0, surface, 0, 0, ScreenW,
                                      ScreenH, 0))
                .IsError())
            return e;
        fade->SetLocation(0, 0);
        fade->SetColor(Rgb(30, 20, 60));
        fade->SetAlpha(255);
        return DGError();
    }

    // After each step: texts that changed, and the fade.
    void Update(DGraphicsEngine &engine, Game const &g, int step) {
        if (g.Score() != shownScore)
            score->SetText(0, "SCORE ^CFFD040^%05d", shownScore = g.Score());
        if (g.Coins() != shownCoins)
            coins->SetText(0, "COINS ^CFFD040^%d^CFFFFFF^/%d", shownCoins = g.Coins(),
                           g.TotalCoins());
        if (g.Message() && g.Message() != shownMessage)
            dialogue->SetText(2, "%s", shownMessage = g.Message());
        if (fade) {
            const int alpha = 255 - step * 5; // gone after about a second
            if (alpha > 0) {
                fade->SetAlpha(static_cast<unsigned char>(alpha));
            } else {
                engine.DeleteOverlay(fade);
                fade = nullptr;
            }
        }
    }
};

// FNV-1a over the presented frame's 0x00RRGGBB words, row by row: what the
// web page computes from its canvas, so the two builds can be compared.
uint32_t FrameChecksum(HWND window) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!DGReadPresentedFrame(window, &px, &w, &h)) return 0;
    uint32_t hash = 2166136261u;
    for (uint32_t p : px)
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (p >> shift) & 0xFF;
            hash *= 16777619u;
        }
    return hash;
}

// One run of the demo: Start makes the engine, the assets and the game, then
// Frame draws one frame per call, from the loop in main or, in a web page,
// from the browser's frame callback.
struct Run {
    Options opt;
    HWND window = nullptr;
    std::unique_ptr<DGraphicsEngine> engine;
    Hud hud;
    std::unique_ptr<Game> game;
    double camera = 0;
    int fps = 60;
    unsigned simTime = 0;
    int step = 0, frame = 0, framesDrawn = 0, status = 0;
    double frameMs = 0;
    std::vector<std::string> written;
    std::chrono::steady_clock::time_point start, nextFrame;
    Input live;

    ~Run() {
        engine.reset(); // before its window goes
        DGDestroyWindow(window);
    }

    // 0 when the game is ready, else the exit status.
    int Start() {
        // One output folder, made when missing and reused by every run.
        if (mkdir(opt.out.c_str(), 0777) != 0 && errno != EEXIST)
            return std::perror(opt.out.c_str()), 1;
        char real[4096];
        if (!realpath(opt.out.c_str(), real) || chdir(real) != 0) return std::perror(real), 1;
        opt.out = real; // the engine's performance log lands here too

        window = DGCreateWindow("dg2d demo", ScreenW, ScreenH, true);
        if (!window) return std::fprintf(stderr, "dg2d_demo: no window\n"), 1;
        if (opt.window && DGWindowIsHeadless()) {
            std::fprintf(stderr,
                         "dg2d_demo: --window needs a display (DISPLAY or WAYLAND_DISPLAY)\n");
            return 1;
        }

        if (opt.accelerated) {
#ifdef __EMSCRIPTEN__
            std::fprintf(stderr, "dg2d_demo: no accelerated mode in the browser build yet\n");
            return 1;
#else
            DGDirect3DInit d3dInit;
            d3dInit.mainWindow = window;
            engine.reset(new DGraphicsEngineDirect3D(d3dInit));
#endif
        } else {
            DGDirectDrawInit ddInit;
            ddInit.mainWindow = window;
            engine.reset(new DGraphicsEngineDirectDraw(ddInit));
        }
        DGraphicsEngineInit init;
        init.horizResolution = ScreenW;
        init.vertResolution = ScreenH;
        init.colorDepth = 32;
        init.windowedFixedResolution = true; // the frame is stretched to the window
        DGError e = engine->Initialize(&init);
        if (e.IsError()) return Fail("initialize", e);

        // The assets, made here and read back through the engine's loaders.
        std::string tiles = opt.out + "/demo.dts", levelFile = opt.out + "/demo.dlv";
        std::string sheet = opt.out + "/sprites.png", font = opt.out + "/font.png",
                    shadow = opt.out + "/font-shadow.png", white = opt.out + "/white.png";
        if (!WriteTileSet(tiles, 1) || !WriteImage(sheet, SheetW, SheetH, SheetArt) ||
            !WriteImage(font, FontW, FontH, FontArt) ||
            !WriteImage(shadow, FontW, FontH, ShadowArt) ||
            !WriteImage(white, ScreenW, ScreenH, WhiteArt))
            return Fail("writing the assets");
        if ((e = engine->LoadTileSet(tiles.data(), 1)).IsError()) return Fail("tile set", e);

        // Built in memory, saved, and read back as a game would ship it.
        if (!BuildLevel(*engine, 1)) return Fail("building the level");
        if ((e = engine->SaveLevel(levelFile.data(), 0)).IsError()) return Fail("save level", e);
        engine->FreeLevel(1);
        if ((e = engine->LoadLevel(levelFile.data(), 1)).IsError()) return Fail("load level", e);
        engine->GetLevel(1)->SetWrapping(true, false);

        if ((e = engine->CreateViewPort(0, tagRECT{0, 0, ScreenW - 1, ScreenH - 1}, ScreenW,
                                        ScreenH))
                .IsError() ||
            (e = engine->SetViewPortLevel(0, 1)).IsError())
            return Fail("viewport", e);
        DGLevel *level = engine->GetLevel(1);

        if (!MakeSprites(*engine, sheet)) return Fail("making the sprites");
        DGFont *text = nullptr;
        if ((e = engine->LoadFont(&text, font.data(), shadow.data(), CellW, CellH,
                                  DGFontTypeLowerCaseDigitsPunctuation, DGFontStyleFixed, 0))
                .IsError())
            return Fail("font", e);
        if ((e = engine->LoadBitmapToSurface(white.data(), 2, 0, 0, 0xFFFFFFFF)).IsError())
            return Fail("overlay image", e);
        if ((e = hud.Create(*engine, text->GetID(), opt.window)).IsError()) return Fail("hud", e);
        game.reset(new Game(*engine, level->GetLayer(0)));
        if (!game->Start()) return Fail("placing the sprites");
        camera = game->X() - 220;
        engine->SetCameraPos(0, camera, 0);

        // Frames are paced in a window: to --fps, else to the display's refresh rate.
        fps = opt.fps;
        if (!fps && opt.window) dg2d::window::DesktopMode(nullptr, nullptr, nullptr, &fps);
        if (fps <= 0) fps = 60;
        start = nextFrame = std::chrono::steady_clock::now();
        return 0;
    }

    // Draws the next frame; false when the run is over (see status).
    bool Frame() {
        const bool endless = opt.window && !opt.framesGiven; // a window runs until closed
        if (!endless && frame >= opt.frames) return false;
        // The clock: real time in a window, fps frames a second headless.
        unsigned now = opt.window ? unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count())
                                  : unsigned(int64_t(frame) * 1000 / fps);
        if (opt.window) {
            if (!DGPumpWindowEvents() || GetAsyncKeyState(VK_ESCAPE)) return false;
            live.dir = GetAsyncKeyState(VK_LEFT) ? -1 : GetAsyncKeyState(VK_RIGHT) ? 1 : 0;
            live.jump = GetAsyncKeyState(VK_UP) || GetAsyncKeyState(VK_SPACE);
        }
        while (simTime + StepMs <= now) { // fixed simulation steps
            simTime += StepMs;
            engine->SetTime(simTime); // the present state becomes the previous one
            game->Step(opt.window ? live : Script(*game));
            hud.Update(*engine, *game, ++step);
            // The camera keeps the hero a third of the way across.
            const double target = game->X() - 220;
            engine->ScrollLevel(0, target - camera, 0);
            camera = target;
            engine->UpdateFrame();
        }
        engine->Interpolate(float(now - simTime) / StepMs);
        auto t0 = std::chrono::steady_clock::now();
        DGError e = engine->DrawFrame();
        if (e.IsError()) {
            status = Fail("frame", e);
            return false;
        }
        frameMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count();
        framesDrawn++;

#ifndef __EMSCRIPTEN__ // a page shows its frames; it has nowhere to keep them
        if (!opt.window && (frame % 60 == 0 || frame == opt.frames - 1)) {
            std::string name =
                opt.out + "/frame" + std::to_string(10000 + frame).substr(1) + ".png";
            // The accelerated mode writes what the screen shows; the
            // software mode the frame it presented.
            e = opt.accelerated ? engine->ScreenCapture(name.data())
                                : engine->SaveFrame(name.c_str());
            if (e.IsError()) {
                status = Fail("save frame", e);
                return false;
            }
            written.push_back(name);
        }
#endif
        frame++;
        return true;
    }

    // Sleeps to the next frame's time; a late frame starts the count afresh.
    void Pace() {
        nextFrame += std::chrono::nanoseconds(1000000000 / fps);
        auto t = std::chrono::steady_clock::now();
        if (nextFrame > t)
            std::this_thread::sleep_until(nextFrame);
        else
            nextFrame = t;
    }

    void Report() const {
        std::printf("dg2d demo (%s mode, %dx%d, %s, %d frames a second)\n",
                    opt.accelerated ? "accelerated" : "software", ScreenW, ScreenH,
                    opt.window ? "window" : "headless", fps);
        std::printf("  frames drawn:       %d\n", framesDrawn);
        std::printf("  score:              %d (%d of %d coins)\n", game->Score(), game->Coins(),
                    game->TotalCoins());
        std::printf("  average frame time: %.3f ms\n", framesDrawn ? frameMs / framesDrawn : 0.0);
        std::printf("  last frame checksum: %08x\n", FrameChecksum(window));
        for (auto const &f : written)
            std::printf("  wrote %s\n", f.c_str());
        std::printf(opt.accelerated ? "  assets in %s\n"
                                    : "  assets and PerformanceLog.txt in %s\n",
                    opt.out.c_str());
    }
};

#ifdef __EMSCRIPTEN__
void TellPage(int framesDrawn, int status) {
    EM_ASM(
        {
            if (Module.dg2dFinished) Module.dg2dFinished($0, $1);
        },
        framesDrawn, status);
}

// The browser calls this once per frame (at the display's rate in a window,
// by a timer at --fps for a counted run). When the run ends the page is told
// how many frames were drawn; it checks the canvas itself.
void WebFrame(void *arg) {
    Run *run = static_cast<Run *>(arg);
    if (run->Frame()) return;
    emscripten_cancel_main_loop();
    run->Report();
    TellPage(run->framesDrawn, run->status);
    delete run;
}
#endif

} // namespace

int main(int argc, char **argv) {
    auto run = std::make_unique<Run>();
    if (!ParseArgs(argc, argv, &run->opt)) return 2;
    const int status = run->Start();
#ifdef __EMSCRIPTEN__
    if (status) return TellPage(0, status), status;
    // A window follows the display; a counted run ticks on a timer so every
    // frame is drawn even where the page is not shown.
    const bool counted = !run->opt.window || run->opt.framesGiven;
    const int rate = counted ? run->fps : 0;
    emscripten_set_main_loop_arg(WebFrame, run.release(), rate, false);
    return 0;
#else
    if (status) return status;
    while (run->Frame())
        if (run->opt.window) run->Pace();
    run->Report();
    return run->status;
#endif
}
