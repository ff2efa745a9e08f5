// Hooks that let tests put the window layer into states a real desktop
// reaches on its own. Not part of the public interface.
#pragma once

namespace dg2d::window {

// Report this depth for the desktop (0 = the real one).
void TestSetDesktopDepth(int bitsPerPixel);

} // namespace dg2d::window
