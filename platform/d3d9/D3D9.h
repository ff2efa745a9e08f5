// The Direct3D 9 interface the accelerated mode is written against, implemented
// over OpenGL (3.3 core, or OpenGL ES 3.0): a GL context on the window when
// there is a display, a surfaceless EGL context without one. Names, flags,
// codes and record layouts keep their documented values so the engine's calls
// read as written; only what the engine uses is here.
//
// What the stand-in does:
// - One adapter (the desktop), one device type (HAL), fixed-function drawing
//   of the flexible vertex formats with a position, optional normal, diffuse
//   colour and up to eight 2D texture coordinate sets, from stream 0.
// - Texture stages are emulated by shaders generated per stage set-up: the
//   arguments diffuse, current, texture and texture factor (with complement and
//   alpha replicate) and the operations select, modulate (1x, 2x, 4x), add,
//   add signed (1x, 2x), subtract, add smooth and the four alpha blends.
//   Lighting, fog, alpha test, depth and stencil are not emulated.
// - Alpha blending, culling, colour write masks, clamp, wrap and mirror
//   addressing, point and linear filtering, texture transforms with
//   D3DTTFF_COUNT2 (2D coordinates enter as (u, v, 1, 0), so the third row
//   translates), viewports and D3D's pixel-centre convention are exact.
// - Draw calls are gathered: consecutive primitives that share textures and
//   states are transformed on the CPU and drawn in one GL call.
// - After Present the back buffer keeps the frame just shown with
//   D3DSWAPEFFECT_COPY; with DISCARD or FLIP it holds the frame before (the
//   two buffers trade places, saving a copy of the frame).
// - Textures and vertex buffers live in memory as well; textures are uploaded
//   on UnlockRect. Default-pool resources must be released before Reset (a
//   binding held by the device does not count); managed ones survive it.
// - A device lost (test hooks can lose it at a chosen Present) reports
//   D3DERR_DEVICELOST from Present and TestCooperativeLevel, then
//   D3DERR_DEVICENOTRESET until Reset; draws meanwhile do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/DGExport.h"
#include "platform/win32/Win32Com.h"
#include "platform/win32/Win32Types.h"

// Callers pass this macro to Direct3DCreate9 rather than a literal, so the value they were
// compiled with is the one compared.
#define D3D_SDK_VERSION 32

// Result codes --------------------------------------------------------------

#define MAKE_D3DHRESULT(code) ((HRESULT)(0x88760000u | (code)))
// Uses the same facility bits as MAKE_D3DHRESULT but leaves the top bit clear, so the result is a
// non-negative HRESULT that counts as success. For example, D3DOK_NOAUTOGEN is 0x08760000 | 2159 =
// 0x0876086F, and a SUCCEEDED test accepts it.
#define MAKE_D3DSTATUS(code) ((HRESULT)(0x08760000u | (code)))
// Equal to S_OK, so a check against either name sees the same zero value.
#define D3D_OK S_OK
// Every code below ORs its number into 0x88760000. The numbers stay under 0x10000, so they never
// reach the facility bits.
#define D3DERR_WRONGTEXTUREFORMAT MAKE_D3DHRESULT(2072)
#define D3DERR_UNSUPPORTEDCOLOROPERATION MAKE_D3DHRESULT(2073)
#define D3DERR_UNSUPPORTEDCOLORARG MAKE_D3DHRESULT(2074)
#define D3DERR_UNSUPPORTEDALPHAOPERATION MAKE_D3DHRESULT(2075)
#define D3DERR_UNSUPPORTEDALPHAARG MAKE_D3DHRESULT(2076)
#define D3DERR_TOOMANYOPERATIONS MAKE_D3DHRESULT(2077)
#define D3DERR_CONFLICTINGTEXTUREFILTER MAKE_D3DHRESULT(2078)
#define D3DERR_UNSUPPORTEDFACTORVALUE MAKE_D3DHRESULT(2079)
#define D3DERR_CONFLICTINGRENDERSTATE MAKE_D3DHRESULT(2081)
#define D3DERR_UNSUPPORTEDTEXTUREFILTER MAKE_D3DHRESULT(2082)
#define D3DERR_CONFLICTINGTEXTUREPALETTE MAKE_D3DHRESULT(2086)
#define D3DERR_DRIVERINTERNALERROR MAKE_D3DHRESULT(2087)
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)
#define D3DERR_MOREDATA MAKE_D3DHRESULT(2151)
// For example, 2152 is 0x868, so this code is 0x88760868. It has the top bit set, so FAILED
// reports it as a failure.
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
// Both this code and DEVICELOST are failures. A bare FAILED check cannot tell them apart; compare
// against each name to decide whether to wait or to call Reset.
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
// Falls outside the 2xxx run but is built the same way: 380 is 0x17C, giving 0x8876017C.
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_INVALIDDEVICE MAKE_D3DHRESULT(2155)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_DRIVERINVALIDCALL MAKE_D3DHRESULT(2157)
// 540 is 0x21C, so this code is 0x8876021C.
#define D3DERR_WASSTILLDRAWING MAKE_D3DHRESULT(540)
// This is the only status code here. A caller that tests for exactly D3D_OK would treat it as
// something other than plain success.
#define D3DOK_NOAUTOGEN MAKE_D3DSTATUS(2159)

