#include "cli/run_sequence.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <new>

#include <vigra/codec.hxx>
#include <vigra/error.hxx>
#include <vigra/imageinfo.hxx>

#include "cli/exit_cleanup.h"
#include "cli/inspection.h"
#include "cli/path_ops.h"
#include "cli/pixel_types.h"
#include "cli/settings.h"
#include "fusion/fuse_images.h"
#include "platform/process.h"

namespace {

// The runs by working sample type, in the order in which the names are tested.
const std::pair<const char*, FusionRun> RgbRuns[] = {
    {"UINT8", &fuseImages<vigra::RGBValue<vigra::UInt8>>},   {"INT8", &fuseImages<vigra::RGBValue<vigra::Int8>>},
    {"UINT16", &fuseImages<vigra::RGBValue<vigra::UInt16>>}, {"INT16", &fuseImages<vigra::RGBValue<vigra::Int16>>},
    {"UINT32", &fuseImages<vigra::RGBValue<vigra::UInt32>>}, {"INT32", &fuseImages<vigra::RGBValue<vigra::Int32>>},
    {"FLOAT", &fuseImages<vigra::RGBValue<float>>},          {"DOUBLE", &fuseImages<vigra::RGBValue<double>>},
};
const std::pair<const char*, FusionRun> GrayRuns[] = {
    {"UINT8", &fuseImages<vigra::UInt8>},   {"INT8", &fuseImages<vigra::Int8>},
    {"UINT16", &fuseImages<vigra::UInt16>}, {"INT16", &fuseImages<vigra::Int16>},
    {"UINT32", &fuseImages<vigra::UInt32>}, {"INT32", &fuseImages<vigra::Int32>},
    {"FLOAT", &fuseImages<float>},          {"DOUBLE", &fuseImages<double>},
};

template <std::size_t N>
FusionRun findRun(const std::pair<const char*, FusionRun> (&runs)[N], const std::string& workingType) {
    for (const auto& run : runs) {
        if (workingType == run.first) {
            return run.second;
        }
    }
    return nullptr;
}

// Opening the output for writing truncates it, so an output that is also an input would lose
// that input before it is read.
void refuseOutputThatIsAnInput(const InputList& inputs) {
    for (const InputFileEntry& entry : inputs) {
        if (sameFile(OutputFileName, entry.fileName)) {
            std::cerr << CommandName << ": output file \"" << OutputFileName << "\" is also the input image \""
                      << entry.fileName << "\"; choose another output name\n";
            printIncludeChain(entry.includeChain);
            std::exit(1);
        }
    }
}

bool exists(const std::string& name) {
    struct stat status;
    return lstat(name.c_str(), &status) == 0;
}

// What the output name was before the probe: whether it existed, and which file it was as of
// when.  Opening it for writing truncates it and so changes its modification time.
struct OutputState {
    bool existed;
    struct stat status;
};

OutputState outputState(const std::string& name) {
    OutputState state;
    state.existed = stat(name.c_str(), &state.status) == 0;
    return state;
}

bool changedSince(const OutputState& before, const std::string& name) {
    const OutputState after = outputState(name);
    if (!after.existed) {
        return false;
    }
    return !before.existed || after.status.st_dev != before.status.st_dev ||
           after.status.st_ino != before.status.st_ino || after.status.st_size != before.status.st_size ||
           after.status.st_mtim.tv_sec != before.status.st_mtim.tv_sec ||
           after.status.st_mtim.tv_nsec != before.status.st_mtim.tv_nsec;
}

[[noreturn]] void reportProbeFailure(const std::string& text) {
    std::cerr << std::endl
              << CommandName << ": error opening output file \"" << OutputFileName << "\";\n"
              << CommandName << ": " << text << "\n";
    std::exit(1);
}

// Opens the output for writing once, so that an unwritable output stops the run before any
// pixel is read.
void probeOutput(const vigra::ImageExportInfo& outputInfo) {
    // A termination signal between creating the file and recording it as ours would leave the
    // file behind; it is handled once the record is made.
    platform::TerminationSignalsHeld held;
    const OutputState before = outputState(OutputFileName);
    try {
        vigra::encoder(outputInfo).reset();
    } catch (const std::exception& e) {
        if (changedSince(before, OutputFileName)) {
            // Created or truncated before the failure (an encoder opens its file before it
            // checks the pixel type): this run's to remove.
            noteOutputOpenedByThisRun();
        }
        reportProbeFailure(e.what());
    }
    if (!exists(OutputFileName)) {
        // Some encoders open their file only when the first pixels arrive; open it here, so
        // that an unwritable output is still found before the run.
        errno = 0;
        std::FILE* file = std::fopen(OutputFileName.c_str(), "wb");
        if (file == nullptr) {
            reportProbeFailure(errnoMessage(errno));
        }
        std::fclose(file);
    }
    noteOutputOpenedByThisRun();
}

void applyGrayscaleSaturationRule() {
    if (!WSaturationIsDefault && WSaturation != 0.0) {
        std::cerr << CommandName << ": warning: --WSaturation is not applicable to grayscale images;\n"
                  << CommandName << ": warning:   this parameter will have no effect\n";
        WSaturation = 0.0;
    }
}

}  // namespace

