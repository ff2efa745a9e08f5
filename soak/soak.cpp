// dg2d_soak: runs the engine for many frames while objects of every kind come
// and go at random, levels are saved and loaded, the display mode changes and
// the surfaces (or, accelerated, the device) are lost every few frames. After
// each phase everything made during the phase is deleted again and the engine's
// own counts must be back at their baseline; resident memory is printed once
// per phase and must stay flat after a warm-up.
//
//   dg2d_soak [frames] [--seed N] [--accelerated] [--phase FRAMES]
//             [--lose-every N] [--display-every N] [--rss-tolerance KIB]
//
// Exit status: 0 clean, 1 a check failed, 2 bad usage.
#include <dg2d.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/internal/D3D9TestHooks.h"
#include "platform/ddraw/internal/DDrawTestHooks.h"

namespace {

struct Options {
    long frames = 100000;
    unsigned seed = 0;
    bool seedGiven = false;
    bool accelerated = false;
    bool fixedResolution = false; // a window of the resolution's size, not a resizable one
    long phase = 0;               // frames per phase; 0: frames / 20 within 50..1000
    long loseEvery = 97;          // frames between lost surfaces or devices
    long displayEvery = 251;      // frames between display mode changes
    long rssToleranceKiB = 4096;
};

bool ParseCount(const char *text, long *out) {
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < 0) return false;
    *out = v;
    return true;
}

// 0 parsed, 2 bad usage (said why), 1 help printed.
int ParseOptions(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](long *out) {
            if (i + 1 >= argc || !ParseCount(argv[i + 1], out)) {
                std::fprintf(stderr, "dg2d_soak: %s wants a whole number\n", a.c_str());
                return false;
            }
            i++;
            return true;
        };
        long v = 0;
        if (a == "--help" || a == "-h") {
            std::printf("usage: dg2d_soak [frames] [--seed N] [--accelerated] [--phase FRAMES]\n"
                        "                 [--lose-every N] [--display-every N] "
                        "[--rss-tolerance KIB]\n"
                        "                 [--fixed-resolution]\n");
            return 1;
        } else if (a == "--accelerated") {
            o->accelerated = true;
        } else if (a == "--fixed-resolution") {
            o->fixedResolution = true;
        } else if (a == "--seed") {
            if (!value(&v) || v > 0xFFFFFFFFL) return 2;
            o->seed = static_cast<unsigned>(v);
            o->seedGiven = true;
        } else if (a == "--phase") {
            if (!value(&o->phase)) return 2;
        } else if (a == "--lose-every") {
            if (!value(&o->loseEvery)) return 2;
        } else if (a == "--display-every") {
            if (!value(&o->displayEvery)) return 2;
        } else if (a == "--rss-tolerance") {
            if (!value(&o->rssToleranceKiB)) return 2;
        } else if (a[0] != '-' && ParseCount(a.c_str(), &v) && v > 0) {
            o->frames = v;
        } else {
            std::fprintf(stderr, "dg2d_soak: unknown argument %s (--help)\n", a.c_str());
            return 2;
        }
    }
    if (o->phase == 0) o->phase = std::clamp(o->frames / 20, 50L, 1000L);
    return 0;
}

long ResidentKiB() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long pages = 0, resident = 0;
    int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// A host object that draws nothing itself; it only has to survive rebinding
// and the deletion of whatever it is bound to.
class SoakObject : public DGCustomObject {
public:
    SoakObject(DGraphicsEngine *e, int type, int id) : DGCustomObject(e, type, id) {}
    bool Draw() override { return true; }
};

class SoakType : public DGCustomObjectType {
public:
    SoakType(int type, int *nextID) : DGCustomObjectType(type), nextID(nextID) {}
    DGCustomObjectType *Copy() override { return new (std::nothrow) SoakType(typeID, nextID); }
    DGCustomObject *CreateObject(DGraphicsEngine *e) override {
        return new (std::nothrow) SoakObject(e, typeID, (*nextID)++);
    }
    int *nextID;
};

const int CustomType = 7;
const int ExtraSurface = 50,
          ExtraObject = 3;   // IDs of a user surface and sprite object that come and go
const int BaseLevels = 3;    // host IDs 1..3, internal IDs the same
const int BaseViewPorts = 3; // IDs 0..2
const int Cols = 48, Rows = 36, Tile = 16;

// What the engine holds, counted through its own registries and bound lists.
struct Census {
    int levels = 0, tileSets = 0, viewPorts = 0, layers = 0;
    int spriteObjects = 0, spriteInstances = 0, textAreas = 0, overlays = 0, customObjects = 0;
    int levelBindings = 0;                // viewports each level counts as showing it
    int boundObjects = 0, boundLists = 0; // objects in every target's tree, and its nodes
    int platformObjects = 0;              // DirectDraw or Direct3D objects alive
    int surfaces = 0;                     // the mode's own resource lists

    std::string Differences(Census const &b) const {
        std::string out;
        auto cmp = [&](const char *name, int now, int base) {
            if (now == base) return;
            char line[96];
            std::snprintf(line, sizeof line, " %s %d (baseline %d)", name, now, base);
            out += line;
        };
        cmp("levels", levels, b.levels);
        cmp("tile-sets", tileSets, b.tileSets);
        cmp("viewports", viewPorts, b.viewPorts);
        cmp("layers", layers, b.layers);
        cmp("sprite-objects", spriteObjects, b.spriteObjects);
        cmp("sprite-instances", spriteInstances, b.spriteInstances);
        cmp("level-bindings", levelBindings, b.levelBindings);
        cmp("text-areas", textAreas, b.textAreas);
        cmp("overlays", overlays, b.overlays);
        cmp("custom-objects", customObjects, b.customObjects);
        cmp("bound-objects", boundObjects, b.boundObjects);
        cmp("bound-lists", boundLists, b.boundLists);
        cmp("platform-objects", platformObjects, b.platformObjects);
        cmp("surfaces", surfaces, b.surfaces);
        return out;
    }
    int Objects() const { return spriteInstances + textAreas + overlays + customObjects; }
};

