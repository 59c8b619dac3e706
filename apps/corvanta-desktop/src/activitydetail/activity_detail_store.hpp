#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "models/activity.hpp"
#include "records/activity_item.hpp"
#include "records/activity_resource.hpp"

namespace corvanta::desktop {

// The checklist and references of one activity, as one load returns them.
struct ActivityRelatedData {
    QList<ActivityItem> items;
    QList<ActivityResource> resources;
};

// What the detail screen needs from the data manager. Every write reports its outcome; the
// error text is for the log, never shown as is.
class ActivityDetailStore {
  public:
    virtual ~ActivityDetailStore() = default;

    // The stored activity as it is now (read on the database queue); none when it is gone.
    virtual std::expected<std::optional<Activity>, QString> readActivity(const QUuid& id) = 0;
    virtual std::expected<void, QString> saveActivity(const Activity& activity) = 0;
    // The provider write-back of a synced event after its quiet period; nothing for others.
    virtual void scheduleProviderEventUpdate(const Activity& activity) = 0;
    virtual std::expected<void, QString> deleteActivity(const QUuid& id) = 0;
    // How many checklist items and references are stored for the activity.
    virtual std::expected<qint64, QString> countRelated(const QUuid& id) = 0;
    // Loads the checklist and references; `done` runs later, on the caller's thread.
    virtual void loadRelated(
        const QUuid& id, std::function<void(std::expected<ActivityRelatedData, QString>)> done) = 0;
};

}  // namespace corvanta::desktop
