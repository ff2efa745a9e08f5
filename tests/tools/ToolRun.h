// Runs the built dg2d tool as a user does, in a scratch folder.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/DGPngImage.h"
#include "support/Scratch.h"

struct Outcome {
    int status = -1;
    std::string out, err;
};

inline std::string Slurp(std::string const &file) {
    std::vector<unsigned char> b = ReadBytes(file);
    return std::string(b.begin(), b.end());
}

// Runs the tool in the scratch folder (the working folder it may not litter).
inline Outcome Tool(ScratchDir const &dir, std::vector<std::string> const &args) {
    std::string cmd = "cd '" + dir.path + "' && '" + std::string(DG2D_TOOL) + "'";
    for (std::string const &a : args)
        cmd += " '" + a + "'";
    cmd += " >'" + dir.File("stdout.txt") + "' 2>'" + dir.File("stderr.txt") + "'";
    int raw = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(dir.File("stdout.txt"));
    r.err = Slurp(dir.File("stderr.txt"));
    std::filesystem::remove(dir.File("stdout.txt"));
    std::filesystem::remove(dir.File("stderr.txt"));
    return r;
}

inline bool Contains(std::string const &text, std::string const &part) {
    return text.find(part) != std::string::npos;
}

// A PNG file's pixels as the reader gives them (bytes a pixel: 3 or 4).
struct Png {
    int w = 0, h = 0, bytes = 0;
    std::vector<unsigned char> px;
};

inline Png ReadPng(std::string const &path) {
    Png p;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return p;
    DGPngImage im;
    bool ok = im.Load(f, false);
    std::fclose(f);
    if (!ok) return p;
    p.w = im.width;
    p.h = im.height;
    p.bytes = im.bitsPerPixel / 8;
    p.px.assign(im.pixels, im.pixels + size_t(p.w) * p.h * p.bytes);
    return p;
}
