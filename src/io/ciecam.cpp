#include "io/ciecam.h"

#include <iostream>

cmsHPROFILE XYZProfile = nullptr;
cmsHTRANSFORM InputToXYZTransform = nullptr;
cmsHTRANSFORM XYZToInputTransform = nullptr;
cmsHANDLE CIECAMTransform = nullptr;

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
