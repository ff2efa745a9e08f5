// Writes 32-bit pixels as a PNG file through libpng: the frames, tile sheets
// and captures that the examples, the tools and hosts save. The file is
// written beside its target and renamed into place, so a failed write leaves
// an existing file whole.
#pragma once

#include <cstdint>

#include "base/DGError.h"
#include "base/DGExport.h"

// pixels: height rows of width words 0xAARRGGBB (the engine's blue, green,
// red, alpha bytes in memory), pitch bytes apart. With keepAlpha the file is
// RGBA; otherwise RGB and the alpha byte is ignored. Errors name the file.
DG_API DGError DGWritePng(const char *path, uint32_t const *pixels, int width, int height,
                          int pitch, bool keepAlpha = false);
