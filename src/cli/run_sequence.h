// The part of a run after the arguments are expanded: inspection of the inputs, the output
// set-up and probe, and the fusion run.
#ifndef QUIVEN_CLI_RUN_SEQUENCE_H
#define QUIVEN_CLI_RUN_SEQUENCE_H

#include "cli/input_list.h"

// Takes the non-empty input list; returns the process's exit status for a completed run and
// ends the process through exit(1) on every error.
int runInputsToFusion(const InputList& inputs);

#endif
