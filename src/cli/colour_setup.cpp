#include "cli/colour_setup.h"

#include <cstdlib>
#include <iostream>
#include <new>

#include <lcms2.h>

#include "cli/inspection.h"
#include "cli/settings.h"
#include "io/ciecam.h"

namespace {

void reportColourLibraryError(cmsContext, cmsUInt32Number, const char* text) {
    std::cerr << CommandName << ": Little CMS error: " << (text != nullptr ? text : "") << "\n";
}

cmsHTRANSFORM unoptimisedTransform(cmsHPROFILE from, cmsUInt32Number fromFormat, cmsHPROFILE to, cmsUInt32Number toFormat) {
    // No precalculated table: every pixel is computed through the profiles.
    return cmsCreateTransform(from, fromFormat, to, toFormat, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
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

    InputToXYZTransform = unoptimisedTransform(InputProfile, TYPE_RGB_DBL, XYZProfile, TYPE_XYZ_DBL);
    if (InputToXYZTransform == nullptr) {
        std::cerr << CommandName << ": error building color transform from \"" << profileName(InputProfile)
                  << "\" to XYZ" << std::endl;
        std::exit(1);
    }
    XYZToInputTransform = unoptimisedTransform(XYZProfile, TYPE_XYZ_DBL, InputProfile, TYPE_RGB_DBL);
    if (XYZToInputTransform == nullptr) {
        std::cerr << CommandName << ": error building color transform from XYZ to \"" << profileName(InputProfile)
                  << "\"" << std::endl;
        std::exit(1);
    }

    cmsViewingConditions conditions;
    // The D50 white scaled to Y = 100.
    conditions.whitePoint.X = 96.42;
    conditions.whitePoint.Y = 100.0;
    conditions.whitePoint.Z = 82.49;
    conditions.Yb = 20.0;
    conditions.La = 31.83;
    conditions.surround = AVG_SURROUND;
    conditions.D_value = 1.0;
    CIECAMTransform = cmsCIECAM02Init(nullptr, &conditions);
    if (CIECAMTransform == nullptr) {
        std::cerr << std::endl << CommandName << ": error initializing CIECAM02 transform" << std::endl;
        std::exit(1);
    }
}

void releaseColourObjects() {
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
