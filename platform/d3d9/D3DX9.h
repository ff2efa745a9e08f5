// The D3DX 9 utility functions the accelerated mode calls: the standard
// left-handed matrix builders (row vectors: a point p becomes p x M) and saving
// a surface as a PNG file.
#pragma once

#include "base/DGExport.h"
#include "platform/d3d9/D3D9.h"

#define D3DX_PI 3.141592654f

// A D3DMATRIX with products and element access.
struct DG_API D3DXMATRIX : public D3DMATRIX {
    D3DXMATRIX() = default;
    D3DXMATRIX(const D3DMATRIX &m) : D3DMATRIX(m) {}
    D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
               float m24, float m31, float m32, float m33, float m34, float m41, float m42,
               float m43, float m44);

    float &operator()(unsigned row, unsigned column) { return m[row][column]; }
    float operator()(unsigned row, unsigned column) const { return m[row][column]; }
    D3DXMATRIX &operator*=(const D3DXMATRIX &other);
    D3DXMATRIX operator*(const D3DXMATRIX &other) const;
    bool operator==(const D3DXMATRIX &other) const;
    bool operator!=(const D3DXMATRIX &other) const { return !(*this == other); }
};
typedef D3DXMATRIX *LPD3DXMATRIX;

// Each builder writes out and returns it.
DG_API D3DXMATRIX *D3DXMatrixIdentity(D3DXMATRIX *out);
// Maps x in [left, right] to [-1, 1], y in [bottom, top] to [-1, 1] and z in
// [zNear, zFar] to [0, 1].
DG_API D3DXMATRIX *D3DXMatrixOrthoOffCenterLH(D3DXMATRIX *out, float left, float right,
                                              float bottom, float top, float zNear, float zFar);
DG_API D3DXMATRIX *D3DXMatrixTranslation(D3DXMATRIX *out, float x, float y, float z);
DG_API D3DXMATRIX *D3DXMatrixScaling(D3DXMATRIX *out, float x, float y, float z);
// Turns by angle radians about z: x towards y.
DG_API D3DXMATRIX *D3DXMatrixRotationZ(D3DXMATRIX *out, float angle);
// a x b: a applied first. out may be a or b.
DG_API D3DXMATRIX *D3DXMatrixMultiply(D3DXMATRIX *out, const D3DXMATRIX *a, const D3DXMATRIX *b);

typedef enum _D3DXIMAGE_FILEFORMAT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
    D3DXIFF_FORCE_DWORD = 0x7fffffff
} D3DXIMAGE_FILEFORMAT;

// Writes the surface (or rect of it) to file. PNG is the one format written:
// A8R8G8B8 surfaces as RGBA, X8R8G8B8 as RGB. The file is written beside its
// target and renamed into place, so a failed save leaves an existing file whole.
// D3DERR_INVALIDCALL for another format, a bad rectangle or surface; E_FAIL
// when the file cannot be written.
DG_API HRESULT D3DXSaveSurfaceToFileA(const char *file, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DSurface9 *surface, const PALETTEENTRY *palette,
                                      const RECT *rect);
