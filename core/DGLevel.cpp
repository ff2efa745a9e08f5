/*
 * Keeps a level's engine layers in step with a DLevel file model. New or Load creates the model,
 * TakeHeader copies its header into fields, and BuildLayers makes one DGLayer per file layer, so
 * engine layer i and file layer i stay paired. Insert, delete, move and copy change both lists at
 * the same index and then renumber the engine layers. Viewport bindings are counted per viewport
 * and passed on to every layer, and Draw renders layers from the last index to the first. DGLevels
 * owns levels by host ID and detaches viewports before freeing; New, Load and layer-list edits are
 * refused while the engine draws a frame.
 */
#include "core/DGLevel.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/DGTileCell.h"
#include "base/internal/DGFileHandle.h"
#include "base/internal/DGSaveFile.h"
#include "core/DGLayer.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "core/DGraphicsEngine.h"
#include "formats/DLevel.h"

// internalID stays -1 until TakeHeader reads one from a file model; no file model exists until New
// or Load succeeds.
DGLevel::DGLevel(DGraphicsEngine *engine, int levelID)
    : id(levelID), internalID(-1), layers(10, 1), primaryLayer(0),
      cameraPosType(0), initialCameraPos{0, 0}, drawInReverse(true), primaryLayerObject(nullptr),
      currentLayer(nullptr), drawPosition(0), boundViewPorts(4), fileModel(nullptr),
      header(nullptr), fileLayers(nullptr), tileSet(nullptr), tilesDrawn(0), tilesCulled(0) {
    SetBoundEngine(engine);
}

DGLevel::~DGLevel() {
    // Layers point into the file model: they go first.
    layers.Clear();
    delete fileModel;
}

// Resets every pointer into the old model so none dangles. The primary index, camera fields and
// tileSet are kept, so a later Save or BuildLayers reuses them.
void DGLevel::DropFileModel() {
    layers.Clear();
    primaryLayerObject = nullptr;
    delete fileModel;
    fileModel = nullptr;
    header = nullptr;
    fileLayers = nullptr;
}

DGLayer *DGLevel::NewLayer() {
    return new (std::nothrow) DGLayer(engine, this);
}

// The tile set is matched by internal ID: an entry already in the model is updated, otherwise a
// new one is added. Returns false with no model or no set.
bool DGLevel::RegisterTileSet(DGTileSet *ts) {
    if (!fileModel || !ts) return false;
    DTileSetInfo info(ts->GetInternalID(), ts->GetNumTiles());
    if (fileModel->GetTileSet(ts->GetInternalID())) return fileModel->UpdateTileSet(info);
    return fileModel->AddTileSet(info);
}

// Needs fileModel set. Save later writes back the primary layer, view type and view position, but
// not internalID.
void DGLevel::TakeHeader() {
    header = fileModel->GetHeader();
    fileLayers = fileModel->GetLayers();
    internalID = header->GetID();
    primaryLayer = header->GetPrimaryLayer();
    cameraPosType = header->GetInitialViewType();
    initialCameraPos.x = static_cast<LONG>(header->GetInitialViewX());
    initialCameraPos.y = static_cast<LONG>(header->GetInitialViewY());
}

// Called after any list change, so each layer's index equals its list position again.
void DGLevel::ReindexLayers() {
    for (int i = 0; i < layers.GetCount(); i++)
        layers[i]->SetIndex(i);
    // The primary layer is the layer at the primary index, whatever moved.
    primaryLayerObject = GetLayer(primaryLayer);
}

// Any failure drops the whole model, and the layers already built go with it, so the level ends
// empty rather than half built.
DGError DGLevel::BuildLayers() {
    int n = fileLayers->GetNumLayers();
    for (int i = 0; i < n; i++) {
        DGLayer *layer = NewLayer();
        if (!layer) {
            DropFileModel();
            return DGError(DGErrorCreation, "Level Layer Creation Failure");
        }
        if (!layer->GrabFromDLayer(fileLayers->GetLayer(i))) {
            delete layer;
            DropFileModel();
            return DGError(DGErrorInitialization, "Level Layer Initialization Failure");
        }
        layer->SetIndex(i);
        if (layers.Add(layer) == layers.GetNullItem()) {
            delete layer;
            DropFileModel();
            return DGError(DGErrorCreation, "Level Layer Creation Failure");
        }
    }
    // A header primary index outside the layer range leaves primaryLayerObject null, because
    // GetLayer returns null for it.
    primaryLayerObject = GetLayer(primaryLayer);
    return DGError();
}

