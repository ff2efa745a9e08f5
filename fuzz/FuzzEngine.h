// Shared by the text and font harnesses: an engine without a device, a font
// built from 32-bit pixels in memory, and the byte layout of a fuzzed font
// image (make_seeds writes seeds in the same layout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DGViewPort.h"
#include "core/DGraphicsEngine.h"
#include "fuzz/FuzzInput.h"
#include "text/DGFont.h"
#include "text/DGOverlay.h"

// A fuzzed font image: a header, then one byte per pixel, each naming a kind
// of pixel so that separators and ink are common:
//   0 width-1 (0..63), 1 height-1 (0..15), 2 type (mod 6), 3 flags
//   (bit 0 variable width, bit 1 secondary image, bit 2 short pitch,
//   bits 4-5 pitch padding in pixels), 4 cell width, 5 cell height,
//   then width x height pixel bytes for the primary and, with a secondary,
//   as many again.
struct FuzzFontImage {
    static constexpr uint32_t SeparatorColor = 0x00FF00FF;
    static constexpr size_t HeaderSize = 6;

    int width = 0, height = 0, type = 0, charWidth = 0, charHeight = 0, pitch = 0;
    bool variable = false, secondary = false;
    std::vector<unsigned char> primaryBytes, secondaryBytes; // exactly pitch * height each

    static uint32_t Pixel(unsigned char b) {
        switch (b & 3) {
        case 0:
            return static_cast<uint32_t>(b) << 8; // transparent, any colour
        case 1:
            return 0xFF000000u | static_cast<uint32_t>(b) * 0x010101u; // ink
        case 2:
            return static_cast<uint32_t>(b) << 24 | SeparatorColor; // separator, any alpha
        default:
            return static_cast<uint32_t>(b) << 24 | static_cast<uint32_t>(b) * 0x000101u;
        }
    }

    // False when the bytes are too few for the image they describe.
    bool Parse(uint8_t const *data, size_t size) {
        if (size < HeaderSize) return false;
        width = (data[0] & 63) + 1;
        height = (data[1] & 15) + 1;
        type = data[2] % 6;
        variable = data[3] & 1;
        secondary = data[3] & 2;
        charWidth = data[4];
        charHeight = data[5];
        const size_t n = static_cast<size_t>(width) * height;
        if (size < HeaderSize + n * (secondary ? 2 : 1)) return false;
        // A short pitch must be refused before any row is read.
        pitch = data[3] & 4 ? width * 4 - 4 : (width + ((data[3] >> 4) & 3)) * 4;
        primaryBytes = Fill(data + HeaderSize);
        if (secondary) secondaryBytes = Fill(data + HeaderSize + n);
        return true;
    }

private:
    std::vector<unsigned char> Fill(uint8_t const *src) {
        std::vector<unsigned char> out(static_cast<size_t>(pitch) * height, 0xEE);
        if (pitch < width * 4) return out;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const uint32_t p = Pixel(src[y * width + x]);
                for (int k = 0; k < 4; k++)
                    out[static_cast<size_t>(y) * pitch + x * 4 + k] =
                        static_cast<unsigned char>(p >> (8 * k));
            }
        return out;
    }
};

// A glyph that copies its rectangle out of the image, as a rendering mode's
// glyph does, so a rectangle outside the image is a read out of bounds.
class CopyingChar : public DGFontChar {
public:
    static int imageWidth, imageHeight;
    DGError Set(int index, unsigned char *bits, int pitch, int x, int y, int w, int h, int xo,
                int yo) override {
        FUZZ_CHECK(x >= 0 && y >= 0 && w >= 0 && h >= 0);
        FUZZ_CHECK(x + w <= imageWidth && y + h <= imageHeight);
        FUZZ_CHECK(xo >= 0 && yo >= 0 && yo <= y);
        uint32_t sum = 0;
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w * 4; c++)
                sum += bits[static_cast<ptrdiff_t>(y + r) * pitch + x * 4 + c];
        checksum += sum;
        return DGFontChar::Set(index, bits, pitch, x, y, w, h, xo, yo);
    }
    static uint32_t checksum;
};
inline int CopyingChar::imageWidth = 0;
inline int CopyingChar::imageHeight = 0;
inline uint32_t CopyingChar::checksum = 0;

// Glyphs from memory; DrawChar records what it draws.
class MemoryFont : public DGFont {
public:
    explicit MemoryFont(DGraphicsEngine *e) : DGFont(e) {}
    DGError Load(char *, char *) override { return DGError(); }
    DGError DrawChar(char c, double *x, double) override {
        drawn.push_back(c);
        *x += GetCharWidthA(c);
        return DGError();
    }
    DGError Build(unsigned char *p, int pitch, int w, int h, unsigned char *s) {
        CopyingChar::imageWidth = w;
        CopyingChar::imageHeight = h;
        return CreateChars(p, pitch, w, h, s, s ? pitch : 0, s ? w : 0, s ? h : 0);
    }
    using DGFont::IndexToChar;
    static std::string drawn;

protected:
    DGFontChar *NewChar() override { return new CopyingChar(); }
};
inline std::string MemoryFont::drawn;

// An engine with no device: viewports, fonts, text areas and overlays only.
class FuzzEngine : public DGraphicsEngine {
public:
    FuzzEngine() {
        DGraphicsEngineInit init;
        init.horizResolution = 320;
        init.vertResolution = 200;
        init.colorDepth = 32;
        if (Initialize(&init).IsError()) abort();
    }
    ~FuzzEngine() override { Kill(); }
    // Adds a ready font to the registry, as LoadFont does after a load.
    DGFont *AddFont(MemoryFont *f) {
        fonts->Add(f);
        return f;
    }
    DGError DrawFrame() override {
        DrawObjects(false);
        for (int i = 0; i < viewPorts->GetCount(); i++)
            (*viewPorts)[i]->Draw();
        DrawObjects(true);
        return DGError();
    }

protected:
    bool ResolutionSupported(int, int) override { return true; }
    bool ColorDepthSupported(int) override { return true; }
    DGFont *NewFont() override { return new MemoryFont(this); }
    DGOverlay *NewOverlay(int id) override { return new DGOverlay(this, id); }
    DGViewPort *NewViewPort(int id) override { return new DGViewPort(this, id); }

public:
    DGError CreateUserSurface(int, int, int) override { return DGError("none"); }
    DGError RemoveUserSurface(int) override { return DGError("none"); }
    DGError LoadBitmapToSurface(char *, int, int, int, unsigned int) override {
        return DGError("none");
    }
    DGError LoadSpriteSurface(char *, int) override { return DGError("none"); }
    bool NewSprite(int, int, int, int, int, int, int, int) override { return false; }
    DGError SetClientArea(tagRECT) override { return DGError(); }
    tagRECT GetClientArea() override { return tagRECT{0, 0, 320, 200}; }
    DGError ScreenCapture(char *) override { return DGError("none"); }
    DGError ReadPresentedFrame(std::vector<uint32_t> *, int *, int *) override {
        return DGError("none");
    }
};
