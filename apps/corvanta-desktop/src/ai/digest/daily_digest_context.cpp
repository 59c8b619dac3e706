/*
 * Reduces a user's messages and activities to a small snapshot of one day and derives a
 * fingerprint from it. The build step filters, sorts and cuts the lists, and the signature steps
 * read only the resulting fields, so they need no access to the source lists. The moment and
 * calendar are stored in the snapshot because the day's date is worked out again when the
 * signature text is written.
 */
#include "ai/digest/daily_digest_context.hpp"

#include <QCryptographicHash>
#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace corvanta::desktop {

namespace {

constexpr qsizetype kDigestListLimit = 5;

bool isClosed(Activity::Status status) {
    return status == Activity::Status::completed || status == Activity::Status::cancelled ||
           status == Activity::Status::deleted;
}

// Truncates towards zero, so 150 seconds gives "2" and a shift within the same minute leaves the
// signature unchanged.
QString wholeMinutes(Instant at) {
    return QString::number(static_cast<qint64>(std::trunc(at.secondsSince1970 / 60.0)));
}

}  // namespace

DailyDigestContext DailyDigestContext::build(const QList<Message>& messages,
                                             const QList<Activity>& activities, Instant now,
                                             const Calendar& calendar,
                                             std::optional<qint64> unreadCount) {
    DailyDigestContext context;
    context.now = now;
    context.calendar = calendar;

    // Pointers avoid copying messages; they stay valid because the source list is not modified
    // during the call.
    QList<const Message*> unread;
    for (const Message& message : messages) {
        if (message.status == Message::Status::pending && !message.isRead) {
            unread.append(&message);
        }
    }
    // A stable sort keeps input order for equal timestamps, so the same input yields the same
    // subjects and signature.
    std::stable_sort(unread.begin(), unread.end(), [](const Message* a, const Message* b) {
        return a->timestamp > b->timestamp;
    });
    // The cut comes before the title check: an untitled message among the newest five uses up a
    // place, and the sixth does not move up.
    for (qsizetype i = 0; i < std::min(unread.size(), kDigestListLimit); ++i) {
        if (!unread[i]->title.isEmpty()) {
            context.recentUnreadSubjects.append(unread[i]->title);
        }
    }
    context.unreadCount = unreadCount.value_or(unread.size());

    const auto dayStart = calendar.startOfDay(now);
    const auto nextDay = dayStart ? calendar.addingDays(*dayStart, 1) : std::nullopt;
    // Taken back to the start of its day, so the bound does not rely on the added day landing
    // exactly there.
    const auto nextDayStart = nextDay ? calendar.startOfDay(*nextDay) : std::nullopt;
    // Without day bounds the mail fields are still returned, with no events and an overdue count
    // of zero.
    if (!dayStart || !nextDayStart) {
        return context;
    }

    QList<const Activity*> events;
    QList<std::pair<const Activity*, Instant>> overdue;
    for (const Activity& activity : activities) {
        if (isClosed(activity.status)) {
            continue;
        }
        if (activity.type == Activity::ActivityType::event) {
            // Tests overlap with the day, so an event running from 23:00 yesterday to 01:00 today
            // is kept, while one starting exactly at the next day's start is not.
            if (activity.startTime < *nextDayStart && activity.endTime >= *dayStart) {
                events.append(&activity);
            }
        } else if (const auto deadline = activity.overdueDeadline(calendar);
                   deadline && *deadline < now) {
            overdue.append({&activity, *deadline});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Activity* a, const Activity* b) {
        return a->startTime < b->startTime;
    });
    for (qsizetype i = 0; i < std::min(events.size(), kDigestListLimit); ++i) {
        const Activity& event = *events[i];
        context.eventsToday.append({event.title, event.startTime, event.endTime, event.isAllDay});
    }
    std::stable_sort(overdue.begin(), overdue.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (qsizetype i = 0; i < std::min(overdue.size(), kDigestListLimit); ++i) {
        context.overdueTasks.append({overdue[i].first->title, overdue[i].second});
    }
    // Counted before the cut to five, so 12 overdue tasks give 12 here and "+7" in the signature
    // text.
    context.overdueCount = overdue.size();
    return context;
}

QString DailyDigestContext::signatureText() const {
    const auto day = calendar.date(now);
    const QString dayText =
        day ? QString::asprintf("%04d-%02d-%02d", day->year(), day->month(), day->day())
            : QString();
    QStringList events;
    for (const DailyDigestEvent& event : eventsToday) {
        // An event from minute 540 to 555 that is not all day becomes "Standup@540-555/0".
        events.append(event.title + u'@' + wholeMinutes(event.startTime) + u'-' +
                      wholeMinutes(event.endTime) + u'/' + (event.isAllDay ? u'1' : u'0'));
    }
    QStringList tasks;
    for (const DailyDigestTask& task : overdueTasks) {
        tasks.append(task.title + u'@' + wholeMinutes(task.endTime));
    }
    // Tasks past the listed ones change the summary's count.
    if (overdueCount > overdueTasks.size()) {
        tasks.append(QStringLiteral("+") + QString::number(overdueCount - overdueTasks.size()));
    }
    // Labels, separators and line order all feed the hash; changing any of them makes signatures
    // already stored with a digest stop matching.
    return QStringList{QStringLiteral("day:") + dayText,
                       QStringLiteral("unread:") + QString::number(unreadCount),
                       QStringLiteral("subjects:") + recentUnreadSubjects.join(u'|'),
                       QStringLiteral("events:") + events.join(u';'),
                       QStringLiteral("overdue:") + tasks.join(u';')}
        .join(u'\n');
}

QString DailyDigestContext::signature() const {
    return QString::fromLatin1(
        QCryptographicHash::hash(signatureText().toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace corvanta::desktop
