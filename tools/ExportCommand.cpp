// dg2d export: a tile set's tiles laid out on one PNG sheet, row by row, so
// ripped work can be checked by eye. A pixel is as opaque as its alpha mask
// says, and clear where it holds the set's transparent value, as the engine
// draws it.
#include <cstdio>

#include "ToolCommon.h"
#include "formats/internal/DGImageLimits.h"

namespace dgtool {
namespace {

const char *const Name = "export";

struct Options {
    std::string set;
    std::string output;
    int columns = 16;
};

int Run(Options const &o) {
    std::string error;
    TSClass ts;
    if (!ReadTileSetFile(o.set, ts, &error)) return Fail(Name, o.set, error);
    TSHeaderClass *h = ts.GetHeader();
    TSTilesClass *tiles = ts.GetTiles();
    int n = tiles->GetNumTiles(), tw = h->GetTileWidth(), th = h->GetTileHeight();
    int columns = std::min(o.columns, n);
    int rows = (n + columns - 1) / columns;
    uint64_t width = uint64_t(columns) * uint64_t(tw), height = uint64_t(rows) * uint64_t(th);
    // A sheet the image readers could not read back is no use to check.
    if (width * height * 4 > DGMaxDecodedImageBytes)
        return Fail(Name, o.set,
                    "the sheet would be " + std::to_string(width) + "x" + std::to_string(height) +
                        " pixels, beyond the 256 MiB an image may have; try another --columns");

    std::vector<uint32_t> sheet(size_t(width * height), 0);
    bool paletted = h->GetColorDepth() == 8;
    unsigned char const *palette = tiles->GetPalette();
    int paletteSize = h->GetPaletteSize();
    unsigned int key = unsigned(h->GetTransparentValue());
    for (int t = 0; t < n; t++) {
        TSTileClass *tile = tiles->GetTile(t);
        unsigned char const *g = tile->GetGraphicData();
        unsigned char const *alpha = tile->GetAlphaMask();
        size_t left = size_t(t % columns) * size_t(tw), top = size_t(t / columns) * size_t(th);
        for (int y = 0; y < th; y++)
            for (int x = 0; x < tw; x++) {
                int i = y * tw + x;
                unsigned int value, colour;
                if (paletted) {
                    // The file's indices are not checked against its palette:
                    // one past it shows black.
                    value = g[i];
                    colour = 0;
                    if (int(value) < paletteSize) {
                        unsigned char const *e = palette + 3 * value;
                        colour = unsigned(e[0]) << 16 | unsigned(e[1]) << 8 | e[2];
                    }
                } else {
                    colour = unsigned(g[3 * i]) << 16 | unsigned(g[3 * i + 1]) << 8 | g[3 * i + 2];
                    value = colour;
                }
                unsigned int opacity = value == key ? 0 : 255u - alpha[i];
                sheet[(top + size_t(y)) * width + left + size_t(x)] = opacity << 24 | colour;
            }
    }
    DGError e =
        DGWritePng(o.output.c_str(), sheet.data(), int(width), int(height), int(width) * 4, true);
    if (e.IsError()) return Fail(Name, o.output, Describe(e));
    std::printf("%s: %d tiles of %dx%d on a %llux%llu sheet, %d per row, written to %s\n",
                o.set.c_str(), n, tw, th, (unsigned long long)width, (unsigned long long)height,
                columns, o.output.c_str());
    return ExitOk;
}

} // namespace

Command AddExport(CLI::App &root) {
    auto o = std::make_shared<Options>();
    CLI::App *app = root.add_subcommand("export", "Write a tile set's tiles as one PNG sheet");
    app->add_option("set", o->set, "Tile set file (.dts)")->required();
    app->add_option("-o,--output", o->output, "PNG file to write")->required();
    app->add_option("--columns", o->columns, "Tiles per row (default 16)")
        ->check(CLI::Range(1, 1 << 20));
    return {app, [o] { return Run(*o); }};
}

} // namespace dgtool
