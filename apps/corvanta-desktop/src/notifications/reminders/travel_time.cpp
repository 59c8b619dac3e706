/*
 * Picks the next event that needs a drive, works out when to leave and schedules one reminder for
 * that moment. refresh drives the work: nextTravelEvent chooses the event, the environment's
 * drivingSeconds estimates the drive, makeAdvisory combines the two, and leaveByRequest turns the
 * result into a notification. The last advisory stays in advisory_, which is how an unchanged
 * result is recognised and how clearAdvisory knows there is something to withdraw.
 */
#include "notifications/reminders/travel_time.hpp"

#include <cmath>

#include "models/uuid_text.hpp"
#include "notifications/notification_scheme.hpp"

namespace corvanta::desktop {

namespace s = notification_scheme;

const QString TravelTimeService::kIdentifier = QStringLiteral("corvanta.reminder.leaveby");
const QString TravelTimeService::kLabel = QStringLiteral("TravelTime");

// `now` and `delivery` must be set, because they are used without a check; only `drivingSeconds`
// may be left empty, and then refresh takes the clearing path.
TravelTimeService::TravelTimeService(Environment env) : env_(std::move(env)) {}

std::optional<Activity> TravelTimeService::nextTravelEvent(const QList<Activity>& activities,
                                                           Instant now) {
    const Activity* best = nullptr;
    for (const auto& a : activities) {
        if (a.type != Activity::ActivityType::event || a.isAllDay ||
            a.status == Activity::Status::cancelled || a.status == Activity::Status::deleted) {
            continue;
        }
        // Written as negated comparisons so that a start time that is not a number is skipped too.
        if (!(a.startTime > now) ||
            !(a.startTime.secondsSince1970 < now.secondsSince1970 + kWindowSeconds)) {
            continue;
        }
        if (!a.location) {
            continue;
        }
        // Blanks and tabs only: a line break is not trimmed.
        QString place = *a.location;
        while (!place.isEmpty() && (place.front() == u' ' || place.front() == u'\t')) {
            place.remove(0, 1);
        }
        while (!place.isEmpty() && (place.back() == u' ' || place.back() == u'\t')) {
            place.chop(1);
        }
        if (place.isEmpty() || place.toLower().startsWith(u"http")) {
            continue;
        }
        if (best == nullptr || a.startTime < best->startTime) {
            best = &a;
        }
    }
    // `best` points into the caller's list, so the event is copied out.
    return best != nullptr ? std::optional(*best) : std::nullopt;
}

TravelAdvisory TravelTimeService::makeAdvisory(const Activity& event, double drivingSeconds) {
    // A drive of 1501 seconds is 25.02 minutes and becomes 26; with the margin, an event at 15:00
    // gives a leave-by time of 14:24.
    const auto minutes = qint64(std::ceil(drivingSeconds / 60.0));
    return {.activityId = event.id,
            .eventTitle = event.title,
            .destination = event.location.value_or(QString()),
            .eventStart = event.startTime,
            .leaveBy =
                Instant{event.startTime.secondsSince1970 - double(minutes + kMarginMinutes) * 60.0},
            .etaMinutes = minutes};
}

std::optional<NotificationRequest> TravelTimeService::leaveByRequest(const TravelAdvisory& advisory,
                                                                     Instant now) {
    if (!(advisory.leaveBy > now)) {
        return std::nullopt;
    }
    NotificationRequest r;
    // The identifier is the same for every event, so clearAdvisory can withdraw the reminder
    // without knowing its event.
    r.identifier = kIdentifier;
    r.title = advisory.eventTitle;
    r.body = QStringLiteral("Time to leave \u2014 %1 min drive to %2")
                 .arg(advisory.etaMinutes)
                 .arg(advisory.destination);
    r.interruptionLevel = InterruptionLevel::timeSensitive;
    r.userInfo = {{s::kActivityId, uuidUpper(advisory.activityId)},
                  {s::kType, s::kTypeMeetingReminder},
                  {s::kSubtype, QStringLiteral("leave_by")}};
    // The delay is never under one second: a leave-by time 0.4 seconds ahead gives 1.0, while
    // `date` keeps the exact time.
    r.trigger = NotificationTrigger{
        .seconds = std::max(advisory.leaveBy.secondsSince1970 - now.secondsSince1970, 1.0),
        .date = advisory.leaveBy};
    return r;
}

void TravelTimeService::refresh(const QList<Activity>& activities) {
    // Read once, so that choosing the event and computing the delay use the same instant.
    const Instant now = env_.now();
    const auto event = nextTravelEvent(activities, now);
    // A value here implies that an event was found, which is why `event` can be dereferenced
    // below.
    const auto seconds = event && env_.drivingSeconds
                             ? env_.drivingSeconds(event->location.value_or(QString()))
                             : std::nullopt;
    if (!seconds) {
        clearAdvisory();
        return;
    }
    const TravelAdvisory next = makeAdvisory(*event, *seconds);
    // All fields are compared, so a new title alone counts as a change, but a drive going from
    // 1501 to 1540 seconds does not: both round up to 26 minutes.
    if (advisory_ == next) {
        return;
    }
    advisory_ = next;
    if (const auto request = leaveByRequest(next, now)) {
        env_.delivery->post(*request, kLabel);
    }
}

void TravelTimeService::clearAdvisory() {
    if (!advisory_) {
        return;
    }
    advisory_.reset();
    env_.delivery->center().removePending({kIdentifier});
    env_.delivery->sweepAttachments();
}

}  // namespace corvanta::desktop
