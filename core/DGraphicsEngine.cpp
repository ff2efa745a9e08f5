/*
 * Keeps the engine's registries (viewports, tile sets, levels, fonts, text areas, overlays,
 * sprites and custom objects) and its gamma tables, and routes host calls to them. The constructor
 * only allocates registries and Initialize only records display settings. Most getters and loaders
 * return null or an error until Initialize has run, and again after Kill or a full-screen change.
 * Each frame the host calls SetTime, UpdateFrame, Interpolate and DrawFrame; SetTime's time
 * difference feeds Interpolate, and each viewport passes its level into update and interpolation.
 * Created objects join their registry only after they have set themselves up, and are deleted when
 * that fails.
 */
#include "core/DGraphicsEngine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/DGLevel.h"
#include "core/DGLayer.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "formats/DGPngWriter.h"
#include "sprites/DGSprite.h"
#include "sprites/DGSpriteInstance.h"
#include "sprites/DGSpriteItemInstance.h"
#include "sprites/DGSpriteObject.h"
#include "text/DGFont.h"
#include "text/DGOverlay.h"
#include "text/DGTextArea.h"

namespace {
// Three-way ordering of custom object types by typeID, installed as the comparator of the type
// registry.
int CompareTypeIDs(void *a, void *b) {
    int ta = static_cast<DGCustomObjectType *>(a)->typeID;
    int tb = static_cast<DGCustomObjectType *>(b)->typeID;
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}
} // namespace

DGraphicsEngine::DGraphicsEngine()
    : constructedOK(false), initialized(false), terminateFlag(0), terminateFunc(nullptr),
      previousTime(0), currentTime(0), interpolatedTime(0.0), interpolatedTimeDif(0.0), timeDif(0),
      interpolationAmount(0.0f), currentWidth(0), currentHeight(0), nativeWidth(0), nativeHeight(0),
      colorDepth(0), initialColorDepth(0), initialRefreshRate(0), refreshRate(0), fullScreen(false),
      windowedFixedResolution(false), showCursor(true), adjustSurfaceMemory(false),
      forceSystemMemorySurfaces(false), clearBackBuffer(true), backBufferColor(0),
      alwaysScrollingLayers(true), tileCullingAllowed(true), smoothScrolling(true),
      refreshRates(nullptr), customObjectTypes(nullptr), customObjectLists(nullptr), fonts(nullptr),
      textAreas(nullptr), overlays(nullptr), viewPorts(nullptr), sprites(nullptr),
      spriteObjects(nullptr), spriteInstances(nullptr), tileSets(nullptr), levels(nullptr),
      nextFontID(0), nextTextAreaID(0), nextOverlayID(0), gammaRamp{nullptr, nullptr, nullptr},
      bytesPerPixel(0), lastObjectType(-1), currentViewPort(nullptr), currentLevel(nullptr),
      currentLayer(nullptr) {
    SetBoundEngine(this);
    // Allocations use nothrow. If any returns null, the comparators are not installed and
    // constructedOK stays false, so Initialize fails with a creation error. The sprite instance,
    // tile set and level registries are not allocated here.
    refreshRates = new (std::nothrow) DTVector<int>(10);
    customObjectTypes = new (std::nothrow) DTVectorP<DGCustomObjectType *>(4, 1, 1);
    customObjectLists = new (std::nothrow) DTVectorP<DGCustomObjectList *>(20, 1, 1);
    fonts = new (std::nothrow) DTVectorP<DGFont *>(10, 1, 0);
    textAreas = new (std::nothrow) DTLinkedP<DGBaseObject *>(1, false, true);
    overlays = new (std::nothrow) DTLinkedP<DGBaseObject *>(1, false, true);
    viewPorts = new (std::nothrow) DTVectorP<DGViewPort *>(4, 1, 0);
    sprites = new (std::nothrow) DGSprites(this);
    spriteObjects = new (std::nothrow) DGSpriteObjects(this);
    if (!refreshRates || !customObjectTypes || !customObjectLists || !fonts || !textAreas ||
        !overlays || !viewPorts || !sprites || !spriteObjects)
        return;
    customObjectTypes->SetComparator(DTCompareFunc(&CompareTypeIDs));
    customObjectLists->SetComparator(DTCompareFunc(&DGCustomObjectList::Sort));
    textAreas->SetEquals(DTTestFunc(&DGBaseObject::Compare));
    overlays->SetEquals(DTTestFunc(&DGBaseObject::Compare));
    constructedOK = true;
}

