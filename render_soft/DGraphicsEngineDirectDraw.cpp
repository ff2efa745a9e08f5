/*
 * Runs the software mode: it creates the DirectDraw objects and the software tile set, level and
 * sprite collections, loads PCX and PNG images into system-memory surfaces through the converter,
 * and builds every frame. DrawFrame restores lost surfaces, measures the frame area, clears and
 * locks the system back buffer, lets the base engine and each viewport draw into it, copies it to
 * the video back buffer unless it can present straight, then flips or blits to the screen.
 * Surfaces locked while drawing sit in two lock caches slotted by each surface's listIndex, and
 * UnlockAll releases them, the fonts' locks and the back buffer however the frame ends.
 */
#include "render_soft/DGraphicsEngineDirectDraw.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/internal/DGSaveFile.h"
#include "core/DGLevel.h"
#include "core/DGViewPort.h"
#include "formats/DGPcxImage.h"
#include "formats/DGPngImage.h"
#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"
#include "render_soft/DGFontDirectDraw.h"
#include "render_soft/DGLevelsDirectDraw.h"
#include "render_soft/DGOverlayDirectDraw.h"
#include "render_soft/DGSoftwareBlit.h"
#include "render_soft/DGSpriteDirectDraw.h"
#include "render_soft/DGSpriteInstanceDirectDraw.h"
#include "render_soft/DGTileSetsDirectDraw.h"
#include "render_soft/DGViewPortDirectDraw.h"

namespace {

// A decoded image as the loaders hand it to the converter.
struct LoadedImage {
    // The decoder that produced the image is held here, since pixels and palette are taken from
    // its members.
    std::unique_ptr<DGPcxImage> pcx;
    std::unique_ptr<DGPngImage> png;
    unsigned char *pixels = nullptr;
    unsigned char *palette = nullptr;
    int width = 0, height = 0, bitsPerPixel = 0, rowBytes = 0;
    // Channel order handed to the converter: PCX data is set as red first, PNG data not.
    bool redFirst = true;
};

// The text after the last dot, or null when the path is null or has no dot: "a.b.png" gives "png".
char const *Extension(char const *path) {
    char const *dot = path ? std::strrchr(path, '.') : nullptr;
    return dot ? dot + 1 : nullptr;
}

// Picks the decoder by a case-insensitive PCX or PNG extension; the file is closed on every path,
// and errors name the file (empty for a null path).
DGError ReadImage(char *path, LoadedImage *out) {
    char const *name = path ? path : "";
    char const *ext = Extension(path);
    if (!ext) return DGError("Image File Has No Filename Extension\nFile: %s", name);
    FILE *f = std::fopen(path, "rb");
    if (!f) return DGError("Can't Open Image File\nFile: %s", name);
    bool ok;
    if (strcasecmp(ext, "PCX") == 0) {
        out->pcx.reset(new (std::nothrow) DGPcxImage());
        if (!out->pcx) {
            std::fclose(f);
            return DGError("PCX Class Allocation Failure\nFile: %s", name);
        }
        ok = out->pcx->Load(f, false);
        std::fclose(f);
        if (!ok) return DGError("Invalid PCX File\nFile: %s", name);
        DGPcxImage &p = *out->pcx;
        out->pixels = p.pixels;
        out->palette = p.palette;
        out->width = p.width;
        out->height = p.height;
        out->bitsPerPixel = p.bitsPerPixel;
        out->rowBytes = p.rowBytes;
        out->redFirst = true;
    } else if (strcasecmp(ext, "PNG") == 0) {
        out->png.reset(new (std::nothrow) DGPngImage());
        if (!out->png) {
            std::fclose(f);
            return DGError("PNG Class Allocation Failure\nFile: %s", name);
        }
        ok = out->png->Load(f, true);
        std::fclose(f);
        if (!ok)
            return DGError("Invalid PNG File\nFile: %s\nCause: %s", name, out->png->GetLoadError());
        DGPngImage &p = *out->png;
        out->pixels = p.pixels;
        out->palette = nullptr;
        out->width = p.width;
        out->height = p.height;
        out->bitsPerPixel = p.bitsPerPixel;
        out->rowBytes = p.rowBytes;
        out->redFirst = false;
    } else {
        std::fclose(f);
        return DGError("Unsupported Image File Type\nFile: %s", name);
    }
    // A decoder that reports success without pixels or a positive size is still refused.
    if (!out->pixels || out->width <= 0 || out->height <= 0)
        return DGError("Invalid Image File\nFile: %s", name);
    return DGError();
}

// Describes the image as the converter's source (surface 0).
void SetImageSource(DGDirectDrawObjects *dd, LoadedImage const &img) {
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface0, DGDirectDrawBlitSurfaceMemory, img.pixels);
    dd->SetBlitSurfaceDimensions(DGDirectDrawBlitSurface0, img.width, img.height, img.bitsPerPixel);
    // Rows may be padded; an alignment of the row length gives that pitch.
    const int packed = img.width * (img.bitsPerPixel / 8);
    // Example: a 3-pixel 24-bit row is 9 bytes packed; stored as 12, an alignment of 12 makes the
    // converter step 12 bytes a row.
    if (img.rowBytes > packed) dd->SetBlitSurfaceAlignment(DGDirectDrawBlitSurface0, img.rowBytes);
    dd->SetBlitSurfaceRGB(DGDirectDrawBlitSurface0, img.redFirst ? 1 : 0);
    // A palette is always given as 256 entries.
    if (img.palette) dd->SetBlitSurfacePalette(DGDirectDrawBlitSurface0, img.palette, 256);
}

