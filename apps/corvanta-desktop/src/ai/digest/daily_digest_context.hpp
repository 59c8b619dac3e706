#pragma once

// The snapshot the daily digest is written from (unread mail, today's events, overdue tasks)
// and its signature, which changes exactly when the summary's content would.

#include <QList>
#include <QString>
#include <optional>

#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

struct DailyDigestEvent {
    QString title;
    Instant startTime;
    Instant endTime;
    bool isAllDay = false;

    friend bool operator==(const DailyDigestEvent&, const DailyDigestEvent&) = default;
};

struct DailyDigestTask {
    QString title;
    // When the task became overdue.
    Instant endTime;

    friend bool operator==(const DailyDigestTask&, const DailyDigestTask&) = default;
};

struct DailyDigestContext {
    qint64 unreadCount = 0;
    // Newest first, at most five, empty titles left out.
    QStringList recentUnreadSubjects;
    // In start order, at most five.
    QList<DailyDigestEvent> eventsToday;
    // Longest overdue first, at most five.
    QList<DailyDigestTask> overdueTasks;
    // All the overdue tasks, the ones past the list's five included.
    qint64 overdueCount = 0;
    Instant now;
    // The time zone the snapshot's day is read in.
    Calendar calendar;

    // `unreadCount` absent: the unread pending messages of the list are counted.
    [[nodiscard]] static DailyDigestContext build(const QList<Message>& messages,
                                                  const QList<Activity>& activities, Instant now,
                                                  const Calendar& calendar,
                                                  std::optional<qint64> unreadCount);

    // The five lines the signature hashes.
    [[nodiscard]] QString signatureText() const;
    // SHA-256 of `signatureText()` in lower-case hexadecimal; leaves out the time of day.
    [[nodiscard]] QString signature() const;

    friend bool operator==(const DailyDigestContext& a, const DailyDigestContext& b) {
        return a.unreadCount == b.unreadCount && a.recentUnreadSubjects == b.recentUnreadSubjects &&
               a.eventsToday == b.eventsToday && a.overdueTasks == b.overdueTasks &&
               a.overdueCount == b.overdueCount && a.now == b.now;
    }
};

// The most messages of the unread inbox a snapshot reads; the count is read apart.
inline constexpr qint64 kDigestMessageLimit = 500;

}  // namespace corvanta::desktop
