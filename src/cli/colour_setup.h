// The colour objects of a run that blends in CIECAM02 space: the input profile, a built-in XYZ
// profile, the transforms between them and the CIECAM02 model.
#ifndef QUIVEN_CLI_COLOUR_SETUP_H
#define QUIVEN_CLI_COLOUR_SETUP_H

// Routes the colour library's error reports to the error stream in the program's line format.
void installColourLibraryErrorHandler();

// Creates XYZProfile, the two transforms and CIECAMTransform on InputProfile, which becomes the
// built-in sRGB profile (with a warning) when the first input has none.  Reports a failure and
// ends the process with status 1.
void setUpColourObjects();

// Releases every colour object that exists, InputProfile included; safe to call without a
// set-up.
void releaseColourObjects();

#endif