bool AppendSurface(DGDirectDrawSurfaceList *list, DGDirectDrawSurface *s) {
    // The index is set before the add so it matches the slot the surface lands in; the add counts
    // only if the list grew by exactly one, and on false the caller still owns the surface.
    s->listIndex = list->GetCount();
    list->Add(s);
    return list->GetCount() == s->listIndex + 1;
}

} // namespace

// ---- Construction ----

DGraphicsEngineDirectDraw::DGraphicsEngineDirectDraw(DGDirectDrawInit init)
    : dd(nullptr), backBufferLocked(false), framePresented(false), frameConstructionTime(0),
      videoHardwareTime(0), framesConstructed(0), framesCopied(0), marginLeft(0), marginTop(0),
      marginRight(0), marginBottom(0) {
    std::memset(&blitEffect, 0, sizeof(blitEffect));
    blitEffect.dwSize = sizeof(DDBLTFX);
    std::memset(&frameBuffer, 0, sizeof(frameBuffer));
    // Allocations use nothrow; any failure, or DirectDraw objects that report a failed creation,
    // only clears constructedOK.
    dd = new (std::nothrow) DGDirectDrawObjects(this, init);
    tileSets = new (std::nothrow) DGTileSetsDirectDraw(this, dd);
    levels = new (std::nothrow) DGLevelsDirectDraw(this);
    spriteInstances = new (std::nothrow) DGSpriteInstancesDirectDraw(this);
    if (!dd || !tileSets || !levels || !spriteInstances || !dd->CreatedSuccessfully())
        constructedOK = false;
}

DGraphicsEngineDirectDraw::~DGraphicsEngineDirectDraw() {
    // Locks are dropped first, then Kill, which still needs the DirectDraw objects; those are
    // deleted last.
    FreeLockCaches();
    Kill();
    WritePerformanceLog();
    delete dd;
    dd = nullptr;
}

void DGraphicsEngineDirectDraw::WritePerformanceLog() {
    // Written beside the old log and renamed over it. The engine writes the
    // log unasked, so a link planted under its name is replaced, never followed.
    dg::SaveFile save("PerformanceLog.txt", false);
    if (!save.Open()) return;
    FILE *f = save.Stream();
    // Averages in milliseconds per frame, from the timeGetTime totals DrawFrame adds up.
    const double construction =
        static_cast<double>(frameConstructionTime) / static_cast<double>(framesConstructed);
    const double video = static_cast<double>(videoHardwareTime) / static_cast<double>(framesCopied);
    bool ok = std::fprintf(f, "Frame Construction: %.2f avg ms\n", construction) > 0;
    ok = std::fprintf(f, "Video Hardware: %.2f avg ms\n", video) > 0 && ok;
    // Committed only when both lines were written; otherwise the earlier log stays.
    if (ok) save.Commit();
}

// Any resolution passes here; colour depth must be 32.
bool DGraphicsEngineDirectDraw::ResolutionSupported(int, int) {
    return true;
}

bool DGraphicsEngineDirectDraw::ColorDepthSupported(int depth) {
    return depth == 32;
}

DGFont *DGraphicsEngineDirectDraw::NewFont() {
    return new (std::nothrow) DGFontDirectDraw(this);
}

DGOverlay *DGraphicsEngineDirectDraw::NewOverlay(int id) {
    return new (std::nothrow) DGOverlayDirectDraw(this, id);
}

DGViewPort *DGraphicsEngineDirectDraw::NewViewPort(int id) {
    return new (std::nothrow) DGViewPortDirectDraw(this, id);
}

bool DGraphicsEngineDirectDraw::NewSprite(int id, int surfaceID, int x, int y, int width,
                                          int height, int hotX, int hotY) {
    if (!initialized || !sprites) return false;
    auto *s = new (std::nothrow) DGSpriteDirectDraw(this, id);
    if (!s) return false;
    // A sprite that fails Init or is not taken by the collection is deleted here, so only added
    // sprites stay alive.
    if (!s->Init(surfaceID, x, y, width, height, hotX, hotY) || !sprites->AddSprite(s)) {
        delete s;
        return false;
    }
    return true;
}

// ---- Lifecycle ----

DGError DGraphicsEngineDirectDraw::Initialize(DGraphicsEngineInit *init) {
    DGError e = DGraphicsEngine::Initialize(init);
    if (e.IsError()) return e;
    // Cleared while the DirectDraw objects initialize, so a failure there leaves the engine
    // uninitialized even though the base succeeded.
    initialized = false;
    framePresented = false;
    e = dd->Initialize();
    if (e.IsError()) return e;
    initialized = true;
    return DGError();
}

DGError DGraphicsEngineDirectDraw::Kill() {
    // Every cached, font and back buffer lock is released before the base and the DirectDraw
    // objects shut down; the caches are emptied last.
    UnlockAll();
    framePresented = false;
    DGraphicsEngine::Kill();
    if (dd) dd->Kill(false);
    FreeLockCaches();
    return DGError();
}

DGError DGraphicsEngineDirectDraw::ChangeResolution(int width, int height) {
    // These pass straight to the base engine.
    return DGraphicsEngine::ChangeResolution(width, height);
}

DGError DGraphicsEngineDirectDraw::ChangeColorDepth(int depth) {
    return DGraphicsEngine::ChangeColorDepth(depth);
}

DGError DGraphicsEngineDirectDraw::ChangeDisplay(int width, int height, int depth) {
    return DGraphicsEngine::ChangeDisplay(width, height, depth);
}

