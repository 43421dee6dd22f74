/*
 * Instantiates computeWeightMask for vigra::UInt32 pixels, scalar and RGB, matching the extern
 * declarations.
 */
#include "weights/weight_mask.h"

QUIVEN_WEIGHT_MASK_INSTANCES(, vigra::UInt32)
