/*
 * Turns a digest snapshot, the current time and the calendar into the text and rows of the daily
 * card. glanceItems drives most of it: one pass over the events picks the calendar item and
 * gathers busy intervals, which longestFreeBlock then searches from now to workdayEnd. The
 * duration and hour formatters supply the wording. The greeting and the day's UUID stand apart
 * from that path, the UUID being derived from digestDayKey. Nothing is stored between calls, so
 * equal inputs give equal results apart from what the calendar and date formatter contribute.
 */
#include "today/digest_card_rows.hpp"

#include <QCryptographicHash>
#include <algorithm>
#include <cmath>

#include "ui/date_formats.hpp"

namespace corvanta::desktop {

QString digestGreeting(int hour, const std::optional<QString>& firstName) {
    const QString salutation = hour < 12   ? QStringLiteral("Good morning")
                               : hour < 17 ? QStringLiteral("Good afternoon")
                                           : QStringLiteral("Good evening");
    if (!firstName) {
        return salutation;
    }
    // Spaces and tabs only: a name is never trimmed across a line break.
    const auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    qsizetype from = 0;
    qsizetype to = firstName->size();
    // Moves both ends inward without copying: for two spaces, "Ana" and a tab, from stops at 2 and
    // to at 5. A name that is only a line break is not blank here and is still appended.
    while (from < to && blank(firstName->at(from))) {
        ++from;
    }
    while (to > from && blank(firstName->at(to - 1))) {
        --to;
    }
    if (from == to) {
        return salutation;
    }
    // The two-argument arg fills both places in one pass, so a name that itself contains "%1" is
    // left as typed.
    return QStringLiteral("%1, %2").arg(salutation, firstName->mid(from, to - from));
}

QString digestDayKey(Instant t, const Calendar& calendar) {
    const std::optional<QDate> date = calendar.date(t);
    // A date the calendar cannot give becomes "0000-00-00", so todayViewActionId yields the same
    // id for every such instant.
    const int y = date ? date->year() : 0;
    const int m = date ? date->month() : 0;
    const int d = date ? date->day() : 0;
    return QString::asprintf("%04d-%02d-%02d", y, m, d);
}

QUuid todayViewActionId(Instant now, const Calendar& calendar) {
    // The id depends on these exact bytes; changing the prefix or the day format gives the same
    // day a different id.
    const QByteArray key =
        (QStringLiteral("corvanta.background.today-view:") + digestDayKey(now, calendar)).toUtf8();
    QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
    // The high four bits of byte 6 become the version, 5, and the top two bits of byte 8 become
    // the variant, binary 10: 0xAB turns into 0x5B in byte 6, and 0xFF into 0xBF in byte 8. Only
    // the first 16 of the 32 hash bytes are used.
    digest[6] = static_cast<char>((static_cast<quint8>(digest[6]) & 0x0F) | 0x50);
    digest[8] = static_cast<char>((static_cast<quint8>(digest[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest.left(16));
}

Instant workdayEnd(Instant now, const Calendar& calendar) {
    const std::optional<QDate> day = calendar.date(now);
    if (!day) {
        return now;
    }
    // After 18:00 this lies before now, and on failure it equals now; in both cases
    // longestFreeBlock gets an empty window and returns nothing.
    return calendar.instant(*day, QTime(18, 0)).value_or(now);
}

std::optional<TimeInterval> longestFreeBlock(const QList<TimeInterval>& busy, Instant from,
                                             Instant to) {
    if (!(from < to)) {
        return std::nullopt;
    }
    QList<TimeInterval> clipped;
    for (const TimeInterval& interval : busy) {
        // An interval wholly outside the window ends up with its end at or before its start, and
        // the duration test drops it, as it does zero-length events.
        const TimeInterval cut{std::max(interval.start, from), std::min(interval.end, to)};
        if (cut.duration() > 0) {
            clipped.append(cut);
        }
    }
    // The merge below compares each interval with the last merged one only, which works only when
    // starts are in order.
    std::stable_sort(
        clipped.begin(), clipped.end(),
        [](const TimeInterval& a, const TimeInterval& b) { return a.start < b.start; });
    QList<TimeInterval> merged;
    for (const TimeInterval& interval : clipped) {
        if (!merged.isEmpty() && interval.start <= merged.last().end) {
            // The max matters for nested meetings: 10:30 to 11:00 inside 10:00 to 12:00 must not
            // pull the end back to 11:00.
            merged.last().end = std::max(merged.last().end, interval.end);
        } else {
            merged.append(interval);
        }
    }
    std::optional<TimeInterval> best;
    const auto consider = [&best](TimeInterval gap) {
        // Strictly longer only: of equal gaps the earliest stays.
        if (!best || gap.duration() > best->duration()) {
            best = gap;
        }
    };
    // The cursor marks the end of the busy time seen so far. With a window of 9 to 18 and merged
    // blocks 10 to 12 and 15 to 16, the gaps are 1, 3 and 2 hours, so 12 to 15 wins.
    Instant cursor = from;
    for (const TimeInterval& interval : merged) {
        if (interval.start > cursor) {
            consider({cursor, interval.start});
        }
        cursor = std::max(cursor, interval.end);
    }
    if (cursor < to) {
        consider({cursor, to});
    }
    return best;
}

QString formatDigestDuration(double seconds) {
    // Rounding comes before the split into hours, so 3599 seconds becomes 60 minutes and reads "1
    // hr", not "60 min".
    const auto minutes = static_cast<qint64>(std::round(seconds / 60.0));
    if (minutes >= -59 && minutes <= 59) {
        return QStringLiteral("%1 min").arg(minutes);
    }
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0) {
        return QStringLiteral("%1 hr").arg(hours);
    }
    return QStringLiteral("%1 hr %2 min").arg(QString::number(hours), QString::number(rest));
}

QString formatDigestHour(int hour) {
    // The remainder keeps the sign of the hour, hence the correction: -1 becomes 23 and reads "11
    // PM", while 24 wraps to "12 AM".
    int h = hour % 24;
    if (h < 0) {
        h += 24;
    }
    if (h == 0) {
        return QStringLiteral("12 AM");
    }
    if (h == 12) {
        return QStringLiteral("12 PM");
    }
    return h < 12 ? QStringLiteral("%1 AM").arg(h) : QStringLiteral("%1 PM").arg(h - 12);
}

QList<GlanceItem> glanceItems(const DailyDigestContext& digest,
                              const std::optional<PeakProductivityWindow>& peak, Instant now,
                              const Calendar& calendar) {
    // The snapshot keeps five events; a later one takes no part even if a list carries more.
    const QList<DailyDigestEvent> events = digest.eventsToday.mid(0, 5);
    // Both pointers refer to elements of the local events list, which must stay alive and
    // unmodified until the calendar item is built.
    const DailyDigestEvent* next = nullptr;
    const DailyDigestEvent* allDay = nullptr;
    QList<TimeInterval> busy;
    for (const DailyDigestEvent& event : events) {
        if (event.isAllDay) {
            if (allDay == nullptr) {
                allDay = &event;
            }
            // All-day events never enter busy, so they do not shorten the free block.
            continue;
        }
        // Takes the first match in list order, without comparing start times; an event already
        // under way qualifies until it ends.
        if (next == nullptr && event.endTime > now) {
            next = &event;
        }
        busy.append({event.startTime, event.endTime});
    }

    QList<GlanceItem> items;
    if (next != nullptr) {
        const QString when = next->startTime <= now
                                 ? QStringLiteral("happening now")
                                 : QStringLiteral("in %1").arg(formatDigestDuration(
                                       next->startTime.secondsSince1970 - now.secondsSince1970));
        items.append({QStringLiteral("calendar"),
                      QStringLiteral("calendar"),
                      QStringLiteral("accent"),
                      QStringLiteral("%1 · %2").arg(
                          next->title, formatDate(DateText::shortTime, next->startTime)),
                      when,
                      {}});
    } else if (allDay != nullptr) {
        items.append({QStringLiteral("calendar"),
                      QStringLiteral("sun.max"),
                      QStringLiteral("accent"),
                      allDay->title,
                      QStringLiteral("all day"),
                      {}});
    } else {
        items.append({QStringLiteral("calendar"),
                      QStringLiteral("checkmark.circle"),
                      QStringLiteral("green"),
                      QStringLiteral("No more events"),
                      QStringLiteral("calendar clear"),
                      {}});
    }
    // The 900 seconds are tested on the exact duration, before rounding: a gap of 14 min 50 s is
    // left out although it would format as "15 min".
    if (const std::optional<TimeInterval> free =
            longestFreeBlock(busy, now, workdayEnd(now, calendar));
        free && free->duration() >= 900) {
        items.append(
            {QStringLiteral("free"),
             QStringLiteral("moon.zzz"),
             QStringLiteral("indigo"),
             formatDigestDuration(free->duration()),
             QStringLiteral("clear from %1").arg(formatDate(DateText::shortTime, free->start)),
             {}});
    }
    if (digest.unreadCount >= 1) {
        items.append({QStringLiteral("unread"),
                      QStringLiteral("envelope"),
                      QStringLiteral("blue"),
                      QString::number(digest.unreadCount),
                      QStringLiteral("unread"),
                      {},
                      digest.unreadCount == 1
                          ? QStringLiteral("1 unread message")
                          : QStringLiteral("%1 unread messages").arg(digest.unreadCount)});
    }
    if (!digest.overdueTasks.isEmpty()) {
        items.append(
            {QStringLiteral("overdue"),
             QStringLiteral("clock.badge.exclamationmark"),
             QStringLiteral("orange"),
             // Every overdue task, as the summary above it counts them, not only
             // the five the snapshot lists.
             QString::number(std::max<qint64>(digest.overdueCount, digest.overdueTasks.size())),
             QStringLiteral("overdue"),
             {}});
    }
    if (peak) {
        items.append(
            {QStringLiteral("peak"), QStringLiteral("bolt.fill"), QStringLiteral("yellow"),
             QStringLiteral("%1%2%3").arg(formatDigestHour(peak->startHour), QString(QChar(0x2013)),
                                          formatDigestHour(peak->endHour)),
             QStringLiteral("your peak hours"),
             QStringLiteral("You complete the most tasks in this window, based on your "
                            "history. Corvanta schedules demanding tasks here.")});
    }
    // Fills in the items that set no spoken text of their own, such as "3, overdue"; the unread
    // item keeps its full phrase.
    for (GlanceItem& item : items) {
        if (item.spoken.isEmpty()) {
            item.spoken = item.value + QStringLiteral(", ") + item.label;
        }
    }
    return items;
}

}  // namespace corvanta::desktop
