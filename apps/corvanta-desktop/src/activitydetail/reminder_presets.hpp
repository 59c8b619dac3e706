#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "models/activity.hpp"

namespace corvanta::desktop {

// The fixed offsets the reminders menu offers, in menu order.
enum class ReminderPreset {
    atTime,
    fiveMinutes,
    tenMinutes,
    fifteenMinutes,
    thirtyMinutes,
    oneHour,
    oneDay
};

inline constexpr std::array kAllReminderPresets{
    ReminderPreset::atTime,         ReminderPreset::fiveMinutes,   ReminderPreset::tenMinutes,
    ReminderPreset::fifteenMinutes, ReminderPreset::thirtyMinutes, ReminderPreset::oneHour,
    ReminderPreset::oneDay};

// "atTime", "fiveMinutes", ... as stored and used for identity.
QString rawValue(ReminderPreset preset);
// Exactly the seven raw values, case-sensitive; none for any other text.
std::optional<ReminderPreset> reminderPresetFromRaw(const QString& text);
qint64 presetMinutes(ReminderPreset preset);
QString presetTitle(ReminderPreset preset);

// "At time of event", "1 minute before", "2 hours before", "1 day before", "2 days before".
QString reminderLabel(qint64 minutesBefore);

// The order the chips show: largest offset first, equal offsets in their stored order.
QList<ActivityReminder> displayedReminders(const Activity& activity);

// Reminders added from the menu use this method.
inline const char* const kPopupReminderMethod = "popup";

}  // namespace corvanta::desktop
