/*
 * Scans the history once for the task's newest status row and, when that row is a recent start,
 * returns a record with the start moved back by the estimate. It works on its arguments alone and
 * stores nothing, so saving the correction is up to the caller.
 */
#include "activities/start_correction.hpp"

namespace corvanta::desktop {

std::optional<ActivityStartCorrection> proposeStartCorrection(const Activity& activity,
                                                              const QList<ActivityHistory>& history,
                                                              Instant now) {
    if (activity.type != Activity::ActivityType::task ||
        activity.status != Activity::Status::working || !activity.duration ||
        *activity.duration < 1 || *activity.duration > 1440) {
        return std::nullopt;
    }
    const ActivityHistory* latest = nullptr;
    for (const ActivityHistory& entry : history) {
        if (entry.activityId != activity.id || entry.fieldName != u"status") {
            continue;
        }
        // Strictly later only, so the earlier entry of a tie stays.
        if (!latest || entry.createdAt.secondsSince1970 > latest->createdAt.secondsSince1970) {
            latest = &entry;
        }
    }
    // A history without a status row for this task leaves the pointer null, so that test has to
    // come first.
    if (!latest || latest->newValue != QStringLiteral("working") ||
        latest->oldValue != QStringLiteral("ready") || latest->isSchedulerEntry()) {
        return std::nullopt;
    }
    const double elapsed = now.secondsSince1970 - latest->createdAt.secondsSince1970;
    // Negating the range also refuses a NaN, while 0 and 60 themselves pass.
    if (!(elapsed >= 0 && elapsed <= 60)) {
        return std::nullopt;
    }
    ActivityStartCorrection correction;
    correction.transitionId = latest->id;
    correction.activityId = activity.id;
    correction.activityTitle = activity.title;
    correction.recordedStartAt = latest->createdAt;
    // With now at 10000 s and an estimate of 30 minutes, the start is 10000 - 1800 = 8200 s.
    correction.suggestedStartAt =
        Instant{now.secondsSince1970 - static_cast<double>(*activity.duration) * 60.0};
    correction.completedAt = now;
    correction.durationMinutes = *activity.duration;
    return correction;
}

}  // namespace corvanta::desktop
