// The local data service's reads of activities in a time window, of the resources and checklist
// items attached to activities, and the checklist replacement.

#include <vector>

#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/service_reads.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

using Conversions::detail::coreId;

const QString kPrefix = QStringLiteral("[LocalDataService] ");

// Shared by the three resource reads, which differ only in their filter and in the operation name
// that goes into the log line.
QList<ActivityResource> readResources(const std::shared_ptr<corvanta_core::StorageHandle>& core,
                                      const QString& operation,
                                      const corvanta_core::ActivityResourceFilter& filter) {
    return detail::readConverted<ActivityResource>(
        core, kPrefix + operation + QStringLiteral(" failed: "),
        [&filter](const corvanta_core::StorageHandle& h) {
            return h.list_activity_resources(filter);
        },
        [](const corvanta_core::ActivityResource& row) {
            return Conversions::appActivityResource(row);
        });
}

}  // namespace

// Finds activities that overlap the interval, not just those inside it, by crossing the bounds:
// the start is held against the interval's end and the end against its start. For an interval of
// 100 to 200, an activity from 50 to 120 matches (50 <= 200 and 120 >= 100), while one from 210 to
// 220 does not. Both bounds are inclusive, so an activity ending exactly at 100 matches too.
QList<Activity> LocalDataService::fetchActivities(const DateInterval& interval) {
    corvanta_core::ActivityFilter filter;
    filter.start_time_at_or_before = interval.end.secondsSince1970;
    filter.end_time_at_or_after = interval.start.secondsSince1970;
    // Read once before the listing, so the rows of one answer are all converted under the same
    // zone.
    const QTimeZone zone = timeZone();
    return detail::readConverted<Activity>(
        core(), kPrefix + QStringLiteral("fetchActivities(in:) failed: "),
        [&filter](const corvanta_core::StorageHandle& h) { return h.list_activities(filter); },
        [&zone](const corvanta_core::Activity& row) {
            return Conversions::appActivity(row, zone);
        });
}

QList<ActivityResource> LocalDataService::fetchActivityResources(const QUuid& activityId) {
    corvanta_core::ActivityResourceFilter filter;
    filter.activity_id = coreId(activityId);
    return readResources(core(), QStringLiteral("fetchActivityResources"), filter);
}

QList<ActivityResource> LocalDataService::fetchActivityResourcesForMessages(
    const QList<QUuid>& messageIds) {
    // An empty id list would not restrict the core's listing at all.
    if (messageIds.isEmpty()) {
        return {};
    }
    corvanta_core::ActivityResourceFilter filter;
    // The type is set along with the ids, so a resource of another kind that carries the same id
    // is not picked up.
    filter.resource_type = "message";
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(messageIds.size()));
    for (const QUuid& id : messageIds) {
        ids.push_back(coreId(id));
    }
    filter.resource_ids = std::move(ids);
    return readResources(core(), QStringLiteral("fetchActivityResources(forMessageIds)"), filter);
}

QList<ActivityResource> LocalDataService::fetchActivityResourcesForThread(const QUuid& threadId) {
    corvanta_core::ActivityResourceFilter filter;
    filter.resource_type = "thread";
    // A single thread uses the singular id field, which is always set here, so no check for an
    // empty list is needed as it is for messages.
    filter.resource_id = coreId(threadId);
    return readResources(core(), QStringLiteral("fetchActivityResources(forThreadId)"), filter);
}

QList<ActivityItem> LocalDataService::fetchActivityItems(const QUuid& activityId) {
    corvanta_core::ActivityItemFilter filter;
    filter.activity_id = coreId(activityId);
    return detail::readConverted<ActivityItem>(
        core(), kPrefix + QStringLiteral("fetchActivityItems failed: "),
        [&filter](const corvanta_core::StorageHandle& h) { return h.list_activity_items(filter); },
        [](const corvanta_core::ActivityItem& row) { return Conversions::appActivityItem(row); });
}

// Returns true only when the core accepted the replacement. Without a database it returns false
// and logs nothing; a refusal by the core is logged. An empty list is not treated specially: it
// goes to the core as a replacement with no rows.
bool LocalDataService::replaceActivityItems(const QUuid& activityId,
                                            const QList<ActivityItem>& items) {
    if (!core()) {
        return false;
    }
    std::vector<corvanta_core::ActivityItem> rows;
    rows.reserve(static_cast<std::size_t>(items.size()));
    for (const ActivityItem& item : items) {
        rows.push_back(Conversions::coreActivityItem(item));
    }
    // The activity is named beside the rows, so the core knows whose items to replace even when
    // there are no rows to tell it.
    const auto replaced = core()->replace_activity_items(coreId(activityId), rows);
    if (!replaced) {
        storeWarning(kPrefix + QStringLiteral("replaceActivityItems failed: ") +
                     QString::fromStdString(replaced.error().display()));
        return false;
    }
    return true;
}

}  // namespace corvanta::desktop
