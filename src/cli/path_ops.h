// The program's own path operations on "/"-separated names.  Apart from sameFile they work on
// the text alone (no file-system access) and give fixed results for the corner cases: a
// trailing separator is a last component ".", an empty directory part is ".", and an extension
// keeps its dot.
#ifndef QUIVEN_CLI_PATH_OPS_H
#define QUIVEN_CLI_PATH_OPS_H

#include <string>
#include <vector>

// The components of p: "/" for the root, then the names; a trailing separator gives ".".
std::vector<std::string> pathComponents(const std::string& p);

// directory, a separator when neither side has one at the seam, then name.
std::string joinPath(const std::string& directory, const std::string& name);

bool isRelativePath(const std::string& p);

// p without its last component, or "." when that leaves nothing.
std::string directoryOf(const std::string& p);

// The last component ("." after a trailing separator, "/" for the root alone).
std::string baseNameOf(const std::string& p);

// The last component from its last "." on, dot included; empty when it has no ".".
std::string extensionOf(const std::string& p);

// The last component up to its last ".".
std::string stemOf(const std::string& p);

// p without "." components and with every "name/.." folded away; leading ".." of a relative
// path stay, and a ".." right after the root is dropped, so "/.." is "/".
std::string canonicalPath(const std::string& p);

// Whether two names denote the same file: by device and inode when both exist, else by their
// canonical absolute paths (relative names taken from the current directory).
bool sameFile(const std::string& a, const std::string& b);

#endif
