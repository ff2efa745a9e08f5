// PNG reader: every standard kind of PNG (grey, palette, RGB, with or without
// alpha or a tRNS transparent colour, 1 to 16 bits per sample, plain or Adam7
// interlaced) decoded into one block of 8-bit RGB or RGBA rows for the
// renderers. 16-bit samples keep their high byte; grey is spread to equal red,
// green and blue; palette entries are looked up. The image data is inflated
// with zlib; CRCs are not checked and colour management chunks are ignored.
//
// Limits: an image whose decoded pixel block would exceed 256 MiB
// (DGMaxDecodedImageBytes) is refused before anything is allocated, and so is a
// file whose compressed image data is larger than its decoded rows could ever
// need (raw size + raw size / 8 + 1 MiB).
#pragma once

#include <cstdio>

#include "base/DGExport.h"

// Reads one PNG file; the fields hold the decoded image.
class DG_API DGPngImage {
public:
    DGPngImage();
    ~DGPngImage();
    DGPngImage(DGPngImage const &) = delete;
    DGPngImage &operator=(DGPngImage const &) = delete;

    // Reads the file from its start position. With swapRedBlue the pixels come
    // out blue, green, red(, alpha). On failure GetLoadError says why.
    bool Load(FILE *file, bool swapRedBlue);
    void Free();
    // Why the last Load failed, in a few words ("" after a success).
    char const *GetLoadError() const { return loadError; }

    unsigned char *pixels; // height rows of rowBytes, top row first
    int width;
    int height;
    // 32 when the file has alpha (an alpha channel or a tRNS chunk), else 24.
    unsigned char bitsPerPixel;
    unsigned char *palette; // always null: palette images are expanded to RGB(A)
    // The file's own header fields.
    unsigned char colorType;
    unsigned char compressionMethod;
    unsigned char filterMethod;
    unsigned char interlaceMethod;
    unsigned char bitDepth;
    int rowBytes;

private:
    struct Reading;
    bool ParseHeader(unsigned char const *data, Reading &r);
    bool Decode(unsigned char const *data, size_t size, bool swapRedBlue, Reading &r);
    bool Fail(char const *format, ...) __attribute__((format(printf, 2, 3)));

    char loadError[96];
};
