/*
 * Adds the low layer's step to mid(): 2 + 1 gives 3.
 */
#include "high/high.hpp"

#include "low/low_values.hpp"
#include "mid/mid.hpp"

int high() {
    return mid() + kLowStep;
}
