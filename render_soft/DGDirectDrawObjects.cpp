/*
 * Owns the DirectDraw side of the software renderer: the DirectDraw object, the primary and back
 * buffers, the clippers, the display palette and the lists of tile, sprite and other surfaces.
 * Initialize builds these in a fixed order from the engine's settings. Kill tears them down and
 * can keep the DirectDraw object and the surface lists, and ChangeScreenMode runs the two in turn.
 * Surfaces are made through CreateSurface and are locked, unlocked and filled through the helpers
 * here. The palette copy, its per-entry use counts and the locked-surface descriptions are shared
 * with the pixel converter, which is pointed at them and unhooked when they go.
 */
#include "render_soft/DGDirectDrawObjects.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/win32/Win32Window.h"

namespace {

// These bits are cleared from the window style before WS_POPUP is added for full screen; the
// windowed mask below is cleared the same way before WS_OVERLAPPEDWINDOW is added.
constexpr DWORD kFullScreenStyleMask = 0x00CF0000;
constexpr DWORD kWindowedStyleMask = 0x80CF0000;

// Nulls the pointer after releasing it, so calling Kill twice, or on objects never created,
// releases nothing twice.
template <class T> void Release(T *&p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

DGDirectDrawSurfaceList *NewSurfaceList() {
    // Owns its surfaces: removing one releases it.
    return new (std::nothrow) DGDirectDrawSurfaceList(1, 1);
}

// Stamps the surface with the index it will take and reports failure unless the list grew by
// exactly one: a list of 3 sets listIndex 3 and expects a count of 4. CreateOtherSurface deletes
// the surface itself when this returns false.
bool AddToList(DGDirectDrawSurfaceList *list, DGDirectDrawSurface *s) {
    int before = list->GetCount();
    s->listIndex = before;
    list->Add(s);
    return list->GetCount() == before + 1;
}

} // namespace

// DGDirectDrawSurface ---------------------------------------------------------

DGDirectDrawSurface::~DGDirectDrawSurface() {
    // Deleting the wrapper drops its DirectDraw reference as well.
    ReleaseSurface();
}

void DGDirectDrawSurface::ReleaseSurface() {
    Release(surface);
}

// Construction ---------------------------------------------------------------

DGDirectDrawObjects::DGDirectDrawObjects(DGDirectDrawEngineLink *owner, DGDirectDrawInit init)
    : engine(owner), mainWindow(init.mainWindow), preferSystemMemory(init.preferSystemMemory) {
    // DDBLTFX must carry its size before any Blt uses it; ClearSurface reuses this one structure
    // and changes only the fill colour.
    fillEffect.dwSize = sizeof(DDBLTFX);
    tileSurfaces = NewSurfaceList();
    spriteSurfaces = NewSurfaceList();
    otherSurfaces = NewSurfaceList();
    // Initialize and ChangeScreenMode refuse to run unless the engine link and all three lists
    // exist.
    constructed = engine && tileSurfaces && spriteSurfaces && otherSurfaces;
}

DGDirectDrawObjects::~DGDirectDrawObjects() {
    // When DirectDraw exists, Kill(false) empties the lists and so releases their surfaces, then
    // drops DirectDraw, before the lists themselves are deleted.
    Kill(false);
    delete tileSurfaces;
    delete spriteSurfaces;
    delete otherSurfaces;
}

// Turns the HRESULTs these methods expect into text for error messages; any other code gets the
// generic fallback string.
char const *DGDirectDrawObjects::ErrorText(HRESULT code) {
    switch (code) {
    case E_NOTIMPL:
        return "Operation Not Supported";
    case E_FAIL:
        return "Generic / Undefined Error";
    case E_OUTOFMEMORY:
        return "Out Of Memory";
    case E_INVALIDARG:
        return "Invalid Parameters";
    case DDERR_INVALIDMODE:
        return "Unsupported Mode";
    case DDERR_INVALIDOBJECT:
        return "Invalid Object";
    case DDERR_LOCKEDSURFACES:
        return "Required Surfaces Are Currently Locked";
    case DDERR_NOEXCLUSIVEMODE:
        return "Operation Requires Exclusive Mode";
    case DDERR_SURFACEBUSY:
        return "Surface Is Currently Busy";
    case DDERR_WASSTILLDRAWING:
        return "Surface Is Still In The Process Of Drawing";
    case DDERR_HWNDSUBCLASSED:
        return "Main Window Has Been Subclassed";
    case DDERR_HWNDALREADYSET:
        return "Main Window's Cooperative Level Was Already Set";
    case DDERR_EXCLUSIVEMODEALREADYSET:
        return "Exclusive Cooperative Mode Already Set";
    case DDERR_UNSUPPORTEDMODE:
        return "Display Mode Not Supported";
    default:
        return "Error Description Does Not Currently Exist";
    }
}

// Initialize / Kill ------------------------------------------------------------

DGError DGDirectDrawObjects::Initialize() {
    if (!constructed) return DGError(DGErrorCreation, "DirectDraw Objects Creation");
    if (initialized) return DGError("DirectDraw Objects Already Initialized");

    // What a failed attempt left behind goes before the next one starts, so
    // that nothing it made is lost track of.
    if (primary || videoBackBuffer || systemBackBuffer || mainClipper || palette || paletteCopy ||
        paletteUseCount || screenClipList)
        Kill(true);

    // Without a window given at construction, the active window is taken; either way it must still
    // be a live window.
    if (!mainWindow) mainWindow = GetActiveWindow();
    if (!mainWindow || !IsWindow(mainWindow))
        return DGError("Main Application Window Not Accessible");

    // The steps run in dependency order: the cooperative level before the display mode, the
    // primary before the clipper attached to it, the main clipper before the back buffer that
    // takes it, and the primary before the palette. Any failure returns at once.
    const DGDirectDrawDisplaySettings set = engine->GetDirectDrawSettings();
    // The styles are applied first because EnterDisplayMode needs them to size a windowed frame.
    WindowStyle style = ApplyWindowStyle(set.fullScreen);
    DGError e;
    if ((e = CreateDirectDraw()).IsError()) return e;
    if ((e = SetCooperation(set.fullScreen)).IsError()) return e;
    if ((e = EnterDisplayMode(set, style)).IsError()) return e;
    if ((e = CreatePrimarySurface(set.fullScreen)).IsError()) return e;
    if ((e = CreateClippers(set)).IsError()) return e;
    if ((e = CreateBackBuffers(set)).IsError()) return e;
    if ((e = CreatePalettes()).IsError()) return e;

    // The settings are read again because EnterDisplayMode has pushed new colour depths into the
    // engine.
    const DGDirectDrawDisplaySettings now = engine->GetDirectDrawSettings();
    presentationMode = now.fullScreen ? DGPresentFullScreen : DGPresentWindowed;
    // Kill shows the cursor again if it is not showing.
    if (!now.showCursor) ShowCursor(FALSE);
    if ((e = ClearToBlack(now.fullScreen)).IsError()) return e;

    initialized = true;
    return DGError();
}

DGDirectDrawObjects::WindowStyle DGDirectDrawObjects::ApplyWindowStyle(bool fullScreen) {
    WindowStyle ws;
    ws.style = DWORD(GetWindowLong(mainWindow, GWL_STYLE));
    ws.exStyle = DWORD(GetWindowLong(mainWindow, GWL_EXSTYLE));
    if (fullScreen) {
        ws.style = (ws.style & ~kFullScreenStyleMask) | WS_POPUP;
        ws.exStyle |= WS_EX_TOPMOST;
    } else {
        ws.style = (ws.style & ~kWindowedStyleMask) | WS_OVERLAPPEDWINDOW;
        ws.exStyle &= ~DWORD(WS_EX_TOPMOST);
    }
    SetWindowLong(mainWindow, GWL_STYLE, LONG(ws.style));
    SetWindowLong(mainWindow, GWL_EXSTYLE, LONG(ws.exStyle));
    // A frame change only takes effect after SetWindowPos with SWP_FRAMECHANGED; HWND_NOTOPMOST
    // also takes the window out of the topmost band that full screen put it in.
    if (!fullScreen)
        SetWindowPos(mainWindow, HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
    return ws;
}

// The DirectDraw object and what the driver can do; kept across display changes.
DGError DGDirectDrawObjects::CreateDirectDraw() {
    // Kill(true) keeps directDraw, so a mode change reuses the object and its capabilities instead
    // of creating them again.
    if (directDraw) return DGError();
    HRESULT hr = DirectDrawCreateEx(nullptr, reinterpret_cast<void **>(&directDraw),
                                    IID_IDirectDraw7, nullptr);
    if (FAILED(hr)) {
        directDraw = nullptr;
        return DGError("DirectDraw Object Creation Failure - %s", ErrorText(hr));
    }
    std::memset(&driverCaps, 0, sizeof(driverCaps));
    driverCaps.dwSize = 380;
    hr = directDraw->GetCaps(&driverCaps, nullptr);
    if (FAILED(hr)) return DGError("Failure To Retrieve Driver Capabilities - %s", ErrorText(hr));
    // Each required capability is checked in turn, and the first one missing fails Initialize with
    // its own message.
    if (!(driverCaps.dwCaps & DDCAPS_BLT)) return DGError("Driver Doesn't Support Blit Operations");
    if (!(driverCaps.dwCaps & DDCAPS_COLORKEY))
        return DGError("Driver Doesn't Support Color Keying");
    if (driverCaps.dwCaps & DDCAPS_NOHARDWARE)
        return DGError("Driver Doesn't Support Hardware Operations");
    if (!(driverCaps.dwCKeyCaps & DDCKEYCAPS_SRCBLT))
        return DGError("Driver Doesn't Support Source Key Blits");
    capsKnown = true;
    // The system-memory back buffer needs page locking unless the driver reports that
    // system-to-video blits work without it; CreateBackBuffers and Kill act on this flag.
    pageLockNeeded = !(driverCaps.dwSVBCaps2 & DDCAPS2_NOPAGELOCKREQUIRED);
    return DGError();
}

DGError DGDirectDrawObjects::SetCooperation(bool fullScreen) {
    // Full screen takes exclusive control of the display, which SetDisplayMode and flipping need;
    // windowed shares the desktop at normal level.
    HRESULT hr = directDraw->SetCooperativeLevel(
        mainWindow,
        fullScreen ? DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT : DDSCL_NORMAL);
    if (FAILED(hr)) return DGError("Failure To Set Desired Cooperative Level - %s", ErrorText(hr));
    return DGError();
}

// Full screen: the display mode. Windowed: the desktop's depth, and the window
// sized to the resolution and centred on the desktop.
DGError DGDirectDrawObjects::EnterDisplayMode(DGDirectDrawDisplaySettings const &set,
                                              WindowStyle const &ws) {
    const int horiz = set.horizResolution, vert = set.vertResolution;
    if (set.fullScreen) {
        int depth = set.colorDepth;
        // Coming from a windowed presentation, the full-screen depth setting is used instead of
        // colorDepth; both engine depths are set to the chosen value before the mode switch.
        if (presentationMode == DGPresentWindowed) depth = set.fullScreenColorDepth;
        engine->SetDirectDrawColorDepths(depth, depth);
        HRESULT hr = directDraw->SetDisplayMode(DWORD(horiz), DWORD(vert), DWORD(depth), 0, 0);
        if (FAILED(hr))
            return DGError("Failure To Set Desired Screen Resolution - %s - %ix%ix%i",
                           ErrorText(hr), horiz, vert, depth);
        return DGError();
    }
    DEVMODE desktop{};
    desktop.dmSize = sizeof(desktop);
    if (!EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &desktop))
        return DGError("Failure To Retrieve Desktop Settings");
    // Windowed drawing must match whatever depth the desktop runs at, so an unsupported desktop
    // depth fails here.
    if (!engine->DirectDrawColorDepthSupported(int(desktop.dmBitsPerPel)))
        return DGError("Windows is Running at an Unsupported Color Depth");
    engine->SetDirectDrawColorDepths(int(desktop.dmBitsPerPel), set.fullScreenColorDepth);
    // AdjustWindowRectEx grows the client rectangle to the whole window for the styles just
    // applied, and half of it is then taken off the desktop's centre: a 1920-wide desktop and an
    // adjusted right of 660 give x = 960 - 330 = 630.
    RECT a{0, 0, horiz, vert};
    AdjustWindowRectEx(&a, ws.style, GetMenu(mainWindow) != nullptr, ws.exStyle);
    RECT d{0, 0, 0, 0};
    GetClientRect(GetDesktopWindow(), &d);
    MoveWindow(mainWindow, d.right / 2 - a.right / 2, d.bottom / 2 - a.bottom / 2, a.right - a.left,
               a.bottom - a.top, TRUE);
    ShowWindow(mainWindow, SW_SHOWNORMAL);
    InvalidateRect(mainWindow, nullptr, FALSE);
    UpdateWindow(mainWindow);
    return DGError();
}

DGError DGDirectDrawObjects::CreatePrimarySurface(bool fullScreen) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = DDSURFACEDESC2_DOCUMENTED_SIZE;
    // Full screen asks for a complex flip chain with one attached back buffer, which
    // CreateBackBuffers fetches; windowed gets only the visible primary.
    if (fullScreen) {
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.dwBackBufferCount = 1;
    } else {
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    }
    HRESULT hr = directDraw->CreateSurface(&desc, &primary, nullptr);
    if (FAILED(hr)) {
        primary = nullptr;
        return DGError("Primary Surface Creation Failure - %s", ErrorText(hr));
    }
    return DGError();
}

