// PNG reader for 8-bit RGB and RGBA images without interlacing; the image data
// is inflated with zlib. Other kinds of PNG are refused.
//
// Limits: an image whose decoded pixel block would exceed 256 MiB
// (DGMaxDecodedImageBytes) is refused before anything is allocated, and so is a
// file whose compressed image data is larger than its decoded rows could ever
// need (raw size + raw size / 8 + 1 MiB).
#pragma once

#include <cstdio>

#include "base/DGExport.h"

class DG_API DGPngImage {
public:
    DGPngImage();
    ~DGPngImage();
    DGPngImage(DGPngImage const &) = delete;
    DGPngImage &operator=(DGPngImage const &) = delete;

    // Reads the file from its start position. With swapRedBlue the pixels come
    // out blue, green, red(, alpha).
    bool Load(FILE *file, bool swapRedBlue);
    void Free();

    unsigned char *pixels; // height rows of rowBytes, top row first
    int width;
    int height;
    unsigned char bitsPerPixel; // 24 or 32
    unsigned char *palette;     // always null; kept so both readers look alike
    unsigned char colorType;
    unsigned char compressionMethod;
    unsigned char filterMethod;
    unsigned char interlaceMethod;
    unsigned char bitDepth;
    int rowBytes;

private:
    bool ParseHeader(unsigned char const *data);
    bool Decode(unsigned char const *data, size_t size, bool swapRedBlue);
};
