// dg2d rip: cuts tiles out of a PNG or PCX image into a new tile set, or
// appends them to an existing one. The image's first pixel is its background;
// each tile starts at a pixel of another colour.
#include <cstdio>
#include <cstdlib>

#include "ToolCommon.h"

namespace dgtool {
namespace {

// Implements the rip subcommand: AddRip registers options that CLI11 writes into a shared Options
// object while parsing, and the returned run function hands them to Run afterwards. Run validates
// sizes and colours, loads the image, optionally reads the tile set to append to, then fills a
// TSRipImageStruct and lets TSClass::RipTileSet cut the tiles while two Progress displays report
// colour reduction and ripping. On success it sets the transparent value of a new set from an
// 8-bit image, saves the set and prints a one-line summary. Each failure returns the exit code
// given by Fail or UsageError.
const char *const Name = "rip";

// Empty strings and a depth of 0 mean the option was not given; Run uses this to tell a new set
// from an append and to fall back to the set's or the background's values.
struct Options {
    std::string image;
    std::string tile;
    int depth = 0;
    std::string append;
    int reduceMode = 1;
    int reduceStart = 1;
    int reduceStep = 1;
    int id = 1;
    std::string transparent;
    std::string output;
};

// Accepts an optional "#", "0x" or "0X" prefix and then one to six hex digits, so the result never
// exceeds 0xFFFFFF. For example "#FF00FF" becomes 0xFF00FF, while "FF00FG" fails because strtoul
// stops at G and end then points at a non-null character. colour is written only on success.
bool ParseColour(std::string text, unsigned int *colour) {
    if (text.rfind("#", 0) == 0)
        text.erase(0, 1);
    else if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
        text.erase(0, 2);
    if (text.empty() || text.size() > 6) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end) return false;
    *colour = unsigned(v);
    return true;
}

// Prints at least six zero-padded hex digits, so 0xFF00 becomes 0x00FF00.
std::string Hex(unsigned int colour) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", colour);
    return text;
}