DGError DGLevel::New(int newInternalID, int tileSetInternalID, int width, int height,
                     int layerCount) {
    // Every check runs before DropFileModel, so a rejected call leaves the current level as it
    // was.
    if (Frozen()) return DGraphicsEngine::DrawingFrameError();
    if (newInternalID < 0) return DGError("Invalid Level ID");
    if (width < 1 || height < 1) return DGError("Invalid Level Dimensions");
    if (layerCount < 1) return DGError("Invalid Level Layer Count");
    DGTileSet *ts = engine ? engine->GetTileSetInternal(tileSetInternalID) : nullptr;
    if (!ts) return DGError("Invalid Tile Set ID");
    tileSet = ts;
    // Only past this point is the old level discarded.
    DropFileModel();
    fileModel = new (std::nothrow) DLevel();
    if (!fileModel) return DGError(DGErrorCreation, "Standard Level Class Creation Failure");
    // The tile set is made known to the new model before the model is initialised; the result is
    // not checked.
    RegisterTileSet(ts);
    // Width, height and count were checked to be at least 1 above, so the unsigned conversions
    // keep their values.
    if (!fileModel->New(newInternalID, tileSetInternalID, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), static_cast<unsigned>(layerCount))) {
        DropFileModel();
        return DGError("Standard Level Class Initialization Failure");
    }
    TakeHeader();
    return BuildLayers();
}

DGError DGLevel::Load(char *file) {
    if (Frozen()) return DGraphicsEngine::DrawingFrameError();
    const char *name = file ? file : "";
    // The file is opened before the old model is dropped, so a missing file keeps the level
    // intact.
    dg::FileHandle in = dg::OpenFile(file, "rb");
    if (!in)
        return DGError("Failure while loading level '%s'.\nCause: %s", name,
                       "Could not open file.");
    DropFileModel();
    fileModel = new (std::nothrow) DLevel();
    if (!fileModel) return DGError(DGErrorCreation, "Standard Level Class Creation Failure");
    // Every engine tile set is registered with the fresh model before it reads the file.
    if (DGTileSets *sets = engine ? engine->GetTileSets() : nullptr)
        for (int i = 0; i < sets->GetNumTileSets(); i++)
            RegisterTileSet(sets->GetIndex(i));
    bool ok = fileModel->Read(in.get());
    // The file is closed before the result is checked, so it is shut on both paths.
    in.reset();
    if (!ok) {
        DropFileModel();
        return DGError("Failure while loading level '%s'.\nCause: %s", name,
                       "File appears corrupt.");
    }
    TakeHeader();
    return BuildLayers();
}

DGError DGLevel::Save(char *file) {
    const char *name = file ? file : "";
    if (!fileModel)
        return DGError("Failure while saving level '%s'.\nCause: %s", name,
                       "Internal level structure is not initialized.");
    // Fields changed through the setters live only in this object until now; they are pushed into
    // the header just before writing.
    header->ChangePrimaryLayer(primaryLayer);
    header->ChangeInitialViewType(cameraPosType);
    header->ChangeInitialView(static_cast<unsigned>(initialCameraPos.x),
                              static_cast<unsigned>(initialCameraPos.y));
    dg::SaveFile save(file);
    if (!save.Open())
        return DGError("Failure while saving level '%s'.\nCause: %s", name,
                       "Could not create file.");
    bool ok = fileModel->Write(save.Stream());
    // A model that cannot be written is corrupt; a disk that fails says why.
    if (!ok && !save.WriteFailed())
        return DGError("Failure while saving level '%s'.\nCause: %s", name, "Corrupt data.");
    // The save counts only if both the write and Commit succeed; the reason text comes from the
    // save object.
    if (!ok || !save.Commit())
        return DGError("Failure while saving level '%s'.\nCause: Could not write file (%s).", name,
                       save.Reason().c_str());
    return DGError();
}

bool DGLevel::Frozen() const {
    // With no engine the level is never frozen.
    return engine && engine->IsDrawingFrame();
}

void DGLevel::SetPrimaryLayer(int index) {
    // Out-of-range indexes are ignored. The header gets the new index only on Save.
    if (index < 0 || index >= layers.GetCount()) return;
    primaryLayer = index;
    primaryLayerObject = layers[index];
}

int DGLevel::ViewPortBound(int viewPortID) {
    // Linear search by viewport ID; returns the entry's position, or -1 when the viewport is not
    // bound.
    for (int i = 0; i < boundViewPorts.GetCount(); i++)
        if (boundViewPorts[i].viewPortID == viewPortID) return i;
    return -1;
}

