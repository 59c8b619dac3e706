/*
 * Converts scheduling metadata to and from the core's record, and maps between named timeframes
 * and due dates. timeframeDueDate() picks an instant for a timeframe, mostly 17:00 on some local
 * day, while inferredTimeframe() tests ranges from near to far and takes the first that fits. Both
 * are given the current time and the calendar, so the result depends on the arguments alone. They
 * are not exact inverses: on a Friday, a date made for this week reads back as today.
 */
#include "models/calendar/scheduling_metadata.hpp"

#include <cmath>
#include <utility>

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

using raw::fromRaw;
using raw::rawOf;
using raw::RawTable;

constexpr RawTable<SchedulingType, 3> kTypes{{
    {SchedulingType::unscheduled, "unscheduled"},
    {SchedulingType::scheduled, "scheduled"},
    {SchedulingType::autoScheduled, "auto-scheduled"},
}};
constexpr RawTable<Timeframe, 7> kTimeframes{{
    {Timeframe::today, "today"},
    {Timeframe::tomorrow, "tomorrow"},
    {Timeframe::thisWeek, "this-week"},
    {Timeframe::nextWeek, "next-week"},
    {Timeframe::thisMonth, "this-month"},
    {Timeframe::someday, "someday"},
    {Timeframe::custom, "custom"},
}};

const QTime kFivePm(17, 0, 0);

}  // namespace

QString toText(SchedulingType v) {
    return rawOf(kTypes, v);
}
QString toText(Timeframe v) {
    return rawOf(kTimeframes, v);
}
std::optional<SchedulingType> schedulingTypeFromText(const QString& text) {
    return fromRaw(kTypes, text);
}
std::optional<Timeframe> timeframeFromText(const QString& text) {
    return fromRaw(kTimeframes, text);
}

const SchedulingMetadata& SchedulingMetadata::someday() {
    static const SchedulingMetadata value{SchedulingType::unscheduled, Timeframe::someday,
                                          std::nullopt, false};
    return value;
}

// A text outside the tables leaves its field empty, just like a missing one, and does not fail the
// whole record.
SchedulingMetadata SchedulingMetadata::fromCore(
    const corvanta_core::ActivitySchedulingMetadata& record) {
    SchedulingMetadata m;
    if (record.scheduling_type) {
        m.schedulingType = schedulingTypeFromText(QString::fromStdString(*record.scheduling_type));
    }
    if (record.timeframe) {
        m.timeframe = timeframeFromText(QString::fromStdString(*record.timeframe));
    }
    if (record.due_date_epoch_ms) {
        m.dueDate = Instant{static_cast<double>(*record.due_date_epoch_ms) / 1000.0};
    }
    m.scheduledSlotAssigned = record.scheduled_slot_assigned;
    return m;
}

corvanta_core::ActivitySchedulingMetadata SchedulingMetadata::coreMetadata() const {
    corvanta_core::ActivitySchedulingMetadata record;
    if (schedulingType) {
        record.scheduling_type = toText(*schedulingType).toStdString();
    }
    if (timeframe) {
        record.timeframe = toText(*timeframe).toStdString();
    }
    if (dueDate) {
        // std::round rounds halves away from zero. 2^63 is exact as a double; anything at or
        // beyond it does not fit.
        const double ms = std::round(dueDate->secondsSince1970 * 1000.0);
        constexpr double kLimit = 9223372036854775808.0;
        // A due date that does not fit is left out and the rest is still written, unlike
        // RecurrenceRule::coreComponents(), which returns an error.
        if (std::isfinite(ms) && ms >= -kLimit && ms < kLimit) {
            record.due_date_epoch_ms = static_cast<std::int64_t>(ms);
        }
    }
    record.scheduled_slot_assigned = scheduledSlotAssigned;
    return record;
}

std::optional<Instant> timeframeDueDate(Timeframe timeframe, Instant now, const Calendar& calendar,
                                        std::optional<Instant> customDate) {
    const std::optional<QDate> today = calendar.date(now);
    std::optional<Instant> base;
    if (today) {
        base = calendar.instant(*today, kFivePm);
    }
    // Guarantees that base holds a value for the dereferences below. If now has no date,
    // addingDays() then gives none for the same reason.
    if (!base) {
        base = now;
    }
    // Days from today to the coming Friday (weekday 6): 0 on a Friday, 6 on a Saturday.
    const int toFriday = ((13 - calendar.weekday(now)) % 7 + 7) % 7;
    switch (timeframe) {
        case Timeframe::today:
            return base;
        case Timeframe::tomorrow:
            return calendar.addingDays(*base, 1);
        // On a Wednesday (4), toFriday is 9 % 7 = 2, so this gives Friday at 17:00, and next
        // week's case gives the Friday 9 days ahead.
        case Timeframe::thisWeek:
            return calendar.addingDays(*base, toFriday);
        case Timeframe::nextWeek:
            return calendar.addingDays(*base, toFriday + 7);
        case Timeframe::thisMonth: {
            if (!today) {
                return now;
            }
            const QDate last(today->year(), today->month(), today->daysInMonth());
            return calendar.instant(last, kFivePm);
        }
        case Timeframe::someday:
            return std::nullopt;
        case Timeframe::custom:
            if (customDate) {
                return customDate;
            }
            // Counts from now and not from base, so the time of day is the current one instead of
            // 17:00.
            return calendar.addingDays(now, 1);
    }
    return std::nullopt;
}

// The order of the tests decides the answer, since the ranges overlap: tomorrow is often also in
// this week and this month. Each test needs both dates to exist, so an instant without a date
// falls through to custom. Someday is never returned.
Timeframe inferredTimeframe(Instant dueDate, Instant now, const Calendar& calendar) {
    const auto dueDay = calendar.startOfDay(dueDate);
    const auto today = calendar.startOfDay(now);
    // The comparison includes earlier days, so an overdue date counts as today.
    if (dueDay && today && *dueDay <= *today) {
        return Timeframe::today;
    }
    if (today) {
        if (const auto tomorrow = calendar.addingDays(*today, 1);
            tomorrow && calendar.isSameDay(dueDate, *tomorrow)) {
            return Timeframe::tomorrow;
        }
    }
    const auto dueWeek = calendar.startOfWeek(dueDate);
    // Two empty optionals compare equal, so dueWeek must be known to hold a date first.
    if (dueWeek && dueWeek == calendar.startOfWeek(now)) {
        return Timeframe::thisWeek;
    }
    // Seven days on from any weekday falls in the following week, so no week arithmetic is needed,
    // even across a year end.
    if (const auto weekLater = calendar.addingDays(now, 7);
        weekLater && dueWeek && dueWeek == calendar.startOfWeek(*weekLater)) {
        return Timeframe::nextWeek;
    }
    const auto dueOn = calendar.date(dueDate);
    const auto nowDate = calendar.date(now);
    // The year is compared too, or a date in the same month of another year would match.
    if (dueOn && nowDate && dueOn->year() == nowDate->year() &&
        dueOn->month() == nowDate->month()) {
        return Timeframe::thisMonth;
    }
    return Timeframe::custom;
}

}  // namespace corvanta::desktop
