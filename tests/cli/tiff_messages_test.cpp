// The TIFF library's messages: the program's line format, each text once.
#include <gtest/gtest.h>

#include <tiffio.h>

#include "cli/settings.h"
#include "cli/tiff_messages.h"
#include "support/run_binary.h"

namespace {

// Messages are sent through libtiff's reporting calls, or provoked by opening a broken file, and
// the captured standard error is compared with the program's own lines. SetUp installs the
// handlers before the capture starts, and written() ends that capture, so a test may call it only
// once.
class TiffMessagesTest : public testing::Test {
protected:
    void SetUp() override {
        resetGlobalSettings();
        installTiffMessageHandlers();
        testing::internal::CaptureStderr();
    }
    void TearDown() override { resetGlobalSettings(); }
    std::string written() { return testing::internal::GetCapturedStderr(); }
};

TEST_F(TiffMessagesTest, EachTextOnceWhateverItsKind) {
    for (int directory = 0; directory < 10; ++directory) {
        TIFFWarning("module", "unknown field with tag %d (0x%x) encountered", 33000, 33000);
    }
    // Neither the module name nor the kind makes a message new: this error repeats the text of the
    // warnings above and is dropped.
    TIFFError("other", "unknown field with tag %d (0x%x) encountered", 33000, 33000);
    // Repetition is judged on the formatted text, so the same format string with another number
    // gives a new line.
    TIFFWarning("module", "unknown field with tag %d (0x%x) encountered", 33001, 33001);
    TIFFError("module", "%s: cannot read", "x.tif");
    EXPECT_EQ(written(),
              "quiven: warning: unknown field with tag 33000 (0x80e8) encountered\n"
              "quiven: warning: unknown field with tag 33001 (0x80e9) encountered\n"
              "quiven: error: x.tif: cannot read\n");
}

TEST_F(TiffMessagesTest, LongTextIsCut) {
    const std::string longText(5000, 'a');
    TIFFError("module", "%s", longText.c_str());
    // The limit of 4095 characters applies to the message text; the prefix and the line end are
    // added on top of it.
    EXPECT_EQ(written(), "quiven: error: " + std::string(4095, 'a') + "\n");
}

TEST_F(TiffMessagesTest, ReadingABrokenFileReportsThroughTheHandlers) {
    ScratchDirectory directory;
    const std::string name = directory.file("broken.tif");
    // The explicit length is needed because the contents include a zero byte, at which a plain C
    // string would end.
    writeFileContents(name, std::string("II*\0\xff\xff\xff\x0f", 8));
    TIFF* file = TIFFOpen(name.c_str(), "r");
    // A failed open returns null, which must not be passed to TIFFClose.
    if (file != nullptr) {
        TIFFClose(file);
    }
    const std::string text = written();
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the wording to libtiff.
    EXPECT_EQ(text.rfind("quiven: error: ", 0), 0u) << text;
}

}  // namespace
