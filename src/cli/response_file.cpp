#include "cli/input_list.h"

// Until response files and wildcards are expanded, every argument is a literal name.
void expandArgument(const std::string& argument, InputList& inputs) {
    inputs.push_back(InputFileEntry{argument, IncludeChain()});
}
