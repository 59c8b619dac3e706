#pragma once

#include <QString>
#include <QUuid>

#include "models/instant.hpp"

namespace corvanta::desktop {

// When to leave for the next event with a place: its start minus the driving time and ten
// minutes. Read by the Today digest card and the morning briefing.
struct TravelAdvisory {
    QUuid activityId;
    QString eventTitle;
    // The event's location as stored.
    QString destination;
    Instant eventStart;
    Instant leaveBy;
    // Whole minutes, rounded up.
    qint64 etaMinutes = 0;

    friend bool operator==(const TravelAdvisory&, const TravelAdvisory&) = default;
};

}  // namespace corvanta::desktop
