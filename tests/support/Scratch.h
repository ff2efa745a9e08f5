// Scratch files for tests: a folder removed with everything in it when the
// test ends, and helpers to put bytes into files and read them back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dg2d-testXXXXXX").string();
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    ScratchDir(ScratchDir const &) = delete;
    ScratchDir &operator=(ScratchDir const &) = delete;

    std::string File(std::string const &name) const { return path + "/" + name; }
    // Names of the files in the folder, for checks that nothing was left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (auto const &e : std::filesystem::directory_iterator(path))
            names.push_back(e.path().filename().string());
        return names;
    }
    std::string path;
};

inline bool WriteBytes(std::string const &file, std::vector<unsigned char> const &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

inline std::vector<unsigned char> ReadBytes(std::string const &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}
