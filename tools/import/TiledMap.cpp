/*
 * Reads a Tiled map, in XML (.tmx) or JSON (.tmj) form, into a Map: its tile sets, its tile layers
 * as grids of GIDs, and notes on the features it skips. ParseTiledMap picks a reader by file
 * extension. Each reader parses values through helpers that check their ranges, and reads tile
 * sets either inline or from an external .tsx/.tsj file found beside the map. Groups are flattened
 * by passing an Inherited value down, so offsets and parallax build up along the way. Layer cells
 * are decoded whole for finite maps, or chunk by chunk and then assembled for infinite ones. Every
 * failure fills the Problem with a file and a cause and returns false; after a successful read,
 * the tile sets are sorted by first GID and duplicate starts are refused.
 */
#include "import/TiledMap.h"

#include <pugixml.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/internal/DGFileHandle.h"
#include "import/TiledData.h"

namespace dgtool::tiled {

// Declared before the anonymous namespace because XmlTileSet, which sits inside it, reads external
// .tsj/.json tile sets through this function, and the function is defined only near the end of the
// file.
bool ParseJsonTileSetFile(std::string const &path, TileSet *ts, Problem *problem);

namespace {

using Json = nlohmann::json;

// Records in *problem which file stopped the parse and why, then returns false, so that every
// check can end with `return Fail(...)`. problem must not be null, and each call replaces the text
// left by an earlier one.
bool Fail(Problem *problem, std::string const &file, std::string const &cause) {
    problem->file = file;
    problem->cause = cause;
    return false;
}

// Keeps everything up to and including the last '/': "maps/town.tmx" gives "maps/", and a bare
// "town.tmx" gives "". Only '/' counts as a separator.
std::string Folder(std::string const &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A file a map names, relative to the map's own folder.
std::string Beside(std::string const &from, std::string const &name) {
    // An empty name stays empty, and a name starting with '/' is taken as it is. Otherwise
    // "maps/town.tmx" with "tiles/ground.tsx" gives "maps/tiles/ground.tsx".
    if (name.empty() || name[0] == '/') return name;
    return Folder(from) + name;
}

// Only the characters of s are lowered before the compare, so tail must be written in lower case:
// "Town.TMX" matches ".tmx", but a tail of ".TMX" could never match.
bool EndsWith(std::string const &s, char const *tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// Finds the size by seeking to the end, and refuses a negative size or anything above
// MaxMapFileBytes before allocating. It then reads the whole file from the start in one fread, and
// a short read fails. The >> 20 shift states the limit in whole MiB.
bool ReadWhole(std::string const &path, std::string *text, Problem *problem) {
    dg::FileHandle f = dg::OpenFile(path.c_str(), "rb");
    if (!f) return Fail(problem, path, std::string("cannot open: ") + std::strerror(errno));
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return Fail(problem, path, "cannot read");
    long size = std::ftell(f.get());
    if (size < 0) return Fail(problem, path, "cannot read");
    if (size > MaxMapFileBytes)
        return Fail(problem, path, "larger than " + std::to_string(MaxMapFileBytes >> 20) + " MiB");
    std::rewind(f.get());
    // A zero-length file leaves text empty and skips the read, so it succeeds here; the XML or
    // JSON parser then rejects it.
    text->resize(size_t(size));
    if (size && std::fread(text->data(), 1, size_t(size), f.get()) != size_t(size))
        return Fail(problem, path, "cannot read");
    return true;
}

// Accepts only a whole decimal integer that fits in long long. from_chars rejects an empty string,
// leading spaces, a leading '+', trailing text such as "12px" and overflow, and each of these
// returns false.
bool ParseInt(std::string const &s, long long *v) {
    char const *b = s.data(), *e = b + s.size();
    auto [p, ec] = std::from_chars(b, e, *v);
    return ec == std::errc() && p == e;
}

bool ParseReal(std::string const &s, double *v) {
    // This check is needed because strtod on "" parses nothing, leaves end on the terminator, and
    // the string would otherwise pass as 0.
    if (s.empty()) return false;
    char *end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    // Trailing text such as "1.5x" fails on *end. Values that parse to infinity or NaN, such as
    // "1e999" or "nan", fail isfinite.
    return *end == 0 && std::isfinite(*v);
}

// "#RRGGBB" or "#AARRGGBB" (the hash optional); the alpha is dropped.
bool ParseColour(std::string s, uint32_t *rgb) {
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() != 6 && s.size() != 8) return false;
    uint32_t v = 0;
    // After the optional '#', exactly 6 or 8 hex digits are read as one number. "#80FF0000" gives
    // 0x80FF0000, which the mask below turns into 0xFF0000, dropping the leading alpha byte.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
    *rgb = v & 0xFFFFFF;
    return true;
}

// Wraps a name in single quotes for messages; the name itself is not escaped.
std::string Quote(std::string const &name) {
    return "'" + name + "'";
}

// What a layer inherits from the groups around it.
struct Inherited {
    // Offsets add up and parallax factors multiply through nested groups, so these defaults (no
    // shift, factor 1, visible) change nothing for a top-level layer.
    double offsetX = 0, offsetY = 0;
    double parallaxX = 1, parallaxY = 1;
    bool visible = true;
};

// Range checks shared by both formats.
bool CheckTileSet(TileSet &ts, Problem *problem) {
    // Runs once a tile set's body has been read, inline or external. Errors name ts.file, which
    // for an external tile set is that file rather than the map.
    std::string const &f = ts.file;
    // The first GID must lie in 1..GidMask. The readers pass a missing firstgid through as 0, so
    // this is also the last guard against it.
    if (ts.firstGid < 1 || ts.firstGid > GidMask)
        return Fail(problem, f, "tile set " + Quote(ts.name) + " has an invalid first GID");
    if (ts.images) return true; // reported, never cut
    // The readers accept tile sizes, margins and spacings up to 1 << 20. The tighter limits of
    // 1..4096 for tile size and 0..4096 for margin and spacing are enforced only here.
    if (ts.tileWidth < 1 || ts.tileHeight < 1 || ts.tileWidth > 4096 || ts.tileHeight > 4096)
        return Fail(problem, f, "tile set " + Quote(ts.name) + " has an invalid tile size");
    if (ts.margin < 0 || ts.spacing < 0 || ts.margin > 4096 || ts.spacing > 4096)
        return Fail(problem, f, "tile set " + Quote(ts.name) + " has an invalid margin or spacing");
    if (ts.image.empty()) return Fail(problem, f, "tile set " + Quote(ts.name) + " names no image");
    // A tile count of 0 means the file gave none. A count above MaxTileSetTiles is refused,
    // because the message says a level cannot hold more tiles than that.
    if (ts.tileCount < 0 || ts.tileCount > MaxTileSetTiles)
        return Fail(problem, f,
                    "tile set " + Quote(ts.name) + " claims " + std::to_string(ts.tileCount) +
                        " tiles; at most " + std::to_string(MaxTileSetTiles) + " fit a level");
    // A column count of 0 is allowed and means the file gave none.
    if (ts.columns < 0 || ts.columns > 65536)
        return Fail(problem, f, "tile set " + Quote(ts.name) + " has an invalid column count");
    // Without a tile count the image decides; the import checks again.
    long long count = ts.tileCount > 0 ? ts.tileCount : MaxTileSetTiles;
    // Each animated tile's own id, and the tile of every one of its frames, must lie below count.
    // With tileCount 64, an animation on tile 63 that shows tiles 0 and 64 fails on frame tile 64.
    for (auto const &[id, frames] : ts.animations) {
        if (id < 0 || id >= count)
            return Fail(problem, f,
                        "tile set " + Quote(ts.name) + ": tile " + std::to_string(id) +
                            " is outside the set");
        for (Frame const &fr : frames)
            if (fr.tile < 0 || fr.tile >= count)
                return Fail(problem, f,
                            "tile set " + Quote(ts.name) + ": the animation of tile " +
                                std::to_string(id) + " shows tile " + std::to_string(fr.tile) +
                                ", outside the set");
    }
    return true;
}

// ---------------------------------------------------------------------------
// XML

bool XmlInt(pugi::xml_node n, char const *name, long long low, long long high, long long *v,
            long long fallback, std::string const &file, Problem *problem) {
    // A missing attribute returns fallback without any range check, so a fallback outside [low,
    // high], such as -1 for ids or 0 for firstgid, lets the caller tell "absent" apart. A present
    // attribute must be a whole integer inside the range.
    pugi::xml_attribute a = n.attribute(name);
    if (!a) {
        *v = fallback;
        return true;
    }
    if (!ParseInt(a.value(), v) || *v < low || *v > high)
        return Fail(problem, file,
                    std::string("<") + n.name() + "> has an invalid " + name + " \"" + a.value() +
                        "\"");
    return true;
}

// Reads through the long long overload and converts to the field's type T only after the range
// check has passed. The fallback is widened to long long on the way in.
template <class T>
bool XmlInt(pugi::xml_node n, char const *name, long long low, long long high, T *out, T fallback,
            std::string const &file, Problem *problem) {
    long long v = 0;
    if (!XmlInt(n, name, low, high, &v, fallback, file, problem)) return false;
    *out = T(v);
    return true;
}

// Follows the same rule for decimals: a missing attribute gives fallback, and a present one must
// parse completely as a finite number. No range is applied.
bool XmlReal(pugi::xml_node n, char const *name, double *v, double fallback,
             std::string const &file, Problem *problem) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) {
        *v = fallback;
        return true;
    }
    if (!ParseReal(a.value(), v))
        return Fail(problem, file,
                    std::string("<") + n.name() + "> has an invalid " + name + " \"" + a.value() +
                        "\"");
    return true;
}

void XmlProperties(pugi::xml_node n, Properties *props) {
    // Each <property> becomes one entry. Its value attribute is used when present, and otherwise
    // the element's text. A repeated name keeps its last value, and a property without a name is
    // stored under "".
    for (pugi::xml_node p : n.child("properties").children("property")) {
        pugi::xml_attribute v = p.attribute("value");
        (*props)[p.attribute("name").value()] = v ? v.value() : p.text().get();
    }
}

// Goes through ReadWhole, so the size cap applies, then parses from the buffer. A parse error
// reports pugixml's description and the byte offset.
bool LoadXml(std::string const &path, pugi::xml_document *doc, Problem *problem) {
    std::string text;
    if (!ReadWhole(path, &text, problem)) return false;
    pugi::xml_parse_result r = doc->load_buffer(text.data(), text.size());
    if (!r)
        return Fail(problem, path,
                    std::string("not valid XML: ") + r.description() + " at byte " +
                        std::to_string(r.offset));
    return true;
}

// Fills the fields shared by inline <tileset> elements and external tile set files. file is the
// file that n came from; it resolves the image path and is named in errors.
bool XmlTileSetBody(pugi::xml_node n, std::string const &file, TileSet *ts, Problem *problem) {
    ts->file = file;
    ts->name = n.attribute("name").value();
    // Missing attributes read as 0, and CheckTileSet decides later which zeros it refuses.
    if (!XmlInt(n, "tilewidth", 0, 1 << 20, &ts->tileWidth, 0, file, problem) ||
        !XmlInt(n, "tileheight", 0, 1 << 20, &ts->tileHeight, 0, file, problem) ||
        !XmlInt(n, "margin", 0, 1 << 20, &ts->margin, 0, file, problem) ||
        !XmlInt(n, "spacing", 0, 1 << 20, &ts->spacing, 0, file, problem) ||
        !XmlInt(n, "tilecount", 0, 1 << 30, &ts->tileCount, 0, file, problem) ||
        !XmlInt(n, "columns", 0, 1 << 30, &ts->columns, 0, file, problem))
        return false;
    // tileoffset is optional, and its x and y may be negative.
    if (pugi::xml_node o = n.child("tileoffset")) {
        if (!XmlInt(o, "x", -(1 << 20), 1 << 20, &ts->offsetX, 0, file, problem) ||
            !XmlInt(o, "y", -(1 << 20), 1 << 20, &ts->offsetY, 0, file, problem))
            return false;
    }
    XmlProperties(n, &ts->properties);
    // A tile set with an <image> is a grid to be cut. Without one it counts as a collection of
    // images, flagged by images, so CheckTileSet stops early.
    if (pugi::xml_node im = n.child("image")) {
        ts->image = Beside(file, im.attribute("source").value());
        // hasTrans records that a transparent colour was given, because any 24-bit value, 0
        // included, is a valid colour.
        if (pugi::xml_attribute t = im.attribute("trans")) {
            if (!ParseColour(t.value(), &ts->trans))
                return Fail(problem, file, "<image> has an invalid trans colour");
            ts->hasTrans = true;
        }
        if (!XmlInt(im, "width", 0, 1 << 20, &ts->imageWidth, 0, file, problem) ||
            !XmlInt(im, "height", 0, 1 << 20, &ts->imageHeight, 0, file, problem))
            return false;
    } else {
        ts->images = true;
    }
    // Per-tile data is stored only where present: properties and animations go in by tile id only
    // when non-empty. A later <tile> with the same id replaces what an earlier one stored.
    for (pugi::xml_node t : n.children("tile")) {
        int id = 0;
        // -1 is the fallback for a missing id. The range check never sees it, so the next line
        // turns its absence into an error.
        if (!XmlInt(t, "id", 0, 1 << 30, &id, -1, file, problem)) return false;
        if (id < 0) return Fail(problem, file, "<tile> without an id");
        Properties props;
        XmlProperties(t, &props);
        if (!props.empty()) ts->tileProperties[id] = props;
        if (pugi::xml_node a = t.child("animation")) {
            std::vector<Frame> frames;
            for (pugi::xml_node fr : a.children("frame")) {
                Frame f;
                if (!XmlInt(fr, "tileid", 0, 1 << 30, &f.tile, -1, file, problem) ||
                    !XmlInt(fr, "duration", 0, 1 << 30, &f.duration, 0, file, problem))
                    return false;
                // tileid uses the same -1 rule; a frame without a duration gets 0.
                if (f.tile < 0) return Fail(problem, file, "<frame> without a tileid");
                frames.push_back(f);
            }
            // An <animation> without frames is dropped rather than stored empty.
            if (!frames.empty()) ts->animations[id] = frames;
        }
    }
    return true;
}

// Reads one of the map's <tileset> elements. It holds either the whole tile set inline, or a
// firstgid with a source naming an external file, which is resolved against the map's folder.
bool XmlTileSet(pugi::xml_node n, std::string const &mapFile, TileSet *ts, Problem *problem) {
    // The range 1..GidMask applies only when firstgid is present. A missing one gets through as
    // the 0u fallback and is caught on the next line.
    if (!XmlInt(n, "firstgid", 1, GidMask, &ts->firstGid, 0u, mapFile, problem)) return false;
    if (ts->firstGid == 0) return Fail(problem, mapFile, "<tileset> without a firstgid");
    pugi::xml_attribute source = n.attribute("source");
    if (!source) return XmlTileSetBody(n, mapFile, ts, problem) && CheckTileSet(*ts, problem);
    std::string path = Beside(mapFile, source.value());
    uint32_t first = ts->firstGid;
    // The external format is chosen by extension, compared without regard to case. Anything not
    // ending in .tsj or .json is parsed as XML.
    if (EndsWith(path, ".tsj") || EndsWith(path, ".json")) {
        if (!ParseJsonTileSetFile(path, ts, problem)) return false;
    } else {
        pugi::xml_document doc;
        if (!LoadXml(path, &doc, problem)) return false;
        pugi::xml_node root = doc.child("tileset");
        if (!root) return Fail(problem, path, "not a Tiled tile set (no <tileset>)");
        if (!XmlTileSetBody(root, path, ts, problem)) return false;
    }
    // firstgid comes from the map's reference, not from the tile set file, so it is put back from
    // the value saved before the file was parsed.
    ts->firstGid = first;
    return CheckTileSet(*ts, problem);
}

// Layer data: whole (finite maps) or in chunks (infinite ones).
struct Chunk {
    // The chunk's position is in tiles and may be negative. Its width * height cells are stored
    // row by row and are decoded only after CheckChunk has passed.
    long long x = 0, y = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> cells;
};

// Decodes text into exactly count GIDs through DecodeCsv or DecodeBase64Cells; the latter also
// receives the compression. An unknown encoding or a decoder error becomes a Problem that names
// the layer.
bool DecodeData(std::string const &encoding, std::string const &compression,
                std::string const &text, size_t count, std::vector<uint32_t> *cells,
                std::string const &file, std::string const &layer, Problem *problem) {
    std::string error;
    // The comma expression in the last branch stores the message and yields false, so error is
    // filled on every failing path.
    bool ok = encoding == "csv" ? DecodeCsv(text, count, cells, &error)
              : encoding == "base64"
                  ? DecodeBase64Cells(text, compression, count, cells, &error)
                  : (error = "unknown layer data encoding \"" + encoding + "\"", false);
    if (!ok) return Fail(problem, file, "layer " + Quote(layer) + ": " + error);
    return true;
}

// Places chunks into one grid: the layer's cells from its smallest corner.
bool Assemble(std::vector<Chunk> &chunks, TileLayer *layer, std::string const &file,
              Problem *problem) {
    // An infinite layer with no chunks becomes an empty 0 x 0 layer rather than an error.
    if (chunks.empty()) {
        layer->width = layer->height = 0;
        return true;
    }
    // The bounding box starts from the first chunk and grows to cover all of them. Chunks at (-16,
    // 0) and (0, 0), both 16 x 16, give x0 = -16, x1 = 16, y0 = 0 and y1 = 16, so w = 32 and h =
    // 16.
    long long x0 = chunks[0].x, y0 = chunks[0].y, x1 = x0, y1 = y0;
    for (Chunk const &c : chunks) {
        x0 = std::min(x0, c.x);
        y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x + c.width);
        y1 = std::max(y1, c.y + c.height);
    }
    long long w = x1 - x0, h = y1 - y0;
    // Each chunk passed its own checks, but together the chunks can still span more than a level
    // allows, so their union is checked again before the grid is allocated.
    if (w > MaxEdgeTiles || h > MaxEdgeTiles || w * h > MaxEdgeTiles)
        return Fail(problem, file,
                    "layer " + Quote(layer->name) + " spans " + std::to_string(w) + " x " +
                        std::to_string(h) + " tiles, beyond the level limit of " +
                        std::to_string(MaxEdgeTiles) + " cells");
    // originX and originY keep the tile position of the grid's top-left cell, so gids[0] stands
    // for tile (x0, y0); in the example above, originX is -16.
    layer->originX = x0;
    layer->originY = y0;
    layer->width = int(w);
    layer->height = int(h);
    // Every cell starts at 0 (empty), and only non-zero chunk cells are copied. Where chunks
    // overlap, a later chunk's tile replaces an earlier one, but its empty cells don't erase
    // anything.
    layer->gids.assign(size_t(w * h), 0);
    for (Chunk const &c : chunks)
        for (int r = 0; r < c.height; r++)
            for (int k = 0; k < c.width; k++) {
                // Cell (r, k) of a chunk at (c.x, c.y) lands at row c.y + r - y0 and column c.x +
                // k - x0. In the example, cell (0, 0) of the chunk at (0, 0) goes to index 0 * 32
                // + 16 = 16.
                uint32_t g = c.cells[size_t(r) * c.width + k];
                if (g) layer->gids[size_t(c.y + r - y0) * size_t(w) + size_t(c.x + k - x0)] = g;
            }
    return true;
}

