// The input list: every input name that the arguments yield, in argument order.
#ifndef QUIVEN_CLI_INPUT_LIST_H
#define QUIVEN_CLI_INPUT_LIST_H

#include <list>
#include <string>
#include <utility>

// The response files through which a name was reached, as (canonical path, line number),
// innermost first.
typedef std::list<std::pair<std::string, unsigned>> IncludeChain;

struct InputFileEntry {
    std::string fileName;  // without a layer part
    IncludeChain includeChain;
};

typedef std::list<InputFileEntry> InputList;

// Appends the inputs that one command-line argument yields.
void expandArgument(const std::string& argument, InputList& inputs);

#endif