int DGLevel::GetBindingCount(int viewPortID) {
    int i = ViewPortBound(viewPortID);
    return i < 0 ? 0 : boundViewPorts[i].count;
}

// ---- Layer list editing ----

bool DGLevel::AddLayerObject(int index) {
    // The file layer must already sit at index. The new layer is bound to each viewport the level
    // is bound to before it joins the list, so it matches its siblings.
    DGLayer *layer = NewLayer();
    if (!layer) return false;
    if (!layer->GrabFromDLayer(fileLayers->GetLayer(index))) {
        delete layer;
        return false;
    }
    for (int i = 0; i < boundViewPorts.GetCount(); i++)
        layer->BindToViewPort(boundViewPorts[i].viewPortID);
    // On failure the layer is freed here and the caller removes the file layer.
    if (layers.InsertAt(layer, index) == layers.GetNullItem()) {
        delete layer;
        return false;
    }
    ReindexLayers();
    return true;
}

bool DGLevel::InsertLayer(int index, int tileSetInternalID, int width, int height) {
    // index may equal the layer count, which appends a last layer.
    if (!fileModel || Frozen() || width <= 0 || height <= 0 || index < 0 ||
        index > layers.GetCount())
        return false;
    DGTileSet *ts = engine ? engine->GetTileSetInternal(tileSetInternalID) : nullptr;
    if (!ts) return false;
    // The level's tileSet becomes the one this layer uses.
    tileSet = ts;
    RegisterTileSet(ts);
    // The file layer is created first, because AddLayerObject builds the engine layer from it.
    if (!fileLayers->Add(index, static_cast<unsigned>(width), static_cast<unsigned>(height),
                         tileSetInternalID, 0, 0, DPoint(), DPoint()))
        return false;
    if (!AddLayerObject(index)) {
        // Keep the model and the engine layers one to one.
        fileLayers->Remove(index);
        return false;
    }
    return true;
}

bool DGLevel::DeleteLayer(int index) {
    if (!fileModel || Frozen() || index < 0 || index >= layers.GetCount()) return false;
    // currentLayer must not keep pointing at a layer that is about to go.
    if (currentLayer == layers[index]) currentLayer = nullptr;
    // The engine layer goes before its file layer, as in the destructor.
    layers.RemoveAt(index);
    fileLayers->Remove(index);
    ReindexLayers();
    return true;
}

// With layers A, B, C, MoveLayer(0, 2) puts A before C, giving B, A, C; the file model makes the
// same move. Moving a layer onto itself is rejected.
bool DGLevel::MoveLayer(int from, int to) {
    int n = layers.GetCount();
    if (!fileModel || Frozen() || from < 0 || from >= n || to < 0 || to > n || to == from)
        return false;
    if (!layers.MoveItems(from, to, 1, false)) return false;
    fileLayers->Move(from, to);
    ReindexLayers();
    return true;
}

// The file model inserts the copy at to, then an engine layer is built from it; from may equal to.
bool DGLevel::CopyLayer(int from, int to) {
    int n = layers.GetCount();
    if (!fileModel || Frozen() || from < 0 || from >= n || to < 0 || to > n) return false;
    if (!fileLayers->Copy(from, to)) return false;
    if (!AddLayerObject(to)) {
        fileLayers->Remove(to);
        return false;
    }
    return true;
}

// ---- Viewports ----

DGError DGLevel::BindToViewPort(int viewPortID) {
    // A repeat bind only raises the entry's count, so layers are bound to each viewport once.
    int i = ViewPortBound(viewPortID);
    if (i >= 0) {
        boundViewPorts[i].count++;
        return DGError();
    }
    for (int k = 0; k < layers.GetCount(); k++)
        layers[k]->BindToViewPort(viewPortID);
    // The entry's starting count is set by DGBoundViewPort.
    boundViewPorts.Add(DGBoundViewPort(viewPortID));
    return DGError();
}

DGError DGLevel::UnbindFromViewPort(int viewPortID) {
    // Each unbind takes one off the count; layers are unbound and the entry removed only when the
    // count reaches zero.
    int i = ViewPortBound(viewPortID);
    if (i < 0) return DGError("Level Not Bound to Target Viewport");
    if (--boundViewPorts[i].count <= 0) {
        for (int k = 0; k < layers.GetCount(); k++)
            layers[k]->UnbindFromViewPort(viewPortID);
        boundViewPorts.RemoveAt(i);
    }
    return DGError();
}

