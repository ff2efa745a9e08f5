// The DirectDraw 7 interface the software mode is written against, implemented
// over memory images and the platform window. Surfaces are heap images in the
// display's 32-bit format (blue, green, red, unused byte per pixel); the primary
// presents through the window. Names, flags and codes keep their documented
// values so the engine's calls read as written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/DGExport.h"
#include "platform/win32/Win32Com.h"
#include "platform/win32/Win32Types.h"

// Result codes --------------------------------------------------------------

#define MAKE_DDHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define DD_OK S_OK
#define DD_FALSE ((HRESULT)1)
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
// MAKE_DDHRESULT ORs the code into the low bits of 0x88760000. For example, code 5 gives
// 0x88760005 and code 564 (0x234) gives 0x88760234. The top bit is set, so every such value is a
// failure HRESULT. A code must stay below 0x10000, or it runs into the prefix bits.
#define DDERR_ALREADYINITIALIZED MAKE_DDHRESULT(5)
#define DDERR_CANNOTATTACHSURFACE MAKE_DDHRESULT(10)
#define DDERR_CURRENTLYNOTAVAIL MAKE_DDHRESULT(40)
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDCLIPLIST MAKE_DDHRESULT(110)
#define DDERR_INVALIDMODE MAKE_DDHRESULT(120)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_LOCKEDSURFACES MAKE_DDHRESULT(160)
#define DDERR_NOCLIPLIST MAKE_DDHRESULT(205)
#define DDERR_NOCOOPERATIVELEVELSET MAKE_DDHRESULT(212)
#define DDERR_NOEXCLUSIVEMODE MAKE_DDHRESULT(225)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_OUTOFVIDEOMEMORY MAKE_DDHRESULT(380)
#define DDERR_SURFACEALREADYATTACHED MAKE_DDHRESULT(410)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_CANTLOCKSURFACE MAKE_DDHRESULT(435)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_TOOBIGSIZE MAKE_DDHRESULT(480)
#define DDERR_WASSTILLDRAWING MAKE_DDHRESULT(540)
#define DDERR_PRIMARYSURFACEALREADYEXISTS MAKE_DDHRESULT(564)
#define DDERR_NOCLIPPERATTACHED MAKE_DDHRESULT(568)
#define DDERR_NOHWND MAKE_DDHRESULT(569)
#define DDERR_HWNDSUBCLASSED MAKE_DDHRESULT(570)
#define DDERR_HWNDALREADYSET MAKE_DDHRESULT(571)
#define DDERR_NOPALETTEATTACHED MAKE_DDHRESULT(572)
#define DDERR_EXCLUSIVEMODEALREADYSET MAKE_DDHRESULT(581)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(582)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_WRONGMODE MAKE_DDHRESULT(587)
#define DDERR_UNSUPPORTEDMODE MAKE_DDHRESULT(590)
#define DDERR_NOTPAGELOCKED MAKE_DDHRESULT(600)
#define DDERR_CLIPPERISUSINGHWND MAKE_DDHRESULT(567)
#define DDERR_NOTPALETTIZED MAKE_DDHRESULT(589)
// This code is written out in full rather than built with MAKE_DDHRESULT, so it falls outside the
// 0x8876 range of the codes above.
#define DDERR_NOTINITIALIZED ((HRESULT)0x800401F0L)

// Flags ---------------------------------------------------------------------

#define DDSD_CAPS 0x00000001u
// DDSD_* bits go in DDSURFACEDESC2::dwFlags and mark which of its fields hold meaningful values.
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_CKSRCBLT 0x00010000u

// DDSCAPS_* bits go in the dwCaps field of DDSCAPS and DDSCAPS2.
#define DDSCAPS_BACKBUFFER 0x00000004u
#define DDSCAPS_COMPLEX 0x00000008u
#define DDSCAPS_FLIP 0x00000010u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_PALETTE 0x00000100u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_TEXTURE 0x00001000u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDSCAPS_VISIBLE 0x00008000u
#define DDSCAPS_LOCALVIDMEM 0x10000000u

// DDSCL_* bits are the flags argument of IDirectDraw7::SetCooperativeLevel.
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_ALLOWREBOOT 0x00000002u
#define DDSCL_NOWINDOWCHANGES 0x00000004u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u
#define DDSCL_ALLOWMODEX 0x00000040u
#define DDSCL_FPUSETUP 0x00000200u
#define DDSCL_MULTITHREADED 0x00000400u

// This value is zero, so OR-ing it into Lock's flags changes nothing; it names the default.
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u
#define DDLOCK_NOSYSLOCK 0x00000800u
#define DDLOCK_DONOTWAIT 0x00004000u

