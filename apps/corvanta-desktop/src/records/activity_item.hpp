#pragma once

#include <QString>
#include <QUuid>

#include "models/instant.hpp"

namespace corvanta::desktop {

// One entry of an activity's checklist.
struct ActivityItem {
    QUuid id;
    QUuid activityId;
    QString title;
    bool isCompleted = false;
    // Sort key within the checklist, ascending.
    qint64 position = 0;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const ActivityItem&, const ActivityItem&) = default;
};

}  // namespace corvanta::desktop