DGraphicsEngine::~DGraphicsEngine() {
    // Called by qualified name so that this class's Kill runs from the destructor.
    DGraphicsEngine::Kill();
    FreeGammaRamp();
    // The callback runs when terminateFlag is 1, as SetOnTerminateFunction sets it, or 2. It runs
    // after Kill has cleared everything and before the registries are freed.
    if (terminateFlag == 1 || terminateFlag == 2) {
        if (terminateFunc) terminateFunc();
    }
    delete refreshRates;
    refreshRates = nullptr;
    // Instances point at sprite objects, whose frames point at sprites.
    delete spriteInstances;
    spriteInstances = nullptr;
    delete spriteObjects;
    spriteObjects = nullptr;
    delete sprites;
    sprites = nullptr;
    delete tileSets;
    tileSets = nullptr;
    delete levels;
    levels = nullptr;
    delete customObjectTypes;
    customObjectTypes = nullptr;
    delete customObjectLists;
    customObjectLists = nullptr;
    delete fonts;
    fonts = nullptr;
    delete textAreas;
    textAreas = nullptr;
    delete overlays;
    overlays = nullptr;
    delete viewPorts;
    viewPorts = nullptr;
    // Objects still bound to the screen go with the engine's own object trees
    // in the base destructor; they must not find registries that are gone.
}

DGError DGraphicsEngine::Initialize(DGraphicsEngineInit *init) {
    // Checks run in this order: construction, a repeated call, null data, then resolution and
    // depth support. Nothing is stored until all of them pass.
    if (!constructedOK) return DGError(DGErrorCreation, "Main Objects Creation");
    if (initialized) return DGError("Engine Already Initialized");
    if (!init) return DGError("Null Initialization Data Passed");
    if (!ResolutionSupported(init->horizResolution, init->vertResolution))
        return DGError("Desired Screen Resolution Not Supported");
    if (!ColorDepthSupported(init->colorDepth)) return DGError("Desired Color Depth Not Supported");
    refreshRates->Clear();
    currentWidth = init->horizResolution;
    currentHeight = init->vertResolution;
    colorDepth = initialColorDepth = init->colorDepth;
    initialRefreshRate = refreshRate = init->refreshRate;
    // Whole bytes per pixel: 32 gives 4, 24 gives 3 and 16 gives 2.
    bytesPerPixel = init->colorDepth / 8;
    fullScreen = init->fullScreen;
    windowedFixedResolution = init->windowedFixedResolution;
    showCursor = init->showCursor;
    adjustSurfaceMemory = init->adjustSurfaceMemory;
    forceSystemMemorySurfaces = init->forceSystemMemorySurfaces;
    clearBackBuffer = init->clearBackBuffer;
    backBufferColor = init->backBufferColor;
    initialized = true;
    return DGError();
}

DGError DGraphicsEngine::Kill() {
    // Empties the registries but keeps the containers, so Initialize can run again. Clearing
    // initialized makes the guarded getters return null until then.
    if (refreshRates) refreshRates->Clear();
    if (customObjectLists) customObjectLists->Clear();
    if (textAreas) textAreas->Clear();
    if (overlays) overlays->Clear();
    if (fonts) fonts->Clear();
    // In this order, so no sprite or object goes while something shows it.
    if (spriteInstances) spriteInstances->Clear();
    if (spriteObjects) spriteObjects->Clear();
    if (sprites) sprites->Clear();
    if (tileSets) tileSets->Free();
    if (levels) levels->Free();
    if (viewPorts) viewPorts->Clear();
    initialized = false;
    return DGError();
}

void DGraphicsEngine::SetOnTerminateFunction(void (*func)()) {
    terminateFunc = func;
    // Flag 1 tells the destructor to call func.
    terminateFlag = 1;
}

DGError DGraphicsEngine::SetNativeResolution(int width, int height) {
    nativeWidth = width;
    nativeHeight = height;
    return DGError();
}

DTVector<int> *DGraphicsEngine::GetRefreshRateList() {
    return refreshRates;
}

DGError DGraphicsEngine::SetBackBufferColor(unsigned int color) {
    backBufferColor = color;
    return DGError();
}

DGError DGraphicsEngine::SetSmoothScrolling(bool smooth) {
    smoothScrolling = smooth;
    return DGError();
}

void DGraphicsEngine::AllowAlwaysScrollingLayers(bool allow) {
    alwaysScrollingLayers = allow;
}

void DGraphicsEngine::AllowTileCullingOptimization(bool allow) {
    tileCullingAllowed = allow;
}

