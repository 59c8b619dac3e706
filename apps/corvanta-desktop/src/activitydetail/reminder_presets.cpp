/*
 * Maps the fixed reminder offsets between enum value, stored text, minutes and label, and orders
 * an activity's reminders for display. Preset titles go through the minutes, so a preset and a
 * custom reminder with the same offset read alike.
 */
#include "activitydetail/reminder_presets.hpp"

#include <algorithm>

namespace corvanta::desktop {

QString rawValue(ReminderPreset preset) {
    switch (preset) {
        case ReminderPreset::atTime:
            return QStringLiteral("atTime");
        case ReminderPreset::fiveMinutes:
            return QStringLiteral("fiveMinutes");
        case ReminderPreset::tenMinutes:
            return QStringLiteral("tenMinutes");
        case ReminderPreset::fifteenMinutes:
            return QStringLiteral("fifteenMinutes");
        case ReminderPreset::thirtyMinutes:
            return QStringLiteral("thirtyMinutes");
        case ReminderPreset::oneHour:
            return QStringLiteral("oneHour");
        case ReminderPreset::oneDay:
            return QStringLiteral("oneDay");
    }
    return {};
}

std::optional<ReminderPreset> reminderPresetFromRaw(const QString& text) {
    // Searching through rawValue keeps one spelling of each text, but a preset missing from the
    // array is not found.
    for (const ReminderPreset p : kAllReminderPresets) {
        if (rawValue(p) == text) {
            return p;
        }
    }
    return std::nullopt;
}

qint64 presetMinutes(ReminderPreset preset) {
    switch (preset) {
        case ReminderPreset::atTime:
            return 0;
        case ReminderPreset::fiveMinutes:
            return 5;
        case ReminderPreset::tenMinutes:
            return 10;
        case ReminderPreset::fifteenMinutes:
            return 15;
        case ReminderPreset::thirtyMinutes:
            return 30;
        case ReminderPreset::oneHour:
            return 60;
        case ReminderPreset::oneDay:
            return 1440;
    }
    return 0;
}

QString presetTitle(ReminderPreset preset) {
    return reminderLabel(presetMinutes(preset));
}

QString reminderLabel(qint64 m) {
    if (m == 1440) {
        return QStringLiteral("1 day before");
    }
    // Zero must be caught before the remainder tests, since 0 % 1440 is 0 and would read 0 days
    // before.
    if (m == 0) {
        return QStringLiteral("At time of event");
    }
    if (m % 1440 == 0) {
        return QStringLiteral("%1 days before").arg(m / 1440);
    }
    // Whole hours beyond a day stay hours: 1500 gives 25 hours before, while 90 gives 90 minutes
    // before.
    if (m % 60 == 0) {
        return QStringLiteral("%1 hour%2 before").arg(m / 60).arg(m == 60 ? "" : "s");
    }
    return QStringLiteral("%1 minute%2 before").arg(m).arg(m == 1 ? "" : "s");
}

QList<ActivityReminder> displayedReminders(const Activity& activity) {
    QList<ActivityReminder> out = activity.reminders.value_or(QList<ActivityReminder>{});
    // Sorts a copy, so the activity keeps its own order; an activity without reminders gives an
    // empty list.
    std::ranges::stable_sort(out, std::greater<>{}, &ActivityReminder::minutesBefore);
    return out;
}

}  // namespace corvanta::desktop