int Run(Options const &o) {
    int tw = 0, th = 0;
    // --tile is optional here because an append may take the size from the set; tw stays 0 when it
    // is absent, and the next check relies on that.
    if (!o.tile.empty() && !ParseSize(o.tile, &tw, &th))
        return UsageError(Name, "--tile: expected WxH, for example 16x16");
    if (tw &&
        (tw < 4 || th < 4 || tw > TSHeaderClass::MaxTileEdge || th > TSHeaderClass::MaxTileEdge))
        return UsageError(Name, "--tile: each side must be 4 to " +
                                    std::to_string(TSHeaderClass::MaxTileEdge) + " pixels");
    // A new set has nowhere else to get its tile size and depth, so both are required unless
    // --append is given.
    if (o.append.empty() && (o.tile.empty() || o.depth == 0))
        return UsageError(Name, "a new tile set needs --tile and --depth (or give --append SET)");
    unsigned int chosen = 0;
    if (!o.transparent.empty() && !ParseColour(o.transparent, &chosen))
        return UsageError(Name, "--transparent: expected a colour RRGGBB, for example FF00FF");

    std::string error;
    Image im;
    if (!LoadImage(o.image, &im, &error)) return Fail(Name, o.image, error);

    TSClass ts;
    bool appending = !o.append.empty();
    int depth = o.depth;
    // When appending, any --tile or --depth given must match the set, and the set's own values
    // then replace them, so tw, th and depth are nonzero past this block.
    if (appending) {
        if (!ReadTileSetFile(o.append, ts, &error)) return Fail(Name, o.append, error);
        TSHeaderClass *h = ts.GetHeader();
        if (tw && (tw != h->GetTileWidth() || th != h->GetTileHeight()))
            return Fail(Name, o.append,
                        "holds " + std::to_string(h->GetTileWidth()) + "x" +
                            std::to_string(h->GetTileHeight()) + " tiles; --tile " + o.tile +
                            " does not match");
        if (depth && depth != h->GetColorDepth())
            return Fail(Name, o.append,
                        "holds " + std::to_string(h->GetColorDepth()) + "-bit tiles; --depth " +
                            std::to_string(depth) + " does not match");
        tw = h->GetTileWidth();
        th = h->GetTileHeight();
        depth = h->GetColorDepth();
    }
    // Checked after the append block so that a size taken from the set is used.
    if (im.width < tw || im.height < th)
        return Fail(Name, o.image,
                    std::to_string(im.width) + "x" + std::to_string(im.height) +
                        " pixels is smaller than one " + std::to_string(tw) + "x" +
                        std::to_string(th) + " tile");

    // The background is the first pixel as 0xRRGGBB. For an 8-bit image the first byte is a
    // palette index, so first moves to that entry's three bytes (index 5 reads palette bytes 15 to
    // 17); for 24 and 32 bits the first three pixel bytes are red, green and blue.
    unsigned char const *first = im.pixels.data();
    if (im.bitsPerPixel == 8) first = im.palette.data() + 3 * first[0];
    unsigned int background = unsigned(first[0]) << 16 | unsigned(first[1]) << 8 | first[2];
    // --transparent overrides the background; for a 24- or 32-bit image this value goes to the
    // ripper, and for an 8-bit image it is applied after ripping.
    unsigned int transparent = o.transparent.empty() ? background : chosen;

    TSRipImageStruct req;
    req.imageWidth = im.width;
    req.imageHeight = im.height;
    req.imageDepth = im.bitsPerPixel;
    req.pixels = im.pixels.data();
    req.palette = im.bitsPerPixel == 8 ? im.palette.data() : nullptr;
    req.paletteSize = im.bitsPerPixel == 8 ? 256 : 0;
    // The ripper takes only colours below 257 from an 8-bit image; the
    // transparent value of a new set is given below instead.
    req.transparentColour = im.bitsPerPixel == 8 ? 0 : transparent;
    // An append passes -1 and keeps the set's ID; a new set takes --id.
    req.tileSetID = appending ? -1 : o.id;
    req.targetDepth = depth;
    req.tileWidth = tw;
    req.tileHeight = th;
    req.append = appending;
    req.reductionMode = o.reduceMode;
    req.reductionStartDistance = o.reduceStart;
    req.reductionDistanceStep = o.reduceStep;

    Progress reduction("reducing colours");
    // The merging fraction runs from the distinct count down to 256 colours: with 1000 distinct
    // colours, 1000 remaining gives 1/745 and 256 remaining gives 745/745 = 1. The distinctColours
    // > 255 test keeps the divisor at least 1.
    req.reductionProgress = [&](DReduceProgress *p) {
        if (p->stage == DReduceStageCollected)
            reduction.Note(std::to_string(p->distinctColours) + " distinct colours");
        else if (p->stage == DReduceStageMerging && p->distinctColours > 255)
            reduction.Update(double(p->distinctColours + 1 - p->colourCount) /
                                 double(p->distinctColours + 1 - 256),
                             std::to_string(p->colourCount) + " colours");
        else if (p->stage == DReduceStageDone)
            reduction.Finish();
    };
    Progress ripping("ripping");
    int cut = 0;
    // Called once per tile cut, so cut counts tiles. Rows 0 to height - th can start a tile, so
    // with a 64-pixel image and 16-pixel tiles, row 48 gives 49/49 = 1.
    bool ok = ts.RipTileSet(&req, [&](TSRipStatusStruct *s) {
        cut++;
        ripping.Update(double(s->y + 1) / double(im.height - th + 1),
                       std::to_string(cut) + (cut == 1 ? " tile" : " tiles"));
    });
    // Ends the reduction display even when no done stage was reported; Finish does nothing when no
    // bar is drawn.
    reduction.Finish();
    // Only success forces 100%, since the last tile's row need not be the last row that can start
    // a tile.
    if (ok) ripping.Update(1.0, std::to_string(cut) + (cut == 1 ? " tile" : " tiles"));
    ripping.Finish();
    // The cause is inferred from how many tiles were cut: none with an 8-bit append points to the
    // combined palette, none otherwise to an image with no tile, and some to the set's size
    // limits.
    if (!ok) {
        if (appending && cut == 0 && depth == 8)
            return Fail(Name, o.image,
                        "its colours and the palette of " + o.append +
                            " need more than 256 entries together");
        if (cut == 0)
            return Fail(Name, o.image,
                        "no tile found: no pixel other than the background colour " +
                            Hex(background) + " (the first pixel) where a whole " +
                            std::to_string(tw) + "x" + std::to_string(th) + " tile fits");
        return Fail(Name, o.image,
                    "too many tiles: a tile set holds at most " +
                        std::to_string(TSTilesClass::MaxTiles) + " tiles and 1 GiB of tile data");
    }

    TSHeaderClass *h = ts.GetHeader();
    // Only a new set ripped from an 8-bit image needs this, because the ripper was given 0 for it.
    // An 8-bit set takes the palette entry nearest the chosen colour, and a 24-bit set takes the
    // colour itself. Appends keep the set's value.
    if (!appending && im.bitsPerPixel == 8)
        h->ChangeTransparentValue(
            depth == 8 ? NearestEntry(ts.GetTiles()->GetPalette(), h->GetPaletteSize(), transparent)
                       : int(transparent));
    if (!SaveTileSetFile(o.output, ts, &error)) return Fail(Name, o.output, error);

    // For an 8-bit set the transparent value is a palette index, otherwise a colour, hence the two
    // wordings.
    std::string palette =
        depth == 8 ? "palette of " + std::to_string(h->GetPaletteSize()) +
                         " colours, transparent entry " + std::to_string(h->GetTransparentValue())
                   : "transparent colour " + Hex(unsigned(h->GetTransparentValue()));
    std::printf("%s: %d %s of %dx%d at %d bits %s %s (tile set ID %d, %d tiles); %s\n",
                o.image.c_str(), cut, cut == 1 ? "tile" : "tiles", tw, th, depth,
                appending ? "appended into" : "written to", o.output.c_str(), h->GetID(),
                ts.GetTiles()->GetNumTiles(), palette.c_str());
    return ExitOk;
}

} // namespace