DGError DGraphicsEngine::SaveFrame(const char *file) {
    if (!initialized) return DGError("Engine Not Initialized");
    // Each pixel is one 32-bit value, so the PNG row stride is width * 4. A 640x480 frame must
    // hold 307200 values and is written with a 2560-byte stride.
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    try {
        DGError e = ReadPresentedFrame(&pixels, &width, &height);
        if (e.IsError()) return e;
    } catch (std::bad_alloc const &) {
        return DGError(DGErrorOutOfMemory,
                       "Could Not Read the Presented Frame\nCause: out of memory");
    }
    // A frame whose size disagrees with its pixel count is refused before anything is written.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
        return DGError("Could Not Read the Presented Frame");
    return DGWritePng(file, pixels.data(), width, height, width * 4);
}

bool DGraphicsEngine::IsWithinClientArea(int x, int y) {
    tagRECT r = GetClientArea();
    // Coordinates are relative to the client area's own top left, and both far edges count: with
    // left 0 and right 639, x runs from 0 to 639.
    return x >= 0 && x <= r.right - r.left && y >= 0 && y <= r.bottom - r.top;
}

// ---- Registries ----

DGViewPort *DGraphicsEngine::GetViewPort(int id) {
    // Linear search by ID. Returns null before Initialize and after Kill, and only the first
    // viewport with the ID is found.
    if (!initialized || !viewPorts) return nullptr;
    for (int i = 0; i < viewPorts->GetCount(); i++)
        if ((*viewPorts)[i]->GetID() == id) return (*viewPorts)[i];
    return nullptr;
}

DGTileSet *DGraphicsEngine::GetTileSet(int id) {
    return initialized && tileSets ? tileSets->Get(id) : nullptr;
}

DGTileSet *DGraphicsEngine::GetTileSetInternal(int internalID) {
    return initialized && tileSets ? tileSets->GetInternal(internalID) : nullptr;
}

DGLevel *DGraphicsEngine::GetLevel(int id) {
    return initialized && levels ? levels->Get(id) : nullptr;
}

DGLayer *DGraphicsEngine::GetLayer(int levelID, int layerIndex) {
    DGLevel *l = GetLevel(levelID);
    return l ? l->GetLayer(layerIndex) : nullptr;
}

DGFont *DGraphicsEngine::GetFont(int id) {
    if (!fonts) return nullptr;
    for (int i = 0; i < fonts->GetCount(); i++)
        if ((*fonts)[i]->GetID() == id) return (*fonts)[i];
    return nullptr;
}

namespace {
// A stand-in carrying only an instance ID, for lookups by ID in object lists.
class ProbeObject : public DGBaseObject {
public:
    // Carries no engine and no type; only the ID matters to the list's equality function set in
    // the constructor.
    explicit ProbeObject(int id) : DGBaseObject(nullptr, DGObjectTypeNone, id) {}
};

DGBaseObject *FindByID(DTLinkedP<DGBaseObject *> *list, int id) {
    if (!list) return nullptr;
    // Lookup goes through the list's equality function, using a probe with the wanted ID.
    ProbeObject probe(id);
    DTLinkedItemP<DGBaseObject *> *n = list->FindNode(&probe);
    return n ? n->GetItem() : nullptr;
}

// Adds an object that set itself up (e is how that went) to the registry
// that owns it and hands it out; deletes it when it failed or when there is
// no memory for its node.
template <class T> DGError Adopt(DTLinkedP<DGBaseObject *> *list, T *object, DGError e, T **out) {
    // e is the object's own setup result, and a node is added only when it succeeded. A failed
    // node allocation becomes an out-of-memory error. On any error the object is deleted and *out
    // is not written. The object keeps its node as its parent container.
    DTLinkedItemP<DGBaseObject *> *node = nullptr;
    if (!e.IsError()) {
        try {
            node = list->AddNode(object);
        } catch (std::bad_alloc const &) {
            e = DGError(DGErrorOutOfMemory);
        }
    }
    if (e.IsError()) {
        delete object;
        return e;
    }
    object->SetParentContainer(node);
    *out = object;
    return DGError();
}
} // namespace

DGTextArea *DGraphicsEngine::GetTextArea(int id) {
    // The registry holds nothing but text areas.
    return static_cast<DGTextArea *>(FindByID(textAreas, id));
}

DGOverlay *DGraphicsEngine::GetOverlay(int id) {
    return static_cast<DGOverlay *>(FindByID(overlays, id));
}

bool DGraphicsEngine::DeleteTextArea(int id) {
    // Returns false when no text area has that ID.
    return DeleteTextArea(GetTextArea(id));
}