// Before any cell is decoded: a layer beyond the level limits is refused.
bool CheckSize(TileLayer const &layer, std::string const &file, Problem *problem) {
    // The product is formed in long long, so two large int sides can't overflow before being
    // compared with MaxEdgeTiles.
    if ((long long)layer.width * layer.height > MaxEdgeTiles)
        return Fail(problem, file,
                    "layer " + Quote(layer.name) + " is " + std::to_string(layer.width) + " x " +
                        std::to_string(layer.height) + " tiles, beyond the level limit of " +
                        std::to_string(MaxEdgeTiles) + " cells");
    return true;
}

// Bounds a chunk's geometry before its cells are decoded, so that count = w * h is limited.
// Zero-sized chunks, which the attribute ranges allow, are refused here.
bool CheckChunk(long long x, long long y, long long w, long long h, std::string const &file,
                std::string const &layer, Problem *problem) {
    if (w < 1 || h < 1 || w > MaxEdgeTiles || h > MaxEdgeTiles || w * h > MaxEdgeTiles ||
        std::llabs(x) > MaxEdgeTiles || std::llabs(y) > MaxEdgeTiles)
        return Fail(problem, file, "layer " + Quote(layer) + " has a chunk of an invalid size");
    return true;
}

// Reads one tile layer's cells from its <data>. A finite map decodes them once into layer->gids;
// an infinite one decodes each <chunk> and then assembles them.
bool XmlLayerData(pugi::xml_node n, Map const &map, TileLayer *layer, Problem *problem) {
    std::string const &file = map.file;
    pugi::xml_node data = n.child("data");
    if (!data) return Fail(problem, file, "layer " + Quote(layer->name) + " has no <data>");
    std::string encoding = data.attribute("encoding").value();
    std::string compression = data.attribute("compression").value();
    // The presence of <tile> children selects the plain XML form. Data with no encoding and no
    // children takes the same path, and is accepted only when zero cells are expected.
    if (encoding.empty() && data.child("tile")) encoding = "xml";
    // The decoder is shared by the whole-layer case and by each chunk. holder is the <data> or
    // <chunk> element, and count is the exact number of cells it must hold.
    auto decode = [&](pugi::xml_node holder, size_t count, std::vector<uint32_t> *cells) {
        if (encoding.empty() || encoding == "xml") {
            // One <tile gid=".."/> per cell (Tiled's oldest form).
            cells->clear();
            for (pugi::xml_node t : holder.children("tile")) {
                // The count is checked before each push, so a layer with more <tile> elements than
                // expected stops at the first extra one.
                if (cells->size() == count)
                    return Fail(problem, file,
                                "layer " + Quote(layer->name) + ": layer data holds more than " +
                                    "the expected " + std::to_string(count) + " cells");
                long long g = 0;
                // A missing gid reads as 0, an empty cell. Values up to 0xFFFFFFFF, the full 32
                // bits, are accepted.
                if (!XmlInt(t, "gid", 0, 0xFFFFFFFFll, &g, 0, file, problem)) return false;
                cells->push_back(uint32_t(g));
            }
            if (cells->size() != count)
                return Fail(problem, file,
                            "layer " + Quote(layer->name) + ": layer data holds " +
                                std::to_string(cells->size()) + " cells, expected " +
                                std::to_string(count));
            return true;
        }
        return DecodeData(encoding, compression, holder.text().get(), count, cells, file,
                          layer->name, problem);
    };
    if (!map.infinite) {
        if (!CheckSize(*layer, file, problem)) return false;
        // A finite layer must match the map's size exactly: a 40 x 30 layer in a 50 x 30 map is
        // refused, with both sizes in the message.
        if (layer->width != map.width || layer->height != map.height)
            return Fail(problem, file,
                        "layer " + Quote(layer->name) + " is " + std::to_string(layer->width) +
                            " x " + std::to_string(layer->height) + " tiles, the map " +
                            std::to_string(map.width) + " x " + std::to_string(map.height));
        // A 40 x 30 layer must hold exactly 1200 cells.
        return decode(data, size_t(layer->width) * size_t(layer->height), &layer->gids);
    }
    std::vector<Chunk> chunks;
    for (pugi::xml_node c : data.children("chunk")) {
        Chunk ch;
        long long w = 0, h = 0;
        if (!XmlInt(c, "x", -MaxEdgeTiles, MaxEdgeTiles, &ch.x, 0, file, problem) ||
            !XmlInt(c, "y", -MaxEdgeTiles, MaxEdgeTiles, &ch.y, 0, file, problem) ||
            !XmlInt(c, "width", 0, MaxEdgeTiles, &w, 0, file, problem) ||
            !XmlInt(c, "height", 0, MaxEdgeTiles, &h, 0, file, problem) ||
            !CheckChunk(ch.x, ch.y, w, h, file, layer->name, problem))
            return false;
        ch.width = int(w);
        ch.height = int(h);
        // CheckChunk has already bounded w * h; each chunk is decoded from its own children or
        // text.
        if (!decode(c, size_t(w * h), &ch.cells)) return false;
        chunks.push_back(std::move(ch));
    }
    // Assemble sets the layer's origin, size and gids from the chunks; the per-chunk vectors are
    // freed when chunks goes out of scope.
    return Assemble(chunks, layer, file, problem);
}

