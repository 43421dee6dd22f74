// Linked into copies of the program for the tests: chooses the vector path QUIVEN_CHOSEN_PATH
// before main runs, so that the end-to-end tests can run every path the processor supports.
#include <cstdio>
#include <cstdlib>

#include "platform/vector_path.h"

namespace {

struct ChoosePath {
    ChoosePath() {
        const platform::VectorPath path = platform::VectorPath::QUIVEN_CHOSEN_PATH;
        if (!platform::vectorPathSupported(path)) {
            std::fputs("quiven: the processor lacks the instructions of this test copy\n", stderr);
            std::exit(1);
        }
        platform::setVectorPath(path);
    }
} const choosePath;

}  // namespace