DGError DGraphicsEngineDirectDraw::SetViewPortLevel(int viewPortID, int levelID) {
    return DGraphicsEngine::SetViewPortLevel(viewPortID, levelID);
}

DGError DGraphicsEngineDirectDraw::ChangeFullScreenMode(bool wanted) {
    const bool old = fullScreen;
    DGError e = DGraphicsEngine::ChangeFullScreenMode(wanted);
    if (e.IsError()) return e;
    // The base change comes first; if the DirectDraw objects can't follow, the previous
    // full-screen flag is put back.
    e = dd->ChangeScreenMode();
    if (e.IsError()) {
        fullScreen = old;
        return e;
    }
    initialized = true;
    return DGError();
}

// ---- Gamma ----

DGError DGraphicsEngineDirectDraw::ApplyGammaRamp() {
    unsigned short *ramps[3] = {gammaRamp[0], gammaRamp[1], gammaRamp[2]};
    DGError e = dd->ChangeGammaRamp(ramps);
    // The ramp is freed after it is applied, whether or not the change succeeded.
    FreeGammaRamp();
    return e;
}

DGError DGraphicsEngineDirectDraw::LoadGammaRamp(char *file) {
    DGError e = DGraphicsEngine::LoadGammaRamp(file);
    return e.IsError() ? e : ApplyGammaRamp();
}

DGError DGraphicsEngineDirectDraw::CreateGammaRamp(double *const gamma, int *const brightness,
                                                   int *const contrast) {
    DGError e = DGraphicsEngine::CreateGammaRamp(gamma, brightness, contrast);
    return e.IsError() ? e : ApplyGammaRamp();
}

DGError DGraphicsEngineDirectDraw::CreateGammaFade(float amount,
                                                   DTVector<DGGammaExclude> *exclude) {
    DGError e = DGraphicsEngine::CreateGammaFade(amount, exclude);
    return e.IsError() ? e : ApplyGammaRamp();
}

// ---- Surfaces ----

void DGraphicsEngineDirectDraw::RenumberOtherSurfaces() {
    // The list index of a surface is its lock cache slot.
    DGDirectDrawSurfaceList *list = dd->GetOtherSurfaces();
    // Run after a removal, since the surfaces after it move down one slot.
    for (int i = 0; list && i < list->GetCount(); i++)
        (*list)[i]->listIndex = i;
}

DGError DGraphicsEngineDirectDraw::CreateUserSurface(int id, int width, int height) {
    if (!initialized) return DGError("Engine Not Initialized");
    // User surfaces live in system memory on the other-surface list; on a failed append the
    // surface is deleted.
    DGDirectDrawSurface *s = dd->CreateSurface(width, height, DGDirectDrawSystemMemory, true);
    if (!s) return DGError("Could Not Create Surface");
    s->id = id;
    if (!AppendSurface(dd->GetOtherSurfaces(), s)) {
        delete s;
        return DGError("Could Not Create Surface");
    }
    return DGError();
}

DGError DGraphicsEngineDirectDraw::RemoveUserSurface(int id) {
    if (!initialized) return DGError("Engine Not Initialized");
    if (!dd->RemoveOtherSurface(id)) return DGError("Could Not Find Surface");
    RenumberOtherSurfaces();
    return DGError();
}

DGDirectDrawSurface *DGraphicsEngineDirectDraw::GetUserSurface(int id) {
    return initialized ? dd->GetOtherSurface(id) : nullptr;
}

DGError DGraphicsEngineDirectDraw::LoadBitmapToSurface(char *file, int id, int x, int y,
                                                       unsigned int key) {
    if (!initialized) return DGError("Engine Not Initialized");
    char const *name = file ? file : "";
    LoadedImage img;
    DGError e = ReadImage(file, &img);
    if (e.IsError()) return e;

    // An unused id gets a new surface the size of the image; a used one is drawn into at x, y.
    DGDirectDrawSurface *s = dd->GetOtherSurface(id);
    const bool created = !s;
    if (created) {
        if (CreateUserSurface(id, img.width, img.height).IsError())
            return DGError("Failed to Create New Surface\nFile: %s", name);
        s = dd->GetOtherSurface(id);
        if (!s) return DGError("Failed to Create New Surface\nFile: %s", name);
    }
    // The image is clipped to the surface; one wholly outside writes nothing.
    const long long right = static_cast<long long>(x) + img.width;
    const long long bottom = static_cast<long long>(y) + img.height;
    // Example: on a 100x100 surface a 50-wide image at x = 80 writes columns 80 to 99; at x = -50
    // its right edge is 0 and it is refused. A surface made just for it is removed.
    if (right <= 0 || bottom <= 0 || x >= s->width || y >= s->height) {
        if (created) RemoveUserSurface(id);
        return DGError("Image Lies Outside The Surface\nFile: %s", name);
    }
    DDSURFACEDESC2 desc;
    if (!s->surface || dd->LockSurface(s->surface, &desc).IsError()) {
        // A surface that already held images keeps them.
        if (created) RemoveUserSurface(id);
        return DGError("Could Not Lock Surface\nFile: %s", name);
    }
    // Destination clipping keeps the converter inside the surface; the clip mode goes back to none
    // right after.
    dd->SetClipMode(DGDirectDrawClipToDestination);
    SetImageSource(dd, img);
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface1, DGDirectDrawBlitSurfaceLocked, &desc);
    dd->SetBlitDimensions(DGDirectDrawBlitSurface1, img.width, img.height);
    dd->SetSrcTransparent(DGDirectDrawBlitSurface0, key);
    dd->Blit(DGDirectDrawBlit0To1, 0, 0, x, y);
    dd->SetClipMode(DGDirectDrawClipNone);
    dd->UnlockSurface(s->surface);
    // Whether the image had per-pixel alpha is read from the converter after the blit.
    s->perPixelAlpha = dd->GetHasPerPixelTransparency();
    return DGError();
}

