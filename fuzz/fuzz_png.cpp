// PNG images: DGPngImage::Load with both swapRedBlue values.
#include <cstdint>

#include "formats/DGPngImage.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    InputFile in(data, size);
    DGPngImage plain, swapped;
    // The same bytes are loaded twice, once without and once with swapRedBlue.
    bool a = plain.Load(in.file, false);
    in.Rewind();
    bool b = swapped.Load(in.file, true);
    FUZZ_CHECK(a == b);
    if (!a) {
        FUZZ_CHECK(!plain.pixels && !swapped.pixels && plain.width == 0);
        // A refused load still leaves a non-empty error message.
        FUZZ_CHECK(*plain.GetLoadError() && *swapped.GetLoadError()); // a refusal says why
        return 0;
    }

    FUZZ_CHECK(plain.width > 0 && plain.height > 0 && plain.pixels && !plain.palette);
    int bpp = plain.bitsPerPixel / 8;
    // Every kind comes out as 8-bit RGB or RGBA; an alpha channel always gives RGBA.
    FUZZ_CHECK(bpp == 3 || bpp == 4);
    // Colour-type bit 4 marks an alpha channel, as in PNG colour types 4 and 6.
    FUZZ_CHECK(!(plain.colorType & 4) || bpp == 4);
    // Interlace method 0 means none and 1 means Adam7.
    FUZZ_CHECK(plain.interlaceMethod <= 1);
    FUZZ_CHECK(plain.rowBytes == plain.width * bpp);
    FUZZ_CHECK(swapped.width == plain.width && swapped.height == plain.height &&
               swapped.bitsPerPixel == plain.bitsPerPixel);
    size_t bytes = size_t(plain.rowBytes) * size_t(plain.height);
    // In each pixel the first and third bytes trade places, so plain 10, 20, 30 becomes 30, 20, 10
    // in swapped, while green and alpha stay put.
    for (size_t i = 0; i < bytes; i += size_t(bpp)) {
        FUZZ_CHECK(plain.pixels[i] == swapped.pixels[i + 2]);
        FUZZ_CHECK(plain.pixels[i + 1] == swapped.pixels[i + 1]);
        FUZZ_CHECK(plain.pixels[i + 2] == swapped.pixels[i]);
        if (bpp == 4) FUZZ_CHECK(plain.pixels[i + 3] == swapped.pixels[i + 3]);
    }
    return 0;
}
