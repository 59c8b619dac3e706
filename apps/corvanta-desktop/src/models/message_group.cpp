/*
 * Builds a message group whose update time is set from the start.
 */
#include "models/message_group.hpp"

namespace corvanta::desktop {

MessageGroup MessageGroup::create(QUuid id, std::optional<QUuid> sourceId, QString title,
                                  Instant createdAt, std::optional<Instant> persistedUpdatedAt,
                                  QList<QUuid> messageIds, std::optional<QList<Message>> messages,
                                  Instant now) {
    // The values follow the declaration order of the struct's fields, so reordering those fields
    // means reordering this list. A given update time is kept; only a missing one becomes `now`.
    return MessageGroup{id,
                        sourceId,
                        std::move(title),
                        createdAt,
                        persistedUpdatedAt.value_or(now),
                        std::move(messageIds),
                        std::move(messages)};
}

}  // namespace corvanta::desktop
