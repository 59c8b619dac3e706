/*
 * Reduces messages to a conversation key, time, snooze and read flag, then folds those items into
 * one entry per key and counts the entries. Counting needs a second pass, because a conversation's
 * latest message is known only after every item has been seen.
 */
#include "store/inbox_counts.hpp"

#include <QHash>
#include <utility>

#include "models/query_scopes.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

QString inboxThreadKey(const Message& message) {
    // A mail identity wins and leaves the channel out of the key, which lets copies in different
    // accounts meet.
    if (message.metadata) {
        if (auto identity = conversationIdentity(*message.metadata)) {
            return QStringLiteral("rfc:") + *identity;
        }
    }
    const AccountThreadKey key = AccountThreadKey::forMessage(message);
    return QStringLiteral("provider:") + (key.channelId ? uuidLower(*key.channelId) : QString()) +
           QLatin1Char(':') + key.externalId;
}

InboxCountItem InboxCountItem::from(const Message& message) {
    return {inboxThreadKey(message), message.timestamp, message.snoozedUntil, message.isRead};
}

InboxThreadCounts InboxThreadCounts::tally(const QList<InboxCountItem>& items, Instant now) {
    struct Conversation {
        bool unread = false;
        Instant latest;
        std::optional<Instant> latestSnooze;
    };
    QHash<QString, Conversation> conversations;
    conversations.reserve(items.size());
    for (const InboxCountItem& item : items) {
        const auto found = conversations.find(item.threadKey);
        if (found == conversations.end()) {
            conversations.insert(item.threadKey, {!item.isRead, item.timestamp, item.snoozedUntil});
            continue;
        }
        Conversation& c = *found;
        // Merged before the time check, so an older unread message still counts.
        c.unread = c.unread || !item.isRead;
        // With >= the first met among equal times stays the latest.
        if (c.latest >= item.timestamp) {
            continue;
        }
        c.latest = item.timestamp;
        c.latestSnooze = item.snoozedUntil;
    }
    InboxThreadCounts counts;
    for (const Conversation& c : std::as_const(conversations)) {
        // Strictly later: a snooze ending exactly at now no longer hides the conversation.
        if (c.latestSnooze && *c.latestSnooze > now) {
            continue;
        }
        ++counts.total;
        if (c.unread) {
            ++counts.unread;
        }
    }
    return counts;
}

}  // namespace corvanta::desktop
