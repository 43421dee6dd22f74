// Process-level services of the platform: floating-point rounding, short pauses, signal
// handling and async-signal-safe output.
#ifndef QUIVEN_PLATFORM_PROCESS_H
#define QUIVEN_PLATFORM_PROCESS_H

#include <cstddef>
#include <string>

#include <signal.h>

namespace platform {

// Makes every rounding conversion of the processor round to nearest, ties to even.
// Returns false when the mode could not be set.
bool setRoundingToNearest();

// Sleeps for about one millisecond.
void pauseOneMillisecond();

typedef void (*SignalHandler)(int);

// Installs handler for signalNumber; while it runs, SIGINT, SIGTERM and SIGHUP are blocked.
// Returns false when that fails.
bool installSignalHandler(int signalNumber, SignalHandler handler);

// Installs handler for a signal of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or of abort: it
// runs once, on an alternate stack of the calling thread, with SIGINT, SIGTERM and SIGHUP
// blocked; the signal's default action is restored as it starts.  Returns false when that fails.
bool installCrashHandler(int signalNumber, SignalHandler handler);

// Ignores signalNumber.  Returns false when that fails.
bool ignoreSignal(int signalNumber);

// Holds SIGINT, SIGTERM and SIGHUP back for the lifetime of the object, so that a termination
// handler cannot cut into a section that it would otherwise have to repeat; the signals
// arrive when the previous mask is restored.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld();
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Restores the default action of signalNumber and raises it again, so that the process ends
// as it would have without a handler.  Async-signal-safe.
void raiseWithDefaultAction(int signalNumber);

// Writes all of text[0, length) to the standard error file descriptor.  Async-signal-safe.
void writeToStandardError(const char* text, std::size_t length);
void writeToStandardError(const char* nulTerminatedText);

// Deletes a file.  Returns 0 on success, else the error number.  Async-signal-safe.
int removeFile(const char* fileName);

// The C library's text for an error number, or nullptr when it has none.  Only looks the
// text up in the library's static table, so it may be used in a signal handler.
const char* errorDescription(int errorNumber);

// Collects what is written to the standard error file descriptor for the lifetime of the
// object (libraries that print their diagnostics there themselves), with termination signals
// held meanwhile, so that the signal handler's lines are never swallowed.  text() ends the
// capture and returns what was written.  Without a place to collect, nothing is captured.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    std::string text();

private:
    void finish();
    int saved_ = -1;
    int capture_ = -1;
    std::string text_;
    TerminationSignalsHeld held_;
};

}  // namespace platform

#endif
