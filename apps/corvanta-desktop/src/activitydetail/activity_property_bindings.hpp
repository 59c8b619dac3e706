#pragma once

// The rules the properties column's rows write with: each setter of the detail screen applies
// one rule (a default, a clamp, a companion change) to the stored activity before the write.

#include <QString>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"

namespace corvanta::desktop {

// Each applies its rule to `a` in place.
void applyPriority(Activity& a, Activity::Priority priority);
void applyColor(Activity& a, const QString& color);
void applyAllDay(Activity& a, bool allDay, const Calendar& calendar);

}  // namespace corvanta::desktop
