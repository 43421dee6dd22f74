// Runs the built quiven binary for end-to-end tests.
//
//   ScratchDirectory dir;                                  // fresh, removed afterwards
//   RunResult r = runQuiven({"-o", "out.tif", "in.tif"}, dir.path());
//   EXPECT_EQ(r.standardError, "quiven: ...\n");
//   EXPECT_EQ(r.exitStatus, 1);
//
// The binary runs with dir as its working directory, standard input from /dev/null and the
// environment of the test (without POSIXLY_CORRECT).  Both output streams are captured
// byte for byte.
#ifndef QUIVEN_TESTS_SUPPORT_RUN_BINARY_H
#define QUIVEN_TESTS_SUPPORT_RUN_BINARY_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "image_fixtures.h"  // ScratchDirectory: a fresh temporary directory

struct RunResult {
    std::string standardOutput;
    std::string standardError;
    int exitStatus = -1;    // the status passed to exit, or -1 when a signal ended the process
    int signalNumber = 0;   // the signal that ended the process, or 0
};

// Called in the test process right after the child has started, with its process id (for
// example to feed a FIFO or to send it a signal).  The streams are read after it returns, so
// the child blocks if it writes more than a pipe holds (64 KiB) before then.
typedef std::function<void(pid_t)> WhileRunning;

// Runs any program (program is argv[0] and its path).
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory, const WhileRunning& whileRunning = WhileRunning());

// Reads the child's standard error until text has arrived (searched in all of it read so far);
// false when the stream ended first.  What it reads is part of the result's standardError.
typedef std::function<bool(const std::string& text)> ReadErrorUntil;
// Like WhileRunning, with the means to wait for the child's diagnostics (for example a progress
// line that says which phase of a run it has reached).
typedef std::function<void(pid_t, const ReadErrorUntil&)> WhileWatching;

// inChild, when given, runs in the child right before the program starts (for example to set a
// resource limit); it may only make async-signal-safe calls.
RunResult runProgramWatching(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory, const WhileWatching& whileWatching,
                             const std::function<void()>& inChild = std::function<void()>());

#ifdef QUIVEN_BINARY
// Runs QUIVEN_BINARY with arguments (argv[0] excluded) in workingDirectory.  Inline, because
// QUIVEN_BINARY is defined for the test programs only.
inline RunResult runQuiven(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                           const WhileRunning& whileRunning = WhileRunning()) {
    return runProgram(QUIVEN_BINARY, arguments, workingDirectory, whileRunning);
}
inline RunResult runQuivenWatching(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                                   const WhileWatching& whileWatching,
                                   const std::function<void()>& inChild = std::function<void()>()) {
    return runProgramWatching(QUIVEN_BINARY, arguments, workingDirectory, whileWatching, inChild);
}
#endif

// The whole content of a file; empty when it cannot be read.
std::string readFileContents(const std::string& fileName);

// Writes content to fileName (replacing it).
void writeFileContents(const std::string& fileName, const std::string& content);

bool fileExists(const std::string& fileName);

#endif
