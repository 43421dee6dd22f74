// A self test of the C library's option parser, run before the real command line is read.
#ifndef QUIVEN_CLI_GETOPT_SELF_TEST_H
#define QUIVEN_CLI_GETOPT_SELF_TEST_H

// Drives getopt_long over fixed argument vectors; reports every mismatch on the error stream
// and returns false when any vector failed.  Leaves the parser ready for a fresh parse.
bool getoptSelfTest();

// Makes the next getopt_long call start a new scan at argv[1], with the library's own error
// messages off.  (glibc re-initialises its scan state only when the next index is 0.)
void resetGetoptState();

#endif
