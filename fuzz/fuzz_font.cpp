// Font images: variable-width glyph scanning and fixed grids (CreateChars)
// on small random images, with and without a secondary image.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzEngine.h"

namespace {

bool StartsWith(char const *s, char const *prefix) {
    return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    FuzzFontImage img;
    if (!img.Parse(data, size)) return 0;
    MemoryFont font(nullptr);
    font.Set(nullptr, 0, static_cast<DGFontType>(img.type),
             img.variable ? DGFontStyleVariable : DGFontStyleFixed, img.charWidth, img.charHeight,
             FuzzFontImage::SeparatorColor | 0xAB000000u, img.secondary);
    DGError e = font.Build(img.primaryBytes.data(), img.pitch, img.width, img.height,
                           img.secondary ? img.secondaryBytes.data() : nullptr);

    int count = 0;
    while (font.IndexToChar(count) != -1)
        count++;
    if (img.pitch < img.width * 4) {
        // A zero-byte image arrives as no image at all, which is no error.
        FUZZ_CHECK(e.IsError() || img.primaryBytes.empty());
        FUZZ_CHECK(!e.IsError() ||
                   std::strcmp(e.GetErrorMessage(), "Font's Source Surface Is Invalid") == 0 ||
                   StartsWith(e.GetErrorMessage(), "Fixed Width") ||
                   StartsWith(e.GetErrorMessage(), "Variable Width"));
    } else if (e.IsError()) {
        char const *m = e.GetErrorMessage();
        FUZZ_CHECK(StartsWith(m, "Fixed Width Font's Surface Dimensions Are Invalid\n") ||
                   StartsWith(m, "Variable Width Font's Surface Height Is Invalid\n") ||
                   StartsWith(m, "Invalid Character Glyph Found\n") ||
                   StartsWith(m, "Extra Character Glyph Found\n") ||
                   StartsWith(m, "Unexpected Number of Character Glyphs Found\n"));
    } else {
        // Every character of the set has its glyph in each image.
        for (int n = 0; n < count; n++) {
            DGFontChar *g = font.GetChar(static_cast<char>(font.IndexToChar(n)));
            FUZZ_CHECK(g && g->width[0] >= 0 && g->height[0] >= 0);
            FUZZ_CHECK(!img.secondary || g->width[1] >= 0);
            FUZZ_CHECK(font.GetCharWidthA(static_cast<char>(font.IndexToChar(n))) == g->width[0]);
        }
    }
    // Every character, glyph or not, has an advance.
    for (int c = 0; c < 256; c++)
        (void)font.GetCharWidthA(static_cast<char>(c));
    return 0;
}
