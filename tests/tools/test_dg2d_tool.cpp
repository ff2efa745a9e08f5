// The dg2d tool, run as a user runs it, on files the library makes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/DGLayer.h"
#include "formats/DGPngImage.h"
#include "formats/DGPngWriter.h"
#include "formats/DLevel.h"
#include "formats/TSClass.h"
#include "support/Scratch.h"
#include "tools/ToolRun.h"

namespace {

// Background colour of every pixel outside the three figures; SheetPixel adds a full alpha byte to
// it.
constexpr uint32_t Magenta = 0xFF00FF;

// A sprite sheet on a magenta background: figure k fills 16 x 16 block k of a
// 16-pixel grid, two rows down from the top, with its own colours and a few
// half-transparent pixels.
uint32_t SheetPixel(int x, int y) {
    // k is the 16-pixel block column and (bx, by) the pixel's place inside its block; for (37,
    // 20), k = 2, bx = 5 and by = 4.
    int k = x / 16, bx = x % 16, by = y % 16;
    // Only blocks 0 to 2 of the band y = 16..31 hold figures, so a sheet at least 48 wide and 32
    // high has exactly three; the 64 x 48 sheet below gives the 3 tiles its rip must report.
    if (y / 16 != 1 || k > 2) return 0xFF000000u | Magenta;
    // Red tells the figures apart (40, 110, 180), and green and blue ramp from 0 to 225 across and
    // down the block; for k = 2, bx = 5, by = 4 the colour is 0xB44B3C.
    uint32_t colour = uint32_t(40 + 70 * k) << 16 | uint32_t(bx * 15) << 8 | uint32_t(by * 15);
    // Pixels where bx + by is a multiple of 7, such as (0, 0), (3, 4) and (7, 7), get half alpha,
    // which the round trip must keep exactly.
    uint32_t alpha = (bx + by) % 7 == 0 ? 0x80u : 0xFFu;
    return alpha << 24 | colour;
}

// Packs the sheet row by row at 4 bytes a pixel, so each row is w * 4 bytes long.
void WriteSheet(std::string const &path, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[size_t(y) * w + x] = SheetPixel(x, y);
    // An ASSERT in a void helper returns only from the helper; the failure is still recorded
    // against the calling test.
    ASSERT_FALSE(DGWritePng(path.c_str(), px.data(), w, h, w * 4, true).IsError());
}

// Pixels packed as 0xAARRGGBB, the same layout SheetPixel returns, so the two compare directly.
struct ArgbPng {
    int w = 0, h = 0;
    std::vector<uint32_t> argb;
};

// Reads through ReadPng; a file it cannot read leaves w and h at 0 and so an empty argb vector.
ArgbPng ReadArgbPng(std::string const &path) {
    Png raw = ReadPng(path);
    ArgbPng p{raw.w, raw.h, {}};
    for (int i = 0; i < p.w * p.h; i++) {
        // Steps by raw.bytes, since the reader gives 3 or 4 bytes a pixel.
        unsigned char const *q = raw.px.data() + size_t(i) * raw.bytes;
        // Three-byte pixels count as fully opaque.
        uint32_t a = raw.bytes == 4 ? q[3] : 255;
        // Bytes come as red, green, blue and alpha; {0xB4, 0x4B, 0x3C, 0x80} becomes 0x80B44B3C.
        p.argb.push_back(a << 24 | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2]);
    }
    return p;
}

// A 24-bit set of 16 x 16 tiles in plain colours, internal ID id.
void WriteTileSet(std::string const &path, int id, std::vector<uint32_t> const &colours) {
    TSClass ts;
    ASSERT_TRUE(ts.New(id, 16, 16, 24));
    // One tile's graphic, 16 x 16 pixels at 3 bytes each, refilled for every colour.
    std::vector<unsigned char> g(16 * 16 * 3);
    for (size_t t = 0; t < colours.size(); t++) {
        for (size_t i = 0; i < 256; i++) {
            g[3 * i] = uint8_t(colours[t] >> 16);
            g[3 * i + 1] = uint8_t(colours[t] >> 8);
            // The +1 wraps in uint8_t: for 0x0000FF the first pixel's blue is 0x00 and the other
            // 255 pixels' blue is 0xFF.
            g[3 * i + 2] = uint8_t(colours[t] + (i == 0)); // never one byte throughout
        }
        // The set New makes already holds tile 0, so the first colour overwrites it and each later
        // one is appended; two colours give a set of exactly 2 tiles, as the inspect check "tiles:
        // 2" expects.
        if (t == 0)
            ASSERT_TRUE(ts.GetTiles()->GetTile(0)->ChangeGraphicData(g.data()));
        else
            ASSERT_TRUE(ts.GetTiles()->Add(g.data(), nullptr, nullptr));
    }
    // If opening or saving fails, the ASSERTs end only this helper.
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(ts.SaveTileSet(f));
    std::fclose(f);
}

