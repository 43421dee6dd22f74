// Removal of an incomplete output file at exit, on a termination signal and on a crash.
//
// The result is written to a hidden temporary file beside the output, which the output probe
// creates and records with noteOutputTemporary(); commitOutput() renames it over the output
// name once the export is complete.  Until then the exit routine and the signal handler remove
// the temporary, so a failed or interrupted run leaves an existing output as it was.  A file
// that the run never created is never deleted.
#ifndef QUIVEN_CLI_EXIT_CLEANUP_H
#define QUIVEN_CLI_EXIT_CLEANUP_H

#include <string>

// Records that this run has opened OutputFileName for writing (creating or truncating it),
// and prepares the texts that the signal handler writes.  Call it after OutputFileName has
// its final value; a later call replaces the recorded name.
void noteOutputOpenedByThisRun();

// Records that the probe has created temporary for the result that is to replace output;
// the removal messages name the temporary.  Call it while termination signals are held.
void noteOutputTemporary(const std::string& temporary, const std::string& output);

// The name the export writes to: the recorded temporary, else OutputFileName.
std::string outputWriteName();

// Once the export has set OutputIsValid: gives the temporary the permission bits of an
// existing output (platform::takePermissionBits) and renames it over the output name, with
// termination signals held (a signal before it removes the temporary, one after it finds the
// complete output).  A failed rename clears OutputIsValid and throws std::runtime_error naming
// the output, so that the temporary is removed at exit.  Without a temporary it does nothing.
void commitOutput();

// Whether noteOutputOpenedByThisRun() was called and the file has not been removed since.
bool outputOpenedByThisRun();

// The exit routine: while OutputIsValid is false, removes the output file that this run
// opened, with an info line, and warns when the removal fails.
void removeIncompleteOutput();

// Handler for SIGINT, SIGTERM and SIGHUP: reports the interrupt, removes an incomplete
// output like removeIncompleteOutput, then ends the process by the signal's default action.
// Async-signal-safe.
void handleInterrupt(int signalNumber);

// Handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT: removes an incomplete output like
// removeIncompleteOutput, without the interrupt line, then ends the process by the signal's
// default action, so that the exit status still shows the crash.  Async-signal-safe.
void handleCrash(int signalNumber);

// Installs handleInterrupt for SIGINT, SIGTERM and SIGHUP and handleCrash for the crash signals,
// and ignores SIGXFSZ, so that a write beyond the file-size limit fails with an error that is
// reported like any other.
void installInterruptHandlers();

// Forgets a recorded output (for tests that run several sequences in one process).
void resetExitCleanup();

#endif
