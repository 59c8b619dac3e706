#pragma once

// Quick add: one line of free text read by the core's quick-add parser into a proposed task or
// event, and the activity built from it and saved. The palette's capture rows and the intents'
// quick add are the callers; both steps take the same reference instant.

#include <QList>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/calendar/recurrence_rule.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

struct QuickAddParseResult {
    enum class Intent { task, event };

    // As the parser left it (not trimmed).
    QString title;
    Intent intent = Intent::task;
    std::optional<Instant> start;
    std::optional<Instant> end;
    std::optional<QString> location;
    std::optional<QString> conferenceUrl;
    std::optional<RecurrenceRule> recurrence;
    // The same rule as RRULE text, as the parser wrote it: what the activity stores. It holds
    // what `recurrence` cannot (a weekday of the month, "BYDAY=2TU"); without it the activity
    // stores `recurrence` printed.
    std::optional<QString> recurrenceRule;
    QStringList tags;
    QList<Attendee> attendees;
    // A clock time was found, not only a day.
    bool hasExplicitTime = false;
    // The parser asks for a model-assisted reading (a vague date phrase without a start).
    bool needsAIAssist = false;

    // The text read against `now` in the calendar's zone (its offset at `now`); a date and time
    // it reads keeps that wall time in the zone, across a clock change too. Never fails.
    static QuickAddParseResult parse(const QString& text, Instant now,
                                     const Calendar& calendar = Calendar::current());

    friend bool operator==(const QuickAddParseResult&, const QuickAddParseResult&) = default;
};

// Why a quick add saved nothing.
struct QuickAddError {
    enum class Kind {
        // The trimmed title is empty.
        emptyTitle,
        // The account database did not store the activity.
        saveFailed,
    };
    Kind kind = Kind::emptyTitle;

    // "Please enter a title", or the save failure's sentence.
    [[nodiscard]] QString description() const;

    friend bool operator==(const QuickAddError&, const QuickAddError&) = default;
};

// Writes the activity; `stored` hears, once and later or at once, whether the stored row is
// there.
using QuickAddSave = std::function<void(const Activity&, std::function<void(bool stored)>)>;
// What a quick add came to: the saved activity, or why nothing was saved.
using QuickAddDone = std::function<void(std::expected<Activity, QuickAddError>)>;

// The activity of the parse with every other field at its default, a task's scheduling intent
// embedded, saved through `save`; `done` hears the outcome once the save answers. Fails with
// `emptyTitle` (nothing saved, answered at once) for a blank title and with `saveFailed` when
// the write did not land, so a caller never reports a capture that is not stored.
void makeQuickAddActivity(const QuickAddParseResult& parse, const QuickAddSave& save, Instant now,
                          const Calendar& calendar, QuickAddDone done);

// The activity `makeQuickAddActivity` would save, without saving it; a blank title is none.
[[nodiscard]] std::optional<Activity> buildQuickAddActivity(const QuickAddParseResult& parse,
                                                            Instant now, const Calendar& calendar);

}  // namespace corvanta::desktop
