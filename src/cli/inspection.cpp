/*
 * Reads the information of one input layer after another, takes the first as the reference and
 * unites the boxes of all of them. inspectInputs() drives the work: readInfo() yields a record,
 * ends the process or lets a resource exception through, and the record then belongs to the
 * result, whose destructor frees it. A different colour kind or pixel type stops the run, while a
 * different resolution or profile is only reported. InputProfile is opened from the first image
 * and named again in later profile messages. ImageResolution and the final check of the box follow
 * after the loop, since they need the complete result.
 */
#include "cli/inspection.h"

#include <climits>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>

#include <vigra/error.hxx>

#include "cli/settings.h"
#include "io/file_error.h"

cmsHPROFILE InputProfile = nullptr;

void releaseInputProfile() {
    if (InputProfile != nullptr) {
        cmsCloseProfile(InputProfile);
        // Reset to null so that a second call does nothing instead of closing the same handle
        // twice.
        InputProfile = nullptr;
    }
}

std::string layerSuffix(unsigned layerNumber, unsigned layerCount) {
    // A single-layer file gets an empty text, so messages can append the suffix without a
    // condition of their own.
    if (layerCount <= 1) {
        return std::string();
    }
    std::ostringstream suffix;
    suffix << ", layer " << layerNumber << "/" << layerCount;
    return suffix.str();
}

InspectedInputs::~InspectedInputs() {
    for (ImageInfo* info : imageInfoList) {
        delete info;
    }
}

