#include "formats/DGPngWriter.h"

#include <png.h>

#include <csetjmp>
#include <new>
#include <vector>

#include "base/internal/DGSaveFile.h"

namespace {

// libpng reports failures by longjmp; nothing with a destructor may live in the
// frame that calls setjmp, so the writing happens in this plain function.
// libpng's own handlers print to stderr; the library prints nothing, and the
// failure reaches the caller through the jump alone.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

bool WriteRows(FILE *f, unsigned char **rows, int width, int height, bool alpha) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The rows are in memory as B, G, R, A.
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

DGError DGWritePng(const char *path, uint32_t const *pixels, int width, int height, int pitch,
                   bool keepAlpha) {
    const char *name = path ? path : "";
    if (!path || !*path) return DGError("Failed To Write PNG\nCause: no file name given");
    if (!pixels || width <= 0 || height <= 0 || pitch < 0 || int64_t(pitch) < int64_t(width) * 4 ||
        width > 0x7FFFFFFF / 4)
        return DGError("Failed To Write PNG\nFile: %s\nCause: invalid image size or pitch", name);
    std::vector<unsigned char *> rows;
    try {
        rows.resize(size_t(height));
    } catch (std::bad_alloc const &) {
        return DGError(DGErrorOutOfMemory, "Failed To Write PNG\nCause: out of memory");
    }
    auto *base = reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(pixels));
    for (int y = 0; y < height; y++)
        rows[size_t(y)] = base + size_t(y) * size_t(pitch);
    dg::SaveFile save(path);
    if (!save.Open())
        return DGError("Failed To Write PNG\nFile: %s\nCause: could not create the file", name);
    if (!WriteRows(save.Stream(), rows.data(), width, height, keepAlpha)) {
        if (!save.WriteFailed())
            return DGError("Failed To Write PNG\nFile: %s\nCause: the encoder failed", name);
    } else if (save.Commit()) {
        return DGError();
    }
    return DGError("Failed To Write PNG\nFile: %s\nCause: write failed (%s)", name,
                   save.Reason().c_str());
}
