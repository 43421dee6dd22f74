// Rows of 8-bit samples stored blue first, as the BMP and Sun raster writers store them
// (internal to src/io).
#ifndef QUIVEN_IO_EIGHT_BIT_ROWS_H
#define QUIVEN_IO_EIGHT_BIT_ROWS_H

namespace eight_bit_rows {

// width pixels of bands (1: gray, 3: RGB) samples into out, RGB reordered blue first.
void storeBlueFirst(const unsigned char* samples, int width, int bands, unsigned char* out);

}  // namespace eight_bit_rows

#endif