// Enumerations ----------------------------------------------------------------

typedef enum _D3DDEVTYPE {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4,
    // A FORCE_DWORD member in each enum keeps the enum int-sized. The record layouts and the
    // D3DCAPS9 size check below depend on that size.
    D3DDEVTYPE_FORCE_DWORD = 0x7fffffff
} D3DDEVTYPE;

typedef enum _D3DFORMAT {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    // Channels are named from the most significant bit down, matching the packing of
    // D3DCOLOR_ARGB: alpha sits in bits 24-31 and blue in bits 0-7.
    D3DFMT_A8R8G8B8 = 21,
    // Same layout as A8R8G8B8, but the top byte carries no alpha.
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    // The depth format values are not in ascending order (D16 is 80, D24S8 is 75), so code must
    // not assume a sorted range.
    D3DFMT_D16 = 80,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    // These three mark buffer contents in descriptions such as D3DVERTEXBUFFER_DESC.Format; they
    // are not pixel layouts.
    D3DFMT_VERTEXDATA = 100,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_FORCE_DWORD = 0x7fffffff
} D3DFORMAT;

typedef enum _D3DPOOL {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
    D3DPOOL_FORCE_DWORD = 0x7fffffff
} D3DPOOL;

typedef enum _D3DRESOURCETYPE {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
    D3DRTYPE_FORCE_DWORD = 0x7fffffff
} D3DRESOURCETYPE;

typedef enum _D3DMULTISAMPLE_TYPE {
    // Only the none and non-maskable cases are declared.
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    D3DMULTISAMPLE_FORCE_DWORD = 0x7fffffff
} D3DMULTISAMPLE_TYPE;

typedef enum _D3DSWAPEFFECT {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
    D3DSWAPEFFECT_FORCE_DWORD = 0x7fffffff
} D3DSWAPEFFECT;

typedef enum _D3DPRIMITIVETYPE {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
    D3DPT_FORCE_DWORD = 0x7fffffff
} D3DPRIMITIVETYPE;

typedef enum _D3DTRANSFORMSTATETYPE {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    // A stage's texture matrix is D3DTS_TEXTURE0 plus the stage number; stage 3 gives 19, which is
    // D3DTS_TEXTURE3.
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE1 = 17,
    D3DTS_TEXTURE2 = 18,
    D3DTS_TEXTURE3 = 19,
    D3DTS_TEXTURE4 = 20,
    D3DTS_TEXTURE5 = 21,
    D3DTS_TEXTURE6 = 22,
    D3DTS_TEXTURE7 = 23,
    D3DTS_FORCE_DWORD = 0x7fffffff
} D3DTRANSFORMSTATETYPE;
// World matrices start at 256, above the texture slots. D3DTS_WORLD is 256, and
// D3DTS_WORLDMATRIX(2) is 258.
#define D3DTS_WORLDMATRIX(index) (D3DTRANSFORMSTATETYPE)((index) + 256)
#define D3DTS_WORLD D3DTS_WORLDMATRIX(0)

typedef enum _D3DRENDERSTATETYPE {
    // Render state numbers are sparse. Among those listed they run up to 209, so an array indexed
    // directly by them needs at least 210 entries.
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    // SRCBLEND and DESTBLEND take D3DBLEND values. BLENDOP takes a D3DBLENDOP.
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_STENCILENABLE = 52,
    // Takes a D3DCOLOR. It is the colour that any stage argument of D3DTA_TFACTOR reads.
    D3DRS_TEXTUREFACTOR = 60,
    // WRAP0 plus n addresses coordinate set n, so WRAP7 is 135.
    D3DRS_WRAP0 = 128,
    D3DRS_WRAP1 = 129,
    D3DRS_WRAP2 = 130,
    D3DRS_WRAP3 = 131,
    D3DRS_WRAP4 = 132,
    D3DRS_WRAP5 = 133,
    D3DRS_WRAP6 = 134,
    D3DRS_WRAP7 = 135,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    // Takes a mask of D3DCOLORWRITEENABLE_* bits. 0xF writes all four channels; 0x7 leaves
    // destination alpha untouched.
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_SRGBWRITEENABLE = 194,
    // The three states after this one take effect only while this state is TRUE. Otherwise the
    // colour blend settings also apply to alpha.
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
    D3DRS_FORCE_DWORD = 0x7fffffff
} D3DRENDERSTATETYPE;