// Windowed, blits to the primary are clipped to the window (the primary keeps
// that clipper alive). The main clipper holds the screen rectangle.
DGError DGDirectDrawObjects::CreateClippers(DGDirectDrawDisplaySettings const &set) {
    HRESULT hr;
    if (!set.fullScreen) {
        IDirectDrawClipper *windowClipper = nullptr;
        hr = directDraw->CreateClipper(0, &windowClipper, nullptr);
        if (FAILED(hr))
            return DGError("Primary Surface Clipper Creation Failure - %s", ErrorText(hr));
        hr = windowClipper->SetHWnd(0, mainWindow);
        if (FAILED(hr)) {
            windowClipper->Release();
            return DGError("Primary Surface Clipper Init Failure - %s", ErrorText(hr));
        }
        hr = primary->SetClipper(windowClipper);
        windowClipper->Release();
        if (FAILED(hr))
            return DGError("Primary Surface Clipper Attach Failure - %s", ErrorText(hr));
    }

    // The screen clip list is built from a region the size of the display resolution and kept so
    // that ClipToScreen can restore it after viewport clipping.
    HRGN region = CreateRectRgn(0, 0, set.horizResolution, set.vertResolution);
    DWORD regionSize = region ? GetRegionData(region, 0, nullptr) : 0;
    if (regionSize) {
        screenClipList = static_cast<RGNDATA *>(std::calloc(1, regionSize));
        if (screenClipList && GetRegionData(region, regionSize, screenClipList) != regionSize) {
            std::free(screenClipList);
            screenClipList = nullptr;
        }
    }
    if (region) DeleteObject(region);
    hr = directDraw->CreateClipper(0, &mainClipper, nullptr);
    if (FAILED(hr)) {
        mainClipper = nullptr;
        return DGError("Main Clipping Object Creation Failure - %s", ErrorText(hr));
    }
    // A missing clip list, from a failed size query, allocation or copy above, is reported as
    // E_OUTOFMEMORY.
    hr = screenClipList ? mainClipper->SetClipList(screenClipList, 0) : E_OUTOFMEMORY;
    if (FAILED(hr)) return DGError("Main Clipping Object Init Failure - %s", ErrorText(hr));
    return DGError();
}

