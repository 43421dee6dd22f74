/*
 * Reads OpenEXR images as float rows and writes them the same way, one scan line at a time from
 * the top. chooseChannels settles which bands a file yields, and both readExrHeader and
 * ExrRowReader ask it, so the announced band count agrees with the rows delivered. Reader and
 * writer bind the library to one row buffer at construction; only the luminance and chroma path
 * binds anew for each line and unpacks half-precision pixels. ExrFileWriter takes rows through
 * writeRow and needs close() at the end, where a failed flush is reported.
 */
#include "io/exr_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStdIO.h>

#include "io/header_guard.h"
#include "io/image_info.h"

namespace exr_detail {

namespace {

const unsigned char Magic[4] = {0x76, 0x2f, 0x31, 0x01};

// The address that the library computes a sample's place from: base + x * xStride + y * yStride
// is the first sample of row at (x, y) = (xMin, y0).  Integer arithmetic, for the address may
// lie outside the row.
char* frameBase(void* row, int xMin, size_t xStride, int y0, size_t yStride) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(row);
    // Unsigned wrap-around makes negative coordinates work too. With xStride 16, xMin 10 gives row
    // - 160 and xMin -3 gives row + 48; adding xMin * 16 leads back to row in both cases.
    return reinterpret_cast<char*>(at - static_cast<std::uintptr_t>(static_cast<std::intptr_t>(xMin) * static_cast<std::intptr_t>(xStride)) -
                                   static_cast<std::uintptr_t>(static_cast<std::intptr_t>(y0) * static_cast<std::intptr_t>(yStride)));
}

// The channels that a file is read through and the value of each where the file lacks it; no
// names when the library's RGBA interface converts luminance and chroma.
struct ChannelChoice {
    std::vector<const char*> names;
    std::vector<float> fills;
    bool chroma = false;
};

// Only the chosen channels are checked, so an unsupported type or sampling in some other channel
// does not reject the file.
ChannelChoice chooseChannels(const Imf::Header& header) {
    const Imf::ChannelList& channels = header.channels();
    ChannelChoice choice;
    // Tested before "Y", because a luminance and chroma file normally has a "Y" channel as well
    // and would otherwise be read as gray.
    if (channels.findChannel("RY") != nullptr || channels.findChannel("BY") != nullptr) {
        choice.chroma = true;
        return choice;
    }
    if (channels.findChannel("Y") != nullptr) {
        choice.names = {"Y", "A"};
        choice.fills = {0.0f, 1.0f};
    } else {
        choice.names = {"R", "G", "B", "A"};
        choice.fills = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    for (const char* name : choice.names) {
        const Imf::Channel* channel = channels.findChannel(name);
        // An absent channel is no error: the frame buffer slice supplies its fill value, 1 for
        // alpha and 0 for the others.
        if (channel == nullptr) continue;
        if (channel->type == Imf::UINT) {
            throw UnsupportedImageVariant(std::string("OpenEXR with UINT samples in channel \"") + name +
                                          "\" is not supported");
        }
        if (channel->xSampling != 1 || channel->ySampling != 1) {
            throw UnsupportedImageVariant(std::string("OpenEXR with subsampled channel \"") + name +
                                          "\" is not supported");
        }
    }
    return choice;
}

void guard(const std::string& fileName) {
    guardHeader(fileName, Magic, sizeof Magic);
}

class ExrRowReader : public ImageRowReader {
public:
    explicit ExrRowReader(const std::string& fileName) {
        guard(fileName);
        file_.reset(new Imf::InputFile(fileName.c_str()));
        const Imath::Box2i window = file_->header().dataWindow();
        xMin_ = window.min.x;
        y_ = window.min.y;
        // Both corners belong to the data window, hence the + 1: columns 5 to 14 make a width of
        // 10.
        width_ = window.max.x - window.min.x + 1;
        height_ = window.max.y - window.min.y + 1;
        pixelType_ = "FLOAT";
        const ChannelChoice choice = chooseChannels(file_->header());
        if (choice.chroma) {
            // The library's RGBA interface converts luminance and chroma to RGB.
            file_.reset();
            rgbaFile_.reset(new Imf::RgbaInputFile(fileName.c_str()));
            bands_ = 4;
            rgba_.resize(static_cast<size_t>(width_));
        } else {
            bands_ = static_cast<int>(choice.names.size());
        }
        // Sized before the slices below take addresses into it; a later resize could leave the
        // library with dangling pointers.
        row_.resize(static_cast<size_t>(width_) * bands_);
        if (file_) {
            // One row, filled anew for every line: a row step of 0.
            const size_t xStride = sizeof(float) * bands_;
            Imf::FrameBuffer frame;
            for (int b = 0; b < bands_; ++b) {
                // Band b starts b floats into the row and steps over a whole pixel, which
                // interleaves the bands. Asking for FLOAT makes the library widen HALF samples.
                frame.insert(choice.names[b], Imf::Slice(Imf::FLOAT, frameBase(&row_[b], xMin_, xStride, 0, 0), xStride, 0,
                                                         1, 1, choice.fills[b]));
            }
            file_->setFrameBuffer(frame);
        }
    }

    // The pointer refers to the reader's own buffer, which the next call overwrites. y_ starts at
    // the top of the data window, not at 0, and stays put when the read throws.
    const void* readRawRow() override {
        if (file_) {
            file_->readPixels(y_);
        } else {
            const size_t width = static_cast<size_t>(width_);
            rgbaFile_->setFrameBuffer(reinterpret_cast<Imf::Rgba*>(frameBase(rgba_.data(), xMin_, sizeof(Imf::Rgba), y_,
                                                                             sizeof(Imf::Rgba) * width)),
                                      1, width);
            rgbaFile_->readPixels(y_);
            float* out = row_.data();
            for (const Imf::Rgba& p : rgba_) {
                *out++ = p.r;
                *out++ = p.g;
                *out++ = p.b;
                *out++ = p.a;
            }
        }
        ++y_;
        return row_.data();
    }

    // samples must have room for width_ * bands_ doubles.
    void readRow(double* samples) override {
        const float* row = static_cast<const float*>(readRawRow());
        std::copy(row, row + row_.size(), samples);
    }

private:
    std::unique_ptr<Imf::InputFile> file_;
    std::unique_ptr<Imf::RgbaInputFile> rgbaFile_;
    int xMin_ = 0;
    int y_ = 0;
    std::vector<float> row_;
    std::vector<Imf::Rgba> rgba_;
};

}  // namespace

bool isExr(const unsigned char* firstBytes, std::size_t count) {
    // The length is tested first, so a file shorter than the signature gives false without a read
    // past its bytes.
    return count >= sizeof Magic && std::memcmp(firstBytes, Magic, sizeof Magic) == 0;
}

OwnFormatHeader readExrHeader(const std::string& fileName) {
    guard(fileName);
    Imf::InputFile file(fileName.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    const ChannelChoice choice = chooseChannels(file.header());
    OwnFormatHeader header;
    header.pixelType = "FLOAT";
    header.width = window.max.x - window.min.x + 1;
    header.height = window.max.y - window.min.y + 1;
    header.bands = choice.chroma ? 4 : static_cast<int>(choice.names.size());
    // The last band is alpha in each of the three layouts, present in the file or filled with 1.
    header.extraBands = 1;
    header.position = vigra::Diff2D(window.min.x, window.min.y);
    return header;
}

std::unique_ptr<ImageRowReader> openExrReader(const std::string& fileName) {
    return std::unique_ptr<ImageRowReader>(new ExrRowReader(fileName));
}

// The order of the members matters: each uses the one before it, and destruction in reverse takes
// down file, then stream, then out, even when close() was never called.
struct ExrFileWriter::State {
    // The library writes through our stream, whose state tells of a failure that the library's
    // closing of the file does not report.
    std::ofstream out;
    std::unique_ptr<Imf::StdOFStream> stream;
    std::unique_ptr<Imf::OutputFile> file;
    std::vector<float> row;
};

std::unique_ptr<OwnRowWriter> openExrWriter(const vigra::ImageExportInfo& info, int width, int height, int colourBands,
                                            bool alpha, const std::string&) {
    return std::unique_ptr<OwnRowWriter>(new ExrFileWriter(info.getFileName(), width, height, colourBands, alpha,
                                                           info.getPosition(), info.getCanvasSize()));
}

ExrFileWriter::ExrFileWriter(const std::string& fileName, int width, int height, int colourBands, bool alpha,
                             vigra::Diff2D position, vigra::Size2D canvas)
    : state_(new State) {
    // Corners are inclusive: position 50 and width 80 give columns 50 to 129. With a canvas 100
    // wide the display window then ends at max(100, 130, 1) - 1 = 129.
    const Imath::Box2i data(Imath::V2i(position.x, position.y),
                            Imath::V2i(position.x + width - 1, position.y + height - 1));
    // A window that ends left of or above (0, 0) would be empty: it keeps one pixel.
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(std::max({canvas.x, position.x + width, 1}) - 1,
                                                            std::max({canvas.y, position.y + height, 1}) - 1));
    Imf::Header header(display, data, 1.0f, Imath::V2f(0.0f, 0.0f), 1.0f, Imf::INCREASING_Y, Imf::PIZ_COMPRESSION);
    // The order of names is the order of samples within a pixel that writeRow expects, alpha last.
    std::vector<const char*> names = colourBands == 1 ? std::vector<const char*>{"Y"}
                                                      : std::vector<const char*>{"R", "G", "B"};
    if (alpha) names.push_back("A");
    for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    // Cleared so that a value left by an earlier call is not reported as the cause of a failed
    // open.
    errno = 0;
    state_->out.open(fileName.c_str(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!state_->out) throw std::runtime_error(errno != 0 ? std::strerror(errno) : "Unable to open the file.");
    state_->stream.reset(new Imf::StdOFStream(state_->out, fileName.c_str()));
    state_->file.reset(new Imf::OutputFile(*state_->stream, header));
    const size_t bands = names.size();
    state_->row.resize(static_cast<size_t>(width) * bands);
    const size_t xStride = sizeof(float) * bands;
    Imf::FrameBuffer frame;
    for (size_t b = 0; b < bands; ++b) {
        // The row step of 0 makes the library fetch each scan line from the same buffer.
        frame.insert(names[b], Imf::Slice(Imf::FLOAT, frameBase(&state_->row[b], position.x, xStride, 0, 0), xStride, 0));
    }
    state_->file->setFrameBuffer(frame);
}

// Defined here because deleting State needs its complete type.
ExrFileWriter::~ExrFileWriter() = default;

// samples must hold width times bands floats. They are copied because the frame buffer keeps
// pointing at row; writePixels(1) then takes the next line of the data window.
void ExrFileWriter::writeRow(const void* samples) {
    const float* s = static_cast<const float*>(samples);
    std::copy(s, s + state_->row.size(), state_->row.begin());
    state_->file->writePixels(1);
}

void ExrFileWriter::close() {
    // The library writes the offset table as the file closes.
    state_->file.reset();
    state_->stream.reset();
    errno = 0;
    state_->out.close();
    // The stream's failure state persists, so this also catches a write that failed earlier, when
    // errno may be 0 and the fixed text is used.
    if (state_->out.fail()) throw std::runtime_error(errno != 0 ? std::strerror(errno) : "Unable to write the file.");
}

}  // namespace exr_detail