// Walks parent's children in document order, appending tile layers to map->layers and recursing
// into each <group>. up carries what the enclosing groups contribute.
bool XmlLayers(pugi::xml_node parent, Inherited const &up, Map *map, Problem *problem) {
    std::string const &file = map->file;
    for (pugi::xml_node n : parent.children()) {
        // Children of any other kind, such as <properties>, are passed over without a note.
        std::string kind = n.name();
        if (kind != "layer" && kind != "group" && kind != "objectgroup" && kind != "imagelayer")
            continue;
        std::string name = n.attribute("name").value();
        Inherited here = up;
        double ox = 0, oy = 0, px = 1, py = 1, opacity = 1;
        // These attributes are parsed before the kind is acted on, so an invalid offset or opacity
        // fails the whole map even on a layer that would be skipped.
        if (!XmlReal(n, "offsetx", &ox, 0, file, problem) ||
            !XmlReal(n, "offsety", &oy, 0, file, problem) ||
            !XmlReal(n, "parallaxx", &px, 1, file, problem) ||
            !XmlReal(n, "parallaxy", &py, 1, file, problem) ||
            !XmlReal(n, "opacity", &opacity, 1, file, problem))
            return false;
        // Offsets add up and parallax factors multiply: parallaxx 0.5 inside a group with 0.5 ends
        // at 0.25, and offsetx 8 inside a group at 16 ends at 24.
        here.offsetX += ox;
        here.offsetY += oy;
        here.parallaxX *= px;
        here.parallaxY *= py;
        // A missing visible attribute counts as "1", and only the exact text "0" hides the layer.
        // A hidden group hides everything under it.
        here.visible = here.visible && std::string(n.attribute("visible").as_string("1")) != "0";
        if (kind == "objectgroup") {
            map->skipped.push_back("layer " + Quote(name) + ": object layer skipped");
            continue;
        }
        if (kind == "imagelayer") {
            map->skipped.push_back("layer " + Quote(name) + ": image layer skipped");
            continue;
        }
        // Opacity and tint are only noted, and the layer is still imported. For a group the note
        // is made once, and its opacity is not passed on to the children.
        if (opacity != 1)
            map->skipped.push_back("layer " + Quote(name) + ": opacity " +
                                   n.attribute("opacity").value() + " not supported, drawn opaque");
        if (n.attribute("tintcolor"))
            map->skipped.push_back("layer " + Quote(name) + ": tint colour not supported");
        if (kind == "group") {
            if (!XmlLayers(n, here, map, problem)) return false;
            continue;
        }
        TileLayer layer;
        layer.name = name;
        // These sizes are checked against the map's size only for finite maps. For infinite maps
        // Assemble replaces them with the assembled size.
        if (!XmlInt(n, "width", 0, MaxEdgeTiles, &layer.width, 0, file, problem) ||
            !XmlInt(n, "height", 0, MaxEdgeTiles, &layer.height, 0, file, problem))
            return false;
        layer.visible = here.visible;
        layer.offsetX = here.offsetX;
        layer.offsetY = here.offsetY;
        layer.parallaxX = here.parallaxX;
        layer.parallaxY = here.parallaxY;
        // pugixml's as_bool takes a value that starts with 1, t, T, y or Y as true; a missing
        // attribute gives false.
        layer.repeatX = n.attribute("repeatx").as_bool(false);
        layer.repeatY = n.attribute("repeaty").as_bool(false);
        XmlProperties(n, &layer.properties);
        // The layer is appended only after its cells have decoded, and any data error aborts the
        // whole map.
        if (!XmlLayerData(n, *map, &layer, problem)) return false;
        map->layers.push_back(std::move(layer));
    }
    return true;
}

