// dg2d inspect: what a tile set or level file holds. A level's tile IDs are
// checked against the tile counts of the tile sets given with --tileset;
// tile sets not given are taken to hold every ID.
#include <cstdio>

#include "ToolCommon.h"

namespace dgtool {
namespace {

// Used as the first argument of every Fail and Warn call in this command.
const char *const Name = "inspect";

// Filled by CLI11 while the command line is parsed. The files are positional and required, and
// tileSets gathers every --tileset given.
struct Options {
    std::vector<std::string> files;
    std::vector<std::string> tileSets;
};

// Prints the header fields, then a count of tiles for each solidity value from 0 to 9, then each
// animation set as tile index/delay pairs in stored order.
void PrintTileSet(std::string const &path, TSClass &ts) {
    TSHeaderClass *h = ts.GetHeader();
    TSTilesClass *t = ts.GetTiles();
    std::printf("%s: tile set\n", path.c_str());
    std::printf("  ID: %d\n", h->GetID());
    std::printf("  format version: %d\n", ts.GetFormatVersion());
    std::printf("  colour depth: %d bits\n", h->GetColorDepth());
    if (h->GetColorDepth() == 8) std::printf("  palette size: %d\n", h->GetPaletteSize());
    std::printf("  transparent value: 0x%X\n", unsigned(h->GetTransparentValue()));
    std::printf("  tile size: %d x %d\n", h->GetTileWidth(), h->GetTileHeight());
    std::printf("  bound levels:");
    for (int i = 0; i < h->GetNumBoundLevels(); i++)
        std::printf(" %d", h->GetBoundLevelID(i));
    // With no bound levels the line reads "bound levels: none" instead of ending empty.
    std::printf(h->GetNumBoundLevels() ? "\n" : " none\n");
    std::printf("  tiles: %d\n", t->GetNumTiles());
    // Only solidity values below 10 are tallied; a tile with 10 or more is left out of the list.
    // For example, solidities 0, 0 and 3 print " 0 x2 3 x1".
    int solid[10] = {};
    for (int i = 0; i < t->GetNumTiles(); i++) {
        unsigned s = t->GetTile(i)->GetSolidity();
        if (s < 10) solid[s]++;
    }
    std::printf("  solidity values:");
    for (int v = 0; v < 10; v++)
        if (solid[v]) std::printf(" %d x%d", v, solid[v]);
    std::printf("\n");
    TSAnimClass *a = ts.GetAnimSets();
    std::printf("  animation sets: %d\n", a->GetNumSets());
    for (int i = 0; i < a->GetNumSets(); i++) {
        TSAnimSetClass *s = a->GetSet(i);
        std::printf("    set %d:", i);
        for (int j = 0; j < s->GetNumAnimTiles(); j++)
            std::printf(" %d/%d", s->GetAnimTile(j)->GetTileIndex(), s->GetAnimTile(j)->GetDelay());
        std::printf("  (tile/delay)\n");
    }
}

// The needed list is the one ReadLevelFile filled in, so it is printed as given and not worked out
// again here.
void PrintLevel(std::string const &path, DLevel &level, std::vector<int> const &needed) {
    DLevelHeader *h = level.GetHeader();
    std::printf("%s: level\n", path.c_str());
    std::printf("  ID: %d\n", h->GetID());
    std::printf("  primary layer: %d\n", h->GetPrimaryLayer());
    std::printf("  initial view: type %d at column %u, row %u\n", h->GetInitialViewType(),
                h->GetInitialViewX(), h->GetInitialViewY());
    std::printf("  tile sets needed:");
    for (int id : needed)
        std::printf(" %d", id);
    std::printf("\n");
    DLayers *ls = level.GetLayers();
    std::printf("  layers: %d\n", ls->GetNumLayers());
    for (int i = 0; i < ls->GetNumLayers(); i++) {
        DLayer *l = ls->GetLayer(i);
        // Counts cells whose tile ID is not DLayer::NoTile. The count is unsigned long long so
        // that width times height cannot overflow it.
        unsigned long long used = 0;
        for (unsigned r = 0; r < l->GetHeight(); r++)
            for (unsigned c = 0; c < l->GetWidth(); c++)
                if (l->GetTileID(int(c), int(r)) != DLayer::NoTile) used++;
        // A layer with no settings array reads as first word 0, which prints as not drawn.
        unsigned int settings = l->GetSettings() ? l->GetSettings()[0] : 0;
        std::printf("    layer %d: %u x %u tiles, tile set %u, %llu cells with a tile\n", i,
                    l->GetWidth(), l->GetHeight(), l->GetTileSetID(), used);
        std::printf("      scroll types: x %d, y %d\n", l->GetScrollTypeX(), l->GetScrollTypeY());
        std::printf("      relative offset: %g, %g; constant scroll: %g, %g\n",
                    double(l->GetRelativeOffset().x), double(l->GetRelativeOffset().y),
                    double(l->GetConstantScroll().x), double(l->GetConstantScroll().y));
        // The words after the first are the settings size minus one; a size of 0 prints 0 instead
        // of wrapping round.
        std::printf("      settings: first word 0x%08X (%s), %u more words\n", settings,
                    settings & DGLayerSettingDrawn ? "drawn" : "not drawn",
                    l->GetSettingsSize() ? l->GetSettingsSize() - 1 : 0);
    }
}

// The --tileset files are read first so that every level read afterwards can check its tile IDs
// against their counts. A bad --tileset file stops the command before any listed file is looked
// at.
int Run(Options const &o) {
    std::vector<KnownTileSet> known;
    for (std::string const &path : o.tileSets) {
        TSClass ts;
        std::string error;
        if (!ReadTileSetFile(path, ts, &error)) return Fail(Name, path, error);
        known.push_back({ts.GetHeader()->GetID(), ts.GetTiles()->GetNumTiles(), path});
    }
    // A failing file does not stop the loop. status keeps whatever the most recent Fail returned,
    // so one bad file still shows in the result while the rest are printed.
    int status = ExitOk;
    for (std::string const &path : o.files) {
        std::string error;
        FileKind kind;
        if (!PeekFileKind(path, &kind, &error)) {
            status = Fail(Name, path, error);
        } else if (kind == FileKind::TileSet) {
            TSClass ts;
            if (ReadTileSetFile(path, ts, &error))
                PrintTileSet(path, ts);
            else
                status = Fail(Name, path, error);
        } else if (kind == FileKind::Level) {
            DLevel level;
            std::vector<int> needed;
            if (!ReadLevelFile(path, known, level, &needed, &error)) {
                status = Fail(Name, path, error);
                // Skips printing and the drawn-bit check for a level that did not read.
                continue;
            }
            PrintLevel(path, level, needed);
            // Only a warning; status stays as it was.
            if (!LevelDrawsAnything(level))
                Warn(Name, path,
                     "no layer has the drawn bit (0x80000000 in its first settings word) set, so "
                     "the engine draws nothing of this level");
        } else {
            status = Fail(Name, path, "not a tile set or level file");
        }
    }
    return status;
}

} // namespace

// Options sit behind a shared_ptr so the parser can fill them and the callback can read them after
// parsing, once this function has returned.
Command AddInspect(CLI::App &root) {
    auto o = std::make_shared<Options>();
    CLI::App *app = root.add_subcommand("inspect", "Print what tile set and level files hold");
    app->add_option("files", o->files, "Tile set (.dts) or level (.dlv) files")->required();
    app->add_option("--tileset", o->tileSets,
                    "Tile set file whose tile count a level's tile IDs are checked against "
                    "(repeatable)");
    return {app, [o] { return Run(*o); }};
}

} // namespace dgtool
