#include "cli/tiff_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <tiffio.h>

#include "cli/exit_cleanup.h"
#include "cli/settings.h"

void reportTiffMessage(const char* format, va_list arguments, const char* kind) {
    // The failed open that this reports is read from errno by the caller of libtiff.
    const int error = errno;
    struct ErrnoRestorer {
        int saved;
        ~ErrnoRestorer() { errno = saved; }
    } restorer{error};
    char buffer[4096];
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0) {
        buffer[0] = '\0';
    }
    std::string text(buffer);
    // libtiff names the file it works on: for the result, the hidden temporary stands for the
    // output file.
    const std::string written = outputWriteName();
    if (written != OutputFileName) {
        for (std::string::size_type at = text.find(written); at != std::string::npos;
             at = text.find(written, at + OutputFileName.size())) {
            text.replace(at, written.size(), OutputFileName);
        }
    }
    // The run reports a lack of open files in a line of its own.
    if (error == EMFILE && text.find(std::strerror(EMFILE)) != std::string::npos) {
        return;
    }
    if (!shownTiffMessages.insert(text).second) {
        return;
    }
    flushOutputStreams();
    std::cerr << CommandName << ": " << kind << ": " << text << std::endl;
}

void reportTiffError(const char*, const char* format, va_list arguments) {
    reportTiffMessage(format, arguments, "error");
}

void reportTiffWarning(const char*, const char* format, va_list arguments) {
    reportTiffMessage(format, arguments, "warning");
}

void flushOutputStreams() {
    std::fflush(stdout);
    std::cout.flush();
    std::wcout.flush();
}

void installTiffMessageHandlers() {
    TIFFSetWarningHandler(reportTiffWarning);
    TIFFSetErrorHandler(reportTiffError);
}