void CountTree(DGBoundObjectList *list, Census *c) {
    if (!list) return;
    c->boundLists++;
    if (list->IsLeaf()) {
        c->boundObjects += list->GetObjects()->GetCount();
        return;
    }
    for (auto *n = list->GetSubLists()->GetHead(); n; n = n->GetNext())
        CountTree(n->GetItem(), c);
}

void CountTarget(DGBoundObjectBase *t, Census *c) {
    CountTree(t->GetObjectsOnTop(), c);
    CountTree(t->GetObjectsBeneath(), c);
}

struct Stats {
    long created = 0, deleted = 0, rebound = 0, saves = 0, loads = 0, lost = 0, displays = 0;
    long frames = 0, reclaimed = 0, restored = 0; // objects the engine deleted with their target
};

class Soak {
public:
    Soak(Options const &o, std::mt19937 *rng) : opt(o), rng(*rng) {}
    ~Soak() {
        delete soft;
        delete accel;
    }

    bool Start(HWND window);
    bool Frame(long frame);
    // Deletes everything the phase made; false when a deletion fails.
    bool EndPhase();
    Census Count();
    Stats const &GetStats() const { return stats; }
    DGraphicsEngine *Engine() { return engine; }

private:
    bool Fail(const char *what, DGError const &e = DGError()) {
        std::fprintf(stderr, "soak: %s%s%s\n", what, e.IsError() ? ": " : "",
                     e.IsError() ? e.GetErrorMessage() : "");
        return false;
    }
    int Pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool Chance(int percent) { return Pick(100) < percent; }
    bool WriteAssets();
    bool BuildLevel(int id, int internalID, int tileSetInternal);
    // A random target: screen, viewport, level or one of its layers.
    void PickTarget(unsigned *vp, unsigned *lvl, unsigned *ly);
    int RandomLevelID();
    void RandomOperation();
    bool SaveAndLoadLevel();
    bool DropExtraObject();
    bool ChangeDisplay();
    void LoseSurfaces();

    // Objects made during the phase, by ID: the engine may delete them with
    // their target at any time, so they are looked up before every use.
    std::vector<int> instances, textAreas, overlays, customs;
    std::vector<int> levels;    // transient level host IDs
    std::vector<int> viewPorts; // transient viewport IDs
    int nextLevelID = 100, nextCustomID = 0, nextViewPort = BaseViewPorts;
    int fontID = -1;
    bool extraTileSet = false, extraSurface = false, extraObject = false;
    bool resolutionFlip = false;
    bool lostSinceRestore = false; // a loss was injected that no frame has reported yet
    unsigned time = 0;

    Options opt;
    std::mt19937 &rng;
    DGraphicsEngineDirectDraw *soft = nullptr;
    DGraphicsEngineDirect3D *accel = nullptr;
    DGraphicsEngine *engine = nullptr;
    Stats stats;
    std::vector<DGSpriteItemInstance *> dancers; // baseline sprites, never deleted
};

bool Soak::WriteAssets() {
    // Two tile sets of eight 16 x 16 tiles (internal IDs 1 and 2, the second
    // with a transparent colour), and a third (internal ID 3) that comes and goes.
    for (int set = 1; set <= 3; set++) {
        TSClass ts;
        if (!ts.New(set, Tile, Tile, 24)) return Fail("new tile set");
        std::vector<unsigned char> px(Tile * Tile * 3);
        for (int t = 0; t < 8; t++) {
            for (int i = 0; i < Tile * Tile; i++) {
                int x = i % Tile, y = i / Tile;
                bool hole = set == 2 && (x - 8) * (x - 8) + (y - 8) * (y - 8) < 12;
                px[i * 3] = hole ? 0 : static_cast<unsigned char>(40 * t + 7 * x);
                px[i * 3 + 1] = hole ? 0 : static_cast<unsigned char>(60 * set + 9 * y);
                px[i * 3 + 2] = hole ? 0 : static_cast<unsigned char>(((x ^ y) & 4) ? 200 : 90);
            }
            bool ok = t == 0 ? (ts.GetTiles()->GetTile(0)->ChangeGraphicData(px.data()), true)
                             : ts.GetTiles()->Add(px.data(), nullptr, nullptr, -1);
            if (!ok) return Fail("add tile");
        }
        std::string name = "set" + std::to_string(set) + ".dts";
        FILE *f = std::fopen(name.c_str(), "wb");
        bool ok = f && ts.SaveTileSet(f);
        if (!f || std::fclose(f) != 0 || !ok) return Fail("write tile set");
    }
    // A sprite sheet of four 16 x 16 frames on magenta, a font of the ten
    // digits with a shadow, and a white panel for overlays.
    std::vector<uint32_t> sheet(64 * 16, 0xFF00FF);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 64; x++) {
            int dx = x % 16 - 7, dy = y - 7;
            if (dx * dx + dy * dy <= 40 - 6 * (x / 16))
                sheet[y * 64 + x] = 0x3050A0 + 0x302000 * (x / 16);
        }
    std::vector<uint32_t> glyphs(80 * 12), shadow(80 * 12), panel(64 * 32, 0xFFFFFF);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 80; x++) {
            bool ink = x % 8 > 0 && x % 8 < 6 && y > 1 && y < 10 && ((x / 8 + y) % 3 != 0);
            glyphs[y * 80 + x] = ink ? 0xFFFFFF : 0;
            shadow[y * 80 + x] = !ink && x % 8 == 6 ? 0x101040 : 0;
        }
    DGError e = DGWritePng("sheet.png", sheet.data(), 64, 16, 64 * 4);
    if (!e.IsError()) e = DGWritePng("glyphs.png", glyphs.data(), 80, 12, 80 * 4);
    if (!e.IsError()) e = DGWritePng("shadow.png", shadow.data(), 80, 12, 80 * 4);
    if (!e.IsError()) e = DGWritePng("panel.png", panel.data(), 64, 32, 64 * 4);
    return e.IsError() ? Fail("write images", e) : true;
}

