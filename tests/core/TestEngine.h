// A small concrete engine for tests: no device, every drawing target real.
#pragma once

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

// Tile sets as a rendering mode makes them: the checks, then a loaded set
// with one tile object per file tile.
class TestTileSet : public DGTileSet {
public:
    using DGTileSet::DGTileSet;
    DGError Load(char *file) override {
        DGError e = DGTileSet::Load(file);
        return e.IsError() ? e : CreateTilesFromFile();
    }
};

class TestTileSets : public DGTileSets {
public:
    using DGTileSets::DGTileSets;
    DGError Load(char *file, int id) override {
        DGError e = DGTileSets::Load(file, id);
        if (e.IsError()) return e;
        return LoadAs(new TestTileSet(engine, id), file);
    }
};

// Layers that log their drawing, for checking the frame order.
class LoggingLayer : public DGLayer {
public:
    LoggingLayer(DGraphicsEngine *e, DGLevel *l, std::vector<std::string> *log)
        : DGLayer(e, l), log(log) {}
    DGError Draw(int) override {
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
    DGLayer *NewLayer() override { return new LoggingLayer(engine, this, log); }
    std::vector<std::string> *log;
};

class LoggingLevels : public DGLevels {
public:
    LoggingLevels(DGraphicsEngine *e, std::vector<std::string> *log) : DGLevels(e), log(log) {}

protected:
    DGLevel *NewLevelObject(int id) override { return new LoggingLevel(engine, id, log); }
    std::vector<std::string> *log;
};

class TestEngine : public DGraphicsEngine {
public:
    TestEngine() {
        tileSets = new TestTileSets(this);
        levels = new LoggingLevels(this, &drawLog);
        spriteInstances = new DGSpriteInstances(this);
    }
    std::vector<std::string> drawLog;
    ~TestEngine() override { Kill(); }

    // Initializes at 640 x 480 x 32 or fails the test.
    void Start(int width = 640, int height = 480) {
        DGraphicsEngineInit init;
        init.horizResolution = width;
        init.vertResolution = height;
        init.colorDepth = 32;
        DGError e = Initialize(&init);
        if (e.IsError()) throw std::runtime_error(e.GetErrorMessage());
    }

    tagRECT clientArea{0, 0, 640, 480};

protected:
    bool ResolutionSupported(int w, int h) override { return w > 0 && h > 0; }
    bool ColorDepthSupported(int d) override { return d == 32; }
    DGFont *NewFont() override { return new DGFont(this); }
    DGBaseObject *NewOverlay(int) override { return nullptr; }
    DGViewPort *NewViewPort(int id) override { return new DGViewPort(this, id); }

public:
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
    DGError DrawFrame() override {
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
        log->push_back(name.empty() ? std::to_string(GetInstanceID()) : name);
        return true;
    }
    void SetZ(int z) { zOrder = z; }
    using DGBaseObject::ConvertCoords;
    std::string name;
    std::vector<std::string> *log;
};

class RecordingType : public DGCustomObjectType {
public:
    RecordingType(int type, std::vector<std::string> *log, int *nextID)
        : DGCustomObjectType(type), log(log), nextID(nextID) {}
    DGCustomObjectType *Copy() override { return new RecordingType(typeID, log, nextID); }
    DGCustomObject *CreateObject(DGraphicsEngine *e) override {
        created++;
        return new RecordingObject(e, typeID, (*nextID)++, log);
    }
    std::vector<std::string> *log;
    int *nextID;
    static int created;
};
