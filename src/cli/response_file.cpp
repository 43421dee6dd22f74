/*
 * Turns command-line arguments into the flat list of input files, expanding wildcards and "@"
 * response files, which may name further response files. expandArgument starts the work, and
 * expandResponseFile calls itself for the entries it reads, carrying the nesting level, the
 * directory that relative names belong to and the chain of including files. That chain serves both
 * to detect recursion and to tell the user where an entry came from. Before a response file is
 * expanded, isResponseFile probes its first lines for plausibility. The paths opened on the way
 * gather in one list for the whole process, which responseFilesRead hands out.
 */
#include "cli/input_list.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <vigra/impex.hxx>

#include "cli/globbing.h"
#include "cli/path_ops.h"
#include "cli/settings.h"

namespace {

// Level 63 is still accepted and 64 refused. A plain file name uses up a level too, because it is
// passed to expandResponseFile with level + 1.
const unsigned MaximumNestingLevel = 63;
const unsigned ResponseFileProbeLines = 20;

// Means "no directive here"; callers recognise it by the empty key.
const std::pair<std::string, std::string> EmptyPair;

// Grows in the order of opening and is not cleared here. A file included twice appears twice.
std::list<std::string> readResponseFiles;

bool isBlank(char c) {
    return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

std::string::size_type firstNonBlank(const std::string& s, std::string::size_type from) {
    for (std::string::size_type i = from; i < s.size(); ++i) {
        if (!isBlank(s[i])) {
            return i;
        }
    }
    return std::string::npos;
}

std::string::size_type lastNonBlank(const std::string& s) {
    for (std::string::size_type i = s.size(); i > 0; --i) {
        if (!isBlank(s[i - 1])) {
            return i - 1;
        }
    }
    return std::string::npos;
}

std::string lowerCase(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// Closes the file on the early returns as well.
typedef std::unique_ptr<std::FILE, FileCloser> FileHandle;

// One line up to and including its line feed.  Returns false at the end of the file or on a
// read error; a last line without line feed is returned in line with complete false.
bool readLine(std::FILE* file, std::string& line, bool& complete) {
    line.clear();
    complete = false;
    // An int, since a char could not tell EOF from a valid byte 0xFF.
    int c;
    while ((c = std::getc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') {
            complete = true;
            return true;
        }
    }
    return false;
}

}  // namespace

// Splits a directive such as "# glob: shell" into the key "glob" and the value "shell", with the
// blanks around both removed. A line that is not of this form gives EmptyPair, while a key without
// a value gives the key and an empty string.
std::pair<std::string, std::string> parseCommentLine(const std::string& line) {
    const std::string::size_type p = firstNonBlank(line, 0);
    if (p == std::string::npos || line[p] != '#') {
        return EmptyPair;
    }
    const std::string::size_type k = firstNonBlank(line, p + 1);
    if (k == std::string::npos) {
        return EmptyPair;
    }
    std::string::size_type keyEnd = k + 1;
    while (keyEnd < line.size() &&
           (std::isalpha(static_cast<unsigned char>(line[keyEnd])) || line[keyEnd] == '-')) {
        ++keyEnd;
    }
    const std::string::size_type s = firstNonBlank(line, keyEnd);
    if (s == std::string::npos || line[s] != ':') {
        return EmptyPair;
    }
    const std::string key = line.substr(k, keyEnd - k);
    const std::string::size_type v = firstNonBlank(line, s + 1);
    if (v == std::string::npos) {
        return std::make_pair(key, std::string());
    }
    // A non-blank character was found at v, so lastNonBlank cannot fail or lie before v.
    return std::make_pair(key, line.substr(v, lastNonBlank(line) - v + 1));
}

// Returns an empty string for blank and comment lines, which callers take as "no entry". Blanks
// inside a name are kept, and a "#" starts a comment only as the first non-blank character. Blanks
// after "@" are dropped: "  @ list.txt " gives "@list.txt".
std::string extractFilenameFromLine(const std::string& line) {
    std::string::size_type p = firstNonBlank(line, 0);
    if (p == std::string::npos || line[p] == '#') {
        return std::string();
    }
    const std::string::size_type e = lastNonBlank(line);
    std::string result;
    if (line[p] == '@') {
        result = "@";
        p = firstNonBlank(line, p + 1);
        if (p == std::string::npos) {
            return result;
        }
    }
    return result + line.substr(p, e - p + 1);
}

bool hasImageExtension(const std::string& name) {
    const std::string::size_type dot = name.rfind('.');
    // A name without a dot is looked up as a whole, and one ending in a dot has an empty
    // extension, which is accepted.
    const std::string extension = lowerCase(dot == std::string::npos ? name : name.substr(dot + 1));
    return extension.empty() || vigra::impexListExtensions().find(extension) != std::string::npos;
}

// Guesses from at most 20 lines whether this is a list of names rather than, say, an image given
// with "@" by mistake. Only lines that end in a line feed are counted.
bool isResponseFile(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "r"));
    if (!file) {
        return false;
    }
    unsigned linesRead = 0;
    unsigned score = 0;
    std::string line;
    bool complete;
    while (linesRead < ResponseFileProbeLines && readLine(file.get(), line, complete)) {
        // A directive on the first line settles the matter without scoring. A value other than
        // "true" does not reject the file; it is scored as usual.
        if (linesRead == 0) {
            const std::pair<std::string, std::string> directive = parseCommentLine(line);
            if ((directive.first == "response-file" || directive.first == "rostalk-response-file" ||
                 directive.first == "quiven-response-file") &&
                lowerCase(directive.second) == "true") {
                return true;
            }
        }
        ++linesRead;
        const std::string name = extractFilenameFromLine(line);
        if (name.empty()) {
            score += 1;
        } else if (name[0] == '@' || hasImageExtension(name)) {
            score += 2;
        }
    }
    // The lines must average at least one point. Two image names and two unknown names score 4 for
    // 4 lines and pass; one image name among three lines scores 2 and fails. An empty file passes
    // with 0 for 0.
    return score >= linesRead;
}

