#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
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

// The services around the activity operations. Each is called on the data manager's thread.
class ActivityHooks {
  public:
    virtual ~ActivityHooks() = default;
    // Tells the running focus session that the activity was completed.
    virtual void focusActivityCompleted(const QUuid& activityId) = 0;
    // Replaces the activity's pending snooze wake-up by one at `until` (none when `until` is not
    // after `now`).
    virtual void scheduleSnoozeWake(const QUuid& activityId, const QString& title, Instant until,
                                    Instant now) = 0;
    // Removes the activity's pending snooze wake-up.
    virtual void cancelSnoozeWake(const QUuid& activityId) = 0;
    // The start correction of an activity completed at `completedAt`, from its history; none
    // offered when none is likelier than the recorded start.
    [[nodiscard]] virtual std::optional<ActivityStartCorrection> startCorrection(
        const Activity& activity, const QList<ActivityHistory>& history, Instant completedAt) = 0;
    // The calendar of completions (time zone and first weekday).
    [[nodiscard]] virtual Calendar calendar() = 0;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::ActivityStartCorrection)