typedef enum _D3DZBUFFERTYPE {
    // This enum is the value type for D3DRS_ZENABLE.
    D3DZB_FALSE = 0,
    D3DZB_TRUE = 1,
    D3DZB_USEW = 2,
    D3DZB_FORCE_DWORD = 0x7fffffff
} D3DZBUFFERTYPE;

typedef enum _D3DFILLMODE {
    D3DFILL_POINT = 1,
    D3DFILL_WIREFRAME = 2,
    D3DFILL_SOLID = 3,
    D3DFILL_FORCE_DWORD = 0x7fffffff
} D3DFILLMODE;

typedef enum _D3DSHADEMODE {
    D3DSHADE_FLAT = 1,
    D3DSHADE_GOURAUD = 2,
    D3DSHADE_PHONG = 3,
    D3DSHADE_FORCE_DWORD = 0x7fffffff
} D3DSHADEMODE;

typedef enum _D3DBLEND {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13,
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
    D3DBLEND_FORCE_DWORD = 0x7fffffff
} D3DBLEND;

typedef enum _D3DBLENDOP {
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
    D3DBLENDOP_FORCE_DWORD = 0x7fffffff
} D3DBLENDOP;

typedef enum _D3DCULL {
    // Each value names the winding that is removed: CCW discards triangles whose vertices run
    // counter-clockwise on screen. NONE keeps both windings.
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3,
    D3DCULL_FORCE_DWORD = 0x7fffffff
} D3DCULL;

typedef enum _D3DCMPFUNC {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
    D3DCMP_FORCE_DWORD = 0x7fffffff
} D3DCMPFUNC;

typedef enum _D3DMATERIALCOLORSOURCE {
    D3DMCS_MATERIAL = 0,
    D3DMCS_COLOR1 = 1,
    D3DMCS_COLOR2 = 2,
    D3DMCS_FORCE_DWORD = 0x7fffffff
} D3DMATERIALCOLORSOURCE;

typedef enum _D3DTEXTURESTAGESTATETYPE {
    // Like the render states, stage state numbers are sparse. The 0-suffixed arguments and
    // RESULTARG belong only to three-argument operations.
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
    D3DTSS_FORCE_DWORD = 0x7fffffff
} D3DTEXTURESTAGESTATETYPE;

typedef enum _D3DTEXTUREOP {
    // A stage set to DISABLE ends the cascade, so no later stage contributes even if it is
    // configured.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    // The multiplied forms scale arg1 times arg2: 0.5 x 0.5 gives 0.25 under MODULATE, 0.5 under
    // 2X and 1.0 under 4X. Results above 1 are clamped.
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    // ADDSIGNED computes arg1 + arg2 - 0.5, so 0.75 and 0.5 give 0.75. The 2X form doubles that
    // result to 1.5, which is then clamped to 1.
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    // ADDSMOOTH computes arg1 + arg2 - arg1 x arg2, so it never exceeds 1 for inputs in range: 0.5
    // and 0.5 give 0.75.
    D3DTOP_ADDSMOOTH = 11,
    // Each of these blends computes arg1 x a + arg2 x (1 - a). The alpha a comes from the source
    // in the name: diffuse, texture, factor or current.
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_MODULATECOLOR_ADDALPHA = 19,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
    D3DTOP_DOTPRODUCT3 = 24,
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
    D3DTOP_FORCE_DWORD = 0x7fffffff
} D3DTEXTUREOP;

// Texture stage arguments and their modifiers.
#define D3DTA_SELECTMASK 0x0000000fu
// An argument is a source in the low four bits, selected by D3DTA_SELECTMASK (0xF), ORed with
// modifier bits. D3DTA_TEXTURE | D3DTA_COMPLEMENT is 0x12 and reads 1 - texture. Adding
// ALPHAREPLICATE gives 0x32, which puts 1 - texture alpha in every channel.
#define D3DTA_DIFFUSE 0x00000000u
#define D3DTA_CURRENT 0x00000001u
#define D3DTA_TEXTURE 0x00000002u
#define D3DTA_TFACTOR 0x00000003u
#define D3DTA_SPECULAR 0x00000004u
#define D3DTA_TEMP 0x00000005u
#define D3DTA_CONSTANT 0x00000006u
#define D3DTA_COMPLEMENT 0x00000010u
#define D3DTA_ALPHAREPLICATE 0x00000020u

typedef enum _D3DTEXTURETRANSFORMFLAGS {
    // The count of coordinates and the PROJECTED bit combine by OR; COUNT2 with projection is
    // 0x102.
    D3DTTFF_DISABLE = 0,
    D3DTTFF_COUNT1 = 1,
    D3DTTFF_COUNT2 = 2,
    D3DTTFF_COUNT3 = 3,
    D3DTTFF_COUNT4 = 4,
    D3DTTFF_PROJECTED = 256,
    D3DTTFF_FORCE_DWORD = 0x7fffffff
} D3DTEXTURETRANSFORMFLAGS;

