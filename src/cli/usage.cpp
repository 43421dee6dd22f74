/*
 * Builds the help and version texts, and prints either one to standard output before ending the
 * process with status 0. Building is kept apart from printing, so a caller can get the wording as
 * a string without leaving the process. The default values in the help are read from the current
 * settings, from the image cache's director and from helper functions at the moment of the call.
 * They therefore follow a change in resetGlobalSettings, but also any option stored before the
 * help is built.
 */
#include "cli/usage.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <vigra/imageinfo.hxx>

#include "cache/cached_file_image_director.h"
#include "cli/globbing.h"
#include "cli/option_values.h"
#include "platform/temp_dir.h"
#include "weights/grayscale_accessor.h"

#ifndef QUIVEN_VERSION
// Stands in when the build does not define the macro. versionText streams it as it is, so a build
// that sets it as text has to include the quotes.
#define QUIVEN_VERSION "unknown"
#endif

namespace {

// A new stream for each number keeps the default format, whatever state std::cout is in: 1.0 gives
// "1", 0.2 gives "0.2" and 0.1234567 gives "0.123457".
std::string numberText(double value) {
    std::ostringstream text;
    text << value;  // general notation, six significant digits
    return text.str();
}

}  // namespace

// The flag only adds the sign and the number is not scaled: {100.0, true} gives "100%" and {0.0,
// false} gives "0".
std::string percentValueText(const PercentValue& value) {
    return numberText(value.value) + (value.isPercentage ? "%" : "");
}