bool DGraphicsEngine::DeleteOverlay(int id) {
    return DeleteOverlay(GetOverlay(id));
}

bool DGraphicsEngine::DeleteTextArea(DGTextArea *textArea) {
    if (!textArea) return false;
    // Removal is done by the object's own Delete.
    textArea->Delete();
    return true;
}

bool DGraphicsEngine::DeleteOverlay(DGOverlay *overlay) {
    if (!overlay) return false;
    overlay->Delete();
    return true;
}

// ---- Fonts, text areas and overlays ----

DGError DGraphicsEngine::LoadFont(DGFont **out, char *primaryFile, char *secondaryFile,
                                  int charWidth, int charHeight, DGFontType type, DGFontStyle style,
                                  unsigned int separatorColor) {
    // The font ID is used up before loading, so a failed load still advances nextFontID. A font
    // that fails to load or to be added is deleted, and *out is set to null. Whether a secondary
    // file was given is passed to Set as a flag.
    if (!out) return DGError("Null Font Pointer Passed");
    DGFont *f = NewFont();
    if (!f) return DGError("Could Not Create New Font Object");
    f->Set(this, nextFontID++, type, style, charWidth, charHeight, separatorColor,
           secondaryFile != nullptr);
    DGError e = f->Load(primaryFile, secondaryFile);
    if (!e.IsError() && fonts->Add(f) == fonts->GetNullItem()) e = DGError(DGErrorOutOfMemory);
    if (e.IsError()) {
        delete f;
        *out = nullptr;
        return e;
    }
    *out = f;
    return DGError();
}

DGError DGraphicsEngine::CreateTextArea(DGTextArea **out, DGTextAreaType type,
                                        DGTextAreaAlign horzAlign, DGTextAreaAlign vertAlign,
                                        int defaultFontID, unsigned int viewPortID,
                                        unsigned int levelID, unsigned int layerID, double x,
                                        double y, char *text, int zOrder,
                                        unsigned char defaultAlpha, double clipX, double clipY,
                                        double clipWidth, double clipHeight, double defaultKerning,
                                        double defaultLeading, unsigned int defaultColor) {
    if (!out) return DGError("Null Text Area Pointer Passed");
    // The ID counter advances even when Set fails; Adopt then deletes the text area.
    DGTextArea *t = new (std::nothrow) DGTextArea(this, nextTextAreaID++);
    if (!t) return DGError("Failed To Create New Text Area Instance");
    DGError e = t->Set(type, horzAlign, vertAlign, defaultFontID, viewPortID, levelID, layerID, x,
                       y, text, zOrder, defaultAlpha, clipX, clipY, clipWidth, clipHeight,
                       defaultKerning, defaultLeading, defaultColor);
    return Adopt(textAreas, t, e, out);
}

DGError DGraphicsEngine::CreateOverlay(DGOverlay **out, unsigned int viewPortID,
                                       unsigned int levelID, unsigned int layerID, int surfaceID,
                                       int sourceX, int sourceY, int width, int height,
                                       int zOrder) {
    if (!out) return DGError("Null Overlay Pointer Passed");
    // As with text areas, the ID is used up whether or not Load succeeds.
    DGOverlay *o = NewOverlay(nextOverlayID++);
    if (!o) return DGError("Failed To Create New Overlay Instance");
    DGError e =
        o->Load(viewPortID, levelID, layerID, surfaceID, sourceX, sourceY, width, height, zOrder);
    return Adopt(overlays, o, e, out);
}

// ---- Tile sets and levels ----

DGError DGraphicsEngine::LoadTileSet(char *file, int id) {
    if (!initialized) return DGError(DGErrorInitialization, "Engine Not Initialized");
    // Only the initialization check is made here; the registry makes its own checks and loads the
    // file.
    return tileSets->Load(file, id);
}

DGError DGraphicsEngine::FreeTileSet(int id) {
    if (!initialized) return DGError("Engine Not Initialized");
    return tileSets->Free(id);
}

DGError DGraphicsEngine::NewLevel(int internalID, int tileSetInternalID, int width, int height,
                                  int layers, int id) {
    if (!initialized) return DGError(DGErrorInitialization, "Engine Not Initialized");
    return levels->New(internalID, tileSetInternalID, width, height, layers, id);
}

DGError DGraphicsEngine::LoadLevel(char *file, int id) {
    if (!initialized) return DGError(DGErrorInitialization, "Engine Not Initialized");
    return levels->Load(file, id);
}

DGError DGraphicsEngine::SaveLevel(char *file, int index) {
    if (!initialized) return DGError(DGErrorInitialization, "Engine Not Initialized");
    return levels->Save(file, index);
}

