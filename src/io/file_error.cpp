/*
 * Words failures of reading and writing images as one line that names the file, and runs codec
 * steps with standard error captured, so that what a codec merely prints can count as a failure.
 */
#include "io/file_error.h"

#include <exception>
#include <new>

#include "cli/diagnostics.h"
#include "platform/process.h"

namespace {

// The library's text as one line, without a leading "error in function(): " of its own.
std::string causeInWords(const std::string& libraryText) {
    std::string cause = plainMessage(libraryText);
    const std::string::size_type marker = cause.find("(): ");
    // "error in read(): bad data" becomes "bad data". The first space after the prefix must come
    // after the marker, so "error in file a(): x" stays whole.
    if (cause.compare(0, 9, "error in ") == 0 && marker != std::string::npos &&
        cause.find(' ', 9) > marker) {
        cause.erase(0, marker + 4);
    }
    return cause;
}

}  // namespace

void runWithCodecMessages(bool captureMessages, const std::function<void()>& step) {
    if (!captureMessages) {
        step();
        return;
    }
    platform::StandardErrorCapture capture;
    std::exception_ptr failure;
    try {
        step();
    } catch (const std::bad_alloc&) {
        // Lack of memory passes at once, without captured text replacing it.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Text fails the step even when it returned normally; without text, the kept exception
    // continues unchanged.
    const std::string messages = capture.text();
    // The library's own words say more than its exception ("error in jpeg_read_header()").
    if (!messages.empty()) throw std::runtime_error(messages);
    if (failure) std::rethrow_exception(failure);
}

FileError inputError(const std::string& name, const std::string& libraryText) {
    const std::string cause = causeInWords(libraryText);
    return FileError("cannot load image \"" + name + "\": " + cause, cause);
}

FileError outputError(const std::string& name, const std::string& libraryText) {
    const std::string cause = causeInWords(libraryText);
    return FileError("cannot write output file \"" + name + "\": " + cause, cause);
}

std::runtime_error maskError(const std::string& name, const std::string& libraryText) {
    return std::runtime_error("cannot write mask file \"" + name + "\": " + causeInWords(libraryText));
}
