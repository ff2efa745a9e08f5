/*
 * Implements the D3DX matrix helpers on the row-major D3DMATRIX layout, and PNG saving of a
 * surface. Each builder writes a whole matrix into out and returns it, and does nothing when out
 * is null. The product operators and D3DXMatrixMultiply share one routine that builds its result
 * in a temporary. D3DXSaveSurfaceToFileA reads the surface's description, locks the area, points
 * one row pointer per line into the locked memory, and hands them to libpng through a SaveFile
 * (Open, write, Commit) before unlocking.
 */
#include "platform/d3d9/D3DX9.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "base/internal/DGSaveFile.h"

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
                       float m24, float m31, float m32, float m33, float m34, float m41, float m42,
                       float m43, float m44) {
    _11 = m11, _12 = m12, _13 = m13, _14 = m14;
    _21 = m21, _22 = m22, _23 = m23, _24 = m24;
    _31 = m31, _32 = m32, _33 = m33, _34 = m34;
    _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

// Passes this as both out and a, which works because D3DXMatrixMultiply finishes the product in a
// temporary before writing out.
D3DXMATRIX &D3DXMATRIX::operator*=(const D3DXMATRIX &other) {
    D3DXMatrixMultiply(this, this, &other);
    return *this;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX &other) const {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, this, &other);
    return out;
}

// Exact float comparison: a NaN element makes two matrices unequal, and 0 and -0 compare equal.
bool D3DXMATRIX::operator==(const D3DXMATRIX &other) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != other.m[r][c]) return false;
    return true;
}

D3DXMATRIX *D3DXMatrixIdentity(D3DXMATRIX *out) {
    if (!out) return out;
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX *D3DXMatrixOrthoOffCenterLH(D3DXMATRIX *out, float l, float r, float b, float t,
                                       float zn, float zf) {
    // Example: left 0, right 640 gives an x scale of 2/640 and an offset of (0+640)/(0-640) = -1,
    // so x = 0 maps to -1 and x = 640 to 1.
    if (!out) return out;
    *out = D3DXMATRIX(2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, 1.0f / (zf - zn), 0,
                      (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

D3DXMATRIX *D3DXMatrixTranslation(D3DXMATRIX *out, float x, float y, float z) {
    if (!out) return out;
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

D3DXMATRIX *D3DXMatrixScaling(D3DXMATRIX *out, float x, float y, float z) {
    if (!out) return out;
    *out = D3DXMATRIX(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
    return out;
}

// With row vectors, p = (1, 0) becomes (c, s); at angle pi/2 that is (0, 1), x turned onto y.
D3DXMATRIX *D3DXMatrixRotationZ(D3DXMATRIX *out, float angle) {
    if (!out) return out;
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// Element [i][j] is row i of a dotted with column j of b. A null argument leaves out unwritten and
// returns it as passed.
D3DXMATRIX *D3DXMatrixMultiply(D3DXMATRIX *out, const D3DXMATRIX *a, const D3DXMATRIX *b) {
    if (!out || !a || !b) return out;
    D3DXMATRIX r; // out may be a or b
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] +
                        a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

namespace {

// libpng reports failures by longjmp; nothing with a destructor may live in the
// frame that calls setjmp, so the writing happens in this plain function.
// libpng's own handlers print to stderr; a failure reaches the caller through
// the jump alone.
[[noreturn]] void QuietPngError(png_structp png, png_const_charp) {
    // Jumps back to the setjmp in WritePngRows, which cleans up and returns false.
    png_longjmp(png, 1);
}
// Warnings are dropped; they do not stop the write.
void QuietPngWarning(png_structp, png_const_charp) {}

// Each row pointer must address width pixels of 4 bytes each.
bool WritePngRows(FILE *f, unsigned char **rows, int width, int height, bool alpha) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietPngError, QuietPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Nonzero only when a libpng error jumps back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Surface rows hold blue, green, red, alpha bytes.
    png_set_bgr(png);
    // For RGB output libpng strips the fourth byte of each input pixel: a 3-texel X8R8G8B8 row of
    // 12 bytes is written as 9.
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

HRESULT D3DXSaveSurfaceToFileA(const char *file, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DSurface9 *surface, const PALETTEENTRY *, const RECT *rect) {
    // Only PNG is accepted, and only with a nonempty file name.
    if (!file || !*file || !surface || format != D3DXIFF_PNG) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    // The rectangle is not checked here; LockRect rejects one outside the surface.
    RECT area = rect ? *rect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
    D3DLOCKED_RECT locked;
    // From here on, every return path must call UnlockRect.
    if (FAILED(surface->LockRect(&locked, &area, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
    const int width = area.right - area.left, height = area.bottom - area.top;
    std::vector<unsigned char *> rows;
    try {
        rows.resize(size_t(height));
    } catch (std::bad_alloc const &) {
        surface->UnlockRect();
        return E_OUTOFMEMORY;
    }
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = static_cast<unsigned char *>(locked.pBits) + size_t(y) * locked.Pitch;
    dg::SaveFile save(file);
    // Each step runs only if the one before succeeded, so Commit runs only after a complete write.
    bool ok =
        save.Open() &&
        WritePngRows(save.Stream(), rows.data(), width, height, desc.Format == D3DFMT_A8R8G8B8) &&
        save.Commit();
    // The unlock comes after the write, since the row pointers address the locked memory.
    surface->UnlockRect();
    return ok ? D3D_OK : E_FAIL;
}
