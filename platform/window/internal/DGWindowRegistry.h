// The handles the window layer has made and not yet destroyed, shared by the
// backend that makes them and the code common to every backend.
#pragma once

#include <vector>

struct DGPlatformWindow;

namespace dg2d::window {

std::vector<DGPlatformWindow *> &LiveWindows();

} // namespace dg2d::window
