// A Tiled map as the importer sees it: orthogonal tile layers flattened out
// of their groups (offsets summed, parallax multiplied, visibility combined),
// the tile sets with their grids and animations, and what was skipped.
// ParseTiledMap reads TMX (XML) or TMJ (JSON) maps with their external TSX or
// TSJ tile sets; it checks every size and count before it uses it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dgtool::tiled {

// What failed, and in which file (the map or a tile set it names).
struct Problem {
    std::string file;
    std::string cause;
};

using Properties = std::map<std::string, std::string>;

// Flags Tiled keeps in the top bits of a cell's GID.
constexpr uint32_t FlipH = 0x80000000u;
constexpr uint32_t FlipV = 0x40000000u;
constexpr uint32_t FlipD = 0x20000000u;
constexpr uint32_t FlipHex = 0x10000000u;
constexpr uint32_t GidMask = 0x0FFFFFFFu;

struct Frame {
    int tile = 0;     // local tile ID
    int duration = 0; // milliseconds
};

struct TileSet {
    std::string file; // where it was defined: the map or its TSX/TSJ
    std::string name;
    uint32_t firstGid = 0;
    int tileWidth = 0, tileHeight = 0;
    int margin = 0, spacing = 0;
    int tileCount = 0, columns = 0;
    std::string image; // path as opened (relative to the working folder)
    int imageWidth = 0, imageHeight = 0;
    bool hasTrans = false;
    uint32_t trans = 0;  // 0xRRGGBB drawn as transparent
    bool images = false; // a collection of separate images: not importable
    int offsetX = 0, offsetY = 0;
    Properties properties;
    std::map<int, Properties> tileProperties;
    std::map<int, std::vector<Frame>> animations;
};

struct TileLayer {
    std::string name;
    // Cells, row by row; for an infinite map, the union of the chunks from
    // (originX, originY) in tiles.
    int width = 0, height = 0;
    int64_t originX = 0, originY = 0;
    std::vector<uint32_t> gids;
    bool visible = true;
    double offsetX = 0, offsetY = 0;
    double parallaxX = 1, parallaxY = 1;
    bool repeatX = false, repeatY = false;
    Properties properties;
};

struct Map {
    std::string file;
    int width = 0, height = 0; // tiles (finite maps)
    int tileWidth = 0, tileHeight = 0;
    bool infinite = false;
    bool hasBackground = false;
    uint32_t background = 0; // 0xRRGGBB
    Properties properties;
    std::vector<TileSet> tileSets;    // by first GID, ascending
    std::vector<TileLayer> layers;    // in drawing order, back first
    std::vector<std::string> skipped; // one line each, for the warnings
};

// Files larger than this are refused before they are read.
constexpr long long MaxMapFileBytes = 64ll << 20;
// Sizes in tiles a map, layer or chunk may claim; the level limits apply on
// top when the level is built.
constexpr long long MaxEdgeTiles = 1ll << 26;
// Tiles in one tile set: a cell holds a 16-bit tile index, 0xFFFF for none.
constexpr int MaxTileSetTiles = 0xFFFF;

bool ParseTiledMap(std::string const &path, Map *map, Problem *problem);

} // namespace dgtool::tiled