bool XmlMap(std::string const &path, Map *map, Problem *problem) {
    pugi::xml_document doc;
    if (!LoadXml(path, &doc, problem)) return false;
    pugi::xml_node root = doc.child("map");
    if (!root) return Fail(problem, path, "not a Tiled map (no <map>)");
    // Any orientation other than exactly "orthogonal" is refused, including a missing one, which
    // reads as "".
    std::string orientation = root.attribute("orientation").value();
    if (orientation != "orthogonal")
        return Fail(problem, path,
                    "only orthogonal maps can be imported; this one is \"" + orientation + "\"");
    // Any non-zero number marks the map infinite; a missing attribute leaves it finite.
    map->infinite = root.attribute("infinite").as_int(0) != 0;
    // The tile sizes have a low bound of 1 but a fallback of 0, so missing ones get through as 0
    // and are refused just below.
    if (!XmlInt(root, "width", 0, MaxEdgeTiles, &map->width, 0, path, problem) ||
        !XmlInt(root, "height", 0, MaxEdgeTiles, &map->height, 0, path, problem) ||
        !XmlInt(root, "tilewidth", 1, 4096, &map->tileWidth, 0, path, problem) ||
        !XmlInt(root, "tileheight", 1, 4096, &map->tileHeight, 0, path, problem))
        return false;
    if (map->tileWidth < 1 || map->tileHeight < 1)
        return Fail(problem, path, "the map has no tile size");
    // hasBackground records that the colour was given, since 0 is also a valid colour.
    if (pugi::xml_attribute bg = root.attribute("backgroundcolor")) {
        if (!ParseColour(bg.value(), &map->background))
            return Fail(problem, path, "invalid backgroundcolor");
        map->hasBackground = true;
    }
    XmlProperties(root, &map->properties);
    // Tile sets are kept in document order here and sorted later by ParseTiledMap.
    for (pugi::xml_node t : root.children("tileset")) {
        TileSet ts;
        if (!XmlTileSet(t, path, &ts, problem)) return false;
        map->tileSets.push_back(std::move(ts));
    }
    // Layers are read last, because XmlLayerData relies on map->infinite, width and height having
    // been set already.
    return XmlLayers(root, Inherited(), map, problem);
}

