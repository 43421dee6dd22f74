/*
 * Runs a test body under the kernel paths that the processor offers, by switching a process-wide
 * setting and putting it back through a guard object. Bodies must therefore not run side by side.
 */
#include "vector_paths.h"

#include <gtest/gtest.h>

const char* vectorPathName(platform::VectorPath path) {
    return path == platform::VectorPath::Avx2 ? "AVX2" : "SSE2";
}

namespace {

class OnPath {
public:
    explicit OnPath(platform::VectorPath path) : saved_(platform::vectorPath()) { platform::setVectorPath(path); }
    ~OnPath() { platform::setVectorPath(saved_); }
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;

private:
    platform::VectorPath saved_;
};

}  // namespace

void forEachVectorPath(const std::function<void(platform::VectorPath)>& body) {
    for (const platform::VectorPath path : {platform::VectorPath::Sse2, platform::VectorPath::Avx2}) {
        if (!platform::vectorPathSupported(path)) continue;
        SCOPED_TRACE(vectorPathName(path));
        // Destroyed at the end of each pass, before the next path is chosen.
        const OnPath on(path);
        body(path);
    }
}
