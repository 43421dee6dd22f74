#include "io/gif_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <gif_lib.h>

#include "io/image_info.h"

namespace gif_detail {

namespace {

// A code of w bits is only read while the string table has fewer than 2^w entries, and no
// string is longer than the table has entries, so each code yields at most 2^w pixels: at most
// 4096 / 12 pixels per bit of data for the widths up to 12 (2^w / w grows with w).  A frame that
// declares more pixels than the file's bits can give in the best case is damaged, and refusing
// it before decoding bounds what a reader holds by the file's size (an interlaced frame keeps
// half its rows of indices).  A GIF's sizes are 16-bit, so nothing else can overflow.
const double MaximumPixelsPerByte = 8.0 * 4096.0 / 12.0;

std::string damage(int error) {
    // giflib leaves some failed reads without a code.
    const char* text = GifErrorString(error != 0 ? error : D_GIF_ERR_READ_FAILED);
    std::string cause = text != nullptr ? text : "unknown error " + std::to_string(error);
    if (!cause.empty()) cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    return "the GIF data is damaged (" + cause + ")";
}

bool isGray(const ColorMapObject& map) {
    for (int i = 0; i < map.ColorCount; ++i) {
        const GifColorType& c = map.Colors[i];
        if (c.Red != c.Green || c.Green != c.Blue) return false;
    }
    return true;
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// giflib's decoder, standing at the pixels of the file's first image.
class FirstImage {
public:
    explicit FirstImage(const std::string& fileName) {
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error(std::strerror(errno));
        struct stat status;
        unsigned char version[6];
        if (fstat(fd, &status) != 0 || pread(fd, version, sizeof version, 0) != static_cast<ssize_t>(sizeof version)) {
            ::close(fd);
            throw std::runtime_error("the file ends within its header");
        }
        if (std::memcmp(version, "GIF87a", 6) != 0 && std::memcmp(version, "GIF89a", 6) != 0) {
            ::close(fd);
            throw UnsupportedImageVariant("this GIF variant is not supported (the stored magic number is invalid)");
        }
        int error = 0;
        gif_.reset(DGifOpenFileHandle(fd, &error));  // closes fd on failure too
        if (gif_ == nullptr) throw std::runtime_error(damage(error));
        findImage();
        width_ = gif_->Image.Width;
        height_ = gif_->Image.Height;
        if (width_ <= 0 || height_ <= 0) {
            throw std::runtime_error("the image has no pixels (" + std::to_string(width_) + "x" +
                                     std::to_string(height_) + ")");
        }
        const double bytes = static_cast<double>(status.st_size);
        if (static_cast<double>(width_) * height_ > bytes * MaximumPixelsPerByte) {
            throw std::runtime_error("the image declares " + std::to_string(width_) + "x" + std::to_string(height_) +
                                     " pixels, more than the " + std::to_string(status.st_size) +
                                     " bytes of the file can hold");
        }
        map_ = gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
        if (map_ == nullptr) throw UnsupportedImageVariant("GIF without a colour map is not supported");
    }
    int width() const { return width_; }
    int height() const { return height_; }
    bool interlaced() const { return gif_->Image.Interlace; }
    const ColorMapObject& map() const { return *map_; }
    int transparentIndex() const { return transparent_; }  // NO_TRANSPARENT_COLOR for none

    // The next row of colour indices as the file stores it (in pass order when interlaced).
    void readIndices(unsigned char* row) {
        if (DGifGetLine(gif_.get(), row, width_) == GIF_ERROR) throw std::runtime_error(damage(gif_->Error));
        for (int x = 0; x < width_; ++x) {
            if (row[x] >= map_->ColorCount) {
                throw std::runtime_error("the GIF data is damaged (colour index " + std::to_string(row[x]) +
                                         " lies beyond the colour map of " + std::to_string(map_->ColorCount) +
                                         " entries)");
            }
        }
    }

private:
    // Reads the records up to the first image descriptor; the last graphics control extension
    // before it gives the transparency.  Later images are never read.
    void findImage() {
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) throw std::runtime_error(damage(gif_->Error));
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) throw std::runtime_error(damage(gif_->Error));
                return;
            }
            if (type == TERMINATE_RECORD_TYPE) throw std::runtime_error("the GIF file holds no image");
            if (type != EXTENSION_RECORD_TYPE) throw std::runtime_error(damage(D_GIF_ERR_WRONG_RECORD));
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) throw std::runtime_error(damage(gif_->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE) {
                GraphicsControlBlock control;
                if (block == nullptr || DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) {
                    throw std::runtime_error("the GIF data is damaged (a graphics control extension is malformed)");
                }
                transparent_ = control.TransparentColor;
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) throw std::runtime_error(damage(gif_->Error));
            }
        }
    }

    std::unique_ptr<GifFileType, GifCloser> gif_;  // closed also when the constructor fails
    const ColorMapObject* map_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int transparent_ = NO_TRANSPARENT_COLOR;
};

