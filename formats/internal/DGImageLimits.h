// Size ceiling shared by the image readers. A file header alone can claim
// gigabytes of pixels, so every reader refuses a decoded image larger than this
// before it allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>

// 256 MiB of decoded pixels: 8192 x 8192 at 32 bits per pixel.
constexpr uint64_t DGMaxDecodedImageBytes = uint64_t(256) << 20;