DGError DGraphicsEngine::FreeLevel(int id) {
    if (!initialized) return DGError("Engine Not Initialized");
    return levels->Free(id);
}

// ---- Viewports and cameras ----

DGError DGraphicsEngine::CreateViewPort(int id, tagRECT rect, int screenWidth, int screenHeight) {
    // Duplicate IDs are refused. The new viewport is laid out and activated by Set before it is
    // added, and it is deleted if it cannot be added.
    if (GetViewPort(id)) return DGError("Viewport ID Already in Use\nID: %i", id);
    DGViewPort *v = NewViewPort(id);
    if (!v) return DGError("Failed to Create New Viewport\nID: %i", id);
    v->Set(rect, screenWidth, screenHeight);
    if (viewPorts->Add(v) == viewPorts->GetNullItem()) {
        delete v;
        return DGError(DGErrorOutOfMemory);
    }
    return DGError();
}

bool DGraphicsEngine::DeleteViewPort(int id) {
    if (!viewPorts) return false;
    for (int i = 0; i < viewPorts->GetCount(); i++) {
        DGViewPort *v = (*viewPorts)[i];
        if (v->GetID() != id) continue;
        // A level still shown must not keep counting this viewport.
        if (DGLevel *l = v->GetLevel()) {
            l->UnbindFromViewPort(id);
            v->SetLevel(nullptr);
        }
        // Returns what RemoveAt reports; only the first viewport with the ID is touched.
        return viewPorts->RemoveAt(i);
    }
    return false;
}

DGError DGraphicsEngine::SetViewPortLevel(int viewPortID, int levelID) {
    if (!initialized) return DGError("Engine Not Initialized");
    DGViewPort *v = GetViewPort(viewPortID);
    if (!v) return DGError("Failed to Find Viewport\nID: %i", viewPortID);
    // The old level is unbound before the new one is looked up, so a failed call still leaves the
    // viewport with no level.
    if (DGLevel *old = v->GetLevel()) old->UnbindFromViewPort(viewPortID);
    // The viewport keeps no reference to a level it is no longer bound to.
    v->SetLevel(nullptr);
    // -1 only detaches the current level.
    if (levelID == -1) return DGError();
    DGLevel *l = GetLevel(levelID);
    if (!l) return DGError("Viewport Level ID Invalid");
    v->SetLevel(l);
    // The viewport points at the level while BindToViewPort runs. If binding fails, the pointer is
    // cleared again and the error is returned.
    DGError e = l->BindToViewPort(viewPortID);
    if (e.IsError()) v->SetLevel(nullptr);
    return e;
}

bool DGraphicsEngine::ScrollLevel(int viewPortID, double dx, double dy) {
    if (!initialized) return false;
    DGViewPort *v = GetViewPort(viewPortID);
    // False before Initialize, for an unknown viewport, or when the viewport has no level.
    return v && v->Scroll(dx, dy);
}

bool DGraphicsEngine::SetCameraPos(int viewPortID, double x, double y) {
    if (!initialized) return false;
    DGViewPort *v = GetViewPort(viewPortID);
    return v && v->SetCameraPos(x, y);
}

void DGraphicsEngine::SetViewPortZoomLevel(int viewPortID, double z) {
    if (DGViewPort *v = GetViewPort(viewPortID)) v->SetZoomLevel(z);
}

void DGraphicsEngine::ChangeViewPortZoomLevel(int viewPortID, double dz) {
    // Adds dz to the current zoom level: 1.0 and 0.25 give 1.25.
    if (DGViewPort *v = GetViewPort(viewPortID)) v->SetZoomLevel(v->GetZoomLevel() + dz);
}

// ---- Frame cycle ----

void DGraphicsEngine::SetTime(unsigned int time) {
    if (!initialized) return;
    previousTime = currentTime;
    currentTime = time;
    // The difference is taken in unsigned arithmetic, so a clock that wraps around still gives a
    // small step: a previous time of 4294967290 and a new time of 6 give 12.
    timeDif = static_cast<int>(time - previousTime);
    // Sprite instances are updated first, then text areas, then overlays.
    if (spriteInstances) spriteInstances->Update();
    // Text areas and overlays start the step from where they are now.
    for (auto *n = textAreas->GetHead(); n; n = n->GetNext())
        static_cast<DGTextArea *>(n->GetItem())->Update();
    for (auto *n = overlays->GetHead(); n; n = n->GetNext())
        static_cast<DGOverlay *>(n->GetItem())->Update();
}

