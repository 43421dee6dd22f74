/*
 * Keeps the run's settings and shared state in plain globals, gives them their start-up values,
 * and supplies two helpers for file errors. One reset function holds the defaults, and a static
 * object calls it before main starts. canOpenFile screens a file name and takes the wording of
 * system errors from errnoMessage.
 */
#include "cli/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int Verbose;
int WrapAround;
double WExposure;
double WMu;
double WSigma;
double WSaturation;
bool WSaturationIsDefault;
double WContrast;
double WEntropy;
int ContrastWindowSize;
int EntropyWindowSize;
PercentValue EntropyLowerCutoff;
PercentValue EntropyUpperCutoff;
PercentValue MinCurvature;
FilterConfigType FilterConfig;
std::string GrayscaleProjector;
bool UseHardMask;
bool SaveMasks;
std::string SoftMaskTemplate;
std::string HardMaskTemplate;
std::string OutputFileName;
std::string OutputCompression;
std::string OutputPixelType;
bool UseCIECAM;
bool GimpAssociatedAlphaHack;
bool OutputSizeGiven;
int OutputWidthCmdLine;
int OutputHeightCmdLine;
int OutputOffsetXCmdLine;
int OutputOffsetYCmdLine;
int Levels;

const std::string CommandName("quiven");
ResolutionPair ImageResolution;
volatile bool OutputIsValid;
boost::random::mt19937 RandomGenerator;
std::set<std::string> shownTiffMessages;

// A setting added above needs a line here too, or a second parse in the same process starts with
// what the first one left. CommandName is constant and stays out.
void resetGlobalSettings() {
    Verbose = 1;
    WrapAround = WrapNone;
    WExposure = 1.0;
    WMu = 0.5;
    WSigma = 0.2;
    WSaturation = 0.2;
    WSaturationIsDefault = true;
    WContrast = 0.0;
    WEntropy = 0.0;
    ContrastWindowSize = 5;
    EntropyWindowSize = 3;
    // Together the cutoffs span the whole range: 0 % to 100 % of the sample type's maximum, so 0
    // to 255 for unsigned 8-bit samples.
    EntropyLowerCutoff = PercentValue{0.0, true};
    EntropyUpperCutoff = PercentValue{100.0, true};
    MinCurvature = PercentValue{0.0, false};
    FilterConfig = FilterConfigType{0.0, 0.0, 0.0};
    GrayscaleProjector.clear();
    UseHardMask = false;
    SaveMasks = false;
    SoftMaskTemplate = "softmask-%n.tif";
    HardMaskTemplate = "hardmask-%n.tif";
    OutputFileName = "a.tif";
    OutputCompression.clear();
    OutputPixelType.clear();
    UseCIECAM = false;
    GimpAssociatedAlphaHack = false;
    OutputSizeGiven = false;
    OutputWidthCmdLine = 0;
    OutputHeightCmdLine = 0;
    OutputOffsetXCmdLine = 0;
    OutputOffsetYCmdLine = 0;
    Levels = 0;

    ImageResolution = ResolutionPair{0.0f, 0.0f};
    OutputIsValid = true;
    // Restarts the sequence, so that a repeated run in one process draws the same numbers.
    RandomGenerator.seed(5489u);
    shownTiffMessages.clear();
}

namespace {
// Defaults are in place before main runs.
struct SettingsInitialiser {
    // Must stay below the globals it fills: objects in one translation unit are constructed in
    // order of definition, and the strings, the set and the generator must exist before the reset
    // touches them.
    SettingsInitialiser() { resetGlobalSettings(); }
} settingsInitialiser;
}  // namespace

std::string errnoMessage(int errorNumber) {
    const char* text = std::strerror(errorNumber);
    if (text == nullptr || *text == '\0') {
        return "No detailed error message available; decimal error #" + std::to_string(errorNumber);
    }
    return text;
}

bool canOpenFile(const std::string& fileName, std::string* reason) {
    errno = 0;
    struct stat status;
    // A failed stat is not reported here: fopen is still tried, and its errno gives the reason.
    const bool examined = stat(fileName.c_str(), &status) == 0;
    std::FILE* file = nullptr;
    std::string text;
    int error = 0;
    if (examined && S_ISDIR(status.st_mode)) {
        // Opening a directory for reading succeeds here, but nothing can be read from it.
        error = EISDIR;
        text = errnoMessage(error);
    } else if (examined && !S_ISREG(status.st_mode)) {
        error = EINVAL;
        text = "not a regular file";
    } else {
        file = std::fopen(fileName.c_str(), "r");
        if (file == nullptr) {
            // Saved at once, since the string and stream work below may change errno.
            error = errno;
            text = errnoMessage(error);
        }
    }
    if (file == nullptr) {
        std::cerr << CommandName << ": failed to open \"" << fileName << "\": " << text << "\n";
        if (reason != nullptr) {
            *reason = text;
        }
        errno = error;  // callers report it once more in their own words
        return false;
    }
    errno = 0;
    // A failed close is only noted; the file did open, so the result stays true.
    if (std::fclose(file) != 0) {
        const int closeError = errno;
        std::cerr << CommandName << ": info: problems when closing \"" << fileName << "\": " << errnoMessage(closeError)
                  << "\n";
    }
    return true;
}