int colourBands(const FirstImage& image) { return isGray(image.map()) ? 1 : 3; }

class GifReader : public ImageRowReader {
public:
    explicit GifReader(const std::string& fileName) : image_(fileName) {
        width_ = image_.width();
        height_ = image_.height();
        const int colour = colourBands(image_);
        const bool alpha = image_.transparentIndex() != NO_TRANSPARENT_COLOR;
        bands_ = colour + (alpha ? 1 : 0);
        pixelType_ = "UINT8";
        const ColorMapObject& map = image_.map();
        for (int i = 0; i < map.ColorCount; ++i) {
            unsigned char* entry = samplesOf_ + i * 4;
            const GifColorType& c = map.Colors[i];
            entry[0] = c.Red;
            if (colour == 3) {
                entry[1] = c.Green;
                entry[2] = c.Blue;
            }
            if (alpha) entry[colour] = i == image_.transparentIndex() ? 0 : 255;
        }
        indices_.resize(static_cast<size_t>(width_));
        samples_.resize(static_cast<size_t>(width_) * bands_);
    }

    void readRow(double* samples) override {
        const unsigned char* row = nextRow();
        for (size_t i = 0; i < samples_.size(); ++i) samples[i] = row[i];
    }
    const void* readRawRow() override { return nextRow(); }

private:
    const unsigned char* nextRow() {
        if (nextRow_ >= height_) throw std::runtime_error("read past the last row");
        const unsigned char* indices = indices_.data();
        if (!image_.interlaced()) {
            image_.readIndices(indices_.data());
        } else {
            // The first three passes hold the even rows, the last one the odd rows in order.
            if (nextRow_ == 0) readEvenRows();
            if (nextRow_ % 2 == 0) {
                indices = evenRows_.data() + static_cast<size_t>(nextRow_ / 2) * width_;
            } else {
                image_.readIndices(indices_.data());
            }
        }
        ++nextRow_;
        unsigned char* out = samples_.data();
        for (int x = 0; x < width_; ++x) {
            const unsigned char* entry = samplesOf_ + indices[x] * 4;
            for (int b = 0; b < bands_; ++b) *out++ = entry[b];
        }
        return samples_.data();
    }

    void readEvenRows() {
        evenRows_.resize(static_cast<size_t>((height_ + 1) / 2) * width_);
        const int passes[3][2] = {{0, 8}, {4, 8}, {2, 4}};
        for (const auto& pass : passes) {
            for (int y = pass[0]; y < height_; y += pass[1]) {
                image_.readIndices(evenRows_.data() + static_cast<size_t>(y / 2) * width_);
            }
        }
    }

    FirstImage image_;
    unsigned char samplesOf_[256 * 4] = {0};  // the samples of each colour index
    std::vector<unsigned char> indices_;
    std::vector<unsigned char> evenRows_;  // an interlaced frame's even rows, row y at y / 2
    std::vector<unsigned char> samples_;
    int nextRow_ = 0;
};

}  // namespace

bool isGifFile(const unsigned char* firstBytes, std::size_t count) {
    return count >= 4 && std::memcmp(firstBytes, "GIF8", 4) == 0;
}

OwnFormatHeader readGifHeader(const std::string& fileName) {
    const FirstImage image(fileName);
    OwnFormatHeader header;
    header.width = image.width();
    header.height = image.height();
    header.extraBands = image.transparentIndex() != NO_TRANSPARENT_COLOR ? 1 : 0;
    header.bands = colourBands(image) + header.extraBands;
    return header;
}

std::unique_ptr<ImageRowReader> openGifReader(const std::string& fileName) {
    return std::unique_ptr<ImageRowReader>(new GifReader(fileName));
}

}  // namespace gif_detail
