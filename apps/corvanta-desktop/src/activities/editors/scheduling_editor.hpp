#pragma once

#include <QString>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/scheduling_metadata.hpp"

namespace corvanta::desktop {

// The "Scheduling" section of an activity's properties: for an event, all-day, start and end;
// for a task or reminder, the relative schedule (a due date computed from a timeframe), a due
// date picked directly and, for tasks, the duration. Pure functions over the stored activity:
// each edit gives the activity to save, and reads parse the stored scheduling block afresh.
namespace SchedulingEditor {

// "Today", "Tomorrow", "This Week", "Next Week", "This Month", "Someday", "Specific Date...".
[[nodiscard]] QString timeframeLabel(Timeframe timeframe);

// What the schedule menu shows: someday without a due date, custom when chosen so, else what
// the due date implies (a past one reads today).
[[nodiscard]] Timeframe timeframeSelection(const Activity& activity, Instant now,
                                           const Calendar& calendar);
// The block rewritten for the timeframe: its due date recomputed from now (also when the same
// timeframe is chosen again), someday unscheduled and without a due date.
[[nodiscard]] Activity chooseTimeframe(const Activity& activity, Timeframe timeframe, Instant now,
                                       const Calendar& calendar);
// The picker's date: the due date, else now.
[[nodiscard]] Instant dueDateSelection(const Activity& activity, Instant now);
[[nodiscard]] Activity pickDueDate(const Activity& activity, Instant dueDate);
[[nodiscard]] std::optional<Instant> dueDate(const Activity& activity);
// Whether the repeat controls show: always for events, with a due date for the others.
[[nodiscard]] bool showsRepeats(const Activity& activity);

// Event times. All-day on: the start's local day, to the next local day; off: times kept.
// None when the value is already stored.
[[nodiscard]] std::optional<Activity> setAllDay(const Activity& activity, bool allDay,
                                                const Calendar& calendar);
// An end at or before the start becomes the start plus one hour.
[[nodiscard]] Activity setStart(const Activity& activity, Instant start);
[[nodiscard]] Activity setEnd(const Activity& activity, Instant end);

// Durations in whole minutes; the presets of the duration menu are `ActivityDurationPreset`.
// The preset minutes matching the stored duration exactly, or none.
[[nodiscard]] std::optional<int> durationPresetMinutes(const Activity& activity);
// The preset's label ("5 min" ... "1 hr", "1.5 hr", ... "8 hr"); empty for minutes no preset has.
[[nodiscard]] QString durationPresetLabel(int minutes);
// The label for a duration no preset matches: "None", "25m", "5h", "1h 40m".
[[nodiscard]] QString customDurationText(std::optional<qint64> minutes);
[[nodiscard]] Activity chooseDuration(const Activity& activity, int minutes);

}  // namespace SchedulingEditor

}  // namespace corvanta::desktop
