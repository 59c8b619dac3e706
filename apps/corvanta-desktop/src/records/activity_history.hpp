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
    // The author; the core writes a user id or an agent's name here.
    QString userId;
    // The changed field, or "*" for the row recording the creation.
    QString fieldName;
    std::optional<QString> oldValue;
    std::optional<QString> newValue;
    // "create" or "update".
    QString changeType;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const ActivityHistory&, const ActivityHistory&) = default;
};

}  // namespace corvanta::desktop
