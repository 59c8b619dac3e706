#pragma once

#include "models/instant.hpp"

namespace corvanta::desktop {

// A stretch of time from `start` to `end`, both included; `end` is not before `start`.
struct DateInterval {
    Instant start;
    Instant end;

    friend bool operator==(const DateInterval&, const DateInterval&) = default;
};

}  // namespace corvanta::desktop
