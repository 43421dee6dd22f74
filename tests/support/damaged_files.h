// Damaged variants of a good image file, for checking that a reader ends every case in a
// decoded image or one error naming the file: truncations at many lengths, random byte flips,
// and edits of single header bytes to extreme values.  The variants are the same on every run.
//
//   for (const DamagedFile& d : damagedVariants(bytesOf(good), 64)) {
//       SCOPED_TRACE(d.what);
//       expectDecodedOrOneError(dir.file("d.png"), d.bytes);
//   }
#ifndef QUIVEN_TESTS_SUPPORT_DAMAGED_FILES_H
#define QUIVEN_TESTS_SUPPORT_DAMAGED_FILES_H

#include <cstddef>
#include <string>
#include <vector>

struct DamagedFile {
    std::string what;  // how it was damaged, for the failure message
    std::vector<unsigned char> bytes;
};

// The bytes of a file.
std::vector<unsigned char> bytesOf(const std::string& path);

// Every truncation on a grid (all lengths within the first headerBytes, then about 40 more),
// `flips` variants with 1 to 8 random bytes changed, and every byte of the first headerBytes set
// to 0x00, 0xff and 0x80 in turn.
std::vector<DamagedFile> damagedVariants(const std::vector<unsigned char>& good, std::size_t headerBytes,
                                         int flips = 300, unsigned seed = 1);

// Writes bytes to path, then inspects it and reads all its rows in process as the program's
// loading does.  Expects either success, or one exception whose text names path on one line.
// A file that declares more than maxPixels pixels is only inspected, not read, to bound the
// time taken.  Returns whether the file decoded.
bool expectDecodedOrOneError(const std::string& path, const std::vector<unsigned char>& bytes,
                             double maxPixels = 1 << 22);

#endif
