/*
 * Works out from the output file name and the input pixel type which sample type to write and
 * which to compute in. chooseOutputAndWorkingTypes is the main path: outputFileType names the
 * format, bestPixelTypeForFileType limits the requested type to it, and workingPixelType then
 * combines the result with the input type. The global settings OutputFileName and OutputPixelType
 * are read here but not changed.
 */
#include "cli/pixel_types.h"

#include <cctype>
#include <iostream>
#include <sstream>

#include <vigra/codec.hxx>
#include <vigra/error.hxx>
#include <vigra/impex.hxx>

#include "cli/settings.h"
#include "io/image_reader.h"

namespace {

std::string changeCase(std::string s, int (*convert)(int)) {
    for (char& c : s) {
        c = static_cast<char>(convert(static_cast<unsigned char>(c)));
    }
    return s;
}

bool contains(const PixelRange& outer, const PixelRange& inner) {
    return outer.first <= inner.first && outer.second >= inner.second;
}

}  // namespace

bool typeCoversRanges(const std::string& pixelType, const PixelRange& first, const PixelRange& second) {
    const PixelRange range = sampleTypeRange(pixelType);
    return contains(range, first) && contains(range, second);
}

std::string outputFileType() {
    // A name without a dot is taken as the type itself. The aliases below map to the names that
    // bestPixelTypeForFileType and the codec list are compared with, so "out.tif" gives "TIFF".
    const std::string::size_type dot = OutputFileName.rfind('.');
    const std::string type =
        changeCase(dot == std::string::npos ? OutputFileName : OutputFileName.substr(dot + 1), std::toupper);
    if (type == "JPG") return "JPEG";
    if (type == "TIF") return "TIFF";
    if (type == "VIF") return "VIFF";
    if (type == "PBM" || type == "PGM" || type == "PPM") return "PNM";
    return type;
}

bool outputEncoderType(std::string& encoderType) {
    encoderType.clear();
    try {
        // Called only for its exception: a return means the library accepts the extension, and
        // encoderType stays empty.
        vigra::getEncoderType(OutputFileName, "undefined");
        return true;
    } catch (const vigra::PreconditionViolation&) {
        // The library does not know the extension; it may still have the codec by its name.
    }
    const std::string fileType = outputFileType();
    std::istringstream formats(vigra::impexListFormats());
    std::string format;
    // Comparing whole words keeps a type from matching a part of a longer format name.
    while (formats >> format) {
        if (format == fileType) {
            encoderType = fileType;
            return true;
        }
    }
    return false;
}

std::string bestPixelTypeForFileType(const std::string& fileType, const std::string& requested) {
    if (fileType == "BMP" || fileType == "JPEG" || fileType == "RAS") {
        return "UINT8";
    }
    // Only the types listed here are reduced for PNG; 8-bit and 16-bit requests pass through
    // unchanged.
    if (fileType == "PNG" &&
        (requested == "INT32" || requested == "UINT32" || requested == "FLOAT" || requested == "DOUBLE")) {
        return "UINT16";
    }
    // Both formats hold floating-point samples only.
    if (fileType == "EXR" || fileType == "HDR") {
        return "FLOAT";
    }
    return requested;
}

std::string workingPixelType(const std::string& first, const std::string& second) {
    // Floating-point types are settled by name before the ranges are looked at, and DOUBLE wins
    // over FLOAT.
    if (second == "DOUBLE" || first == "DOUBLE") {
        return "DOUBLE";
    }
    if (second == "FLOAT" || first == "FLOAT") {
        return "FLOAT";
    }
    const PixelRange firstRange = sampleTypeRange(first);
    const PixelRange secondRange = sampleTypeRange(second);
    // When one type holds the other, the wider one is enough: UINT8 with UINT16 gives UINT16.
    if (contains(secondRange, firstRange)) {
        return second;
    }
    if (contains(firstRange, secondRange)) {
        return first;
    }
    // Neither type holds the other, as with UINT16 and INT16, so the narrowest signed type that
    // covers both is used, here INT32.
    for (const char* candidate : {"INT8", "INT16", "INT32"}) {
        if (typeCoversRanges(candidate, firstRange, secondRange)) {
            return candidate;
        }
    }
    return "INT32";
}

PixelTypeChoice chooseOutputAndWorkingTypes(const std::string& inputPixelType) {
    const std::string fileType = outputFileType();
    const std::string requested = OutputPixelType.empty() ? inputPixelType : OutputPixelType;
    const std::string best = bestPixelTypeForFileType(fileType, requested);
    if (best != requested) {
        std::cerr << CommandName << ": warning: " << (OutputPixelType.empty() ? "deduced" : "requested")
                  << " output pixel type is \"" << changeCase(requested, std::tolower) << "\", but image type \""
                  << changeCase(fileType, std::tolower) << "\"\n"
                  << CommandName << ": warning:   supports \"" << changeCase(best, std::tolower)
                  << "\" at best;  will use \"" << changeCase(best, std::tolower) << "\"\n";
    }
    // The working type builds on the reduced output type, yet keeps the input's range: UINT16
    // input written to JPEG is stored as UINT8 but computed in UINT16.
    return PixelTypeChoice{best, workingPixelType(best, inputPixelType)};
}