// DDBLT_* bits are the flags argument of IDirectDrawSurface7::Blt. With DDBLT_COLORFILL, the fill
// value comes from the DDBLTFX record.
#define DDBLT_ASYNC 0x00000200u
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_DDFX 0x00000800u
#define DDBLT_KEYDEST 0x00002000u
#define DDBLT_KEYSRC 0x00008000u
#define DDBLT_KEYSRCOVERRIDE 0x00010000u
#define DDBLT_ROP 0x00020000u
#define DDBLT_WAIT 0x01000000u
#define DDBLT_DONOTWAIT 0x08000000u

// DDFLIP_* bits are the flags argument of IDirectDrawSurface7::Flip.
#define DDFLIP_WAIT 0x00000001u
#define DDFLIP_NOVSYNC 0x00000008u

// DDWAITVB_* bits are the flags argument of IDirectDraw7::WaitForVerticalBlank.
#define DDWAITVB_BLOCKBEGIN 0x00000001u
#define DDWAITVB_BLOCKBEGINEVENT 0x00000002u
#define DDWAITVB_BLOCKEND 0x00000004u

// DDPCAPS_* bits are the flags of CreatePalette and the value reported by
// IDirectDrawPalette::GetCaps.
#define DDPCAPS_4BIT 0x00000001u
#define DDPCAPS_8BITENTRIES 0x00000002u
#define DDPCAPS_8BIT 0x00000004u
#define DDPCAPS_PRIMARYSURFACE 0x00000010u
#define DDPCAPS_ALLOW256 0x00000040u

// DDPF_* bits go in DDPIXELFORMAT::dwFlags.
#define DDPF_ALPHAPIXELS 0x00000001u
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u

// DDCAPS_*, DDCAPS2_*, DDCKEYCAPS_* and DDFXCAPS_* bits fill dwCaps, dwCaps2, dwCKeyCaps and
// dwFXCaps of the DDCAPS record that GetCaps reports.
#define DDCAPS_BLT 0x00000040u
#define DDCAPS_BLTSTRETCH 0x00000200u
#define DDCAPS_PALETTE 0x00008000u
#define DDCAPS_COLORKEY 0x00400000u
#define DDCAPS_NOHARDWARE 0x02000000u
#define DDCAPS_BLTCOLORFILL 0x04000000u
#define DDCAPS_CANBLTSYSMEM 0x80000000u

#define DDCAPS2_WIDESURFACES 0x00001000u
#define DDCAPS2_PRIMARYGAMMA 0x00020000u
#define DDCAPS2_CANRENDERWINDOWED 0x00080000u
#define DDCAPS2_NOPAGELOCKREQUIRED 0x00400000u

#define DDCKEYCAPS_SRCBLT 0x00000200u

#define DDFXCAPS_BLTSHRINKX 0x00080000u
#define DDFXCAPS_BLTSHRINKY 0x00200000u
#define DDFXCAPS_BLTSTRETCHX 0x00800000u
#define DDFXCAPS_BLTSTRETCHY 0x02000000u

// Records -------------------------------------------------------------------

typedef struct _DDCOLORKEY {
    // These are the lower and upper bounds of the key's color range.
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

typedef struct _DDSCAPS {
    DWORD dwCaps;
} DDSCAPS, *LPDDSCAPS;

// GetAttachedSurface selects the attached surface by these caps, for example DDSCAPS_BACKBUFFER in
// dwCaps.
typedef struct _DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
} DDSCAPS2, *LPDDSCAPS2;

// Each union holds a single member here, so the record is eight plain DWORDs, 32 bytes in all.
typedef struct _DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwAlphaBitDepth;
    };
    union {
        // Suppose a pixel is stored as blue, green, red and unused bytes and read as a
        // little-endian DWORD. Then the red mask is 0x00FF0000, green is 0x0000FF00 and blue is
        // 0x000000FF.
        DWORD dwRBitMask;
    };
    union {
        DWORD dwGBitMask;
    };
    union {
        DWORD dwBBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
    };
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

// On a 32-bit build the size adds up as follows. Seven DWORDs plus dwAlphaBitDepth and dwReserved
// end at 36. lpSurface ends at 40. The four color keys end at 72, the pixel format at 104, the
// caps at 120 and dwTextureStage at 124. On 64-bit Windows the 8-byte pointer is aligned to 40,
// which pushes the total to 136.
typedef struct _DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        // This is the byte distance between rows, valid with DDSD_PITCH. A 640-pixel row of 4-byte
        // pixels spans 2560 bytes, so the pitch is at least that.
        LONG lPitch;
        DWORD dwLinearSize;
    };
    union {
        // This is valid with DDSD_BACKBUFFERCOUNT, when a flipping primary is created with its
        // back buffers.
        DWORD dwBackBufferCount;
        DWORD dwDepth;
    };
    union {
        DWORD dwMipMapCount;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    // This is the address of the pixels, valid with DDSD_LPSURFACE between a successful Lock and
    // its Unlock.
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    // This is valid with DDSD_CKSRCBLT. It is the surface's own source key, which DDBLT_KEYSRC
    // uses.
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
} DDSURFACEDESC2, *LPDDSURFACEDESC2;

