// Small font images for the text tests, drawn pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "core/TestEngine.h"

const uint32_t Opaque = 0xFF000000u | 0xFFFFFF; // white glyph ink
const uint32_t Separator = 0xFF00FF00u;         // green separator columns

inline TestImage Blank(int w, int h) {
    TestImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<size_t>(w) * h, 0);
    return img;
}

inline void Put(TestImage &img, int x, int y, uint32_t p) {
    img.pixels[static_cast<size_t>(y) * img.width + x] = p;
}

inline void Column(TestImage &img, int x, uint32_t p) {
    for (int y = 0; y < img.height; y++)
        Put(img, x, y, p);
}

// One glyph of a variable-width image: ink from (x0, y0) to (x1, y1) inclusive.
struct InkBox {
    int x0, y0, x1, y1;
};

// A one-row image: a separator column, then for each glyph one blank column,
// its ink (box relative to the glyph's slot) and a separator column.
// Returns the boxes in image coordinates.
inline TestImage VariableImage(std::vector<InkBox> const &glyphs, int height,
                               std::vector<InkBox> *placed = nullptr, bool closeLast = true) {
    int width = 1;
    for (auto const &g : glyphs)
        width += 1 + g.x1 + 1 + 1;
    TestImage img = Blank(width, height);
    Column(img, 0, Separator);
    int x = 1;
    for (size_t i = 0; i < glyphs.size(); i++) {
        InkBox const &g = glyphs[i];
        const int slot = x;
        for (int yy = g.y0; yy <= g.y1; yy++)
            for (int xx = g.x0; xx <= g.x1; xx++)
                Put(img, slot + 1 + xx, yy, Opaque);
        if (placed) placed->push_back({slot + 1 + g.x0, g.y0, slot + 1 + g.x1, g.y1});
        x = slot + 1 + g.x1 + 1;
        if (closeLast || i + 1 < glyphs.size()) Column(img, x, Separator);
        x++;
    }
    return img;
}
