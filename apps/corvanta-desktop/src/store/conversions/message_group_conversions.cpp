/*
 * Converts a message group to its stored row and back, with neither direction touching the store
 * itself. The trip is not symmetric: status exists only on the row and member messages only on the
 * app side, so the caller supplies each.
 */
#include "store/conversions/message_group_conversions.hpp"

#include "store/conversions/conversion_support.hpp"

namespace corvanta::desktop::Conversions {

using namespace detail;

corvanta_core::MessageGroup coreMessageGroup(
    const MessageGroup& group, const std::optional<corvanta_core::MessageGroup>& stored) {
    corvanta_core::MessageGroup row;
    row.id = coreId(group.id);
    row.source_id = group.sourceId ? coreId(*group.sourceId) : std::string();
    row.title = toCoreText(group.title);
    row.created_at = group.createdAt.secondsSince1970;
    // Reading drops the status, so passing nullopt for a group that already has a row yields
    // "active" whatever that row held.
    row.status = stored ? stored->status : std::string("active");
    // Created at 100 with no persisted time gives 100; a group built by appMessageGroup has one
    // set and writes it back.
    row.updated_at = group.persistedUpdatedAt.value_or(group.createdAt).secondsSince1970;
    return row;
}

std::optional<MessageGroup> appMessageGroup(const corvanta_core::MessageGroup& row,
                                            const QList<QUuid>& messageIds,
                                            const std::optional<QList<Message>>& messages) {
    const auto id = parseCoreId(row.id);
    if (!id) {
        return std::nullopt;
    }
    MessageGroup g;
    g.id = *id;
    // Unlike the row's own id, a source id that fails to parse does not reject the row.
    g.sourceId = parseCoreId(row.source_id);
    g.title = fromCoreText(row.title);
    g.createdAt = Instant{row.created_at};
    g.persistedUpdatedAt = Instant{row.updated_at};
    g.messageIds = messageIds;
    g.messages = messages;
    return g;
}

}  // namespace corvanta::desktop::Conversions
