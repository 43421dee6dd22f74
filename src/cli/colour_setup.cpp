/*
 * Builds and tears down the Little CMS objects for CIECAM02 blending, held in variables shared
 * with the rest of the program. Set-up makes the profiles first, then the transforms between them,
 * then the colour appearance model. It throws when a profile cannot be made, but ends the process
 * when a transform or the model cannot.
 */
#include "cli/colour_setup.h"

#include <cstdlib>
#include <iostream>
#include <new>

#include <lcms2.h>

#include "cli/inspection.h"
#include "cli/settings.h"
#include "io/ciecam.h"

namespace {

// The context and error number are dropped, and a null text prints as an empty one.
void reportColourLibraryError(cmsContext, cmsUInt32Number, const char* text) {
    std::cerr << CommandName << ": Little CMS error: " << (text != nullptr ? text : "") << "\n";
}

}  // namespace

void installColourLibraryErrorHandler() { cmsSetLogErrorHandler(reportColourLibraryError); }

void setUpColourObjects() {
    if (InputProfile == nullptr) {
        std::cerr << CommandName << ": warning: input images do not have ICC profiles; assuming sRGB." << std::endl;
        InputProfile = cmsCreate_sRGBProfile();
        if (InputProfile == nullptr) {
            throw std::bad_alloc();
        }
    }
    XYZProfile = cmsCreateXYZProfile();
    if (XYZProfile == nullptr) {
        throw std::bad_alloc();
    }

    // Both directions are needed, and each transform is built from the two profiles, so these must
    // exist by now.
    InputToXYZTransform = createRgbToXYZTransform(InputProfile, XYZProfile);
    if (InputToXYZTransform == nullptr) {
        std::cerr << CommandName << ": error building color transform from \"" << profileName(InputProfile)
                  << "\" to XYZ" << std::endl;
        std::exit(1);
    }
    XYZToInputTransform = createXYZToRgbTransform(XYZProfile, InputProfile);
    if (XYZToInputTransform == nullptr) {
        std::cerr << CommandName << ": error building color transform from XYZ to \"" << profileName(InputProfile)
                  << "\"" << std::endl;
        std::exit(1);
    }

    CIECAMTransform = createCiecamModel();
    if (CIECAMTransform == nullptr) {
        std::cerr << std::endl << CommandName << ": error initializing CIECAM02 transform" << std::endl;
        std::exit(1);
    }
}

void releaseColourObjects() {
    // The null tests and resets let this run after a partial set-up or a second time. The
    // transforms go before the profiles they were built from.
    if (CIECAMTransform != nullptr) {
        cmsCIECAM02Done(CIECAMTransform);
        CIECAMTransform = nullptr;
    }
    if (InputToXYZTransform != nullptr) {
        cmsDeleteTransform(InputToXYZTransform);
        InputToXYZTransform = nullptr;
    }
    if (XYZToInputTransform != nullptr) {
        cmsDeleteTransform(XYZToInputTransform);
        XYZToInputTransform = nullptr;
    }
    if (XYZProfile != nullptr) {
        cmsCloseProfile(XYZProfile);
        XYZProfile = nullptr;
    }
    releaseInputProfile();
}