// Keeps control characters in file names from reaching the terminal: a line feed is shown as
// "\x0a".
std::string printableName(const std::string& name) {
    static const char hexDigits[] = "0123456789abcdef";
    std::string result;
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isprint(byte)) {
            result += c;
        } else {
            result += "\\x";
            result += hexDigits[byte >> 4];
            result += hexDigits[byte & 0xf];
        }
    }
    return result;
}

// The newest link is at the front, so the innermost including file is printed first.
void printIncludeChain(const IncludeChain& chain) {
    for (const auto& link : chain) {
        std::cerr << CommandName << ": info:    included from \"" << link.first << "\" line " << link.second << "\n";
    }
}

// Appends to out what name stands for: a plain name becomes one entry, an "@" name the entries of
// that response file. Excessive nesting, recursion and malformed files are reported and skipped,
// but a response file that cannot be opened ends the program with status 1.
void expandResponseFile(InputList& out, unsigned level, const std::string& baseDirectory, IncludeChain& chain,
                        const std::string& name) {
    if (level > MaximumNestingLevel) {
        std::cerr << CommandName << ": warning: excessive nesting of " << level << " levels of response files;\n"
                  << CommandName << ": warning:     possible infinite recursion in \"" << printableName(name)
                  << "\"\n";
        printIncludeChain(chain);
        return;
    }
    if (name.empty()) {
        std::cerr << CommandName << ": info: empty filename\n";
        printIncludeChain(chain);
        return;
    }
    if (name[0] != '@') {
        out.push_back(InputFileEntry{name, chain});
        return;
    }

    std::string path = name.substr(1);
    if (isRelativePath(path)) {
        path = joinPath(baseDirectory, path);
    }
    // The chain holds paths in this same form, so that "lists/../a.txt" is recognised as "a.txt"
    // in the comparison below.
    path = canonicalPath(path);
    const std::string printable = printableName(path);

    // Only files still being expanded are in the chain, so naming one file twice in succession is
    // no recursion.
    for (const auto& link : chain) {
        if (link.first == path) {
            std::cerr << CommandName << ": warning: response file \"" << printable << "\" recursively\n";
            printIncludeChain(chain);
            return;
        }
    }
    if (Verbose >= 3) {
        std::cerr << CommandName << ": info: consulting response file \"" << printable << "\"\n";
    }
    std::string reason;
    if (!canOpenFile(path, &reason)) {
        std::cerr << CommandName << ": failed to open response file \"" << printable << "\": " << reason << "\n";
        printIncludeChain(chain);
        std::exit(1);
    }
    // Recorded before the probe, so responseFilesRead also lists files that turn out to be
    // malformed.
    readResponseFiles.push_back(path);
    if (!isResponseFile(path)) {
        std::cerr << CommandName << ": warning: malformed response file \"" << printable << "\"\n";
        printIncludeChain(chain);
        return;
    }

    // isResponseFile read through a handle of its own, so this one starts at the first line again.
    // The open can still fail after canOpenFile succeeded, hence the second check.
    FileHandle file(std::fopen(path.c_str(), "r"));
    if (!file) {
        const int error = errno;
        std::cerr << CommandName << ": failed to open response file \"" << printable << "\": " << errnoMessage(error)
                  << "\n";
        printIncludeChain(chain);
        std::exit(1);
    }
    const std::string directory = directoryOf(path);
    // Belongs to this call: a globbing directive affects the lines after it in this file, but not
    // the files nested in it.
    GlobbingAlgorithmRegistry registry;
    unsigned lineNumber = 0;
    std::string line;
    bool complete = false;
    errno = 0;
    while (readLine(file.get(), line, complete)) {
        ++lineNumber;
        const std::pair<std::string, std::string> directive = parseCommentLine(line);
        if ((directive.first == "glob" || directive.first == "globbing" || directive.first == "filename-globbing") &&
            !directive.second.empty()) {
            if (!registry.selectAlgorithm(lowerCase(directive.second))) {
                std::cerr << CommandName << ": warning: requested unknown globbing algorithm \"" << directive.second
                          << "\" in response file \"" << printable << "\" line " << lineNumber << "\n"
                          << CommandName << ": warning:     will stick with algorithm \"" << registry.currentName()
                          << "\"\n";
                printIncludeChain(chain);
            }
        }
        const std::string entryName = extractFilenameFromLine(line);
        if (!entryName.empty()) {
            // The link must be in place before the recursive call, which searches the chain, and
            // stay until the entries below are built with it. The pop_front at the end restores
            // the chain for the next line.
            chain.push_front(std::make_pair(path, lineNumber));
            InputList local;
            expandResponseFile(local, level + 1, directory, chain, entryName);
            if (entryName[0] == '@') {
                // A nested file's entries are already globbed and resolved against its own directory.
                out.splice(out.end(), local);
            } else {
                for (const InputFileEntry& entry : local) {
                    // Relative names, and the patterns that match them, belong to this file's directory.
                    const bool relative = isRelativePath(entry.fileName);
                    const std::string pattern = relative ? joinPath(directory, entry.fileName) : entry.fileName;
                    for (const std::string& result : registry.glob(pattern)) {
                        out.push_back(InputFileEntry{relative ? canonicalPath(result) : result, chain});
                    }
                }
            }
            chain.pop_front();
        }
        // Globbing and nested files may leave errno set. Clearing it before the next read keeps
        // such a leftover out of the message about read errors.
        errno = 0;
    }
    // At a regular end of file readLine leaves line empty, so remaining text is an unterminated
    // last line. It was not counted, hence lineNumber + 1.
    if (!complete && !line.empty()) {
        std::cerr << CommandName << ": warning: ignoring last line of response file \"" << printable << "\" line "
                  << lineNumber + 1 << ",\n"
                  << CommandName << ": warning:     because it does not end with a newline\n";
        printIncludeChain(chain);
    }
    if (std::ferror(file.get())) {
        const int error = errno;
        std::cerr << CommandName << ": warning: filesystem signals problems in response file \"" << printable
                  << "\" line " << lineNumber << ": " << errnoMessage(error) << "\n";
        printIncludeChain(chain);
    }
}

const std::list<std::string>& responseFilesRead() { return readResponseFiles; }

// An "@" argument skips wildcard expansion and goes to expandResponseFile as it stands. A pattern
// that matches nothing adds no input.
void expandArgument(const std::string& argument, InputList& inputs) {
    std::list<std::string> candidates;
    if (!argument.empty() && argument[0] == '@') {
        candidates.push_back(argument);
    } else {
        candidates = expandWildcards(argument);
        // A name without wildcard characters that matches nothing is most likely mistyped:
        // passed on as it is, it fails at the readability test instead of silently shrinking
        // the stack.
        if (candidates.empty() && argument.find_first_of("*?[") == std::string::npos) {
            candidates.push_back(argument);
        }
    }
    for (const std::string& candidate : candidates) {
        IncludeChain chain;
        // The empty base directory leaves relative names relative to the current directory, and
        // the new chain marks the candidate as coming from the command line.
        expandResponseFile(inputs, 0, "", chain, candidate);
    }
}
