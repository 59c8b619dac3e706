#pragma once

// The inbox's trash list: trashed messages grouped into conversations.

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/message.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// The conversation of a trashed message: its channel and the conversation's external id.
struct TrashConversationKey {
    std::optional<QUuid> channelId;
    QString externalId;

    friend bool operator==(const TrashConversationKey&, const TrashConversationKey&) = default;
};

size_t qHash(const TrashConversationKey& key, size_t seed = 0);

// Keyed by thread id (when present and not empty), else the external id of the message key,
// else the message's own id; each conversation oldest first, conversations newest first by
// their latest message. Pure.
QList<MessageThread> trashThreads(const QList<Message>& messages);

// One loaded state of the trash list.
struct TrashThreadPage {
    QList<MessageThread> threads;
    qsizetype loadedMessageCount = 0;

    static TrashThreadPage empty() { return {}; }
    // The page of one fetch of trashed messages.
    static TrashThreadPage from(const QList<Message>& trashed) {
        return {trashThreads(trashed), trashed.size()};
    }

    friend bool operator==(const TrashThreadPage&, const TrashThreadPage&) = default;
};

}  // namespace corvanta::desktop
