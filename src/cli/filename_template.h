// Expansion of the mask file-name templates.
#ifndef QUIVEN_CLI_FILENAME_TEMPLATE_H
#define QUIVEN_CLI_FILENAME_TEMPLATE_H

#include <string>

// Replaces the "%" conversions of fileNameTemplate: i (index), n (index + 1), p, d, b, f, e
// (the input name, its directory, base name, stem, extension), P, D, B, F, E (the same of
// OutputFileName) and % ("%").  An optional fill character and width before i and n pad the
// number; without a width all numbers of a run get the same length.  Unknown conversions are
// dropped with a warning; an unfinished conversion at the end is kept as written.
std::string expandFilenameTemplate(const std::string& fileNameTemplate, unsigned numberOfImages,
                                   const std::string& inputFileName, unsigned index);

#endif
