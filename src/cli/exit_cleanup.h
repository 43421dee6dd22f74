// Removal of an incomplete output file at exit and on a fatal signal.
//
// The output file is removed only while OutputIsValid is false and only when this run itself
// created or truncated it: the output probe calls noteOutputOpenedByThisRun() right after it
// has opened the output name for writing.  A file that the run never opened is never deleted.
#ifndef QUIVEN_CLI_EXIT_CLEANUP_H
#define QUIVEN_CLI_EXIT_CLEANUP_H

// Records that this run has opened OutputFileName for writing (creating or truncating it),
// and prepares the texts that the signal handler writes.  Call it after OutputFileName has
// its final value; a later call replaces the recorded name.
void noteOutputOpenedByThisRun();

// Whether noteOutputOpenedByThisRun() was called and the file has not been removed since.
bool outputOpenedByThisRun();

// The exit routine: while OutputIsValid is false, removes the output file that this run
// opened, with an info line, and warns when the removal fails.
void removeIncompleteOutput();

// Handler for SIGINT, SIGTERM and SIGHUP: reports the interrupt, removes an incomplete
// output like removeIncompleteOutput, then ends the process by the signal's default action.
// Async-signal-safe.
void handleInterrupt(int signalNumber);

// Installs handleInterrupt for SIGINT, SIGTERM and SIGHUP.
void installInterruptHandlers();

// Forgets a recorded output (for tests that run several sequences in one process).
void resetExitCleanup();

#endif
