#pragma once

#include <QList>
#include <optional>

#include "data/activities/activity_hooks.hpp"
#include "models/activity.hpp"
#include "records/activity_history.hpp"

namespace corvanta::desktop {

// The correction offered when a task with an estimate is completed at most a minute after the
// user set it from ready to working: its start moved back to `now` minus the estimate. Only the
// latest status entry of the activity counts (the first in list order on a tie); a start by the
// auto-scheduler, an estimate outside 1 to 1440 minutes, or a completion before the start or
// more than 60 s after it offers nothing. `activity` is the task as it was before completion.
[[nodiscard]] std::optional<ActivityStartCorrection> proposeStartCorrection(
    const Activity& activity, const QList<ActivityHistory>& history, Instant now);

}  // namespace corvanta::desktop
