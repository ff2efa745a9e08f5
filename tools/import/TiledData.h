// Tile layer data as Tiled writes it: CSV, or base64 of little-endian 32-bit
// GIDs, uncompressed or compressed with zlib, gzip or zstd. Each decoder
// produces exactly the expected number of cells or fails saying why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dgtool::tiled {

bool DecodeCsv(std::string const &text, size_t expected, std::vector<uint32_t> *cells,
               std::string *error);
// compression: "" (none), "zlib", "gzip" or "zstd".
bool DecodeBase64Cells(std::string const &text, std::string const &compression, size_t expected,
                       std::vector<uint32_t> *cells, std::string *error);

} // namespace dgtool::tiled