FusionRun selectFusionRun(bool isColor, const std::string& workingType) {
    return isColor ? findRun(RgbRuns, workingType) : findRun(GrayRuns, workingType);
}

int runInputsToFusion(const InputList& inputs) {
    InspectedInputs inspected;
    inspectInputs(inputs, inspected);
    vigra_postcondition(inspected.imageInfoList.size() == inspected.inputNameList.size(),
                        "filename list and image info list are inconsistent");
    refuseOutputThatIsAnInput(inputs);

    OutputIsValid = false;
    vigra::ImageExportInfo outputInfo(OutputFileName.c_str());
    if (!OutputCompression.empty()) {
        outputInfo.setCompression(OutputCompression.c_str());
    }
    const PixelTypeChoice types = chooseOutputAndWorkingTypes(inspected.pixelType);
    outputInfo.setPixelType(types.outputPixelType.c_str());
    std::string workingType = types.workingPixelType;
    outputInfo.setICCProfile(inspected.iccProfile);
    if (Verbose >= 4) {
        std::cerr << CommandName << ": info: output image size: " << inspected.outputBox << "\n";
    }
    outputInfo.setXResolution(ImageResolution.x);
    outputInfo.setYResolution(ImageResolution.y);
    outputInfo.setPosition(inspected.outputBox.upperLeft());
    probeOutput(outputInfo);
    if (!OutputPixelType.empty()) {
        workingType = workingPixelType(OutputPixelType, workingType);
    }

    FusionRun run = nullptr;
    if (inspected.isColor) {
        run = selectFusionRun(true, workingType);
        if (run == nullptr) {
            std::cerr << CommandName << ": RGB images with pixel type \"" << workingType << "\" are not supported\n";
            std::exit(1);
        }
    } else {
        applyGrayscaleSaturationRule();
        run = selectFusionRun(false, workingType);
        if (run == nullptr) {
            std::cerr << CommandName << ": black&white images with pixel type \"" << workingType
                      << "\" are not supported\n";
            std::exit(1);
        }
    }
    try {
        run(inspected.imageInfoList, inspected.inputNameList, inspected.outputBox, outputInfo);
    } catch (const std::bad_alloc& e) {
        std::cerr << std::endl << CommandName << ": out of memory\n" << CommandName << ": " << e.what() << "\n";
        std::exit(1);
    } catch (const std::exception& e) {
        std::cerr << std::endl << CommandName << ": an exception occured\n" << CommandName << ": " << e.what() << "\n";
        std::exit(1);
    }
    releaseInputProfile();
    return 0;
}
