#include "cli/exit_cleanup.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>

#include "cli/settings.h"
#include "io/file_error.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// Texts for the signal handler, built in normal context so that the handler only writes.
struct HandlerTexts {
    std::string interrupted;          // "\nquiven: interrupted\n"
    std::string removeInfo;           // the info line naming the output
    std::string removeWarningPrefix;  // the warning up to the error text
    std::string outputName;           // the name that was opened (the temporary)
    std::string finalName;            // the output the temporary replaces; empty without one
};
// Never destroyed: a signal that arrives while the static objects are torn down at exit still
// finds its texts.
HandlerTexts* const handlerTexts = new HandlerTexts;
std::string& interruptedText = handlerTexts->interrupted;
std::string& removeInfoText = handlerTexts->removeInfo;
std::string& removeWarningPrefix = handlerTexts->removeWarningPrefix;
std::string& outputNameForRemoval = handlerTexts->outputName;
std::string& finalOutputName = handlerTexts->finalName;
volatile std::sig_atomic_t outputOpened = 0;

void buildInterruptText() {
    if (interruptedText.empty()) {
        interruptedText = "\n" + CommandName + ": interrupted\n";
    }
}

// Writes a non-negative number in decimal without allocating.
void writeDecimal(int number) {
    char digits[16];
    int length = 0;
    unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        digits[length++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0u && length < 15);
    if (number < 0) {
        platform::writeToStandardError("-", 1);
    }
    while (length > 0) {
        platform::writeToStandardError(&digits[--length], 1);
    }
}

// The removal itself, shared by the exit routine and the signal handler; it touches only
// prebuilt strings and system calls.
void removeOurOutput() {
    // A temporary never outlives the run: after a complete export it goes only by the rename.
    if (!outputOpened || (OutputIsValid && finalOutputName.empty())) {
        return;
    }
    outputOpened = 0;
    platform::writeToStandardError(removeInfoText.data(), removeInfoText.size());
    const int error = platform::removeFile(outputNameForRemoval.c_str());
    if (error != 0) {
        platform::writeToStandardError(removeWarningPrefix.data(), removeWarningPrefix.size());
        const char* description = platform::errorDescription(error);
        if (description != nullptr && *description != '\0') {
            platform::writeToStandardError(description);
        } else {
            platform::writeToStandardError("No detailed error message available; decimal error #");
            writeDecimal(error);
        }
        platform::writeToStandardError("\n", 1);
    }
}

}  // namespace

namespace {

void recordOutput(const std::string& opened, const std::string& final) {
    outputOpened = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    buildInterruptText();
    outputNameForRemoval = opened;
    finalOutputName = final;
    removeInfoText = CommandName + ": info: remove invalid output image \"" + opened + "\"\n";
    removeWarningPrefix = CommandName + ": warning: could not remove invalid output image \"" + opened + "\": ";
    std::atomic_signal_fence(std::memory_order_seq_cst);
    outputOpened = 1;
}

}  // namespace

void noteOutputOpenedByThisRun() { recordOutput(OutputFileName, std::string()); }

void noteOutputTemporary(const std::string& temporary, const std::string& output) { recordOutput(temporary, output); }

std::string outputWriteName() {
    return outputOpened && !finalOutputName.empty() ? outputNameForRemoval : OutputFileName;
}

void commitOutput() {
    const platform::TerminationSignalsHeld held;
    if (!OutputIsValid || !outputOpened || finalOutputName.empty()) {
        return;
    }
    // The bits come last: the writers needed the temporary readable and writable.
    int error = platform::takePermissionBits(outputNameForRemoval.c_str(), finalOutputName.c_str());
    if (error == 0) error = platform::renameFile(outputNameForRemoval.c_str(), finalOutputName.c_str());
    if (error != 0) {
        OutputIsValid = false;
        throw FileError("cannot write output file \"" + OutputFileName + "\": " + errnoMessage(error));
    }
    outputOpened = 0;
}

bool outputOpenedByThisRun() { return outputOpened != 0; }

void removeIncompleteOutput() {
    // Text already sitting in the stream buffers must come before our lines.
    std::cout.flush();
    std::cerr.flush();
    // A termination signal between taking the record and the unlink would find nothing to
    // remove and end the process with the file still there: hold the signals back meanwhile.
    const platform::TerminationSignalsHeld held;
    removeOurOutput();
}

void handleInterrupt(int signalNumber) {
    platform::writeToStandardError(interruptedText.data(), interruptedText.size());
    removeOurOutput();
    platform::raiseWithDefaultAction(signalNumber);
}

void handleCrash(int signalNumber) {
    removeOurOutput();
    platform::raiseWithDefaultAction(signalNumber);
}

void installInterruptHandlers() {
    buildInterruptText();
    platform::installSignalHandler(SIGINT, handleInterrupt);
    platform::installSignalHandler(SIGTERM, handleInterrupt);
    platform::installSignalHandler(SIGHUP, handleInterrupt);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        platform::installCrashHandler(signalNumber, handleCrash);
    }
    platform::ignoreSignal(SIGXFSZ);
}

void resetExitCleanup() {
    outputOpened = 0;
    finalOutputName.clear();
}