bool Soak::BuildLevel(int id, int internalID, int tileSetInternal) {
    DGError e = engine->NewLevel(internalID, tileSetInternal, Cols, Rows, 2, id);
    if (e.IsError()) return Fail("new level", e);
    DGLevel *level = engine->GetLevel(id);
    // A third layer on the other tile set, smaller and so scrolling slower.
    int other = tileSetInternal == 1 ? 2 : 1;
    if (!level->InsertLayer(2, other, Cols / 2, Rows / 2)) return Fail("insert layer");
    for (int l = 0; l < level->GetNumLayers(); l++) {
        DGLayer *layer = level->GetLayer(l);
        layer->GetSettings()[0] |= DGLayerSettingDrawn;
        for (unsigned y = 0; y < layer->GetHeight(); y++)
            for (unsigned x = 0; x < layer->GetWidth(); x++)
                layer->SetTileID(x, y, static_cast<unsigned short>(Pick(8)));
    }
    level->SetWrapping(true, true);
    return true;
}

bool Soak::Start(HWND window) {
    if (!WriteAssets()) return false;
    if (opt.accelerated) {
        DGDirect3DInit init;
        init.mainWindow = window;
        engine = accel = new DGraphicsEngineDirect3D(init);
    } else {
        DGDirectDrawInit init;
        init.mainWindow = window;
        engine = soft = new DGraphicsEngineDirectDraw(init);
    }
    DGraphicsEngineInit init;
    init.horizResolution = 320;
    init.vertResolution = 240;
    init.colorDepth = 32;
    init.backBufferColor = 0x203040;
    init.windowedFixedResolution = opt.fixedResolution;
    DGError e = engine->Initialize(&init);
    if (e.IsError()) return Fail("initialize", e);
    // Tiles are made for 320 x 240: each resolution change scales them anew.
    if ((e = engine->SetNativeResolution(320, 240)).IsError()) return Fail("native resolution", e);
    char set1[] = "set1.dts", set2[] = "set2.dts";
    if ((e = engine->LoadTileSet(set1, 1)).IsError() ||
        (e = engine->LoadTileSet(set2, 2)).IsError())
        return Fail("load tile set", e);
    for (int id = 1; id <= BaseLevels; id++)
        if (!BuildLevel(id, id, id % 2 + 1)) return false;
    const tagRECT rects[BaseViewPorts] = {{0, 0, 159, 179}, {160, 0, 319, 179}, {0, 180, 319, 239}};
    for (int v = 0; v < BaseViewPorts; v++) {
        if ((e = engine->CreateViewPort(v, rects[v], 320, 240)).IsError() ||
            (e = engine->SetViewPortLevel(v, v + 1)).IsError())
            return Fail("viewport", e);
    }

    char sheet[] = "sheet.png", glyphs[] = "glyphs.png", shadow[] = "shadow.png",
         panel[] = "panel.png";
    if ((e = engine->LoadSpriteSurface(sheet, 1)).IsError()) return Fail("sprite surface", e);
    for (int s = 0; s < 4; s++)
        if (!engine->NewSprite(s + 1, 1, 16 * s, 0, 16, 16, 8, 8)) return Fail("new sprite");
    // Object 1: one item looping through the frames; object 2: a body with a
    // child item that plays the frames the other way.
    for (int o = 1; o <= 2; o++) {
        DGSpriteObject *object = engine->NewSpriteObject(o, o);
        DGSpriteObjectItem *body =
            object ? object->NewSpriteObjectItem(DGSpriteNoParent, 1, 0) : nullptr;
        DGSpriteAnimSequence *seq =
            body ? body->CreateSpriteAnimSequence(0, 1, DGSpriteAnimSequenceLoop) : nullptr;
        if (!seq) return Fail("sprite object");
        for (int s = 1; s <= 4; s++)
            if (!seq->AppendAnimFrame(s, 60 + 20 * s)) return Fail("anim frame");
        if (o == 2) {
            DGSpriteObjectItem *child = object->NewSpriteObjectItem(1, 2, 1);
            seq = child ? child->CreateSpriteAnimSequence(0, 4, DGSpriteAnimSequenceOnce) : nullptr;
            if (!seq || !seq->AppendAnimFrame(4, 100) || !seq->AppendAnimFrame(3, 100))
                return Fail("child item");
        }
    }
    DGFont *font = nullptr;
    if ((e = engine->LoadFont(&font, glyphs, shadow, 8, 12, DGFontTypeDigits, DGFontStyleFixed, 0))
            .IsError())
        return Fail("load font", e);
    fontID = font->GetID();
    if ((e = engine->LoadBitmapToSurface(panel, 1, 0, 0, 0xFFFFFFFF)).IsError())
        return Fail("panel surface", e);
    if (!engine->RegisterCustomObjectType(
            std::make_unique<SoakType>(CustomType, &nextCustomID).get()))
        return Fail("register custom type");

    // The baseline's own objects live through the whole soak: dancing
    // sprites on each base level, a counter and a tinted panel on top.
    for (int l = 1; l <= BaseLevels; l++)
        for (int k = 0; k < 2; k++) {
            DGSpriteInstance *inst = engine->NewSpriteInstance(k + 1, l, k);
            if (!inst) return Fail("baseline sprite");
            DGSpriteItemInstance *item = inst->GetPrimaryItem();
            item->UseSpriteAnimSequence(0);
            item->RunAnimSequence(0);
            item->Move(40.0f + 50 * k, 60.0f + 20 * l, false);
            dancers.push_back(item);
        }
    DGTextArea *counter = nullptr;
    char zero[] = "0";
    if ((e = engine->CreateTextArea(&counter, DGTextAreaTypeLines, DGTextAlignRight, DGTextAlignTop,
                                    fontID, DGBindOnTop, DGBindOnTop, 0, 316, 4, zero, 0, 255, 0, 0,
                                    0, 0, 1, 0, 0xFFFFFF))
            .IsError())
        return Fail("counter", e);
    DGOverlay *tint = nullptr;
    if ((e = engine->CreateOverlay(&tint, DGBindOnTop, DGBindOnTop, 0, 1, 0, 0, 64, 32, 2))
            .IsError())
        return Fail("panel overlay", e);
    tint->SetLocation(250, 200);
    tint->SetColor(0x204060);
    tint->SetAlpha(160);
    return true;
}

