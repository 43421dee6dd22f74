// A failure to read an input or write the output, reported as one line: the text names the
// file and gives the cause in words (no library header, no source position).
#ifndef QUIVEN_IO_FILE_ERROR_H
#define QUIVEN_IO_FILE_ERROR_H

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/files.h"

class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& text, const std::string& cause = std::string())
        : std::runtime_error(text), cause_(cause) {}
    // The cause alone, in words; empty when the text has no separate cause.
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

// "cannot load image \"NAME\": CAUSE", the cause made one line from the library's text.
FileError inputError(const std::string& name, const std::string& libraryText);

// "cannot write output file \"NAME\": CAUSE".
FileError outputError(const std::string& name, const std::string& libraryText);

// "cannot write mask file \"NAME\": CAUSE".  No FileError: a mask file is neither an input nor
// the output, and its failure is reported as any other failure of the processing.
std::runtime_error maskError(const std::string& name, const std::string& libraryText);

// Runs step; a failure that leaves the system's error for a process out of open files becomes
// platform::TooManyOpenFiles, whichever library's text it had.
template <class Step>
auto openFilesChecked(Step step) -> decltype(step()) {
    errno = 0;
    try {
        return step();
    } catch (const platform::TooManyOpenFiles&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        if (errno == EMFILE) throw platform::TooManyOpenFiles();
        throw;
    }
}

// Runs step for the file name; every failure but a lack of memory or of open files becomes
// makeError(name, the failure's text), unless it is a FileError already.
template <class Step>
auto failuresAsFileErrors(FileError (*makeError)(const std::string&, const std::string&), const std::string& name,
                          Step step) -> decltype(step()) {
    try {
        return openFilesChecked(step);
    } catch (const FileError&) {
        throw;
    } catch (const platform::TooManyOpenFiles&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw makeError(name, e.what());
    }
}

// Runs step; for a JPEG or Radiance HDR file (captureMessages true), whatever the codec prints meanwhile
// about the data fails the step with that text.  libjpeg goes on with made-up pixels after such a
// message (a truncated file reads as gray), the HDR reader with rows of zeros after "RGBE read
// error", and a run must not fuse such an input.
void runWithCodecMessages(bool captureMessages, const std::function<void()>& step);

// Whether the codec of fileType prints its complaints about the data instead of failing.
inline bool codecPrintsDamage(const std::string& fileType) { return fileType == "JPEG" || fileType == "HDR"; }

#endif
