#include "fusion/mask_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <iostream>
#include <memory>
#include <vector>

#include <vigra/codec.hxx>
#include <vigra/impex.hxx>

#include "cli/settings.h"
#include "io/file_error.h"
#include "io/image_writer.h"
#include "io/jpeg_header.h"

namespace {

// std::exit does not unwind the stack, so the destructors of the callers' local objects, images
// included, do not run.
[[noreturn]] void refuse(const char* what, const std::string& name, const char* kindText) {
    std::cerr << CommandName << ": will not overwrite " << what << " image \"" << name << "\"" << kindText
              << std::endl;
    std::exit(1);
}

}  // namespace

void refuseMaskOverwrite(const std::string& mask, unsigned index, const std::vector<std::string>& names,
                         const MaskFileRules& rules, const char* kindText) {
    if (mask == names[index]) {
        refuse("input", names[index], kindText);
    }
    // Any input, not only this one, and under any spelling of its name: a mask must neither
    // replace a later input before it is loaded nor destroy a user's file.
    for (const std::string& input : rules.inputFiles) {
        if (rules.sameFile(mask, input)) {
            refuse("input", input, kindText);
        }
    }
    if (mask == rules.outputFile || rules.sameFile(mask, rules.outputFile)) {
        refuse("output", rules.outputFile, kindText);
    }
    // Nor a response file of this run, which the user will want to use again.
    for (const std::string& responseFile : rules.responseFiles) {
        if (rules.sameFile(mask, responseFile)) {
            refuse("input", responseFile, kindText);
        }
    }
}

std::string checkedMaskName(const std::string& templ, unsigned index, const std::vector<std::string>& names,
                            const MaskFileRules& rules, const char* kindText) {
    const std::string mask = rules.maskName(templ, index);
    refuseMaskOverwrite(mask, index, names, rules, kindText);
    return mask;
}

namespace {

// The image library's mapping of an image onto 8-bit samples: its range (one wide for a flat
// image) linearly onto 0 to 255, rounded half up and clamped, in the library's order of
// operations so that the samples are the same.
class EightBitMapping {
public:
    explicit EightBitMapping(const vigra::CachedFileImage<float>& image) {
        float low = 0.0f;
        float high = 0.0f;
        bool first = true;
        vigra::CachedFileImage<float>::const_traverser y = image.upperLeft();
        for (int r = 0; r < image.height(); ++r, ++y.y) {
            const float* row = &*y.rowIterator();
            for (int x = 0; x < image.width(); ++x) {
                if (first) {
                    low = high = row[x];
                    first = false;
                }
                if (row[x] < low) low = row[x];
                if (high < row[x]) high = row[x];
            }
        }
        const double from = low;
        const double to = from < high ? static_cast<double>(high) : from + 1.0;
        scale_ = (255.0 - 0.0) / (to - from);
        offset_ = 0.0 / scale_ - from;
    }
    vigra::UInt8 operator()(float v) const {
        const double mapped = scale_ * (static_cast<double>(v) + offset_);
        if (mapped <= 0.0 || mapped != mapped) return 0;
        if (mapped >= 255.0) return 255;
        return static_cast<vigra::UInt8>(mapped + 0.5);
    }

private:
    double scale_ = 1.0;
    double offset_ = 0.0;
};

void writeMask(const std::string& mask, const vigra::CachedFileImage<float>& weight) {
    vigra::ImageExportInfo info(mask.c_str());
    info.setXResolution(ImageResolution.x);
    info.setYResolution(ImageResolution.y);
    info.setCompression("DEFLATE");

    const std::string fileType = exportFileType(info);
    const bool floatSamples = fileType == "undefined" || fileTypeTakesPixelType(fileType, "FLOAT");
    if (!floatSamples && writesOwnFormat(fileType)) {
        // Our own writers of 8-bit formats: the weights mapped onto 0..255 as the image library
        // maps them for its own 8-bit formats.
        const EightBitMapping map(weight);
        const int width = weight.width();
        std::unique_ptr<ImageRowWriter> writer = ImageRowWriter::open(info, width, weight.height(), 1, false, "UINT8");
        std::vector<vigra::UInt8> row(static_cast<size_t>(width));
        vigra::CachedFileImage<float>::const_traverser y = weight.upperLeft();
        for (int r = 0; r < weight.height(); ++r, ++y.y) {
            const float* w = &*y.rowIterator();
            for (int x = 0; x < width; ++x) row[x] = map(w[x]);
            writer->writeRawRow(row.data());
        }
        writer->close();
        return;
    }
    if (!floatSamples) {
        // Beyond some sizes the image library's encoders fail late or overrun their buffers.
        const std::string refusal = resultRefusal(info, weight.width(), weight.height(), 1, "UINT8");
        if (!refusal.empty()) throw maskError(mask, refusal);
        // A format without floating-point samples: the image library maps the weights.  Its
        // failures name no cause; the system's error, when the export left one, says more.
        errno = 0;
        try {
            vigra::exportImage(vigra::srcImageRange(weight), info);
            if (fileType == "JPEG") jpeg_detail::writeJfifDensity(mask, info.getXResolution(), info.getYResolution());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            const int error = errno;
            if (error == EMFILE) throw platform::TooManyOpenFiles();
            throw maskError(mask, error != 0 ? std::strerror(error) : e.what());
        }
        return;
    }
    const int width = weight.width();
    const int height = weight.height();
    std::unique_ptr<ImageRowWriter> writer = ImageRowWriter::open(info, width, height, 1, false, "FLOAT");
    std::unique_ptr<float[]> own;
    vigra::CachedFileImage<float>::const_traverser row = weight.upperLeft();
    for (int y = 0; y < height; ++y, ++row.y) {
        void* slot = writer->rawRowBuffer();
        if (slot == nullptr) {
            if (!own) own.reset(new float[static_cast<size_t>(width)]);
            slot = own.get();
        }
        std::memcpy(slot, &*row.rowIterator(), static_cast<size_t>(width) * sizeof(float));
        writer->writeRawRow(slot);
    }
    writer->close();
}

}  // namespace

void saveMask(const std::string& mask, const vigra::CachedFileImage<float>& weight, const char* kindLabel) {
    if (Verbose >= 2) {
        std::cerr << CommandName << ": info: saving " << kindLabel << " mask \"" << mask << "\"" << std::endl;
    }
    try {
        writeMask(mask, weight);
    } catch (const FileError& e) {
        // The writer names the file as the output; a failure of the image cache passes as it is.
        throw maskError(mask, e.cause().empty() ? e.what() : e.cause());
    }
}
