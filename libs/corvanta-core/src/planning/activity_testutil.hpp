#pragma once

// Activities for the planning tests.

#include "store/activity/activity.hpp"

#include <string>
#include <utility>

namespace corvanta_core::planning::testutil {

// A ready event from `start` to `end`.
inline store::Activity event(std::string id, double start, double end) {
    store::Activity a;
    a.id = std::move(id);
    a.type = "event";
    a.status = "ready";
    a.start_time = start;
    a.end_time = end;
    return a;
}

}  // namespace corvanta_core::planning::testutil
