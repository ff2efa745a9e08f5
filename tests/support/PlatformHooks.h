// Test hooks of the platform stand-ins, and a guard that puts the global ones
// back when a test ends, even when an assertion ends it early.
#pragma once

#include "platform/ddraw/internal/DDrawTestHooks.h"
#include "platform/window/internal/DGWindowTestHooks.h"

class PlatformHookReset {
public:
    PlatformHookReset() = default;
    ~PlatformHookReset() {
        dg2d::ddraw::TestClearCaps(0, 0, 0);
        dg2d::ddraw::TestFailCreateSurface(-1, 0);
        dg2d::window::TestSetDesktopDepth(0);
    }
    PlatformHookReset(PlatformHookReset const &) = delete;
    PlatformHookReset &operator=(PlatformHookReset const &) = delete;
};
