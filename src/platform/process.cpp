#include "platform/process.h"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <ctime>

#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool setRoundingToNearest() { return std::fesetround(FE_TONEAREST) == 0; }

void pauseOneMillisecond() {
    struct timespec pause = {0, 1000000L};
    // On interruption nanosleep stores the remaining time in pause, so the loop sleeps only for
    // the rest.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

bool installSignalHandler(int signalNumber, SignalHandler handler) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    // While one termination handler runs, the other termination signals wait, so that the
    // clean-up never runs twice at once.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    action.sa_flags = 0;
    return sigaction(signalNumber, &action, nullptr) == 0;
}

bool installCrashHandler(int signalNumber, SignalHandler handler) {
    // One alternate stack for the whole run, so that a handler still runs after the main
    // thread's stack has overflowed.  It is never freed: a crash may come at any time.
    static char* alternateStack = nullptr;
    if (alternateStack == nullptr) {
        const long wanted = sysconf(_SC_SIGSTKSZ);
        const std::size_t size = static_cast<std::size_t>(wanted > 65536 ? wanted : 65536);
        alternateStack = new char[size];
        stack_t stack;
        std::memset(&stack, 0, sizeof stack);
        stack.ss_sp = alternateStack;
        stack.ss_size = size;
        if (sigaltstack(&stack, nullptr) != 0) return false;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    // The handler runs once, with the default action already back and the signal not blocked:
    // a fault inside it ends the process at once instead of looping.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    return sigaction(signalNumber, &action, nullptr) == 0;
}

bool ignoreSignal(int signalNumber) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(signalNumber, &action, nullptr) == 0;
}

TerminationSignalsHeld::TerminationSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

// Putting back the saved mask, rather than unblocking the three signals, lets holders nest: a
// signal blocked before the constructor stays blocked.
TerminationSignalsHeld::~TerminationSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

StandardErrorCapture::StandardErrorCapture() {
    // Text already buffered belongs to the real standard error and must leave before the
    // descriptor is redirected.
    std::fflush(stderr);
    capture_ = static_cast<int>(syscall(SYS_memfd_create, "quiven-stderr", 0u));
    if (capture_ < 0) return;
    saved_ = dup(STDERR_FILENO);
    // If either step fails, both descriptors go back to -1, which turns finish() into a no-op.
    if (saved_ < 0 || dup2(capture_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) close(saved_);
        close(capture_);
        saved_ = capture_ = -1;
    }
}

// The body runs before held_ is destroyed, so standard error is restored before pending
// termination signals can arrive.
StandardErrorCapture::~StandardErrorCapture() { finish(); }

void StandardErrorCapture::finish() {
    // A negative capture_ means never started or already finished, so the destructor can follow
    // text() without closing anything twice.
    if (capture_ < 0) return;
    // Flushes while the descriptor still leads to the capture; later, buffered diagnostics would
    // escape to the real output.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    char buffer[4096];
    ssize_t length;
    // The duplicated descriptor shares its file offset with capture_, which therefore stands after
    // the last byte written.
    lseek(capture_, 0, SEEK_SET);
    while ((length = read(capture_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(length));
    close(capture_);
    saved_ = capture_ = -1;
}

std::string StandardErrorCapture::text() {
    finish();
    return text_;
}

void raiseWithDefaultAction(int signalNumber) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    // Inside the handler the signal is blocked; unblock it so that raise takes effect now.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signalNumber);
}

void writeToStandardError(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // write may accept only part of the text; the loop continues with the remainder.
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeToStandardError(const char* nulTerminatedText) {
    writeToStandardError(nulTerminatedText, std::strlen(nulTerminatedText));
}

int removeFile(const char* fileName) {
    errno = 0;
    if (unlink(fileName) == 0) {
        return 0;
    }
    return errno;
}

const char* errorDescription(int errorNumber) { return strerrordesc_np(errorNumber); }

}  // namespace platform
