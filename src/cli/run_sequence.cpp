#include "cli/run_sequence.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <vigra/codec.hxx>
#include <vigra/error.hxx>
#include <vigra/imageinfo.hxx>

#include "cli/colour_setup.h"
#include "cli/diagnostics.h"
#include "cli/exit_cleanup.h"
#include "cli/filename_template.h"
#include "cli/inspection.h"
#include "cli/path_ops.h"
#include "cli/pixel_types.h"
#include "cli/settings.h"
#include "fusion/fuse_images.h"
#include "io/file_error.h"
#include "io/image_writer.h"
#include "platform/files.h"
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

// The output name with its symbolic links followed: the file that the result replaces.
std::string resolvedOutputName() { return platform::resolveSymbolicLinks(OutputFileName); }

[[noreturn]] void refuseOutputThatIs(const std::string& fileName, const IncludeChain& chain) {
    std::cerr << CommandName << ": output file \"" << OutputFileName << "\" is also the input image \"" << fileName
              << "\"; choose another output name\n";
    printIncludeChain(chain);
    std::exit(1);
}

// Replacing an input or a response file of this run would destroy what the run reads (or a
// list that the user will need again).
void refuseOutputThatIsAnInput(const InputList& inputs) {
    const std::string output = resolvedOutputName();
    for (const InputFileEntry& entry : inputs) {
        if (sameFile(output, entry.fileName)) {
            refuseOutputThatIs(entry.fileName, entry.includeChain);
        }
    }
    for (const std::string& responseFile : responseFilesRead()) {
        if (sameFile(output, responseFile)) {
            refuseOutputThatIs(responseFile, IncludeChain());
        }
    }
}

// A report about the temporary is about the output file for the user.
std::string outputNamed(std::string text, const std::string& temporary) {
    if (temporary.empty() || temporary == OutputFileName) return text;
    for (std::string::size_type at = text.find(temporary); at != std::string::npos;
         at = text.find(temporary, at + OutputFileName.size())) {
        text.replace(at, temporary.size(), OutputFileName);
    }
    return text;
}

[[noreturn]] void reportProbeFailure(const std::string& text) {
    std::cerr << std::endl
              << CommandName << ": error opening output file \"" << OutputFileName << "\";\n"
              << CommandName << ": " << plainMessage(text) << "\n";
    std::exit(1);
}

// The hidden name beside target, with the extension that chooses the file format; the
// attempt number tells apart names taken by other runs (or left by a killed one).
std::string temporaryNameFor(const std::string& target, int attempt) {
    const std::string::size_type slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string number = attempt == 0 ? std::string() : "-" + std::to_string(attempt);
    return directory + "." + stemOf(target) + "-quiven" + number + extensionOf(target);
}

// Creates the hidden temporary that the export writes and that replaces the output only once
// the result is complete, and opens it once through the image library, so that an unwritable
// output or an output type that cannot be written stops the run before any pixel is read.
// Returns the temporary's name.
std::string probeOutput(const vigra::ImageExportInfo& outputInfo) {
    const std::string target = resolvedOutputName();
    if (platform::fileKind(target) != platform::FileKind::Missing) {
        // The rename below would replace a file that this user may not write.
        const int error = platform::checkOpenableForWriting(target);
        if (error == EMFILE) throw platform::TooManyOpenFiles();
        if (error != 0) reportProbeFailure(errnoMessage(error));
    }
    std::string temporary;
    {
        // A termination signal between creating the file and recording it as ours would leave
        // the file behind; it is handled once the record is made.
        platform::TerminationSignalsHeld held;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            temporary = temporaryNameFor(target, attempt);
            error = platform::createFileExclusivelyLike(temporary, target);
        }
        if (error == EMFILE) throw platform::TooManyOpenFiles();
        if (error != 0) {
            reportProbeFailure(errnoMessage(error));
        }
        noteOutputTemporary(temporary, target);
    }
    vigra::ImageExportInfo probeInfo(outputInfo);
    probeInfo.setFileName(temporary.c_str());
    try {
        openFilesChecked([&] { vigra::encoder(probeInfo).reset(); });
    } catch (const platform::TooManyOpenFiles&) {
        throw;
    } catch (const std::exception& e) {
        reportProbeFailure(outputNamed(e.what(), temporary));
    }
    return temporary;
}

// Before anything is written: an encoder would fail with a dump of the library's precondition.
[[noreturn]] void refuseUnknownOutputFormat() {
    const std::string extension = extensionOf(OutputFileName);
    if (extension.empty()) {
        std::cerr << CommandName << ": output file \"" << OutputFileName
                  << "\" has no extension that names an image format\n";
    } else {
        std::cerr << CommandName << ": no image format is known for the extension \"" << extension
                  << "\" of output file \"" << OutputFileName << "\"\n";
    }
    std::exit(1);
}

// What the writer would refuse only after the whole run is refused before any pixel is read;
// the probe has reported a pixel type that the output type cannot hold in its own words.
void refuseUnwritableResult(const vigra::ImageExportInfo& outputInfo, const vigra::Rect2D& box, bool isColor) {
    const std::string refusal =
        resultRefusal(outputInfo, box.width(), box.height(), isColor ? 3 : 1, outputInfo.getPixelType());
    if (!refusal.empty()) {
        std::cerr << CommandName << ": " << outputError(OutputFileName, refusal).what() << "\n";
        std::exit(1);
    }
}

