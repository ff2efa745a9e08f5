// Row filters of the PNG reader, for pixels of 1, 2, 3, 4, 6 and 8 bytes
// (sub-byte pixels filter as 1-byte ones).
#pragma once

#include <cstddef>

// Undoes one row's filter from in (n bytes) into out. above is the previous
// decoded row, or null on the first row. Unknown filter types copy the row as is.
void DGPngUnfilterRow(unsigned filter, unsigned char const *in, unsigned char const *above,
                      unsigned char *out, size_t n, int bpp);

// Exchanges the first and third byte of each of count pixels of bpp bytes.
void DGPngSwapRedBlue(unsigned char *row, size_t count, int bpp);
