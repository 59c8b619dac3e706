#pragma once

#include <QList>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/reminders/travel_advisory.hpp"

namespace corvanta::desktop {

// The leave-by advisory for the next event within three hours that has a place, and its
// time-sensitive reminder "corvanta.reminder.leaveby". The driving time comes from
// `drivingSeconds`; this platform has no on-device geocoding or routing, and an online one
// would send the event's address and the user's position off the device, so the application
// sets none and no advisory is ever published. Owner's thread only.
class TravelTimeService {
  public:
    // The expected driving time in seconds to the destination text, or none.
    using DrivingSeconds = std::function<std::optional<double>(const QString& destination)>;

    struct Environment {
        NotificationDelivery* delivery = nullptr;
        std::function<Instant()> now;
        DrivingSeconds drivingSeconds;
    };

    static const QString kIdentifier;
    static const QString kLabel;
    static constexpr double kWindowSeconds = 3 * 3600.0;
    static constexpr qint64 kMarginMinutes = 10;

    explicit TravelTimeService(Environment env);

    // The earliest timed event strictly within the next three hours, not cancelled or
    // deleted, whose location is not blank and not a web link; the first in the list among
    // equal starts.
    static std::optional<Activity> nextTravelEvent(const QList<Activity>& activities, Instant now);
    static TravelAdvisory makeAdvisory(const Activity& event, double drivingSeconds);
    // The leave-by request; none once the leave-by time is not ahead of `now`.
    static std::optional<NotificationRequest> leaveByRequest(const TravelAdvisory& advisory,
                                                             Instant now);

    // Recomputes the advisory: cleared (with its pending reminder) when no event qualifies or
    // no driving time is known; a changed one is published and its reminder scheduled.
    void refresh(const QList<Activity>& activities);
    [[nodiscard]] const std::optional<TravelAdvisory>& advisory() const { return advisory_; }

  private:
    void clearAdvisory();

    Environment env_;
    std::optional<TravelAdvisory> advisory_;
};

}  // namespace corvanta::desktop
