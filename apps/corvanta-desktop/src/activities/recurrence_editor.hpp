#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>
#include <set>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/recurrence_rule.hpp"

namespace corvanta::desktop {

// The repeat controls of an activity: a menu of presets and, for any other rule, an editor of
// frequency, interval and weekdays. Each edit parses the stored text through the core, changes
// one field and stores the core's canonical text of the whole rule. A stored rule that the
// editor's record cannot hold whole (ordinal weekdays, BYMONTHDAY, BYSETPOS, BYMONTH, WKST, a
// frequency other than the four) is never rewritten: the editor is read-only and only the
// presets, which replace the rule on purpose, are offered.
namespace RecurrenceEditor {

inline constexpr qint64 kMinInterval = 1;
inline constexpr qint64 kMaxInterval = 999;

// The preset raw values of the "Repeats" menu, in menu order.
[[nodiscard]] QStringList presetKeys();

struct State {
    // The preset the stored rule reads as ("none" ... "custom").
    QString preset;
    // Whether the custom editor shows (the preset reads "custom").
    bool showsEditor = false;
    // The stored rule would lose components if printed again: nothing but presets.
    bool readOnly = false;
    QString readOnlyNote;
    RecurrenceRule::Frequency frequency = RecurrenceRule::Frequency::weekly;
    qint64 interval = 1;
    std::set<RecurrenceRule::Weekday> days;
    // "week", "weeks", ...
    QString intervalUnit;
};

[[nodiscard]] QString presetLabel(const QString& preset);
// The preset an activity's stored rule reads as: none for no rule, a preset for its exact text,
// else custom.
[[nodiscard]] QString presetOf(const Activity& activity);
[[nodiscard]] State state(const Activity& activity);
[[nodiscard]] QString intervalUnit(RecurrenceRule::Frequency frequency, qint64 interval);

// Each gives the activity to save, or why nothing is written.
[[nodiscard]] std::expected<Activity, QString> choosePreset(const Activity& activity,
                                                            const QString& preset,
                                                            const Calendar& calendar);
[[nodiscard]] std::expected<Activity, QString> setFrequency(const Activity& activity,
                                                            RecurrenceRule::Frequency frequency,
                                                            const Calendar& calendar);
// Only 1 ... 999; any other number is refused, never cut to fit.
[[nodiscard]] std::expected<Activity, QString> setInterval(const Activity& activity,
                                                           qint64 interval);
[[nodiscard]] std::expected<Activity, QString> toggleWeekday(const Activity& activity,
                                                             RecurrenceRule::Weekday day);

}  // namespace RecurrenceEditor

}  // namespace corvanta::desktop