int Soak::RandomLevelID() {
    int n = BaseLevels + static_cast<int>(levels.size());
    int i = Pick(n);
    return i < BaseLevels ? i + 1 : levels[i - BaseLevels];
}

void Soak::PickTarget(unsigned *vp, unsigned *lvl, unsigned *ly) {
    *vp = *lvl = *ly = DGBindOnTop;
    switch (Pick(4)) {
    case 0: // the screen, on top or beneath
        *vp = Chance(50) ? DGBindOnTop : DGBindBeneath;
        break;
    case 1: { // a viewport, base or made this phase
        int n = BaseViewPorts + static_cast<int>(viewPorts.size());
        int i = Pick(n);
        *vp = static_cast<unsigned>(i < BaseViewPorts ? i : viewPorts[i - BaseViewPorts]);
        *lvl = Chance(50) ? DGBindOnTop : DGBindBeneath;
        break;
    }
    default: { // a level, on top, beneath or on one of its layers
        int id = RandomLevelID();
        DGLevel *l = engine->GetLevel(id);
        *lvl = static_cast<unsigned>(id);
        int layers = l ? l->GetNumLayers() : 1;
        int k = Pick(layers + 2);
        *ly = k < layers ? static_cast<unsigned>(k) : (k == layers ? DGBindOnTop : DGBindBeneath);
    }
    }
}

// Drops IDs whose objects the engine no longer has.
template <class Lookup> void Prune(std::vector<int> *ids, Lookup exists, long *reclaimed) {
    auto gone = std::remove_if(ids->begin(), ids->end(), [&](int id) { return !exists(id); });
    *reclaimed += ids->end() - gone;
    ids->erase(gone, ids->end());
}

