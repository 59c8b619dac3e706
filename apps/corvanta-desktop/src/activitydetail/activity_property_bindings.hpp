#pragma once

// The rules the properties column's rows write with: each setter of the detail screen applies
// one rule (a default, a clamp, a companion change) to the stored activity before the write.

#include <QString>
#include <optional>

#include "activities/editors/activity_list_presets.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

// Each applies its rule to `a` in place.
void applyType(Activity& a, Activity::ActivityType type);
void applyPriority(Activity& a, Activity::Priority priority);
void applyColor(Activity& a, const QString& color);
void applyStartTime(Activity& a, Instant start);
void applyEndTime(Activity& a, Instant end);
void applyAllDay(Activity& a, bool allDay, const Calendar& calendar);
// No preset clears the duration.
void applyDurationPreset(Activity& a, std::optional<ActivityDurationPreset> preset);
// The repeat menu's choice, as the repeat editor writes it: custom changes nothing (it only
// opens the editor's fields), none removes the rule, the named presets store their rule text.
void applyRecurrencePreset(Activity& a, RecurrencePreset preset);

}  // namespace corvanta::desktop