DGError
DGraphicsEngineDirectDraw::LoadImageToNewSurface(char *file, unsigned int key,
                                                 std::unique_ptr<DGDirectDrawSurface> *out) {
    if (!initialized) return DGError("Engine Not Initialized");
    char const *name = file ? file : "";
    LoadedImage img;
    DGError e = ReadImage(file, &img);
    if (e.IsError()) return e;
    // Owned by the unique_ptr until the caller takes it, so each early return deletes it; it joins
    // no list here.
    std::unique_ptr<DGDirectDrawSurface> s(
        dd->CreateSurface(img.width, img.height, DGDirectDrawSystemMemory, true));
    if (!s) return DGError("Could Not Create Surface\nFile: %s", name);
    DDSURFACEDESC2 desc;
    if (dd->LockSurface(s->surface, &desc).IsError())
        return DGError("Could Not Lock Surface\nFile: %s", name);
    dd->SetClipMode(DGDirectDrawClipNone);
    SetImageSource(dd, img);
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface1, DGDirectDrawBlitSurfaceLocked, &desc);
    dd->SetBlitDimensions(DGDirectDrawBlitSurface1, img.width, img.height);
    dd->SetSrcTransparent(DGDirectDrawBlitSurface0, key);
    dd->Blit(DGDirectDrawBlit0To1, 0, 0, 0, 0);
    // The converter must not keep pointing at the image, which goes now.
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface0, DGDirectDrawBlitSurfaceMemory, nullptr);
    dd->UnlockSurface(s->surface);
    s->perPixelAlpha = dd->GetHasPerPixelTransparency();
    *out = std::move(s);
    return DGError();
}

DGError DGraphicsEngineDirectDraw::LoadSpriteSurface(char *file, int id) {
    if (!initialized) return DGError("Engine Not Initialized");
    DGDirectDrawSurfaceList *list = dd->GetSpriteSurfaces();
    // Ids are unique among the sprite surfaces; a duplicate is refused before any file is read.
    for (int i = 0; i < list->GetCount(); i++)
        if ((*list)[i]->id == id) return DGError("Sprite Surface ID Already In Use");
    std::unique_ptr<DGDirectDrawSurface> s;
    DGError e = LoadImageToNewSurface(file, DGPixelConverter::KeyFirstPixel, &s);
    if (e.IsError()) return e;
    s->id = id;
    // If the list won't take it, the unique_ptr still owns and deletes it.
    if (!AppendSurface(list, s.get())) return DGError(DGErrorOutOfMemory);
    s.release(); // the list owns it now
    return DGError();
}

