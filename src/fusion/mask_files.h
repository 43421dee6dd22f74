// Soft and hard mask files: their names, the refusal to let one replace an input or the
// output, and writing a weight image as one.
#ifndef QUIVEN_FUSION_MASK_FILES_H
#define QUIVEN_FUSION_MASK_FILES_H

#include <string>
#include <vector>

#include "cache/cached_file_image.h"

// The files that mask files must never replace: each input's file (for a layer of a
// multi-layer file, the file before the "~") in input order, and the output.
struct ProtectedFiles {
    std::vector<std::string> inputNames;  // as the run names them, layer suffix included
    std::vector<std::string> inputFiles;  // the files behind them
};

// Ends the process with status 1, with the refusal message, when mask is the input's own name,
// any input's file or the output file (by file identity, see sameFile); the input checks
// come first.  index is the input whose mask this is; kindText the message's ending
// (" with soft mask file" or " with hard mask").
void refuseMaskOverwrite(const std::string& mask, unsigned index, const ProtectedFiles& files,
                         const char* kindText);

// Writes weight as a one-band mask file named mask: 32-bit floating-point samples where the
// file type holds them (the image library's choice otherwise), "DEFLATE" compression and the
// run's resolution.  kindLabel ("soft" or "hard") goes into the progress line.
void saveMask(const std::string& mask, const vigra::CachedFileImage<float>& weight, const char* kindLabel);

// Expands templ for input index of n and, with the refusal above, returns the mask's name.
std::string checkedMaskName(const std::string& templ, unsigned n, unsigned index, const ProtectedFiles& files,
                            const char* kindText);

#endif
