// A cell of a layer's tile map packs the tile ID in its high 16 bits and the
// cell's settings bits (mirroring, drawn, the host's own flags) in its low 16.
// DGNoTile as the ID marks an empty cell.
#pragma once

inline constexpr unsigned int DGNoTile = 0xFFFF;

constexpr unsigned int DGCellTile(unsigned int cell) {
    return cell >> 16;
}
constexpr unsigned int DGCellSettings(unsigned int cell) {
    return cell & 0xFFFF;
}
constexpr unsigned int DGMakeCell(unsigned int tile, unsigned int settings) {
    return (tile & 0xFFFF) << 16 | (settings & 0xFFFF);
}
