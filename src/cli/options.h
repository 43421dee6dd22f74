// The option table and the option loop.
#ifndef QUIVEN_CLI_OPTIONS_H
#define QUIVEN_CLI_OPTIONS_H

#include <set>

// Names an option whatever form of it was given (short, long or deprecated alias).
enum OptionId {
    VersionId = 0,
    HelpId = 1,
    LevelsId = 2,
    OutputId = 3,
    VerboseId = 4,
    WrapAroundId = 5,
    CompressionId = 6,
    CacheSizeId = 8,  // -b, the cache block size
    CIECAM02Id = 9,
    DepthId = 10,
    AssociatedAlphaHackId = 11,
    OutputSizeId = 12,   // -f
    CacheMemoryId = 13,  // -m
    ExposureWeightId = 14,
    SaturationWeightId = 15,
    ContrastWeightId = 16,
    EntropyWeightId = 17,
    ExposureMuId = 18,
    ExposureSigmaId = 19,
    SoftMaskId = 20,
    HardMaskId = 21,
    ContrastWindowSizeId = 22,
    GrayProjectorId = 23,
    EdgeScaleId = 24,
    MinCurvatureId = 25,
    EntropyWindowSizeId = 26,
    EntropyCutoffId = 27,
    SaveMasksId = 29
};

// The ids of every option that was processed, also of those whose value was rejected.
typedef std::set<int> OptionSet;

// Reads all options of argv into the global settings and the cache director and returns the
// index of the first argument that is not an option (getopt_long moves those to the end, in
// their order).  Ends the program on option errors (status 1), for help and for version
// (status 0); lets the std::invalid_argument of an unknown --depth value propagate.  May be
// called again in one process: it restarts the option scanner, but does not reset settings.
int parseOptions(int argc, char** argv);

// The same, also handing back the set of given options.
int parseOptions(int argc, char** argv, OptionSet& givenOptions);

#endif
