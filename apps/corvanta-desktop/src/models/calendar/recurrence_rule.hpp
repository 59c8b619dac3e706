#pragma once

#include <QString>
#include <corvanta/recurrence.hpp>
#include <expected>
#include <optional>
#include <set>

#include "models/instant.hpp"

namespace corvanta::desktop {

// A repeating activity's recurrence, built from and turned back into the core's parsed rule.
struct RecurrenceRule {
    enum class Frequency { daily, weekly, monthly, yearly };
    // Monday first: the order of the cases is the weekday order.
    enum class Weekday { mo, tu, we, th, fr, sa, su };

    // Why a rule cannot be handed to the core: the core's fields are narrower than the rule's.
    enum class RangeError { interval, count, date };

    Frequency frequency = Frequency::daily;
    qint64 interval = 1;
    std::set<Weekday> byday;
    std::optional<qint64> count;
    std::optional<Instant> until;
    std::set<Instant> exdates;

    // Nothing when the frequency is not one of the four raw values. Unknown weekday codes are
    // dropped, an interval below 1 becomes 1, the count is kept as it is.
    static std::optional<RecurrenceRule> fromComponents(
        const corvanta_core::RecurrenceComponents& components);

    // Weekdays Monday first and exdates ascending, so equal rules give equal records. An
    // interval or count outside 32 bits, or a date whose milliseconds do not fit 64 bits, is
    // an error: the record cannot hold it and a truncated value would change the rule.
    [[nodiscard]] std::expected<corvanta_core::RecurrenceComponents, RangeError> coreComponents()
        const;

    friend bool operator==(const RecurrenceRule&, const RecurrenceRule&) = default;
};

QString toText(RecurrenceRule::Frequency v);
QString toText(RecurrenceRule::Weekday v);
// Exact, case-sensitive raw values ("WEEKLY", "MO").
std::optional<RecurrenceRule::Frequency> recurrenceFrequencyFromText(const QString& text);
std::optional<RecurrenceRule::Weekday> recurrenceWeekdayFromText(const QString& text);
// The weekday of the calendar's numbering, 1 = Sunday to 7 = Saturday; anything else is none.
std::optional<RecurrenceRule::Weekday> recurrenceWeekdayFromCalendar(int calendarWeekday);

}  // namespace corvanta::desktop
