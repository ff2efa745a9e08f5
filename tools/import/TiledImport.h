// From a parsed Tiled map to the engine's files: one tile set file per Tiled
// tile set (cut on its grid, at 24 bits or reduced to 8) and one level file.
// ConvertMap builds everything in memory and checks it; WriteImport writes
// the files only after that succeeded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <dg2d.h>

#include "import/TiledMap.h"

namespace dgtool::tiled {

struct ImportOptions {
    std::string level;       // the level file to write
    std::string tileSetsDir; // where tile set files go; empty: beside the level
    int depth = 24;          // 8 or 24
};

struct ImportedTileSet {
    std::string name; // the Tiled tile set's
    std::string path; // the file to write
    int id = 0;
    std::unique_ptr<TSClass> set;
};

struct Imported {
    std::unique_ptr<DLevel> level;
    std::vector<ImportedTileSet> tileSets;
    int primaryLayer = 0;
    int frameWidth = 0, frameHeight = 0; // pixels: what Tiled draws of the map
    std::vector<std::string> warnings;   // one line each
    std::vector<std::string> notes;      // what was made, one line each
};

bool ConvertMap(Map const &map, ImportOptions const &options, Imported *out, Problem *problem);
bool WriteImport(Imported &imported, ImportOptions const &options, Problem *problem);

} // namespace dgtool::tiled