void DGraphicsEngine::UpdateFrame() {
    if (!initialized) return;
    for (int i = 0; i < viewPorts->GetCount(); i++) {
        DGViewPort *v = (*viewPorts)[i];
        // Levels are updated through each viewport that shows them, so a level shown in two
        // viewports is updated twice.
        if (DGLevel *l = v->GetLevel()) l->Update(v);
    }
}

void DGraphicsEngine::Interpolate(float amount) {
    interpolationAmount = amount;
    // The interpolated time lies between the last two SetTime values: previous 1000, current 1020
    // and amount 0.5 give a difference of 10 and a time of 1010.
    interpolatedTimeDif = static_cast<double>(timeDif) * static_cast<double>(amount);
    interpolatedTime = static_cast<double>(previousTime) + interpolatedTimeDif;
    if (!viewPorts) return;
    for (int i = 0; i < viewPorts->GetCount(); i++) {
        DGViewPort *v = (*viewPorts)[i];
        if (DGLevel *l = v->GetLevel()) l->Interpolate(v);
    }
}

DGError DGraphicsEngine::DrawFrame() {
    if (!initialized) return DGError("Engine Not Initialized");
    // Sprites are marked as updated before the engine's own objects are drawn.
    if (sprites) sprites->Updated();
    DrawObjects(false);
    return DGError();
}

// ---- Sprites ----

DGSprite *DGraphicsEngine::GetSprite(int id) {
    return initialized && sprites ? sprites->Get(id) : nullptr;
}

DGSpriteObject *DGraphicsEngine::GetSpriteObject(int id) {
    return initialized && spriteObjects ? spriteObjects->Get(id) : nullptr;
}

DGSpriteInstance *DGraphicsEngine::GetSpriteInstance(int id) {
    return initialized && spriteInstances ? spriteInstances->Get(id) : nullptr;
}

DGSpriteObject *DGraphicsEngine::NewSpriteObject(int id, int zOrder) {
    return initialized && spriteObjects ? spriteObjects->NewSpriteObject(id, zOrder) : nullptr;
}

bool DGraphicsEngine::DeleteSpriteObject(int id) {
    return initialized && spriteObjects && spriteObjects->Remove(id);
}

DGSpriteInstance *DGraphicsEngine::NewSpriteInstance(int spriteObjectID, int levelID,
                                                     int layerIndex) {
    if (!initialized || !spriteInstances) return nullptr;
    DGSpriteInstance *inst = spriteInstances->NewSpriteInstance(spriteObjectID);
    if (!inst) return nullptr;
    // The instance is placed on its level and layer, then every item in its z-order list is bound.
    // If a binding fails or memory runs out, the instance is removed and null is returned, so no
    // partly bound instance stays registered.
    try {
        inst->SetLevel(levelID);
        inst->SetLayer(layerIndex);
        DTVectorP<DGSpriteItemInstance *> *items = inst->GetZOrderList();
        for (int i = 0; i < items->GetCount(); i++) {
            if (!(*items)[i]->BindToLevel(static_cast<unsigned>(levelID),
                                          static_cast<unsigned>(layerIndex))) {
                spriteInstances->Remove(inst);
                return nullptr;
            }
        }
    } catch (std::bad_alloc const &) {
        spriteInstances->Remove(inst);
        return nullptr;
    }
    return inst;
}

bool DGraphicsEngine::DeleteSpriteInstance(int id) {
    // False when the registry is absent or has no such instance.
    return spriteInstances && spriteInstances->Remove(id);
}

bool DGraphicsEngine::DeleteSpriteInstance(DGSpriteInstance *instance) {
    return spriteInstances && spriteInstances->Remove(instance);
}

// ---- Custom objects ----

bool DGraphicsEngine::RegisterCustomObjectType(DGCustomObjectType *type) {
    if (!type || !customObjectTypes) return false;
    // A type that IndexOf finds is refused. The engine stores its own copy, so the caller keeps
    // ownership of type.
    if (customObjectTypes->IndexOf(type) >= 0) return false;
    DGCustomObjectType *copy = type->Copy();
    if (!copy) return false;
    if (customObjectTypes->Add(copy) == customObjectTypes->GetNullItem()) {
        delete copy;
        return false;
    }
    return true;
}

static DGCustomObjectList *FindList(DTVectorP<DGCustomObjectList *> *lists, int typeID) {
    // Linear search of the per-type lists. Returns null when a type has no list yet.
    if (!lists) return nullptr;
    for (int i = 0; i < lists->GetCount(); i++)
        if ((*lists)[i]->GetTypeID() == typeID) return (*lists)[i];
    return nullptr;
}

