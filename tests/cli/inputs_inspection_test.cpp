/*
 * Writes small TIFF files, runs inspectInputs over them and checks the names, image properties and
 * output box it collects. Results arrive partly in an InspectedInputs object and partly in globals
 * such as ImageResolution. The input profile therefore has to be released between inspections and
 * the settings reset between tests. Two further tests need no files: they check the layer text for
 * messages and the choice of the fusion function by colour and pixel type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/inspection.h"
#include "cli/run_sequence.h"
#include "cli/settings.h"
#include "inputs_scratch_dir.h"
#include "support/image_fixtures.h"

namespace {

class Inspection : public InputsScratchDir {
protected:
    void SetUp() override {
        InputsScratchDir::SetUp();
        resetGlobalSettings();
    }
    void TearDown() override {
        // Undoes the set-up in reverse: first what an inspection may have left, then the settings,
        // and the scratch directory of the base class last.
        releaseInputProfile();
        resetGlobalSettings();
        InputsScratchDir::TearDown();
    }
    // x and y are the image's offset in pixels.
    static TiffFixture fixture(int width, int height, float x, float y) {
        TiffFixture f;
        f.width = width;
        f.height = height;
        f.extraBands = 1;
        f.sample = [](int, int, int) { return 255.0; };
        f.xResolution = 100.0f;
        f.yResolution = 100.0f;
        f.writePosition = true;
        // TIFF stores positions in resolution units, not pixels. At 100 pixels per unit an offset
        // of 50 is written as 0.5, and the inspection has to multiply it back.
        f.xPosition = x / 100.0f;
        f.yPosition = y / 100.0f;
        return f;
    }
    // Inspects the named files; returns the standard error text.
    std::string inspect(const std::vector<std::string>& names, InspectedInputs& result) {
        InputList inputs;
        for (const std::string& name : names) {
            // The empty include chain marks a file that was named directly.
            inputs.push_back(InputFileEntry{name, IncludeChain()});
        }
        testing::internal::CaptureStderr();
        inspectInputs(inputs, result);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Inspection, LayersBecomeInputsOfTheirOwn) {
    // Two fixtures in one call make one file with two layers.
    writeTiff("a.tif", std::vector<TiffFixture>{fixture(4, 3, 0, 0), fixture(4, 3, 0, 0)});
    writeTiff("b.tif", fixture(4, 3, 0, 0));
    InspectedInputs result;
    EXPECT_EQ(inspect({"a.tif", "b.tif"}, result), "");
    // Layers are numbered from 0 in these names, and a file with a single layer keeps its plain
    // name.
    EXPECT_EQ(result.inputNameList, (InputNameList{"a.tif~0", "a.tif~1", "b.tif"}));
    // An assertion, because front and back below must not be called on an empty list.
    ASSERT_EQ(result.imageInfoList.size(), 3u);
    EXPECT_EQ(result.imageInfoList.front()->getFileName(), "a.tif~0");
    EXPECT_EQ(result.imageInfoList.back()->getFileName(), "b.tif");
    EXPECT_FALSE(result.isColor);
    EXPECT_EQ(result.pixelType, "UINT8");
    EXPECT_EQ(ImageResolution.x, 100.0f);
    EXPECT_EQ(ImageResolution.y, 100.0f);
}

// The requested size and offset, and the box they should lead to; the corners are left, top, right
// and bottom, the last two exclusive.
struct BoxCase {
    bool sizeGiven;
    int width, height, x, y;
    vigra::Rect2D expected;
};

TEST_F(Inspection, OutputBoxIsTheUnionGrownByTheRequestedRectangle) {
    writeTiff("a.tif", fixture(200, 100, 100, 50));
    writeTiff("b.tif", fixture(150, 150, 0, 0));
    // The inputs cover (100, 50) to (300, 150) and (0, 0) to (150, 150), so their union is (0, 0)
    // to (300, 150). The 10 x 10 request at (295, -5) reaches (305, 5) and moves only the right
    // and the top edge; the 50 x 50 one lies inside and changes nothing.
    const BoxCase cases[] = {
        {false, 0, 0, 0, 0, vigra::Rect2D(0, 0, 300, 150)},
        {true, 400, 300, 0, 0, vigra::Rect2D(0, 0, 400, 300)},
        {true, 50, 50, 10, 10, vigra::Rect2D(0, 0, 300, 150)},
        {true, 10, 10, 295, -5, vigra::Rect2D(0, -5, 305, 150)},
        {true, 0, 0, 500, 500, vigra::Rect2D(0, 0, 300, 150)},  // an empty rectangle adds nothing
    };
    for (const BoxCase& c : cases) {
        // These globals stand for the size option of the command line, so no parsing is needed.
        OutputSizeGiven = c.sizeGiven;
        OutputWidthCmdLine = c.width;
        OutputHeightCmdLine = c.height;
        OutputOffsetXCmdLine = c.x;
        OutputOffsetYCmdLine = c.y;
        InspectedInputs result;
        inspect({"a.tif", "b.tif"}, result);
        EXPECT_EQ(result.outputBox, c.expected) << c.width << "x" << c.height << "+" << c.x << "+" << c.y;
        // Each round inspects the files anew and must not start with the profile of the round
        // before.
        releaseInputProfile();
    }
}

TEST(LayerSuffix, OnlyForMultiLayerFiles) {
    EXPECT_EQ(layerSuffix(1, 1), "");
    // Layers count from 1 in this text, unlike in the input names, where they count from 0.
    EXPECT_EQ(layerSuffix(2, 2), ", layer 2/2");
    EXPECT_EQ(layerSuffix(1, 12), ", layer 1/12");
}

TEST(FusionDispatch, SelectsTheInstanceOfColourAndWorkingType) {
    // Comparing function addresses shows which template instance was chosen without running a
    // fusion.
    EXPECT_EQ(selectFusionRun(true, "UINT8"), &fuseImages<vigra::RGBValue<vigra::UInt8>>);
    EXPECT_EQ(selectFusionRun(true, "INT8"), &fuseImages<vigra::RGBValue<vigra::Int8>>);
    EXPECT_EQ(selectFusionRun(true, "UINT16"), &fuseImages<vigra::RGBValue<vigra::UInt16>>);
    EXPECT_EQ(selectFusionRun(true, "INT16"), &fuseImages<vigra::RGBValue<vigra::Int16>>);
    EXPECT_EQ(selectFusionRun(true, "UINT32"), &fuseImages<vigra::RGBValue<vigra::UInt32>>);
    EXPECT_EQ(selectFusionRun(true, "INT32"), &fuseImages<vigra::RGBValue<vigra::Int32>>);
    EXPECT_EQ(selectFusionRun(true, "FLOAT"), &fuseImages<vigra::RGBValue<float>>);
    EXPECT_EQ(selectFusionRun(true, "DOUBLE"), &fuseImages<vigra::RGBValue<double>>);
    EXPECT_EQ(selectFusionRun(false, "UINT8"), &fuseImages<vigra::UInt8>);
    EXPECT_EQ(selectFusionRun(false, "INT8"), &fuseImages<vigra::Int8>);
    EXPECT_EQ(selectFusionRun(false, "UINT16"), &fuseImages<vigra::UInt16>);
    EXPECT_EQ(selectFusionRun(false, "INT16"), &fuseImages<vigra::Int16>);
    EXPECT_EQ(selectFusionRun(false, "UINT32"), &fuseImages<vigra::UInt32>);
    EXPECT_EQ(selectFusionRun(false, "INT32"), &fuseImages<vigra::Int32>);
    EXPECT_EQ(selectFusionRun(false, "FLOAT"), &fuseImages<float>);
    EXPECT_EQ(selectFusionRun(false, "DOUBLE"), &fuseImages<double>);
    // Type names are case-sensitive, and an unknown one yields a null pointer, which must not be
    // called.
    EXPECT_EQ(selectFusionRun(true, "float"), nullptr);
    EXPECT_EQ(selectFusionRun(false, "INT64"), nullptr);
}

}  // namespace
