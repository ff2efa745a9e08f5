// dg2d import: a Tiled map (TMX or TMJ, with its TSX or TSJ tile sets) as a
// level file and one tile set file per Tiled tile set. Everything is read and
// checked before the first file is written.
#include <cstdio>

#include "ToolCommon.h"
#include "import/TiledImport.h"
#include "import/TiledMap.h"

namespace dgtool {
namespace {

const char *const Name = "import";

struct Options {
    std::string map;
    std::string output;
    std::string tileSetsDir;
    int depth = 24;
};

int Run(Options const &o) {
    tiled::Problem problem;
    tiled::Map map;
    if (!tiled::ParseTiledMap(o.map, &map, &problem))
        return Fail(Name, problem.file, problem.cause);
    tiled::ImportOptions options;
    options.level = o.output;
    options.tileSetsDir = o.tileSetsDir;
    options.depth = o.depth;
    tiled::Imported imported;
    bool ok = tiled::ConvertMap(map, options, &imported, &problem);
    for (std::string const &w : imported.warnings)
        Warn(Name, o.map, w);
    if (!ok || !tiled::WriteImport(imported, options, &problem))
        return Fail(Name, problem.file, problem.cause);
    for (std::string const &n : imported.notes)
        std::printf("%s: %s\n", o.map.c_str(), n.c_str());
    return ExitOk;
}

} // namespace

Command AddImport(CLI::App &root) {
    auto o = std::make_shared<Options>();
    CLI::App *app = root.add_subcommand(
        "import", "Turn a Tiled map (orthogonal, .tmx or .tmj) into a level file and one tile "
                  "set file per Tiled tile set; what cannot be imported is named in warnings");
    app->add_option("map", o->map, "Tiled map: .tmx (XML) or .tmj (JSON)")->required();
    app->add_option("-o,--output", o->output, "Level file to write (.dlv)")->required();
    app->add_option("--tilesets-out", o->tileSetsDir,
                    "Folder for the tile set files (default: the level's folder)");
    app->add_option("--depth", o->depth, "Tile set colour depth: 24 (default) or 8 (palette)")
        ->check(CLI::IsMember({8, 24}));
    return {app, [o] { return Run(*o); }};
}

} // namespace dgtool
