#pragma once

#include <QList>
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
// "deleted" is the deleted case; every other text is pending (the store's reading).
ActivityGroup::Status activityGroupStatusFromText(const QString& text);

// The one order of groups everywhere: ascending `sortOrder`, stable (equal positions keep their
// input order; no further tie-break).
void activityGroupArraySort(QList<ActivityGroup>& groups);
// The groups that are not deleted, in that order.
QList<ActivityGroup> listedActivityGroups(const QList<ActivityGroup>& groups);

// The identifier after (`forward`) or before the first occurrence of `id` in `ids`; none when
// `id` is missing or at that end. Never wraps.
std::optional<QUuid> neighbourUUID(const QUuid& id, const QList<QUuid>& ids, bool forward);

}  // namespace corvanta::desktop