DGError DGraphicsEngineDirectDraw::LoadFontToSurface(char *file, int id, int cellWidth,
                                                     int cellHeight, int columns, int rows) {
    if (!initialized) return DGError("Engine Not Initialized");
    if (colorDepth != 32) return DGError("Engine Must Be Running in 32-Bit Color Mode");
    if (dd->GetOtherSurface(id)) return DGError("Surface ID Already In Use");
    char const *ext = Extension(file);
    if (!ext) return DGError("Image File Has No Filename Extension");
    if (strcasecmp(ext, "PNG") != 0) return DGError("Unsupported Image File Type");
    FILE *f = std::fopen(file, "rb");
    if (!f) return DGError("Can't Open Image File");
    DGPngImage png;
    const bool ok = png.Load(f, true);
    std::fclose(f);
    if (!ok || !png.pixels) return DGError("Invalid PNG File\nCause: %s", png.GetLoadError());
    // The image must divide exactly into the cells: 16 columns and 6 rows of 8x8 cells need a
    // 128x48 image.
    if (cellWidth < 1 || cellHeight < 1 || columns < 1 || rows < 1 ||
        static_cast<long long>(columns) * cellWidth != png.width ||
        static_cast<long long>(rows) * cellHeight != png.height)
        return DGError("Font Image File Dimensions Are Invalid");
    // Each cell gains two pixels each way: the example becomes a 160x60 sheet, with a 162x62
    // working image.
    const long long W64 = static_cast<long long>(columns) * (cellWidth + 2LL);
    const long long H64 = static_cast<long long>(rows) * (cellHeight + 2LL);
    // The sheet is barely larger than the image, which the reader kept small.
    if (W64 + 2 > INT_MAX / 4 || H64 + 2 > INT_MAX / 4 || (W64 + 2) * (H64 + 2) > (1LL << 28))
        return DGError("Font Image File Dimensions Are Invalid");
    const int W = static_cast<int>(W64), H = static_cast<int>(H64);

    // The glyphs go first into a zeroed working image with a one-pixel
    // border, so every glyph pixel has eight neighbours. It is private memory:
    // a host surface whatever its ID is never touched.
    const int tw = W + 2, th = H + 2;
    // Value-initialized, so every pixel starts at 0, the empty value the edge pass tests for.
    std::unique_ptr<uint32_t[]> work(new (std::nothrow) uint32_t[static_cast<size_t>(tw) * th]());
    if (!work) return DGError("Could Not Create Temporary Surface");
    LoadedImage img;
    img.pixels = png.pixels;
    img.width = png.width;
    img.height = png.height;
    img.bitsPerPixel = png.bitsPerPixel;
    img.rowBytes = png.rowBytes;
    img.redFirst = false;
    dd->SetClipMode(DGDirectDrawClipNone);
    SetImageSource(dd, img);
    dd->SetBlitDimensions(DGDirectDrawBlitSurface0, cellWidth, cellHeight);
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface1, DGDirectDrawBlitSurfaceMemory,
                           reinterpret_cast<unsigned char *>(work.get()));
    dd->SetBlitSurfaceDimensions(DGDirectDrawBlitSurface1, tw, th, 32);
    dd->SetBlitSurfaceRGB(DGDirectDrawBlitSurface1, 0);
    dd->SetBlitDimensions(DGDirectDrawBlitSurface1, cellWidth, cellHeight);
    dd->SetSrcTransparent(DGDirectDrawBlitSurface0, DGPixelConverter::KeyNone);
    // Cell (k, r) lands at 2 + k * (cellWidth + 2) in the working image, one pixel inside its
    // enlarged cell once the border is taken off: cell 1 of the example starts at sheet column 11.
    for (int r = 0; r < rows; r++)
        for (int k = 0; k < columns; k++)
            dd->Blit(DGDirectDrawBlit0To1, k * cellWidth, r * cellHeight, 2 + k * (cellWidth + 2),
                     2 + r * (cellHeight + 2));
    // The converter must not keep pointing at memory that goes now.
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface0, DGDirectDrawBlitSurfaceMemory, nullptr);
    dd->SetBlitSurfaceData(DGDirectDrawBlitSurface1, DGDirectDrawBlitSurfaceMemory, nullptr);

    // The font surface is W x H; the working image's border is not copied.
    if (CreateUserSurface(id, W, H).IsError()) return DGError("Could Not Create New Font Surface");
    DGDirectDrawSurface *s = dd->GetOtherSurface(id);
    if (!s) return DGError("Could Not Find Newly Created Font Surface");
    DDSURFACEDESC2 desc;
    if (dd->LockSurface(s->surface, &desc).IsError()) {
        // A surface that can't be locked is removed again.
        RemoveUserSurface(id);
        return DGError("Could Not Lock Font Surface");
    }
    for (int y = 0; y < H; y++) {
        auto *out = reinterpret_cast<uint32_t *>(static_cast<unsigned char *>(desc.lpSurface) +
                                                 static_cast<ptrdiff_t>(y) * desc.lPitch);
        for (int x = 0; x < W; x++) {
            // Sheet pixel (x, y) is working pixel (x + 1, y + 1), so mid[1] is the pixel itself
            // and the other eight are its neighbours.
            uint32_t const *above = work.get() + static_cast<size_t>(y) * tw + x;
            uint32_t const *mid = above + tw, *below = mid + tw;
            const uint32_t c = mid[1];
            if (c != 0) {
                // A glyph pixel keeps its colour and becomes fully opaque.
                out[x] = c | 0xFF000000u;
                continue;
            }
            const uint32_t n[8] = {above[0], above[1], above[2], mid[0],
                                   mid[2],   below[0], below[1], below[2]};
            unsigned m = 0, sb = 0, sg = 0, sr = 0;
            for (uint32_t v : n)
                if (v != 0) {
                    m++;
                    sb += v & 0xFF;
                    sg += (v >> 8) & 0xFF;
                    sr += (v >> 16) & 0xFF;
                }
            // An empty pixel with no glyph neighbour stays fully transparent.
            if (m == 0) {
                out[x] = 0;
                continue;
            }
            // Sums over all eight; the empty ones add nothing.
            const uint32_t a = static_cast<uint32_t>(256 * m / 9);
            // Alpha grows with the glyph neighbours: one gives 256 / 9 = 28, eight give 2048 / 9 =
            // 227; the colour is their average.
            out[x] = (a << 24) | ((sr / m) << 16) | ((sg / m) << 8) | (sb / m);
        }
    }
    dd->UnlockSurface(s->surface);
    return DGError();
}

// ---- Lock caches ----

void DGraphicsEngineDirectDraw::CheckCache(LockCache &cache, DGDirectDrawSurfaceList *list) {
    const int n = list ? list->GetCount() : 0;
    cache.list = list;
    // Rebuilt only when the list's size changed; rebuilding clears every lock flag, so it must run
    // while nothing in the cache is locked, as in PrepareBackBuffer after the previous frame's
    // UnlockAll.
    if (n == cache.count && static_cast<int>(cache.locked.size()) == n) return;
    cache.locked.assign(static_cast<size_t>(n), 0);
    cache.descs.assign(static_cast<size_t>(n), DDSURFACEDESC2{});
    cache.count = n;
}

void DGraphicsEngineDirectDraw::CheckLockCaches() {
    if (!dd) return;
    CheckCache(spriteCache, dd->GetSpriteSurfaces());
    CheckCache(otherCache, dd->GetOtherSurfaces());
}

DDSURFACEDESC2 *DGraphicsEngineDirectDraw::LockCached(LockCache &cache, DGDirectDrawSurface *s) {
    // The slot is the surface's listIndex; a surface not found at its slot gives null. The first
    // call in a frame locks, later ones return the same description.
    if (!s || !cache.list) return nullptr;
    const int i = s->listIndex;
    if (i < 0 || i >= cache.count || i >= cache.list->GetCount() || (*cache.list)[i] != s)
        return nullptr;
    if (cache.locked[i]) return &cache.descs[i];
    if (!s->surface || dd->LockSurface(s->surface, &cache.descs[i]).IsError()) return nullptr;
    cache.locked[i] = 1;
    return &cache.descs[i];
}

