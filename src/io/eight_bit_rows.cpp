/*
 * Copies gray rows unchanged and swaps red with blue in RGB ones.
 */
#include "io/eight_bit_rows.h"

#include <cstring>

namespace eight_bit_rows {

void storeBlueFirst(const unsigned char* samples, int width, int bands, unsigned char* out) {
    if (bands == 1) {
        std::memcpy(out, samples, static_cast<size_t>(width));
        return;
    }
    for (int x = 0; x < width; ++x, samples += 3, out += 3) {
        // The buffers must not overlap: in place, this would overwrite red before it is read.
        out[0] = samples[2];
        out[1] = samples[1];
        out[2] = samples[0];
    }
}

}  // namespace eight_bit_rows