// The low bits of D3DTSS_TEXCOORDINDEX pick the coordinate set. With PASSTHRU being zero in the
// upper bits, a value of n simply reads set n.
#define D3DTSS_TCI_PASSTHRU 0x00000000u

typedef enum _D3DSAMPLERSTATETYPE {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
    D3DSAMP_FORCE_DWORD = 0x7fffffff
} D3DSAMPLERSTATETYPE;

typedef enum _D3DTEXTUREADDRESS {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
    D3DTADDRESS_FORCE_DWORD = 0x7fffffff
} D3DTEXTUREADDRESS;

typedef enum _D3DTEXTUREFILTERTYPE {
    // Used for MINFILTER, MAGFILTER and MIPFILTER. NONE as the mip filter turns mipmapping off.
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
    D3DTEXF_FORCE_DWORD = 0x7fffffff
} D3DTEXTUREFILTERTYPE;

// Flags -----------------------------------------------------------------------

#define D3DADAPTER_DEFAULT 0u

#define D3DCREATE_FPU_PRESERVE 0x00000002u
#define D3DCREATE_MULTITHREADED 0x00000004u
#define D3DCREATE_PUREDEVICE 0x00000010u
// The three vertex processing flags are alternatives, and CreateDevice takes one of them.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020u
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x00000040u
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x00000080u

#define D3DUSAGE_RENDERTARGET 0x00000001u
#define D3DUSAGE_DEPTHSTENCIL 0x00000002u
#define D3DUSAGE_WRITEONLY 0x00000008u
#define D3DUSAGE_SOFTWAREPROCESSING 0x00000010u
#define D3DUSAGE_DONOTCLIP 0x00000020u
#define D3DUSAGE_POINTS 0x00000040u
#define D3DUSAGE_DYNAMIC 0x00000200u
#define D3DUSAGE_AUTOGENMIPMAP 0x00000400u

// Lock flags combine by OR. DISCARD asks for fresh contents of a dynamic resource; NOOVERWRITE
// promises not to touch data already handed to a draw.
#define D3DLOCK_READONLY 0x00000010u
#define D3DLOCK_NOSYSLOCK 0x00000800u
#define D3DLOCK_NOOVERWRITE 0x00001000u
#define D3DLOCK_DISCARD 0x00002000u
#define D3DLOCK_DONOTWAIT 0x00004000u
#define D3DLOCK_NO_DIRTY_UPDATE 0x00008000u

// Clear flags combine by OR to choose which buffers a single Clear call touches.
#define D3DCLEAR_TARGET 0x00000001u
#define D3DCLEAR_ZBUFFER 0x00000002u
#define D3DCLEAR_STENCIL 0x00000004u

// These are bits, not counts: THREE is 4 and FOUR is 8. DEFAULT and ONE both wait for one vertical
// blank, while IMMEDIATE does not wait.
#define D3DPRESENT_INTERVAL_DEFAULT 0x00000000u
#define D3DPRESENT_INTERVAL_ONE 0x00000001u
#define D3DPRESENT_INTERVAL_TWO 0x00000002u
#define D3DPRESENT_INTERVAL_THREE 0x00000004u
#define D3DPRESENT_INTERVAL_FOUR 0x00000008u
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000u
#define D3DPRESENT_RATE_DEFAULT 0x00000000u

#define D3DCOLORWRITEENABLE_RED 0x1u
#define D3DCOLORWRITEENABLE_GREEN 0x2u
#define D3DCOLORWRITEENABLE_BLUE 0x4u
#define D3DCOLORWRITEENABLE_ALPHA 0x8u