// The video back buffer (the flip chain's, or an off-screen surface the size of
// the engine or of the desktop), then a system-memory one shaped like it.
DGError DGDirectDrawObjects::CreateBackBuffers(DGDirectDrawDisplaySettings const &set) {
    HRESULT hr;
    DDSURFACEDESC2 desc{};
    if (set.fullScreen) {
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
        hr = primary->GetAttachedSurface(&caps, &videoBackBuffer);
    } else {
        int w = set.horizResolution, h = set.vertResolution;
        // Windowed without a fixed resolution, the buffer takes the desktop's client size, such as
        // 1920x1080, rather than the engine's resolution.
        if (!set.windowedFixedResolution) {
            RECT d{0, 0, 0, 0};
            GetClientRect(GetDesktopWindow(), &d);
            w = d.right - d.left;
            h = d.bottom - d.top;
        }
        desc.dwSize = DDSURFACEDESC2_DOCUMENTED_SIZE;
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
        desc.ddsCaps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN;
        desc.dwWidth = DWORD(w);
        desc.dwHeight = DWORD(h);
        hr = directDraw->CreateSurface(&desc, &videoBackBuffer, nullptr);
    }
    if (FAILED(hr)) {
        videoBackBuffer = nullptr;
        return DGError("Secondary Surface Creation Failure - %s", ErrorText(hr));
    }
    // The main clipper is attached so that blits into the video back buffer respect the screen or
    // viewport clip list set on it.
    videoBackBuffer->SetClipper(mainClipper);

    // The system-memory buffer copies its width, height and pixel format from the video buffer as
    // it was actually created, so the two match pixel for pixel.
    DDSURFACEDESC2 videoDesc{};
    videoDesc.dwSize = DDSURFACEDESC2_DOCUMENTED_SIZE;
    hr = videoBackBuffer->GetSurfaceDesc(&videoDesc);
    if (FAILED(hr))
        return DGError("Secondary Surface Description Grab Failure - %s", ErrorText(hr));
    std::memset(&desc, 0, sizeof(desc));
    desc.dwSize = DDSURFACEDESC2_DOCUMENTED_SIZE;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = videoDesc.dwWidth;
    desc.dwHeight = videoDesc.dwHeight;
    desc.ddpfPixelFormat = videoDesc.ddpfPixelFormat;
    hr = directDraw->CreateSurface(&desc, &systemBackBuffer, nullptr);
    if (FAILED(hr)) {
        systemBackBuffer = nullptr;
        return DGError("Secondary Surface (System Memory Version) Creation Failure - %s",
                       ErrorText(hr));
    }
    // Kill resets this to null.
    presentSource = videoBackBuffer;
    // The page lock is recorded only when it succeeds, so Kill unlocks exactly what was locked; a
    // failed lock is not an error.
    if (pageLockNeeded && SUCCEEDED(systemBackBuffer->PageLock(0)))
        systemBackBufferPageLocked = true;
    return DGError();
}

