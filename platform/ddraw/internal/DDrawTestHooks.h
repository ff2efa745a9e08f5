// Hooks that let tests put the DirectDraw stand-in into states a real
// display reaches on its own: lost surfaces, busy locks, a lesser driver,
// failing allocations. Not part of the public interface.
#pragma once

#include "platform/ddraw/DDraw.h"

namespace dg2d::ddraw {

// Marks a surface lost (IsLost reports it, Lock and Blt refuse) until Restore.
void TestSetSurfaceLost(IDirectDrawSurface7 *surface);
// The next count Lock calls on this surface report DDERR_SURFACEBUSY.
void TestSetLockBusy(IDirectDrawSurface7 *surface, int count);
// Capability bits cleared from what GetCaps reports (dwCaps, dwCaps2,
// dwCKeyCaps), to see how callers handle a lesser driver. All 0 = none cleared.
void TestClearCaps(DWORD caps, DWORD caps2, DWORD colorKeyCaps);
// Makes `times` CreateSurface calls fail with E_OUTOFMEMORY after `after`
// more successes (after negative = never).
void TestFailCreateSurface(int after, int times = 1);
// Objects of this interface now alive (surfaces, clippers, palettes, the
// DirectDraw object), for leak checks in tests.
int TestLiveObjects();

} // namespace dg2d::ddraw
