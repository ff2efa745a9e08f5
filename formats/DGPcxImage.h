// PCX reader: run-length encoded images with 8 bits per plane and 1, 3 or 4
// planes, decoded into one block of rows (palette indices, RGB or RGBA bytes).
//
// Limits: an image whose decoded pixel block would exceed 256 MiB
// (DGMaxDecodedImageBytes) is refused before anything is allocated.
#pragma once

#include <cstdio>

#include "base/DGExport.h"

// Reads one PCX file; the fields hold the decoded image.
class DG_API DGPcxImage {
public:
    DGPcxImage();
    ~DGPcxImage();
    DGPcxImage(DGPcxImage const &) = delete;
    DGPcxImage &operator=(DGPcxImage const &) = delete;

    // Reads the image from the file's current position (its start). With
    // swapRedBlue, 24- and 32-bit pixels come out blue, green, red(, alpha).
    bool Load(FILE *file, bool swapRedBlue);
    void Free();

    unsigned char *pixels; // height rows of rowBytes, plus room for one more pixel
    int width;
    int height;
    int bitsPerPixel;       // 8, 24 or 32
    unsigned char *palette; // 256 x (red, green, blue) at 8 bits, else null
    int rowBytes;
};