// Flexible vertex formats.
#define D3DFVF_RESERVED0 0x001u
// The position field spans bits 1-3 plus bit 14, so compare fvf & D3DFVF_POSITION_MASK against
// D3DFVF_XYZ rather than testing a single bit.
#define D3DFVF_POSITION_MASK 0x400Eu
#define D3DFVF_XYZ 0x002u
#define D3DFVF_XYZRHW 0x004u
#define D3DFVF_XYZB1 0x006u
// Fields appear in each vertex in this order: position, normal, point size, diffuse, specular,
// then texture sets. XYZ | DIFFUSE | TEX1 is 0x142, giving 12 + 4 + 8 = 24 bytes per vertex. XYZ |
// NORMAL | DIFFUSE | TEX2 is 0x252, giving 12 + 12 + 4 + 16 = 44 bytes.
#define D3DFVF_NORMAL 0x010u
#define D3DFVF_PSIZE 0x020u
#define D3DFVF_DIFFUSE 0x040u
#define D3DFVF_SPECULAR 0x080u
// The set count is (fvf & 0xF00) >> 8, so 0x252 has two sets.
#define D3DFVF_TEXCOUNT_MASK 0xf00u
#define D3DFVF_TEXCOUNT_SHIFT 8
#define D3DFVF_TEX0 0x000u
#define D3DFVF_TEX1 0x100u
#define D3DFVF_TEX2 0x200u
#define D3DFVF_TEX3 0x300u
#define D3DFVF_TEX4 0x400u
#define D3DFVF_TEX5 0x500u
#define D3DFVF_TEX6 0x600u
#define D3DFVF_TEX7 0x700u
#define D3DFVF_TEX8 0x800u
// Each texture set owns two size bits, starting at bit 16 for set 0. Because the 2D code is 0, a
// format using only 2D sets needs none of those bits, and TEXCOORDSIZE2 ignores its set.
#define D3DFVF_TEXTUREFORMAT1 3u
#define D3DFVF_TEXTUREFORMAT2 0u
#define D3DFVF_TEXTUREFORMAT3 1u
#define D3DFVF_TEXTUREFORMAT4 2u
#define D3DFVF_TEXCOORDSIZE1(set) (D3DFVF_TEXTUREFORMAT1 << ((set)*2 + 16))
#define D3DFVF_TEXCOORDSIZE2(set) (D3DFVF_TEXTUREFORMAT2)
// For example, TEXCOORDSIZE3(1) is 1 << 18, which is 0x40000.
#define D3DFVF_TEXCOORDSIZE3(set) (D3DFVF_TEXTUREFORMAT3 << ((set)*2 + 16))
#define D3DFVF_TEXCOORDSIZE4(set) (D3DFVF_TEXTUREFORMAT4 << ((set)*2 + 16))

// Capability bits.
#define D3DCAPS2_FULLSCREENGAMMA 0x00020000u
// Caps fields hold ORed bit sets; test one with a mask, such as Caps2 & D3DCAPS2_DYNAMICTEXTURES.
#define D3DCAPS2_CANCALIBRATEGAMMA 0x00100000u
#define D3DCAPS2_DYNAMICTEXTURES 0x20000000u

#define D3DDEVCAPS_EXECUTESYSTEMMEMORY 0x00000010u
#define D3DDEVCAPS_TLVERTEXSYSTEMMEMORY 0x00000040u
#define D3DDEVCAPS_TEXTURESYSTEMMEMORY 0x00000100u
#define D3DDEVCAPS_TEXTUREVIDEOMEMORY 0x00000200u
#define D3DDEVCAPS_DRAWPRIMTLVERTEX 0x00000400u
#define D3DDEVCAPS_CANRENDERAFTERFLIP 0x00000800u
#define D3DDEVCAPS_DRAWPRIMITIVES2 0x00002000u
#define D3DDEVCAPS_DRAWPRIMITIVES2EX 0x00008000u
#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x00010000u
#define D3DDEVCAPS_HWRASTERIZATION 0x00080000u
#define D3DDEVCAPS_PUREDEVICE 0x00100000u

#define D3DPMISCCAPS_CULLNONE 0x00000010u
#define D3DPMISCCAPS_CULLCW 0x00000020u
#define D3DPMISCCAPS_CULLCCW 0x00000040u
#define D3DPMISCCAPS_COLORWRITEENABLE 0x00000080u
#define D3DPMISCCAPS_BLENDOP 0x00000800u
#define D3DPMISCCAPS_SEPARATEALPHABLEND 0x00020000u

#define D3DPSHADECAPS_COLORGOURAUDRGB 0x00000008u
#define D3DPSHADECAPS_ALPHAGOURAUDBLEND 0x00004000u

#define D3DPTEXTURECAPS_PERSPECTIVE 0x00000001u
#define D3DPTEXTURECAPS_POW2 0x00000002u
#define D3DPTEXTURECAPS_ALPHA 0x00000004u
#define D3DPTEXTURECAPS_SQUAREONLY 0x00000020u
#define D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE 0x00000040u
#define D3DPTEXTURECAPS_ALPHAPALETTE 0x00000080u
#define D3DPTEXTURECAPS_NONPOW2CONDITIONAL 0x00000100u
#define D3DPTEXTURECAPS_PROJECTED 0x00000400u
#define D3DPTEXTURECAPS_CUBEMAP 0x00000800u
#define D3DPTEXTURECAPS_VOLUMEMAP 0x00002000u
#define D3DPTEXTURECAPS_MIPMAP 0x00004000u

#define D3DPTFILTERCAPS_MINFPOINT 0x00000100u
#define D3DPTFILTERCAPS_MINFLINEAR 0x00000200u
#define D3DPTFILTERCAPS_MIPFPOINT 0x00010000u
#define D3DPTFILTERCAPS_MIPFLINEAR 0x00020000u
#define D3DPTFILTERCAPS_MAGFPOINT 0x01000000u
#define D3DPTFILTERCAPS_MAGFLINEAR 0x02000000u

#define D3DPTADDRESSCAPS_WRAP 0x00000001u
#define D3DPTADDRESSCAPS_MIRROR 0x00000002u
#define D3DPTADDRESSCAPS_CLAMP 0x00000004u
#define D3DPTADDRESSCAPS_BORDER 0x00000008u
#define D3DPTADDRESSCAPS_INDEPENDENTUV 0x00000010u
#define D3DPTADDRESSCAPS_MIRRORONCE 0x00000020u

