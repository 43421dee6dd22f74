// Soft and hard mask files: their names, the refusal to let one replace an input or the
// output, and writing a weight image as one.
#ifndef QUIVEN_FUSION_MASK_FILES_H
#define QUIVEN_FUSION_MASK_FILES_H

#include <functional>
#include <string>
#include <vector>

#include "cache/cached_file_image.h"

// What the run's caller knows about mask files: how they are named and which files they must
// never replace.  The run itself knows neither the file-name templates nor which response
// files were read.
struct MaskFileRules {
    // Each input's file (for a layer of a multi-layer file, the file before the "~"), in input
    // order.
    std::vector<std::string> inputFiles;
    // The output as the user named it.
    std::string outputFile;
    // The response files read in this run.
    std::vector<std::string> responseFiles;
    // The name of input index's mask file (index counted from 0) under a file-name template.
    std::function<std::string(const std::string& fileNameTemplate, unsigned index)> maskName;
    // Whether two names denote the same file.
    std::function<bool(const std::string& a, const std::string& b)> sameFile;
};

// Ends the process with status 1, with the refusal message, when mask is the input's own name
// (names[index]), any input's file, the output file or a response file read in this run (by
// file identity, see MaskFileRules::sameFile); the input checks come first.  index is the
// input whose mask this is; kindText the message's ending (" with soft mask file" or " with
// hard mask").
void refuseMaskOverwrite(const std::string& mask, unsigned index, const std::vector<std::string>& names,
                         const MaskFileRules& rules, const char* kindText);

// Writes weight as a one-band mask file named mask: 32-bit floating-point samples where the
// file type holds them (the image library's choice otherwise), "DEFLATE" compression and the
// run's resolution.  kindLabel ("soft" or "hard") goes into the progress line.
void saveMask(const std::string& mask, const vigra::CachedFileImage<float>& weight, const char* kindLabel);

// Names input index's mask under templ and, with the refusal above, returns the name.
std::string checkedMaskName(const std::string& templ, unsigned index, const std::vector<std::string>& names,
                            const MaskFileRules& rules, const char* kindText);

#endif
