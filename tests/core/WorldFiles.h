// Tile set and level files written by the library itself, for world tests.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/TSClass.h"

// A scratch folder removed with its files at the end of a test.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/dg2d-worldXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) perror("rm");
    }
    std::string File(std::string const &name) const { return path + "/" + name; }
    std::string path;
};

// Writes a 24-bit tile set with the given internal ID and n distinct tiles.
inline bool WriteTileSet(std::string const &file, int internalID, int n, int w = 16, int h = 16) {
    TSClass ts;
    if (!ts.New(internalID, w, h, 24)) return false;
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
    for (int t = 0; t < n; t++) {
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<unsigned char>(t * 7 + i);
        if (t == 0) {
            if (!ts.GetTiles()->GetTile(0)->ChangeGraphicData(pixels.data())) return false;
        } else if (!ts.GetTiles()->Add(pixels.data(), nullptr, nullptr, -1)) {
            return false;
        }
    }
    FILE *f = fopen(file.c_str(), "wb");
    if (!f) return false;
    bool ok = ts.SaveTileSet(f);
    fclose(f);
    return ok;
}
