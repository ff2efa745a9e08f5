// An engine for sprite tests: the core test engine with sprite item instances
// that record what each Draw produced, as a rendering mode's would draw it.
#pragma once

#include <string>
#include <vector>

#include "core/TestEngine.h"
#include "core/WorldFiles.h"
#include "sprites/DGSprite.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteItemInstance.h"
#include "sprites/DGSpriteObject.h"

// What one item Draw handed on to the rendering mode.
struct DrawnItem {
    int instanceID;
    int itemID;
    DGSpriteItemState state;
    DGPointReal screen; // the state's position as the object's target converts it
};

class SpriteTestEngine;

class RecordingItem : public DGSpriteItemInstance {
public:
    RecordingItem(DGraphicsEngine *e, DGSpriteObjectItem *d, DGSpriteInstance *i)
        : DGSpriteItemInstance(e, d, i) {}
    bool Draw() override;
};

class RecordingInstance : public DGSpriteInstance {
public:
    using DGSpriteInstance::DGSpriteInstance;

protected:
    DGSpriteItemInstance *CreateSpriteItemInstance(DGSpriteObjectItem *d) override {
        return new RecordingItem(engine, d, this);
    }
};

class RecordingInstances : public DGSpriteInstances {
public:
    using DGSpriteInstances::DGSpriteInstances;

protected:
    DGSpriteInstance *CreateSpriteInstance(int id, int objectID) override {
        return new RecordingInstance(engine, id, objectID);
    }
};

class SpriteTestEngine : public TestEngine {
public:
    SpriteTestEngine() {
        delete spriteInstances;
        spriteInstances = new RecordingInstances(this);
    }
    std::vector<DrawnItem> drawn;
};

inline bool RecordingItem::Draw() {
    if (!DGSpriteItemInstance::Draw()) return false;
    DGSpriteItemState &s = CurState;
    DGPointReal at =
        ConvertCoords(DRect(s.GetSSLX(), s.GetSSLY(), s.GetSSLX() + 1.0, s.GetSSLY() + 1.0));
    auto *e = static_cast<SpriteTestEngine *>(engine);
    e->drawn.push_back({GetInstanceID(), GetID(), s, at});
    e->drawLog.push_back("i" + std::to_string(GetInstanceID()) + "." + std::to_string(GetID()));
    return true;
}