// The display palette, its system-memory copy for the converter, and the
// per-entry use counts. Attached to the primary only in 8-bit full screen.
DGError DGDirectDrawObjects::CreatePalettes() {
    // 768 bytes hold 256 entries of three bytes each, zeroed, as the system-memory copy of the
    // palette.
    paletteCopy = new (std::nothrow) unsigned char[768]();
    if (!paletteCopy) return DGError("Primary Palette (SysMem) Creation Failure");
    // The DirectDraw palette starts all black from this zeroed table, and unique_ptr frees the
    // table on every return path.
    std::unique_ptr<PALETTEENTRY[]> blank(new (std::nothrow) PALETTEENTRY[256]());
    if (!blank) return DGError("Blank Palette Creation Failure");
    HRESULT hr =
        directDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, blank.get(), &palette, nullptr);
    if (FAILED(hr)) {
        palette = nullptr;
        return DGError("Primary Palette Creation Failure - %s", ErrorText(hr));
    }
    const DGDirectDrawDisplaySettings set = engine->GetDirectDrawSettings();
    // In other modes the palette still serves the converter but is not shown on the primary.
    if (set.fullScreen && set.colorDepth == 8) {
        hr = primary->SetPalette(palette);
        if (FAILED(hr)) return DGError("Primary Palette Assignment Failure - %s", ErrorText(hr));
    }
    InitPaletteUseCount();
    if (!paletteUseCount) return DGError("Primary Palette Lock Count Creation Failure");
    // The converter keeps this pointer; Kill unhooks it when the copy is freed.
    converter.SetDisplayPalette(paletteCopy);
    return DGError();
}