// ---------------------------------------------------------------------------
// JSON

struct JsonReader {
    // file is the JSON file that error messages name, and problem receives them. Every getter
    // treats a missing or null key as absent, and reports a value of the wrong type as an invalid
    // key.
    std::string file;
    Problem *problem;

    bool Int(Json const &o, char const *key, long long low, long long high, long long *v,
             long long fallback) {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) {
            *v = fallback;
            return true;
        }
        // Accepts JSON integers, and also floats with no fraction: 32.0 reads as 32, while 32.5,
        // strings and booleans fail. Unsigned values above 2^62 are refused before get<long long>.
        if (it->is_number_integer() || it->is_number_unsigned()) {
            if (it->is_number_unsigned() && it->get<unsigned long long>() > (1ull << 62))
                return Bad(key);
            *v = it->get<long long>();
        } else if (it->is_number_float()) {
            double d = it->get<double>();
            // Floats beyond 1e15 in magnitude are refused before the cast to long long, so 1e20
            // fails.
            if (d != std::floor(d) || std::fabs(d) > 1e15) return Bad(key);
            *v = (long long)d;
        } else {
            return Bad(key);
        }
        // As in XmlInt, the range is checked only for a present value; a missing one returns the
        // fallback unchecked.
        if (*v < low || *v > high) return Bad(key);
        return true;
    }
    template <class T>
    bool Int(Json const &o, char const *key, long long low, long long high, T *out, T fallback) {
        long long v = 0;
        if (!Int(o, key, low, high, &v, (long long)fallback)) return false;
        *out = T(v);
        return true;
    }
    // Any JSON number, integer or float, is accepted as long as it is finite.
    bool Real(Json const &o, char const *key, double *v, double fallback) {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) {
            *v = fallback;
            return true;
        }
        if (!it->is_number()) return Bad(key);
        *v = it->get<double>();
        // Bad returns false, so a value that is not finite fails with the problem filled in.
        return std::isfinite(*v) || Bad(key);
    }
    bool Str(Json const &o, char const *key, std::string *v) {
        auto it = o.find(key);
        // v is cleared first, so a missing or null key leaves it empty, which the callers take to
        // mean "absent".
        v->clear();
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_string()) return Bad(key);
        *v = it->get<std::string>();
        return true;
    }
    bool Bool(Json const &o, char const *key, bool *v, bool fallback) {
        auto it = o.find(key);
        *v = fallback;
        // The fallback is stored first, so both a missing key and a failed read leave *v at the
        // fallback.
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_boolean()) return Bad(key);
        *v = it->get<bool>();
        return true;
    }
    bool Bad(char const *key) {
        return Fail(problem, file, std::string("invalid \"") + key + "\"");
    }

    // A missing "properties" key is fine; if present it must be an array of objects, each with a
    // string name. Strings are stored as they are, a null or missing value as "", and other values
    // as their JSON text: 3 becomes "3", true becomes "true".
    bool Props(Json const &o, Properties *props) {
        auto it = o.find("properties");
        if (it == o.end()) return true;
        if (!it->is_array()) return Bad("properties");
        for (Json const &p : *it) {
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
                return Bad("properties");
            Json const &v = p.contains("value") ? p["value"] : Json();
            (*props)[p["name"].get<std::string>()] = v.is_string() ? v.get<std::string>()
                                                     : v.is_null() ? ""
                                                                   : v.dump();
        }
        return true;
    }
};

