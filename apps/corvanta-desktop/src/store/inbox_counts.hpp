#pragma once

// The inbox header counts: pending messages grouped into conversations, a conversation counted
// only while its latest message is not snoozed past "now". The rule over whole messages; the
// store counts the same in the core, from one index (LocalDataService::inboxThreadCounts).

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "models/instant.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

// One pending message reduced to what the counts need.
struct InboxCountItem {
    // The conversation key: "rfc:" and the message's mail conversation identity when its
    // headers give one (so copies of one mail thread in several accounts are one
    // conversation); else "provider:", the channel id as lower-case text (empty without a
    // channel), ":" and the provider conversation id (the thread id when not empty, else the
    // external id of the key, else the message id as lower-case text).
    QString threadKey;
    Instant timestamp;
    std::optional<Instant> snoozedUntil;
    bool isRead = false;

    static InboxCountItem from(const Message& message);

    friend bool operator==(const InboxCountItem&, const InboxCountItem&) = default;
};

QString inboxThreadKey(const Message& message);

struct InboxThreadCounts {
    // Conversations shown in the inbox.
    qint64 total = 0;
    // Those of them with an unread message.
    qint64 unread = 0;

    // A conversation is unread when any of its messages is; it is left out of both counts only
    // when its latest message (the first met among equal times) is snoozed past `now`.
    static InboxThreadCounts tally(const QList<InboxCountItem>& items, Instant now);

    friend bool operator==(const InboxThreadCounts&, const InboxThreadCounts&) = default;
};

}  // namespace corvanta::desktop