// The engine's fill effect record; the pointer alternatives of some fields
// are left out, so the record keeps its documented size of 100 bytes.
typedef struct _DDBLTFX {
    // Twenty DWORDs (80 bytes), the fill union (4) and two color keys (16) make up the asserted
    // 100 bytes.
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    DWORD dwZDestConst;
    DWORD dwZSrcConstBitDepth;
    DWORD dwZSrcConst;
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    DWORD dwAlphaDestConst;
    DWORD dwAlphaSrcConstBitDepth;
    DWORD dwAlphaSrcConst;
    union {
        // With DDBLT_COLORFILL, this value is written as each destination pixel. In the 32-bit
        // display format it is a whole DWORD pixel.
        DWORD dwFillColor;
        DWORD dwFillDepth;
        DWORD dwFillPixel;
    };
    DDCOLORKEY ddckDestColorkey;
    // This key replaces the source surface's own key when DDBLT_KEYSRCOVERRIDE is set.
    DDCOLORKEY ddckSrcColorkey;
} DDBLTFX, *LPDDBLTFX;

// The size adds up as follows. Twenty-five DWORDs make 100 bytes. dwRops brings it to 132 and
// ddsOldCaps to 136. Nine more DWORDs reach 172. The SVB, VSB and SSB groups of three DWORDs plus
// eight raster-op DWORDs each reach 304. Seven DWORDs reach 332, dwNLVBRops reaches 364 and
// DDSCAPS2 reaches the asserted 380.
typedef struct _DDCAPS_DX7 {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwFXAlphaCaps;
    DWORD dwPalCaps;
    DWORD dwSVCaps;
    DWORD dwAlphaBltConstBitDepths;
    DWORD dwAlphaBltPixelBitDepths;
    DWORD dwAlphaBltSurfaceBitDepths;
    DWORD dwAlphaOverlayConstBitDepths;
    DWORD dwAlphaOverlayPixelBitDepths;
    DWORD dwAlphaOverlaySurfaceBitDepths;
    DWORD dwZBufferBitDepths;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
    DWORD dwNumFourCCCodes;
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
    DWORD dwAlignStrideAlign;
    // Eight DWORDs give 256 bits, one for each raster operation code.
    DWORD dwRops[8];
    DDSCAPS ddsOldCaps;
    DWORD dwMinOverlayStretch;
    DWORD dwMaxOverlayStretch;
    DWORD dwMinLiveVideoStretch;
    DWORD dwMaxLiveVideoStretch;
    DWORD dwMinHwCodecStretch;
    DWORD dwMaxHwCodecStretch;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    DWORD dwSVBCaps;
    DWORD dwSVBCKeyCaps;
    DWORD dwSVBFXCaps;
    DWORD dwSVBRops[8];
    DWORD dwVSBCaps;
    DWORD dwVSBCKeyCaps;
    DWORD dwVSBFXCaps;
    DWORD dwVSBRops[8];
    DWORD dwSSBCaps;
    DWORD dwSSBCKeyCaps;
    DWORD dwSSBFXCaps;
    DWORD dwSSBRops[8];
    DWORD dwMaxVideoPorts;
    DWORD dwCurrVideoPorts;
    DWORD dwSVBCaps2;
    DWORD dwNLVBCaps;
    DWORD dwNLVBCaps2;
    DWORD dwNLVBCKeyCaps;
    DWORD dwNLVBFXCaps;
    DWORD dwNLVBRops[8];
    DDSCAPS2 ddsCaps;
} DDCAPS_DX7, DDCAPS, *LPDDCAPS;

// These asserts fail the build if a field is added, removed or resized, or if padding changes
// either record's layout.
static_assert(sizeof(DDCAPS) == 380, "DDCAPS keeps its documented size");
static_assert(sizeof(DDBLTFX) == 100, "DDBLTFX keeps its documented size");

// The documented record sizes; the interface also accepts sizeof of each record
// (DDSURFACEDESC2 holds a pointer, so it is larger on 64-bit builds).
#define DDSURFACEDESC2_DOCUMENTED_SIZE 124u

// Each channel maps its 256 input levels to 16-bit outputs. In an identity ramp entry i is i*257,
// so 0 maps to 0 and 255 maps to 65535.
typedef struct _DDGAMMARAMP {
    WORD red[256];
    WORD green[256];
    WORD blue[256];
} DDGAMMARAMP, *LPDDGAMMARAMP;

// Interfaces ----------------------------------------------------------------

