/*
 * Builds the two opposite colour transforms and the appearance model, and prints conversion
 * progress. The factories only return their handles, so the shared globals stay null until a
 * caller assigns them, which must happen before any pixel is converted.
 */
#include "io/ciecam.h"

#include <iostream>

cmsHPROFILE XYZProfile = nullptr;
cmsHTRANSFORM InputToXYZTransform = nullptr;
cmsHTRANSFORM XYZToInputTransform = nullptr;
cmsHANDLE CIECAMTransform = nullptr;

cmsHTRANSFORM createRgbToXYZTransform(cmsHPROFILE rgb, cmsHPROFILE xyz) {
    return cmsCreateTransform(rgb, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
}

cmsHTRANSFORM createXYZToRgbTransform(cmsHPROFILE xyz, cmsHPROFILE rgb) {
    return cmsCreateTransform(xyz, TYPE_XYZ_DBL, rgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
}

cmsHANDLE createCiecamModel() {
    cmsViewingConditions conditions;
    // The D50 white scaled to Y = 100.
    conditions.whitePoint.X = 96.42;
    conditions.whitePoint.Y = 100.0;
    conditions.whitePoint.Z = 82.49;
    conditions.Yb = 20.0;
    conditions.La = 31.83;
    conditions.surround = AVG_SURROUND;
    // Full adaptation to the white point, given directly instead of being calculated by the
    // library from La.
    conditions.D_value = 1.0;
    return cmsCIECAM02Init(nullptr, &conditions);
}

// The added 1 keeps the step above zero for the modulo in beforeRow and caps the marks at five:
// 100 rows give step 21 and marks at 0, 21, 42, 63 and 84, while 10 rows give step 3 and end at
// 4/5.
CiecamProgress::CiecamProgress(int rows) : shown_(Verbose >= 3), step_(rows / 5 + 1), mark_(1) {
    if (shown_) {
        std::cout << "CIECAM02 color conversion:" << std::flush;
    }
}

void CiecamProgress::beforeRow(int row) {
    if (shown_ && row % step_ == 0) {
        std::cout << " " << mark_ << "/5" << std::flush;
        ++mark_;
    }
}

void CiecamProgress::finish() {
    if (shown_) {
        std::cout << std::endl;
    }
}
