// Violated preconditions of the program's own checks.
#ifndef QUIVEN_CLI_DIAGNOSTICS_H
#define QUIVEN_CLI_DIAGNOSTICS_H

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

#endif