DDSURFACEDESC2 *DGraphicsEngineDirectDraw::LockSpriteSurface(DGDirectDrawSurface *s) {
    return LockCached(spriteCache, s);
}

DDSURFACEDESC2 *DGraphicsEngineDirectDraw::LockOtherSurface(DGDirectDrawSurface *s) {
    return LockCached(otherCache, s);
}

void DGraphicsEngineDirectDraw::UnlockCache(LockCache &cache) {
    // Each flag is cleared as its surface is unlocked, so a second call does nothing.
    for (int i = 0; i < cache.count && cache.list && i < cache.list->GetCount(); i++)
        if (cache.locked[i]) {
            if ((*cache.list)[i]->surface) dd->UnlockSurface((*cache.list)[i]->surface);
            cache.locked[i] = 0;
        }
}

void DGraphicsEngineDirectDraw::UnlockCachedSurfaces() {
    if (!dd) return;
    UnlockCache(spriteCache);
    UnlockCache(otherCache);
}

void DGraphicsEngineDirectDraw::FreeLockCaches() {
    UnlockCachedSurfaces();
    // Reset to empty caches, so the next CheckLockCaches builds them again.
    spriteCache = LockCache();
    otherCache = LockCache();
}

void DGraphicsEngineDirectDraw::UnlockAll() {
    UnlockCachedSurfaces();
    // Fonts keep their images locked from their first character to here.
    for (int i = 0; fonts && i < fonts->GetCount(); i++)
        if (auto *f = dynamic_cast<DGFontDirectDraw *>((*fonts)[i])) f->UnlockSurfaces();
    if (backBufferLocked) {
        // The back buffer locked in PrepareBackBuffer is unlocked here and its flag cleared.
        if (dd && dd->GetSystemBackBuffer()) dd->UnlockSurface(dd->GetSystemBackBuffer());
        backBufferLocked = false;
    }
}

bool DGraphicsEngineDirectDraw::PresentsStraight(FrameArea const &area) {
    // Only a windowed, 32-bit frame with known capabilities, while the composed back buffer is
    // still locked, and with video and system back buffers of equal size.
    if (fullScreen || !dd->GetCapabilitiesKnown() || colorDepth != 32 || !backBufferLocked)
        return false;
    DDSURFACEDESC2 vd;
    std::memset(&vd, 0, sizeof(vd));
    vd.dwSize = sizeof(vd);
    if (FAILED(dd->GetVideoBackBuffer()->GetSurfaceDesc(&vd))) return false;
    const int bw = static_cast<int>(frameBuffer.dwWidth),
              bh = static_cast<int>(frameBuffer.dwHeight);
    if (static_cast<int>(vd.dwWidth) != bw || static_cast<int>(vd.dwHeight) != bh) return false;
    // The copy covers what the frame covers, clipped to the buffers; the
    // present reads the whole buffer at a fixed resolution, else the client.
    const int copiedW = std::min(windowedFixedResolution ? currentWidth : area.width, bw);
    const int copiedH = std::min(windowedFixedResolution ? currentHeight : area.height, bh);
    const int readW = windowedFixedResolution ? bw : area.width;
    const int readH = windowedFixedResolution ? bh : area.height;
    // Example: 1024x768 buffers and a resizable 800x600 window copy and read 800x600, so straight;
    // a 1200x800 window reads more than the 1024x768 copy, so not. At a fixed resolution the whole
    // buffer is read, so only a resolution at least the buffer's size qualifies.
    return readW <= copiedW && readH <= copiedH;
}

// ---- Client area ----

DGError DGraphicsEngineDirectDraw::SetClientArea(tagRECT area) {
    RECT client = dd ? dd->GetClientArea() : RECT{0, 0, 0, 0};
    // The area must be non-empty and inside the window's client rectangle; only its margins are
    // kept. Example: client 0,0,800,600 and area 10,20,790,580 give margins 10, 20, 10, 20.
    if (area.left >= area.right || area.top >= area.bottom || area.left < client.left ||
        area.top < client.top || area.right > client.right || area.bottom > client.bottom)
        return DGError("Client Area Must Lie Inside The Window");
    marginLeft = area.left - client.left;
    marginTop = area.top - client.top;
    marginRight = client.right - area.right;
    marginBottom = client.bottom - area.bottom;
    return DGError();
}

tagRECT DGraphicsEngineDirectDraw::GetClientArea() {
    // The margins come off the client rectangle in screen coordinates, so the area follows the
    // window as it moves or resizes.
    RECT r = dd ? dd->GetClientScreenArea() : RECT{0, 0, 0, 0};
    r.left += marginLeft;
    r.top += marginTop;
    r.right -= marginRight;
    r.bottom -= marginBottom;
    return r;
}

DGError DGraphicsEngineDirectDraw::ScreenCapture(char *file) {
    return dd->ScreenCapture(file);
}

DGError DGraphicsEngineDirectDraw::ReadPresentedFrame(std::vector<uint32_t> *pixels, int *width,
                                                      int *height) {
    // Refused until a frame has been presented since the last Initialize or Kill.
    if (!framePresented) return DGError("No Frame Presented Yet");
    // The window holds the frame as the player saw it: stretched and gamma-corrected.
    if (!DGReadPresentedFrame(dd->GetMainWindow(), pixels, width, height))
        return DGError("Could Not Read the Presented Frame");
    return DGError();
}

