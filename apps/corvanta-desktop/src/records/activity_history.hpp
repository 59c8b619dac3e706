#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// One recorded field change of an activity, as the core wrote it.
struct ActivityHistory {
    QUuid id;
    QUuid activityId;
    // The author as the core stores it: the signed-in user's id, or the auto-scheduler's fixed
    // id (`schedulerUserId`). Kept as text because the core's column is text.
    QString userId;
    // The changed field, or "*" for the row recording the creation.
    QString fieldName;
    std::optional<QString> oldValue;
    std::optional<QString> newValue;
    // "create", "update" or "delete".
    QString changeType;
    Instant createdAt;
    Instant updatedAt;

    // The id under which the core's auto-scheduler records the starts it makes.
    static const QUuid& schedulerUserId();
    // Whether `userId` names the auto-scheduler (compared as a UUID, either case).
    [[nodiscard]] bool isSchedulerEntry() const;

    friend bool operator==(const ActivityHistory&, const ActivityHistory&) = default;
};

}  // namespace corvanta::desktop
