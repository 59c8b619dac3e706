#pragma once

#include <QString>
#include <array>
#include <corvanta/scheduling_metadata.hpp>
#include <optional>

#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// Whether and by whom a task or reminder is meant to be scheduled.
enum class SchedulingType { unscheduled, scheduled, autoScheduled };
// The coarse time a task or reminder is due in.
enum class Timeframe { today, tomorrow, thisWeek, nextWeek, thisMonth, someday, custom };

inline constexpr std::array kAllSchedulingTypes{
    SchedulingType::unscheduled, SchedulingType::scheduled, SchedulingType::autoScheduled};
inline constexpr std::array kAllTimeframes{
    Timeframe::today,     Timeframe::tomorrow, Timeframe::thisWeek, Timeframe::nextWeek,
    Timeframe::thisMonth, Timeframe::someday,  Timeframe::custom};

// "unscheduled", "scheduled", "auto-scheduled".
QString toText(SchedulingType v);
// "today", "tomorrow", "this-week", "next-week", "this-month", "someday", "custom".
QString toText(Timeframe v);
// Exact, case-sensitive raw values; any other text (also "Today" or "autoScheduled") is none.
std::optional<SchedulingType> schedulingTypeFromText(const QString& text);
std::optional<Timeframe> timeframeFromText(const QString& text);

// The scheduling intent kept in the block at the end of an activity's description. The block
// is read and written only by the core; this is the application's value of it.
struct SchedulingMetadata {
    std::optional<SchedulingType> schedulingType;
    std::optional<Timeframe> timeframe;
    std::optional<Instant> dueDate;
    // True when the activity's stored start and end are a slot the scheduler assigned; false
    // when they only hold a placeholder.
    bool scheduledSlotAssigned = false;

    // Unscheduled, someday, no due date, no slot: what undated new tasks and reminders carry.
    static const SchedulingMetadata& someday();

    // An unrecognised type or timeframe text is an absent field; milliseconds become seconds
    // in floating point, so they survive.
    static SchedulingMetadata fromCore(const corvanta_core::ActivitySchedulingMetadata& record);
    // The due date in milliseconds, rounded half away from zero. A due date whose
    // milliseconds do not fit 64 bits (or that is not finite) is left out.
    [[nodiscard]] corvanta_core::ActivitySchedulingMetadata coreMetadata() const;

    [[nodiscard]] bool isEmpty() const { return !schedulingType && !timeframe && !dueDate; }

    friend bool operator==(const SchedulingMetadata&, const SchedulingMetadata&) = default;
};

// The due date a chosen timeframe stands for, from `now` in `calendar`: 17:00 of today,
// tomorrow, the coming Friday, the Friday after it or the month's last day; none for someday;
// the custom date, else `now` plus one day, for custom.
std::optional<Instant> timeframeDueDate(Timeframe timeframe, Instant now, const Calendar& calendar,
                                        std::optional<Instant> customDate = std::nullopt);

// The timeframe a due date falls in, seen from `now`: past days count as today; the week
// rules come before the month rule; never someday.
Timeframe inferredTimeframe(Instant dueDate, Instant now, const Calendar& calendar);

}  // namespace corvanta::desktop
