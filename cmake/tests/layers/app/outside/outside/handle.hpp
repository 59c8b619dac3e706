#pragma once

// A header of a library of no layer, which only the bottom and middle layers include.
inline int outsideHandle() { return 1; }
