#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/query_scopes.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

// One conversation as the screens show it: the messages loaded so far, a message standing for
// it when they are not loaded, its stored row and the keys of mirrored copies folded into it.
// Every derived value is computed from these fields on each read; nothing is cached.
struct MessageThread {
    // summary: built from the stored row or one message, so more messages may exist;
    // complete: `messages` holds the whole conversation as loaded.
    enum class LoadState { summary, complete };

    QString id;
    QString conversationExternalId;
    QList<Message> messages;
    std::optional<Message> summaryMessage;
    QList<AccountThreadKey> mirrorConversationKeys;
    std::optional<Thread> threadRow;
    LoadState loadState = LoadState::summary;

    // The conversation of one message: identified by its provider thread id when it has one
    // (even an empty one), else by its own id.
    static MessageThread fromSingleMessage(const Message& message);

    // The earliest date of the platform's date type, 0001-01-01T00:00:00Z.
    static constexpr Instant kDistantPast{-62'135'596'800.0};

    // The newest loaded message; else the summary message; else a message made from the row;
    // else a placeholder with a fresh random id on every call. `now` stamps the update time
    // of the last two.
    [[nodiscard]] Message latestMessage(Instant now) const;
    // Marked done: the newest message is archived and none waits in the inbox any more. A
    // reply of one's own is filed outside the inbox as it is sent, so an archived newest
    // message alone leaves the conversation in the inbox while the mail it answers waits there.
    // With no message loaded, a stored row (kept only while one of the conversation's messages
    // waits in the inbox) says it is not done.
    [[nodiscard]] bool isDone(Instant now) const;
    [[nodiscard]] QString subject() const;
    [[nodiscard]] QString preview() const;
    // The row's channel first, then the newest message's.
    [[nodiscard]] std::optional<QUuid> channelId() const;
    [[nodiscard]] Instant latestTimestamp() const;
    // The display names of the senders (or the row's participants), first occurrence of each,
    // joined with ", ".
    [[nodiscard]] QString participantNames() const;

    friend bool operator==(const MessageThread&, const MessageThread&) = default;
};

}  // namespace corvanta::desktop