DGError DGDirectDrawObjects::ClearToBlack(bool fullScreen) {
    // A windowed primary is the shared screen, so only the buffers are cleared then.
    if (fullScreen && ClearSurface(primary, true, nullptr, 0).IsError())
        return DGError("Failed to Clear Primary Video Surface");
    if (ClearSurface(videoBackBuffer, true, nullptr, 0).IsError())
        return DGError("Failed to Clear Back Video Surface");
    if (ClearSurface(systemBackBuffer, true, nullptr, 0).IsError())
        return DGError("Failed to Clear System Memory Back Buffer");
    return DGError();
}

void DGDirectDrawObjects::Kill(bool keepDirectDraw) {
    // These system-memory parts go in every case, even when DirectDraw was never created.
    delete[] paletteCopy;
    paletteCopy = nullptr;
    converter.SetDisplayPalette(nullptr);
    KillPaletteUseCount();
    std::free(screenClipList);
    screenClipList = nullptr;

    if (directDraw) {
        // The display mode is restored even when DirectDraw is kept, so a mode change starts again
        // from the desktop mode.
        directDraw->RestoreDisplayMode();
        // The surface lists are emptied, releasing their surfaces, only on a full teardown; with
        // keepDirectDraw both the surfaces and the DirectDraw object outlive the mode change.
        if (!keepDirectDraw) {
            tileSurfaces->Clear();
            spriteSurfaces->Clear();
            otherSurfaces->Clear();
        }
        Release(palette);
        Release(mainClipper);
        // The page lock is undone before the surface is released, and the flag is cleared whether
        // or not a surface existed.
        if (systemBackBuffer && systemBackBufferPageLocked) systemBackBuffer->PageUnlock(0);
        systemBackBufferPageLocked = false;
        Release(systemBackBuffer);
        // Our reference to the video back buffer goes in either mode: a
        // windowed one was created here, a flip-chain one was handed out
        // with a reference by GetAttachedSurface.
        Release(videoBackBuffer);
        Release(primary);
        if (!keepDirectDraw) Release(directDraw);
    }

    presentSource = nullptr;
    CURSORINFO ci{};
    ci.cbSize = sizeof(ci);
    // Undoes the ShowCursor(FALSE) of Initialize only when the cursor is hidden, so the display
    // count of a visible cursor is not raised further.
    if (GetCursorInfo(&ci) && !(ci.flags & CURSOR_SHOWING)) ShowCursor(TRUE);
    initialized = false;
}

DGError DGDirectDrawObjects::ChangeScreenMode() {
    if (!constructed) return DGError(DGErrorCreation, "DirectDraw Objects Creation");
    if (!initialized) return DGError("DirectDraw Objects Not Initialized");
    initialized = false;
    // Kill(true) keeps DirectDraw and all the surface lists, so Initialize rebuilds only the
    // display-bound objects; if it fails, the object stays uninitialized.
    Kill(true);
    return Initialize();
}

// Surfaces ---------------------------------------------------------------------

