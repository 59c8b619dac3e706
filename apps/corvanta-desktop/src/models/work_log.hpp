/*
 * Holds a work log record as plain values that compare field by field, metadata included.
 */
#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include "models/any_codable.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// One stretch of work done on an activity.
struct WorkLog {
    QUuid id;
    QUuid activityId;
    std::optional<QUuid> focusSessionId;
    std::optional<QString> description;
    std::optional<qint64> durationSeconds;
    std::optional<Instant> startedAt;
    std::optional<Instant> endedAt;
    std::optional<AnyMap> metadata;
    // Has a value even when the record lacks a usable date: reading then fills in the caller's
    // now.
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const WorkLog&, const WorkLog&) = default;
};

}  // namespace corvanta::desktop
