// The part of a run after the arguments are expanded: inspection of the inputs, the output
// set-up and probe, and the fusion run.
#ifndef QUIVEN_CLI_RUN_SEQUENCE_H
#define QUIVEN_CLI_RUN_SEQUENCE_H

#include <string>

#include "cli/input_list.h"
#include "fusion/fuse_images.h"

// Takes the non-empty input list; returns the process's exit status for a completed run and
// ends the process through exit(1) on every error.
int runInputsToFusion(const InputList& inputs);

// Ends the process with one line when the output name (its symbolic links followed) is an
// existing file that the result cannot replace: a directory, a device, a FIFO or a socket.
// Call it before anything is read.
void refuseUnusableOutputName();

typedef void (*FusionRun)(const ImageInfoList&, const InputNameList&, const vigra::Rect2D&,
                          vigra::ImageExportInfo&, const MaskFileRules&);

// What the fusion run needs to name its mask files and to keep them off the inputs (for a
// layer, its file), the output and the response files read: names by the file-name
// templates, files compared by sameFile.
MaskFileRules maskFileRules(const ImageInfoList& imageInfoList, const InputNameList& inputNameList);

// The fusion instance for inputs of that colour and the working sample type; null when
// there is none.
FusionRun selectFusionRun(bool isColor, const std::string& workingType);

#endif
