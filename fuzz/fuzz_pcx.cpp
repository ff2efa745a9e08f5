// PCX images: DGPcxImage::Load with both swapRedBlue values.
#include <algorithm>
#include <cstdint>

#include "formats/DGPcxImage.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    if (PcxClaimsTooMuch(data, size)) return 0;
    InputFile in(data, size);
    DGPcxImage plain, swapped;
    bool a = plain.Load(in.file, false);
    in.Rewind();
    bool b = swapped.Load(in.file, true);
    FUZZ_CHECK(a == b);
    if (!a) return 0;

    FUZZ_CHECK(plain.width > 1 && plain.height > 1 && plain.pixels);
    int bpp = plain.bitsPerPixel / 8;
    FUZZ_CHECK(bpp == 1 || bpp == 3 || bpp == 4);
    FUZZ_CHECK(plain.rowBytes == plain.width * bpp);
    FUZZ_CHECK((bpp == 1) == (plain.palette != nullptr));
    FUZZ_CHECK(swapped.width == plain.width && swapped.height == plain.height &&
               swapped.bitsPerPixel == plain.bitsPerPixel);
    size_t bytes = size_t(plain.rowBytes) * size_t(plain.height);
    // The block has room for one more pixel, left zero.
    for (int i = 0; i < bpp; i++)
        FUZZ_CHECK(plain.pixels[bytes + i] == 0 && swapped.pixels[bytes + i] == 0);
    if (bpp == 1) {
        FUZZ_CHECK(memcmp(plain.pixels, swapped.pixels, bytes) == 0);
        FUZZ_CHECK(memcmp(plain.palette, swapped.palette, 768) == 0);
        return 0;
    }
    for (size_t i = 0; i < bytes; i += size_t(bpp)) {
        FUZZ_CHECK(plain.pixels[i] == swapped.pixels[i + 2]);
        FUZZ_CHECK(plain.pixels[i + 1] == swapped.pixels[i + 1]);
        FUZZ_CHECK(plain.pixels[i + 2] == swapped.pixels[i]);
        if (bpp == 4) FUZZ_CHECK(plain.pixels[i + 3] == swapped.pixels[i + 3]);
    }
    return 0;
}
