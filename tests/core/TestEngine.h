// A small concrete engine for tests: no device, every drawing target real.
#pragma once

#include <string>
#include <vector>

#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "core/DGraphicsEngine.h"

class TestEngine : public DGraphicsEngine {
public:
    TestEngine() {
        tileSets = new DGTileSets(this);
        levels = new DGLevels(this);
    }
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
    DGError NewSprite(int, int, int, int, int, int, int, int) override {
        return DGError("no sprites");
    }
    DGError SetClientArea(tagRECT r) override {
        clientArea = r;
        return DGError();
    }
    tagRECT GetClientArea() override { return clientArea; }
    DGError ScreenCapture(char *) override { return DGError("no capture"); }
    DGError DrawFrame() override {
        if (!initialized) return DGError("Engine Not Initialized");
        DrawObjects(false);
        for (int i = 0; i < viewPorts->GetCount(); i++) (*viewPorts)[i]->Draw();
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