#define D3DPBLENDCAPS_ZERO 0x00000001u
#define D3DPBLENDCAPS_ONE 0x00000002u
#define D3DPBLENDCAPS_SRCCOLOR 0x00000004u
#define D3DPBLENDCAPS_INVSRCCOLOR 0x00000008u
#define D3DPBLENDCAPS_SRCALPHA 0x00000010u
#define D3DPBLENDCAPS_INVSRCALPHA 0x00000020u
#define D3DPBLENDCAPS_DESTALPHA 0x00000040u
#define D3DPBLENDCAPS_INVDESTALPHA 0x00000080u
#define D3DPBLENDCAPS_DESTCOLOR 0x00000100u
#define D3DPBLENDCAPS_INVDESTCOLOR 0x00000200u
#define D3DPBLENDCAPS_SRCALPHASAT 0x00000400u
#define D3DPBLENDCAPS_BOTHSRCALPHA 0x00000800u
#define D3DPBLENDCAPS_BOTHINVSRCALPHA 0x00001000u
#define D3DPBLENDCAPS_BLENDFACTOR 0x00002000u

#define D3DTEXOPCAPS_DISABLE 0x00000001u
#define D3DTEXOPCAPS_SELECTARG1 0x00000002u
#define D3DTEXOPCAPS_SELECTARG2 0x00000004u
#define D3DTEXOPCAPS_MODULATE 0x00000008u
#define D3DTEXOPCAPS_MODULATE2X 0x00000010u
#define D3DTEXOPCAPS_MODULATE4X 0x00000020u
#define D3DTEXOPCAPS_ADD 0x00000040u
#define D3DTEXOPCAPS_ADDSIGNED 0x00000080u
#define D3DTEXOPCAPS_ADDSIGNED2X 0x00000100u
#define D3DTEXOPCAPS_SUBTRACT 0x00000200u
#define D3DTEXOPCAPS_ADDSMOOTH 0x00000400u
#define D3DTEXOPCAPS_BLENDDIFFUSEALPHA 0x00000800u
#define D3DTEXOPCAPS_BLENDTEXTUREALPHA 0x00001000u
#define D3DTEXOPCAPS_BLENDFACTORALPHA 0x00002000u
#define D3DTEXOPCAPS_BLENDTEXTUREALPHAPM 0x00004000u
#define D3DTEXOPCAPS_BLENDCURRENTALPHA 0x00008000u

// The low 16 bits of FVFCaps give the number of texture coordinate sets a vertex may carry.
#define D3DFVFCAPS_TEXCOORDCOUNTMASK 0x0000ffffu

// The prefix in the top half is fixed per shader kind, so versions of the same kind compare by
// number: D3DVS_VERSION(2, 0) is 0xFFFE0200, and a cap at or above it means version 2.0 or later.
#define D3DVS_VERSION(major, minor) (0xFFFE0000u | ((major) << 8) | (minor))
#define D3DPS_VERSION(major, minor) (0xFFFF0000u | ((major) << 8) | (minor))

// Records -----------------------------------------------------------------------

typedef DWORD D3DCOLOR;
// Each channel is masked to eight bits before shifting, so 256 wraps to 0 instead of spilling into
// the next channel. D3DCOLOR_ARGB(255, 16, 32, 64) is 0xFF102040.
#define D3DCOLOR_ARGB(a, r, g, b)                                                                  \
    ((D3DCOLOR)((((a)&0xff) << 24) | (((r)&0xff) << 16) | (((g)&0xff) << 8) | ((b)&0xff)))
// Alpha is forced to 0xFF, so the colour is fully opaque.
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)

// Row-vector matrices: a point p becomes p x M, translation in _41.._43.
typedef struct _D3DMATRIX {
    // The two views share the same sixteen floats: m[r][c] is the named field with r + 1 and c +
    // 1, so m[3][0] is _41.
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
} D3DMATRIX;

typedef struct _D3DVIEWPORT9 {
    // X and Y give the top-left corner in render-target pixels. MinZ and MaxZ give the depth range
    // that clip-space depth is mapped into.
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
} D3DVIEWPORT9;

typedef struct _D3DLOCKED_RECT {
    // Pitch counts bytes from one row to the next and can exceed the row width. Pixel (x, y) of a
    // 32-bit image lies at pBits + y x Pitch + x x 4, so with a Pitch of 512, pixel (3, 2) is at
    // byte 1036.
    INT Pitch;
    void *pBits;
} D3DLOCKED_RECT;

typedef struct _D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
} D3DDISPLAYMODE;

typedef struct _D3DPRESENT_PARAMETERS_ {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    // SwapEffect selects what the back buffer holds after Present.
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    // PresentationInterval takes one of the D3DPRESENT_INTERVAL_* values.
    UINT PresentationInterval;
} D3DPRESENT_PARAMETERS;

