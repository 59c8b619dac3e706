#pragma once

#include <QString>
#include <QUuid>
#include <optional>

#include "models/message_thread.hpp"

namespace corvanta::desktop {

// A reply waiting to be opened in a conversation's inline composer.
struct PendingReplyDraft {
    QString threadId;
    QString conversationExternalId;
    std::optional<QUuid> channelId;
    QString body;
    // The conversation handed to the composer when the reply is drafted as a stream (the body
    // is then empty).
    std::optional<QString> streamingConversation;

    // The same thread by id; else the same conversation in the same channel (or both without
    // one).
    [[nodiscard]] bool matches(const MessageThread& thread) const;

    friend bool operator==(const PendingReplyDraft&, const PendingReplyDraft&) = default;
};

}  // namespace corvanta::desktop
