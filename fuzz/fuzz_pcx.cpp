// PCX images: DGPcxImage::Load with both swapRedBlue values.
#include <algorithm>
#include <cstdint>

#include "formats/DGPcxImage.h"
#include "fuzz/FuzzInput.h"

namespace {

// Whether b holds a's pixels with red and blue swapped. Not traced for
// coverage: a loop over every pixel would otherwise cost most of an input's
// time and tells the fuzzer nothing about the reader.
__attribute__((no_sanitize("coverage"))) bool
Swapped(unsigned char const *a, unsigned char const *b, size_t bytes, int bpp) {
    bool same = true;
    for (size_t i = 0; i < bytes; i += size_t(bpp)) {
        same &= a[i] == b[i + 2] && a[i + 1] == b[i + 1] && a[i + 2] == b[i];
        if (bpp == 4) same &= a[i + 3] == b[i + 3];
    }
    return same;
}

} // namespace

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
    FUZZ_CHECK(Swapped(plain.pixels, swapped.pixels, bytes, bpp));
    return 0;
}
