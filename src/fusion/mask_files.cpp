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

namespace {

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

void writeMask(const std::string& mask, const vigra::CachedFileImage<float>& weight) {
    vigra::ImageExportInfo info(mask.c_str());
    info.setXResolution(ImageResolution.x);
    info.setYResolution(ImageResolution.y);
    info.setCompression("DEFLATE");

    const std::string fileType = exportFileType(info);
    if (fileType == "BMP" || fileType == "SUN") {
        // Our own BMP and Sun raster writers (the library's write header sizes that do not match
        // the file, and unpadded Sun rows), with the weights mapped onto 0..255 by the library's
        // own rescaling for 8-bit formats.
        const vigra::detail::range_t source =
            vigra::detail::find_source_value_range(info, weight.upperLeft(), weight.lowerRight(), weight.accessor());
        const vigra::detail::linear_transform map(source, vigra::detail::find_destination_value_range<vigra::UInt8>(info));
        const int width = weight.width();
        std::unique_ptr<ImageRowWriter> writer = ImageRowWriter::open(info, width, weight.height(), 1, false, "UINT8");
        std::vector<vigra::UInt8> row(static_cast<size_t>(width));
        vigra::CachedFileImage<float>::const_traverser y = weight.upperLeft();
        for (int r = 0; r < weight.height(); ++r, ++y.y) {
            const float* w = &*y.rowIterator();
            for (int x = 0; x < width; ++x) row[x] = vigra::detail::RequiresExplicitCast<vigra::UInt8>::cast(map(w[x]));
            writer->writeRawRow(row.data());
        }
        writer->close();
        return;
    }
    if (fileType != "TIFF" && fileType != "undefined" && !vigra::isPixelTypeSupported(fileType, "FLOAT")) {
        // A format without floating-point samples: the image library maps the weights.  Its
        // failures name no cause; the system's error, when the export left one, says more.
        errno = 0;
        try {
            vigra::exportImage(vigra::srcImageRange(weight), info);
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
