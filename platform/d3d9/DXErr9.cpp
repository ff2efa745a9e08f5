/*
 * Maps result codes to their symbolic names by a linear scan of a constant table. Also answers the
 * DirectX version query, whose version a test hook can override.
 */
#include "platform/d3d9/DXErr9.h"

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/internal/D3D9TestHooks.h"

namespace {

// Zero means no override; DirectXSetupGetVersion then reports its default.
DWORD testVersion = 0;

struct Name {
    HRESULT code;
    const char *name;
};

// Stringizes the macro's own spelling, so each entry's text matches the name used in code.
#define DG_NAME(code)                                                                              \
    { code, #code }
// Lookup takes the first match.
constexpr Name kNames[] = {
    {S_OK, "S_OK"},
    DG_NAME(E_NOTIMPL),
    DG_NAME(E_NOINTERFACE),
    DG_NAME(E_POINTER),
    DG_NAME(E_FAIL),
    DG_NAME(E_OUTOFMEMORY),
    DG_NAME(E_INVALIDARG),
    DG_NAME(D3DERR_WRONGTEXTUREFORMAT),
    DG_NAME(D3DERR_UNSUPPORTEDCOLOROPERATION),
    DG_NAME(D3DERR_UNSUPPORTEDCOLORARG),
    DG_NAME(D3DERR_UNSUPPORTEDALPHAOPERATION),
    DG_NAME(D3DERR_UNSUPPORTEDALPHAARG),
    DG_NAME(D3DERR_TOOMANYOPERATIONS),
    DG_NAME(D3DERR_CONFLICTINGTEXTUREFILTER),
    DG_NAME(D3DERR_UNSUPPORTEDFACTORVALUE),
    DG_NAME(D3DERR_CONFLICTINGRENDERSTATE),
    DG_NAME(D3DERR_UNSUPPORTEDTEXTUREFILTER),
    DG_NAME(D3DERR_CONFLICTINGTEXTUREPALETTE),
    DG_NAME(D3DERR_DRIVERINTERNALERROR),
    DG_NAME(D3DERR_NOTFOUND),
    DG_NAME(D3DERR_MOREDATA),
    DG_NAME(D3DERR_DEVICELOST),
    DG_NAME(D3DERR_DEVICENOTRESET),
    DG_NAME(D3DERR_NOTAVAILABLE),
    DG_NAME(D3DERR_OUTOFVIDEOMEMORY),
    DG_NAME(D3DERR_INVALIDDEVICE),
    DG_NAME(D3DERR_INVALIDCALL),
    DG_NAME(D3DERR_DRIVERINVALIDCALL),
    DG_NAME(D3DERR_WASSTILLDRAWING),
    DG_NAME(D3DOK_NOAUTOGEN),
};
#undef DG_NAME

} // namespace

const char *DXGetErrorString9A(HRESULT code) {
    for (const Name &n : kNames)
        if (n.code == code) return n.name;
    // Any code missing from the table.
    return "Unknown";
}

INT DirectXSetupGetVersion(DWORD *version, DWORD *revision) {
    // What these stand-ins implement: DirectX 9.0c.
    if (version) *version = testVersion ? testVersion : 0x00040009u;
    if (revision) *revision = 904;
    // Always reports success.
    return 1;
}

namespace dg2d::d3d9 {

// Passing 0 restores the default version.
void TestSetDirectXVersion(DWORD version) {
    testVersion = version;
}

} // namespace dg2d::d3d9