// The options sit in a shared_ptr so that the run function, called after parsing, still reads the
// values CLI11 wrote. --depth, --id and --reduce-mode are range-checked by the parser itself.
Command AddRip(CLI::App &root) {
    auto o = std::make_shared<Options>();
    CLI::App *app = root.add_subcommand(
        "rip", "Cut tiles out of an image (PNG or PCX) into a tile set file. The first pixel is "
               "the background; a tile starts at each pixel of another colour not already in a "
               "tile.");
    app->add_option("image", o->image, "Source image: .png or .pcx")->required();
    app->add_option("--tile", o->tile, "Tile size WxH, for example 16x16 (a new set needs it)");
    app->add_option("--depth", o->depth, "Tile set colour depth: 8 (palette) or 24")
        ->check(CLI::IsMember({8, 24}));
    app->add_option("--append", o->append,
                    "Add the tiles to this tile set (its ID, depth and tile size are kept)");
    app->add_option("--id", o->id, "ID of a new tile set, as levels name it (default 1)")
        ->check(CLI::Range(0, 0x7FFFFFFF));
    app->add_option("--transparent", o->transparent,
                    "Transparent colour RRGGBB of a new set (default: the background colour)");
    app->add_option("--reduce-mode", o->reduceMode,
                    "Colour reduction into 8 bits: 1 or 2 merge neighbours, then all pairs below "
                    "500 or 1000 colours; 3 and 4 merge all pairs always (slow) (default 1)")
        ->check(CLI::Range(1, 4));
    app->add_option("--reduce-start", o->reduceStart,
                    "Colour reduction: first merging distance (default 1)");
    app->add_option("--reduce-step", o->reduceStep,
                    "Colour reduction: distance added each round (default 1)");
    app->add_option("-o,--output", o->output, "Tile set file to write (.dts)")->required();
    return {app, [o] { return Run(*o); }};
}

} // namespace dgtool
