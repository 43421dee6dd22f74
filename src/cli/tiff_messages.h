// The TIFF library's errors and warnings in the program's line format, each text once a run.
#ifndef QUIVEN_CLI_TIFF_MESSAGES_H
#define QUIVEN_CLI_TIFF_MESSAGES_H

#include <cstdarg>

// Formats the message; when its text has not been shown yet in this run, writes
// "quiven: KIND: TEXT" to the error stream after flushing the output streams.
void reportTiffMessage(const char* format, va_list arguments, const char* kind);

// Handlers in the TIFF library's form; the module name is not used.
void reportTiffError(const char* module, const char* format, va_list arguments);
void reportTiffWarning(const char* module, const char* format, va_list arguments);

// Flushes the C standard output and the standard output streams.
void flushOutputStreams();

// Installs reportTiffWarning, then reportTiffError, as the TIFF library's handlers.
void installTiffMessageHandlers();

#endif
