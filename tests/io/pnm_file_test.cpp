// Our PNM writer's refusals (the image library's texts, as before it wrote PNM itself) and the
// check of a raw row's size against the row that a reader fills.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <vigra/imageinfo.hxx>

#include "io/image_info.h"
#include "io/image_reader.h"
#include "io/image_writer.h"
#include "support/image_fixtures.h"
#include "writer_refusal.h"

namespace {

TEST(PnmWriting, RefusesWhatTheFormatCannotHold) {
    ScratchDirectory dir;
    const std::string path = dir.file("o.ppm");
    const auto failure = [&](int colourBands, bool alpha, const std::string& type) {
        return writerRefusal(path, colourBands, alpha, type);
    };
    const std::string prefix = "cannot write output file \"" + path + "\": ";
    for (const char* type : {"INT8", "INT16", "UINT32", "INT32", "FLOAT", "DOUBLE"}) {
        EXPECT_EQ(failure(3, false, type),
                  prefix + "exportImage(): file type PNM does not support requested pixel type " + type + ".");
    }
    EXPECT_EQ(failure(1, true, "UINT8"),
              prefix + "exportImageAlpha(): file format does not support requested number of bands (color channels)");
    EXPECT_EQ(failure(3, true, "UINT16"),
              prefix + "exportImageAlpha(): file format does not support requested number of bands (color channels)");
    EXPECT_EQ(failure(1, false, "UINT16"), "");
    EXPECT_EQ(failure(3, false, "UINT8"), "");
}

// 16-bit samples are stored most significant byte first, under the maximum 65535.
TEST(PnmWriting, SixteenBitRowsAreBigEndian) {
    ScratchDirectory dir;
    const std::string path = dir.file("w.pgm");
    std::unique_ptr<ImageRowWriter> writer = ImageRowWriter::open(vigra::ImageExportInfo(path.c_str()), 2, 1, 1, false, "UINT16");
    const double row[] = {0x1234, 65535};
    writer->writeRow(row);
    writer->close();
    EXPECT_EQ(readBytes(path), std::string("P5\n2 1\n65535\n\x12\x34\xff\xff", 17));
}

// A caller that passes a buffer of another size than the row is refused before anything is
// read into it.
TEST(RawRows, ByteCountIsCheckedAgainstTheRow) {
    ScratchDirectory dir;
    const std::string path = dir.file("in.ppm");
    writeBytes(path, "P6 2 2 65535\n" + std::string(24, '\x01'));
    const ImageInfo info(path);
    std::unique_ptr<ImageRowReader> reader = ImageRowReader::open(info);
    std::vector<unsigned char> row(2 * 3 * 2);
    EXPECT_THROW(reader->readRawRowInto(row.data(), 6), std::logic_error);
    ASSERT_TRUE(reader->readRawRowInto(row.data(), row.size()));
    EXPECT_EQ(row, std::vector<unsigned char>(12, 1));
}

}  // namespace
