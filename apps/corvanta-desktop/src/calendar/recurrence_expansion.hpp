#pragma once

#include <QList>
#include <corvanta/recurrence.hpp>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/calendar_event.hpp"
#include "models/instant.hpp"
#include "store/date_interval.hpp"

namespace corvanta::desktop {

// Turns repeating series into what the calendar shows in a window: every occurrence of every
// series master that starts in the window, less the dates an instance delivered by the
// provider already stands for. Pure functions of their arguments; safe on any thread.
//
// A master is an activity with a rule and no series reference; an instance names its series
// in `recurringEventId` and the date it replaces in `originalStartTime`. Series step in their
// own zone: the master's `timezone` when it is a known IANA id, else the calendar's; all-day
// masters always step in the calendar's zone. A window here holds the starts in
// [start, end): an occurrence starting exactly at its end is not in it.
namespace CalendarRecurrenceExpansion {

struct Occurrence {
    CalendarEvent event;
    // The series master, unchanged; shared by every occurrence of its series.
    std::shared_ptr<const Activity> baseActivity;
};

// The activities that take part in expansion, in input order: open event masters and
// instances of any status except deleted (a cancelled instance still removes its date), that
// are timed calendar items and not reminders.
[[nodiscard]] QList<Activity> recurringCandidates(const QList<Activity>& activities);

// The occurrences of the masters among `activities` that start in the window, master by master
// in input order, each ascending. Instances only suppress.
[[nodiscard]] QList<Occurrence> occurrences(const QList<Activity>& activities, DateInterval window,
                                            const Calendar& calendar);

// The same occurrences, their events appended to `events` in place; the result holds each
// appended event's series master, in the same order. Spares the copy of every event that
// joining a list of occurrences to other events takes.
QList<std::shared_ptr<const Activity>> appendOccurrences(QList<CalendarEvent>& events,
                                                         const QList<Activity>& activities,
                                                         DateInterval window,
                                                         const Calendar& calendar);

// The shown singles and instances (whatever their times), then one copy of a master, its id
// kept, for each of its occurrences in the window.
[[nodiscard]] QList<Activity> expand(DateInterval window, const QList<Activity>& activities,
                                     const Calendar& calendar);

// Whether a series steps by its rule text as the provider reads it (a series on a provider's
// calendar, whether or not the provider's id for it has arrived, or a rule with parts the
// application's own rules do not hold) rather than by the parts the application's own rules
// keep. `parsed` is the text's reading.
[[nodiscard]] bool stepsByRuleText(const Activity& master,
                                   const corvanta_core::RecurrenceComponents& parsed);

// The starts (Unix milliseconds) in [windowStart, windowEnd) of a series that steps by its rule
// text: the series' start and the rule's instants. A text that cannot be read, or asks for what
// the calendar does not expand, gives the series' start alone, when it is in the window.
[[nodiscard]] std::vector<std::int64_t> ruleTextStarts(const QString& ruleText,
                                                       std::int64_t seriesStart,
                                                       std::int64_t windowStart,
                                                       std::int64_t windowEnd,
                                                       std::string_view zone);

// The id of one occurrence: the master's first 8 bytes, then 8 bytes of an HMAC-SHA256 keyed
// with a key drawn once per run over the master's id and the start. Never persist it.
[[nodiscard]] QUuid occurrenceId(const Activity& master, Instant start);
// The same under a key of one's own instead of the run's; for checking the keyed digest.
[[nodiscard]] QUuid occurrenceId(const QUuid& masterId, Instant start, const QByteArray& key);

// Empties the ids this run keeps for occurrences handed out before, so that the next expansion
// computes each id as the first one of the run does. The ids themselves do not change.
void forgetHandedOutIds();

}  // namespace CalendarRecurrenceExpansion

}  // namespace corvanta::desktop
