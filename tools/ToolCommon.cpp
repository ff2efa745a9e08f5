/*
 * Shared helpers for the dg2d subcommands: message printers that return the exit code to pass
 * back, parsers for WxH and X,Y arguments, image loading, file-type detection, tile set and level
 * reading and writing, nearest-colour lookup and the Progress display. LoadImage picks the PNG or
 * PCX reader by extension, then TakePixels checks the reader's pixel layout and copies pixels and
 * palette into an Image that outlives the reader. The file readers peek the four-byte magic
 * number, rewind, and hand the open file to the engine's readers, so a file of the wrong kind gets
 * its own message.
 */
#include "ToolCommon.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/internal/DGFileHandle.h"
#include "formats/internal/DGImageLimits.h"

namespace dgtool {

// Returns ExitBadInput so callers can write return Fail(...) directly.
int Fail(std::string const &command, std::string const &file, std::string const &cause) {
    std::fprintf(stderr, "dg2d %s: %s: %s\n", command.c_str(), file.c_str(), cause.c_str());
    return ExitBadInput;
}

int UsageError(std::string const &command, std::string const &message) {
    std::fprintf(stderr, "dg2d %s: %s\nRun with --help for more information.\n", command.c_str(),
                 message.c_str());
    return ExitUsage;
}

void Warn(std::string const &command, std::string const &file, std::string const &cause) {
    std::fprintf(stderr, "dg2d %s: warning: %s: %s\n", command.c_str(), file.c_str(),
                 cause.c_str());
}

// A null message becomes "unknown error"; for example "bad header\nsize 0" reads "bad header; size
// 0".
std::string Describe(DGError const &e) {
    char const *message = e.GetErrorMessage() ? e.GetErrorMessage() : "unknown error";
    // Lines of a message joined by "; " so the whole cause fits one line.
    std::string text;
    for (char const *c = message; *c; c++) {
        if (*c == '\n' || *c == ';')
            text += "; ";
        else
            text += *c;
    }
    return text;
}

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::string SystemReason() {
    return std::strerror(errno);
}

// %n stores how many characters were consumed, so trailing text is refused: "16x16px" consumes 5
// of 7 characters and fails. Zero or negative sides also fail, and the outputs are written only on
// success.
bool ParseSize(std::string const &text, int *width, int *height) {
    int w = 0, h = 0, used = 0;
    if (std::sscanf(text.c_str(), "%dx%d%n", &w, &h, &used) != 2 || size_t(used) != text.size() ||
        w <= 0 || h <= 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

// Succeeds only when the whole text was consumed, as in ParseSize, but puts no range on the
// values.
bool ParsePoint(std::string const &text, double *x, double *y) {
    int used = 0;
    return std::sscanf(text.c_str(), "%lf,%lf%n", x, y, &used) == 2 && size_t(used) == text.size();
}

namespace {

// "dir.v2/map" gives "" because the last dot lies in a directory name, and "art/Tiles.PNG" gives
// "png". Only '/' is treated as a directory separator.
std::string Extension(std::string const &path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The first four bytes as a little-endian word; 0 when the file is shorter.
unsigned int PeekMagic(FILE *f) {
    unsigned char b[4];
    bool ok = std::fread(b, 1, 4, f) == 4;
    // Rewinds whether or not four bytes were read, so the next reader always starts at byte 0.
    std::rewind(f);
    if (!ok) return 0;
    return unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
}

// Works with any reader exposing width, height, rowBytes, pixels and palette. For example, a
// 100-pixel-wide 24-bit image needs rowBytes 300, so a reader reporting 304 bytes is refused.
template <class Reader>
bool TakePixels(Reader &reader, int bitsPerPixel, Image *image, std::string *error) {
    // Check the reader's block against what the ripper will read from it:
    // rows of width x depth / 8 bytes without padding, within the limits.
    int64_t row = int64_t(reader.width) * (bitsPerPixel / 8);
    if (reader.width <= 0 || reader.height <= 0 ||
        (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
        int64_t(reader.rowBytes) != row ||
        uint64_t(row) * uint64_t(reader.height) > DGMaxDecodedImageBytes) {
        *error = "unexpected pixel layout from the image reader";
        return false;
    }
    image->width = reader.width;
    image->height = reader.height;
    image->bitsPerPixel = bitsPerPixel;
    // The pixels are copied so that the Image stays valid after the reader is destroyed at the end
    // of LoadImage.
    image->pixels.assign(reader.pixels, reader.pixels + size_t(row) * size_t(reader.height));
    if (bitsPerPixel == 8) {
        if (!reader.palette) {
            *error = "8-bit image without a palette";
            return false;
        }
        // 768 bytes are 256 entries of red, green and blue.
        image->palette.assign(reader.palette, reader.palette + 768);
    }
    return true;
}

} // namespace

// The reader is chosen by extension alone. A .png is checked against the eight-byte PNG signature
// first, so a misnamed file gets a clear message, then rewound so the reader sees the signature
// again. Allocation failures inside the try, including the copies in TakePixels, become "out of
// memory".
bool LoadImage(std::string const &path, Image *image, std::string *error) {
    std::string ext = Extension(path);
    if (ext != "png" && ext != "pcx") {
        *error = "unknown image type: give a .png or .pcx file";
        return false;
    }
    dg::FileHandle f = dg::OpenFile(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open: " + SystemReason();
        return false;
    }
    try {
        if (ext == "png") {
            unsigned char sig[8];
            static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
            if (std::fread(sig, 1, 8, f.get()) != 8 || std::memcmp(sig, png, 8) != 0) {
                *error = "not a PNG file";
                return false;
            }
            std::rewind(f.get());
            DGPngImage reader;
            if (!reader.Load(f.get(), false)) {
                *error = std::string("cannot read the PNG: ") + reader.GetLoadError();
                return false;
            }
            return TakePixels(reader, reader.bitsPerPixel, image, error);
        }
        DGPcxImage reader;
        if (!reader.Load(f.get(), false)) {
            *error = "not a PCX file the reader takes (8 bits per plane, 1, 3 or 4 planes), "
                     "damaged, or too large";
            return false;
        }
        return TakePixels(reader, reader.bitsPerPixel, image, error);
    } catch (std::bad_alloc const &) {
        *error = "out of memory";
        return false;
    }
}

// Only failing to open returns false; a readable file of neither kind yields FileKind::Other.
bool PeekFileKind(std::string const &path, FileKind *kind, std::string *error) {
    dg::FileHandle f = dg::OpenFile(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open: " + SystemReason();
        return false;
    }
    unsigned int magic = PeekMagic(f.get());
    *kind = magic == TSHeaderClass::Magic  ? FileKind::TileSet
            : magic == DLevelHeader::Magic ? FileKind::Level
                                           : FileKind::Other;
    return true;
}

// The level magic is tested first only to give a more precise message; the engine reader starts at
// byte 0 because PeekMagic rewound the file.
bool ReadTileSetFile(std::string const &path, TSClass &set, std::string *error) {
    dg::FileHandle f = dg::OpenFile(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open: " + SystemReason();
        return false;
    }
    unsigned int magic = PeekMagic(f.get());
    if (magic == DLevelHeader::Magic) {
        *error = "this is a level file, not a tile set";
        return false;
    }
    if (magic != TSHeaderClass::Magic) {
        *error = "not a tile set file";
        return false;
    }
    if (!set.ReadTileSet(f.get())) {
        *error = "tile set file is damaged or truncated";
        return false;
    }
    return true;
}

bool SaveTileSetFile(std::string const &path, TSClass &set, std::string *error) {
    // errno is cleared first so a nonzero value afterwards comes from the save; zero means the
    // save failed without a C library error.
    errno = 0;
    if (set.SaveTileSet(path.c_str())) return true;
    *error = errno ? "cannot write: " + SystemReason()
                   : "cannot write the tile set: its data cannot be coded";
    return false;
}

// needed receives the peeked IDs before the level is read, so the caller has them even when the
// read fails afterwards.
bool ReadLevelFile(std::string const &path, std::vector<KnownTileSet> const &known, DLevel &level,
                   std::vector<int> *needed, std::string *error) {
    dg::FileHandle f = dg::OpenFile(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open: " + SystemReason();
        return false;
    }
    unsigned int magic = PeekMagic(f.get());
    if (magic == TSHeaderClass::Magic) {
        *error = "this is a tile set file, not a level";
        return false;
    }
    if (magic != DLevelHeader::Magic) {
        *error = "not a level file";
        return false;
    }
    // The peeked vector is owned here, and the file is rewound straight away so the full read
    // starts from byte 0.
    std::unique_ptr<DTVector<int>> ids(DLevel::PeekAtNeededTileSetIDs(f.get()));
    std::rewind(f.get());
    if (!ids) {
        *error = "level file is damaged or truncated";
        return false;
    }
    needed->clear();
    for (int i = 0; i < ids->GetCount(); i++)
        needed->push_back((*ids)[i]);
    // Linear search returning the first entry with the ID, or null for a tile set that was not
    // given.
    auto countOf = [&](int id) -> KnownTileSet const * {
        for (KnownTileSet const &k : known)
            if (k.id == id) return &k;
        return nullptr;
    };
    for (int id : *needed) {
        KnownTileSet const *k = countOf(id);
        level.AddTileSet(DTileSetInfo(id, k ? k->tiles : int(DLayer::NoTile)));
    }
    if (level.Read(f.get())) return true;

    // Read again with no tile counts: if that works, the level names tiles
    // that a given tile set lacks, and the first such cell is named.
    std::rewind(f.get());
    DLevel open;
    for (int id : *needed)
        open.AddTileSet(DTileSetInfo(id, int(DLayer::NoTile)));
    if (!open.Read(f.get())) {
        *error = "level file is damaged or truncated";
        return false;
    }
    DLayers *layers = open.GetLayers();
    for (int i = 0; i < layers->GetNumLayers(); i++) {
        DLayer *l = layers->GetLayer(i);
        KnownTileSet const *k = countOf(int(l->GetTileSetID()));
        // Layers of a tile set that was not given are skipped, as no count limits them.
        if (!k) continue;
        for (unsigned r = 0; r < l->GetHeight(); r++)
            for (unsigned c = 0; c < l->GetWidth(); c++) {
                unsigned t = l->GetTileID(int(c), int(r));
                // A set with 40 tiles allows IDs 0 to 39, so a cell with tile 40 is reported;
                // empty cells are skipped.
                if (t != DLayer::NoTile && int(t) >= k->tiles) {
                    *error = "layer " + std::to_string(i) + " uses tile " + std::to_string(t) +
                             " at column " + std::to_string(c) + ", row " + std::to_string(r) +
                             ", but tile set " + std::to_string(k->id) + " (" + k->file +
                             ") holds " + std::to_string(k->tiles) + " tiles";
                    return false;
                }
            }
    }
    *error = "level file does not fit the tile sets given";
    // Reached when the unlimited read works but no cell exceeds a known count, so the cause cannot
    // be narrowed further.
    return false;
}

// Tests only the drawn bit of each layer's first settings word; a layer whose settings are null
// counts as not drawn.
bool LevelDrawsAnything(DLevel &level) {
    DLayers *layers = level.GetLayers();
    for (int i = 0; i < layers->GetNumLayers(); i++) {
        unsigned int *settings = layers->GetLayer(i)->GetSettings();
        if (settings && (settings[0] & DGLayerSettingDrawn)) return true;
    }
    return false;
}

// Sums absolute channel differences, and the strict less-than keeps the lower index on a tie. For
// 0xFF00FF, an entry (250, 0, 250) scores 10. The start value exceeds the largest possible sum of
// 765, and a count of 0 returns 0.
int NearestEntry(unsigned char const *palette, int count, unsigned int colour) {
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < count; i++) {
        unsigned char const *e = palette + 3 * i;
        int d = std::abs(int(colour >> 16 & 0xFF) - e[0]) +
                std::abs(int(colour >> 8 & 0xFF) - e[1]) + std::abs(int(colour & 0xFF) - e[2]);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

// ---------------------------------------------------------------------------

namespace {
// Seconds on the steady clock, used only for differences, so the epoch does not matter.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Whether stderr is a terminal is decided once, here, and chooses between the redrawn bar and
// plain log lines.
Progress::Progress(std::string t) : task(std::move(t)), terminal(isatty(STDERR_FILENO) == 1) {}

// Ends a drawn bar's line when the Progress goes out of scope, including on early returns.
Progress::~Progress() {
    Finish();
}

void Progress::Update(double fraction, std::string const &detail) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (!terminal) {
        // Plain lines for logs: one every tenth of the way.
        int tenth = int(fraction * 10);
        if (tenth == lastTenth) return;
        lastTenth = tenth;
        std::fprintf(stderr, "%s: %3d%% %s\n", task.c_str(), tenth * 10, detail.c_str());
        return;
    }
    double now = Now();
    int width = int(fraction * 30);
    if (drawn && width == lastWidth && now - lastTime < 0.1) return;
    lastWidth = width;
    lastTime = now;
    std::string bar(size_t(width), '#');
    bar.resize(30, '.');
    // \r returns to the line start and \033[K clears it, so the new bar overwrites the old one
    // without a newline.
    std::fprintf(stderr, "\r\033[K%s [%s] %3d%% %s", task.c_str(), bar.c_str(), int(fraction * 100),
                 detail.c_str());
    std::fflush(stderr);
    drawn = true;
}

// Clears a drawn bar before printing, and resets drawn so the next Update redraws at once instead
// of being throttled.
void Progress::Note(std::string const &line) {
    if (terminal && drawn) std::fprintf(stderr, "\r\033[K");
    drawn = false;
    std::fprintf(stderr, "%s: %s\n", task.c_str(), line.c_str());
}

// Adds the newline a drawn bar lacks; a second call does nothing, so the destructor can follow an
// explicit Finish.
void Progress::Finish() {
    if (terminal && drawn) std::fprintf(stderr, "\n");
    drawn = false;
}

} // namespace dgtool
