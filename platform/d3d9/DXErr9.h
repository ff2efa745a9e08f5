// The DirectX support calls the accelerated mode makes besides Direct3D: the
// symbolic names of result codes and the installed DirectX version.
#pragma once

#include "base/DGExport.h"
#include "platform/win32/Win32Types.h"

// The name of a result code ("D3DERR_DEVICELOST", "E_OUTOFMEMORY", "S_OK"), or
// "Unknown" for a code this platform never returns.
DG_API const char *DXGetErrorString9A(HRESULT code);
#define DXGetErrorString9 DXGetErrorString9A

// DirectSetup's version query: *version gets 0x00040009 for DirectX 9, the
// DirectX major version in its low 16 bits; *revision the build. Either
// pointer may be null. Nonzero on success.
DG_API INT DirectXSetupGetVersion(DWORD *version, DWORD *revision);
