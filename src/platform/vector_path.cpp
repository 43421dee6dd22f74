/*
 * Detects the processor's widest path on first use and keeps it in one static that later queries
 * read and setVectorPath overwrites.
 */
#include "platform/vector_path.h"

#include <stdexcept>

namespace platform {

namespace {

VectorPath widestSupported() {
    return __builtin_cpu_supports("avx2") ? VectorPath::Avx2 : VectorPath::Sse2;
}

VectorPath& chosenPath() {
    static VectorPath path = widestSupported();
    return path;
}

}  // namespace

VectorPath vectorPath() { return chosenPath(); }

bool vectorPathSupported(VectorPath path) { return path == VectorPath::Sse2 || widestSupported() == VectorPath::Avx2; }

void setVectorPath(VectorPath path) {
    // Checked before the assignment, so a refused path leaves the earlier choice in force.
    if (!vectorPathSupported(path)) {
        throw std::invalid_argument("setVectorPath: the processor lacks these instructions");
    }
    chosenPath() = path;
}

}  // namespace platform
