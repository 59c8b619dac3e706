/*
 * Adds 1 to the result of low(), giving 2.
 */
#include "mid/mid.hpp"

#include "low/low.hpp"

int mid() {
    return low() + 1;
}
