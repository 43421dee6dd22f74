// Process-wide settings of a run and the shared run state.
//
// The option parser writes the settings while it reads the command line; afterwards only the
// entry point changes one of them (the saturation weight for grayscale inputs). Everything
// else only reads them.
#ifndef QUIVEN_CLI_SETTINGS_H
#define QUIVEN_CLI_SETTINGS_H

#include <set>
#include <string>

#include <boost/random/mersenne_twister.hpp>

struct PercentValue {
    double value;
    bool isPercentage;  // value is a percentage of the sample type's maximum
};

struct FilterConfigType {
    double edgeScale;
    double lceScale;
    double lceFactor;
};

// Wrap-around modes as stored in WrapAround.
enum WrapAroundMode { WrapNone = 1, WrapHorizontal = 2, WrapVertical = 3, WrapBoth = 4 };

extern int Verbose;
extern int WrapAround;
extern double WExposure;
extern double WMu;
extern double WSigma;
extern double WSaturation;
extern bool WSaturationIsDefault;
extern double WContrast;
extern double WEntropy;
extern int ContrastWindowSize;
extern int EntropyWindowSize;
extern PercentValue EntropyLowerCutoff;
extern PercentValue EntropyUpperCutoff;
extern PercentValue MinCurvature;
extern FilterConfigType FilterConfig;
extern std::string GrayscaleProjector;
extern bool UseHardMask;
extern bool SaveMasks;
extern std::string SoftMaskTemplate;
extern std::string HardMaskTemplate;
extern std::string OutputFileName;
extern std::string OutputCompression;
extern std::string OutputPixelType;
extern bool UseCIECAM;
extern bool GimpAssociatedAlphaHack;
extern bool OutputSizeGiven;
extern int OutputWidthCmdLine;
extern int OutputHeightCmdLine;
extern int OutputOffsetXCmdLine;
extern int OutputOffsetYCmdLine;
extern int Levels;

// Run state beside the settings.
extern const std::string CommandName;
struct ResolutionPair {
    float x;
    float y;
};
extern ResolutionPair ImageResolution;  // dots per inch; 0 until the first input sets it
// Whether the exit routine may leave the output file in place.  volatile: the signal
// handler reads it.
extern volatile bool OutputIsValid;
// mt19937, seeded with 5489; only the dithering draws from it.
extern boost::random::mt19937 RandomGenerator;
extern std::set<std::string> shownTiffMessages;

// Restores every setting and the run state above to its start-up value.  Lets tests run
// several parses in one process.
void resetGlobalSettings();

// The C library's text for an error number, or a fallback naming the number when it has none.
std::string errnoMessage(int errorNumber);

// Tries to open fileName for reading; on failure reports it in the program's line format and
// leaves the error number in errno and its text in reason (when given).  Only regular files
// (after following symbolic links) pass: a directory fails with EISDIR, any other file (a FIFO,
// a device, a socket) with the text "not a regular file" before it is opened, since reading it
// could block or never end.
bool canOpenFile(const std::string& fileName, std::string* reason = nullptr);

#endif
