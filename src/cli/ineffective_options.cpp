/*
 * Warns about options that were given but cannot matter under the final settings. It combines two
 * sources: the set of options seen on the command line and the global weights and filter settings,
 * so it has to run after all options have been evaluated. The checks go through the exposure,
 * contrast and entropy weights and end with the output file type.
 */
#include "cli/ineffective_options.h"

#include <initializer_list>
#include <iostream>
#include <string>

#include "cli/pixel_types.h"
#include "cli/settings.h"

namespace {

// Each element becomes a line with its own prefix; the leading blanks in continuation texts indent
// them below the first line.
void warn(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) {
        std::cerr << CommandName << ": warning: " << line << "\n";
    }
}

}  // namespace

void warnAboutIneffectiveOptions(const OptionSet& givenOptions) {
    const auto given = [&givenOptions](OptionId id) { return givenOptions.count(id) != 0; };

    if (WExposure == 0.0 && given(ExposureWeightId)) {
        if (given(ExposureMuId)) {
            warn({"option \"--exposure-mu\" has no effect as exposure weight", "    is zero"});
        }
        if (given(ExposureSigmaId)) {
            warn({"option \"--exposure-sigma\" has no effect as exposure weight", "    is zero"});
        }
    }
    if (WContrast == 0.0 && given(ContrastWindowSizeId)) {
        warn({"option \"--contrast-window-size\" has no effect as contrast", "    weight is zero"});
    }
    // The projector counts as useful while either weight is nonzero, so both must be zero here.
    if (WExposure == 0.0 && WContrast == 0.0 && given(GrayProjectorId)) {
        warn({"option \"--gray-projector\" has no effect as exposure", "    and contrast weight both are zero"});
    }
    if (WContrast == 0.0) {
        if (given(EdgeScaleId)) {
            warn({"option \"--contrast-edge-scale\" has no effect as contrast", "    weight is zero"});
        }
        if (given(MinCurvatureId)) {
            warn({"option \"--contrast-min-curvature\" has no effect as contrast", "    weight is zero"});
        }
    } else if (FilterConfig.edgeScale > 0.0 && given(ContrastWindowSizeId) && MinCurvature.value <= 0.0) {
        // Reached only with a nonzero contrast weight. An edge scale of 0.3 with a minimum
        // curvature of 0 triggers it; a positive curvature does not.
        warn({"option \"--contrast-window-size\" has no effect as",
              "    EDGESCALE in \"--contrast-edge-scale\" is positive and",
              "    \"--contrast-min-curvature\" is non-positive"});
    }
    if (WEntropy == 0.0) {
        if (given(EntropyWindowSizeId)) {
            warn({"option \"--entropy-window-size\" has no effect as", "    entropy weight is zero"});
        }
        if (given(EntropyCutoffId)) {
            warn({"option \"--entropy-cutoff\" has no effect as entropy", "    weight is zero"});
        }
    }
    // The file type is determined only when one of the two options needs it. With PNG output and
    // both options given, both warnings appear.
    if (given(CompressionId) || given(AssociatedAlphaHackId)) {
        const std::string fileType = outputFileType();
        if (given(CompressionId) && fileType != "TIFF" && fileType != "JPEG") {
            warn({"compression is not supported with output", "    file type \"" + fileType + "\""});
        }
        if (given(AssociatedAlphaHackId) && fileType != "TIFF") {
            warn({"option \"-g\" has no effect with output", "    file type \"" + fileType + "\""});
        }
    }
}
