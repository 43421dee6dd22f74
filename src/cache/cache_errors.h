// Exceptions of the image cache, with the exact texts that the entry point reports.
#ifndef QUIVEN_CACHE_CACHE_ERRORS_H
#define QUIVEN_CACHE_CACHE_ERRORS_H

#include <vigra/error.hxx>

namespace vigra {
namespace cache_detail {

// A violated precondition whose text is a line break, "Precondition violation!", a line
// break, the message and a line break (no source position, unlike vigra_precondition).
inline void checkPrecondition(bool predicate, const char* message) {
    if (!predicate) {
        throw PreconditionViolation(message);
    }
}

}  // namespace cache_detail
}  // namespace vigra

#endif
