// The activity-group deletion of the data manager, with the ungrouping of its activities.

#include <string>
#include <vector>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

// Each failing step of the deletion logs under the same operation name, so the error text is what
// tells the steps apart.
void logFailure(const char* operation, const corvanta_core::CoreStorageError& error) {
    storeWarning(QStringLiteral("[LocalDataService] %1(ActivityGroup) failed: %2")
                     .arg(QLatin1String(operation), QString::fromStdString(error.display())));
}

}  // namespace

// Returns the ids of the activities taken out of the group: an empty set when it had none, nothing
// when a step failed. Activities are written before the group, so a failure while ungrouping
// leaves the group undeleted.
std::optional<QSet<QUuid>> LocalDataService::deleteActivityGroup(const QUuid& groupId) {
    if (!core()) {
        return std::nullopt;
    }
    const corvanta_core::StorageHandle& db = *core();
    const std::string id = uuidLower(groupId).toStdString();
    // The whole row is read first because it is written back whole at the end, with only its
    // status and update time changed.
    auto group = db.get_activity_group(id);
    if (!group) {
        logFailure("softDelete", group.error());
        return std::nullopt;
    }
    corvanta_core::ActivityFilter filter;
    filter.group_id = id;
    auto activities = db.list_activities(filter);
    if (!activities) {
        logFailure("softDelete", activities.error());
        return std::nullopt;
    }
    std::vector<corvanta_core::Activity> ungrouped;
    QSet<QUuid> ids;
    for (corvanta_core::Activity& row : *activities) {
        row.group_id.reset();
        row.group_sort_order = 0;
        // The id is read before the row is moved away. A row whose id is no UUID is still
        // ungrouped and saved, but is missing from the returned set.
        if (auto activityId = parseUuid(QString::fromStdString(row.id))) {
            ids.insert(*activityId);
        }
        ungrouped.push_back(std::move(row));
    }
    if (!ungrouped.empty()) {
        if (auto saved = db.upsert_activities(ungrouped); !saved) {
            logFailure("softDelete", saved.error());
            return std::nullopt;
        }
    }
    // The group's row stays in the table; deletion is only a status on it.
    group->status = "deleted";
    group->updated_at = now();
    if (auto saved = db.upsert_activity_group(*group); !saved) {
        logFailure("softDelete", saved.error());
        return std::nullopt;
    }
    return ids;
}

}  // namespace corvanta::desktop