DGError DGraphicsEngine::CreateCustomObject(DGCustomObject **out, int typeID,
                                            DGCustomObjectInitData *init) {
    if (!out) return DGError("Null Custom Object Pointer Passed");
    DGCustomObjectType *type = nullptr;
    for (int i = 0; i < customObjectTypes->GetCount(); i++)
        if ((*customObjectTypes)[i]->typeID == typeID) type = (*customObjectTypes)[i];
    if (!type) return DGError("Custom Object Type Not Registered");
    DGCustomObject *o = type->CreateObject(this);
    if (!o) return DGError("Failed To Create New Custom Object Instance");
    DGError e = o->Init(init);
    // An object whose Init fails is deleted and never listed.
    if (e.IsError()) {
        delete o;
        return e;
    }
    DGCustomObjectList *list = FindList(customObjectLists, typeID);
    // A type's list is created with its first object. If that fails, both the list and the object
    // are deleted.
    if (!list) {
        list = new (std::nothrow) DGCustomObjectList(typeID);
        if (!list || customObjectLists->Add(list) == customObjectLists->GetNullItem()) {
            delete list;
            delete o;
            return DGError(DGErrorOutOfMemory);
        }
    }
    // The object keeps its list node as its parent container.
    o->SetParentContainer(list->GetObjects()->AddNode(o));
    *out = o;
    return DGError();
}

DGCustomObject *DGraphicsEngine::GetCustomObject(int typeID, int instanceID) {
    DGCustomObjectList *list = FindList(customObjectLists, typeID);
    if (!list) return nullptr;
    // Linear search of the type's list by instance ID; the first match wins.
    for (auto *n = list->GetObjects()->GetHead(); n; n = n->GetNext())
        if (n->GetItem()->GetInstanceID() == instanceID)
            return static_cast<DGCustomObject *>(n->GetItem());
    return nullptr;
}

DTLinkedP<DGBaseObject *> *DGraphicsEngine::GetCustomObjectList(int typeID) {
    DGCustomObjectList *list = FindList(customObjectLists, typeID);
    return list ? list->GetObjects() : nullptr;
}

bool DGraphicsEngine::DeleteCustomObject(int typeID, int instanceID) {
    // A negative instance ID empties the whole type's list, but the list itself stays registered.
    if (instanceID < 0) {
        DGCustomObjectList *list = FindList(customObjectLists, typeID);
        if (!list) return false;
        list->GetObjects()->Clear();
        return true;
    }
    DGCustomObject *o = GetCustomObject(typeID, instanceID);
    if (!o) return false;
    o->Delete();
    return true;
}

bool DGraphicsEngine::DeleteCustomObject(DGCustomObject *object) {
    if (!object) return false;
    object->Delete();
    return true;
}

// ---- Display settings and gamma ----

DGError DGraphicsEngine::ChangeRefreshRate(int rate) {
    refreshRate = rate;
    return DGError();
}

DGError DGraphicsEngine::ChangeResolution(int width, int height) {
    // Resolution and depth changes share ChangeDisplay, and each keeps the other setting.
    return ChangeDisplay(width, height, colorDepth);
}

DGError DGraphicsEngine::ChangeColorDepth(int depth) {
    return ChangeDisplay(currentWidth, currentHeight, depth);
}

DGError DGraphicsEngine::ChangeDisplay(int width, int height, int depth) {
    currentWidth = width;
    currentHeight = height;
    colorDepth = depth;
    // Each viewport lays itself out again for the new size; viewports already at that size stay as
    // they are.
    if (viewPorts)
        for (int i = 0; i < viewPorts->GetCount(); i++)
            (*viewPorts)[i]->SetCurrentResolution(width, height);
    return DGError();
}

DGError DGraphicsEngine::ChangeFullScreenMode(bool wanted) {
    if (!initialized) return DGError("Can't Change Windowed Mode: Engine Not Initialized");
    // Asking for the mode already in use is an error. Otherwise only the flag changes and
    // initialized is cleared, so the guarded methods behave as before Initialize until it runs
    // again.
    if (wanted == fullScreen) return DGError("Screen Mode Already Chosen");
    fullScreen = wanted;
    initialized = false;
    return DGError();
}

DGError DGraphicsEngine::ToggleFullScreenMode() {
    return ChangeFullScreenMode(!fullScreen);
}

void DGraphicsEngine::FreeGammaRamp() {
    // Deletes and nulls all three channel tables, so a second call does nothing.
    for (auto &t : gammaRamp) {
        delete[] t;
        t = nullptr;
    }
}