DGDirectDrawSurface *DGDirectDrawObjects::CreateSurface(int width, int height,
                                                        DGDirectDrawSurfaceType type, bool exact) {
    // Returns null for a missing DirectDraw or a size that is not positive, so callers test for
    // null rather than for an error.
    if (!directDraw || width <= 0 || height <= 0) return nullptr;
    auto *s = new (std::nothrow) DGDirectDrawSurface();
    if (!s) return nullptr;
    s->memoryType = s->requestedType = type;
    s->width = width;
    s->height = height;

    // Unless exact is set, the surface moves to system memory when adjustSurfaceMemory is set and
    // system memory is preferred or the driver lacks stretch blits or any of the four shrink and
    // stretch effects, or whenever forceSystemMemorySurfaces is set. requestedType keeps what the
    // caller asked for.
    if (!exact) {
        DGDirectDrawDisplaySettings set = engine->GetDirectDrawSettings();
        const DWORD stretchFX =
            DDFXCAPS_BLTSHRINKX | DDFXCAPS_BLTSHRINKY | DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY;
        if (set.adjustSurfaceMemory &&
            (preferSystemMemory || !(driverCaps.dwCaps & DDCAPS_BLTSTRETCH) ||
             (driverCaps.dwFXCaps & stretchFX) != stretchFX))
            s->memoryType = DGDirectDrawSystemMemory;
        if (set.forceSystemMemorySurfaces) s->memoryType = DGDirectDrawSystemMemory;
    }

    DDSURFACEDESC2 desc{};
    desc.dwSize = DDSURFACEDESC2_DOCUMENTED_SIZE;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = DWORD(width);
    desc.dwHeight = DWORD(height);
    desc.ddsCaps.dwCaps =
        DDSCAPS_OFFSCREENPLAIN |
        (s->memoryType == DGDirectDrawVideoMemory ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
    HRESULT hr = directDraw->CreateSurface(&desc, &s->surface, nullptr);
    // A video-memory request that fails is tried once more in system memory before giving up.
    if (FAILED(hr) && s->memoryType == DGDirectDrawVideoMemory) {
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        hr = directDraw->CreateSurface(&desc, &s->surface, nullptr);
    }
    if (FAILED(hr)) {
        s->surface = nullptr;
        delete s;
        return nullptr;
    }
    // A new surface is filled with colour 0 before it is handed out.
    ClearSurface(s->surface, true, nullptr, 0);
    return s;
}

// Rebuilds the DirectDraw surface inside an existing wrapper, keeping its id, list index and size;
// exact is true, so the recorded memory type is reused unchanged. The temporary wrapper gives up
// its surface before it is deleted so the surface is not released. On failure s has no surface.
bool DGDirectDrawObjects::RecreateSurface(DGDirectDrawSurface *s) {
    if (!s) return false;
    s->ReleaseSurface();
    DGDirectDrawSurface *fresh = CreateSurface(s->width, s->height, s->memoryType, true);
    if (!fresh) return false;
    s->surface = fresh->surface;
    fresh->surface = nullptr;
    delete fresh;
    return true;
}

DGDirectDrawSurface *DGDirectDrawObjects::CreateOtherSurface(int id, int width, int height) {
    // Ids are unique in this list: an id already present makes this return null rather than
    // replace the surface. These surfaces are always system memory and exact.
    if (!constructed || GetOtherSurface(id)) return nullptr;
    DGDirectDrawSurface *s = CreateSurface(width, height, DGDirectDrawSystemMemory, true);
    if (!s) return nullptr;
    s->id = id;
    if (!AddToList(otherSurfaces, s)) {
        delete s;
        return nullptr;
    }
    return s;
}

DGDirectDrawSurface *DGDirectDrawObjects::GetOtherSurface(int id) {
    if (!otherSurfaces) return nullptr;
    for (int i = 0; i < otherSurfaces->GetCount(); ++i)
        if ((*otherSurfaces)[i]->id == id) return (*otherSurfaces)[i];
    return nullptr;
}

bool DGDirectDrawObjects::RemoveOtherSurface(int id) {
    if (!otherSurfaces) return false;
    for (int i = 0; i < otherSurfaces->GetCount(); ++i)
        if ((*otherSurfaces)[i]->id == id) return otherSurfaces->RemoveAt(i);
    return false;
}

void DGDirectDrawObjects::FreeTileSetSurfaces(int tileSetID) {
    if (!initialized || !tileSurfaces) return;
    // Walks backwards so that removing an entry cannot skip the one after it; every tile surface
    // carrying the tile set's id goes.
    for (int i = tileSurfaces->GetCount() - 1; i >= 0; --i)
        if ((*tileSurfaces)[i]->id == tileSetID) tileSurfaces->RemoveAt(i);
}

// Releases each DirectDraw surface but keeps the wrappers in the list, which RecreateSurface can
// refill.
void DGDirectDrawObjects::ClearSurfaceList(DGDirectDrawSurfaceList *list) {
    if (!list) return;
    for (int i = 0; i < list->GetCount(); ++i)
        if ((*list)[i]) (*list)[i]->ReleaseSurface();
}

DGError DGDirectDrawObjects::LockSurface(IDirectDrawSurface7 *surface, DDSURFACEDESC2 *desc) {
    if (!surface || !desc) return DGError("Surface Lock Failure");
    std::memset(desc, 0, sizeof(*desc));
    desc->dwSize = DDSURFACEDESC2_DOCUMENTED_SIZE;
    HRESULT hr = surface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
    // A lock that still reports DDERR_SURFACEBUSY gets one Unlock and one retry; a second failure
    // is returned as an error.
    if (hr == DDERR_SURFACEBUSY && SUCCEEDED(surface->Unlock(nullptr)))
        hr = surface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
    if (FAILED(hr)) return DGError("Surface Lock Failure");
    return DGError();
}

DGError DGDirectDrawObjects::UnlockSurface(IDirectDrawSurface7 *surface) {
    if (!surface || FAILED(surface->Unlock(nullptr))) return DGError(DGErrorGeneral);
    return DGError();
}

DGError DGDirectDrawObjects::ClearSurface(IDirectDrawSurface7 *surface, bool useBlit, RECT *rect,
                                          unsigned int color) {
    if (!surface) return DGError("Color Fill Failure");
    // The colour reaches only the blit path; a null rect fills the whole surface.
    fillEffect.dwFillColor = color;
    if (useBlit &&
        SUCCEEDED(surface->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fillEffect)))
        return DGError();

    // By hand. This path writes zero bytes whatever the colour.
    DDSURFACEDESC2 desc;
    if (LockSurface(surface, &desc).IsError()) return DGError("Color Fill Failure");
    unsigned char *bits = static_cast<unsigned char *>(desc.lpSurface);
    // Sizes are widened to 64 bits so that pitch times height and the row offsets cannot overflow
    // an int on large surfaces.
    const int64_t pitch = desc.lPitch;
    const int64_t height = desc.dwHeight, width = desc.dwWidth;
    // A 16-bit format gives 2 bytes per pixel; columns step by this and rows by the pitch, which
    // can exceed width times bytes per pixel.
    const int64_t bytesPerPixel = desc.ddpfPixelFormat.dwRGBBitCount / 8;
    if (!rect) {
        std::memset(bits, 0, size_t(pitch * height));
    } else {
        // Only the part of the rectangle that lies on the surface is touched.
        int64_t left = std::max<int64_t>(rect->left, 0),
                right = std::min<int64_t>(rect->right, width);
        int64_t top = std::max<int64_t>(rect->top, 0),
                bottom = std::min<int64_t>(rect->bottom, height);
        // A rect from left -10 to right 50 on a surface 40 pixels wide clears columns 0 to 39; a
        // rectangle that is empty or off the surface clears nothing.
        if (left < right)
            for (int64_t y = top; y < bottom; ++y)
                std::memset(bits + y * pitch + left * bytesPerPixel, 0,
                            size_t((right - left) * bytesPerPixel));
    }
    // The unlock's result becomes the fill's result.
    return UnlockSurface(surface);
}