void DGLevel::Update(DGViewPort *v) {
    // Update does nothing before New or Load; Interpolate and CameraMoved run on whatever layers
    // exist.
    if (!fileModel) return;
    for (int i = 0; i < layers.GetCount(); i++)
        layers[i]->Update(v);
}

void DGLevel::Interpolate(DGViewPort *v) {
    for (int i = 0; i < layers.GetCount(); i++)
        layers[i]->ComputeView(v);
}

bool DGLevel::CameraMoved(DGViewPort *v) {
    for (int i = 0; i < layers.GetCount(); i++)
        layers[i]->InvalidateStates(v);
    // Always reports success.
    return true;
}

DGError DGLevel::Draw(int viewPortID) {
    if (!fileModel) return DGError("Level Not Initialized");
    // The tile counters cover one Draw call only.
    tilesDrawn = tilesCulled = 0;
    DGViewPort *v = engine->GetViewPort(viewPortID);
    // Every layer's view is computed before anything is drawn, hidden layers included.
    for (int i = 0; i < layers.GetCount(); i++) {
        currentLayer = layers[i];
        layers[i]->ComputeView(v);
    }
    DrawObjects(false);
    DGError result;
    // The last index is drawn first, so layer 0 ends up in front.
    for (int i = layers.GetCount() - 1; i >= 0; i--) {
        DGLayer *layer = layers[i];
        if (!layer->GetVisibility()) continue;
        drawPosition = i;
        currentLayer = layer;
        engine->SetCurrentLayer(layer);
        // Per layer: DrawObjects(false), the tiles, DrawObjects(true), then AfterEffects; the
        // first error stops this layer and all the ones still to be drawn.
        result = layer->DrawObjects(false);
        if (!result.IsError()) result = layer->Draw(viewPortID);
        if (!result.IsError()) result = layer->DrawObjects(true);
        if (!result.IsError()) result = layer->AfterEffects();
        if (result.IsError()) break;
    }
    // Reset on both paths, so no current layer is left set after an error.
    currentLayer = nullptr;
    engine->SetCurrentLayer(nullptr);
    if (result.IsError()) return result;
    DrawObjects(true);
    return DGError();
}

// ---- Wrapping and tiles ----

void DGLevel::SetWrapping(int layer, bool horizontal, bool vertical) {
    // Out-of-range layer indexes are ignored by the setter and read as false by the getters.
    if (DGLayer *l = GetLayer(layer)) l->SetWrapping(horizontal, vertical);
}
bool DGLevel::GetHorzWrapping(int layer) {
    DGLayer *l = GetLayer(layer);
    return l && l->GetHorzWrapping();
}
bool DGLevel::GetVertWrapping(int layer) {
    DGLayer *l = GetLayer(layer);
    return l && l->GetVertWrapping();
}
void DGLevel::SetWrapping(bool horizontal, bool vertical) {
    // With no primary layer the setter does nothing and the getters return false.
    if (primaryLayerObject) primaryLayerObject->SetWrapping(horizontal, vertical);
}
bool DGLevel::GetHorzWrapping() {
    return primaryLayerObject && primaryLayerObject->GetHorzWrapping();
}
bool DGLevel::GetVertWrapping() {
    return primaryLayerObject && primaryLayerObject->GetVertWrapping();
}

unsigned short DGLevel::GetTileXYID(int x, int y, int layer) {
    DGLayer *l = GetLayer(layer);
    // DGNoTile is returned when the layer index is out of range.
    return l ? l->GetTileID(x, y) : DGNoTile;
}

bool DGLevel::SetTileXYID(int x, int y, unsigned short tileID, int layer) {
    DGLayer *l = GetLayer(layer);
    return l && l->SetTileID(x, y, tileID);
}

// Maps a viewport pixel to tile coordinates on one layer. With zoom 1, tile width 16 and
// pixelViewLeft 40, x = 10 gives (10 + 40) / 16 = 3. With zoom 2, x is scaled first: (20 + 40) /
// 16 = 3.75, truncated to 3.
DGLayer *DGLevel::GetTileXY(DGViewPort *v, int x, int y, int layer, int *tileX, int *tileY) {
    DGLayer *l = GetLayer(layer);
    if (!l) return nullptr;
    // The view is recomputed so the offsets and zoom match the viewport now.
    l->ComputeView(v);
    int w = l->GetTileWidth(), h = l->GetTileHeight();
    // Zero or negative tile sizes would divide by zero below, so they return null.
    if (w <= 0 || h <= 0) return nullptr;
    DGLayerState *s = l->GetState();
    int ox = s->pixelViewLeft, oy = s->pixelViewTop;
    double zoom = s->zoom;
    int tx, ty;
    if (zoom == 1.0) {
        tx = (x + ox) / w;
        ty = (y + oy) / h;
    } else {
        // Clamped before the conversion: a zoom from the host may be huge.
        tx = static_cast<int>(std::clamp((x * zoom + ox) / w, double(INT_MIN), double(INT_MAX)));
        ty = static_cast<int>(std::clamp((y * zoom + oy) / h, double(INT_MIN), double(INT_MAX)));
    }
    // Outputs are written only when both pointers are given. The layer is returned even when the
    // tile lies outside the map.
    if (tileX && tileY) {
        *tileX = tx;
        *tileY = ty;
    }
    return l;
}

