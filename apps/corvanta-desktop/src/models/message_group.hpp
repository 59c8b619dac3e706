#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

// Messages the user put together by hand, with the members in member order and, once loaded,
// the member messages themselves.
struct MessageGroup {
    QUuid id;
    std::optional<QUuid> sourceId;
    QString title;
    Instant createdAt;
    // Travels as "updatedAt".
    std::optional<Instant> persistedUpdatedAt;
    QList<QUuid> messageIds;
    std::optional<QList<Message>> messages;

    // A new group; without a stored update time it takes `now`. (Reading JSON never does.)
    static MessageGroup create(QUuid id, std::optional<QUuid> sourceId, QString title,
                               Instant createdAt, std::optional<Instant> persistedUpdatedAt,
                               QList<QUuid> messageIds, std::optional<QList<Message>> messages,
                               Instant now);

    friend bool operator==(const MessageGroup&, const MessageGroup&) = default;
};

}  // namespace corvanta::desktop
