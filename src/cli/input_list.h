// The input list: every input name that the arguments yield, in argument order, and the
// reading of response files that lead to it.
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

// Appends the inputs that one command-line argument yields: an argument that begins with
// "@" names a response file, any other is a wildcard pattern.  A pattern without "*", "?"
// or "[" that names no file yields itself, so that the input inspection reports it.
void expandArgument(const std::string& argument, InputList& inputs);

// Appends what one name yields at the given nesting level; relative response-file names are
// resolved against baseDirectory.  Ends the program when a response file cannot be opened.
void expandResponseFile(InputList& out, unsigned level, const std::string& baseDirectory, IncludeChain& chain,
                        const std::string& name);

// The canonical paths of every response file that this run has opened, in the order of reading.
const std::list<std::string>& responseFilesRead();

// A line "# key: value" as (key, value); (empty, empty) for every other line.
std::pair<std::string, std::string> parseCommentLine(const std::string& line);

// The name that a response-file line holds: trimmed, "@" kept and joined to the name; empty
// for blank and comment lines.
std::string extractFilenameFromLine(const std::string& line);

// Whether the file at path looks like a response file (by its first 20 lines).
bool isResponseFile(const std::string& path);

// Whether the text after the last "." of name is found in the image library's extension list.
bool hasImageExtension(const std::string& name);

// name with every unprintable byte written as "\xHH".
std::string printableName(const std::string& name);

// One ": info:    included from" line per element of chain, innermost first.
void printIncludeChain(const IncludeChain& chain);

#endif