unsigned short DGLevel::GetTileID(DGViewPort *v, int x, int y, int layer, int *tileX, int *tileY) {
    int tx = 0, ty = 0;
    DGLayer *l = GetTileXY(v, x, y, layer, &tx, &ty);
    if (!l) return DGNoTile;
    if (tileX && tileY) {
        *tileX = tx;
        *tileY = ty;
    }
    // The tile lookup uses the local copies, so it works when the caller passed no output
    // pointers.
    return l->GetTileID(tx, ty);
}

bool DGLevel::SetTileID(DGViewPort *v, int x, int y, unsigned short tileID, int layer) {
    int tx = 0, ty = 0;
    DGLayer *l = GetTileXY(v, x, y, layer, &tx, &ty);
    // False when the layer is missing or the layer's SetTileID refuses the tile.
    return l && l->SetTileID(tx, ty, tileID);
}

// ---- Collection ----

DGLevels::DGLevels(DGraphicsEngine *e) : engine(e), levels(4, 1) {}

DGLevels::~DGLevels() {
    // Viewports are detached from every level before the list is cleared.
    Free();
}

DGLevel *DGLevels::NewLevelObject(int levelID) {
    return new (std::nothrow) DGLevel(engine, levelID);
}

DGLevel *DGLevels::Get(int levelID) {
    // Host IDs are not checked for duplicates on New or Load; the first match wins.
    for (int i = 0; i < levels.GetCount(); i++)
        if (levels[i]->GetID() == levelID) return levels[i];
    return nullptr;
}

DGError DGLevels::New(int internalID, int tileSetInternalID, int width, int height, int layerCount,
                      int levelID) {
    // The level joins the list only after it initialises; on any failure it is deleted here.
    DGLevel *l = NewLevelObject(levelID);
    if (!l) return DGError(DGErrorCreation, "Level Class Creation Failure");
    DGError e = l->New(internalID, tileSetInternalID, width, height, layerCount);
    if (!e.IsError() && levels.Add(l) == levels.GetNullItem()) e = DGError(DGErrorOutOfMemory);
    if (e.IsError()) delete l;
    return e;
}

DGError DGLevels::Load(char *file, int levelID) {
    DGLevel *l = NewLevelObject(levelID);
    if (!l) return DGError(DGErrorCreation, "Level Class Creation Failure");
    DGError e = l->Load(file);
    if (!e.IsError() && levels.Add(l) == levels.GetNullItem()) e = DGError(DGErrorOutOfMemory);
    if (e.IsError()) delete l;
    return e;
}

DGError DGLevels::Save(char *file, int index) {
    // Save looks the level up by list position, not by host ID.
    DGLevel *l = GetIndex(index);
    if (!l) return DGError("Desired Level Not Found");
    return l->Save(file);
}

void DGLevels::UnbindLevel(DGLevel *level) {
    // Any viewport showing the level has its level set to null, so none keeps a pointer to a level
    // about to be freed.
    DTVectorP<DGViewPort *> *vps = engine ? engine->GetViewPorts() : nullptr;
    if (!vps) return;
    for (int i = 0; i < vps->GetCount(); i++)
        if ((*vps)[i]->GetLevel() == level) (*vps)[i]->SetLevel(nullptr);
}

DGError DGLevels::Free(int levelID) {
    // Only the first level with this host ID is freed.
    for (int i = 0; i < levels.GetCount(); i++)
        if (levels[i]->GetID() == levelID) {
            UnbindLevel(levels[i]);
            levels.RemoveAt(i);
            return DGError();
        }
    return DGError("Couldn't Free Level");
}

void DGLevels::Free() {
    for (int i = 0; i < levels.GetCount(); i++)
        UnbindLevel(levels[i]);
    levels.Clear();
}
