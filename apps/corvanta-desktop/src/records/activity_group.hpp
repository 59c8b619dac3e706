#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// A user-ordered group of activities in the activity list.
struct ActivityGroup {
    enum class Status { pending, deleted };

    QUuid id;
    QString name;
    // Position among the groups.
    qint64 sortOrder = 0;
    bool isAutoGrouped = false;
    std::optional<QString> groupingKey;
    Status status = Status::pending;
    Instant createdAt;
    Instant updatedAt;

    friend bool operator==(const ActivityGroup&, const ActivityGroup&) = default;
};

QString toText(ActivityGroup::Status v);
// "deleted" is the deleted case; every other text is pending.
ActivityGroup::Status activityGroupStatusFromText(const QString& text);

}  // namespace corvanta::desktop