// ---- The frame ----

namespace {
// Leaves no surface locked however the frame ends.
class UnlockOnExit {
public:
    explicit UnlockOnExit(std::function<void()> f) : unlock(std::move(f)) {}
    // The stored unlock runs on every way out of the scope.
    ~UnlockOnExit() { unlock(); }
    UnlockOnExit(UnlockOnExit const &) = delete;
    UnlockOnExit &operator=(UnlockOnExit const &) = delete;

private:
    std::function<void()> unlock;
};
} // namespace

DGError DGraphicsEngineDirectDraw::DrawFrame() {
    // Whatever step fails, every lock is released when DrawFrame returns.
    UnlockOnExit guard([this] { UnlockAll(); });
    if (!initialized || !dd || !dd->IsInitialized()) return DGError("Engine Not Initialized");
    // Tells whether sprites were added since the last frame.
    sprites->Updated();
    DGError e = RestoreLostSurfaces();
    if (e.IsError()) return e;

    const DWORD t0 = timeGetTime();
    FrameArea area;
    if ((e = MeasureFrameArea(&area)).IsError()) return e;
    if ((e = PrepareBackBuffer(area)).IsError()) return e;
    if ((e = ComposeFrame()).IsError()) return e;
    // Cached locks go before the copy; the back buffer stays locked for it.
    UnlockCachedSurfaces();
    const DWORD t1 = timeGetTime();
    framesConstructed++;
    // Construction time covers measuring, clearing and composing; video time covers the copy and
    // the unlock.
    frameConstructionTime += t1 - t0;

    area.straight = PresentsStraight(area);
    if ((e = CopyToVideoBuffer(area)).IsError()) return e;
    // Everything is unlocked before the present, which blits from these surfaces.
    UnlockAll();
    const DWORD t2 = timeGetTime();
    videoHardwareTime += t2 - t1;
    framesCopied++;
    if ((e = PresentFrame(area)).IsError()) return e;
    framePresented = true;
    return DGError();
}

DGError DGraphicsEngineDirectDraw::RestoreLostSurfaces() {
    IDirectDrawSurface7 *primary = dd->GetPrimarySurface();
    IDirectDrawSurface7 *present = dd->GetPresentSource();
    // Both the primary and the surface the present reads from are checked; either one lost leads
    // to a restore.
    const bool primaryLost = primary->IsLost() == DDERR_SURFACELOST;
    const bool presentLost = present->IsLost() == DDERR_SURFACELOST;
    // A lost surface means no frame: after restoring, the error makes DrawFrame return before
    // drawing.
    if (!primaryLost && !presentLost) return DGError();
    primary->Restore();
    // A windowed back buffer is not part of the primary: it comes back on
    // its own, or the next frame would find it lost again.
    if (presentLost && present->IsLost() == DDERR_SURFACELOST) present->Restore();
    return DGError("Had to Restore Primary Surface");
}

DGError DGraphicsEngineDirectDraw::MeasureFrameArea(FrameArea *area) {
    area->client = RECT{0, 0, currentWidth, currentHeight};
    area->width = currentWidth;
    area->height = currentHeight;
    // Full screen always uses the engine's resolution; a window uses its client area.
    if (fullScreen) return DGError();
    area->client = GetClientArea();
    RECT const &c = area->client;
    if (c.left >= c.right || c.top >= c.bottom)
        return DGError("Yikes! Invalid client rectangle for the game window.");
    area->width = c.right - c.left;
    area->height = c.bottom - c.top;
    // In a resizable window the viewports take the client size as their current resolution.
    if (!windowedFixedResolution)
        for (int i = 0; i < viewPorts->GetCount(); i++)
            (*viewPorts)[i]->SetCurrentResolution(area->width, area->height);
    return DGError();
}

DGError DGraphicsEngineDirectDraw::PrepareBackBuffer(FrameArea const &area) {
    IDirectDrawSurface7 *sys = dd->GetSystemBackBuffer();
    DGError e;
    if (clearBackBuffer) {
        RECT r{0, 0, area.width, area.height};
        // Full screen and a fixed window clear the whole buffer; a resizable window only the part
        // the frame covers.
        const bool whole = fullScreen || windowedFixedResolution;
        if ((e = dd->ClearSurface(sys, true, whole ? nullptr : &r, backBufferColor)).IsError())
            return e;
    }
    if ((e = dd->ClipToScreen()).IsError()) return e;
    if ((e = dd->LockSurface(sys, &frameBuffer)).IsError()) return e;
    // The lock and frameBuffer describe the back buffer until UnlockAll; drawing writes through
    // them. The caches are checked now, once per frame.
    backBufferLocked = true;
    CheckLockCaches();
    return DGError();
}

DGError DGraphicsEngineDirectDraw::ComposeFrame() {
    // The base engine draws first, then each viewport under its own clip list and limits, and last
    // DrawObjects under the screen clip.
    DGError e = DGraphicsEngine::DrawFrame();
    if (e.IsError()) return e;
    for (int i = 0; i < viewPorts->GetCount(); i++) {
        dd->ClipToViewPort(-1);
        dd->ClipToViewPort(i);
        dd->SetClipMode(DGDirectDrawClipToLimits);
        dd->SetClipLimitsToViewPort(i);
        // Each viewport starts with no transparent key on the source.
        dd->SetSrcTransparent(DGDirectDrawBlitSurface0, DGPixelConverter::KeyNone);
        e = (*viewPorts)[i]->Draw();
        if (e.IsError()) {
            // The clip mode is reset on failure too.
            dd->SetClipMode(DGDirectDrawClipNone);
            return e;
        }
    }
    dd->SetClipMode(DGDirectDrawClipNone);
    if ((e = dd->ClipToScreen()).IsError()) return e;
    DrawObjects(true);
    return DGError();
}

