/*
 * Works out when a snooze ends and keeps a pending notification for that moment. snoozeWakeDate
 * turns a preset into an instant by way of the calendar, and schedule turns an instant into a
 * delay for the notification centre. The scheduler keeps no list of its own: schedule, cancel and
 * rebuild meet through the identifier, which the same kind and id always reproduce.
 */
#include "notifications/snooze.hpp"

#include "models/uuid_text.hpp"
#include "notifications/notifications_log.hpp"

namespace corvanta::desktop {

namespace {

const QTime kSnoozeWakeTime(9, 0);

// Weekdays use the calendar's numbering, in which the callers pass 7 for Saturday and 2 for
// Monday, so Qt's number is converted before comparing.
std::optional<Instant> snoozeNextWeekday(Instant now, const Calendar& calendar, int weekday) {
    const auto today = calendar.date(now);
    if (!today) {
        return std::nullopt;
    }
    // Eight days are tried, so today's weekday comes up twice. On a Saturday at 08:00, day 0 gives
    // today at 09:00; at 09:00 or later that is no longer after `now`, and day 7 gives the next
    // Saturday. Stopping at day 6 would find nothing then.
    for (int i = 0; i <= 7; ++i) {
        const QDate d = today->addDays(i);
        if (Calendar::weekdayFromQt(d.dayOfWeek()) != weekday) {
            continue;
        }
        const auto t = calendar.instant(d, kSnoozeWakeTime);
        if (t && *t > now) {
            return t;
        }
    }
    return std::nullopt;
}

}  // namespace

QString snoozePresetTitle(SnoozePreset preset) {
    switch (preset) {
        case SnoozePreset::laterToday:
            return QStringLiteral("Later today");
        case SnoozePreset::tomorrow:
            return QStringLiteral("Tomorrow");
        case SnoozePreset::thisWeekend:
            return QStringLiteral("This weekend");
        case SnoozePreset::nextWeek:
            return QStringLiteral("Next week");
        case SnoozePreset::custom:
            return QStringLiteral("Pick a date\u2026");
    }
    // Reached only by a value outside the enum, as the switch covers each named preset.
    return {};
}

std::optional<Instant> snoozeWakeDate(SnoozePreset preset, Instant now, const Calendar& calendar) {
    switch (preset) {
        case SnoozePreset::laterToday:
            // Counts 10800 elapsed seconds without asking the calendar, so a choice at 23:00 ends
            // at 02:00 the next day.
            return Instant{now.secondsSince1970 + 3 * 3600.0};
        case SnoozePreset::tomorrow: {
            // The day is added before the time is dropped: Monday 00:30 and Monday 23:50 both give
            // Tuesday 09:00. A step the calendar can't answer makes the whole result nullopt.
            const auto next = calendar.addingDays(now, 1);
            const auto day = next ? calendar.date(*next) : std::nullopt;
            return day ? calendar.instant(*day, kSnoozeWakeTime) : std::nullopt;
        }
        case SnoozePreset::thisWeekend:
            return snoozeNextWeekday(now, calendar, 7);
        case SnoozePreset::nextWeek:
            return snoozeNextWeekday(now, calendar, 2);
        case SnoozePreset::custom:
            return std::nullopt;
    }
    return std::nullopt;
}

SnoozeWakeScheduler::SnoozeWakeScheduler(NotificationCenter& center,
                                         NotificationCategoryRegistry& registry)
    : center_(center), registry_(registry) {}

// These texts go into the identifiers and the user info, and the response router compares against
// them. Changing one means changing the router too.
QString SnoozeWakeScheduler::kindText(Kind kind) {
    return kind == Kind::message ? QStringLiteral("message") : QStringLiteral("activity");
}

QString SnoozeWakeScheduler::identifier(Kind kind, const QUuid& id) {
    return notification_scheme::kSnoozePrefix + kindText(kind) + u'.' + uuidUpper(id);
}

void SnoozeWakeScheduler::schedule(Kind kind, const QUuid& id, const QString& title, Instant until,
                                   Instant now, std::function<void()> done) {
    namespace s = notification_scheme;
    registry_.registerDomain(QStringLiteral("snooze-wake"), {s::snoozeWakeCategory()}, center_);
    // Runs before the time check, so an item whose new end has already passed also loses its
    // earlier wake-up.
    cancel(kind, id);
    // An end equal to `now` counts as over, which keeps zero and negative delays out of the
    // trigger.
    if (!(until > now)) {
        if (done) {
            done();
        }
        return;
    }
    NotificationRequest r;
    r.identifier = identifier(kind, id);
    r.title = title;
    r.body = QStringLiteral("Snooze finished \u2014 back in your inbox.");
    r.categoryIdentifier = s::kSnoozeWakeCategory;
    r.userInfo = {{s::kType, s::kTypeSnoozeWake},
                  {s::kSnoozeKind, kindText(kind)},
                  {s::kSnoozeEntityId, uuidUpper(id)}};
    // The trigger takes a delay, not a date: from 18:00 to 09:00 the next day it is 54000 seconds,
    // if no clock change lies between.
    r.trigger = NotificationTrigger{until.secondsSince1970 - now.secondsSince1970};
    center_.add(
        r, [kind, requestId = r.identifier, done = std::move(done)](std::optional<QString> error) {
            if (error) {
                qCWarning(lcNotifications).noquote()
                    << QStringLiteral("[SnoozeWakeScheduler] failed to schedule %1 %2: %3")
                           .arg(kindText(kind), requestId, *error);
            }
            // Runs after a failure as well; the caller is not told of the error, which is only
            // logged.
            if (done) {
                done();
            }
        });
}

void SnoozeWakeScheduler::cancel(Kind kind, const QUuid& id) {
    center_.removePending({identifier(kind, id)});
}

// Safe to repeat, since schedule first removes the pending request of the same item. Snoozes that
// have ended are skipped and get no late notification.
void SnoozeWakeScheduler::rebuild(const QList<Message>& messages, const QList<Activity>& activities,
                                  Instant now) {
    for (const auto& m : messages) {
        if (m.snoozedUntil && *m.snoozedUntil > now) {
            schedule(Kind::message, m.id, m.title, *m.snoozedUntil, now);
        }
    }
    for (const auto& a : activities) {
        if (a.snoozedUntil && *a.snoozedUntil > now) {
            schedule(Kind::activity, a.id, a.title, *a.snoozedUntil, now);
        }
    }
}

}  // namespace corvanta::desktop
