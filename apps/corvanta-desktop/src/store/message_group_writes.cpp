// The local data service's message-group writes that answer with the stored membership.

#include <string>
#include <vector>

#include "models/uuid_text.hpp"
#include "store/conversions/message_group_conversions.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

namespace core = corvanta_core;

// Keeps the order of the rows and drops a member whose id does not parse, so the result can be
// shorter than `members`.
QList<QUuid> messageGroupWriteMemberIds(const std::vector<core::MessageGroupMember>& members) {
    QList<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(members.size()));
    for (const core::MessageGroupMember& member : members) {
        if (auto id = parseUuid(QString::fromStdString(member.message_id))) {
            ids.push_back(*id);
        }
    }
    return ids;
}

// Shared by both writes below as their answer when no database is open; each return copies it.
const MessageGroupFailure kMessageGroupStorageUnavailable =
    MessageLabelCatalogError{MessageLabelCatalogError::Kind::storageUnavailable, {}};

}  // namespace

// On success the answer is built from the member rows the store hands back, not from `messageIds`,
// so callers should take it as the membership. Errors are passed on without a log line.
std::expected<QList<QUuid>, MessageGroupFailure> LocalDataService::addMessagesToGroup(
    const QUuid& groupId, const QList<QUuid>& messageIds) {
    if (!core_) {
        return std::unexpected(kMessageGroupStorageUnavailable);
    }
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(messageIds.size()));
    for (const QUuid& id : messageIds) {
        ids.push_back(uuidLower(id).toStdString());
    }
    auto members = core_->add_messages_to_group(uuidLower(groupId).toStdString(), ids);
    if (!members) {
        return std::unexpected(std::move(members.error()));
    }
    return messageGroupWriteMemberIds(*members);
}

std::expected<QList<QUuid>, MessageGroupFailure> LocalDataService::createMessageGroupWithMembers(
    const MessageGroup& group) {
    if (!core_) {
        return std::unexpected(kMessageGroupStorageUnavailable);
    }
    // The empty second argument means no stored row is consulted, unlike upsertMessageGroup, which
    // reads the row first to keep its status.
    if (auto written = core_->upsert_message_group(Conversions::coreMessageGroup(group, {}));
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    // Runs after the group row is written, because the members are added to it by its id. Its
    // result, or its error, becomes the answer of the whole call.
    return addMessagesToGroup(group.id, group.messageIds);
}

}  // namespace corvanta::desktop
