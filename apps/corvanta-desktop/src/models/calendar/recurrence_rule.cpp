/*
 * Carries a recurrence rule between the core's record of texts, 32-bit numbers and epoch
 * milliseconds and a typed rule. Reading is lenient: only an unknown frequency is refused, and
 * other values are dropped or adjusted. Writing is strict and stops at the first value that does
 * not fit. The sets do the normalising in between, since they merge duplicates and iterate in
 * ascending order whatever the input order was.
 */
#include "models/calendar/recurrence_rule.hpp"

#include <cmath>
#include <limits>

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

using Frequency = RecurrenceRule::Frequency;
using Weekday = RecurrenceRule::Weekday;

constexpr raw::RawTable<Frequency, 4> kFrequencies{{
    {Frequency::daily, "DAILY"},
    {Frequency::weekly, "WEEKLY"},
    {Frequency::monthly, "MONTHLY"},
    {Frequency::yearly, "YEARLY"},
}};
constexpr raw::RawTable<Weekday, 7> kWeekdays{{
    {Weekday::mo, "MO"},
    {Weekday::tu, "TU"},
    {Weekday::we, "WE"},
    {Weekday::th, "TH"},
    {Weekday::fr, "FR"},
    {Weekday::sa, "SA"},
    {Weekday::su, "SU"},
}};

Instant fromMilliseconds(std::int64_t ms) {
    return Instant{static_cast<double>(ms) / 1000.0};
}

// Milliseconds rounded half away from zero; nothing when they do not fit 64 bits.
std::optional<std::int64_t> toMilliseconds(Instant t) {
    // Most millisecond values have no exact form in seconds, 1001 ms being 1.001 s, so the product
    // may be slightly off a whole number. Rounding restores it where truncating could lose a
    // millisecond.
    const double ms = std::round(t.secondsSince1970 * 1000.0);
    // 2^63 is exact in a double; every double below it converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    // NaN passes both comparisons, so it needs the isfinite test. The lower bound is allowed
    // because -2^63 is itself a valid 64-bit value.
    if (!std::isfinite(ms) || ms >= kLimit || ms < -kLimit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(ms);
}

// Checks before casting, because a bare cast would wrap: 4294967297 (2^32 + 1) would silently
// become 1.
std::optional<std::int32_t> narrow(qint64 v) {
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

}  // namespace

QString toText(Frequency v) {
    return raw::rawOf(kFrequencies, v);
}
QString toText(Weekday v) {
    return raw::rawOf(kWeekdays, v);
}
std::optional<Frequency> recurrenceFrequencyFromText(const QString& text) {
    return raw::fromRaw(kFrequencies, text);
}
std::optional<Weekday> recurrenceWeekdayFromText(const QString& text) {
    return raw::fromRaw(kWeekdays, text);
}

// The cast relies on Weekday being declared from mo = 0 to su = 6, so reordering the cases would
// break it. Sunday, 1, gives 6 (su); Monday, 2, gives 7 % 7 = 0 (mo); Saturday, 7, gives 12 % 7 =
// 5 (sa).
std::optional<Weekday> recurrenceWeekdayFromCalendar(int calendarWeekday) {
    if (calendarWeekday < 1 || calendarWeekday > 7) {
        return std::nullopt;
    }
    // Sunday is 1 in the calendar's numbering and last in ours.
    return static_cast<Weekday>((calendarWeekday + 5) % 7);
}

std::optional<RecurrenceRule> RecurrenceRule::fromComponents(
    const corvanta_core::RecurrenceComponents& components) {
    const auto frequency =
        recurrenceFrequencyFromText(QString::fromStdString(components.frequency));
    if (!frequency) {
        return std::nullopt;
    }
    RecurrenceRule rule;
    rule.frequency = *frequency;
    for (const std::string& code : components.byday) {
        if (const auto day = recurrenceWeekdayFromText(QString::fromStdString(code))) {
            rule.byday.insert(*day);
        }
    }
    rule.interval = components.interval >= 2 ? components.interval : 1;
    rule.count = components.count;
    if (components.until_epoch_ms) {
        rule.until = fromMilliseconds(*components.until_epoch_ms);
    }
    // Equal millisecond values divide to the same double, so repeated dates collapse into one
    // entry.
    for (const std::int64_t ms : components.exdates_epoch_ms) {
        rule.exdates.insert(fromMilliseconds(ms));
    }
    return rule;
}

// The checks run in the order interval, count, until, exdates, and only the first failure is
// reported: a rule with both a bad interval and a bad end date yields RangeError::interval.
std::expected<corvanta_core::RecurrenceComponents, RecurrenceRule::RangeError>
RecurrenceRule::coreComponents() const {
    corvanta_core::RecurrenceComponents out;
    out.frequency = toText(frequency).toStdString();
    const auto narrowInterval = narrow(interval);
    if (!narrowInterval) {
        return std::unexpected(RangeError::interval);
    }
    out.interval = *narrowInterval;
    for (const Weekday day : byday) {
        out.byday.push_back(toText(day).toStdString());
    }
    if (count) {
        const auto narrowCount = narrow(*count);
        if (!narrowCount) {
            return std::unexpected(RangeError::count);
        }
        out.count = *narrowCount;
    }
    if (until) {
        // The rule does have an end date here, so an empty result can only mean that it does not
        // fit.
        out.until_epoch_ms = toMilliseconds(*until);
        if (!out.until_epoch_ms) {
            return std::unexpected(RangeError::date);
        }
    }
    for (const Instant t : exdates) {
        const auto ms = toMilliseconds(t);
        if (!ms) {
            return std::unexpected(RangeError::date);
        }
        out.exdates_epoch_ms.push_back(*ms);
    }
    return out;
}

}  // namespace corvanta::desktop
