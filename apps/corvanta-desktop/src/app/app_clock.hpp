#pragma once

// The present as the application's services take it, which tests can move forward.

#include "models/instant.hpp"

namespace corvanta::desktop {

// The system's clock, moved forward by what tests moved it (`moveAppWallClockForward`).
[[nodiscard]] Instant appWallClock();
// For tests: moves the present the services take forward by `seconds`, as a machine's clock
// has moved on when it wakes from sleep, then posts `kAppWallClockMoved` so that what waits for
// a time (a scheduled send) looks again.
void moveAppWallClockForward(double seconds);
inline constexpr const char* kAppWallClockMoved = "AppWallClockMoved";

}  // namespace corvanta::desktop
