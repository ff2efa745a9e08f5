// Shared pieces of the dg2d command-line tool: exit codes, messages that name
// the file and the cause, image and file loading, progress display.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dg2d.h>

namespace dgtool {

constexpr int ExitOk = 0;
constexpr int ExitBadInput = 1;
constexpr int ExitUsage = 2;

// A subcommand: its parser and what runs once it has parsed.
struct Command {
    CLI::App *app = nullptr;
    std::function<int()> run;
};

Command AddInspect(CLI::App &root);
Command AddRip(CLI::App &root);
Command AddExport(CLI::App &root);
Command AddRender(CLI::App &root);
Command AddImport(CLI::App &root);

// "dg2d CMD: FILE: cause" on stderr; returns ExitBadInput.
int Fail(std::string const &command, std::string const &file, std::string const &cause);
// "dg2d CMD: usage: ..." on stderr; returns ExitUsage.
int UsageError(std::string const &command, std::string const &message);
void Warn(std::string const &command, std::string const &file, std::string const &cause);
// An engine error's message on one line.
std::string Describe(DGError const &e);
// The reason the last failed call of the C library gave.
std::string SystemReason();

// "WxH" with both parts positive; false for anything else.
bool ParseSize(std::string const &text, int *width, int *height);
// "X,Y" as two numbers.
bool ParsePoint(std::string const &text, double *x, double *y);

// An image read by the PNG or PCX reader (chosen by extension), with the
// pixel rows the ripper takes: red, green, blue(, opacity) or palette indices.
struct Image {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // 8, 24 or 32
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> palette; // 8 bits: 256 x (red, green, blue)
};
bool LoadImage(std::string const &path, Image *image, std::string *error);

enum class FileKind { TileSet, Level, Other };
// By the magic number; false (with the reason) when the file cannot be read.
bool PeekFileKind(std::string const &path, FileKind *kind, std::string *error);

bool ReadTileSetFile(std::string const &path, TSClass &set, std::string *error);
// Written beside the target and renamed into place.
bool SaveTileSetFile(std::string const &path, TSClass &set, std::string *error);

// Tile sets known to a level reader: internal ID, tile count, file.
struct KnownTileSet {
    int id;
    int tiles;
    std::string file;
};
// Reads a level. Tile sets not in known are taken to hold every tile ID.
// Errors say whether the file is not a level, is damaged, or names tiles a
// known tile set does not hold.
bool ReadLevelFile(std::string const &path, std::vector<KnownTileSet> const &known, DLevel &level,
                   std::vector<int> *needed, std::string *error);
// True when some layer has the drawn bit set: levels without one show nothing.
bool LevelDrawsAnything(DLevel &level);

// Level files do not keep wrapping (layers start wrapping both ways); import
// marks a layer that should not wrap with these bits of its first settings
// word, and render applies them.
constexpr unsigned int LayerSettingNoWrapX = 0x20000000u;
constexpr unsigned int LayerSettingNoWrapY = 0x10000000u;

// The first palette entry nearest to a colour 0xRRGGBB (sum of the channel
// differences), as the ripper chooses them.
int NearestEntry(unsigned char const *palette, int count, unsigned int colour);

// A progress bar on a terminal, plain lines otherwise; on stderr.
class Progress {
public:
    explicit Progress(std::string task);
    ~Progress();
    // fraction 0 to 1; detail is shown beside the bar.
    void Update(double fraction, std::string const &detail);
    // A line of its own (the end of a stage).
    void Note(std::string const &line);
    void Finish();

private:
    std::string task;
    bool terminal;
    bool drawn = false;
    int lastTenth = -1;
    int lastWidth = -1;
    double lastTime = 0;
};

} // namespace dgtool
