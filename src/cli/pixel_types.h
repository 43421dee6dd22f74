// Pixel-type names, their value ranges, the output file type and the choice of the output
// and working pixel types.
#ifndef QUIVEN_CLI_PIXEL_TYPES_H
#define QUIVEN_CLI_PIXEL_TYPES_H

#include <string>
#include <utility>

// (minimum, maximum), as sampleTypeRange of the image-file layer gives it
typedef std::pair<double, double> PixelRange;

// Whether the range of pixelType contains both ranges.
bool typeCoversRanges(const std::string& pixelType, const PixelRange& first, const PixelRange& second);

// The file type of OutputFileName by its extension ("TIFF", "JPEG", "PNG", "EXR", ...).
std::string outputFileType();

// Whether an image codec serves OutputFileName; encoderType becomes the file type to name to
// the encoder: empty when the image library chooses the format by the name's extension itself,
// else the type of outputFileType ("VIFF" for ".vif", whose extension the library's codec does
// not list).
bool outputEncoderType(std::string& encoderType);

// The pixel type to write into a file of fileType when requested is asked for.
std::string bestPixelTypeForFileType(const std::string& fileType, const std::string& requested);

// The type in which a run with these two types computes.
std::string workingPixelType(const std::string& first, const std::string& second);

struct PixelTypeChoice {
    std::string outputPixelType;
    std::string workingPixelType;
};

// The output and working pixel types for inputs of inputPixelType, under OutputPixelType and
// OutputFileName; warns when the output file type cannot take the type asked for.
PixelTypeChoice chooseOutputAndWorkingTypes(const std::string& inputPixelType);

#endif
