#include "activities/activity_row.hpp"

#include "models/calendar/recurrence_rule.hpp"
#include "ui/date_formats.hpp"

#include <corvanta/recurrence.hpp>

namespace corvanta::desktop {

QString ActivityRowPresenter::relativeDayLabel(Instant date, Instant now,
                                               const Calendar& calendar) {
    const auto today = calendar.date(now);
    const auto day = calendar.date(date);
    if (!today || !day) {
        return QStringLiteral("Today");
    }
    const qint64 n = today->daysTo(*day);
    if (n == 0) {
        return QStringLiteral("Today");
    }
    if (n == -1) {
        return QStringLiteral("Yesterday");
    }
    if (n == 1) {
        return QStringLiteral("Tomorrow");
    }
    if (n >= 2 && n <= 6) {
        return formatDate(DateText::weekday, date);
    }
    if (n >= -6 && n <= -2) {
        return QStringLiteral("Last ") + formatDate(DateText::weekday, date);
    }
    return formatDate(DateText::mediumDate, date);
}

QString ActivityRowPresenter::allDayLabel(const Activity& activity, Instant now,
                                          const Calendar& calendar) {
    const Instant today = calendar.startOfDay(now).value_or(now);
    const Instant start = calendar.startOfDay(activity.startTime).value_or(activity.startTime);
    const Instant end = calendar.startOfDay(activity.endTime).value_or(activity.endTime);
    const bool coversToday = start.secondsSince1970 <= today.secondsSince1970 &&
                             end.secondsSince1970 >= today.secondsSince1970;
    return relativeDayLabel(coversToday ? today : start, now, calendar) +
           QStringLiteral(", All Day");
}

QString ActivityRowPresenter::scheduleText(const Activity& activity, Instant now,
                                           const Calendar& calendar) {
    if (activity.type == Activity::ActivityType::reminder) {
        if (const auto day = activity.reminderDate(calendar)) {
            return relativeDayLabel(*day, now, calendar) +
                   QStringLiteral(" \u00B7 All-day reminder");
        }
    }
    if (activity.isSomeday()) {
        return QStringLiteral("Someday");
    }
    if (activity.isAllDay) {
        return allDayLabel(activity, now, calendar);
    }
    return relativeDayLabel(activity.startTime, now, calendar) + QStringLiteral(", ") +
           formatDate(DateText::shortTime, activity.startTime) + QStringLiteral(" - ") +
           formatDate(DateText::shortTime, activity.endTime);
}

bool ActivityRowPresenter::showsNowMarker(const Activity& activity, Instant now) {
    return activity.isTimedCalendarItem() && !activity.isAllDay &&
           activity.startTime.secondsSince1970 <= now.secondsSince1970 &&
           activity.endTime.secondsSince1970 >= now.secondsSince1970;
}

QString ActivityRowPresenter::listRelativeDayLabel(Instant date, Instant now,
                                                   const Calendar& calendar) {
    const auto today = calendar.date(now);
    const auto day = calendar.date(date);
    if (!today || !day) {
        return QStringLiteral("Today");
    }
    const qint64 n = today->daysTo(*day);
    if (n >= 2 && n <= 6) {
        return formatDate(DateText::weekday, date);
    }
    if (n >= -1 && n <= 1) {
        return relativeDayLabel(date, now, calendar);
    }
    return formatDate(DateText::mediumDate, date);
}

QString ActivityRowPresenter::listScheduleText(const Activity& activity, Instant now,
                                               const Calendar& calendar) {
    if (activity.type == Activity::ActivityType::reminder) {
        if (const auto day = activity.reminderDate(calendar)) {
            return listRelativeDayLabel(*day, now, calendar) +
                   QStringLiteral(" \u00B7 All-day reminder");
        }
        return QStringLiteral("Someday");
    }
    if (activity.isUnscheduled()) {
        return QStringLiteral("Someday");
    }
    return listRelativeDayLabel(activity.startTime, now, calendar) + QStringLiteral(", ") +
           formatDate(DateText::shortTime, activity.startTime) + QStringLiteral(" - ") +
           formatDate(DateText::shortTime, activity.endTime);
}

bool ActivityRowPresenter::listShowsNowMarker(const Activity& activity, Instant now) {
    return activity.isTimedCalendarItem() &&
           activity.startTime.secondsSince1970 <= now.secondsSince1970 &&
           activity.endTime.secondsSince1970 >= now.secondsSince1970;
}

bool ActivityRowPresenter::isOverdue(const Activity& activity, Instant now,
                                     const Calendar& calendar) {
    if (activity.type != Activity::ActivityType::task) {
        return false;
    }
    const auto deadline = activity.overdueDeadline(calendar);
    return deadline && deadline->secondsSince1970 < now.secondsSince1970;
}

std::optional<QString> ActivityRowPresenter::recurrenceText(const Activity& activity) {
    if (!activity.recurrenceRule || activity.recurrenceRule->isEmpty()) {
        return std::nullopt;
    }
    const std::string text = activity.recurrenceRule->toStdString();
    const auto components = corvanta_core::parse_recurrence_rule(text);
    // A series the calendar shows by its text (one on a provider's calendar, linked or not yet)
    // says so when that text cannot be expanded: the calendar then shows its first event alone.
    if (!components || !components->dropped_components.empty() || activity.channelId ||
        activity.providerEventId()) {
        if (auto checked = corvanta_core::check_recurrence_text(text); !checked) {
            return QString::fromStdString(checked.error().display());
        }
    }
    if (!components) {
        return std::nullopt;
    }
    const auto rule = RecurrenceRule::fromComponents(*components);
    if (!rule) {
        return std::nullopt;
    }
    const auto core = rule->coreComponents();
    if (!core) {
        return std::nullopt;
    }
    QString phrase = QString::fromStdString(corvanta_core::recurrence_human_readable(*core));
    if (phrase.startsWith(QLatin1String("Every "))) {
        phrase.remove(0, 6);
        if (!phrase.isEmpty()) {
            phrase[0] = phrase[0].toUpper();
        }
    }
    return phrase;
}

QString ActivityRowPresenter::messageCountText(qint64 count) {
    return QStringLiteral("\u2022 %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
}

ActivityRowState ActivityRowPresenter::state(const Activity& activity,
                                             std::optional<qint64> messageCount, qint64 itemCount,
                                             qint64 completedItemCount, bool generating,
                                             Instant now, const Calendar& calendar) {
    ActivityRowState s;
    s.title = activity.title;
    if (activity.type == Activity::ActivityType::event) {
        s.leading = activity.source ? ActivityRowState::Leading::sourceLogo
                                    : ActivityRowState::Leading::calendarSymbol;
    }
    s.checked = activity.effectiveStatus() == Activity::Status::completed;
    s.checkSymbol =
        s.checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("checkmark.circle");
    s.checkHelp = s.checked ? QStringLiteral("Complete") : QStringLiteral("Mark complete");
    s.generating = generating;
    if (!generating) {
        if (activity.status == Activity::Status::working) {
            s.statusSymbol = QStringLiteral("circle.fill");
        } else if (activity.status == Activity::Status::pending) {
            s.statusSymbol = QStringLiteral("clock.fill");
        }
    }
    s.overdue = isOverdue(activity, now, calendar);
    s.recurrenceText = recurrenceText(activity).value_or(QString());
    s.scheduleText = scheduleText(activity, now, calendar);
    s.nowMarker = showsNowMarker(activity, now);
    if (messageCount) {
        s.messageCountText = messageCountText(*messageCount);
    }
    s.progress = activity.progressIndicators(now, itemCount, completedItemCount);
    s.color = activity.displayColor();
    return s;
}

ActivityRowState ActivityRowPresenter::listState(const Activity& activity, qint64 itemCount,
                                                 qint64 completedItemCount, bool generating,
                                                 Instant now, const Calendar& calendar) {
    ActivityRowState s =
        state(activity, std::nullopt, itemCount, completedItemCount, generating, now, calendar);
    s.scheduleText = listScheduleText(activity, now, calendar);
    s.nowMarker = listShowsNowMarker(activity, now);
    return s;
}

std::optional<Activity> ActivityRowPresenter::reopened(const Activity& activity) {
    if (activity.effectiveStatus() != Activity::Status::completed) {
        return std::nullopt;
    }
    Activity copy = activity;
    copy.status = Activity::Status::ready;
    return copy;
}

void ActivityRowPresenter::applyCheckCircle(
    const Activity& activity, const std::function<void(const Activity&)>& save,
    const std::function<void(const Activity&, Instant)>& complete, Instant now) {
    if (const auto reopenedCopy = reopened(activity)) {
        if (save) {
            save(*reopenedCopy);
        }
    } else if (complete) {
        complete(activity, now);
    }
}

}  // namespace corvanta::desktop
