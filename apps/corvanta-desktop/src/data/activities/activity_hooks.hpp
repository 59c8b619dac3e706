#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "records/activity_history.hpp"

namespace corvanta::desktop {

// A suggestion to move the recorded start of work on an activity to when the work more likely
// began; the object of "app.activity.startCorrectionSuggested".
struct ActivityStartCorrection {
    // The history entry that recorded the start of work.
    QUuid transitionId;
    QUuid activityId;
    QString activityTitle;
    Instant recordedStartAt;
    Instant suggestedStartAt;
    Instant completedAt;
    qint64 durationMinutes = 0;

    friend bool operator==(const ActivityStartCorrection&,
                           const ActivityStartCorrection&) = default;
};

// The services around the activity operations, one entry each; an empty entry is skipped. Each
// is called on the data manager's thread.
struct ActivityHooks {
    // Tells the running focus session that the activity was completed.
    std::function<void(const QUuid& activityId)> focusActivityCompleted;
    // Replaces the activity's pending snooze wake-up by one at `until` (none when `until` is not
    // after `now`).
    std::function<void(const QUuid& activityId, const QString& title, Instant until, Instant now)>
        scheduleSnoozeWake;
    // Removes the activity's pending snooze wake-up.
    std::function<void(const QUuid& activityId)> cancelSnoozeWake;
    // The start correction of an activity completed at `completedAt`, from its history.
    std::function<std::optional<ActivityStartCorrection>(
        const Activity& activity, const QList<ActivityHistory>& history, Instant completedAt)>
        startCorrection;
    // The calendar of completions (time zone and first weekday); the system's when empty.
    std::function<Calendar()> calendar;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::ActivityStartCorrection)
