// Inspection of the inputs before any pixel is read: every input and every layer of a
// multi-layer TIFF is opened for its information and cross-checked with the first input.
#ifndef QUIVEN_CLI_INSPECTION_H
#define QUIVEN_CLI_INSPECTION_H

#include <string>

#include <lcms2.h>
#include <vigra/diff2d.hxx>

#include "cli/input_list.h"
#include "io/image_info.h"

// The colour profile of the first input, opened from its ICC bytes; null without them.
// Owned by the run; releaseInputProfile() closes it.
extern cmsHPROFILE InputProfile;
void releaseInputProfile();

// How messages name a profile: its model and description, or the description alone.
std::string profileName(cmsHPROFILE profile);

// ", layer L/N" when the file has more than one layer, else empty.
std::string layerSuffix(unsigned layerNumber, unsigned layerCount);

// What the inspection yields.  Owns the records of imageInfoList.
struct InspectedInputs {
    InspectedInputs() = default;
    InspectedInputs(const InspectedInputs&) = delete;
    InspectedInputs& operator=(const InspectedInputs&) = delete;
    ~InspectedInputs();

    ImageInfoList imageInfoList;
    InputNameList inputNameList;
    bool isColor = false;
    std::string pixelType;
    ImageInfo::ICCProfile iccProfile;
    vigra::Rect2D outputBox;
};

// Inspects every entry of the non-empty input list, in order.  Sets InputProfile and
// ImageResolution and unites the "-f" rectangle with the output box.  Reports every mismatch
// that stops the run and ends the process with status 1.
void inspectInputs(const InputList& inputs, InspectedInputs& result);

#endif
