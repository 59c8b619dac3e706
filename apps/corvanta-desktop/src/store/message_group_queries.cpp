// The message groups of the local data service: the active groups with their members'
// messages, one group, and the write of a group with its whole membership.

#include "store/conversions/conversion_support.hpp"
#include "store/conversions/message_group_conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"

namespace corvanta::desktop {

namespace {

namespace core = corvanta_core;

using Conversions::toCoreText;
using Conversions::detail::coreId;
using Conversions::detail::parseCoreId;

// The live member messages, in member order, without bodies.
QList<Message> memberMessages(const core::StorageHandle& core, const QList<QUuid>& ids) {
    return LocalDataService::readLiveMessagesWithoutBodies(core, ids);
}

}  // namespace

// Keeps the store's member order and skips ids that do not parse. An empty list can mean no
// members, no open database or a failed read; only the failed read leaves a log line.
QList<QUuid> LocalDataService::listMessageGroupMembers(const QString& groupId) {
    if (!core_) {
        return {};
    }
    auto rows = core_->list_message_group_members(toCoreText(groupId));
    if (!rows) {
        logServiceFailure("listMessageGroupMembers", rows.error());
        return {};
    }
    QList<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(rows->size()));
    for (const core::MessageGroupMember& row : *rows) {
        if (auto id = parseCoreId(row.message_id)) {
            ids.push_back(*id);
        }
    }
    return ids;
}

// Reads the active groups first, then the members and their messages group by group, so the number
// of reads grows with the number of groups.
QList<MessageGroup> LocalDataService::listMessageGroups() {
    if (!core_) {
        return {};
    }
    core::MessageGroupFilter filter;
    filter.status = "active";
    auto rows = core_->list_message_groups(filter);
    if (!rows) {
        logServiceFailure("listMessageGroups", rows.error());
        return {};
    }
    QList<MessageGroup> groups;
    for (const core::MessageGroup& row : *rows) {
        const QList<QUuid> ids = listMessageGroupMembers(Conversions::fromCoreText(row.id));
        // The group gets the full id list beside the messages, because a member that is no longer
        // live has an id here but no message. A row that does not convert is left out and the rest
        // still load.
        if (auto group = Conversions::appMessageGroup(row, ids, memberMessages(*core_, ids))) {
            groups.push_back(std::move(*group));
        }
    }
    return groups;
}

std::optional<MessageGroup> LocalDataService::fetchMessageGroup(const QUuid& id) {
    if (!core_) {
        return std::nullopt;
    }
    auto row = core_->get_message_group(coreId(id));
    // The read by id does not filter on status, so the test here keeps this in step with
    // listMessageGroups. A failed read and a group that is not active both answer with nothing.
    if (!row || row->status != "active") {
        return std::nullopt;
    }
    const QList<QUuid> ids = listMessageGroupMembers(uuidLower(id));
    return Conversions::appMessageGroup(*row, ids, memberMessages(*core_, ids));
}

bool LocalDataService::upsertMessageGroup(const MessageGroup& group) {
    if (!core_) {
        return false;
    }
    // The stored row decides the status, so a write never revives a deleted group.
    std::optional<core::MessageGroup> stored;
    // Three outcomes: a row found is kept for its status, NotFound leaves `stored` empty and the
    // group is written as new, and any other error refuses the write, since the status to preserve
    // is then unknown.
    if (auto read = core_->get_message_group(coreId(group.id))) {
        stored = std::move(*read);
    } else if (read.error().kind != core::CoreStorageErrorKind::NotFound) {
        logServiceFailure("upsertMessageGroup", read.error());
        return false;
    }
    std::vector<std::string> memberIds;
    memberIds.reserve(static_cast<std::size_t>(group.messageIds.size()));
    for (const QUuid& id : group.messageIds) {
        memberIds.push_back(coreId(id));
    }
    // Group and membership go to the store in one call, with the ids in the order of
    // `group.messageIds`.
    auto written = core_->upsert_message_group_with_members(
        Conversions::coreMessageGroup(group, stored), memberIds);
    if (!written) {
        logServiceFailure("upsertMessageGroup", written.error());
        return false;
    }
    return true;
}

}  // namespace corvanta::desktop