void Soak::RandomOperation() {
    Prune(
        &instances, [&](int id) { return engine->GetSpriteInstance(id) != nullptr; },
        &stats.reclaimed);
    Prune(
        &textAreas, [&](int id) { return engine->GetTextArea(id) != nullptr; }, &stats.reclaimed);
    Prune(
        &overlays, [&](int id) { return engine->GetOverlay(id) != nullptr; }, &stats.reclaimed);
    Prune(
        &customs, [&](int id) { return engine->GetCustomObject(CustomType, id) != nullptr; },
        &stats.reclaimed);
    unsigned vp, lvl, ly;
    PickTarget(&vp, &lvl, &ly);
    const int cap = 40; // objects of one kind alive at once
    switch (Pick(14)) {
    case 0: { // a sprite instance on a level or one of its layers
        if (static_cast<int>(instances.size()) >= cap) break;
        int levelID = RandomLevelID();
        DGLevel *l = engine->GetLevel(levelID);
        int layer = l ? Pick(l->GetNumLayers() + 1) - 1 : 0;
        DGSpriteInstance *inst =
            engine->NewSpriteInstance(1 + Pick(extraObject ? 3 : 2), levelID, layer);
        if (!inst) break;
        DGSpriteItemInstance *item = inst->GetPrimaryItem();
        item->UseSpriteAnimSequence(0);
        item->RunAnimSequence(Pick(200));
        item->Move(static_cast<float>(Pick(Cols * Tile)), static_cast<float>(Pick(Rows * Tile)),
                   false);
        if (Chance(30)) item->SetHorzFlip(true, true);
        if (Chance(30)) item->SetAlpha(static_cast<unsigned char>(Pick(256)));
        instances.push_back(inst->GetInstanceID());
        stats.created++;
        break;
    }
    case 1: { // a text area anywhere
        if (static_cast<int>(textAreas.size()) >= cap) break;
        DGTextArea *t = nullptr;
        char text[] = "12^CFF8040^34\n^A80^5678";
        DGError e =
            engine->CreateTextArea(&t, static_cast<DGTextAreaType>(Pick(2)), DGTextAlignLeft,
                                   DGTextAlignTop, fontID, vp, lvl, ly, Pick(300), Pick(220), text,
                                   Pick(3), 255, 0, 0, Chance(50) ? 0 : 60, 30, 1, 2, 0xFFFFFF);
        if (e.IsError()) break; // a target a frame just removed
        textAreas.push_back(t->GetID());
        stats.created++;
        break;
    }
    case 2: { // an overlay anywhere
        if (static_cast<int>(overlays.size()) >= cap) break;
        DGOverlay *o = nullptr;
        DGError e = engine->CreateOverlay(&o, vp, lvl, ly, 1, Pick(16), Pick(8), 16 + Pick(48),
                                          8 + Pick(24), Pick(3));
        if (e.IsError()) break;
        o->SetLocation(Pick(300), Pick(220));
        o->SetColor(Chance(50) ? 0 : static_cast<unsigned>(rng() & 0xFFFFFF));
        o->SetAlpha(static_cast<unsigned char>(Pick(256)));
        overlays.push_back(o->GetID());
        stats.created++;
        break;
    }
    case 3: { // a custom object anywhere
        if (static_cast<int>(customs.size()) >= cap) break;
        DGCustomObject *c = nullptr;
        DGCustomObjectInitData init(vp, lvl, ly, Pick(3), Chance(50), true);
        if (engine->CreateCustomObject(&c, CustomType, &init).IsError()) break;
        customs.push_back(c->GetInstanceID());
        stats.created++;
        break;
    }
    case 4: { // rebind something to another target
        DGBaseObject *o = nullptr;
        switch (Pick(4)) {
        case 0:
            if (!textAreas.empty()) o = engine->GetTextArea(textAreas[Pick(int(textAreas.size()))]);
            break;
        case 1:
            if (!overlays.empty()) o = engine->GetOverlay(overlays[Pick(int(overlays.size()))]);
            break;
        case 2:
            if (!customs.empty())
                o = engine->GetCustomObject(CustomType, customs[Pick(int(customs.size()))]);
            break;
        default:
            if (!instances.empty()) {
                // A sprite instance moves with all its items to a level or layer.
                DGSpriteInstance *inst =
                    engine->GetSpriteInstance(instances[Pick(int(instances.size()))]);
                int id = RandomLevelID();
                DGLevel *l = engine->GetLevel(id);
                if (!inst || !l) break;
                int layer = Pick(l->GetNumLayers());
                inst->SetLevel(id);
                inst->SetLayer(layer);
                DTVectorP<DGSpriteItemInstance *> *items = inst->GetZOrderList();
                for (int i = 0; i < items->GetCount(); i++)
                    (*items)[i]->BindToEngine(DGBindOnTop, static_cast<unsigned>(id),
                                              static_cast<unsigned>(layer));
                stats.rebound++;
            }
        }
        if (o) {
            o->BindToEngine(vp, lvl, ly); // a refusal leaves it bound nowhere, still owned
            stats.rebound++;
        }
        break;
    }
    case 5: { // delete something
        std::vector<int> *lists[] = {&instances, &textAreas, &overlays, &customs};
        int which = Pick(4);
        std::vector<int> &ids = *lists[which];
        if (ids.empty()) break;
        int at = Pick(static_cast<int>(ids.size()));
        bool ok = which == 0   ? engine->DeleteSpriteInstance(ids[at])
                  : which == 1 ? engine->DeleteTextArea(ids[at])
                  : which == 2 ? engine->DeleteOverlay(ids[at])
                               : engine->DeleteCustomObject(CustomType, ids[at]);
        if (ok) stats.deleted++;
        ids.erase(ids.begin() + at);
        break;
    }
    case 6: { // edit a text area
        if (textAreas.empty()) break;
        DGTextArea *t = engine->GetTextArea(textAreas[Pick(int(textAreas.size()))]);
        if (!t) break;
        if (Chance(50))
            t->SetText(0, "%d^C00FF00^%d", Pick(100000), Pick(100));
        else
            t->AppendText(t->GetNumTextLines() > 0 ? 0 : -1, "%d", Pick(10));
        if (t->GetNumTextLines() > 0 && std::strlen(t->GetText(0)) > 60) t->ClearText();
        break;
    }
    case 7: // a level saved and loaded back under a new ID
        SaveAndLoadLevel();
        break;
    case 8: { // a viewport comes or goes
        if (!viewPorts.empty() && Chance(50)) {
            int at = Pick(static_cast<int>(viewPorts.size()));
            if (engine->DeleteViewPort(viewPorts[at])) stats.deleted++;
            viewPorts.erase(viewPorts.begin() + at);
        } else if (viewPorts.size() < 3) {
            int id = nextViewPort++;
            tagRECT r{Pick(200), Pick(150), 0, 0};
            r.right = r.left + 40 + Pick(80);
            r.bottom = r.top + 30 + Pick(60);
            if (engine->CreateViewPort(id, r, 320, 240).IsError()) break;
            viewPorts.push_back(id);
            engine->SetViewPortLevel(id, RandomLevelID());
            stats.created++;
        }
        break;
    }
    case 9: { // a transient level is freed, or its layers change
        if (levels.empty()) break;
        int at = Pick(static_cast<int>(levels.size()));
        DGLevel *l = engine->GetLevel(levels[at]);
        if (l && Chance(50)) {
            if (Chance(50) && l->GetNumLayers() > 1)
                l->DeleteLayer(Pick(l->GetNumLayers()));
            else if (l->GetNumLayers() < 5)
                l->InsertLayer(Pick(l->GetNumLayers() + 1), 1, Cols, Rows);
            else
                l->MoveLayer(0, l->GetNumLayers() - 1);
            break;
        }
        if (!engine->FreeLevel(levels[at]).IsError()) stats.deleted++;
        levels.erase(levels.begin() + at);
        break;
    }
    case 10: { // the extra tile set with a level on it, or both gone again
        char set3[] = "set3.dts";
        if (!extraTileSet) {
            if (engine->LoadTileSet(set3, 3).IsError()) break;
            extraTileSet = true;
            int id = nextLevelID++;
            if (engine->NewLevel(id, 3, 20, 20, 1, id).IsError()) break;
            DGLayer *layer = engine->GetLayer(id, 0);
            layer->GetSettings()[0] |= DGLayerSettingDrawn;
            for (int i = 0; i < 400; i++)
                layer->SetTileID(i % 20, i / 20, static_cast<unsigned short>(Pick(8)));
            levels.push_back(id);
            stats.loads++;
        } else {
            // Levels still on it go first; the set refuses otherwise.
            for (size_t i = 0; i < levels.size();) {
                DGLevel *l = engine->GetLevel(levels[i]);
                bool onIt = false;
                for (int k = 0; l && k < l->GetNumLayers(); k++)
                    onIt |= l->GetLayer(k)->GetTileSet() == engine->GetTileSet(3);
                if (onIt) {
                    engine->FreeLevel(levels[i]);
                    levels.erase(levels.begin() + long(i));
                } else {
                    i++;
                }
            }
            if (!engine->FreeTileSet(3).IsError()) extraTileSet = false;
        }
        break;
    }
    case 11: // a base viewport shows another level
        engine->SetViewPortLevel(Pick(BaseViewPorts), RandomLevelID());
        break;
    case 12: // a user surface, or a sprite object with its instances, comes or goes
        if (Chance(50)) {
            if (!extraSurface) {
                extraSurface =
                    !engine->CreateUserSurface(ExtraSurface, 8 + Pick(64), 8 + Pick(64)).IsError();
            } else if (!engine->RemoveUserSurface(ExtraSurface).IsError()) {
                extraSurface = false;
            }
        } else if (!extraObject) {
            DGSpriteObject *o = engine->NewSpriteObject(ExtraObject, 0);
            DGSpriteObjectItem *item = o ? o->NewSpriteObjectItem(DGSpriteNoParent, 1, 0) : nullptr;
            DGSpriteAnimSequence *seq =
                item ? item->CreateSpriteAnimSequence(0, 3, DGSpriteAnimSequenceOnce) : nullptr;
            if (seq) seq->AppendAnimFrame(3, 50), seq->AppendAnimFrame(2, 50);
            extraObject = o != nullptr;
        } else {
            DropExtraObject();
        }
        break;
    default: { // move and turn some of the phase's sprites
        for (int i = 0; i < 4 && !instances.empty(); i++) {
            DGSpriteInstance *inst =
                engine->GetSpriteInstance(instances[Pick(int(instances.size()))]);
            if (!inst || !inst->GetPrimaryItem()) continue;
            inst->GetPrimaryItem()->Move(static_cast<float>(Pick(9) - 4),
                                         static_cast<float>(Pick(9) - 4), true);
            inst->GetPrimaryItem()->Rotate(static_cast<float>(Pick(30)), true);
        }
    }
    }
}

