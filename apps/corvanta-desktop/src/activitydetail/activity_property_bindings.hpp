#pragma once

// The rules the properties column's rows write with: each setter of the detail screen applies
// one rule (a default, a clamp, a companion change) to the stored activity before the write.

#include <QString>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

enum class DurationPreset {
    fiveMin,
    tenMin,
    fifteenMin,
    twentyMin,
    thirtyMin,
    fortyFiveMin,
    oneHour,
    ninetyMin,
    twoHour,
    threeHour,
    fourHour,
    sixHour,
    eightHour
};
enum class RecurrencePreset { none, daily, weekdays, weekly, monthly, yearly, custom };

[[nodiscard]] qint64 durationPresetMinutes(DurationPreset preset);
// The preset of a stored duration; none for no duration or one no preset stands for.
[[nodiscard]] std::optional<DurationPreset> durationPresetOf(const Activity& activity);
// "None", "45m", "2h", "1h 30m".
[[nodiscard]] QString durationLabel(const std::optional<qint64>& minutes);
[[nodiscard]] RecurrencePreset recurrencePresetOf(const Activity& activity);

// Each applies its rule to `a` in place.
void applyType(Activity& a, Activity::ActivityType type);
void applyPriority(Activity& a, Activity::Priority priority);
void applyColor(Activity& a, const QString& color);
void applyStartTime(Activity& a, Instant start);
void applyEndTime(Activity& a, Instant end);
void applyAllDay(Activity& a, bool allDay, const Calendar& calendar);
void applyDurationPreset(Activity& a, std::optional<DurationPreset> preset);
void applyRecurrencePreset(Activity& a, RecurrencePreset preset, const Calendar& calendar);

}  // namespace corvanta::desktop