void applyGrayscaleSaturationRule() {
    if (!WSaturationIsDefault && WSaturation != 0.0) {
        std::cerr << CommandName << ": warning: --WSaturation is not applicable to grayscale images;\n"
                  << CommandName << ": warning:   this parameter will have no effect\n";
        WSaturation = 0.0;
    }
}

}  // namespace

void refuseUnusableOutputName() {
    const std::string target = resolvedOutputName();
    const platform::FileKind kind = platform::fileKind(target);
    if (kind == platform::FileKind::Directory || kind == platform::FileKind::Other) {
        std::cerr << CommandName << ": error opening output file \"" << OutputFileName
                  << "\": " << (kind == platform::FileKind::Directory ? errnoMessage(EISDIR) : "not a regular file")
                  << "\n";
        std::exit(1);
    }
}

MaskFileRules maskFileRules(const ImageInfoList& imageInfoList, const InputNameList& inputNameList) {
    MaskFileRules rules;
    InputNameList::const_iterator name = inputNameList.begin();
    for (const ImageInfo* info : imageInfoList) {
        // A layer's name is its file's name, a "~" and the layer number.
        rules.inputFiles.push_back(info->numLayers() >= 2 ? split_filename(*name).first : *name);
        ++name;
    }
    rules.outputFile = OutputFileName;
    const std::list<std::string>& responseFiles = responseFilesRead();
    rules.responseFiles.assign(responseFiles.begin(), responseFiles.end());
    const std::vector<std::string> names(inputNameList.begin(), inputNameList.end());
    rules.maskName = [names](const std::string& fileNameTemplate, unsigned index) {
        return expandFilenameTemplate(fileNameTemplate, static_cast<unsigned>(names.size()), names.at(index), index);
    };
    rules.sameFile = &sameFile;
    return rules;
}

FusionRun selectFusionRun(bool isColor, const std::string& workingType) {
    return isColor ? findRun(RgbRuns, workingType) : findRun(GrayRuns, workingType);
}

int runInputsToFusion(const InputList& inputs) {
    refuseOutputThatIsAnInput(inputs);
    InspectedInputs inspected;
    inspectInputs(inputs, inspected);
    vigra_postcondition(inspected.imageInfoList.size() == inspected.inputNameList.size(),
                        "filename list and image info list are inconsistent");

    OutputIsValid = false;
    vigra::ImageExportInfo outputInfo(OutputFileName.c_str());
    if (!OutputCompression.empty()) {
        outputInfo.setCompression(OutputCompression.c_str());
    }
    std::string encoderType;
    if (!outputEncoderType(encoderType)) {
        refuseUnknownOutputFormat();
    }
    if (!encoderType.empty()) {
        outputInfo.setFileType(encoderType.c_str());
    }
    const PixelTypeChoice types = chooseOutputAndWorkingTypes(inspected.pixelType);
    outputInfo.setPixelType(types.outputPixelType.c_str());
    std::string workingType = types.workingPixelType;
    outputInfo.setICCProfile(inspected.iccProfile);
    if (UseCIECAM && inspected.isColor) {
        // Grayscale runs never use the colour objects.
        setUpColourObjects();
    }
    if (Verbose >= 4) {
        std::cerr << CommandName << ": info: output image size: " << inspected.outputBox << "\n";
    }
    outputInfo.setXResolution(ImageResolution.x);
    outputInfo.setYResolution(ImageResolution.y);
    outputInfo.setPosition(inspected.outputBox.upperLeft());
    // What the output cannot hold is said before the probe makes a temporary, but a pixel type
    // the format lacks is left to the probe's own report.
    const bool typeTaken = fileTypeTakesPixelType(exportFileType(outputInfo), outputInfo.getPixelType());
    if (typeTaken) refuseUnwritableResult(outputInfo, inspected.outputBox, inspected.isColor);
    outputInfo.setFileName(probeOutput(outputInfo).c_str());
    if (!typeTaken) refuseUnwritableResult(outputInfo, inspected.outputBox, inspected.isColor);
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
        run(inspected.imageInfoList, inspected.inputNameList, inspected.outputBox, outputInfo,
            maskFileRules(inspected.imageInfoList, inspected.inputNameList));
        commitOutput();
    } catch (const FileError& e) {
        std::cerr << CommandName << ": " << outputNamed(e.what(), outputInfo.getFileName()) << "\n";
        std::exit(1);
    } catch (const std::bad_alloc& e) {
        std::cerr << std::endl << CommandName << ": out of memory\n" << CommandName << ": " << e.what() << "\n";
        std::exit(1);
    } catch (const platform::TooManyOpenFiles&) {
        throw;
    } catch (const std::exception& e) {
        std::cerr << std::endl
                  << CommandName << ": an exception occured\n"
                  << CommandName << ": "
                  << continuedLines(outputNamed(reportText(e.what()), outputInfo.getFileName()), CommandName) << "\n";
        std::exit(1);
    }
    releaseColourObjects();
    return 0;
}
