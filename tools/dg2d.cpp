// dg2d: the command-line tool for a game's art pipeline.
//
//   dg2d inspect FILE...                      what a tile set or level file holds
//   dg2d rip IMAGE --tile WxH --depth 8|24 -o SET   tiles cut out of an image
//   dg2d export SET -o SHEET.png              the tiles as one PNG sheet
//   dg2d render LEVEL --tileset ID=FILE -o FRAME.png   one frame of a level
//   dg2d import MAP.tmx|MAP.tmj -o LEVEL      a Tiled map as a level and tile sets
//
// Exit status: 0 done, 1 bad input (the message names the file and the
// cause), 2 bad usage.
#include <cstdio>

#include "ToolCommon.h"

int main(int argc, char **argv) {
    CLI::App app{"dg2d: inspect, rip, export, render and import tile sets and levels"};
    app.name("dg2d");
    app.require_subcommand(1);
    dgtool::Command commands[] = {dgtool::AddInspect(app), dgtool::AddRip(app),
                                  dgtool::AddExport(app), dgtool::AddRender(app),
                                  dgtool::AddImport(app)};
    try {
        app.parse(argc, argv);
    } catch (CLI::ParseError const &e) {
        // Help is a success; every other parse failure is a usage error.
        return app.exit(e) == 0 ? dgtool::ExitOk : dgtool::ExitUsage;
    }
    for (dgtool::Command const &c : commands)
        if (c.app->parsed()) return c.run();
    return dgtool::ExitUsage;
}
