#!/usr/bin/python3
"""Reference exposure fusion with OpenCV's MergeMertens, single-threaded.

    mertens_reference.py OUTPUT.tif INPUT.tif...

Weights contrast 0, saturation 0.2, exposure 1 (quiven's defaults).  Prints the seconds from
reading the first file to having written the result, uncompressed 8-bit TIFF.
"""
import sys
import time

import cv2
import numpy as np


def main():
    output, inputs = sys.argv[1], sys.argv[2:]
    cv2.setNumThreads(1)
    start = time.monotonic()
    images = [cv2.imread(name, cv2.IMREAD_COLOR) for name in inputs]
    if any(image is None for image in images):
        sys.exit("mertens_reference: cannot read an input")
    merge = cv2.createMergeMertens(contrast_weight=0.0, saturation_weight=0.2, exposure_weight=1.0)
    fused = merge.process(images)
    result = np.clip(fused * 255.0 + 0.5, 0, 255).astype(np.uint8)
    if not cv2.imwrite(output, result, [cv2.IMWRITE_TIFF_COMPRESSION, 1]):
        sys.exit("mertens_reference: cannot write " + output)
    print(f"mertens_seconds={time.monotonic() - start:.3f}")


if __name__ == "__main__":
    main()