bool Soak::DropExtraObject() {
    // Its instances go first: the object refuses to go while any is left.
    for (size_t i = 0; i < instances.size();) {
        DGSpriteInstance *inst = engine->GetSpriteInstance(instances[i]);
        if (inst && inst->GetSpriteObjectID() == ExtraObject) {
            engine->DeleteSpriteInstance(inst);
            instances.erase(instances.begin() + long(i));
        } else {
            i++;
        }
    }
    if (!engine->DeleteSpriteObject(ExtraObject)) return Fail("the extra sprite object stays");
    extraObject = false;
    return true;
}

bool Soak::SaveAndLoadLevel() {
    if (levels.size() >= 4) return true;
    int count = engine->GetLevels()->GetNumLevels();
    int index = Pick(count);
    DGLevel *from = engine->GetLevels()->GetIndex(index);
    if (!from) return true;
    char file[] = "level.dlv";
    DGError e = engine->SaveLevel(file, index);
    if (e.IsError()) return Fail("save level", e);
    stats.saves++;
    int id = nextLevelID++;
    // The file keeps the level's internal ID; a new one is given before the
    // copy lands beside the original.
    e = engine->LoadLevel(file, id);
    if (e.IsError()) return Fail("load level", e);
    DGLevel *to = engine->GetLevel(id);
    for (int l = 0; l < from->GetNumLayers(); l++)
        for (int i = 0; i < 8; i++) {
            int x = Pick(Cols / 2), y = Pick(Rows / 2);
            if (from->GetTileXYID(x, y, l) != to->GetTileXYID(x, y, l))
                return Fail("a level read back differs from the one saved");
        }
    levels.push_back(id);
    stats.loads++;
    return true;
}

bool Soak::ChangeDisplay() {
    // A lost device refuses mode changes until it is reset; a host waits.
    if (accel && !accel->IsD3DDeviceReady()) return true;
    resolutionFlip = !resolutionFlip;
    DGError e =
        resolutionFlip ? engine->ChangeResolution(400, 300) : engine->ChangeResolution(320, 240);
    if (e.IsError()) return Fail("change resolution", e);
    if (Chance(30)) {
        e = engine->ToggleFullScreenMode();
        if (e.IsError()) return Fail("toggle full screen", e);
    }
    stats.displays++;
    return true;
}

void Soak::LoseSurfaces() {
    stats.lost++;
    lostSinceRestore = true;
    if (accel) {
        dg2d::d3d9::TestLoseDeviceAtPresent(accel->GetD3DObjects()->GetDevice(), 1 + Pick(2),
                                            1 + Pick(2));
        return;
    }
    // What a display loses: the primary with its back buffer, and the
    // off-screen surfaces in video memory. System memory is never lost.
    DGDirectDrawObjects *dd = soft->GetDirectDrawObjects();
    dg2d::ddraw::TestSetSurfaceLost(dd->GetPrimarySurface());
    if (dd->GetVideoBackBuffer()) dg2d::ddraw::TestSetSurfaceLost(dd->GetVideoBackBuffer());
    for (DGDirectDrawSurfaceList *list :
         {dd->GetTileSurfaces(), dd->GetSpriteSurfaces(), dd->GetOtherSurfaces()})
        for (int i = 0; i < list->GetCount(); i++) {
            DGDirectDrawSurface *s = (*list)[i];
            if (s->surface && s->memoryType == DGDirectDrawVideoMemory)
                dg2d::ddraw::TestSetSurfaceLost(s->surface);
        }
}