bool LoadJson(std::string const &path, Json *doc, Problem *problem) {
    std::string text;
    if (!ReadWhole(path, &text, problem)) return false;
    *doc = Json::parse(text, nullptr, false);
    // With exceptions turned off, the parse returns a discarded value on a syntax error. A valid
    // document that is not an object, such as an array, is refused as well.
    if (doc->is_discarded() || !doc->is_object())
        return Fail(problem, path, "not valid JSON (or not a JSON object)");
    return true;
}

// Reads the same fields as XmlTileSetBody, with the same ranges; missing keys read as 0 or as
// empty strings.
bool JsonTileSetBody(Json const &o, std::string const &file, TileSet *ts, Problem *problem) {
    JsonReader r{file, problem};
    ts->file = file;
    std::string image, trans;
    if (!r.Str(o, "name", &ts->name) || !r.Int(o, "tilewidth", 0, 1 << 20, &ts->tileWidth, 0) ||
        !r.Int(o, "tileheight", 0, 1 << 20, &ts->tileHeight, 0) ||
        !r.Int(o, "margin", 0, 1 << 20, &ts->margin, 0) ||
        !r.Int(o, "spacing", 0, 1 << 20, &ts->spacing, 0) ||
        !r.Int(o, "tilecount", 0, 1 << 30, &ts->tileCount, 0) ||
        !r.Int(o, "columns", 0, 1 << 30, &ts->columns, 0) || !r.Str(o, "image", &image) ||
        !r.Int(o, "imagewidth", 0, 1 << 20, &ts->imageWidth, 0) ||
        !r.Int(o, "imageheight", 0, 1 << 20, &ts->imageHeight, 0) ||
        !r.Str(o, "transparentcolor", &trans) || !r.Props(o, &ts->properties))
        return false;
    // tileoffset is read only when it is an object; a value of any other type is passed over
    // rather than refused.
    if (auto it = o.find("tileoffset"); it != o.end() && it->is_object()) {
        if (!r.Int(*it, "x", -(1 << 20), 1 << 20, &ts->offsetX, 0) ||
            !r.Int(*it, "y", -(1 << 20), 1 << 20, &ts->offsetY, 0))
            return false;
    }
    // An empty transparentcolor means none was given; otherwise it must parse as a colour.
    if (!trans.empty()) {
        if (!ParseColour(trans, &ts->trans)) return r.Bad("transparentcolor");
        ts->hasTrans = true;
    }
    // Without an "image" key the tile set counts as a collection of images, as in the XML reader.
    if (image.empty())
        ts->images = true;
    else
        ts->image = Beside(file, image);
    if (auto it = o.find("tiles"); it != o.end()) {
        if (!it->is_array()) return r.Bad("tiles");
        for (Json const &t : *it) {
            if (!t.is_object()) return r.Bad("tiles");
            // -1 is the fallback for a missing id, and the check below turns it into an error.
            int id = -1;
            if (!r.Int(t, "id", 0, 1 << 30, &id, -1)) return false;
            if (id < 0) return r.Bad("id");
            Properties props;
            if (!r.Props(t, &props)) return false;
            if (!props.empty()) ts->tileProperties[id] = props;
            if (auto a = t.find("animation"); a != t.end()) {
                if (!a->is_array()) return r.Bad("animation");
                std::vector<Frame> frames;
                for (Json const &fr : *a) {
                    Frame f;
                    // Any failure inside a frame ends as invalid "animation"; Bad overwrites the
                    // key that Int may already have reported.
                    if (!fr.is_object() || !r.Int(fr, "tileid", 0, 1 << 30, &f.tile, -1) ||
                        !r.Int(fr, "duration", 0, 1 << 30, &f.duration, 0))
                        return r.Bad("animation");
                    if (f.tile < 0) return r.Bad("tileid");
                    frames.push_back(f);
                }
                if (!frames.empty()) ts->animations[id] = frames;
            }
        }
    }
    return true;
}