// The figures are true defaults only while the settings hold their start-up values. Once WExposure
// has been set to 0.5, for instance, the text names 0.5 as the default exposure weight instead of
// 1.
std::string usageText() {
    // With the start-up settings the two cutoffs become "100%" and "0%"; the help prints the lower
    // one first, as "0%:100%".
    const std::string upperCutoff = percentValueText(EntropyUpperCutoff);
    const std::string lowerCutoff = percentValueText(EntropyLowerCutoff);
    const std::string minCurvature = percentValueText(MinCurvature);
    // GrayscaleProjector is empty after a reset and would print as a pair of quotes with nothing
    // between them, so the name comes from this function.
    const std::string projector = defaultGrayProjectorName();
    // WrapAround holds a number, 1 for WrapNone, while the help needs the word that the user would
    // type.
    const std::string wrap = wrapModeName();
    const vigra::CachedFileImageDirector& director = vigra::CachedFileImageDirector::instance();
    // The size is widened to 64 bits before the division, and the division drops any remainder:
    // 2048 bytes give 2, but 1023 bytes give 0.
    const std::int64_t blockKilobytes = static_cast<std::int64_t>(director.blockSize()) / 1024;
    // One megabyte counts as 1024 * 1024 = 1048576 bytes here, so 1610612736 bytes are shown as
    // 1536MB.
    const std::int64_t cacheMegabytes = static_cast<std::int64_t>(director.allocation()) / 1048576;

    // The whole text is collected here first, so nothing reaches standard output until printUsage
    // writes it.
    std::ostringstream o;
    // In the option descriptions the inserted values stand at the end of their lines, so a long
    // file name or mask template lengthens its own line without shifting the columns. Stream
    // insertion does not interpret percent signs, so the mask conversions such as %n appear as
    // written. Quotes inside the literals need a backslash. A new option belongs in the group that
    // fits it, with its description starting in the same column as its neighbours.
    o << "Usage: " << CommandName << " [options] [--output=IMAGE] INPUT...\n"
      << "Fuse INPUT images into a single IMAGE.\n"
      << "\n"
      << "INPUT... are image filenames or response filenames.  Response\n"
      << "filenames start with an \"@\" character.\n"
      << "\n"
      << "Common options:\n"
      << "  -V, --version          output version information and exit\n"
      << "  -h, --help             print this help message and exit\n"
      << "  -l, --levels=LEVELS    number of blending LEVELS to use (1 to " << MaximumPyramidLevels << ");\n"
      << "                         negative number of LEVELS decreases maximum\n"
      << "  -o, --output=FILE      write output to FILE; default: \"" << OutputFileName << "\"\n"
      << "  -v, --verbose[=LEVEL]  verbosely report progress; repeat to\n"
      << "                         increase verbosity or directly set to LEVEL\n"
      << "  -w, --wrap[=MODE]      wrap around image boundary, where MODE is\n"
      << "                         NONE, HORIZONTAL, VERTICAL, or BOTH; default: " << wrap << ";\n"
      << "  --compression=COMPRESSION\n"
      << "                         set compression of output image to COMPRESSION,\n"
      << "                         where COMPRESSION is:\n"
      << "                         NONE, PACKBITS, LZW, DEFLATE for TIFF files and\n"
      << "                         0 to 100 for JPEG files\n"
      << "\n"
      << "Extended options:\n"
      << "  -b BLOCKSIZE           image cache BLOCKSIZE in kilobytes; default: " << blockKilobytes << "KB\n"
      << "  -c                     use CIECAM02 to blend colors\n"
      << "  -d, --depth=DEPTH      set the number of bits per channel of the output\n"
      << "                         image, where DEPTH is 8, 16, 32, r32, or r64\n"
      << "  -g                     associated-alpha hack for Gimp (before version 2)\n"
      << "                         and Cinepaint\n"
      << "  -f WIDTHxHEIGHT[+xXOFFSET+yYOFFSET]\n"
      << "                         manually set the size and position of the output\n"
      << "                         image; useful for cropped and shifted input\n"
      << "                         TIFF images, such as those produced by Tovra\n"
      << "  -m CACHESIZE           set image CACHESIZE in megabytes; default: " << cacheMegabytes << "MB\n"
      << "\n"
      << "Fusion options:\n"
      << "  --exposure-weight=WEIGHT\n"
      << "                         weight given to well-exposed pixels\n"
      << "                         (0 <= WEIGHT <= 1); default: " << numberText(WExposure) << "\n"
      << "  --saturation-weight=WEIGHT\n"
      << "                         weight given to highly-saturated pixels\n"
      << "                         (0 <= WEIGHT <= 1); default: " << numberText(WSaturation) << "\n"
      << "  --contrast-weight=WEIGHT\n"
      << "                         weight given to pixels in high-contrast neighborhoods \n"
      << "                         (0 <= WEIGHT <= 1); default: " << numberText(WContrast) << "\n"
      << "  --entropy-weight=WEIGHT\n"
      << "                         weight given to pixels in high entropy neighborhoods\n"
      << "                         (0 <= WEIGHT <= 1); default: " << numberText(WEntropy) << "\n"
      << "  --exposure-mu=MEAN     center also known as MEAN of Gaussian weighting\n"
      << "                         function (0 <= MEAN <= 1); default: " << numberText(WMu) << "\n"
      << "  --exposure-sigma=SIGMA standard deviation of Gaussian weighting\n"
      << "                         function (SIGMA > 0); default: " << numberText(WSigma) << "\n"
      << "  --soft-mask            average over all masks; this is the default\n"
      << "  --hard-mask            force hard blend masks and no averaging on finest\n"
      << "                         scale; this is especially useful for focus\n"
      << "                         stacks with thin and high contrast features,\n"
      << "                         but leads to increased noise\n"
      << "\n"
      << "Expert options:\n"
      << "  --contrast-window-size=SIZE\n"
      << "                         set window SIZE for local-contrast analysis\n"
      << "                         (SIZE >= 3); default: " << ContrastWindowSize << "\n"
      << "  --gray-projector=OPERATOR\n"
      << "                         apply gray-scale projection OPERATOR in exposure\n"
      << "                         or contrast weighing, where OPERATOR is one of\n"
      << "                         \"average\", \"l-star\", \"lightness\", \"value\",\n"
      << "                         \"luminance\", or\n"
      << "                         \"channel-mixer:RED-WEIGHT:GREEN-WEIGHT:BLUE-WEIGHT\";\n"
      << "                         default: \"" << projector << "\"\n"
      << "  --contrast-edge-scale=EDGESCALE[:LCESCALE[:LCEFACTOR]]\n"
      << "                         set scale on which to look for edges; positive\n"
      << "                         LCESCALE switches on local contrast enhancement\n"
      << "                         by LCEFACTOR (EDGESCALE, LCESCALE, LCEFACTOR >= 0);\n"
      << "                         append \"%\" to LCESCALE for values relative to\n"
      << "                         EDGESCALE; append \"%\" to LCEFACTOR for relative\n"
      << "                         value; defaults: " << numberText(FilterConfig.edgeScale) << ":"
      << numberText(FilterConfig.lceScale) << ":" << numberText(FilterConfig.lceFactor) << "\n"
      << "  --contrast-min-curvature=CURVATURE\n"
      << "                         minimum CURVATURE for an edge to qualify; append\n"
      << "                         \"%\" for relative values; default: " << minCurvature << "\n"
      << "  --entropy-window-size=SIZE\n"
      << "                         set window SIZE for local entropy analysis\n"
      << "                         (SIZE >= 3); default: " << EntropyWindowSize << "\n"
      << "  --entropy-cutoff=LOWERCUTOFF[:UPPERCUTOFF]\n"
      << "                         LOWERCUTOFF is the value below of which pixels are\n"
      << "                         treated as black and UPPERCUTOFF is the value above\n"
      << "                         of which pixels are treated as white in the entropy\n"
      << "                         weighting; append \"%\" signs for relative values;\n"
      << "                         default: " << lowerCutoff << ":" << upperCutoff << "\n"
      << "  --save-masks[=SOFT-TEMPLATE[:HARD-TEMPLATE]]\n"
      << "                         save weight masks in SOFT-TEMPLATE and HARD-TEMPLATE;\n"
      << "                         conversion chars: %i: mask index, %n: mask number,\n"
      << "                         %p: full path, %d: dirname, %b: basename,\n"
      << "                         %f: filename, %e: extension; lowercase characters\n"
      << "                         refer to input images uppercase to the output image;\n"
      << "                         default: \"" << SoftMaskTemplate << "\":\"" << HardMaskTemplate << "\"\n"
      << "\n"
      << "Report bugs at <https://quiven.example.org/bugs>.\n";
    return o.str();
}

