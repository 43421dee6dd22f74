/*
 * Defines the six reduce and expand specialisations for double levels.
 */
#include "pyramid/pyramid_instances.h"

QUIVEN_PYRAMID_STEPS_FOR_CHANNEL(, double)
