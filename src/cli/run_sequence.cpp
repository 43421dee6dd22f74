#include "cli/run_sequence.h"

#include <cstdlib>
#include <iostream>

#include "cli/settings.h"

int runInputsToFusion(const InputList&) {
    std::cerr << CommandName << ": fusion is not yet available\n";
    std::exit(1);
}
