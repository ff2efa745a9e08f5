// A small concrete engine for tests: no device, every drawing target real.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "core/DGraphicsEngine.h"
#include "sprites/DGSprite.h"
#include "sprites/DGSpriteInstance.h"
#include "text/DGFont.h"
#include "text/DGOverlay.h"

// 32-bit images by file name, standing in for the user surfaces a rendering
// mode reads font images into.
struct TestImage {
    // Width and height are in pixels; pixels holds width * height words.
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, rows packed
};

// A font as a rendering mode makes one: Load hands the named images to the
// glyph extraction; DrawChar records what it was asked to draw.
class TestFont : public DGFont {
public:
    // Records one DrawChar call, with the font's ID, color, alpha, clip rectangle and
    // integer-coordinate flag as they were at that moment.
    struct Drawn {
        int font;
        char c;
        double x, y;
        unsigned int color;
        unsigned char alpha;
        DRect clip;
        bool integer;
    };
    // Neither pointer is owned; TestEngine passes its own fontImages and drawnChars, so every font
    // it makes shares them.
    TestFont(DGraphicsEngine *e, std::map<std::string, TestImage> *images,
             std::vector<Drawn> *drawn)
        : DGFont(e), images(images), drawn(drawn) {}
    // The primary image must exist. The secondary one is optional, but a secondary name with no
    // image is an error rather than being skipped.
    DGError Load(char *primaryFile, char *secondaryFile) override {
        TestImage *p = Find(primaryFile);
        if (!p)
            return DGError("Failure to Load a Font's Primary Source Bitmap\nFile: %s\nCause: %s",
                           primaryFile ? primaryFile : "", "no image");
        TestImage *s = secondaryFile ? Find(secondaryFile) : nullptr;
        if (secondaryFile && !s)
            return DGError("Failure to Load a Font's Secondary Source Bitmap\nFile: %s\nCause: %s",
                           secondaryFile, "no image");
        // The row pitch is width * 4 bytes since each pixel is one 32-bit word, e.g. 160 bytes for
        // a 40-pixel-wide image; with no secondary image its pointer and sizes are all zero.
        return CreateChars(Bits(p), p->width * 4, p->width, p->height, s ? Bits(s) : nullptr,
                           s ? s->width * 4 : 0, s ? s->width : 0, s ? s->height : 0);
    }
    DGError DrawChar(char c, double *x, double y) override {
        // The character is measured even with no log, so x always advances; drawing at x = 10 a
        // character 8 wide leaves x at 18.
        if (drawn) drawn->push_back({id, c, *x, y, color, alpha, clipRect, useIntegerCoordinates});
        *x += GetCharWidthA(c);
        return DGError();
    }
    using DGFont::CharToChar;
    using DGFont::CreateChars;
    using DGFont::IndexToChar;

private:
    // A null name maps to end(), so it yields nullptr just like an unknown name.
    TestImage *Find(char *name) {
        auto it = name ? images->find(name) : images->end();
        return it == images->end() ? nullptr : &it->second;
    }
    static unsigned char *Bits(TestImage *i) {
        return reinterpret_cast<unsigned char *>(i->pixels.data());
    }
    std::map<std::string, TestImage> *images;
    std::vector<Drawn> *drawn;
};

// Tile sets as a rendering mode makes them: the checks, then a loaded set
// with one tile object per file tile.
class TestTileSet : public DGTileSet {
public:
    using DGTileSet::DGTileSet;
    DGError Load(char *file) override {
        DGError e = DGTileSet::Load(file);
        // An error from the base checks is returned as it is, and no tiles are created.
        return e.IsError() ? e : CreateTilesFromFile();
    }
};

class TestTileSets : public DGTileSets {
public:
    using DGTileSets::DGTileSets;
    DGError Load(char *file, int id) override {
        DGError e = DGTileSets::Load(file, id);
        if (e.IsError()) return e;
        // The base checks run first; only when they pass is a TestTileSet made and loaded under
        // the given ID.
        return LoadAs(new TestTileSet(engine, id), file);
    }
};

// Layers that log their drawing, for checking the frame order.
class LoggingLayer : public DGLayer {
public:
    LoggingLayer(DGraphicsEngine *e, DGLevel *l, std::vector<std::string> *log)
        : DGLayer(e, l), log(log) {}
    DGError Draw(int) override {
        // Each layer writes "layer" plus its index, so a layer at index 2 logs "layer2".
        if (log) log->push_back("layer" + std::to_string(GetIndex()));
        return DGError();
    }
    std::vector<std::string> *log;
};

class LoggingLevel : public DGLevel {
public:
    LoggingLevel(DGraphicsEngine *e, int id, std::vector<std::string> *log)
        : DGLevel(e, id), log(log) {}

protected:
    // Levels build their layers here, so every layer of a LoggingLevel writes to the same log.
    DGLayer *NewLayer() override { return new LoggingLayer(engine, this, log); }
    std::vector<std::string> *log;
};

class LoggingLevels : public DGLevels {
public:
    LoggingLevels(DGraphicsEngine *e, std::vector<std::string> *log) : DGLevels(e), log(log) {}

protected:
    // Each new level gets the shared log, and through it so do its layers.
    DGLevel *NewLevelObject(int id) override { return new LoggingLevel(engine, id, log); }
    std::vector<std::string> *log;
};

class TestEngine : public DGraphicsEngine {
public:
    TestEngine() {
        // The registries are replaced with the test versions, so tile sets and levels loaded
        // through this engine use the classes above, and layer drawing lands in drawLog.
        tileSets = new TestTileSets(this);
        levels = new LoggingLevels(this, &drawLog);
        spriteInstances = new DGSpriteInstances(this);
    }
    std::vector<std::string> drawLog;
    // Kill runs on destruction, so a test that leaves the engine initialized still has it shut
    // down.
    ~TestEngine() override { Kill(); }