bool Soak::Frame(long frame) {
    time += 20;
    engine->SetTime(time);
    for (size_t i = 0; i < dancers.size(); i++) {
        dancers[i]->Rotate(i % 2 ? 6.0f : 0.0f, true);
        dancers[i]->Move((frame / 60) % 2 ? 1.0f : -1.0f, 0, true);
    }
    if (frame % 3 == 0)
        for (int n = 1 + Pick(3); n > 0; n--)
            RandomOperation();
    if (frame % 5 == 0) {
        DGTextArea *counter = engine->GetTextArea(0);
        if (!counter) return Fail("the baseline counter is gone");
        counter->SetText(0, "%ld", frame);
    }
    if (opt.loseEvery && frame % opt.loseEvery == opt.loseEvery - 1) LoseSurfaces();
    if (opt.displayEvery && frame % opt.displayEvery == opt.displayEvery - 1 && !ChangeDisplay())
        return false;
    for (int v = 0; v < BaseViewPorts; v++)
        engine->ScrollLevel(v, 3.0 - v, v == 1 ? 1.5 : -0.5);
    engine->UpdateFrame();
    engine->Interpolate(static_cast<float>(Pick(5)) / 4);
    DGError e = engine->DrawFrame();
    // A lost primary is restored and reported once; the next frame draws.
    if (e.IsError() && lostSinceRestore &&
        std::strcmp(e.GetErrorMessage(), "Had to Restore Primary Surface") == 0) {
        lostSinceRestore = false;
        stats.restored++;
        return true;
    }
    if (e.IsError()) {
        std::fprintf(stderr, "soak: frame %ld: ", frame);
        return Fail("draw frame", e);
    }
    stats.frames++;
    return true;
}

bool Soak::EndPhase() {
    // The device comes back first: layers shown while it is lost get their
    // buffers only once it is.
    for (int i = 0; accel && i < 8 && !accel->IsD3DDeviceReady(); i++)
        accel->RecoverD3DDevice();
    bool ok = !extraObject || DropExtraObject();
    for (int id : instances)
        if (engine->GetSpriteInstance(id)) ok &= engine->DeleteSpriteInstance(id);
    for (int id : textAreas)
        if (engine->GetTextArea(id)) ok &= engine->DeleteTextArea(id);
    for (int id : overlays)
        if (engine->GetOverlay(id)) ok &= engine->DeleteOverlay(id);
    for (int id : customs)
        if (engine->GetCustomObject(CustomType, id))
            ok &= engine->DeleteCustomObject(CustomType, id);
    for (int id : viewPorts)
        ok &= engine->DeleteViewPort(id);
    for (int id : levels)
        ok &= !engine->FreeLevel(id).IsError();
    if (extraTileSet) ok &= !engine->FreeTileSet(3).IsError();
    if (extraSurface) ok &= !engine->RemoveUserSurface(ExtraSurface).IsError();
    extraSurface = false;
    for (int v = 0; v < BaseViewPorts; v++)
        ok &= !engine->SetViewPortLevel(v, v + 1).IsError();
    extraTileSet = false;
    // The display goes back to the baseline's mode: what the platform holds
    // differs between windowed and full screen.
    if (engine->GetFullScreenMode()) ok &= !engine->ChangeFullScreenMode(false).IsError();
    if (resolutionFlip) ok &= !engine->ChangeResolution(320, 240).IsError();
    resolutionFlip = false;
    instances.clear(), textAreas.clear(), overlays.clear(), customs.clear();
    viewPorts.clear(), levels.clear();
    nextViewPort = BaseViewPorts;
    if (!ok) Fail("deleting the phase's objects failed");
    return ok;
}

Census Soak::Count() {
    Census c;
    c.levels = engine->GetLevels()->GetNumLevels();
    c.tileSets = engine->GetTileSets()->GetNumTileSets();
    c.viewPorts = engine->GetViewPorts()->GetCount();
    DTLinkedP<DGSpriteInstanceList *> *lists = engine->GetSpriteInstances()->GetLists();
    for (auto *n = lists->GetHead(); n; n = n->GetNext())
        c.spriteInstances += n->GetItem()->GetNumSpriteInstances();
    c.spriteObjects = engine->GetSpriteObjects()->GetNumSpriteObjects();
    c.textAreas = engine->GetTextAreas()->GetCount();
    c.overlays = engine->GetOverlays()->GetCount();
    DTLinkedP<DGBaseObject *> *customList = engine->GetCustomObjectList(CustomType);
    c.customObjects = customList ? customList->GetCount() : 0;
    CountTarget(engine, &c);
    for (int i = 0; i < c.viewPorts; i++)
        CountTarget((*engine->GetViewPorts())[i], &c);
    for (int i = 0; i < c.levels; i++) {
        DGLevel *l = engine->GetLevels()->GetIndex(i);
        CountTarget(l, &c);
        c.layers += l->GetNumLayers();
        c.levelBindings += l->GetNumBoundViewPorts();
        for (int k = 0; k < l->GetNumLayers(); k++)
            CountTarget(l->GetLayer(k), &c);
    }
    if (soft) {
        c.platformObjects = dg2d::ddraw::TestLiveObjects();
        DGDirectDrawObjects *dd = soft->GetDirectDrawObjects();
        c.surfaces = dd->GetTileSurfaces()->GetCount() + dd->GetSpriteSurfaces()->GetCount() +
                     dd->GetOtherSurfaces()->GetCount();
    } else {
        // A texture or buffer deleted while the device still binds it lives
        // until the next binding: not the engine's to count.
        IDirect3DDevice9 *device = accel->GetD3DObjects()->GetDevice();
        c.platformObjects =
            dg2d::d3d9::TestLiveObjects() - dg2d::d3d9::TestHeldOnlyByBindings(device);
        c.surfaces = accel->GetD3DObjects()->GetTextureCount() +
                     accel->GetD3DObjects()->GetVertexBufferCount() +
                     accel->GetD3DObjects()->GetUserSurfaceCount();
    }
    return c;
}

