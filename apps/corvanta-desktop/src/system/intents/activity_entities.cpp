/*
 * Finds the activities a user can snooze and puts snooze choices and wake times into words. Every
 * lookup passes through isSnoozableActivity(), so events and finished tasks do not appear in a
 * result. Searches work on the activities themselves and are turned into entities, an identifier
 * with a title, at the end. The functions keep no state and read only the lists, calendar and
 * locale they are given.
 */
#include "system/intents/activity_entities.hpp"

#include <QCollator>
#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "models/uuid_text.hpp"
#include "records/activity_item.hpp"
#include "system/intents/today_agenda.hpp"

namespace corvanta::desktop {

// Only an empty title is replaced; one made of spaces is returned as it is.
QString ActivityEntity::displayTitle() const {
    return title.isEmpty() ? QStringLiteral("Untitled task") : title;
}

ActivityEntity ActivityEntity::of(const Activity& activity) {
    // The upper-case form is also what entities() compares, so an identifier taken from here can
    // be looked up again.
    return {uuidUpper(activity.id), activity.title};
}

bool isSnoozableActivity(const Activity& a) {
    using S = Activity::Status;
    return a.type != Activity::ActivityType::event && a.status != S::completed &&
           a.status != S::cancelled && a.status != S::deleted;
}

namespace ActivityEntityQuery {

namespace {

QList<ActivityEntity> entitiesOf(const QList<Activity>& activities) {
    QList<ActivityEntity> out;
    out.reserve(activities.size());
    for (const Activity& a : activities) {
        out.append(ActivityEntity::of(a));
    }
    return out;
}

// Keeps the order of the input; a limit of zero or less gives an empty list.
QList<Activity> firstSnoozable(const QList<Activity>& activities, qsizetype limit) {
    QList<Activity> out;
    for (const Activity& a : activities) {
        if (out.size() >= limit) {
            break;
        }
        if (isSnoozableActivity(a)) {
            out.append(a);
        }
    }
    return out;
}

}  // namespace

// Results follow the order of `activities`, not of `ids`. Repeated identifiers count once, while
// unknown ones and those no longer snoozable are left out silently. An identifier in lower case
// does not match.
QList<ActivityEntity> entities(const QStringList& ids, const QList<Activity>& activities) {
    const QSet<QString> wanted(ids.begin(), ids.end());
    QList<ActivityEntity> out;
    for (const Activity& a : activities) {
        if (isSnoozableActivity(a) && wanted.contains(uuidUpper(a.id))) {
            out.append(ActivityEntity::of(a));
        }
    }
    return out;
}

QList<ActivityEntity> suggestedEntities(const QList<Activity>& activities) {
    return entitiesOf(firstSnoozable(activities, kSuggestionLimit));
}

QList<Activity> search(const QString& text, const QList<Activity>& activities, qsizetype limit,
                       const QLocale& locale) {
    const QString needle = foldedStepKey(text).trimmed();
    // With nothing to search for, the first snoozable activities are offered in their given order.
    if (needle.isEmpty()) {
        return firstSnoozable(activities, limit);
    }
    struct Match {
        int score;
        // Points into the caller's list, which stays untouched during the search; only the matches
        // returned are copied.
        const Activity* activity;
    };
    QList<Match> matches;
    for (const Activity& a : activities) {
        if (!isSnoozableActivity(a)) {
            continue;
        }
        const qsizetype at = foldedStepKey(a.title).trimmed().indexOf(needle);
        if (at >= 0) {
            // A title that starts with the text ranks before one that merely contains it: for
            // "ann", "ann's form" scores 0 and "call ann" scores 1.
            matches.append({at == 0 ? 0 : 1, &a});
        }
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Score first, then title by the locale's rules; being stable, the sort leaves equal titles in
    // input order. The limit is applied afterwards, so it cuts off the lowest ranked.
    std::stable_sort(matches.begin(), matches.end(), [&](const Match& x, const Match& y) {
        if (x.score != y.score) {
            return x.score < y.score;
        }
        return collator.compare(x.activity->title, y.activity->title) < 0;
    });
    QList<Activity> out;
    for (const Match& m : matches) {
        if (out.size() >= limit) {
            break;
        }
        out.append(*m.activity);
    }
    return out;
}

QList<ActivityEntity> entities(const QString& matching, const QList<Activity>& activities,
                               const QLocale& locale) {
    return entitiesOf(search(matching, activities, kSearchLimit, locale));
}

}  // namespace ActivityEntityQuery

// The names must stay distinct, because snoozeDurationFromRawValue() finds an option by comparing
// them.
QString snoozeDurationRawValue(SnoozeDurationOption option) {
    switch (option) {
        case SnoozeDurationOption::laterToday:
            return QStringLiteral("laterToday");
        case SnoozeDurationOption::tomorrow:
            return QStringLiteral("tomorrow");
        case SnoozeDurationOption::thisWeekend:
            return QStringLiteral("thisWeekend");
        case SnoozeDurationOption::nextWeek:
            return QStringLiteral("nextWeek");
    }
    return {};
}

// The match is exact and respects case: "tomorrow" is found, "Tomorrow" gives nullopt.
std::optional<SnoozeDurationOption> snoozeDurationFromRawValue(const QString& raw) {
    for (const SnoozeDurationOption option : kAllSnoozeDurationOptions) {
        if (snoozeDurationRawValue(option) == raw) {
            return option;
        }
    }
    return std::nullopt;
}

SnoozePreset snoozePresetOf(SnoozeDurationOption option) {
    switch (option) {
        case SnoozeDurationOption::laterToday:
            return SnoozePreset::laterToday;
        case SnoozeDurationOption::tomorrow:
            return SnoozePreset::tomorrow;
        case SnoozeDurationOption::thisWeekend:
            return SnoozePreset::thisWeekend;
        case SnoozeDurationOption::nextWeek:
            return SnoozePreset::nextWeek;
    }
    // Reached only by a value outside the enumeration.
    return SnoozePreset::tomorrow;
}

QString snoozeWakePhrase(Instant wake, Instant now, const Calendar& calendar,
                         const QLocale& locale) {
    const auto from = calendar.date(now);
    const auto to = calendar.date(wake);
    // Counts calendar days, not spans of 24 hours: from Monday 23:00 to Tuesday 08:00 is one day,
    // so "tomorrow".
    const std::optional<qint64> days = from && to ? std::optional(from->daysTo(*to)) : std::nullopt;
    QString day;
    // A wake time in the past, or a date the calendar cannot give, also reads "today".
    if (!days || *days < 1) {
        day = QStringLiteral("today");
    } else if (*days == 1) {
        day = QStringLiteral("tomorrow");
    } else {
        // Rounded rather than cut off, so that a floating-point error just below a whole
        // millisecond does not move the time back.
        const auto ms = static_cast<qint64>(std::llround(wake.secondsSince1970 * 1000.0));
        const QDate local = QDateTime::fromMSecsSinceEpoch(ms, calendar.timeZone).date();
        // Weekday names are clear for up to 6 days; on day 7 the name would be today's own, so
        // month and day are shown instead.
        day = locale.toString(local, *days <= 6 ? QStringLiteral("dddd") : QStringLiteral("MMM d"));
    }
    return day + QStringLiteral(" at ") + intentClockText(wake, calendar, locale);
}

}  // namespace corvanta::desktop
