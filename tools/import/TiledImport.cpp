/*
 * Turns a parsed Tiled map into the engine's tile sets and one level, then writes them. ConvertMap
 * cuts each grid tile set image into RGBA tiles and gives every set an ID. It rewrites animations
 * so each sequence starts on its own tile, splits every Tiled layer into one engine layer per tile
 * set it uses, and places the layers on a frame covering the whole map. It then picks the primary
 * layer, adds a background-colour layer when the map has one, and builds the tile sets and level
 * in memory. WriteImport saves what ConvertMap left in Imported, so it needs a successful
 * ConvertMap first.
 */
#include "import/TiledImport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ToolCommon.h"
#include "base/internal/DGSaveFile.h"

namespace dgtool::tiled {
namespace {

// Records where and why the import failed, and returns false so callers can write return
// Fail(...).
bool Fail(Problem *problem, std::string const &file, std::string const &cause) {
    problem->file = file;
    problem->cause = cause;
    return false;
}

std::string Quote(std::string const &name) {
    return "'" + name + "'";
}

// Plural(1, "tile", "tiles") gives "1 tile" and Plural(3, ...) gives "3 tiles".
std::string Plural(long long n, char const *one, char const *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// %g gives a short form for messages: 0.5 gives "0.5" and 1000000 gives "1e+06".
std::string Real(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Copies the property's text when present; *value is left untouched when the property is absent.
bool Property(Properties const &p, char const *name, std::string *value) {
    auto it = p.find(name);
    if (it == p.end()) return false;
    *value = it->second;
    return true;
}

// A bool property: true/false (or 1/0); absent gives fallback.
bool BoolProperty(Properties const &p, char const *name, bool fallback) {
    std::string v;
    if (!Property(p, name, &v)) return fallback;
    // Any present value other than exactly "true" or "1", such as "True" or "yes", gives false,
    // not the fallback.
    return v == "true" || v == "1";
}

// An absent property succeeds and leaves *value unchanged, so the caller's initial value acts as
// the default. The text must be a base-10 whole number with nothing after it, so "12px" fails, and
// it must lie in the inclusive range low..high.
bool IntProperty(Properties const &p, char const *name, long long low, long long high, int *value,
                 std::string const &file, std::string const &owner, Problem *problem) {
    std::string v;
    if (!Property(p, name, &v)) return true;
    char *end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end || n < low || n > high)
        return Fail(problem, file,
                    owner + ": property " + name + " must be a whole number from " +
                        std::to_string(low) + " to " + std::to_string(high) + ", not \"" + v +
                        "\"");
    *value = int(n);
    return true;
}

// Working state for one Tiled tile set while it is converted. It is usable once its image is cut;
// image collections stay unusable. id stays -1 until dg2d.id or automatic numbering sets it.
// Tiles, solidity and anims grow as animation copies and a background tile are appended.
struct SetWork {
    TileSet const *src = nullptr;
    bool usable = false;
    int id = -1;
    int tileWidth = 0, tileHeight = 0;
    uint32_t transparent = 0;                            // 0xRRGGBB
    std::vector<std::vector<uint8_t>> tiles;             // RGBA, engine order
    // Indexed by Tiled tile; identity at first, then redirected by animations.
    std::vector<int> cellTile;                           // Tiled tile -> engine tile shown in cells
    std::vector<std::vector<std::pair<int, int>>> anims; // (engine tile, delay ms)
    std::vector<int> solidity;                           // per engine tile, -1 for none
    int backgroundTile = -1;
    // Set when any cell or the background layer draws from this set.
    bool used = false;
};

// Cuts a tile set's image on its grid into RGBA tiles.
bool CutTiles(TileSet const &ts, SetWork *w, std::vector<std::string> *warnings, Problem *problem) {
    std::string error;
    Image im;
    if (!LoadImage(ts.image, &im, &error)) return Fail(problem, ts.image, error);
    // Tiles smaller than 4x4 pixels are refused before any cutting.
    if (ts.tileWidth < 4 || ts.tileHeight < 4)
        return Fail(problem, ts.file,
                    "tile set " + Quote(ts.name) + " has tiles of " + std::to_string(ts.tileWidth) +
                        "x" + std::to_string(ts.tileHeight) +
                        " pixels; tile set files hold tiles of at least 4x4");
    long long tw = ts.tileWidth, th = ts.tileHeight;
    long long usableW = im.width - 2ll * ts.margin, usableH = im.height - 2ll * ts.margin;
    // Adding the spacing once accounts for the gap the last column lacks. For example, a 100-pixel
    // image with margin 1, spacing 2 and 16-pixel tiles gives usableW 98 and cols (98+2)/18 = 5,
    // since six tiles would need 106 pixels.
    long long cols = usableW < tw ? 0 : (usableW + ts.spacing) / (tw + ts.spacing);
    long long rows = usableH < th ? 0 : (usableH + ts.spacing) / (th + ts.spacing);
    // Tiled's tile count is used when given, else the whole grid; it must be at least 1 and fit in
    // the grid.
    long long count = ts.tileCount > 0 ? ts.tileCount : cols * rows;
    if (count < 1 || count > cols * rows)
        return Fail(problem, ts.image,
                    std::to_string(im.width) + "x" + std::to_string(im.height) + " pixels hold " +
                        Plural(cols * rows, "tile", "tiles") + " of " + std::to_string(tw) + "x" +
                        std::to_string(th) + " (margin " + std::to_string(ts.margin) +
                        ", spacing " + std::to_string(ts.spacing) + "); tile set " +
                        Quote(ts.name) + " needs " + std::to_string(std::max(count, 1ll)));
    if (count > MaxTileSetTiles)
        return Fail(problem, ts.file,
                    "tile set " + Quote(ts.name) + " has more than " +
                        std::to_string(MaxTileSetTiles) + " tiles");
    // One byte per pixel means palette indices, and four means RGBA; any other size is read as
    // opaque RGB.
    int bpp = im.bitsPerPixel / 8;
    long long partial = 0;
    w->tiles.resize(size_t(count));
    for (long long t = 0; t < count; t++) {
        // Tiles are numbered row by row: with 5 columns, tile 7 sits in column 2 of row 1.
        long long x0 = ts.margin + (t % cols) * (tw + ts.spacing);
        long long y0 = ts.margin + (t / cols) * (th + ts.spacing);
        std::vector<uint8_t> &px = w->tiles[size_t(t)];
        px.resize(size_t(tw * th * 4));
        for (long long y = 0; y < th; y++)
            for (long long x = 0; x < tw; x++) {
                unsigned char const *s =
                    im.pixels.data() + (size_t(y0 + y) * size_t(im.width) + size_t(x0 + x)) * bpp;
                // A palette entry holds 3 bytes of RGB.
                unsigned char const *rgb = bpp == 1 ? im.palette.data() + 3 * s[0] : s;
                uint8_t *d = px.data() + size_t(y * tw + x) * 4;
                d[0] = rgb[0];
                d[1] = rgb[1];
                d[2] = rgb[2];
                d[3] = bpp == 4 ? s[3] : 255;
                uint32_t c = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
                // The colour key matches on RGB alone and makes the pixel fully clear.
                if (ts.hasTrans && c == ts.trans) d[3] = 0;
                // Counts pixels that are neither fully opaque nor fully clear, for a single
                // warning per set.
                if (d[3] != 0 && d[3] != 255) partial++;
            }
    }
    if (partial)
        warnings->push_back("tile set " + Quote(ts.name) + ": " +
                            Plural(partial, "pixel is", "pixels are") +
                            " partly transparent; the software mode draws them opaque (the "
                            "alpha masks keep their opacity)");
    w->tileWidth = int(tw);
    w->tileHeight = int(th);
    return true;
}

// A colour no opaque pixel of the set has, for the transparent value.
uint32_t UnusedColour(SetWork const &w, uint32_t extra, bool hasExtra) {
    std::unordered_set<uint32_t> used;
    for (auto const &px : w.tiles)
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i + 3])
                used.insert(uint32_t(px[i]) << 16 | uint32_t(px[i + 1]) << 8 | px[i + 2]);
    if (hasExtra) used.insert(extra);
    for (uint32_t c : {0xFF00FFu, 0x00FF00u, 0x00FFFFu})
        if (!used.count(c)) return c;
    for (uint32_t c = 0xFE00FEu;; c = (c + 0x010101u) & 0xFFFFFFu)
        if (!used.count(c)) return c;
}

// The engine's tile set file for one Tiled set: RGB or palette indices,
// transparent pixels as the transparent value, opacity into alpha masks.
bool BuildTileSet(SetWork const &w, int depth, TSClass *set, std::vector<std::string> *warnings,
                  Problem *problem) {
    TileSet const &ts = *w.src;
    int tw = w.tileWidth, th = w.tileHeight;
    size_t n = size_t(tw) * size_t(th);
    // Creates an empty set with the given ID, tile size and depth; depth 8 takes the palette
    // branch, and any other depth is written as 3-byte RGB.
    if (!set->New(w.id, tw, th, depth))
        return Fail(problem, ts.file, "cannot make a tile set of these tiles");
    std::vector<unsigned char> palette;
    int paletteSize = 0;
    // The palette comes from ReduceColours over every opaque pixel of the set, laid out as one
    // strip, with the transparent colour passed in reserved.
    if (depth == 8) {
        // One strip of every opaque pixel; the transparent colour keeps entry 0.
        std::vector<unsigned char> strip;
        for (auto const &px : w.tiles)
            for (size_t i = 0; i < n; i++)
                if (px[4 * i + 3])
                    strip.insert(strip.end(), px.data() + 4 * i, px.data() + 4 * i + 3);
        // A set with no opaque pixel still gives ReduceColours one pixel, the transparent colour.
        if (strip.empty())
            strip = {uint8_t(w.transparent >> 16), uint8_t(w.transparent >> 8),
                     uint8_t(w.transparent)};
        DTVector<DReduceImage> images(1);
        DTVector<unsigned int> reserved(1);
        DReduceImage whole;
        whole.pixels = strip.data();
        whole.width = int(strip.size() / 3);
        whole.height = 1;
        whole.bitsPerPixel = 24;
        images.Add(whole);
        reserved.Add(w.transparent);
        // keepLists: the lists live here, not on the heap.
        std::unique_ptr<unsigned char[]> reduced(ReduceColours(
            &images, &reserved, nullptr, true, DReduceProgressFunc(), 1, 1, 1, &paletteSize));
        if (!reduced)
            return Fail(problem, ts.image,
                        "cannot reduce the colours of tile set " + Quote(ts.name) + " to 8 bits");
        // The reduced palette holds paletteSize entries of 3 bytes; they are copied into the set's
        // own palette.
        palette.assign(reduced.get(), reduced.get() + 3 * paletteSize);
        std::memcpy(set->GetTiles()->GetPalette(), palette.data(), palette.size());
        // In 8-bit sets the transparent value is palette entry 0.
        set->GetHeader()->ChangeTransparentValue(0);
    } else {
        // In RGB sets the transparent value is the colour itself.
        set->GetHeader()->ChangeTransparentValue(int(w.transparent));
    }
    // Opaque pixels never take the transparent entry, even when it is nearest.
    std::unordered_map<uint32_t, uint8_t> nearest;
    // Results are cached per colour. The search covers entries 1 to paletteSize-1 (the +3 skips
    // entry 0), and the +1 maps its result back. For example, a result of 3 becomes entry 4. With
    // only entry 0 in the palette, 0 is used.
    auto index = [&](uint32_t c) {
        auto it = nearest.find(c);
        if (it != nearest.end()) return it->second;
        int best = NearestEntry(palette.data() + 3, paletteSize - 1, c) + 1;
        if (paletteSize == 1) best = 0;
        return nearest[c] = uint8_t(best);
    };
    // The buffers are reused for every tile and hold 1 byte per pixel at depth 8, else 3.
    std::vector<unsigned char> graphic(n * size_t(depth / 8)), alpha(n);
    for (size_t t = 0; t < w.tiles.size(); t++) {
        std::vector<uint8_t> const &px = w.tiles[t];
        for (size_t i = 0; i < n; i++) {
            uint8_t const *p = px.data() + 4 * i;
            bool clear = p[3] == 0;
            uint32_t c = clear ? w.transparent : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (depth == 8) {
                graphic[i] = clear ? 0 : index(c);
            } else {
                graphic[3 * i] = uint8_t(c >> 16);
                graphic[3 * i + 1] = uint8_t(c >> 8);
                graphic[3 * i + 2] = uint8_t(c);
            }
            // The alpha mask stores 255 minus opacity: an opaque pixel gives 0 and a fully clear
            // one gives 255.
            alpha[i] = uint8_t(255 - p[3]);
        }
        int solidity = w.solidity[t];
        // A solidity of -1 gives no mask; 0 to 9 picks the set's standard mask.
        unsigned char const *mask = solidity >= 0 ? set->GetStandardMask(solidity) : nullptr;
        TSTileClass *first = set->GetTiles()->GetTile(0);
        // Tile 0 is written into the tile already at index 0 of the set; every later tile is
        // appended with Add.
        bool ok = t == 0 ? first->ChangeGraphicData(graphic.data()) &&
                               first->ChangeAlphaMask(alpha.data()) &&
                               (!mask || first->ChangeSolidityMask(mask))
                         : set->GetTiles()->Add(graphic.data(), alpha.data(),
                                                const_cast<unsigned char *>(mask), -1);
        if (!ok) return Fail(problem, ts.file, "out of memory");
    }
    // Each multi-frame sequence becomes one animation set. Its first two frames are set with
    // GetAnimTile(0) and GetAnimTile(1), and any further frames are appended with Add.
    for (auto const &frames : w.anims) {
        TSAnimSetClass *a = set->GetAnimSets()->Add();
        if (!a) return Fail(problem, ts.file, "out of memory");
        for (size_t k = 0; k < frames.size(); k++) {
            if (k < 2) {
                if (!a->GetAnimTile(int(k))->Set(frames[k].first, frames[k].second))
                    return Fail(problem, ts.file, "invalid animation frame");
            } else if (!a->Add(frames[k].first, frames[k].second)) {
                return Fail(problem, ts.file, "out of memory");
            }
        }
    }
    (void)warnings;
    return true;
}

std::string FileName(std::string const &name, int id) {
    std::string s;
    for (char c : name)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (s.empty() || s.find_first_not_of('_') == std::string::npos)
        s = "tileset" + std::to_string(id);
    return s;
}

// One engine layer: a Tiled layer's cells of one tile set.
struct LayerWork {
    TileLayer const *src = nullptr;
    int set = -1;                // index into the sets
    // Each cell holds the engine tile in its upper 16 bits and mirror flags below; NoTile marks an
    // empty cell.
    std::vector<uint32_t> cells; // engine cells, src's grid
    bool background = false;
};

} // namespace