namespace {

// The text of one piece of a profile's information, empty when it has none.
std::string profileInfo(cmsHPROFILE profile, cmsInfoType type) {
    // With a null buffer lcms2 only reports the size needed; the second call fills a buffer of
    // that size.
    const cmsUInt32Number size = cmsGetProfileInfoASCII(profile, type, "en", "US", nullptr, 0);
    if (size == 0) {
        return std::string();
    }
    std::string text(size, '\0');
    cmsGetProfileInfoASCII(profile, type, "en", "US", &text[0], size);
    // The reported size counts the terminating zero, which std::string would keep as a character.
    // Cutting at the first zero turns a 5-byte answer for "sRGB" into a text of length 4, so that
    // joined names hold no embedded zero.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

std::string describeProfile(cmsHPROFILE profile) {
    // A null handle stands for an image without profile bytes, so it must be answered before
    // profileName() passes it to lcms2.
    if (profile == nullptr) {
        return "no ICC profile";
    }
    return "ICC profile \"" + profileName(profile) + "\"";
}

cmsHPROFILE openProfile(const ImageInfo::ICCProfile& bytes) {
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

[[noreturn]] void failOnProfile(const std::string& fileName, const std::string& suffix, const IncludeChain& chain) {
    std::cerr << std::endl
              << CommandName << ": error parsing ICC profile data from file \"" << fileName << "\"" << suffix << "\n";
    printIncludeChain(chain);
    std::exit(1);
}

bool isSampleTypeName(const std::string& type) {
    for (const char* known : {"UINT8", "INT8", "UINT16", "INT16", "UINT32", "INT32", "FLOAT", "DOUBLE"}) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

// Opens name, which may carry a layer part, while fileName is the plain file for the response-file
// check. The caller owns the returned record. Errors of the image itself end the process here with
// status 1; only exhaustion of memory or of open files leaves as an exception.
ImageInfo* readInfo(const std::string& name, const std::string& fileName) {
    try {
        ImageInfo* info = openFilesChecked([&] { return new ImageInfo(name); });
        if (!isSampleTypeName(info->getPixelType())) {
            // No run exists for it; said here, before any type choice trips over the name.
            const std::string type = info->getPixelType();
            // No list holds the record yet, so it is freed before the throw. The type was copied
            // first because the message still needs it. The exception is caught by the last
            // handler below, which adds the input name.
            delete info;
            throw std::runtime_error("pixel type " + type + " is not supported");
        }
        return info;
    } catch (const UnsupportedImageVariant& e) {
        std::cerr << CommandName << ": cannot load image \"" << name << "\": " << e.what() << "\n";
        std::exit(1);
    } catch (const vigra::PreconditionViolation&) {
        std::cerr << CommandName << ": cannot load image \"" << name << "\", because the\n"
                  << CommandName << ":     format of the file is unrecognized or unknown\n";
        if (isResponseFile(fileName)) {
            std::cerr << CommandName << ": info: Maybe you meant a response file and forgot the initial '@'?\n";
        }
        std::exit(1);
    } catch (const std::bad_alloc&) {
        // Passed on because lack of memory is no fault of this image; main() has its own report
        // for it. The std::exception handler below would otherwise catch it and blame the input.
        throw;
    } catch (const platform::TooManyOpenFiles&) {
        throw;
    } catch (const std::exception& e) {
        // A header that the codec could read in part but not understand, or one that we refuse.
        std::cerr << CommandName << ": " << inputError(name, e.what()).what() << "\n";
        std::exit(1);
    }
}

bool sameProfileBytes(const ImageInfo::ICCProfile& a, const ImageInfo::ICCProfile& b) {
    // The sizes must agree before the loop may index both arrays with one counter. Two images
    // without a profile have size 0 each and count as equal.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Whether a box from (x, y) of the given size has its lower-right corner within int.
bool cornerFits(long long x, long long y, long long width, long long height) {
    // The sums are formed in long long because they may exceed int: x = 2147483000 with width 1000
    // gives 2147484000, above INT_MAX (2147483647), and the answer is false instead of an
    // overflow.
    const long long right = x + width;
    const long long bottom = y + height;
    return right >= INT_MIN && right <= INT_MAX && bottom >= INT_MIN && bottom <= INT_MAX;
}

vigra::Rect2D boxOf(const ImageInfo& info, const std::string& fileName, const std::string& suffix,
                    const IncludeChain& chain) {
    const vigra::Diff2D position = info.getPosition();
    // Checked before the rectangle is built, since the int corner below is valid only when both
    // sums fit.
    if (!cornerFits(position.x, position.y, info.width(), info.height())) {
        std::cerr << CommandName << ": input image \"" << fileName << "\"" << suffix
                  << " lies beyond the largest supported canvas\n";
        printIncludeChain(chain);
        std::exit(1);
    }
    return vigra::Rect2D(position.x, position.y, position.x + info.width(), position.y + info.height());
}

const char* colorWord(bool isColor) {
    return isColor ? "color" : "grayscale";
}

bool resolutionsDiffer(float x1, float y1, float x2, float y2) {
    // Written as negated equality for the NaN case: NaN against 300 is reported, and so is NaN
    // against NaN.
    return !(x1 == x2) || !(y1 == y2);  // a NaN differs from everything
}

}  // namespace

std::string profileName(cmsHPROFILE profile) {
    // The model comes first when there is one: model "M" and description "D" give "M D". Without a
    // model the description stands alone, with no leading blank.
    const std::string model = profileInfo(profile, cmsInfoModel);
    const std::string description = profileInfo(profile, cmsInfoDescription);
    return model.empty() ? description : model + " " + description;
}

void inspectInputs(const InputList& inputs, InspectedInputs& result) {
    ResolutionPair referenceResolution{0.0f, 0.0f};
    bool first = true;
    for (const InputFileEntry& entry : inputs) {
        const std::string& fileName = entry.fileName;
        // Starts at 1 so that the loop runs at least once; the true count is known only after the
        // first read.
        unsigned layerCount = 1;
        for (unsigned layer = 0; layer < layerCount; ++layer) {
            if (!canOpenFile(fileName)) {
                printIncludeChain(entry.includeChain);
                std::exit(1);
            }
            ImageInfo* info = readInfo(fileName, fileName);
            if (layer == 0) {
                // Raises the loop bound from inside the loop: a file with 3 layers sets it to 3 in
                // round 0, and rounds 1 and 2 follow. A reported count of 0 is taken as 1, so the
                // file is still inspected as one image.
                layerCount = info->numLayers() == 0 ? 1 : info->numLayers();
            }
            std::string name = fileName;
            if (layerCount >= 2) {
                // The record of the plain name served only to find the layer count. It is replaced
                // by the record of this layer, also for layer 0, so the stored record and the
                // stored name refer to the same layer.
                delete info;
                name = makeLayerFilename(fileName, layer);
                info = readInfo(name, fileName);
            }
            // From here the result owns the record, so nothing below may delete it. Both lists
            // grow together, which keeps a record and its name at the same index.
            result.imageInfoList.push_back(info);
            result.inputNameList.push_back(name);
            // Layers count from 0 in the loop but from 1 in messages.
            const unsigned layerNumber = layer + 1;
            const std::string suffix = layerSuffix(layerNumber, layerCount);

            if (Verbose >= 4) {
                std::cerr << CommandName << ": info: input image \"" << fileName << "\" " << layerNumber << "/"
                          << layerCount << " " << (info->isColor() ? "RGB " : "")
                          << (info->getICCProfile().size() > 0 ? "ICC " : "") << info->getPixelType()
                          << " position=" << info->getPosition().x << "x" << info->getPosition().y << " "
                          << "size=" << info->width() << "x" << info->height() << "\n";
            }
            if (info->numExtraBands() == 0) {
                std::cerr << CommandName << ": info: input image \"" << fileName << "\"" << suffix
                          << " does not have an alpha channel;\n";
                printIncludeChain(entry.includeChain);
                std::cerr << CommandName << ": info: assuming all pixels should contribute to the final image\n";
            }

            // The first layer of the first input becomes the reference for all later ones,
            // including further layers of the same file. The continue below skips comparing it
            // with itself.
            if (first) {
                first = false;
                result.outputBox = boxOf(*info, fileName, suffix, entry.includeChain);
                result.isColor = info->isColor();
                result.pixelType = info->getPixelType();
                referenceResolution = ResolutionPair{info->getXResolution(), info->getYResolution()};
                result.iccProfile = info->getICCProfile();
                if (result.iccProfile.size() > 0) {
                    InputProfile = openProfile(result.iccProfile);
                    if (InputProfile == nullptr) {
                        failOnProfile(fileName, suffix, entry.includeChain);
                    }
                }
                continue;
            }

            // The union only grows the box, so images may come in any order of position.
            result.outputBox |= boxOf(*info, fileName, suffix, entry.includeChain);
            if (info->isColor() != result.isColor) {
                std::cerr << CommandName << ": input image \"" << fileName << "\"" << suffix << " is "
                          << colorWord(info->isColor()) << "\n"
                          << CommandName << ":   but previous images are " << colorWord(result.isColor) << "\n";
                printIncludeChain(entry.includeChain);
                std::exit(1);
            }
            if (info->getPixelType() != result.pixelType) {
                std::cerr << CommandName << ": input image \"" << fileName << "\"" << suffix << " has pixel type "
                          << info->getPixelType() << ",\n"
                          << CommandName << ":   but previous images have pixel type " << result.pixelType << "\n";
                printIncludeChain(entry.includeChain);
                std::exit(1);
            }
            if (resolutionsDiffer(info->getXResolution(), info->getYResolution(), referenceResolution.x,
                                  referenceResolution.y)) {
                std::cerr << CommandName << ": info: input image \"" << fileName << "\"" << suffix
                          << " has resolution " << info->getXResolution() << " dpi x " << info->getYResolution()
                          << " dpi,\n"
                          << CommandName << ": info:   but first image has resolution " << referenceResolution.x
                          << " dpi x " << referenceResolution.y << " dpi\n";
                printIncludeChain(entry.includeChain);
            }
            // Compares raw bytes, not meaning: two profiles with the same name but different
            // contents are reported, and so is a profile against none.
            if (!sameProfileBytes(info->getICCProfile(), result.iccProfile)) {
                cmsHPROFILE profile = nullptr;
                if (info->getICCProfile().size() > 0) {
                    profile = openProfile(info->getICCProfile());
                    if (profile == nullptr) {
                        failOnProfile(fileName, suffix, entry.includeChain);
                    }
                }
                std::cerr << std::endl << CommandName << ": input image \"" << fileName << "\"" << suffix << "\n";
                printIncludeChain(entry.includeChain);
                std::cerr << CommandName << ":     has " << describeProfile(profile) << ", but previous images have "
                          << describeProfile(InputProfile) << "\n"
                          << CommandName << ": warning: blending images with different color spaces\n"
                          << CommandName << ": warning:     may have unexpected results\n";
                // This profile was opened only for the message, unlike InputProfile, which stays
                // open for the run.
                if (profile != nullptr) {
                    cmsCloseProfile(profile);
                }
            }
        }
    }

    // Counts layers, not files: one file with two layers brings no warning.
    if (result.imageInfoList.size() == 1) {
        std::cerr << CommandName << ": warning: only one input image given.\n"
                  << CommandName << ": warning: Quiven needs two or more overlapping input images in order to do\n"
                  << CommandName << ": warning: blending calculations.  The output will be the same as the input.\n";
    }
    // The default applies only when both values are zero; in other cases the first image's pair is
    // used, whatever the later images have.
    if (referenceResolution.x == 0.0f && referenceResolution.y == 0.0f) {
        std::cerr << CommandName << ": warning: no usable resolution found in first image \""
                  << inputs.front().fileName << "\";\n"
                  << CommandName << ": warning:   will use 300 dpi\n";
        ImageResolution = ResolutionPair{300.0f, 300.0f};
    } else {
        ImageResolution = referenceResolution;
    }
    if (OutputSizeGiven) {
        // Must precede the corner sums below, as in boxOf().
        if (!cornerFits(OutputOffsetXCmdLine, OutputOffsetYCmdLine, OutputWidthCmdLine, OutputHeightCmdLine)) {
            std::cerr << CommandName << ": output rectangle of \"-f\" reaches beyond the largest supported canvas\n";
            std::exit(1);
        }
        // United with the box of the images, so the rectangle can enlarge the output but does not
        // crop it.
        result.outputBox |= vigra::Rect2D(OutputOffsetXCmdLine, OutputOffsetYCmdLine,
                                          OutputOffsetXCmdLine + OutputWidthCmdLine,
                                          OutputOffsetYCmdLine + OutputHeightCmdLine);
    }
    const vigra::Rect2D& box = result.outputBox;
    // Corners that each fit in int can still lie too far apart: from -2000000000 to 2000000000 the
    // width is 4000000000. The cast makes the subtraction run in long long.
    if (static_cast<long long>(box.lowerRight().x) - box.upperLeft().x > INT_MAX ||
        static_cast<long long>(box.lowerRight().y) - box.upperLeft().y > INT_MAX) {
        std::cerr << CommandName << ": output image reaches beyond the largest supported canvas\n";
        std::exit(1);
    }
}