DGError DGraphicsEngineDirectDraw::CopyToVideoBuffer(FrameArea const &area) {
    // Zeroed each frame, since PresentFrame passes it to its blit.
    std::memset(&blitEffect, 0, sizeof(blitEffect));
    blitEffect.dwSize = sizeof(DDBLTFX);
    // In a window the video back buffer only feeds the present. When the
    // present reads nothing but what this copy would put there, the frame
    // goes to the window straight from the buffer it was composed in: the
    // same pixels, one full-frame pass fewer.
    if (area.straight) return DGError();
    IDirectDrawSurface7 *video = dd->GetVideoBackBuffer();
    if (!dd->GetCapabilitiesKnown() || colorDepth != 32) {
        // The stand-in's blit copies between unlocked surfaces only.
        UnlockAll();
        if (FAILED(
                video->Blt(nullptr, dd->GetSystemBackBuffer(), nullptr, DDBLT_WAIT, &blitEffect)))
            return DGError("Failed to Copy System Buffer to Video Back Buffer");
        return DGError();
    }
    DDSURFACEDESC2 vd;
    // The video back buffer is locked so the copy runs as a plain memory blit from the composed
    // buffer.
    if (dd->LockSurface(video, &vd).IsError())
        return DGError("Could Not Lock Video Buffer for Sys-to-Vid Blit");
    // What the frame covers: the window in a resizable window, else the
    // engine's resolution; never more than either buffer holds.
    const bool fixed = fullScreen || windowedFixedResolution;
    int cw = fixed ? currentWidth : area.width;
    int ch = fixed ? currentHeight : area.height;
    // Clamped to both buffers: a 1200x800 window on 1024x768 buffers copies 1024x768.
    cw = std::min({cw, static_cast<int>(vd.dwWidth), static_cast<int>(frameBuffer.dwWidth)});
    ch = std::min({ch, static_cast<int>(vd.dwHeight), static_cast<int>(frameBuffer.dwHeight)});
    if (cw > 0 && ch > 0)
        DGSoftwareBlit(static_cast<unsigned char *>(vd.lpSurface), vd.lPitch, 0, 0, 0, 0, cw - 1,
                       ch - 1, static_cast<unsigned char *>(frameBuffer.lpSurface),
                       frameBuffer.lPitch, 0, 0, cw, ch, false, false, false, 0, false, 0);
    dd->UnlockSurface(video);
    return DGError();
}

DGError DGraphicsEngineDirectDraw::PresentFrame(FrameArea const &area) {
    IDirectDrawSurface7 *primary = dd->GetPrimarySurface();
    if (fullScreen) {
        if (FAILED(primary->Flip(nullptr, DDFLIP_WAIT)))
            return DGError("Failed to Flip Video Surface Chain");
        return DGError();
    }
    // Windowed: wait for the vertical blank, then blit to the client rectangle, which stretches
    // the source if the sizes differ.
    dd->GetDirectDraw()->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    RECT src{0, 0, area.width, area.height};
    RECT client = area.client;
    IDirectDrawSurface7 *from = area.straight ? dd->GetSystemBackBuffer() : dd->GetPresentSource();
    // Straight frames are read from the system back buffer, others from the present source; a
    // fixed resolution presents the whole source, a resizable window only the area the frame
    // covers.
    if (FAILED(primary->Blt(&client, from, windowedFixedResolution ? nullptr : &src, DDBLT_WAIT,
                            &blitEffect)))
        return DGError("Failed to Copy Back Video Buffer to Primary Surface");
    return DGError();
}

// ---- What the DirectDraw objects see ----

DGDirectDrawDisplaySettings DGraphicsEngineDirectDraw::GetDirectDrawSettings() {
    // A snapshot of the engine's display state for the DirectDraw objects.
    DGDirectDrawDisplaySettings s;
    s.horizResolution = currentWidth;
    s.vertResolution = currentHeight;
    s.colorDepth = colorDepth;
    s.fullScreenColorDepth = initialColorDepth;
    s.fullScreen = fullScreen;
    s.windowedFixedResolution = windowedFixedResolution;
    s.showCursor = showCursor;
    s.adjustSurfaceMemory = adjustSurfaceMemory;
    s.forceSystemMemorySurfaces = forceSystemMemorySurfaces;
    return s;
}

void DGraphicsEngineDirectDraw::SetDirectDrawColorDepths(int depth, int wanted) {
    colorDepth = depth;
    initialColorDepth = wanted;
    // 32 bits give 4 bytes a pixel.
    bytesPerPixel = depth / 8;
}

bool DGraphicsEngineDirectDraw::DirectDrawColorDepthSupported(int depth) {
    return ColorDepthSupported(depth);
}

RGNDATA *DGraphicsEngineDirectDraw::GetDirectDrawViewPortRegion(int viewportID) {
    if (!viewPorts) return nullptr;
    // Searched by viewport id, not list position; null when no viewport has it or it isn't a
    // software viewport.
    for (int i = 0; i < viewPorts->GetCount(); i++)
        if ((*viewPorts)[i]->GetID() == viewportID)
            if (auto *v = dynamic_cast<DGViewPortDirectDraw *>((*viewPorts)[i]))
                return v->GetRegionData();
    return nullptr;
}
