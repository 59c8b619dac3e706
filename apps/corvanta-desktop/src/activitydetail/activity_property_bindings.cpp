#include "activitydetail/activity_property_bindings.hpp"

#include <array>

#include "corvanta/recurrence.hpp"
#include "models/calendar/recurrence_rule.hpp"

namespace corvanta::desktop {

namespace {

constexpr std::array<qint64, 13> kPresetMinutes{5,  10,  15,  20,  30,  45, 60,
                                                90, 120, 180, 240, 360, 480};
constexpr double kHour = 3600.0;

}  // namespace

qint64 durationPresetMinutes(DurationPreset preset) {
    return kPresetMinutes.at(static_cast<std::size_t>(preset));
}

std::optional<DurationPreset> durationPresetOf(const Activity& a) {
    if (!a.duration) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kPresetMinutes.size(); ++i) {
        if (kPresetMinutes.at(i) == *a.duration) {
            return static_cast<DurationPreset>(i);
        }
    }
    return std::nullopt;
}

QString durationLabel(const std::optional<qint64>& minutes) {
    if (!minutes || *minutes < 1) {
        return QStringLiteral("None");
    }
    const qint64 m = *minutes;
    if (m < 60) {
        return QStringLiteral("%1m").arg(m);
    }
    if (m % 60 == 0) {
        return QStringLiteral("%1h").arg(m / 60);
    }
    return QStringLiteral("%1h %2m").arg(m / 60).arg(m % 60);
}

RecurrencePreset recurrencePresetOf(const Activity& a) {
    const QString rule = a.recurrenceRule.value_or(QString());
    if (rule.isEmpty()) {
        return RecurrencePreset::none;
    }
    if (rule == u"FREQ=DAILY") {
        return RecurrencePreset::daily;
    }
    if (rule == u"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR") {
        return RecurrencePreset::weekdays;
    }
    if (rule == u"FREQ=WEEKLY") {
        return RecurrencePreset::weekly;
    }
    if (rule == u"FREQ=MONTHLY") {
        return RecurrencePreset::monthly;
    }
    if (rule == u"FREQ=YEARLY") {
        return RecurrencePreset::yearly;
    }
    return RecurrencePreset::custom;
}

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

void applyDurationPreset(Activity& a, std::optional<DurationPreset> preset) {
    a.duration = preset ? std::optional(durationPresetMinutes(*preset)) : std::nullopt;
}

void applyRecurrencePreset(Activity& a, RecurrencePreset preset, const Calendar& calendar) {
    switch (preset) {
        case RecurrencePreset::none:
            a.recurrenceRule.reset();
            return;
        case RecurrencePreset::daily:
            a.recurrenceRule = QStringLiteral("FREQ=DAILY");
            return;
        case RecurrencePreset::weekdays:
            a.recurrenceRule = QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");
            return;
        case RecurrencePreset::weekly:
            a.recurrenceRule = QStringLiteral("FREQ=WEEKLY");
            return;
        case RecurrencePreset::monthly:
            a.recurrenceRule = QStringLiteral("FREQ=MONTHLY");
            return;
        case RecurrencePreset::yearly:
            a.recurrenceRule = QStringLiteral("FREQ=YEARLY");
            return;
        case RecurrencePreset::custom:
            break;
    }
    if (recurrencePresetOf(a) == RecurrencePreset::custom) {
        return;
    }
    RecurrenceRule rule;
    rule.frequency = RecurrenceRule::Frequency::weekly;
    rule.interval = 1;
    rule.byday = {recurrenceWeekdayFromCalendar(calendar.weekday(a.startTime))
                      .value_or(RecurrenceRule::Weekday::mo)};
    if (const auto components = rule.coreComponents()) {
        a.recurrenceRule =
            QString::fromStdString(corvanta_core::recurrence_rule_to_string(*components));
    }
}

}  // namespace corvanta::desktop
