/*
 * Builds the schedule lines of an activity by choosing a wording from its type, placement and
 * all-day flag, then formatting the instants through ICU in the given locale and calendar zone.
 * The small form functions share one formatting helper and differ in the fields they ask for.
 * Durations are computed from the two instants alone and need neither locale nor zone.
 */
#include "activitydetail/schedule_summary.hpp"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

#include "ui/date_time_text.hpp"

namespace corvanta::desktop {

namespace {

icu::UnicodeString toIcu(const QString& s) {
    // Both string types hold UTF-16, so the units are copied with their count and no conversion.
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int32_t>(s.size())};
}

// `text` is a skeleton unless `fixedPattern`; formatted in the locale and the zone, a time of day
// as timeOfDayText writes it in that locale.
QString format(const ScheduleTexts& texts, const char* text, bool fixedPattern, Instant at) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(texts.locale.toUtf8().constData());
    icu::UnicodeString pattern(text);
    if (!fixedPattern) {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status)) {
            return {};
        }
        // The generator orders the fields for the locale, and j becomes the locale's own hour
        // cycle. A failure here is caught by the status check below.
        pattern = generator->getBestPattern(pattern, status);
    }
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The formatter takes ownership of the zone; without it the default zone would decide the day
    // shown.
    formatter.adoptTimeZone(
        icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(texts.calendar.timeZone.id()))));
    // ICU counts milliseconds since the epoch, Instant seconds.
    return dateTextWithTimeOfDay(formatter, at.secondsSince1970 * 1000.0, QLocale(texts.locale));
}

QString dayForm(const ScheduleTexts& t, Instant at) {
    return format(t, "EEEMMMd", false, at);
}
QString dayAndTimeForm(const ScheduleTexts& t, Instant at) {
    return format(t, "EEEMMMdjmm", false, at);
}
QString rangeEndForm(const ScheduleTexts& t, Instant at) {
    return format(t, "MMMdjmm", false, at);
}

// A task planned flexibly (a someday, timeframe or due-date block) rather than at a slot.
bool hasSchedulingIntent(const Activity& a) {
    return a.type != Activity::ActivityType::event && !a.isTimedCalendarItem();
}

}  // namespace

QString ScheduleTexts::scheduleSummary(const Activity& activity) const {
    // Reminders come first, because one that is no timed calendar item would otherwise read as
    // having no time scheduled.
    if (activity.type == Activity::ActivityType::reminder) {
        const auto day = activity.reminderDate(calendar);
        if (!day) {
            return QStringLiteral("No reminder date");
        }
        return dayForm(*this, *day) + QStringLiteral(" — All-day reminder");
    }
    // Tested before the times are used: a flexible task can still carry a start and an end.
    if (hasSchedulingIntent(activity)) {
        return QStringLiteral("No time scheduled");
    }
    if (activity.isAllDay) {
        return allDayScheduleSummary(activity);
    }
    return scheduledDurationText(activity) + QStringLiteral(": ") +
           rangeEndForm(*this, activity.startTime) + QStringLiteral(" to ") +
           rangeEndForm(*this, activity.endTime);
}

QString ScheduleTexts::allDayScheduleSummary(const Activity& activity) const {
    // Steps back by a calendar day: an end of Jan 12 at midnight gives Jan 11 as the last day. If
    // that fails, the end itself is shown.
    const Instant lastDay = calendar.addingDays(activity.endTime, -1).value_or(activity.endTime);
    QString text = format(*this, "MMM d", true, activity.startTime);
    if (!calendar.isSameDay(activity.startTime, lastDay)) {
        text += QStringLiteral(" to ") + format(*this, "MMM d", true, lastDay);
    }
    return text + QStringLiteral(" — All Day");
}

QString ScheduleTexts::scheduledDurationText(const Activity& activity) {
    const double span = activity.endTime.secondsSince1970 - activity.startTime.secondsSince1970;
    // A non-finite span cannot be cast to an integer, so it counts as 0 and reads 0m.
    const qint64 seconds = std::isfinite(span) ? static_cast<qint64>(std::trunc(span)) : 0;
    const qint64 minutes = std::max<qint64>(0, seconds / 60);
    if (minutes < 60) {
        return QStringLiteral("%1m").arg(minutes);
    }
    if (minutes < 1440) {
        const qint64 hours = minutes / 60;
        const qint64 rest = minutes % 60;
        return rest == 0 ? QStringLiteral("%1h").arg(hours)
                         : QStringLiteral("%1h %2m").arg(hours).arg(rest);
    }
    // Minutes are dropped from a day upwards: 1710 minutes is 28 hours, shown as 1d 4h.
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    const qint64 restHours = hours % 24;
    return restHours == 0 ? QStringLiteral("%1d").arg(days)
                          : QStringLiteral("%1d %2h").arg(days).arg(restHours);
}

QString ScheduleTexts::deadlineText(const Activity& activity, Instant date) const {
    if (activity.type == Activity::ActivityType::reminder) {
        return QStringLiteral("Remind ") + dayForm(*this, date);
    }
    return QStringLiteral("Due ") + dayAndTimeForm(*this, date);
}

std::optional<QString> ScheduleTexts::scheduledStartText(const Activity& activity) const {
    if (!activity.isTimedCalendarItem()) {
        return std::nullopt;
    }
    return QStringLiteral("Scheduled ") + (activity.isAllDay
                                               ? dayForm(*this, activity.startTime)
                                               : dayAndTimeForm(*this, activity.startTime));
}

}  // namespace corvanta::desktop
