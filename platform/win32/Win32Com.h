// The COM base interface that the DirectDraw and Direct3D stand-ins share.
// Objects count their references; the last Release destroys them.
#pragma once

#include "platform/win32/Win32Types.h"

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown *LPUNKNOWN;