// Deletes the folder the soak worked in, whatever happens.
struct ScratchFolder {
    std::filesystem::path path;
    std::filesystem::path back;
    ~ScratchFolder() {
        std::error_code ec;
        if (!back.empty()) std::filesystem::current_path(back, ec);
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

int Run(Options const &opt, HWND window) {
    const auto started = std::chrono::steady_clock::now();
    const std::clock_t cpuStarted = std::clock();
    std::mt19937 rng(opt.seed);
    Soak soak(opt, &rng);
    if (!soak.Start(window)) return 1;
    const Census baseline = soak.Count();
    std::printf("baseline: %d levels (%d layers), %d tile sets, %d viewports, %d objects in "
                "%d bound-list nodes, %d platform objects, %d surfaces\n",
                baseline.levels, baseline.layers, baseline.tileSets, baseline.viewPorts,
                baseline.boundObjects, baseline.boundLists, baseline.platformObjects,
                baseline.surfaces);
    std::printf("%6s %8s %10s %8s %8s %8s %6s %6s %6s\n", "phase", "frames", "rss KiB", "made",
                "deleted", "reclaim", "saves", "lost", "modes");
    const long phases = (opt.frames + opt.phase - 1) / opt.phase;
    const long warmup = std::max(2L, phases / 10);
    std::vector<long> rss;
    long frame = 0, peakObjects = 0;
    for (long p = 1; p <= phases; p++) {
        long end = std::min(opt.frames, p * opt.phase);
        for (; frame < end; frame++) {
            if (!soak.Frame(frame)) return 1;
            if (frame % 50 == 0) peakObjects = std::max<long>(peakObjects, soak.Count().Objects());
        }
        if (!soak.EndPhase()) return 1;
        Census now = soak.Count();
        rss.push_back(ResidentKiB());
        Stats const &s = soak.GetStats();
        std::printf("%6ld %8ld %10ld %8ld %8ld %8ld %6ld %6ld %6ld\n", p, frame, rss.back(),
                    s.created, s.deleted, s.reclaimed, s.saves, s.lost, s.displays);
        std::fflush(stdout);
        std::string diff = now.Differences(baseline);
        if (!diff.empty()) {
            std::fprintf(stderr, "soak: after phase %ld the counts are off:%s\n", p, diff.c_str());
            return 1;
        }
    }
    Stats const &s = soak.GetStats();
    std::printf("frames %ld, objects made %ld, deleted %ld, deleted with their target %ld, "
                "rebound %ld, levels saved %ld and loaded %ld, %s lost %ld times, display "
                "changed %ld times, at most %ld phase objects alive at once\n",
                s.frames, s.created, s.deleted, s.reclaimed, s.rebound, s.saves, s.loads,
                opt.accelerated ? "device" : "surfaces", s.lost, s.displays, peakObjects);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = double(std::clock() - cpuStarted) / CLOCKS_PER_SEC;
    std::printf("%.1f s (%.1f s of CPU), %.0f frames a second", wall, cpu,
                wall > 0 ? double(s.frames) / wall : 0.0);
    if (!opt.accelerated)
        std::printf("; %ld frames reported a restored primary (drawn on the next call)",
                    s.restored);
    std::printf("\n");
    // Growth that goes on: the highest resident size of the later half of
    // the phases after warm-up against that of the earlier half. A single
    // step (a cache or pool reaching its size) shows in both halves.
    const long after = phases - warmup;
    if (after >= 2 && rss[size_t(warmup)] > 0) {
        auto middle = rss.begin() + warmup + after / 2;
        long earlier = *std::max_element(rss.begin() + warmup, middle);
        long later = *std::max_element(middle, rss.end());
        std::printf("rss after a warm-up of %ld phases: highest %ld KiB in the earlier half, "
                    "%ld KiB in the later half, growth %ld KiB (tolerance %ld KiB)",
                    warmup, earlier, later, later - earlier, opt.rssToleranceKiB);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's quarantine keeps freed blocks for a while; leaks
        // are LeakSanitizer's to find here.
        std::printf(", not checked under AddressSanitizer\n");
#else
        std::printf("\n");
        if (later - earlier > opt.rssToleranceKiB) {
            std::fprintf(stderr, "soak: resident memory keeps growing\n");
            return 1;
        }
#endif
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    int parsed = ParseOptions(argc, argv, &opt);
    if (parsed) return parsed == 1 ? 0 : 2;
    if (!opt.seedGiven) opt.seed = std::random_device{}();
    std::printf("dg2d soak: %ld frames in phases of %ld, %s mode, seed %u (--seed %u repeats it)\n",
                opt.frames, opt.phase, opt.accelerated ? "accelerated" : "software", opt.seed,
                opt.seed);

    // Level saves, the encoder's scratch files and the performance log all
    // land in a folder of the soak's own.
    ScratchFolder scratch;
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "dg2d-soak-XXXXXX").string();
    if (ec || !mkdtemp(tmpl.data())) return std::fprintf(stderr, "soak: no temporary folder\n"), 1;
    scratch.path = tmpl;
    scratch.back = std::filesystem::current_path(ec);
    std::filesystem::current_path(scratch.path, ec);
    if (ec) return std::fprintf(stderr, "soak: cannot enter %s\n", tmpl.c_str()), 1;

    HWND window = DGCreateWindow("dg2d soak", 320, 240);
    if (!window) return std::fprintf(stderr, "soak: no window\n"), 1;
    int status = Run(opt, window); // the engine goes before its window
    DGDestroyWindow(window);
    std::printf(status ? "soak FAILED (seed %u)\n" : "soak clean (seed %u)\n", opt.seed);
    return status;
}
