// Tiled maps imported into level and tile set files: the cells, mirror bits,
// layer settings and tiles the import makes, the frames the engine draws of
// them against Tiled's own rendering, and every malformed map refused with
// nothing written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/DGLayer.h"
#include "formats/DGPngImage.h"
#include "formats/DLevel.h"
#include "formats/TSClass.h"
#include "import/TiledImport.h"
#include "import/TiledMap.h"
#include "ToolCommon.h"
#include "support/Scratch.h"
#include "tools/ToolRun.h"

namespace {

using namespace dgtool::tiled;

// Folder holding the test maps, their tile sets and images, and Tiled's rendered PNGs, each named
// after its map with ".png" added.
std::string const Data = DG2D_TILED_DATA_DIR; // the maps and their expected frames

// What Import returns: ok is false when any stage failed, and problem then carries the file and
// cause that stage reported.
struct Result {
    bool ok = false;
    Imported imported;
    Problem problem;
};

// parse -> model -> files, into dir.
Result Import(std::string const &map, ScratchDir const &dir, int depth = 24) {
    // Only the level path and the depth are set; the tile set files land in dir beside the level,
    // where the TMX/TMJ comparison reads a.dts and b.dts.
    Result r;
    Map m;
    ImportOptions o;
    o.level = dir.File("level.dlv");
    o.depth = depth;
    // && runs the stages in order and stops at the first that fails, so a parse failure never
    // reaches ConvertMap and WriteImport is never called.
    r.ok = ParseTiledMap(map, &m, &r.problem) && ConvertMap(m, o, &r.imported, &r.problem) &&
           WriteImport(r.imported, o, &r.problem);
    return r;
}

// Matches by substring, so a test names only the telling part of a warning.
bool HasWarning(Imported const &im, std::string const &part) {
    for (std::string const &w : im.warnings)
        if (Contains(w, part)) return true;
    return false;
}

// The level as the files hold it, read back with the tile sets it names.
struct ReadBack {
    DLevel level;
    bool ok = false;
};

void ReadLevel(Imported const &im, std::string const &file, ReadBack *rb) {
    // Registers each imported set's ID and tile count with the level before reading it, as
    // WriteLevel in the tool tests does before New.
    for (ImportedTileSet const &ts : im.tileSets)
        rb->level.AddTileSet(DTileSetInfo(ts.id, ts.set->GetTiles()->GetNumTiles()));
    FILE *f = std::fopen(file.c_str(), "rb");
    // If the file will not open, the ASSERT ends this helper with rb->ok still false, so the
    // callers' ASSERT_TRUE(rb.ok) stops the test.
    ASSERT_TRUE(f);
    rb->ok = rb->level.Read(f);
    std::fclose(f);
}

// The raw cell value: tile index in the upper 16 bits and mirror flags in the lower ones, as the
// checks below compare it.
unsigned Cell(DLevel &level, int layer, int col, int row) {
    return level.GetLayers()->GetLayer(layer)->GetTile(col, row);
}

// Masks for the mirror flags inside a cell value, built from the bit positions DTileMirrorX and
// DTileMirrorY.
constexpr unsigned MirrorX = 1u << DTileMirrorX, MirrorY = 1u << DTileMirrorY;

TEST(TiledImport, TmxMapBecomesLevelLayersCellsAndTileSets) {
    ScratchDir dir;
    Result r = Import(Data + "basic.tmx", dir);
    ASSERT_TRUE(r.ok) << r.problem.file << ": " << r.problem.cause;
    Imported &im = r.imported;
    ASSERT_EQ(im.tileSets.size(), 2u);
    EXPECT_EQ(im.tileSets[0].id, 1); // the first free ID
    EXPECT_EQ(im.tileSets[1].id, 7); // dg2d.id
    EXPECT_EQ(im.frameWidth, 56);    // 6 x 4 tiles of 8, one layer 8 pixels across and down
    EXPECT_EQ(im.frameHeight, 40);
    EXPECT_TRUE(HasWarning(im, "'objects': object layer skipped"));
    EXPECT_TRUE(HasWarning(im, "'sky': image layer skipped"));
    // A layer drawing from two tile sets is split into one level layer per set, which is why
    // 'deco' appears twice in the layer order below.
    EXPECT_TRUE(HasWarning(im, "'deco' uses 2 tile sets"));

    ReadBack rb;
    ReadLevel(im, dir.File("level.dlv"), &rb);
    ASSERT_TRUE(rb.ok);
    DLevel &lv = rb.level;
    // The level's header ID is 3, the same ID the tool's own report gives for this map.
    EXPECT_EQ(lv.GetHeader()->GetID(), 3);
    // Front first: inner, hidden, deco (b), deco (a), ground, the background.
    ASSERT_EQ(lv.GetLayers()->GetNumLayers(), 6);
    // Layer 0, 'inner', is primary, as the tool's report for this map also names it.
    EXPECT_EQ(lv.GetHeader()->GetPrimaryLayer(), 0);
    // Only the first settings word of each layer is compared.
    auto settings = [&](int i) { return lv.GetLayers()->GetLayer(i)->GetSettings()[0]; };
    // Tile layers other than the background get both no-wrap bits; only the background layer, 5,
    // wraps.
    unsigned const noWrap = dgtool::LayerSettingNoWrapX | dgtool::LayerSettingNoWrapY;
    EXPECT_EQ(settings(0), DGLayerSettingDrawn | noWrap);
    EXPECT_EQ(settings(1), DGLayerSettingOpaque | noWrap); // hidden: drawn bit clear
    EXPECT_EQ(settings(4), DGLayerSettingDrawn | noWrap);
    EXPECT_EQ(settings(5), DGLayerSettingDrawn | DGLayerSettingOpaque); // wraps
    // Every tile layer is 7 tiles wide, the map's 6 plus one for the whole-tile offset, matching
    // frameWidth 56 = 7 * 8.
    for (int i : {0, 1, 2, 3, 4})
        EXPECT_EQ(lv.GetLayers()->GetLayer(i)->GetWidth(), 7u) << i;

    // The group and layer offsets (8, 8) are one whole tile: the cells move.
    EXPECT_EQ(Cell(lv, 0, 1, 1), 3u << 16);
    // Cell (0, 0) of the front layer is empty, since its content moved one tile right and down.
    EXPECT_EQ(Cell(lv, 0, 0, 0) >> 16, DLayer::NoTile);
    // The offset is absorbed into the cells, leaving no pixel offset on the layer.
    EXPECT_EQ(lv.GetLayers()->GetLayer(0)->GetRelativeOffset().x, 0.0f);
    // Mirror bits from Tiled's flip flags; tile set b's cells on their own layer.
    EXPECT_EQ(lv.GetLayers()->GetLayer(2)->GetTileSetID(), 7u);
    EXPECT_EQ(Cell(lv, 2, 2, 2), 1u << 16 | MirrorX);
    EXPECT_EQ(Cell(lv, 2, 4, 2), 2u << 16 | MirrorY);
    // On layer 3, cells (1, 1), (2, 1) and (3, 1) carry X, Y and both mirror bits on the same tile
    // 7.
    EXPECT_EQ(Cell(lv, 3, 1, 1), 7u << 16 | MirrorX);
    EXPECT_EQ(Cell(lv, 3, 2, 1), 7u << 16 | MirrorY);
    EXPECT_EQ(Cell(lv, 3, 3, 1), 7u << 16 | MirrorX | MirrorY);
    // Ground: tile 4 animates from tile 5, so its cells show a copy of 5
    // (tile 8) that starts the sequence; tile 1 starts its own.
    EXPECT_EQ(Cell(lv, 4, 0, 0), 8u << 16);
    EXPECT_EQ(Cell(lv, 4, 1, 0), 1u << 16);
    EXPECT_EQ(Cell(lv, 4, 2, 0), 2u << 16);

    TSClass &a = *im.tileSets[0].set;
    ASSERT_EQ(a.GetTiles()->GetNumTiles(), 10); // 8, the copy, the background
    // Two animation sets: one starting at tile 1, one at the copy, tile 8.
    ASSERT_EQ(a.GetAnimSets()->GetNumSets(), 2);
    TSAnimSetClass *first = a.GetAnimSets()->GetSet(0), *second = a.GetAnimSets()->GetSet(1);
    // The first sequence is tile 1 for 200 then tile 2; the second starts at copy 8 and moves to
    // tile 6 for 150.
    EXPECT_EQ(first->GetAnimTile(0)->GetTileIndex(), 1);
    EXPECT_EQ(first->GetAnimTile(0)->GetDelay(), 200);
    EXPECT_EQ(first->GetAnimTile(1)->GetTileIndex(), 2);
    EXPECT_EQ(second->GetAnimTile(0)->GetTileIndex(), 8);
    EXPECT_EQ(second->GetAnimTile(1)->GetTileIndex(), 6);
    EXPECT_EQ(second->GetAnimTile(1)->GetDelay(), 150);
    // 192 bytes is one 8 x 8 tile at 3 bytes a pixel; equal bytes show that tile 8 is a copy of
    // tile 5's graphic.
    EXPECT_EQ(std::vector<unsigned char>(a.GetTiles()->GetTile(8)->GetGraphicData(),
                                         a.GetTiles()->GetTile(8)->GetGraphicData() + 192),
              std::vector<unsigned char>(a.GetTiles()->GetTile(5)->GetGraphicData(),
                                         a.GetTiles()->GetTile(5)->GetGraphicData() + 192));
    // dg2d.solidity 1 on tile 1; tile 2's clear corner is transparent.
    EXPECT_EQ(a.GetTiles()->GetTile(1)->GetSolidityMask()[0], 0xFF);
    unsigned char const *g2 = a.GetTiles()->GetTile(2)->GetGraphicData();
    int t = a.GetHeader()->GetTransparentValue();
    // Byte offset of the bottom-right pixel of an 8 x 8 tile at 3 bytes: (7 * 8 + 7) * 3 = 189.
    int corner = (7 * 8 + 7) * 3;
    // The clear pixel's graphic holds exactly the set's transparent colour, packed as 0xRRGGBB.
    EXPECT_EQ(g2[corner] << 16 | g2[corner + 1] << 8 | g2[corner + 2], t);
    EXPECT_EQ(a.GetTiles()->GetTile(2)->GetAlphaMask()[7 * 8 + 7], 255);
    EXPECT_EQ(a.GetTiles()->GetTile(2)->GetAlphaMask()[0], 0);
    EXPECT_EQ(im.tileSets[1].set->GetHeader()->GetTransparentValue(), 0xFF00FF); // trans
    // The background colour's tile.
    unsigned char const *bg = a.GetTiles()->GetTile(9)->GetGraphicData();
    // Tile 9 is a plain tile in the map's background colour, and the background layer is filled
    // with it.
    EXPECT_EQ(bg[0] << 16 | bg[1] << 8 | bg[2], 0x203040);
    EXPECT_EQ(Cell(lv, 5, 0, 0), 9u << 16);
}

TEST(TiledImport, TmjAndTmxOfOneMapGiveTheSameFiles) {
    ScratchDir x, j;
    Result rx = Import(Data + "basic.tmx", x), rj = Import(Data + "basic.tmj", j);
    ASSERT_TRUE(rx.ok && rj.ok) << rj.problem.cause;
    for (char const *f : {"level.dlv", "a.dts", "b.dts"})
        EXPECT_EQ(ReadBytes(x.File(f)), ReadBytes(j.File(f))) << f;
}

// Chunks at negative tile positions are shifted so that the smallest chunk corner becomes cell (0,
// 0).
TEST(TiledImport, InfiniteChunksFormOneGridFromTheirSmallestCorner) {
    ScratchDir dir;
    Result r = Import(Data + "infinite.tmx", dir);
    ASSERT_TRUE(r.ok) << r.problem.cause;
    // Width (8 - (-4)) * 8 = 96 and height (4 - (-4)) * 8 = 64, with tiles of 8 pixels.
    EXPECT_EQ(r.imported.frameWidth, 96); // chunks from (-4, -4) to (8, 4) tiles
    EXPECT_EQ(r.imported.frameHeight, 64);
    ReadBack rb;
    ReadLevel(r.imported, dir.File("level.dlv"), &rb);
    ASSERT_TRUE(rb.ok);
    // Layer 1 is the back layer and layer 0 the front one.
    ASSERT_EQ(rb.level.GetLayers()->GetNumLayers(), 2);
    // back: chunk (-4, -4) from (0, 0), chunk (0, 0) from (4, 4); front:
    // chunk (4, -4) from (8, 0), its odd GIDs flipped.
    EXPECT_EQ(Cell(rb.level, 1, 0, 0), 1u << 16);
    EXPECT_EQ(Cell(rb.level, 1, 1, 0), 0u << 16);
    EXPECT_EQ(Cell(rb.level, 1, 2, 0) >> 16, DLayer::NoTile);
    // Chunk (0, 0) is shifted by 4 tiles both ways, to cell (4, 4).
    EXPECT_EQ(Cell(rb.level, 1, 4, 4), 2u << 16);
    EXPECT_EQ(Cell(rb.level, 1, 5, 4) >> 16, DLayer::NoTile);
    // Chunk (4, -4) lands at cell (8, 0) on the front layer; cell 8 is empty and cell 10 carries a
    // flip.
    EXPECT_EQ(Cell(rb.level, 0, 8, 0) >> 16, DLayer::NoTile);
    EXPECT_EQ(Cell(rb.level, 0, 9, 0), 7u << 16);
    EXPECT_EQ(Cell(rb.level, 0, 10, 0), 6u << 16 | MirrorX);
}

// Parallax factors become constant scroll rates, diagonal flips are dropped and counted, and a
// layer can ask to wrap.
TEST(TiledImport, ParallaxBecomesScrollTypesAndDiagonalFlipsAreCounted) {
    ScratchDir dir;
    Result r = Import(Data + "parallax.tmj", dir);
    ASSERT_TRUE(r.ok) << r.problem.cause;
    Imported &im = r.imported;
    EXPECT_TRUE(HasWarning(im, "3 cells are flipped diagonally"));
    // A factor with more than three decimals is rounded to thousandths with a warning; the y
    // factors here need none.
    EXPECT_TRUE(HasWarning(im, "parallax x 0.3333 is kept to thousandths (0.333)"));
    EXPECT_FALSE(HasWarning(im, "parallax y"));
    ReadBack rb;
    ReadLevel(im, dir.File("level.dlv"), &rb);
    ASSERT_TRUE(rb.ok);
    DLayers *ls = rb.level.GetLayers();
    ASSERT_EQ(ls->GetNumLayers(), 4);                      // diag, near, mid, far
    // Layer 1 is primary rather than layer 0, the diag layer.
    EXPECT_EQ(rb.level.GetHeader()->GetPrimaryLayer(), 1); // near: the front-most shown
    DLayer *mid = ls->GetLayer(2), *far = ls->GetLayer(3);
    // Scroll rates are the parallax factors times 1000: 0.333 gives 333, 1 gives 1000, 0.5 gives
    // 500 and 0.25 gives 250.
    EXPECT_EQ(mid->GetScrollTypeX(), DLayerScrollConstant);
    EXPECT_EQ(mid->GetConstantScroll().x, 333.0f);
    EXPECT_EQ(mid->GetScrollTypeY(), DLayerScrollConstant);
    EXPECT_EQ(mid->GetConstantScroll().y, 1000.0f);
    EXPECT_EQ(far->GetConstantScroll().x, 500.0f);
    EXPECT_EQ(far->GetConstantScroll().y, 250.0f);
    // Neither the opaque bit nor either no-wrap bit is set on this layer.
    EXPECT_EQ(far->GetSettings()[0], DGLayerSettingDrawn); // dg2d.wrap: wraps both ways
    // The diagonal flag is dropped; the others stay.
    EXPECT_EQ(Cell(rb.level, 0, 0, 0), 1u << 16);
    EXPECT_EQ(Cell(rb.level, 0, 1, 0), 2u << 16 | MirrorX);
    EXPECT_EQ(Cell(rb.level, 0, 2, 0), 3u << 16 | MirrorY);
}

// The engine's frame of each imported map, drawn by `dg2d render`, against
// the PNG tmxrasterizer made of the map (make_expected.sh). Exact at 24 bits
// and at 8 (the maps have fewer than 256 colours). Where Tiled drew nothing
// its PNG is transparent and the engine shows the map's background colour
// (black without one). An infinite map is drawn by Tiled on whole 16-tile
// chunks: the level's frame sits at (dx, dy) in it and the rest is empty.
TEST(TiledImport, RenderedLevelsEqualTiledsOwnRendering) {
    // dx and dy place the level's frame inside Tiled's image; for infinite.tmx the smallest
    // corner, tile -4, lies in the 16-tile chunk starting at -16, so the frame starts 12 tiles, 96
    // pixels, in both ways.
    struct Case {
        char const *map;
        int dx, dy;
        unsigned background;
    } const cases[] = {{"basic.tmx", 0, 0, 0x203040},
                       {"basic.tmj", 0, 0, 0x203040},
                       {"parallax.tmj", 0, 0, 0},
                       {"infinite.tmx", 96, 96, 0}};
    // Each map at both depths, each in a fresh scratch folder with its own import.
    for (Case const &c : cases)
        for (int depth : {24, 8}) {
            SCOPED_TRACE(std::string(c.map) + " at " + std::to_string(depth) + " bits");
            ScratchDir dir;
            Result r = Import(Data + c.map, dir, depth);
            ASSERT_TRUE(r.ok) << r.problem.cause;
            // Relative paths work because Tool runs the command inside dir, where the import wrote
            // level.dlv.
            std::vector<std::string> args = {
                "render",
                "level.dlv",
                "-o",
                "frame.png",
                "--size",
                std::to_string(r.imported.frameWidth) + "x" + std::to_string(r.imported.frameHeight)};
            // Each imported set is passed with its own --tileset, by the path the import wrote.
            for (ImportedTileSet const &ts : r.imported.tileSets)
                args.insert(args.end(), {"--tileset", ts.path});
            Outcome o = Tool(dir, args);
            ASSERT_EQ(o.status, 0) << o.err;
            // Tiled's rendering sits beside the map, with ".png" appended to the map's name.
            Png got = ReadPng(dir.File("frame.png")), want = ReadPng(Data + c.map + ".png");
            // Tiled's image must carry alpha, since its transparency decides what is expected.
            ASSERT_EQ(want.bytes, 4);
            ASSERT_EQ(got.w, r.imported.frameWidth);
            // bad counts wrong pixels inside the frame; stray counts Tiled pixels outside the
            // frame that are not fully transparent.
            int bad = 0, stray = 0;
            for (int y = 0; y < want.h; y++)
                for (int x = 0; x < want.w; x++) {
                    unsigned char const *w = &want.px[size_t(y * want.w + x) * 4];
                    int gx = x - c.dx, gy = y - c.dy;
                    // Outside the frame the engine drew nothing, so Tiled's pixel there must be
                    // fully transparent.
                    if (gx < 0 || gy < 0 || gx >= got.w || gy >= got.h) {
                        stray += w[3] != 0;
                        continue;
                    }
                    unsigned char const *g = &got.px[size_t(gy * got.w + gx) * got.bytes];
                    // 0xFFFFFFFF lies above any packed 24-bit colour, so a partly transparent
                    // pixel always counts as bad.
                    unsigned expect = w[3] == 255 ? unsigned(w[0] << 16 | w[1] << 8 | w[2])
                                      : w[3] == 0 ? c.background
                                                  : 0xFFFFFFFFu; // no partial alpha here
                    // Only red, green and blue are compared; any alpha byte in the frame is
                    // ignored.
                    bad += unsigned(g[0] << 16 | g[1] << 8 | g[2]) != expect;
                }
            EXPECT_EQ(bad, 0);
            EXPECT_EQ(stray, 0);
        }
}

// Each malformed map: exit status 1, a message naming the file and the
// problem, and nothing written.
TEST(TiledImport, MalformedMapsFailNamingFileAndProblemWritingNothing) {
    // A 2 x 2 map of 8-pixel tiles using the test folder's a.tsx; layer() adds one layer with the
    // given data and closes the map.
    std::string const head = "<?xml version=\"1.0\"?>\n<map orientation=\"orthogonal\" "
                             "width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">\n"
                             "<tileset firstgid=\"1\" source=\"" +
                             Data + "a.tsx\"/>\n";
    // The default attrs give CSV data; cases pass base64 and compression attributes instead.
    auto layer = [](std::string data, std::string attrs = "encoding=\"csv\"") {
        return "<layer name=\"L\" width=\"2\" height=\"2\"><data " + attrs + ">" + data +
               "</data></layer></map>\n";
    };
    // name labels the trace, file is the name the map is saved under, and text is its contents.
    struct Case {
        char const *name;
        char const *file;
        std::string text;
        char const *blamed; // file the message names
        char const *cause;
    } const cases[] = {
        {"bad XML", "m.tmx", head + "<layer", "m.tmx", "not valid XML"},
        {"bad JSON", "m.tmj", "{\"type\": \"map\", ", "m.tmj", "not valid JSON"},
        {"not orthogonal", "m.tmx",
         "<map orientation=\"isometric\" width=\"2\" height=\"2\" tilewidth=\"8\" "
         "tileheight=\"8\"/>",
         "m.tmx", "only orthogonal maps"},
        {"missing tile set", "m.tmx",
         "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" "
         "tileheight=\"8\"><tileset firstgid=\"1\" source=\"gone.tsx\"/>" +
             layer("1,1,1,1"),
         "gone.tsx", "cannot open"},
        {"GID outside every tile set", "m.tmx", head + layer("1,2,3,99"), "m.tmx",
         "has GID 99, outside every tile set"},
        {"CSV too short", "m.tmx", head + layer("1,2,3"), "m.tmx", "holds 3 cells, expected 4"},
        {"base64 too long", "m.tmx",
         head + layer("AQAAAAEAAAABAAAAAQAAAAEAAAA=", "encoding=\"base64\""), "m.tmx",
         "holds 20 bytes, expected 16"},
        {"zlib too short", "m.tmx",
         head + layer("eJxjZGBgYIRiAAAkAAQ=", "encoding=\"base64\" compression=\"zlib\""), "m.tmx",
         "holds 3 cells, expected 4"},
        {"damaged zlib", "m.tmx",
         head + layer("eJxjZGBgAAAAAAAAAAA=", "encoding=\"base64\" compression=\"zlib\""), "m.tmx",
         "not a valid zlib stream"},
        {"bad base64", "m.tmx", head + layer("@@@@", "encoding=\"base64\""), "m.tmx",
         "not valid base64"},
        {"unknown compression", "m.tmx",
         head + layer("AAAA", "encoding=\"base64\" compression=\"lzma\""), "m.tmx",
         "unknown layer data compression 'lzma'"},
        {"layer beyond the level limits", "m.tmx",
         "<map orientation=\"orthogonal\" width=\"9000\" height=\"9000\" tilewidth=\"8\" "
         "tileheight=\"8\"><layer name=\"L\" width=\"9000\" height=\"9000\"><data "
         "encoding=\"csv\">1</data></layer></map>",
         "m.tmx", "beyond the level limit"},
        {"layer of another size", "m.tmx",
         head + "<layer name=\"L\" width=\"3\" height=\"2\"><data encoding=\"csv\">1,1,1,1,1,1"
                "</data></layer></map>",
         "m.tmx", "is 3 x 2 tiles, the map 2 x 2"},
        {"image smaller than the tile set", "m.tmx",
         "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" "
         "tileheight=\"8\"><tileset firstgid=\"1\" name=\"big\" tilewidth=\"8\" "
         "tileheight=\"8\" tilecount=\"9\" columns=\"3\"><image source=\"" +
             Data + "b.png\" width=\"24\" height=\"8\"/></tileset>" + layer("1,1,1,1"),
         "b.png", "tile set 'big' needs 9"},
    };
    // Each case is written to its own scratch folder and imported by the tool, with both outputs
    // under out.
    for (Case const &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_TRUE(
            WriteBytes(dir.File(c.file), std::vector<unsigned char>(c.text.begin(), c.text.end())));
        Outcome o = Tool(dir, {"import", c.file, "-o", "out/level.dlv", "--tilesets-out", "out"});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(Contains(o.err, c.blamed)) << o.err;
        EXPECT_TRUE(Contains(o.err, c.cause)) << o.err;
        // The out folder itself must not exist, so the tool created not even the folder.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out"))) << o.err;
    }
}

// An 8-bit import through the tool: stdout reports each file made, and stderr carries the warnings
// with the map's path.
TEST(TiledImport, ToolReportsWhatItMadeAndTheWarnings) {
    ScratchDir dir;
    Outcome o = Tool(dir, {"import", Data + "basic.tmx", "-o", "l.dlv", "--tilesets-out", "sets",
                           "--depth", "8"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Set a's 10 tiles and 2 animations match the library-level checks in the first test.
    EXPECT_TRUE(Contains(o.out, "tile set 'a' -> sets/a.dts (ID 1, 10 tiles, 2 animations"));
    EXPECT_TRUE(Contains(o.out, "tile set 'b' -> sets/b.dts (ID 7, 3 tiles)"));
    // 6 layers and primary layer 0 'inner', as the read-back level in the first test showed.
    EXPECT_TRUE(Contains(o.out, "level -> l.dlv (ID 3, 6 layers, primary layer 0 'inner'"));
    EXPECT_TRUE(
        Contains(o.err, "warning: " + Data + "basic.tmx: layer 'sky': image layer skipped"));
    TSClass ts;
    FILE *f = std::fopen(dir.File("sets/a.dts").c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_TRUE(ts.ReadTileSet(f));
    std::fclose(f);
    // The written set reads back at the requested depth of 8, and its transparent value then reads
    // 0.
    EXPECT_EQ(ts.GetHeader()->GetColorDepth(), 8);
    EXPECT_EQ(ts.GetHeader()->GetTransparentValue(), 0);
}

} // namespace
