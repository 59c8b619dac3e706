#pragma once

// The public recurrence rule and the planning area's, field for field.

#include "corvanta/recurrence.hpp"
#include "planning/recurrence.hpp"

namespace corvanta_core::api {

[[nodiscard]] RecurrenceComponents public_recurrence(planning::RecurrenceComponents rule);
[[nodiscard]] planning::RecurrenceComponents planning_recurrence(const RecurrenceComponents& rule);

}  // namespace corvanta_core::api
