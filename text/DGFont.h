// A bitmap font held by the engine. The engine's font registry owns these; the
// glyph machinery comes with the text subsystem.
#pragma once

#include "base/DGExport.h"

class DGraphicsEngine;

class DG_API DGFont {
public:
    explicit DGFont(DGraphicsEngine *engine = nullptr, int id = -1) : engine(engine), id(id) {}
    virtual ~DGFont() {}
    DGFont(DGFont const &) = delete;
    DGFont &operator=(DGFont const &) = delete;

    int GetID() const { return id; }
    void SetID(int newID) { id = newID; }
    DGraphicsEngine *GetEngine() const { return engine; }

protected:
    DGraphicsEngine *engine;
    int id;
};
