/*
 * Returns the constant 1, from which mid() counts up.
 */
#include "low/low.hpp"

int low() {
    return 1;
}