// A 4 x 4 level on tile set tileSetID: tile (col + row) % 2 in every cell.
void WriteLevel(std::string const &path, int tileSetID, bool drawn) {
    DLevel level;
    // Registers tile set tileSetID as holding 2 tiles, the count the two-colour sets here have,
    // before New names it.
    ASSERT_TRUE(level.AddTileSet(DTileSetInfo(tileSetID, 2)));
    ASSERT_TRUE(level.New(1, tileSetID, 4, 4, 1));
    DLayer *l = level.GetLayers()->GetLayer(0);
    // Checkerboard: cell (0, 0) holds tile 0, (1, 0) tile 1 and (1, 1) tile 0 again; the render
    // test reads pixels from these cells.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            ASSERT_TRUE(l->SetTileID(c, r, uint16_t((c + r) % 2)));
    // Only the first settings word gets the drawn bit; leaving it clear makes the hidden level the
    // tool warns about.
    if (drawn) l->GetSettings()[0] |= DGLayerSettingDrawn;
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(level.Write(f));
    std::fclose(f);
}

// None of the files these command lines name exist, so each must be rejected as a usage error with
// status 2 rather than as an unreadable file, which exits 1.
TEST(Dg2dTool, UsageErrorsExitTwoAndHelpExitsZero) {
    ScratchDir dir;
    std::vector<std::vector<std::string>> usage = {
        {},
        {"frobnicate"},
        {"rip", "a.png"},                // no -o
        {"rip", "a.png", "-o", "s.dts"}, // a new set without --tile
        {"rip", "a.png", "--tile", "16", "--depth", "8", "-o", "s.dts"},
        {"rip", "a.png", "--tile", "16x16", "--depth", "16", "-o", "s.dts"},
        {"rip", "a.png", "--tile", "2x2", "--depth", "8", "-o", "s.dts"},
        {"rip", "a.png", "--tile", "16x16", "--depth", "8", "--transparent", "nope", "-o", "s"},
        {"rip", "a.png", "--tile", "16x16", "--depth", "8", "--reduce-mode", "5", "-o", "s"},
        {"export", "s.dts"},
        {"export", "s.dts", "-o", "x.png", "--columns", "0"},
        {"render", "l.dlv", "-o", "f.png", "--size", "0x5"},
        {"render", "l.dlv", "-o", "f.png", "--camera", "3"},
        {"inspect"},
    };
    for (auto const &args : usage) {
        Outcome r = Tool(dir, args);
        std::string line;
        // Joins the arguments into the failure message so that a failing case can be told apart.
        for (auto const &a : args)
            line += a + " ";
        EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << line;
    }
    // The empty name stands for the tool's own --help, with no command before it.
    for (std::string cmd : {"", "inspect", "rip", "export", "render"}) {
        Outcome r = Tool(dir, cmd.empty() ? std::vector<std::string>{"--help"}
                                          : std::vector<std::string>{cmd, "--help"});
        EXPECT_EQ(r.status, 0) << cmd;
        EXPECT_TRUE(Contains(r.out, "Usage:")) << cmd;
    }
}

