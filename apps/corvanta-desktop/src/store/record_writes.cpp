// The typed record writes of the local data service: one core call per operation (one per row
// for the types the core writes only one at a time), the failure logged and swallowed.

#include <string>
#include <vector>

#include "models/uuid_text.hpp"
#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"

namespace corvanta::desktop {

namespace {

namespace core = corvanta_core;
using Conversions::detail::coreId;

// The lane that a successful Activity or Contact write hands to markSearchDirty.
const QList<SearchMaintenanceLane> kEmbeddingsLane{SearchMaintenanceLane::embeddings};
// A stored message batch marks two lanes in one call, message bodies as well as embeddings.
const QList<SearchMaintenanceLane> kMessageLanes{SearchMaintenanceLane::messageBodies,
                                                 SearchMaintenanceLane::embeddings};

// True when `result` succeeded; otherwise logs "<operation>(<type>) failed: <error>".
template <class Result>
bool recordWriteSucceeded(const char* operation, const char* type, const Result& result) {
    // Result only needs to test as a bool and to offer error().display(), so the outcome of a core
    // write, a row read back and a set of converted rows all fit.
    if (result) {
        return true;
    }
    logServiceFailure(QLatin1String(operation) + u'(' + QLatin1String(type) + u')',
                      QString::fromStdString(result.error().display()));
    return false;
}

// The same for a write that fires the full-text index's triggers: it goes once more after the
// index, found damaged, was made again from the data.
template <class Write>
bool indexedWriteSucceeded(const char* operation, const char* type, Write&& write) {
    // Takes a callable and not a finished result, because a finished result could not be tried
    // again. `write` may run twice, so it must be able to repeat the whole core call with the same
    // data.
    return writeRetriedAfterIndexRepair(
               QLatin1String(operation) + u'(' + QLatin1String(type) + u')',
               std::forward<Write>(write))
        .has_value();
}

core::ActivityHistory recordWriteHistoryRow(const ActivityHistory& entry) {
    core::ActivityHistory row;
    row.id = coreId(entry.id);
    row.activity_id = coreId(entry.activityId);
    // A user id that parses as a UUID is stored in its lower-case form, so "5A1B2C3D-..." becomes
    // "5a1b2c3d-..."; other text is kept unchanged and not refused.
    const auto user = parseUuid(entry.userId);
    row.user_id = user ? uuidLower(*user).toStdString() : entry.userId.toStdString();
    row.field_name = Conversions::toCoreText(entry.fieldName);
    row.old_value = Conversions::toCoreText(entry.oldValue);
    row.new_value = Conversions::toCoreText(entry.newValue);
    row.change_type = Conversions::toCoreText(entry.changeType);
    row.created_at = entry.createdAt.secondsSince1970;
    row.updated_at = entry.updatedAt.secondsSince1970;
    return row;
}

// The decltype only looks at the type that `convert` returns and never calls front(), so an empty
// list is fine and gives an empty vector. Rows keep the order of the records.
template <class T, class Convert>
auto recordWriteRows(const QList<T>& records, Convert&& convert) {
    std::vector<decltype(convert(records.front()))> rows;
    rows.reserve(static_cast<std::size_t>(records.size()));
    for (const T& record : records) {
        rows.push_back(convert(record));
    }
    return rows;
}

}  // namespace

// Passes the lanes with new work to the optional callback; without one nothing happens. The writes
// below call it only after the core accepted the data, so a refused write starts no upkeep.
void LocalDataService::markSearchDirty(const QList<SearchMaintenanceLane>& lanes) const {
    if (options_.markSearchDirty) {
        options_.markSearchDirty(lanes);
    }
}

// ---- insert

template <>
void LocalDataService::insert<Activity>(const Activity& record) {
    // The condition stops at the first failure: without a core nothing is converted or written,
    // and the mark follows only a write that succeeded. The conversion sits inside the callable,
    // so a retry converts the record again.
    if (core_ && indexedWriteSucceeded("insert", "Activity", [&] {
            return core_->upsert_activity(Conversions::coreActivity(record, timeZone()));
        })) {
        markSearchDirty(kEmbeddingsLane);
    }
}

template <>
void LocalDataService::insert<ActivityGroup>(const ActivityGroup& record) {
    // The caller does not learn the outcome: a failure ends as a log line. No search lane is
    // marked for groups.
    if (core_) {
        (void)recordWriteSucceeded(
            "insert", "ActivityGroup",
            core_->upsert_activity_group(Conversions::coreActivityGroup(record)));
    }
}

template <>
void LocalDataService::insert<ActivityItem>(const ActivityItem& record) {
    if (core_) {
        (void)recordWriteSucceeded(
            "insert", "ActivityItem",
            core_->upsert_activity_item(Conversions::coreActivityItem(record)));
    }
}

template <>
void LocalDataService::insert<ActivityResource>(const ActivityResource& record) {
    if (core_) {
        (void)recordWriteSucceeded(
            "insert", "ActivityResource",
            core_->upsert_activity_resource(Conversions::coreActivityResource(record)));
    }
}

template <>
void LocalDataService::insert<Contact>(const Contact& record) {
    // Contacts follow the Activity pattern: the write that survives a damaged index, then the
    // embeddings mark.
    if (core_ && indexedWriteSucceeded("insert", "Contact", [&] {
            return core_->upsert_contact(Conversions::coreContact(record));
        })) {
        markSearchDirty(kEmbeddingsLane);
    }
}

template <>
void LocalDataService::insert<ContactChannel>(const ContactChannel& record) {
    if (core_) {
        (void)recordWriteSucceeded(
            "insert", "ContactChannel",
            core_->upsert_contact_channel(Conversions::coreContactChannel(record)));
    }
}

template <>
void LocalDataService::insert<ContactNote>(const ContactNote& record) {
    if (core_) {
        (void)recordWriteSucceeded(
            "insert", "ContactNote",
            core_->upsert_contact_note(Conversions::coreContactNote(record)));
    }
}

template <>
void LocalDataService::insert<FocusSession>(const FocusSession& record) {
    if (core_) {
        (void)recordWriteSucceeded(
            "insert", "FocusSession",
            core_->upsert_focus_session(Conversions::coreFocusSession(record)));
    }
}

template <>
void LocalDataService::insert<WorkLog>(const WorkLog& record) {
    if (core_) {
        (void)recordWriteSucceeded("insert", "WorkLog",
                                   core_->upsert_work_log(Conversions::coreWorkLog(record)));
    }
}

// ---- insertBatch

template <>
bool LocalDataService::insertBatch<Activity>(const QList<Activity>& records) {
    // The empty check comes before the core check, so an empty batch answers true even on a closed
    // store, where a non-empty one answers false. The other batch writes keep this order.
    if (records.isEmpty()) {
        return true;
    }
    if (!core_) {
        return false;
    }
    // Read once, so that all rows of the batch are converted in the same time zone.
    const QTimeZone zone = timeZone();
    // The rows are built before the write starts, so a retry sends the same vector and converts
    // nothing again.
    const auto rows = recordWriteRows(
        records, [&zone](const Activity& a) { return Conversions::coreActivity(a, zone); });
    if (!indexedWriteSucceeded("insertBatch", "Activity",
                               [&] { return core_->upsert_activities(rows); })) {
        return false;
    }
    // One mark covers the batch however many rows it had; a failed batch has already returned
    // without marking.
    markSearchDirty(kEmbeddingsLane);
    return true;
}

template <>
bool LocalDataService::insertBatch<ActivityGroup>(const QList<ActivityGroup>& records) {
    if (records.isEmpty()) {
        return true;
    }
    if (!core_) {
        return false;
    }
    const auto rows = recordWriteRows(
        records, [](const ActivityGroup& g) { return Conversions::coreActivityGroup(g); });
    // Groups take the plain path: one attempt, no search mark. Unlike the single insert, the
    // outcome goes back to the caller.
    return recordWriteSucceeded("insertBatch", "ActivityGroup",
                                core_->upsert_activity_groups(rows));
}

template <>
bool LocalDataService::insertBatch<ActivityItem>(const QList<ActivityItem>& records) {
    if (records.isEmpty()) {
        return true;
    }
    if (!core_) {
        return false;
    }
    const auto rows = recordWriteRows(
        records, [](const ActivityItem& i) { return Conversions::coreActivityItem(i); });
    return recordWriteSucceeded("insertBatch", "ActivityItem", core_->upsert_activity_items(rows));
}

template <>
bool LocalDataService::insertBatch<Contact>(const QList<Contact>& records) {
    if (records.isEmpty()) {
        return true;
    }
    if (!core_) {
        return false;
    }
    const auto rows =
        recordWriteRows(records, [](const Contact& c) { return Conversions::coreContact(c); });
    if (!indexedWriteSucceeded("insertBatch", "Contact",
                               [&] { return core_->upsert_contacts(rows); })) {
        return false;
    }
    markSearchDirty(kEmbeddingsLane);
    return true;
}

template <>
bool LocalDataService::insertBatch<Message>(const QList<Message>& records) {
    if (records.isEmpty()) {
        return true;
    }
    if (!core_) {
        return false;
    }
    // Building message rows can itself fail, unlike the conversions of the other types. That
    // failure is logged under the same insertBatch(Message) name and returned before the write, so
    // `*rows` below holds a value.
    auto rows = coreMessageRows(records);
    if (!recordWriteSucceeded("insertBatch", "Message", rows)) {
        return false;
    }
    if (!indexedWriteSucceeded("insertBatch", "Message",
                               [&] { return core_->upsert_messages(*rows); })) {
        return false;
    }
    markSearchDirty(kMessageLanes);
    return true;
}

template <>
bool LocalDataService::insertBatch<ActivityHistory>(const QList<ActivityHistory>& records) {
    if (records.isEmpty()) {
        return true;
    }
    if (!core_) {
        return false;
    }
    // Each row is a core call of its own, so a refused row does not hold back the others. With
    // rows 1, 2 and 3 and row 2 refused, 1 and 3 are stored and one insert(ActivityHistory) line
    // is logged.
    for (const ActivityHistory& entry : records) {
        if (core_) {
            (void)recordWriteSucceeded(
                "insert", "ActivityHistory",
                core_->upsert_activity_history(recordWriteHistoryRow(entry)));
        }
    }
    // True says that the rows were attempted, not that all were stored; refusals show only in the
    // log.
    return true;
}

template <>
bool LocalDataService::insertBatch<ActivityResource>(const QList<ActivityResource>& records) {
    if (records.isEmpty()) {
        return true;
    }
    if (!core_) {
        return false;
    }
    // The single insert returns nothing, so a refused row is logged there as
    // insert(ActivityResource) and the answer below stays true.
    for (const ActivityResource& resource : records) {
        insert(resource);
    }
    return true;
}

// ---- deletions

template <>
void LocalDataService::softDelete<ActivityGroup>(const QUuid& id) {
    if (!core_) {
        return;
    }
    // Reads the stored row and later writes that same row back with two fields changed, so its
    // other values are kept. A failed read, as for an unknown id, is logged and ends the call
    // without a write.
    auto row = core_->get_activity_group(coreId(id));
    if (!recordWriteSucceeded("softDelete", "ActivityGroup", row)) {
        return;
    }
    row->status = "deleted";
    // Stamped from the service's clock, not with a time given by the caller.
    row->updated_at = now();
    (void)recordWriteSucceeded("softDelete", "ActivityGroup", core_->upsert_activity_group(*row));
}

template <>
bool LocalDataService::hardDelete<Activity>(const QUuid& id) {
    // False both without a core and when the core reports an error; only the error leaves a log
    // line. No search lane is marked for a deletion.
    return core_ &&
           recordWriteSucceeded("hardDelete", "Activity", core_->delete_activity(coreId(id)));
}

template <>
bool LocalDataService::hardDelete<ActivityItem>(const QUuid& id) {
    return core_ && recordWriteSucceeded("hardDelete", "ActivityItem",
                                         core_->delete_activity_item(coreId(id)));
}

template <>
bool LocalDataService::hardDelete<ActivityResource>(const QUuid& id) {
    return core_ && recordWriteSucceeded("hardDelete", "ActivityResource",
                                         core_->delete_activity_resource(coreId(id)));
}

}  // namespace corvanta::desktop