bool JsonLayerData(Json const &o, Map const &map, TileLayer *layer, Problem *problem) {
    JsonReader r{map.file, problem};
    std::string encoding, compression;
    if (!r.Str(o, "encoding", &encoding) || !r.Str(o, "compression", &compression)) return false;
    // Without an "encoding" key, string data is decoded as CSV. Array data is read directly,
    // whatever the encoding says.
    if (encoding.empty()) encoding = "csv";
    auto decode = [&](Json const &holder, size_t count, std::vector<uint32_t> *cells) {
        auto it = holder.find("data");
        if (it == holder.end())
            return Fail(problem, map.file, "layer " + Quote(layer->name) + " has no data");
        if (it->is_array()) {
            // The array's length is checked against count before any cell is read.
            if (it->size() != count)
                return Fail(problem, map.file,
                            "layer " + Quote(layer->name) + ": layer data holds " +
                                std::to_string(it->size()) + " cells, expected " +
                                std::to_string(count));
            cells->clear();
            cells->reserve(count);
            for (Json const &g : *it) {
                // Each cell must be a non-negative integer no larger than 0xFFFFFFFF. Unlike
                // JsonReader::Int, a float such as 1.0 is refused here.
                if (!g.is_number_unsigned() || g.get<unsigned long long>() > 0xFFFFFFFFull)
                    return Fail(problem, map.file,
                                "layer " + Quote(layer->name) + ": a cell is not a GID");
                cells->push_back(uint32_t(g.get<unsigned long long>()));
            }
            return true;
        }
        if (!it->is_string())
            return Fail(problem, map.file, "layer " + Quote(layer->name) + ": invalid \"data\"");
        return DecodeData(encoding, compression, it->get<std::string>(), count, cells, map.file,
                          layer->name, problem);
    };
    // A finite layer must match the map's size exactly, as in the XML reader.
    if (!map.infinite) {
        if (!CheckSize(*layer, map.file, problem)) return false;
        if (layer->width != map.width || layer->height != map.height)
            return Fail(problem, map.file,
                        "layer " + Quote(layer->name) + " is " + std::to_string(layer->width) +
                            " x " + std::to_string(layer->height) + " tiles, the map " +
                            std::to_string(map.width) + " x " + std::to_string(map.height));
        return decode(o, size_t(layer->width) * size_t(layer->height), &layer->gids);
    }
    std::vector<Chunk> chunks;
    // An infinite layer without "chunks" reaches Assemble with no chunks and becomes an empty
    // layer.
    auto it = o.find("chunks");
    if (it != o.end()) {
        if (!it->is_array()) return r.Bad("chunks");
        for (Json const &c : *it) {
            Chunk ch;
            long long w = 0, h = 0;
            if (!c.is_object() || !r.Int(c, "x", -MaxEdgeTiles, MaxEdgeTiles, &ch.x, 0) ||
                !r.Int(c, "y", -MaxEdgeTiles, MaxEdgeTiles, &ch.y, 0) ||
                !r.Int(c, "width", 0, MaxEdgeTiles, &w, 0) ||
                !r.Int(c, "height", 0, MaxEdgeTiles, &h, 0) ||
                !CheckChunk(ch.x, ch.y, w, h, map.file, layer->name, problem))
                return false;
            ch.width = int(w);
            ch.height = int(h);
            if (!decode(c, size_t(w * h), &ch.cells)) return false;
            chunks.push_back(std::move(ch));
        }
    }
    return Assemble(chunks, layer, map.file, problem);
}

// Walks a "layers" array with the same building up of offsets, parallax and visibility as
// XmlLayers. Here an unknown type is noted in map->skipped rather than passed over without a word.
bool JsonLayers(Json const &list, Inherited const &up, Map *map, Problem *problem) {
    JsonReader r{map->file, problem};
    if (!list.is_array()) return r.Bad("layers");
    for (Json const &o : list) {
        if (!o.is_object()) return r.Bad("layers");
        std::string kind, name;
        bool visible = true;
        double ox = 0, oy = 0, px = 1, py = 1, opacity = 1;
        // All of the shared keys are parsed before the type is acted on, so a bad value fails the
        // map even for a layer that would be skipped.
        if (!r.Str(o, "type", &kind) || !r.Str(o, "name", &name) ||
            !r.Bool(o, "visible", &visible, true) || !r.Real(o, "offsetx", &ox, 0) ||
            !r.Real(o, "offsety", &oy, 0) || !r.Real(o, "parallaxx", &px, 1) ||
            !r.Real(o, "parallaxy", &py, 1) || !r.Real(o, "opacity", &opacity, 1))
            return false;
        Inherited here = up;
        here.offsetX += ox;
        here.offsetY += oy;
        here.parallaxX *= px;
        here.parallaxY *= py;
        // visible must be a JSON boolean; a number such as 0 is refused by Bool.
        here.visible = here.visible && visible;
        if (kind == "objectgroup") {
            map->skipped.push_back("layer " + Quote(name) + ": object layer skipped");
            continue;
        }
        if (kind == "imagelayer") {
            map->skipped.push_back("layer " + Quote(name) + ": image layer skipped");
            continue;
        }
        if (kind != "group" && kind != "tilelayer") {
            map->skipped.push_back("layer " + Quote(name) + ": unknown layer type \"" + kind +
                                   "\" skipped");
            continue;
        }
        if (opacity != 1) {
            // The opacity is formatted with %g, so 0.5 appears as "0.5"; the XML reader instead
            // quotes the attribute text as it was written.
            char text[32];
            std::snprintf(text, sizeof text, "%g", opacity);
            map->skipped.push_back("layer " + Quote(name) + ": opacity " + text +
                                   " not supported, drawn opaque");
        }
        if (o.contains("tintcolor"))
            map->skipped.push_back("layer " + Quote(name) + ": tint colour not supported");
        if (kind == "group") {
            // A group without a "layers" key is accepted and adds nothing.
            auto it = o.find("layers");
            if (it != o.end() && !JsonLayers(*it, here, map, problem)) return false;
            continue;
        }
        TileLayer layer;
        layer.name = name;
        if (!r.Int(o, "width", 0, MaxEdgeTiles, &layer.width, 0) ||
            !r.Int(o, "height", 0, MaxEdgeTiles, &layer.height, 0) ||
            !r.Bool(o, "repeatx", &layer.repeatX, false) ||
            !r.Bool(o, "repeaty", &layer.repeatY, false) || !r.Props(o, &layer.properties))
            return false;
        layer.visible = here.visible;
        layer.offsetX = here.offsetX;
        layer.offsetY = here.offsetY;
        layer.parallaxX = here.parallaxX;
        layer.parallaxY = here.parallaxY;
        if (!JsonLayerData(o, *map, &layer, problem)) return false;
        map->layers.push_back(std::move(layer));
    }
    return true;
}

