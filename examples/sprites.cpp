// Sprites on a level: a sprite sheet of two frames made here, a sprite object
// whose one item plays them in a loop, and four instances of it on the level's
// layer: plain, mirrored, translucent and turning. Runs one second of 50 Hz
// steps headless and saves the last frame as sprites.png.
#include <dg2d.h>

#include <cstdio>
#include <vector>

static bool Failed(DGError const &e, const char *what) {
    if (e.IsError()) std::fprintf(stderr, "%s: %s\n", what, e.GetErrorMessage());
    return e.IsError();
}

// Two 16 x 16 frames side by side: a red ball, then a green one; each lit
// from the left so that mirroring shows. The top-left pixel (magenta) gives
// the transparent colour.
static bool WriteSheet(const char *file) {
    std::vector<uint32_t> px(32 * 16, 0xFF00FF);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            int dx = x % 16 - 7, dy = y - 7;
            if (dx * dx + dy * dy > 42) continue;
            uint32_t lit = dx < -2 ? 0x404040 : 0;
            px[y * 32 + x] = (x < 16 ? 0xB02020 : 0x20A030) + lit;
        }
    return !Failed(DGWritePng(file, px.data(), 32, 16, 32 * 4), "write sheet");
}

// A tile set of one plain 16 x 16 tile, for the level the sprites live on.
static bool WriteTileSet(const char *file) {
    TSClass set;
    if (!set.New(1, 16, 16, 24)) return false;
    std::vector<unsigned char> sky(16 * 16 * 3);
    for (size_t i = 0; i < sky.size(); i += 3)
        sky[i] = 60, sky[i + 1] = 90, sky[i + 2] = 140;
    set.GetTiles()->GetTile(0)->ChangeGraphicData(sky.data());
    FILE *f = std::fopen(file, "wb");
    bool ok = f && set.SaveTileSet(f);
    return f && std::fclose(f) == 0 && ok;
}

static int Run(HWND window) {
    DGDirectDrawInit ddInit;
    ddInit.mainWindow = window;
    DGraphicsEngineDirectDraw engine(ddInit);
    DGraphicsEngineInit init;
    init.horizResolution = 160;
    init.vertResolution = 120;
    init.colorDepth = 32;
    char tiles[] = "sprites.dts", sheet[] = "sprites-sheet.png";
    if (!WriteTileSet(tiles) || !WriteSheet(sheet)) return 1;
    if (Failed(engine.Initialize(&init), "initialize") ||
        Failed(engine.LoadTileSet(tiles, 1), "load tile set") ||
        Failed(engine.NewLevel(1, 1, 10, 8, 1, 1), "new level") ||
        Failed(engine.CreateViewPort(0, tagRECT{0, 0, 159, 119}, 160, 120), "viewport") ||
        Failed(engine.SetViewPortLevel(0, 1), "viewport level"))
        return 1;
    DGLayer *layer = engine.GetLayer(1, 0);
    layer->GetSettings()[0] |= DGLayerSettingDrawn;
    for (int x = 0; x < 10; x++)
        for (int y = 0; y < 8; y++)
            layer->SetTileID(x, y, 0);

    // Sprites 1 and 2: the sheet's frames, with the hot spot in the middle.
    if (Failed(engine.LoadSpriteSurface(sheet, 1), "sprite surface") ||
        !engine.NewSprite(1, 1, 0, 0, 16, 16, 8, 8) || !engine.NewSprite(2, 1, 16, 0, 16, 16, 8, 8))
        return std::fprintf(stderr, "sprites\n"), 1;
    // Sprite object 1: one item; its sequence 0 shows sprite 1, then 2, 300 ms each.
    DGSpriteObject *ball = engine.NewSpriteObject(1, 0);
    DGSpriteObjectItem *item = ball->NewSpriteObjectItem(DGSpriteNoParent, 1, 0);
    DGSpriteAnimSequence *blink = item->CreateSpriteAnimSequence(0, 1, DGSpriteAnimSequenceLoop);
    if (!blink || !blink->AppendAnimFrame(1, 300) || !blink->AppendAnimFrame(2, 300))
        return std::fprintf(stderr, "sprite object\n"), 1;
    // Four instances on layer 0 of level 1, placed in the level's pixels.
    DGSpriteItemInstance *balls[4];
    for (int i = 0; i < 4; i++) {
        DGSpriteInstance *inst = engine.NewSpriteInstance(1, 1, 0);
        if (!inst) return std::fprintf(stderr, "sprite instance\n"), 1;
        balls[i] = inst->GetPrimaryItem();
        balls[i]->UseSpriteAnimSequence(0);
        balls[i]->RunAnimSequence(0);
        balls[i]->Move(26.0f + 36 * i, 60, false);
    }
    balls[1]->SetHorzFlip(true, true);
    balls[2]->SetAlpha(128);

    for (unsigned time = 20; time <= 1000; time += 20) { // one second of 50 Hz steps
        engine.SetTime(time);
        balls[3]->Rotate(9, true); // degrees per step
        engine.UpdateFrame();
        engine.Interpolate(1.0f);
        if (Failed(engine.DrawFrame(), "draw frame")) return 1;
    }
    if (Failed(engine.SaveFrame("sprites.png"), "save frame")) return 1;
    std::printf("four sprites drawn for a second; the last frame is in sprites.png\n");
    return 0;
}

int main() {
    HWND window = DGCreateWindow("dg2d sprites", 160, 120);
    if (!window) return std::fprintf(stderr, "no window\n"), 1;
    int status = Run(window);
    DGDestroyWindow(window);
    return status;
}