// Each case must exit 1 and put the blamed file, followed by ": " and the cause, on stderr; the
// blamed file is not always the first one named.
TEST(Dg2dTool, BadInputExitsOneNamingTheFileAndTheCause) {
    ScratchDir dir;
    std::string text = dir.File("notes.txt"), set = dir.File("set.dts"), cut = dir.File("cut.dts"),
                level = dir.File("level.dlv"), fake = dir.File("fake.png"),
                tiny = dir.File("tiny.png"), missing = dir.File("missing.png");
    ASSERT_TRUE(WriteBytes(text, {'h', 'e', 'l', 'l', 'o'}));
    // Starts with a GIF signature, so the rip sees a file that is not a PNG.
    ASSERT_TRUE(WriteBytes(fake, {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}));
    std::string broken = dir.File("broken.png");
    // The eight-byte PNG signature followed by three zero bytes: recognised as a PNG, yet it
    // cannot be read.
    ASSERT_TRUE(WriteBytes(broken, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0}));
    WriteTileSet(set, 7, {0xFF0000, 0x0000FF});
    std::vector<unsigned char> bytes = ReadBytes(set);
    // Dropping the last 20 bytes makes the set damaged or truncated to both inspect and export.
    bytes.resize(bytes.size() - 20);
    ASSERT_TRUE(WriteBytes(cut, bytes));
    // The level needs tile set 7 and its checkerboard uses tile 1, so one.dts, holding only tile
    // 0, is too small for it.
    WriteLevel(level, 7, true);
    // An 8 x 8 sheet lies entirely above y = 16, so it is all magenta: smaller than one 16 x 16
    // tile, and with 4 x 4 tiles there is no tile to find.
    WriteSheet(tiny, 8, 8);
    std::string one = dir.File("one.dts");
    WriteTileSet(one, 7, {0xFF0000});

    struct Case {
        std::vector<std::string> args;
        std::string file, cause;
    } cases[] = {
        {{"inspect", missing}, missing, "cannot open: No such file"},
        {{"inspect", text}, text, "not a tile set or level file"},
        {{"inspect", cut}, cut, "damaged or truncated"},
        {{"inspect", "--tileset", one, level}, level, "uses tile 1"},
        {{"rip", missing, "--tile", "16x16", "--depth", "8", "-o", "o.dts"},
         missing,
         "cannot open"},
        {{"rip", fake, "--tile", "16x16", "--depth", "8", "-o", "o.dts"}, fake, "not a PNG file"},
        {{"rip", broken, "--tile", "16x16", "--depth", "8", "-o", "o.dts"},
         broken,
         "cannot read the PNG: "},
        {{"rip", text, "--tile", "16x16", "--depth", "8", "-o", "o.dts"},
         text,
         "unknown image type"},
        {{"rip", tiny, "--tile", "16x16", "--depth", "8", "-o", "o.dts"},
         tiny,
         "smaller than one 16x16 tile"},
        {{"rip", tiny, "--tile", "4x4", "--depth", "24", "-o", "o.dts"}, tiny, "no tile found"},
        {{"rip", tiny, "--append", level, "-o", "o.dts"}, level, "level file, not a tile set"},
        {{"rip", tiny, "--append", set, "--tile", "8x8", "-o", "o.dts"}, set, "holds 16x16 tiles"},
        {{"export", level, "-o", "o.png"}, level, "level file, not a tile set"},
        {{"export", cut, "-o", "o.png"}, cut, "damaged or truncated"},
        // A missing tile set is named as such, not as a damaged level.
        {{"render", level, "-o", "o.png"}, level, "needs tile set 7"},
        {{"render", level, "--tileset", one, "-o", "o.png"}, level, "holds 1 tiles"},
        {{"render", level, "--tileset", text, "-o", "o.png"}, text, "not a tile set file"},
        {{"render", set, "--tileset", set, "-o", "o.png"}, set, "tile set file, not a level"},
    };
    for (Case const &c : cases) {
        Outcome r = Tool(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.file << "\n" << r.err;
        // The ": " after the name checks that the file is named as the message's prefix, not
        // merely mentioned.
        EXPECT_TRUE(Contains(r.err, c.file + ": ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.cause)) << r.err;
    }
    // Nothing was written for any of them.
    for (char const *name : {"o.dts", "o.png"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
}

// A 64 x 48 sheet ripped at 8 and 24 bits, then exported three tiles across, must give the figure
// row back: alpha exactly, colour within a bound set by the depth.
TEST(Dg2dTool, RipThenExportGivesTheSheetBack) {
    ScratchDir dir;
    std::string sheet = dir.File("sheet.png"), out = dir.File("out.png");
    WriteSheet(sheet, 64, 48);
    for (int depth : {8, 24}) {
        std::string set = dir.File("sprites" + std::to_string(depth) + ".dts");
        // --id 4 is checked below as the set's header ID.
        Outcome rip = Tool(dir, {"rip", sheet, "--tile", "16x16", "--depth", std::to_string(depth),
                                 "--id", "4", "-o", set});
        ASSERT_EQ(rip.status, 0) << rip.err;
        EXPECT_TRUE(Contains(rip.out, "3 tiles of 16x16 at " + std::to_string(depth) + " bits"))
            << rip.out;
        // Not a terminal: progress comes as plain lines.
        EXPECT_TRUE(Contains(rip.err, "ripping: 100%")) << rip.err;
        // Reads the set with the library directly, not through the tool.
        TSClass ts;
        FILE *f = std::fopen(set.c_str(), "rb");
        ASSERT_TRUE(f);
        ASSERT_TRUE(ts.ReadTileSet(f));
        std::fclose(f);
        EXPECT_EQ(ts.GetHeader()->GetID(), 4);
        EXPECT_EQ(ts.GetTiles()->GetNumTiles(), 3);

        Outcome ex = Tool(dir, {"export", set, "--columns", "3", "-o", out});
        ASSERT_EQ(ex.status, 0) << ex.err;
        ArgbPng png = ReadArgbPng(out);
        // Three 16 x 16 tiles in 3 columns make a 48 x 16 image.
        ASSERT_EQ(png.w, 48);
        ASSERT_EQ(png.h, 16);
        int worst = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 48; x++) {
                // Export pixel (x, y) is sheet pixel (x, 16 + y), since the figures sat in the
                // second 16-pixel row.
                uint32_t want = SheetPixel(x, 16 + y), got = png.argb[size_t(y) * 48 + x];
                ASSERT_EQ(got >> 24, want >> 24) << x << "," << y;
                // worst keeps the largest difference in blue, green or red over the whole image.
                for (int s : {0, 8, 16})
                    worst = std::max(worst, std::abs(int(got >> s & 0xFF) - int(want >> s & 0xFF)));
            }
        // 24 bits keeps every colour; 8 bits merges 769 colours into a
        // palette, each pixel near its own colour.
        EXPECT_LE(worst, depth == 24 ? 0 : 24) << depth << " bits";
    }

    // A second sheet's tiles appended: at 24 bits they are added; at 8 bits
    // its own palette would not fit beside the set's full one.
    std::string more = dir.File("more.png"), set24 = dir.File("sprites24.dts"),
                set8 = dir.File("sprites8.dts");
    // A 32 x 32 sheet holds figures 0 and 1 only, so 2 tiles join the 3 already in the 24-bit set,
    // 5 in all.
    WriteSheet(more, 32, 32);
    // The output is the appended set itself, so the file is rewritten in place.
    Outcome app = Tool(dir, {"rip", more, "--append", set24, "-o", set24});
    ASSERT_EQ(app.status, 0) << app.err;
    EXPECT_TRUE(Contains(app.out, "2 tiles of 16x16 at 24 bits appended")) << app.out;
    EXPECT_TRUE(Contains(app.out, "5 tiles")) << app.out;
    // The 8-bit set's bytes are kept so that the failed append can be shown to leave it untouched.
    std::vector<unsigned char> before = ReadBytes(set8);
    Outcome full = Tool(dir, {"rip", more, "--append", set8, "-o", set8});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(Contains(full.err, more + ": its colours and the palette of " + set8)) << full.err;
    EXPECT_EQ(ReadBytes(set8), before);
}

// Renders the checkerboard level and reads pixels back, then checks the warning for a level whose
// only layer lacks the drawn bit.
TEST(Dg2dTool, RenderWritesTheFrameAndWarnsWhenNothingIsDrawn) {
    ScratchDir dir;
    std::string set = dir.File("set.dts"), level = dir.File("level.dlv"),
                hidden = dir.File("hidden.dlv"), frame = dir.File("frame.png");
    WriteTileSet(set, 7, {0xFF0000, 0x0000FF});
    WriteLevel(level, 7, true);
    WriteLevel(hidden, 7, false);

    Outcome r =
        Tool(dir, {"render", level, "--tileset", "3=" + set, "--size", "64x48", "-o", frame});
    ASSERT_EQ(r.status, 0) << r.err;
    ArgbPng png = ReadArgbPng(frame);
    ASSERT_EQ(png.w, 64);
    ASSERT_EQ(png.h, 48);
    EXPECT_EQ(png.argb[1 * 64 + 1], 0xFFFF0000u);  // cell (0, 0): tile 0
    EXPECT_EQ(png.argb[1 * 64 + 17], 0xFF0000FFu); // cell (1, 0): tile 1
    // Pixel (17, 17) is in cell (1, 1), tile (1 + 1) % 2 = 0, red again.
    EXPECT_EQ(png.argb[17 * 64 + 17], 0xFFFF0000u);
    // The engine's performance log stays out of the working folder.
    EXPECT_FALSE(std::filesystem::exists(dir.File("PerformanceLog.txt")));

    // A camera moved 16 pixels right shifts the view by one tile, so pixel (1, 1) now lands in
    // cell (1, 0) and reads blue.
    r = Tool(dir, {"render", level, "--tileset", set, "--camera", "16,0", "--size", "32x32", "-o",
                   frame});
    ASSERT_EQ(r.status, 0) << r.err;
    png = ReadArgbPng(frame);
    ASSERT_EQ(png.w, 32);
    EXPECT_EQ(png.argb[1 * 32 + 1], 0xFF0000FFu);

    // Both commands still succeed with status 0; the hidden level draws only a warning on stderr.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"render", hidden, "--tileset", set, "-o", frame},
          std::vector<std::string>{"inspect", hidden}}) {
        Outcome w = Tool(dir, args);
        EXPECT_EQ(w.status, 0) << w.err;
        EXPECT_TRUE(Contains(w.err, hidden + ": no layer has the drawn bit")) << w.err;
    }

    // One inspect call takes several files; the drawn level gives no warning.
    Outcome i = Tool(dir, {"inspect", set, level});
    EXPECT_EQ(i.status, 0);
    EXPECT_TRUE(Contains(i.out, set + ": tile set")) << i.out;
    EXPECT_TRUE(Contains(i.out, "tiles: 2")) << i.out;
    EXPECT_TRUE(Contains(i.out, "(drawn)")) << i.out;
    EXPECT_FALSE(Contains(i.err, "warning")) << i.err;
}

} // namespace