typedef struct _D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
} D3DSURFACE_DESC;

typedef struct _D3DVERTEXBUFFER_DESC {
    // For a vertex buffer, Format is D3DFMT_VERTEXDATA, Size is the length in bytes, and FVF is
    // the vertex layout the buffer was created with.
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    DWORD FVF;
} D3DVERTEXBUFFER_DESC;

typedef struct _D3DVSHADERCAPS2_0 {
    DWORD Caps;
    INT DynamicFlowControlDepth;
    INT NumTemps;
    INT StaticFlowControlDepth;
} D3DVSHADERCAPS2_0;

typedef struct _D3DPSHADERCAPS2_0 {
    DWORD Caps;
    INT DynamicFlowControlDepth;
    INT NumTemps;
    INT StaticFlowControlDepth;
    INT NumInstructionSlots;
} D3DPSHADERCAPS2_0;

typedef struct _D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    DWORD Caps3;
    DWORD PresentationIntervals;
    DWORD CursorCaps;
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD RasterCaps;
    DWORD ZCmpCaps;
    DWORD SrcBlendCaps;
    DWORD DestBlendCaps;
    DWORD AlphaCmpCaps;
    DWORD ShadeCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD CubeTextureFilterCaps;
    DWORD VolumeTextureFilterCaps;
    DWORD TextureAddressCaps;
    DWORD VolumeTextureAddressCaps;
    DWORD LineCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxVolumeExtent;
    DWORD MaxTextureRepeat;
    DWORD MaxTextureAspectRatio;
    DWORD MaxAnisotropy;
    float MaxVertexW;
    float GuardBandLeft;
    float GuardBandTop;
    float GuardBandRight;
    float GuardBandBottom;
    float ExtentsAdjust;
    DWORD StencilCaps;
    DWORD FVFCaps;
    DWORD TextureOpCaps;
    DWORD MaxTextureBlendStages;
    DWORD MaxSimultaneousTextures;
    DWORD VertexProcessingCaps;
    DWORD MaxActiveLights;
    DWORD MaxUserClipPlanes;
    DWORD MaxVertexBlendMatrices;
    DWORD MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
    DWORD MaxStreams;
    DWORD MaxStreamStride;
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    float PixelShader1xMaxValue;
    DWORD DevCaps2;
    float MaxNpatchTessellationLevel;
    DWORD Reserved5;
    UINT MasterAdapterOrdinal;
    UINT AdapterOrdinalInGroup;
    UINT NumberOfAdaptersInGroup;
    DWORD DeclTypes;
    DWORD NumSimultaneousRTs;
    DWORD StretchRectFilterCaps;
    D3DVSHADERCAPS2_0 VS20Caps;
    D3DPSHADERCAPS2_0 PS20Caps;
    DWORD VertexTextureFilterCaps;
    DWORD MaxVShaderInstructionsExecuted;
    DWORD MaxPShaderInstructionsExecuted;
    DWORD MaxVertexShader30InstructionSlots;
    DWORD MaxPixelShader30InstructionSlots;
} D3DCAPS9;

// There are 67 four-byte fields plus the 16-byte and 20-byte shader records, which gives 304
// bytes. Adding, removing or widening a field breaks the build here.
static_assert(sizeof(D3DCAPS9) == 304, "D3DCAPS9 keeps its documented size");
// At 16 x 4 bytes, the union has no padding, so the m array and the named fields cover exactly the
// same storage.
static_assert(sizeof(D3DMATRIX) == 64, "D3DMATRIX is sixteen floats");

// Interfaces ------------------------------------------------------------------

DG_API extern const IID IID_IDirect3D9;
// These interface identifiers are what QueryInterface compares against. DG_API exposes them
// outside the module that defines them.
DG_API extern const IID IID_IDirect3DDevice9;
DG_API extern const IID IID_IDirect3DTexture9;
DG_API extern const IID IID_IDirect3DVertexBuffer9;
DG_API extern const IID IID_IDirect3DSurface9;

struct IDirect3DDevice9;
struct IDirect3DTexture9;
struct IDirect3DVertexBuffer9;
struct IDirect3DSurface9;
struct IDirect3DBaseTexture9;
// The LP names are plain pointer aliases that keep the usual Direct3D spellings valid.
typedef IDirect3DDevice9 *LPDIRECT3DDEVICE9;
typedef IDirect3DTexture9 *LPDIRECT3DTEXTURE9;
typedef IDirect3DVertexBuffer9 *LPDIRECT3DVERTEXBUFFER9;
typedef IDirect3DSurface9 *LPDIRECT3DSURFACE9;