    // Initializes at 640 x 480 x 32 or fails the test.
    void Start(int width = 640, int height = 480) {
        DGraphicsEngineInit init;
        init.horizResolution = width;
        init.vertResolution = height;
        init.colorDepth = 32;
        DGError e = Initialize(&init);
        // The error becomes an exception, which gtest reports as a failure of the running test.
        if (e.IsError()) throw std::runtime_error(e.GetErrorMessage());
    }

    // Matches the default 640 x 480 start, so points up to 640, 480 count as inside.
    tagRECT clientArea{0, 0, 640, 480};
    std::map<std::string, TestImage> fontImages;
    std::vector<TestFont::Drawn> drawnChars;
    // When set, NewFont and NewOverlay return nullptr, letting tests reach the engine's handling
    // of a failed creation; viewports are not affected.
    bool failNewObjects = false;

protected:
    // Any positive size is accepted, but only a depth of 32, which is why Initialize with 16 fails
    // in the tests.
    bool ResolutionSupported(int w, int h) override { return w > 0 && h > 0; }
    bool ColorDepthSupported(int d) override { return d == 32; }
    DGFont *NewFont() override {
        return failNewObjects ? nullptr : new TestFont(this, &fontImages, &drawnChars);
    }
    DGOverlay *NewOverlay(int id) override {
        return failNewObjects ? nullptr : new DGOverlay(this, id);
    }
    DGViewPort *NewViewPort(int id) override { return new DGViewPort(this, id); }

public:
    // Every surface call fails, so any path that needs a real surface reports "no surfaces".
    DGError CreateUserSurface(int, int, int) override { return DGError("no surfaces"); }
    DGError RemoveUserSurface(int) override { return DGError("no surfaces"); }
    DGError LoadBitmapToSurface(char *, int, int, int, unsigned int) override {
        return DGError("no surfaces");
    }
    DGError LoadSpriteSurface(char *, int) override { return DGError("no surfaces"); }
    // Plain sprites with only a size and a hot spot.
    bool NewSprite(int id, int surfaceID, int x, int y, int w, int h, int hotX, int hotY) override {
        if (!initialized) return false;
        auto *s = new DGSprite(this, id);
        // A sprite that fails Init or is refused by the sprite list is deleted here, and false is
        // returned in both cases.
        if (!s->Init(surfaceID, x, y, w, h, hotX, hotY) || !sprites->AddSprite(s)) {
            delete s;
            return false;
        }
        return true;
    }
    DGError SetClientArea(tagRECT r) override {
        clientArea = r;
        return DGError();
    }
    tagRECT GetClientArea() override { return clientArea; }
    DGError ScreenCapture(char *) override { return DGError("no capture"); }
    // A frame of presentedWidth x presentedHeight pixels holding their index.
    int presentedWidth = 0, presentedHeight = 0;
    DGError ReadPresentedFrame(std::vector<uint32_t> *px, int *w, int *h) override {
        // Until presentedWidth is set the call fails, and SaveFrame passes that error on.
        if (presentedWidth <= 0) return DGError("No Frame Presented Yet");
        // The product is taken in size_t; a 5 x 3 frame gives 15 words holding 0 to 14.
        px->resize(size_t(presentedWidth) * size_t(presentedHeight));
        for (size_t i = 0; i < px->size(); i++)
            (*px)[i] = uint32_t(i);
        *w = presentedWidth;
        *h = presentedHeight;
        return DGError();
    }
    DGError DrawFrame() override {
        // Sprites are updated first, then come objects bound beneath the screen, each viewport by
        // index, and last the objects on top, the order FrameOrderOfTargets expects.
        if (!initialized) return DGError("Engine Not Initialized");
        sprites->Updated();
        DrawObjects(false);
        for (int i = 0; i < viewPorts->GetCount(); i++)
            (*viewPorts)[i]->Draw();
        DrawObjects(true);
        return DGError();
    }
};

// A custom object that writes its name into a shared log when drawn.
class RecordingObject : public DGCustomObject {
public:
    RecordingObject(DGraphicsEngine *e, int type, int id, std::vector<std::string> *log)
        : DGCustomObject(e, type, id), log(log) {}
    bool Draw() override {
        // An unnamed object logs its instance ID, e.g. "10".
        log->push_back(name.empty() ? std::to_string(GetInstanceID()) : name);
        return true;
    }
    // Sets the first sort key directly, without rebinding.
    void SetZ(int z) { zOrder = z; }
    using DGBaseObject::ConvertCoords;
    std::string name;
    std::vector<std::string> *log;
};

class RecordingType : public DGCustomObjectType {
public:
    // log and nextID are shared, not owned; created counts objects made by every RecordingType.
    RecordingType(int type, std::vector<std::string> *log, int *nextID)
        : DGCustomObjectType(type), log(log), nextID(nextID) {}
    // The copy keeps the same log and counter, so objects made through a registered copy are
    // numbered from the test's counter.
    DGCustomObjectType *Copy() override { return new RecordingType(typeID, log, nextID); }
    DGCustomObject *CreateObject(DGraphicsEngine *e) override {
        created++;
        // Each object takes the counter's current value, then the counter moves on: with nextID at
        // 10, two objects get 10 and 11.
        return new RecordingObject(e, typeID, (*nextID)++, log);
    }
    std::vector<std::string> *log;
    int *nextID;
    static int created;
};