bool DGraphicsEngine::AllocateGammaRamp() {
    // Any old ramp is freed first. If one of the three 256-entry tables cannot be allocated, all
    // of them are freed, so the ramp is either complete or absent.
    FreeGammaRamp();
    for (auto &t : gammaRamp) {
        t = new (std::nothrow) unsigned short[256];
        if (!t) {
            FreeGammaRamp();
            return false;
        }
    }
    return true;
}

DGError DGraphicsEngine::LoadGammaRamp(char *file) {
    if (!initialized) return DGError("Engine Not Initialized");
    FILE *f = file ? fopen(file, "rb") : nullptr;
    if (!f) return DGError("Could Not Open Gamme Table File");
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    // The file must be exactly 1536 bytes: three channels of 256 two-byte entries. A failure to
    // open the file or a wrong size leaves any existing ramp as it was.
    if (length != 1536 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return DGError("Gamma Table File Size Is Incorrect");
    }
    if (!AllocateGammaRamp()) {
        fclose(f);
        return DGError(DGErrorOutOfMemory);
    }
    static const char *const names[3] = {"Red", "Green", "Blue"};
    // Channels are read in red, green, blue order; a short read frees the new ramp.
    for (int c = 0; c < 3; c++) {
        unsigned char raw[512];
        if (fread(raw, 1, sizeof raw, f) != sizeof raw) {
            fclose(f);
            FreeGammaRamp();
            return DGError("Failure To Read %s Channel From Gamma Table File", names[c]);
        }
        // Entries are little-endian: bytes 52 then 18 give 18 * 256 + 52 = 4660.
        for (int i = 0; i < 256; i++)
            gammaRamp[c][i] = static_cast<unsigned short>(raw[2 * i] | (raw[2 * i + 1] << 8));
    }
    fclose(f);
    return DGError();
}

DGError DGraphicsEngine::CreateGammaRamp(double *const gamma, int *const brightness,
                                         int *const contrast) {
    if (!initialized) return DGError("Engine Not Initialized");
    if (!gamma || !brightness || !contrast) return DGError("Null Gamma Ramp Parameters Passed");
    if (!AllocateGammaRamp()) return DGError(DGErrorOutOfMemory);
    for (int c = 0; c < 3; c++) {
        // The contrast factor is (contrast + 100) / 200, so 100 gives 1.0 and 0 gives 0.5.
        double factor = (contrast[c] + 100) * 0.005;
        for (int i = 0; i < 256; i++) {
            // Each level is scaled to 0..1 by 1/255 and raised to 1/gamma. The result is rescaled
            // to 0..255, multiplied by the contrast factor, shifted by half the brightness, and
            // widened by 257 so that 255 maps to 65535. With gamma 1, contrast 0 and brightness 0,
            // level 128 gives 128 * 0.5 * 257 = 16448.
            double x = pow(i * 0.00392156862745098, 1.0 / gamma[c]);
            double v = (x * 255.0 * factor + brightness[c] * 0.5) * 257.0;
            // Clamp before converting: out-of-range doubles have no int value.
            if (!(v > 0.0)) v = 0.0;
            if (v > 65535.0) v = 65535.0;
            gammaRamp[c][i] = static_cast<unsigned short>(static_cast<int>(v));
        }
    }
    return DGError();
}

DGError DGraphicsEngine::CreateGammaFade(float amount, DTVector<DGGammaExclude> *exclude) {
    if (!initialized) return DGError("Engine Not Initialized");
    // Amounts outside 0..1 are refused before the old ramp is freed.
    if (amount < 0.0f || amount > 1.0f) return DGError("Fade Amount Is Out Of Bounds");
    if (!AllocateGammaRamp()) return DGError(DGErrorOutOfMemory);
    for (int i = 0; i < 256; i++) {
        // Multiplying by 257 widens 0..255 to 0..65535; an amount of 0.25 turns level 255 (65535)
        // into 49151.
        int full = i * 257;
        auto faded = static_cast<unsigned short>(static_cast<int>((1.0f - amount) * full));
        const DGGammaExclude *match = nullptr;
        // When several exclusions name the same level, the last one wins, and each of its channel
        // flags keeps that channel at full value.
        if (exclude)
            for (int k = 0; k < exclude->GetCount(); k++)
                if ((*exclude)[k].level == i) match = &(*exclude)[k];
        gammaRamp[0][i] = match && match->red ? full : faded;
        gammaRamp[1][i] = match && match->green ? full : faded;
        gammaRamp[2][i] = match && match->blue ? full : faded;
    }
    return DGError();
}
