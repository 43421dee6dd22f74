#include <cstdlib>
#include <iostream>

#include "cli/input_list.h"
#include "cli/run_sequence.h"
#include "cli/settings.h"

int main(int argc, char** argv) {
    InputList inputs;
    for (int i = 1; i < argc; ++i) {
        expandArgument(argv[i], inputs);
    }
    if (inputs.empty()) {
        std::cerr << CommandName << ": no input files specified\n";
        std::exit(1);
    }
    return runInputsToFusion(inputs);
}
