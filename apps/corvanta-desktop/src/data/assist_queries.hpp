#pragma once

#include <optional>

#include "models/activity.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// Where a commitment came from: its conversation (whole), whether any of its messages is high
// priority, and an open task already tracking it.
struct CommitmentSource {
    MessageThread thread;
    bool isHighPriority = false;
    std::optional<Activity> existingOpenTask;
};

// The three local hours in which the user gets the most done; `endHour` is `startHour` + 3
// modulo 24, so a window can wrap past midnight.
struct PeakProductivityWindow {
    int startHour = 0;
    int endHour = 0;

    friend bool operator==(const PeakProductivityWindow&, const PeakProductivityWindow&) = default;
};

}  // namespace corvanta::desktop
