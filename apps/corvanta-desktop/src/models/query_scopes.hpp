#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "models/message.hpp"
#include "models/message_filter.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

// Which messages a message query returns; an absent field restricts nothing.
struct MessagesQueryScope {
    std::optional<QUuid> channelId;
    // The stored status text, such as "deleted" for the trash.
    std::optional<QString> status;
    std::optional<bool> unreadOnly;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
    std::optional<QString> labelExternalId;
    // Carried and compared; the message queries do not read them.
    std::optional<ObligationStatus> obligation;
    std::optional<Message::Priority> priority;

    // Whether the channel, status, unread flag (also false), limit or label is set; the
    // offset, obligation and priority do not narrow.
    [[nodiscard]] bool isNarrowed() const;

    friend bool operator==(const MessagesQueryScope&, const MessagesQueryScope&) = default;
};

// Which threads a thread query returns; an absent field restricts nothing.
struct ThreadsQueryScope {
    std::optional<QList<QString>> threadIds;
    std::optional<QUuid> channelId;
    std::optional<bool> unreadOnly;
    std::optional<bool> favoritedOnly;
    std::optional<ObligationStatus> obligation;
    std::optional<Message::Priority> priority;
    std::optional<qint64> limit;
    std::optional<QList<QString>> externalIds;
    std::optional<QString> labelExternalId;

    // The label external id that matches no label: a label of one account paired with
    // another account's channel lists nothing rather than the other account's mail.
    static const QString& invalidCrossAccountLabel();

    // The scope of an inbox filter selection, with `limit` stored as given.
    static ThreadsQueryScope forFilter(const MessageFilter& filter, qint64 limit);

    friend bool operator==(const ThreadsQueryScope&, const ThreadsQueryScope&) = default;
};

// The mail conversation a message belongs to, from its headers: the first white-space separated
// piece of "references", else "in_reply_to", else "message_id", else "internet_message_id"
// (text values only, empty ones skipped); nothing when none is there.
std::optional<QString> conversationIdentity(const AnyMap& metadata);

// One conversation within one channel.
struct AccountThreadKey {
    std::optional<QUuid> channelId;
    QString externalId;

    // The thread's channel and its external id when present (even empty), else its id as
    // lower-case UUID text.
    static AccountThreadKey forThread(const Thread& thread);
    // The message's channel and its thread id when not empty, else the external id of its
    // key, else its id as lower-case UUID text.
    static AccountThreadKey forMessage(const Message& message);

    // Key -> conversation identity, from each message's mail headers ("references",
    // "in_reply_to", "message_id", "internet_message_id", text values only); the first
    // message of a key decides.
    static QHash<AccountThreadKey, QString> conversationKeys(const QList<Message>& messages);

    struct Groups {
        QHash<AccountThreadKey, QList<Message>> byKey;
        QHash<QString, QList<Message>> byConversation;
    };
    // The messages in input order under their key, and under their conversation identity
    // when `conversationKeys` has one for their key.
    static Groups groupMessages(const QList<Message>& messages,
                                const QHash<AccountThreadKey, QString>& conversationKeys);

    // Mirrored copies of one conversation reduced to one row, kept at the position of the
    // conversation's first row: the row with the most messages, on a tie the latest. Repeated
    // ids are dropped. With `enabled` false the rows come back unchanged.
    static QList<Thread> collapseMirroredThreads(
        const QList<Thread>& threads, const QHash<AccountThreadKey, QString>& conversationKeys,
        bool enabled);

    friend bool operator==(const AccountThreadKey&, const AccountThreadKey&) = default;
};

size_t qHash(const AccountThreadKey& key, size_t seed = 0);

}  // namespace corvanta::desktop
