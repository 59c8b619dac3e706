/*
 * Turns a typed line into an activity and hands it to a caller-supplied save function. Parsing
 * runs the core parser at the zone's current offset, then re-reads its times in the calendar's
 * zone. Building fills in what the text left out, such as the end, the all-day flag and the
 * scheduling metadata. The last step saves the result and reports the activity or an error through
 * `done`.
 */
#include "records/quick_add.hpp"

#include <QDateTime>
#include <QUuid>
#include <cmath>
#include <corvanta/quick_add.hpp>
#include <corvanta/recurrence.hpp>
#include <string>

namespace corvanta::desktop {

namespace {

// Lengths in seconds for when the text gives no end: 30 minutes for a task, an hour for an event,
// and 24 × 3600 − 1 for an all-day entry whose local day cannot be resolved.
constexpr double kTaskSeconds = 1800.0;
constexpr double kEventSeconds = 3600.0;
constexpr double kAllDayFallbackSeconds = 86399.0;

std::optional<Instant> instantOfMs(const std::optional<std::int64_t>& ms) {
    if (!ms) {
        return std::nullopt;
    }
    // Divides as a double so that fractions survive: 1500 ms becomes 1.5 s.
    return Instant{static_cast<double>(*ms) / 1000.0};
}

std::optional<QString> textOf(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return QString::fromStdString(*text);
}

Attendee attendeeOf(const QString& entry) {
    Attendee a;
    // An `@` anywhere makes the whole entry the email; otherwise the whole entry is the name. The
    // two are never both filled here.
    if (entry.contains(u'@')) {
        a.email = entry;
    } else {
        a.name = entry;
    }
    a.status = QStringLiteral("needs_action");
    return a;
}

// The core reads every local date and time at one offset, the zone's at `now`: a date across a
// clock change ("2027-02-10 14:00" typed in summer) keeps the wall time it was written with in
// the calendar's zone (14:00 there, not 13:00; an all-day date keeps its day).
std::optional<Instant> wallInstantOfMs(const std::optional<std::int64_t>& ms, std::int32_t offset,
                                       const Calendar& calendar) {
    if (!ms) {
        return std::nullopt;
    }
    // Adding the offset and reading the sum as UTC recovers the wall time the core saw. With
    // offset 7200, 14:00 arrives as 12:00 UTC and reads as 14:00 again; if the zone is at 3600 on
    // that date, the calendar then places it at 13:00 UTC.
    const QDateTime wall =
        QDateTime::fromMSecsSinceEpoch(*ms + std::int64_t{offset} * 1000, QTimeZone::utc());
    if (wall.isValid()) {
        if (const std::optional<Instant> at = calendar.instant(wall.date(), wall.time())) {
            return at;
        }
    }
    // When the wall time is invalid or the calendar cannot place it, the core's own instant is
    // kept rather than losing the date.
    return instantOfMs(ms);
}

// 23:59:59 of the start's local day, else a day less one second after the start.
Instant allDayEnd(Instant start, const Calendar& calendar) {
    // Goes through the local date because days differ in length around clock changes: on a 23-hour
    // day, midnight plus 86399 seconds would land at 00:59:59 of the next day.
    if (const std::optional<QDate> day = calendar.date(start)) {
        if (const std::optional<Instant> end = calendar.instant(*day, QTime(23, 59, 59))) {
            return *end;
        }
    }
    return Instant{start.secondsSince1970 + kAllDayFallbackSeconds};
}

}  // namespace

QuickAddParseResult QuickAddParseResult::parse(const QString& text, Instant now,
                                               const Calendar& calendar) {
    const auto nowMs = static_cast<std::int64_t>(std::llround(now.secondsSince1970 * 1000.0));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(nowMs, QTimeZone::utc());
    // The same offset goes to the core and to `wallInstantOfMs`, which undoes it; two different
    // values would shift every parsed time.
    const auto offset = static_cast<std::int32_t>(calendar.timeZone.offsetFromUtc(at));
    const corvanta_core::QuickAddResult core =
        corvanta_core::quick_add_parse(text.toStdString(), nowMs, offset);

    QuickAddParseResult out;
    out.title = QString::fromStdString(core.title);
    // Any intent other than "event" is treated as a task.
    out.intent = core.intent == "event" ? Intent::event : Intent::task;
    out.start = wallInstantOfMs(core.start_epoch_ms, offset, calendar);
    out.end = wallInstantOfMs(core.end_epoch_ms, offset, calendar);
    out.location = textOf(core.location);
    out.conferenceUrl = textOf(core.conference_url);
    if (core.recurrence) {
        out.recurrence = RecurrenceRule::fromComponents(*core.recurrence);
    }
    if (core.recurrence_rule) {
        out.recurrenceRule = QString::fromStdString(*core.recurrence_rule);
    }
    for (const std::string& tag : core.tags) {
        out.tags.append(QString::fromStdString(tag));
    }
    for (const std::string& entry : core.attendees) {
        out.attendees.append(attendeeOf(QString::fromStdString(entry)));
    }
    out.hasExplicitTime = core.has_explicit_time;
    out.needsAIAssist = core.needs_ai_assist;
    return out;
}

QString QuickAddError::description() const {
    switch (kind) {
        case Kind::emptyTitle:
            return QStringLiteral("Please enter a title");
        case Kind::saveFailed:
            return QStringLiteral("The activity could not be saved. Please try again.");
    }
    // Reached only by a value outside the enumerators, since both cases return above.
    return {};
}

std::optional<Activity> buildQuickAddActivity(const QuickAddParseResult& parse, Instant now,
                                              const Calendar& calendar) {
    // A title of white space alone counts as empty; the null result is what `makeQuickAddActivity`
    // reports as `emptyTitle`.
    const QString title = parse.title.trimmed();
    if (title.isEmpty()) {
        return std::nullopt;
    }
    const bool isEvent = parse.intent == QuickAddParseResult::Intent::event;
    const Instant start = parse.start.value_or(now);
    // All-day needs a date without a time. Text with no date at all starts at `now` and is not
    // all-day.
    const bool allDay = parse.start.has_value() && !parse.hasExplicitTime;
    Instant end;
    // A parsed end wins even for all-day entries. Otherwise the default length applies: from
    // 14:00, an event ends at 15:00 and a task at 14:30.
    if (parse.end) {
        end = *parse.end;
    } else if (allDay) {
        end = allDayEnd(start, calendar);
    } else {
        end = Instant{start.secondsSince1970 + (isEvent ? kEventSeconds : kTaskSeconds)};
    }

    Activity a;
    a.id = QUuid::createUuid();
    a.type = isEvent ? Activity::ActivityType::event : Activity::ActivityType::task;
    a.title = title;
    a.startTime = start;
    a.endTime = end;
    a.mode = isEvent ? Activity::Mode::upcoming : Activity::Mode::active;
    a.status = Activity::Status::ready;
    // Tags are stored as text in the description, so "work" and "home" give "#work #home"; without
    // tags the description is left untouched.
    if (!parse.tags.isEmpty()) {
        QStringList marked;
        for (const QString& tag : parse.tags) {
            marked.append(u'#' + tag);
        }
        a.description = marked.join(u' ');
    }
    a.persistedCreatedAt = now;
    a.persistedUpdatedAt = now;
    a.isAllDay = allDay;
    a.location = parse.location;
    // The rule text takes precedence; the structured rule is serialised only when that text is
    // absent or empty. If it has no core components, the activity gets no recurrence.
    if (parse.recurrenceRule && !parse.recurrenceRule->isEmpty()) {
        a.recurrenceRule = parse.recurrenceRule;
    } else if (parse.recurrence) {
        if (const auto components = parse.recurrence->coreComponents()) {
            a.recurrenceRule =
                QString::fromStdString(corvanta_core::recurrence_rule_to_string(*components));
        }
    }
    if (!parse.attendees.isEmpty()) {
        a.attendees = parse.attendees;
    }
    a.conferenceUrl = parse.conferenceUrl;
    a.priorityRaw = Activity::Priority::normal;

    // Only tasks have their scheduling adjusted here. One without a date goes to someday, although
    // its start time was filled with `now` above.
    if (!isEvent) {
        if (!parse.start) {
            a = a.defaultingToSomeday();
        } else {
            // Starts from the activity's current metadata so that fields not set below carry over.
            SchedulingMetadata metadata = a.schedulingMetadata();
            metadata.schedulingType = SchedulingType::scheduled;
            metadata.timeframe = Timeframe::custom;
            metadata.dueDate = start;
            // A date alone gives the task a due date but no assigned slot; "14:00" typed with it
            // assigns one.
            metadata.scheduledSlotAssigned = parse.hasExplicitTime;
            a = a.updatingMetadata(metadata);
        }
    }
    return a;
}

void makeQuickAddActivity(const QuickAddParseResult& parse, const QuickAddSave& save, Instant now,
                          const Calendar& calendar, QuickAddDone done) {
    // The title is checked before `save`, so an empty title is reported even when `save` is unset.
    // Both early failures call `done` before this function returns.
    std::optional<Activity> built = buildQuickAddActivity(parse, now, calendar);
    if (!built) {
        done(std::unexpected(QuickAddError{QuickAddError::Kind::emptyTitle}));
        return;
    }
    if (!save) {
        done(std::unexpected(QuickAddError{QuickAddError::Kind::saveFailed}));
        return;
    }
    const Activity activity = *built;
    // The callback owns its copy of the activity and `done`, so `save` may answer after this
    // function has returned. The caller receives the same activity that was saved, with the same
    // id.
    save(activity, [activity, done = std::move(done)](bool stored) {
        if (!stored) {
            done(std::unexpected(QuickAddError{QuickAddError::Kind::saveFailed}));
            return;
        }
        done(activity);
    });
}

}  // namespace corvanta::desktop