DG_API extern const IID IID_IDirectDraw7;
DG_API extern const IID IID_IDirectDrawSurface7;
DG_API extern const IID IID_IDirectDrawGammaControl;

// These forward declarations let IDirectDraw7 and the surface methods name the clipper, palette
// and surface types before those are defined.
struct IDirectDrawSurface7;
struct IDirectDrawClipper;
struct IDirectDrawPalette;
typedef IDirectDrawSurface7 *LPDIRECTDRAWSURFACE7;
typedef IDirectDrawClipper *LPDIRECTDRAWCLIPPER;
typedef IDirectDrawPalette *LPDIRECTDRAWPALETTE;

// The display: surfaces, clippers, palettes, display modes.
struct IDirectDraw7 : IUnknown {
    virtual HRESULT GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) = 0;
    // The flags are DDSCL_* bits.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                                   DWORD flags) = 0;
    virtual HRESULT RestoreDisplayMode() = 0;
    virtual HRESULT GetDisplayMode(LPDDSURFACEDESC2 desc) = 0;
    // desc->dwFlags decides which desc fields are read, and desc->ddsCaps.dwCaps selects primary,
    // offscreen or flipping surfaces.
    virtual HRESULT CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7 *surface,
                                  IUnknown *outer) = 0;
    virtual HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER *clipper, IUnknown *outer) = 0;
    virtual HRESULT CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE *palette,
                                  IUnknown *outer) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

protected:
    // The destructor is protected and non-virtual, so code outside the implementation cannot
    // delete an object through this interface; lifetime goes through IUnknown's Release.
    ~IDirectDraw7() = default;
};
typedef IDirectDraw7 *LPDIRECTDRAW7;

// An image in memory; the primary surface presents through the window.
struct IDirectDrawSurface7 : IUnknown {
    // The flags are DDLOCK_* bits. On success desc carries lpSurface and lPitch for writing
    // pixels, and each Lock is paired with an Unlock.
    virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPRECT rect) = 0;
    virtual HRESULT Blt(LPRECT destRect, LPDIRECTDRAWSURFACE7 source, LPRECT sourceRect,
                        DWORD flags, LPDDBLTFX fx) = 0;
    // Flip presents the back buffer of a flipping chain.
    virtual HRESULT Flip(LPDIRECTDRAWSURFACE7 target, DWORD flags) = 0;
    virtual HRESULT GetAttachedSurface(LPDDSCAPS2 caps, LPDIRECTDRAWSURFACE7 *surface) = 0;
    virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC2 desc) = 0;
    // Restore is the companion to IsLost and to the DDERR_SURFACELOST result.
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetClipper(LPDIRECTDRAWCLIPPER clipper) = 0;
    virtual HRESULT GetClipper(LPDIRECTDRAWCLIPPER *clipper) = 0;
    virtual HRESULT SetPalette(LPDIRECTDRAWPALETTE palette) = 0;
    virtual HRESULT GetPalette(LPDIRECTDRAWPALETTE *palette) = 0;
    virtual HRESULT PageLock(DWORD flags) = 0;
    virtual HRESULT PageUnlock(DWORD flags) = 0;

protected:
    ~IDirectDrawSurface7() = default;
};

// A clip list for blits into a surface.
struct IDirectDrawClipper : IUnknown {
    // SetHWnd ties the clip list to the given window, and GetHWnd reads that window back.
    virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
    virtual HRESULT GetHWnd(HWND *window) = 0;
    virtual HRESULT SetClipList(LPRGNDATA clipList, DWORD flags) = 0;
    // With list null, *size receives the bytes needed.
    virtual HRESULT GetClipList(LPRECT clipTo, LPRGNDATA list, LPDWORD size) = 0;

protected:
    ~IDirectDrawClipper() = default;
};

// A 256-entry palette.
struct IDirectDrawPalette : IUnknown {
    virtual HRESULT GetCaps(LPDWORD caps) = 0;
    // These act on entries start through start+count-1 of the 256; for example, start 250 with
    // count 6 ends at entry 255.
    virtual HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) = 0;
    virtual HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) = 0;

protected:
    ~IDirectDrawPalette() = default;
};

// The gamma ramp applied as frames are presented.
struct IDirectDrawGammaControl : IUnknown {
    // GetGammaRamp reads the ramp described at DDGAMMARAMP, and SetGammaRamp replaces it.
    virtual HRESULT GetGammaRamp(DWORD flags, LPDDGAMMARAMP ramp) = 0;
    virtual HRESULT SetGammaRamp(DWORD flags, LPDDGAMMARAMP ramp) = 0;

protected:
    ~IDirectDrawGammaControl() = default;
};

// Creates the DirectDraw object of the primary display. guid must be null.
DG_API HRESULT DirectDrawCreateEx(GUID *guid, void **object, REFIID iid, IUnknown *outer);