bool JsonMap(std::string const &path, Map *map, Problem *problem) {
    Json doc;
    if (!LoadJson(path, &doc, problem)) return false;
    JsonReader r{path, problem};
    std::string type, orientation, background;
    if (!r.Str(doc, "type", &type) || !r.Str(doc, "orientation", &orientation)) return false;
    if (type != "map") return Fail(problem, path, "not a Tiled map (its type is not \"map\")");
    if (orientation != "orthogonal")
        return Fail(problem, path,
                    "only orthogonal maps can be imported; this one is \"" + orientation + "\"");
    // The tile sizes fall back to 0 when missing, which skips their low bound of 1, so the check
    // below catches them.
    if (!r.Bool(doc, "infinite", &map->infinite, false) ||
        !r.Int(doc, "width", 0, MaxEdgeTiles, &map->width, 0) ||
        !r.Int(doc, "height", 0, MaxEdgeTiles, &map->height, 0) ||
        !r.Int(doc, "tilewidth", 1, 4096, &map->tileWidth, 0) ||
        !r.Int(doc, "tileheight", 1, 4096, &map->tileHeight, 0) ||
        !r.Str(doc, "backgroundcolor", &background) || !r.Props(doc, &map->properties))
        return false;
    if (map->tileWidth < 1 || map->tileHeight < 1)
        return Fail(problem, path, "the map has no tile size");
    if (!background.empty()) {
        if (!ParseColour(background, &map->background)) return r.Bad("backgroundcolor");
        map->hasBackground = true;
    }
    // "tilesets" is optional, and each entry is either inline or a firstgid with a source.
    if (auto it = doc.find("tilesets"); it != doc.end()) {
        if (!it->is_array()) return r.Bad("tilesets");
        for (Json const &t : *it) {
            TileSet ts;
            // A non-object entry and an invalid firstgid are both reported as invalid "firstgid".
            if (!t.is_object() || !r.Int(t, "firstgid", 1, GidMask, &ts.firstGid, 0u))
                return r.Bad("firstgid");
            if (ts.firstGid == 0) return r.Bad("firstgid");
            std::string source;
            if (!r.Str(t, "source", &source)) return false;
            if (source.empty()) {
                if (!JsonTileSetBody(t, path, &ts, problem)) return false;
            } else {
                uint32_t first = ts.firstGid;
                std::string file = Beside(path, source);
                // Only .tsx and .xml are parsed as XML, and every other extension is parsed as
                // JSON; XmlTileSet defaults the other way round.
                if (EndsWith(file, ".tsx") || EndsWith(file, ".xml")) {
                    pugi::xml_document doc2;
                    if (!LoadXml(file, &doc2, problem)) return false;
                    pugi::xml_node root = doc2.child("tileset");
                    if (!root) return Fail(problem, file, "not a Tiled tile set (no <tileset>)");
                    if (!XmlTileSetBody(root, file, &ts, problem)) return false;
                } else if (!ParseJsonTileSetFile(file, &ts, problem)) {
                    return false;
                }
                // firstgid belongs to the map's entry, so it is restored after the external file
                // has been read.
                ts.firstGid = first;
            }
            // Both inline and external tile sets are checked here; XmlTileSet makes this call in
            // each of its branches instead.
            if (!CheckTileSet(ts, problem)) return false;
            map->tileSets.push_back(std::move(ts));
        }
    }
    auto layers = doc.find("layers");
    // Unlike the XML reader, a JSON map must have a "layers" key, though an empty array is
    // accepted.
    if (layers == doc.end()) return Fail(problem, path, "the map has no layers");
    return JsonLayers(*layers, Inherited(), map, problem);
}

} // namespace

// Reads an external JSON tile set. A "type" key, if present, must be "tileset", and a file without
// one is accepted. firstGid is left as the caller set it.
bool ParseJsonTileSetFile(std::string const &path, TileSet *ts, Problem *problem) {
    Json doc;
    if (!LoadJson(path, &doc, problem)) return false;
    if (doc.contains("type") && doc["type"] != "tileset")
        return Fail(problem, path, "not a Tiled tile set (its type is not \"tileset\")");
    return JsonTileSetBody(doc, path, ts, problem);
}

bool ParseTiledMap(std::string const &path, Map *map, Problem *problem) {
    *map = Map();
    // The map was reset on the line above, so nothing from an earlier parse remains. file is set
    // before reading starts because the layer readers name it in their errors.
    map->file = path;
    bool ok = false;
    // The extension picks the reader, without regard to case. Exceptions derived from
    // std::exception that are thrown while reading, such as bad_alloc, are caught and turned into
    // a Problem.
    try {
        if (EndsWith(path, ".tmx") || EndsWith(path, ".xml"))
            ok = XmlMap(path, map, problem);
        else if (EndsWith(path, ".tmj") || EndsWith(path, ".json"))
            ok = JsonMap(path, map, problem);
        else
            return Fail(problem, path, "not a Tiled map: give a .tmx or .tmj file");
    } catch (std::bad_alloc const &) {
        return Fail(problem, path, "out of memory");
    } catch (std::exception const &e) {
        return Fail(problem, path, std::string("cannot read: ") + e.what());
    }
    if (!ok) return false;
    // The sort makes equal first GIDs adjacent, so one pass over neighbours finds them: sets
    // starting at 1, 65 and 1 sort to 1, 1, 65 and fail with "two tile sets start at GID 1".
    std::stable_sort(map->tileSets.begin(), map->tileSets.end(),
                     [](TileSet const &a, TileSet const &b) { return a.firstGid < b.firstGid; });
    for (size_t i = 1; i < map->tileSets.size(); i++)
        if (map->tileSets[i].firstGid == map->tileSets[i - 1].firstGid)
            return Fail(problem, path,
                        "two tile sets start at GID " + std::to_string(map->tileSets[i].firstGid));
    return true;
}

} // namespace dgtool::tiled
