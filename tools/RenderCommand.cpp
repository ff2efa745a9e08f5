// dg2d render: one frame of a level drawn by the software mode, headless, and
// written as a PNG file.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ToolCommon.h"

namespace dgtool {
namespace {

const char *const Name = "render";
// Upper bound on each side of --size; ParseSize itself handles the WxH format.
constexpr int MaxFrameEdge = 8192;

struct Options {
    std::string level;
    std::vector<std::string> tileSets;
    std::string camera;
    std::string size = "640x480";
    std::string output;
};

// hostID is the ID the engine loads the file under, and internalID is the ID in the file's own
// header, filled in once it is read.
struct TileSetArg {
    int hostID = -1; // -1: the next free one
    std::string file;
    int internalID = -1;
};

// "ID=FILE" or "FILE".
TileSetArg ParseTileSetArg(std::string const &text) {
    TileSetArg a;
    size_t eq = text.find('=');
    // Treated as "ID=FILE" only when '=' sits at index 1 to 9 and everything before it is a digit,
    // so atoi sees at most 9 digits and cannot overflow. "3=a.dts" gives ID 3 and file a.dts,
    // while "=a.dts" and "x=a.dts" are both taken whole as a file name.
    bool numbered = eq != std::string::npos && eq > 0 && eq <= 9;
    for (size_t i = 0; numbered && i < eq; i++)
        numbered = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    a.file = numbered ? text.substr(eq + 1) : text;
    if (numbered) a.hostID = std::atoi(text.substr(0, eq).c_str());
    return a;
}

// The software engine writes its performance log into the working folder
// when it ends; it goes into a scratch folder instead, removed afterwards.
class ScratchWorkingFolder {
public:
    // Remembers the present folder, makes a unique folder under the system temp folder and changes
    // into it, returning false if any step fails. If chdir fails after mkdtemp succeeded, folder
    // is already set, so the destructor still removes it.
    bool Enter() {
        std::error_code ec;
        home = std::filesystem::current_path(ec);
        if (ec) return false;
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / "dg2d-render-XXXXXX").string();
        if (ec || !mkdtemp(pattern.data())) return false;
        folder = pattern;
        return chdir(folder.c_str()) == 0;
    }
    // Does nothing unless Enter made a folder. It goes back to the remembered folder before
    // removing the scratch one, and ignores errors from either step.
    ~ScratchWorkingFolder() {
        if (folder.empty()) return;
        std::error_code ec;
        std::filesystem::current_path(home, ec);
        std::filesystem::remove_all(folder, ec);
    }

private:
    std::filesystem::path home;
    std::string folder;
};

// Each layer's wrapping as its settings word says.
void ApplyLayerWrapping(DGLevel *level) {
    // A null level is allowed and draws no layers. A layer with no settings array keeps the
    // engine's wrapping, and the others wrap on each axis unless the matching no-wrap bit is set.
    for (int i = 0; level && i < level->GetNumLayers(); i++) {
        unsigned int *settings = level->GetLayer(i)->GetSettings();
        if (settings)
            level->SetWrapping(i, !(settings[0] & LayerSettingNoWrapX),
                               !(settings[0] & LayerSettingNoWrapY));
    }
}

std::string Absolute(std::string const &path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    // Falls back to the path as given if it cannot be made absolute.
    return ec ? path : p.string();
}

int Run(Options const &o) {
    int width = 0, height = 0;
    if (!ParseSize(o.size, &width, &height) || width > MaxFrameEdge || height > MaxFrameEdge)
        return UsageError(Name, "--size: expected WxH, each side 1 to " +
                                    std::to_string(MaxFrameEdge) + ", for example 640x480");
    double cx = 0, cy = 0;
    // With no --camera, cx and cy stay 0 and SetCameraPos is never called.
    if (!o.camera.empty() && !ParsePoint(o.camera, &cx, &cy))
        return UsageError(Name, "--camera: expected X,Y in pixels, for example 320,0");

    std::vector<TileSetArg> sets;
    std::vector<KnownTileSet> known;
    for (std::string const &text : o.tileSets) {
        TileSetArg a = ParseTileSetArg(text);
        // Repeated explicit IDs are refused before the file is read. Unnumbered entries, whose
        // hostID is still -1, never clash here.
        for (TileSetArg const &b : sets)
            if (a.hostID >= 0 && a.hostID == b.hostID)
                return UsageError(Name,
                                  "--tileset: ID " + std::to_string(a.hostID) + " is given twice");
        std::string error;
        TSClass ts;
        if (!ReadTileSetFile(a.file, ts, &error)) return Fail(Name, a.file, error);
        a.internalID = ts.GetHeader()->GetID();
        // Two files whose headers carry the same tile set ID are refused, whatever host IDs they
        // were given.
        for (TileSetArg const &b : sets)
            if (b.internalID == a.internalID)
                return Fail(Name, a.file,
                            "holds tile set " + std::to_string(a.internalID) + ", as " + b.file +
                                " does");
        known.push_back({a.internalID, ts.GetTiles()->GetNumTiles(), a.file});
        sets.push_back(a);
    }
    // Each unnumbered entry gets the smallest positive ID not yet taken, including IDs handed out
    // earlier in this loop. With explicit IDs 1 and 3 and two unnumbered files, those files get 2
    // and then 4.
    for (TileSetArg &a : sets)
        for (int id = 1; a.hostID < 0; id++) {
            bool used = false;
            for (TileSetArg const &b : sets)
                used = used || b.hostID == id;
            if (!used) a.hostID = id;
        }

    std::string error;
    DLevel model;
    std::vector<int> needed;
    if (!ReadLevelFile(o.level, known, model, &needed, &error)) return Fail(Name, o.level, error);
    // Every tile set the level refers to must have been given; ReadLevelFile has only checked tile
    // IDs against the sets it knew about.
    for (int id : needed) {
        bool given = false;
        for (KnownTileSet const &k : known)
            given = given || k.id == id;
        if (!given)
            return Fail(Name, o.level,
                        "needs tile set " + std::to_string(id) +
                            ", which no --tileset file holds (give it with --tileset FILE)");
    }
    // Only a warning; the frame is still drawn and written.
    if (!LevelDrawsAnything(model))
        Warn(Name, o.level,
             "no layer has the drawn bit (0x80000000 in its first settings word) set, so the "
             "frame shows nothing of the level");

    // Made absolute here because Enter below changes the working folder, and relative paths would
    // otherwise resolve inside the scratch folder.
    std::string levelPath = Absolute(o.level);
    for (TileSetArg &a : sets)
        a.file = Absolute(a.file);

    // Headless whatever the display: a render is a file, not a window.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::vector<uint32_t> frame;
    int fw = 0, fh = 0;
    {
        ScratchWorkingFolder scratch;
        if (!scratch.Enter())
            return Fail(Name, o.output, "cannot make a scratch folder: " + SystemReason());
        HWND window = DGCreateWindow("dg2d render", width, height, false);
        if (!window) return Fail(Name, o.level, "cannot create an offscreen window to draw into");
        int status = ExitOk;
        {
            DGDirectDrawInit ddInit;
            ddInit.mainWindow = window;
            DGraphicsEngineDirectDraw engine(ddInit);
            DGraphicsEngineInit init;
            init.horizResolution = width;
            init.vertResolution = height;
            init.colorDepth = 32;
            init.windowedFixedResolution = true;
            DGError e = engine.Initialize(&init);
            if (e.IsError())
                status = Fail(Name, o.level, "cannot start the engine: " + Describe(e));
            // Each step runs only while status is still ExitOk. o.tileSets[i] matches sets[i]
            // because both were filled in the same order, so the error names the argument as the
            // user typed it.
            for (size_t i = 0; status == ExitOk && i < sets.size(); i++)
                if ((e = engine.LoadTileSet(sets[i].file.data(), sets[i].hostID)).IsError())
                    status = Fail(Name, o.tileSets[i], Describe(e));
            // The level is loaded as ID 1, and viewport 0, sized to the whole frame, is set to
            // show it.
            if (status == ExitOk && (e = engine.LoadLevel(levelPath.data(), 1)).IsError())
                status = Fail(Name, o.level, Describe(e));
            if (status == ExitOk &&
                ((e = engine.CreateViewPort(0, tagRECT{0, 0, width - 1, height - 1}, width, height))
                     .IsError() ||
                 (e = engine.SetViewPortLevel(0, 1)).IsError()))
                status = Fail(Name, o.level, Describe(e));
            if (status == ExitOk) {
                ApplyLayerWrapping(engine.GetLevel(1));
                if (!o.camera.empty()) engine.SetCameraPos(0, cx, cy);
                // One frame is stepped from time 0, interpolated at 0.0 and drawn once. Wrapping
                // and the camera are applied before that step so the drawn frame reflects them.
                engine.SetTime(0);
                engine.UpdateFrame();
                engine.Interpolate(0.0f);
                if ((e = engine.DrawFrame()).IsError()) status = Fail(Name, o.level, Describe(e));
            }
            // The frame is read back from the window, and its size fw by fh is what the PNG gets.
            if (status == ExitOk && !DGReadPresentedFrame(window, &frame, &fw, &fh))
                status = Fail(Name, o.level, "cannot read back the drawn frame");
        }
        DGDestroyWindow(window);
        if (status != ExitOk) return status;
    }
    DGError e = DGWritePng(o.output.c_str(), frame.data(), fw, fh, fw * 4, false);
    if (e.IsError()) return Fail(Name, o.output, Describe(e));
    std::printf("%s: %dx%d frame", o.level.c_str(), fw, fh);
    if (!o.camera.empty()) std::printf(" at camera %g,%g", cx, cy);
    std::printf(" written to %s\n", o.output.c_str());
    return ExitOk;
}

} // namespace

// The same pattern as the other commands: the options live behind a shared_ptr and are read by the
// callback once parsing has filled them.
Command AddRender(CLI::App &root) {
    auto o = std::make_shared<Options>();
    CLI::App *app =
        root.add_subcommand("render", "Draw one frame of a level with the software mode, "
                                      "headless, and write it as a PNG file");
    app->add_option("level", o->level, "Level file (.dlv)")->required();
    app->add_option("--tileset", o->tileSets,
                    "Tile set file the level uses, as ID=FILE (the engine ID to load it under) "
                    "or FILE (repeatable)");
    app->add_option("--camera", o->camera, "Camera position X,Y in pixels");
    app->add_option("--size", o->size, "Frame size WxH (default 640x480)");
    app->add_option("-o,--output", o->output, "PNG file to write")->required();
    return {app, [o] { return Run(*o); }};
}

} // namespace dgtool