bool ConvertMap(Map const &map, ImportOptions const &options, Imported *out, Problem *problem) {
    *out = Imported();
    std::vector<std::string> &warnings = out->warnings;
    for (std::string const &s : map.skipped)
        warnings.push_back(s);
    if (map.layers.empty()) return Fail(problem, map.file, "the map has no tile layers");

    // The level ID defaults to 1 unless the map's dg2d.id property gives 0 to 0x7FFFFFFF.
    int levelID = 1;
    if (!IntProperty(map.properties, "dg2d.id", 0, 0x7FFFFFFF, &levelID, map.file, "the map",
                     problem))
        return false;

    // Tile sets: cut, with their IDs.
    std::vector<SetWork> sets(map.tileSets.size());
    // Holds IDs taken so far, first the explicit dg2d.id values, then the automatic ones.
    std::set<int> ids;
    for (size_t s = 0; s < sets.size(); s++) {
        TileSet const &ts = map.tileSets[s];
        SetWork &w = sets[s];
        w.src = &ts;
        // Image collections stay unusable; cells that use them are counted as dropped rather than
        // failing.
        if (ts.images) {
            warnings.push_back("tile set " + Quote(ts.name) +
                               ": a collection of images, not one image cut on a grid; skipped");
            continue;
        }
        if (ts.offsetX || ts.offsetY)
            warnings.push_back("tile set " + Quote(ts.name) +
                               ": its drawing offset is not supported and left out");
        if (!IntProperty(ts.properties, "dg2d.id", 0, 0x7FFFFFFF, &w.id, ts.file,
                         "tile set " + Quote(ts.name), problem))
            return false;
        // Only explicitly given IDs can clash here; w.id stays -1 when the property is absent.
        if (w.id >= 0 && !ids.insert(w.id).second)
            return Fail(problem, ts.file,
                        "tile set " + Quote(ts.name) + ": dg2d.id " + std::to_string(w.id) +
                            " is used by another tile set of the map");
        if (!CutTiles(ts, &w, &warnings, problem)) return false;
        w.usable = true;
        w.cellTile.resize(w.tiles.size());
        w.solidity.assign(w.tiles.size(), -1);
        for (size_t t = 0; t < w.tiles.size(); t++)
            w.cellTile[t] = int(t);
        for (auto const &[tile, props] : ts.tileProperties) {
            int v = -1;
            if (!IntProperty(props, "dg2d.solidity", 0, 9, &v, ts.file,
                             "tile set " + Quote(ts.name) + ", tile " + std::to_string(tile),
                             problem))
                return false;
            // Per-tile solidity from dg2d.solidity, 0 to 9. Tile numbers beyond the cut tiles are
            // ignored.
            if (v >= 0 && tile < int(w.tiles.size())) w.solidity[size_t(tile)] = v;
        }
    }
    // Sets without dg2d.id take the smallest free positive ID, in set order. With explicit IDs {1,
    // 3}, the next two sets get 2 and then 4.
    for (SetWork &w : sets)
        if (w.usable && w.id < 0) {
            int id = 1;
            while (ids.count(id))
                id++;
            w.id = id;
            ids.insert(id);
        }

    // Animations: the engine animates the tile a sequence starts with, so a
    // Tiled tile whose first frame shows another tile gets a copy of that
    // frame to start its own sequence, and its cells show the copy.
    for (SetWork &w : sets) {
        if (!w.usable) continue;
        // cut counts only image tiles, so frames may not refer to copies made for other
        // animations.
        int cut = int(w.tiles.size());
        for (auto const &[tile, frames] : w.src->animations) {
            std::string what = "tile set " + Quote(w.src->name) + ", tile " + std::to_string(tile);
            bool inside = tile < cut;
            for (Frame const &f : frames)
                inside = inside && f.tile < cut;
            if (!inside)
                return Fail(problem, w.src->file,
                            what + ": its animation names a tile beyond the " +
                                std::to_string(cut) + " the image holds");
            // A single frame is no animation; the tile's cells simply show that frame's tile.
            if (frames.size() == 1) {
                w.cellTile[size_t(tile)] = frames[0].tile;
                continue;
            }
            int first = frames[0].tile;
            // When a sequence starts on another tile, that tile is copied with its solidity, and
            // the copy starts the sequence; the set's tile limit is checked first.
            if (first != tile) {
                if (w.tiles.size() >= size_t(MaxTileSetTiles))
                    return Fail(problem, w.src->file, what + ": too many tiles for its animation");
                w.tiles.push_back(w.tiles[size_t(first)]);
                w.solidity.push_back(w.solidity[size_t(first)]);
                first = int(w.tiles.size()) - 1;
            }
            w.cellTile[size_t(tile)] = first;
            std::vector<std::pair<int, int>> seq;
            bool zero = false;
            for (size_t k = 0; k < frames.size(); k++) {
                zero = zero || frames[k].duration < 1;
                // A frame lasting under 1 ms is raised to 1 ms, and one warning is given per tile.
                seq.push_back({k == 0 ? first : frames[k].tile, std::max(1, frames[k].duration)});
            }
            if (zero) warnings.push_back(what + ": animation frames of 0 ms last 1 ms");
            w.anims.push_back(std::move(seq));
        }
    }

    // Cells: each Tiled layer gives one engine layer per tile set it uses.
    std::vector<LayerWork> layers; // back first, as in Tiled
    long long diagonal = 0, hex = 0;
    std::map<std::string, long long> dropped;
    for (TileLayer const &tl : map.layers) {
        // Keyed by set index, so one Tiled layer's engine layers follow tile set order.
        std::map<int, LayerWork> bySet;
        for (size_t i = 0; i < tl.gids.size(); i++) {
            uint32_t gid = tl.gids[i];
            // GidMask strips the flag bits, and a GID of 0 is an empty cell.
            uint32_t g = gid & GidMask;
            if (!g) continue;
            int s = -1;
            // Takes the last set whose firstGid is at most g, stopping at the first larger one, so
            // it relies on tile sets ordered by firstGid. With firstGids 1, 65 and 129, GID 70
            // falls in the second set as tile 5.
            for (size_t k = 0; k < map.tileSets.size() && map.tileSets[k].firstGid <= g; k++)
                s = int(k);
            // Image collections are exempt from the range check, since their cellTile stays empty;
            // their cells are dropped below. Positions in the message add the layer's origin.
            if (s < 0 || (!map.tileSets[size_t(s)].images && g - map.tileSets[size_t(s)].firstGid >=
                                                                 sets[size_t(s)].cellTile.size())) {
                size_t c = tl.width ? i % size_t(tl.width) : 0,
                       r = tl.width ? i / size_t(tl.width) : 0;
                return Fail(problem, map.file,
                            "layer " + Quote(tl.name) + ": the cell at column " +
                                std::to_string(tl.originX + (long long)c) + ", row " +
                                std::to_string(tl.originY + (long long)r) + " has GID " +
                                std::to_string(g) + ", outside every tile set");
            }
            SetWork &w = sets[size_t(s)];
            if (!w.usable) {
                dropped[tl.name]++;
                continue;
            }
            // Every set drawn on the map must use the map's tile size.
            if (w.tileWidth != map.tileWidth || w.tileHeight != map.tileHeight)
                return Fail(problem, map.file,
                            "layer " + Quote(tl.name) + " uses tile set " + Quote(w.src->name) +
                                " of " + std::to_string(w.tileWidth) + "x" +
                                std::to_string(w.tileHeight) + " tiles on the map's grid of " +
                                std::to_string(map.tileWidth) + "x" +
                                std::to_string(map.tileHeight) +
                                "; a level layer draws its tiles on their own grid");
            LayerWork &lw = bySet[s];
            if (lw.cells.empty()) {
                lw.src = &tl;
                lw.set = s;
                // A new engine layer starts fully empty, on the Tiled layer's grid.
                lw.cells.assign(tl.gids.size(), DLayer::NoTile << 16);
            }
            // Diagonal and hexagonal flags are only counted for warnings; horizontal and vertical
            // flips become mirror bits.
            if (gid & FlipD) diagonal++;
            if (gid & FlipHex) hex++;
            unsigned int flags = ((gid & FlipH) ? 1u << DTileMirrorX : 0u) |
                                 ((gid & FlipV) ? 1u << DTileMirrorY : 0u);
            lw.cells[i] = unsigned(w.cellTile[g - map.tileSets[size_t(s)].firstGid]) << 16 | flags;
            w.used = true;
        }
        // A layer with no cells still yields one engine layer, named to the first usable set.
        if (bySet.empty()) {
            // An empty layer still takes its place (and a tile set to name).
            LayerWork lw;
            lw.src = &tl;
            for (size_t s = 0; s < sets.size() && lw.set < 0; s++)
                if (sets[s].usable) lw.set = int(s);
            if (lw.set < 0)
                return Fail(problem, map.file, "the map has no tile set that can be imported");
            lw.cells.assign(tl.gids.size(), DLayer::NoTile << 16);
            layers.push_back(std::move(lw));
            continue;
        }
        if (bySet.size() > 1)
            warnings.push_back("layer " + Quote(tl.name) + " uses " +
                               Plural(long(bySet.size()), "tile set", "tile sets") +
                               ": one level layer each (a level layer draws from one tile set)");
        for (auto &[s, lw] : bySet)
            layers.push_back(std::move(lw));
    }
    if (diagonal)
        warnings.push_back(Plural(diagonal, "cell is", "cells are") +
                           " flipped diagonally, which level cells cannot be; drawn without it");
    if (hex)
        warnings.push_back(Plural(hex, "cell has", "cells have") +
                           " a hexagonal rotation; dropped");
    for (auto const &[name, n] : dropped)
        warnings.push_back("layer " + Quote(name) + ": " + Plural(n, "cell", "cells") +
                           " of a skipped tile set dropped");

    // The frame Tiled draws: the map with every layer at its offset.
    long long fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0;
    bool any = false;
    auto extend = [&](long long x0, long long y0, long long x1, long long y1) {
        // The first rectangle starts the union.
        if (!any) fx0 = x0, fy0 = y0, fx1 = x1, fy1 = y1;
        fx0 = std::min(fx0, x0), fy0 = std::min(fy0, y0);
        fx1 = std::max(fx1, x1), fy1 = std::max(fy1, y1);
        any = true;
    };
    long long tw = map.tileWidth, th = map.tileHeight;
    if (!map.infinite) extend(0, 0, map.width * tw, map.height * th);
    for (TileLayer const &tl : map.layers) {
        if (!tl.width || !tl.height) continue;
        long long x0 = tl.originX * tw + std::llround(tl.offsetX);
        long long y0 = tl.originY * th + std::llround(tl.offsetY);
        extend(x0, y0, x0 + tl.width * tw, y0 + tl.height * th);
    }
    // With nothing to cover, the frame is one tile.
    if (!any) extend(0, 0, tw, th);
    // Rounds up to whole tiles.
    long long frameCols = (fx1 - fx0 + tw - 1) / tw, frameRows = (fy1 - fy0 + th - 1) / th;

    // Engine layers, front first: the frame's grid with the layer's cells at
    // their place. Whole tiles of an offset move the cells; the rest is the
    // layer's relative offset. The software mode repeats a layer's tiles past
    // its edges, so a layer that does not wrap gets the whole frame, and a
    // column or row to spare when part of a tile is left over.
    struct Placed {
        LayerWork const *work;
        long long width, height, shiftX, shiftY;
        int relX, relY;
        bool wrapX, wrapY;
    };
    std::vector<Placed> placed;
    unsigned long long total = 0;
    std::set<std::string> fractional;
    // Walks the layers in reverse, so placed[0] is the front-most layer.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        TileLayer const &tl = *it->src;
        Placed p{&*it, tl.width, tl.height, 0, 0, 0, 0, false, false};
        bool wrap = BoolProperty(tl.properties, "dg2d.wrap", false);
        // dg2d.wrapx and dg2d.wrapy override dg2d.wrap, which overrides Tiled's repeat setting.
        p.wrapX = BoolProperty(tl.properties, "dg2d.wrapx", wrap || tl.repeatX);
        p.wrapY = BoolProperty(tl.properties, "dg2d.wrapy", wrap || tl.repeatY);
        if (tl.offsetX != std::round(tl.offsetX) || tl.offsetY != std::round(tl.offsetY))
            fractional.insert(tl.name);
        // The layer's left edge in pixels, measured from the frame's left edge.
        long long qx = tl.originX * tw + std::llround(tl.offsetX) - fx0;
        long long qy = tl.originY * th + std::llround(tl.offsetY) - fy0;
        if (p.wrapX) {
            long long pw = std::max(1ll, tl.width * tw);
            // A wrapping layer keeps its own size, and the offset is taken modulo its pixel width
            // into 0..pw-1. For example, qx 40 with pw 160 gives relX 120.
            p.relX = int(((-qx) % pw + pw) % pw);
        } else {
            // Rounds qx up to whole tiles. For example, qx 40 with 16-pixel tiles gives k 3 and
            // relX 8, so cells move 3 tiles right and 8 pixels remain.
            long long k = (qx + tw - 1) / tw; // qx >= 0 inside the frame
            p.shiftX = k;
            p.relX = int(k * tw - qx);
            // Covers the frame plus the leftover pixels. With a leftover, it also covers the
            // layer's shifted cells, so the extra column can hold them.
            p.width = std::max(frameCols, (p.relX + (fx1 - fx0) + tw - 1) / tw);
            if (p.relX) p.width = std::max(p.width, k + tl.width);
        }
        if (p.wrapY) {
            long long ph = std::max(1ll, tl.height * th);
            p.relY = int(((-qy) % ph + ph) % ph);
        } else {
            long long k = (qy + th - 1) / th;
            p.shiftY = k;
            p.relY = int(k * th - qy);
            p.height = std::max(frameRows, (p.relY + (fy1 - fy0) + th - 1) / th);
            if (p.relY) p.height = std::max(p.height, k + tl.height);
        }
        // Every engine layer has at least one cell each way.
        p.width = std::max(1ll, p.width);
        p.height = std::max(1ll, p.height);
        unsigned long long cells = (unsigned long long)p.width * (unsigned long long)p.height;
        if (cells > DLayer::MaxCells || (unsigned long long)p.height > DLayer::MaxCells)
            return Fail(problem, map.file,
                        "layer " + Quote(tl.name) + " needs " + std::to_string(p.width) + " x " +
                            std::to_string(p.height) + " cells, beyond the level limit of " +
                            std::to_string(DLayer::MaxCells) + " cells per layer");
        // The total adds each layer's height to its cells and is checked against the level-wide
        // limit as it grows.
        total += cells + (unsigned long long)p.height;
        if (total > DLayers::MaxTotalCells)
            return Fail(problem, map.file,
                        "the layers need more than the level limit of " +
                            std::to_string(DLayers::MaxTotalCells) + " cells in all");
        placed.push_back(p);
    }
    for (std::string const &name : fractional)
        warnings.push_back("layer " + Quote(name) +
                           ": offsets are kept in whole pixels; the fraction is rounded");

    // The primary layer follows the camera 1:1: the one marked dg2d.primary,
    // else the front-most shown layer that moves with the map.
    int primary = -1;
    for (size_t i = 0; i < placed.size(); i++)
        if (BoolProperty(placed[i].work->src->properties, "dg2d.primary", false)) {
            primary = int(i);
            break;
        }
    // First pass: front-most visible layer with parallax 1 on both axes. Second pass: the same
    // without the visibility test. Failing both, layer 0 is used with a warning.
    for (int visible = 1; visible >= 0 && primary < 0; visible--)
        for (size_t i = 0; i < placed.size() && primary < 0; i++) {
            TileLayer const &tl = *placed[i].work->src;
            if (tl.parallaxX == 1 && tl.parallaxY == 1 && tl.visible >= bool(visible))
                primary = int(i);
        }
    if (primary < 0) {
        primary = 0;
        warnings.push_back("layer " + Quote(placed[0].work->src->name) +
                           " becomes the primary layer, which follows the camera 1:1 whatever "
                           "its parallax factor");
    }

    // The map's background colour: a 1 x 1 layer at the back, fixed and
    // wrapping, of one opaque tile added to the back-most layer's tile set.
    int backgroundSet = -1;
    if (map.hasBackground) {
        // placed.back() is the back-most layer, so the background tile joins that layer's set, and
        // the background layer itself is added after every placed layer.
        backgroundSet = placed.back().work->set;
        SetWork &w = sets[size_t(backgroundSet)];
        if (w.tiles.size() >= size_t(MaxTileSetTiles))
            return Fail(problem, w.src->file, "no room for the background colour's tile");
        std::vector<uint8_t> px(size_t(w.tileWidth) * size_t(w.tileHeight) * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = uint8_t(map.background >> 16);
            px[i + 1] = uint8_t(map.background >> 8);
            px[i + 2] = uint8_t(map.background);
            px[i + 3] = 255;
        }
        w.tiles.push_back(px);
        w.solidity.push_back(-1);
        w.backgroundTile = int(w.tiles.size()) - 1;
        w.used = true;
    }

    // Tile set files.
    std::string dir = options.tileSetsDir;
    // With no tile set folder given, tile sets go beside the level, or in "." when its path has no
    // folder.
    if (dir.empty()) {
        std::filesystem::path parent = std::filesystem::path(options.level).parent_path();
        dir = parent.empty() ? "." : parent.string();
    }
    std::vector<int> outIndex(sets.size(), -1);
    std::set<std::string> names;
    for (size_t s = 0; s < sets.size(); s++) {
        SetWork &w = sets[s];
        if (!w.usable) continue;
        // The set's Tiled transparent colour is used if given. Otherwise an unused colour is
        // picked, also avoiding the map background when this set holds the background tile.
        w.transparent = w.src->hasTrans ? w.src->trans
                                        : UnusedColour(w, map.background, int(s) == backgroundSet);
        ImportedTileSet its;
        its.name = w.src->name;
        its.id = w.id;
        std::string stem = FileName(w.src->name, w.id);
        // Repeated names get -2, -3 and so on: two sets named "walls" give walls.dts and
        // walls-2.dts.
        for (int k = 2; !names.insert(stem).second; k++)
            stem = FileName(w.src->name, w.id) + "-" + std::to_string(k);
        its.path = (std::filesystem::path(dir) / (stem + ".dts")).string();
        its.set = std::make_unique<TSClass>();
        if (!BuildTileSet(w, options.depth, its.set.get(), &warnings, problem)) return false;
        outIndex[s] = int(out->tileSets.size());
        std::string note = "tile set " + Quote(w.src->name) + " -> " + its.path + " (ID " +
                           std::to_string(w.id) + ", " +
                           Plural(its.set->GetTiles()->GetNumTiles(), "tile", "tiles");
        if (!w.anims.empty())
            note += ", " + Plural(long(w.anims.size()), "animation", "animations");
        if (w.backgroundTile >= 0)
            note += ", tile " + std::to_string(w.backgroundTile) + " the background colour";
        out->notes.push_back(note + ")");
        out->tileSets.push_back(std::move(its));
    }

    // The level.
    auto level = std::make_unique<DLevel>();
    // The level lists every built tile set with its tile count.
    for (ImportedTileSet const &its : out->tileSets)
        level->AddTileSet(DTileSetInfo(its.id, its.set->GetTiles()->GetNumTiles()));
    size_t count = placed.size() + (map.hasBackground ? 1 : 0);
    auto idOf = [&](int set) { return sets[size_t(set)].id; };
    // New makes layer 0 from the front-most placed layer's size and set; the loop then configures
    // it in place and adds the rest.
    if (!level->New(levelID, idOf(placed[0].work->set), unsigned(placed[0].width),
                    unsigned(placed[0].height), 1))
        return Fail(problem, map.file, "cannot make the level");
    for (size_t i = 0; i < count; i++) {
        bool bg = i == placed.size();
        int setIndex = bg ? backgroundSet : placed[i].work->set;
        unsigned width = bg ? 1 : unsigned(placed[i].width);
        unsigned height = bg ? 1 : unsigned(placed[i].height);
        DPoint rel{0, 0}, speed{0, 0};
        int stx = DLayerScrollFixed, sty = DLayerScrollFixed;
        if (!bg) {
            Placed const &p = placed[i];
            TileLayer const &tl = *p.work->src;
            rel = DPoint{float(p.relX), float(p.relY)};
            // Parallax: the camera times the factor, in thousandths.
            auto axis = [&](double f, int *type, float *k, char const *name) {
                if (int(i) == primary) {
                    if (f != 1)
                        warnings.push_back("layer " + Quote(tl.name) + ": parallax " + name + " " +
                                           Real(f) + " ignored on the primary layer");
                    return;
                }
                if (f == 0) return;
                double thousandths = f * 1000;
                double whole = std::round(thousandths);
                if (std::fabs(thousandths - whole) > 1e-6 || std::fabs(whole) > 1e9)
                    warnings.push_back("layer " + Quote(tl.name) + ": parallax " + name + " " +
                                       Real(f) + " is kept to thousandths (" + Real(whole / 1000) +
                                       ")");
                *type = DLayerScrollConstant;
                *k = float(std::clamp(whole, -1e9, 1e9));
            };
            axis(tl.parallaxX, &stx, &speed.x, "x");
            axis(tl.parallaxY, &sty, &speed.y, "y");
        }
        DLayer *layer = nullptr;
        if (i == 0) {
            layer = level->GetLayers()->GetLayer(0);
            layer->ChangeScrollTypeX(stx);
            layer->ChangeScrollTypeY(sty);
            layer->ChangeRelativeOffset(rel);
            layer->ChangeConstantScroll(speed);
        } else {
            if (!level->GetLayers()->Add(int(i), width, height, idOf(setIndex), stx, sty, rel,
                                         speed))
                return Fail(problem, map.file, "out of memory for the level's layers");
            layer = level->GetLayers()->GetLayer(int(i));
        }
        unsigned int *map32 = layer->GetTileMap();
        unsigned int settings = 0;
        if (bg) {
            // The background layer is one cell of the background tile, drawn and opaque, fixed on
            // both axes and wrapping.
            map32[0] = unsigned(sets[size_t(backgroundSet)].backgroundTile) << 16;
            settings = DGLayerSettingDrawn | DGLayerSettingOpaque;
        } else {
            Placed const &p = placed[i];
            TileLayer const &tl = *p.work->src;
            for (long long r = 0; r < tl.height; r++)
                for (long long c = 0; c < tl.width; c++) {
                    unsigned int cell = p.work->cells[size_t(r * tl.width + c)];
                    // Empty cells are skipped, so those positions keep what New or Add put there.
                    if (cell >> 16 == DLayer::NoTile) continue;
                    // Cells move by the whole-tile shift into a grid p.width cells wide.
                    long long x = c + p.shiftX, y = r + p.shiftY;
                    map32[size_t(y * p.width + x)] = cell;
                }
            if (tl.visible) settings |= DGLayerSettingDrawn;
            if (BoolProperty(tl.properties, "dg2d.opaque", false)) settings |= DGLayerSettingOpaque;
            // Axes that do not wrap are flagged, so the layer's tiles are not repeated past its
            // edges.
            if (!p.wrapX) settings |= LayerSettingNoWrapX;
            if (!p.wrapY) settings |= LayerSettingNoWrapY;
        }
        unsigned int *block = new (std::nothrow) unsigned int[1];
        if (!block) return Fail(problem, map.file, "out of memory");
        block[0] = settings;
        layer->SetSettings(block);
    }
    // The primary index counts from the front, as placed does.
    level->GetHeader()->ChangePrimaryLayer(primary);
    out->notes.push_back("level -> " + options.level + " (ID " + std::to_string(levelID) + ", " +
                         Plural(long(count), "layer", "layers") + ", primary layer " +
                         std::to_string(primary) + " " +
                         Quote(placed[size_t(primary)].work->src->name) + ", " +
                         std::to_string(fx1 - fx0) + "x" + std::to_string(fy1 - fy0) + " pixels)");
    out->level = std::move(level);
    out->primaryLayer = primary;
    // The frame size is in pixels, taken from the union computed above.
    out->frameWidth = int(fx1 - fx0);
    out->frameHeight = int(fy1 - fy0);
    return true;
}

// Makes the tile set folder when one is given, then saves every tile set and finally the level.
// The level goes through SaveFile with Open, Write to its stream, then Commit. The first failing
// step stops the write and is reported against that file.
bool WriteImport(Imported &imported, ImportOptions const &options, Problem *problem) {
    if (!options.tileSetsDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.tileSetsDir, ec);
        if (ec)
            return Fail(problem, options.tileSetsDir, "cannot make the folder: " + ec.message());
    }
    for (ImportedTileSet &its : imported.tileSets) {
        std::string error;
        if (!SaveTileSetFile(its.path, *its.set, &error)) return Fail(problem, its.path, error);
    }
    dg::SaveFile save(options.level.c_str());
    if (!save.Open()) return Fail(problem, options.level, "cannot write: " + SystemReason());
    if (!imported.level->Write(save.Stream()))
        return Fail(problem, options.level, "cannot write the level: its data cannot be coded");
    if (!save.Commit()) return Fail(problem, options.level, "cannot write: " + SystemReason());
    return true;
}

} // namespace dgtool::tiled
