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

// The repeat controls of an activity: a menu of presets and, for any other rule or once the
// person asks for it, an editor of frequency, interval and weekdays. Looking writes nothing:
// choosing "Custom" only opens the fields. Each field change parses the stored text through the
// core, changes that one field and stores the core's canonical text of the whole rule. A stored
// rule that the editor's record cannot hold whole (ordinal weekdays, BYMONTHDAY, BYSETPOS,
// BYMONTH, WKST, a date-only UNTIL, a frequency other than the four) is never rewritten: it is
// shown in words, the fields are read-only and only the presets, which replace the rule on
// purpose, are offered.
namespace RecurrenceEditor {

inline constexpr qint64 kMinInterval = 1;
inline constexpr qint64 kMaxInterval = 999;

// The preset raw values of the "Repeats" menu, in menu order.
[[nodiscard]] QStringList presetKeys();

struct State {
    // The preset the stored rule reads as ("none" ... "custom").
    QString preset;
    // Whether the custom editor shows: the preset reads "custom", or the person opened it.
    bool showsEditor = false;
    // The stored rule would lose components if printed again: nothing but presets.
    bool readOnly = false;
    QString readOnlyNote;
    // The stored rule in words when it holds more than the fields show (an ordinal weekday, a
    // month day, a count, an end date, left-out dates); empty otherwise.
    QString summary;
    // What the fields show and what a field change starts from: the stored rule; without one,
    // a weekly rule on the start's weekday.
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
// `opened`: the person chose "Custom" or changed a field since the activity was shown.
[[nodiscard]] State state(const Activity& activity, const Calendar& calendar, bool opened = false);
[[nodiscard]] QString intervalUnit(RecurrenceRule::Frequency frequency, qint64 interval);
// An RRULE text in words ("Every month on the second Tuesday, until December 31, 2099"); dates
// of UTC values in the calendar's zone. A text whose parts the words do not cover is named as
// it stands.
[[nodiscard]] QString describe(const QString& ruleText, const Calendar& calendar);

// Each gives the activity to save (the same activity when the choice changes nothing), or why
// nothing is written. "custom" never changes the activity: it only opens the fields.
[[nodiscard]] std::expected<Activity, QString> choosePreset(const Activity& activity,
                                                            const QString& preset);
[[nodiscard]] std::expected<Activity, QString> setFrequency(const Activity& activity,
                                                            RecurrenceRule::Frequency frequency,
                                                            const Calendar& calendar);
// Only 1 ... 999; any other number is refused, never cut to fit.
[[nodiscard]] std::expected<Activity, QString> setInterval(const Activity& activity,
                                                           qint64 interval,
                                                           const Calendar& calendar);
[[nodiscard]] std::expected<Activity, QString> toggleWeekday(const Activity& activity,
                                                             RecurrenceRule::Weekday day,
                                                             const Calendar& calendar);

}  // namespace RecurrenceEditor

}  // namespace corvanta::desktop