// Window and clipping ------------------------------------------------------------

RECT DGDirectDrawObjects::GetClientArea() {
    RECT r{0, 0, 0, 0};
    GetClientRect(mainWindow, &r);
    return r;
}

RECT DGDirectDrawObjects::GetClientScreenArea() {
    // Both corners are converted from client to screen coordinates one at a time.
    RECT r = GetClientArea();
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ClientToScreen(mainWindow, &a);
    ClientToScreen(mainWindow, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

DGError DGDirectDrawObjects::ClipToViewPort(int viewportID) {
    // Sets the DirectDraw clipper to a viewport's region from the engine; ClipToScreen puts the
    // whole-screen list back.
    RGNDATA *region = engine ? engine->GetDirectDrawViewPortRegion(viewportID) : nullptr;
    if (!region) return DGError("Failed to Find Viewport\nID: %i", viewportID);
    if (!mainClipper || FAILED(mainClipper->SetClipList(region, 0)))
        return DGError("Failure To Set Clipper Limits To Viewport");
    return DGError();
}

DGError DGDirectDrawObjects::ClipToScreen() {
    if (!mainClipper || !screenClipList || FAILED(mainClipper->SetClipList(screenClipList, 0)))
        return DGError("Failure To Set Clipper Limits To Screen");
    return DGError();
}

// Gives the converter the region's first rectangle, or its bounding box when it has none, as
// inclusive limits: a 0,0,640,480 rectangle becomes 0,0 to 639,479.
void DGDirectDrawObjects::SetClipLimitsToViewPort(int viewportID) {
    RGNDATA *region = engine ? engine->GetDirectDrawViewPortRegion(viewportID) : nullptr;
    if (!region) return;
    RECT r = region->rdh.rcBound;
    if (region->rdh.nCount >= 1) std::memcpy(&r, region->Buffer, sizeof(RECT));
    converter.SetClipLimits(r.left, r.top, r.right - 1, r.bottom - 1);
}

// Gamma, capture, palette ----------------------------------------------------------

DGError DGDirectDrawObjects::ChangeGammaRamp(unsigned short *ramps[3]) {
    // Initialization is required because the ramp is set through the primary, and the driver must
    // support primary gamma.
    if (!initialized) return DGError("DirectDraw Objects Not Initialized");
    if (!(driverCaps.dwCaps2 & DDCAPS2_PRIMARYGAMMA))
        return DGError("Hardware Does Not Support Dynamic Gamma Ramps");
    IDirectDrawGammaControl *gamma = nullptr;
    if (FAILED(primary->QueryInterface(IID_IDirectDrawGammaControl,
                                       reinterpret_cast<void **>(&gamma))))
        return DGError("Could Not Query Surface For Gamma Control Interface");
    auto *ramp = new (std::nothrow) DDGAMMARAMP;
    if (!ramp) {
        gamma->Release();
        return DGError("Could Not Allocate Memory for Gamma Ramp Structure");
    }
    // hr starts as E_INVALIDARG, so a null ramp array or channel is reported as a refused ramp
    // without calling the driver; after the query, the interface and the ramp are freed on every
    // path.
    HRESULT hr = E_INVALIDARG;
    if (ramps && ramps[0] && ramps[1] && ramps[2]) {
        std::memcpy(ramp->red, ramps[0], sizeof(ramp->red));
        std::memcpy(ramp->green, ramps[1], sizeof(ramp->green));
        std::memcpy(ramp->blue, ramps[2], sizeof(ramp->blue));
        hr = gamma->SetGammaRamp(0, ramp);
    }
    delete ramp;
    gamma->Release();
    if (FAILED(hr)) return DGError("Surface Failed To Accept New Gamma Ramp");
    return DGError();
}

DGError DGDirectDrawObjects::ScreenCapture(char *) {
    // Always fails; the path argument is ignored.
    return DGError("The Game Engine does not currently support screen captures while in 2D mode.");
}

unsigned char DGDirectDrawObjects::FindClosestPaletteEntry(unsigned char *rgb,
                                                           unsigned char *palette, int count) {
    // Null inputs or an empty palette give entry 0 instead of a search.
    if (!rgb || !palette || count < 1) return 0;
    return DGPixelConverter::FindClosestPaletteEntry(rgb, palette, count);
}

unsigned char DGDirectDrawObjects::FindClosestPaletteEntryBGR(unsigned char *bgr,
                                                              unsigned char *palette, int count) {
    if (!bgr) return 0;
    // The colour is reversed into RGB order before the same search: bytes 10,20,30 become
    // 30,20,10.
    unsigned char rgb[3] = {bgr[2], bgr[1], bgr[0]};
    return FindClosestPaletteEntry(rgb, palette, count);
}

DGError DGDirectDrawObjects::AddColorsToPalette(unsigned char *colors, int count, int skipIndex) {
    // Puts each colour except the one at skipIndex into the palette and counts its use; nothing to
    // add is success.
    if (count <= 0) return DGError();
    if (!colors || !paletteCopy || !paletteUseCount || !palette)
        return DGError("Palette Entry Modification Failure");
    for (int i = 0; i < count; ++i) {
        if (i == skipIndex) continue;
        unsigned char *rgb = colors + size_t(i) * 3;
        int entry = 0;
        // Entry 0 is never handed out: the first entry from 1 upwards with a use count of zero is
        // taken.
        for (int e = 1; e < 256 && !entry; ++e)
            if (paletteUseCount[e] == 0) entry = e;
        // With no free entry, the closest existing colour among entries 1 to 255 is overwritten;
        // the search starts at entry 1, so its result is shifted up by one, and a result of 4
        // means entry 5.
        if (!entry) entry = 1 + FindClosestPaletteEntry(rgb, paletteCopy + 3, 255);
        std::memcpy(paletteCopy + entry * 3, rgb, 3);
        PALETTEENTRY pe{rgb[0], rgb[1], rgb[2], 0};
        if (FAILED(palette->SetEntries(0, DWORD(entry), 1, &pe)))
            return DGError("Palette Entry Modification Failure");
        // The count rises even when an entry is shared, so the entry stays taken; a failure
        // partway through leaves the earlier colours applied.
        ++paletteUseCount[entry];
    }
    return DGError();
}

void DGDirectDrawObjects::InitPaletteUseCount() {
    KillPaletteUseCount();
    paletteUseCount = new (std::nothrow) unsigned int[256]();
    // The converter gets the same array, so counts changed here are seen there.
    converter.SetPaletteUseCounts(reinterpret_cast<int *>(paletteUseCount));
}

void DGDirectDrawObjects::ClearPaletteUseCount() {
    // Zeroes the counts in place without reallocating, so the converter's pointer stays valid.
    if (paletteUseCount) std::memset(paletteUseCount, 0, 256 * sizeof(unsigned int));
}

void DGDirectDrawObjects::KillPaletteUseCount() {
    // Unhooked first so that the converter never holds the freed array.
    converter.SetPaletteUseCounts(nullptr);
    delete[] paletteUseCount;
    paletteUseCount = nullptr;
}

// Converter ------------------------------------------------------------------------

void DGDirectDrawObjects::SetBlitSurfaceData(DGDirectDrawBlitSurfaceID id,
                                             DGDirectDrawBlitSurfaceType type, void *data) {
    // Other types, and null data, go to the converter unchanged.
    if (type != DGDirectDrawBlitSurfaceLocked || !data) {
        converter.SetBlitSurfaceData(id, type, data);
        return;
    }
    // A locked surface arrives as the description LockSurface filled.
    auto const *desc = static_cast<DDSURFACEDESC2 const *>(data);
    // The description is copied into one of two member slots chosen by the id's low bit, so the
    // pointer the converter keeps stays valid after the caller's DDSURFACEDESC2 is gone; a later
    // lock with the same low bit overwrites the slot.
    DGLockedSurfaceDesc &l = blitLocked[id & 1];
    l.pixels = desc->lpSurface;
    l.pitch = desc->lPitch;
    l.width = int(desc->dwWidth);
    l.height = int(desc->dwHeight);
    l.bitsPerPixel = int(desc->ddpfPixelFormat.dwRGBBitCount);
    l.redMask = desc->ddpfPixelFormat.dwRBitMask;
    l.greenMask = desc->ddpfPixelFormat.dwGBitMask;
    l.blueMask = desc->ddpfPixelFormat.dwBBitMask;
    l.alphaMask = desc->ddpfPixelFormat.dwRGBAlphaBitMask;
    converter.SetBlitSurfaceData(id, type, &l);
}
