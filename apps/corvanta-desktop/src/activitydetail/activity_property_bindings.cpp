#include "activitydetail/activity_property_bindings.hpp"

#include "activities/editors/recurrence_editor.hpp"

namespace corvanta::desktop {

namespace {

constexpr double kHour = 3600.0;

}  // namespace

void applyType(Activity& a, Activity::ActivityType type) {
    if (a.type == type) {
        return;
    }
    a.type = type;
    if (type == Activity::ActivityType::reminder) {
        a.status = a.effectiveStatus();
    }
}

void applyPriority(Activity& a, Activity::Priority priority) {
    if (a.priorityRaw.value_or(Activity::Priority::normal) != priority) {
        a.priorityRaw = priority;
    }
}

void applyColor(Activity& a, const QString& color) {
    if (a.color != color) {
        a.color = color;
    }
}

void applyStartTime(Activity& a, Instant start) {
    a.startTime = start;
    if (a.endTime <= start) {
        a.endTime = Instant{start.secondsSince1970 + kHour};
    }
}

void applyEndTime(Activity& a, Instant end) {
    a.endTime = end <= a.startTime ? Instant{a.startTime.secondsSince1970 + kHour} : end;
}

void applyAllDay(Activity& a, bool allDay, const Calendar& calendar) {
    if (a.isAllDay == allDay) {
        return;
    }
    a.isAllDay = allDay;
    if (!allDay) {
        return;
    }
    const auto start = calendar.startOfDay(a.startTime);
    if (!start) {
        a.endTime = Instant{a.startTime.secondsSince1970 + 86400.0};
        return;
    }
    a.startTime = *start;
    a.endTime = calendar.addingDays(*start, 1).value_or(Instant{start->secondsSince1970 + 86400.0});
}

void applyDurationPreset(Activity& a, std::optional<ActivityDurationPreset> preset) {
    a.duration = preset ? std::optional(preset->minutes()) : std::nullopt;
}

void applyRecurrencePreset(Activity& a, RecurrencePreset preset) {
    if (auto chosen = RecurrenceEditor::choosePreset(a, preset.rawValue())) {
        a = std::move(*chosen);
    }
}

}  // namespace corvanta::desktop