// Gives the short text, or a longer one with the build and format details, depending on the
// verbosity at the time of the call.
std::string versionText() {
    std::ostringstream o;
    o << CommandName << " " << QUIVEN_VERSION << "\n\n";
    // Verbose starts at 1, so a plain request skips this block. The verbosity has to be raised
    // before the text is built; a later change has no effect on it.
    if (Verbose >= 2) {
        o << "Extra feature: dmalloc support: no\n"
          << "Extra feature: image cache: yes\n";
        // An empty directory name leaves out the line about the cache file, which would otherwise
        // show empty quotes.
        const std::string directory = temporaryDirectory();
        if (!directory.empty()) {
            o << "  - cache file located in \"" << directory << "\"\n";
        }
        // The OpenMP line is fixed text, like the dmalloc and image cache lines above, and has to
        // be edited by hand if that support changes. The formats and extensions are asked of
        // vigra, so they follow the library in use.
        o << "Extra feature: OpenMP: no\n"
          << "\n"
          << "Supported image formats: " << vigra::impexListFormats() << "\n"
          << "Supported file extensions: " << vigra::impexListExtensions() << "\n"
          << "\n"
          << "Supported following globbing algorithms:\n";
        // Each entry is a pair that takes two lines, the first member indented by two spaces and
        // the second by four. With an empty list the heading stands alone.
        for (const auto& algorithm : listGlobbingAlgorithms()) {
            o << "  " << algorithm.first << "\n"
              << "    " << algorithm.second << "\n";
        }
        // __VERSION__ is a string literal predefined by the compiler, so it names the compiler
        // that built this file. The platform name is fixed text.
        o << "\n"
          << "Built with GCC " << __VERSION__ << " for Linux.\n"
          << "\n";
    }
    // This notice stands outside the condition, so it closes the text at every verbosity. At level
    // 1 it directly follows the version line and its blank line.
    o << "Copyright (C) the quiven developers.\n"
      << "This is free software; see the source for copying conditions.  There is NO\n"
      << "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n";
    return o.str();
}

// Does not return: std::exit runs the registered exit handlers and the destructors of static
// objects, but not those of local objects in the calling functions. A caller that needs such
// cleanup has to do it before the call.
void printUsage() {
    // Flushing here puts the help text out before any exit handler runs and possibly writes
    // something of its own.
    std::cout << usageText() << std::flush;
    std::exit(0);
}

// Ends the process in the same way as printUsage. Verbose must have its final value by now, since
// it decides between the short and the long text.
void printVersion() {
    std::cout << versionText() << std::flush;
    std::exit(0);
}
