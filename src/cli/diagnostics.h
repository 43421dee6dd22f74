// Violated preconditions of the program's own checks.
#ifndef QUIVEN_CLI_DIAGNOSTICS_H
#define QUIVEN_CLI_DIAGNOSTICS_H

#include <cctype>
#include <string>

#include <vigra/error.hxx>

// The text is a line break, "Precondition violation!", a line break, the message and a line
// break: unlike vigra_precondition, no source position, so the reports do not depend on
// where the program was built.
[[noreturn]] inline void failPrecondition(const std::string& message) {
    throw vigra::PreconditionViolation(message.c_str());
}

inline void checkPrecondition(bool predicate, const std::string& message) {
    if (!predicate) {
        failPrecondition(message);
    }
}

// The text of an exception as one line in words: without the image library's contract-violation
// header, its source positions "(file:line)" and blank lines; the remaining lines joined by
// "; ".  A text of one line without those comes back unchanged.
inline std::string plainMessage(const std::string& text) {
    std::string result;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        std::string::size_type first = 0;
        while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
        line.erase(0, first);
        if (line.empty() || line == "Precondition violation!" || line == "Postcondition violation!" ||
            line == "Invariant violation!") {
            continue;
        }
        const std::string::size_type colon = line.rfind(':');
        if (line.front() == '(' && line.back() == ')' && colon != std::string::npos && colon + 2 < line.size() &&
            line.find_first_not_of("0123456789", colon + 1) == line.size() - 1) {
            continue;  // the source position of the check
        }
        if (!result.empty()) result += "; ";
        result += line;
    }
    return result;
}

// An exception's text for a report: the image library's texts (they begin with a line break and
// carry a header or source position) made one line by plainMessage; the program's own texts,
// some of several lines by design, unchanged.
inline std::string reportText(const std::string& text) {
    return !text.empty() && text[0] == '\n' ? plainMessage(text) : text;
}

// text with every line after the first begun by commandName and an indent, as every line of
// a report must begin with the command name.
inline std::string continuedLines(const std::string& text, const std::string& commandName) {
    std::string result;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        result += text[i];
        if (text[i] == '\n' && i + 1 < text.size()) result += commandName + ":     ";
    }
    return result;
}

#endif