// The adapter: its modes and capabilities, and the device made on it.
struct IDirect3D9 : IUnknown {
    // Adapter ordinals run from 0 to GetAdapterCount() - 1.
    virtual UINT GetAdapterCount() = 0;
    // Modes are enumerated by index from 0 to GetAdapterModeCount(adapter, format) - 1, passing
    // the same format to both calls.
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                     D3DDISPLAYMODE *out) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *out) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) = 0;
    // On success, *device holds a reference that the caller must Release.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS *parameters,
                                 IDirect3DDevice9 **device) = 0;

protected:
    // The destructor is protected, so objects cannot be deleted through this pointer; their
    // lifetime ends through Release. The same rule holds for every interface below.
    ~IDirect3D9() = default;
};
typedef IDirect3D9 *LPDIRECT3D9;

// What textures, surfaces and vertex buffers share: their device, type and
// preloading.
struct IDirect3DResource9 : IUnknown {
    // By COM convention, the returned device carries a reference that the caller releases.
    virtual HRESULT GetDevice(IDirect3DDevice9 **device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
    // Managed resources are brought to the GPU now rather than at first use.
    virtual void PreLoad() = 0;

protected:
    ~IDirect3DResource9() = default;
};

// Any texture, as SetTexture takes it.
struct IDirect3DBaseTexture9 : IDirect3DResource9 {
    virtual DWORD GetLevelCount() = 0;

protected:
    ~IDirect3DBaseTexture9() = default;
};

// A one-level A8R8G8B8 or X8R8G8B8 texture, uploaded to GL on UnlockRect.
struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) = 0;
    // The level's 32-bit pixels, blue, green, red, alpha bytes each, Pitch
    // bytes from one row to the next. rect null locks the whole level.
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) = 0;
    // Pairs with a LockRect of the same level. Pixels written through pBits reach drawing only
    // once this call is made.
    virtual HRESULT UnlockRect(UINT level) = 0;

protected:
    ~IDirect3DTexture9() = default;
};

// An off-screen image in memory, for GetFrontBufferData and saving.
struct IDirect3DSurface9 : IDirect3DResource9 {
    virtual HRESULT GetDesc(D3DSURFACE_DESC *desc) = 0;
    // Follows the same Pitch addressing rule as the texture's LockRect.
    virtual HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;

protected:
    ~IDirect3DSurface9() = default;
};

// Vertices in memory, read when DrawPrimitive is called.
struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
    // size 0 from offset 0 locks the whole buffer.
    virtual HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) = 0;
    // Ends a Lock. The pointer Lock returned must not be used after this call.
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC *desc) = 0;

protected:
    ~IDirect3DVertexBuffer9() = default;
};

// The device: state, resources, scenes and presenting into its window.
struct IDirect3DDevice9 : IUnknown {
    // Returns D3D_OK when drawing can continue. Poll this before calling Reset after a device
    // loss.
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT GetDirect3D(IDirect3D9 **direct3D) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9 *caps) = 0;
    // Takes the same parameter record as CreateDevice.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS *parameters) = 0;
    // Null rectangles present the whole back buffer.
    virtual HRESULT Present(const RECT *sourceRect, const RECT *destRect, HWND destWindowOverride,
                            const RGNDATA *dirtyRegion) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9 **texture,
                                  HANDLE *sharedHandle) = 0;
    // length is in bytes. For example, 100 vertices of format 0x142 (24 bytes each) need 2400
    // bytes.
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9 **buffer, HANDLE *sharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DSurface9 **surface,
                                                HANDLE *sharedHandle) = 0;
    // Copies what the screen shows into a system-memory A8R8G8B8 surface the
    // size of the display mode: the desktop when windowed (the window's client
    // area at its place, black elsewhere), the back buffer's size in full screen.
    virtual HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9 *surface) = 0;
    // Draws belong between BeginScene and EndScene. Present follows EndScene.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // color is a packed D3DCOLOR. flags chooses which buffers to clear using D3DCLEAR_* bits.
    virtual HRESULT Clear(DWORD count, const RECT *rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9 *viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9 *viewport) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) = 0;
    virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD *value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) = 0;
    virtual HRESULT SetSoftwareVertexProcessing(BOOL software) = 0;
    virtual BOOL GetSoftwareVertexProcessing() = 0;
    // The FVF's vertex size must match the stride passed to SetStreamSource: format 0x142 goes
    // with a stride of 24.
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD *fvf) = 0;
    // offset is in bytes from the start of the buffer; stride is the byte distance between
    // vertices.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset,
                                    UINT stride) = 0;
    virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset,
                                    UINT *stride) = 0;
    // primitiveCount counts primitives, not vertices. Two triangles take 6 vertices as a list but
    // 4 as a strip or fan. Three lines take 6 vertices as a list and 4 as a strip.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;

protected:
    ~IDirect3DDevice9() = default;
};

// The Direct3D object of the desktop's adapter; null when sdkVersion is not
// D3D_SDK_VERSION.
DG_API IDirect3D9 *Direct3DCreate9(UINT sdkVersion);
