/*
 * Groups a flat list of messages into conversations, newest conversation first and oldest message
 * first within each. trashKey gives each message its key, qHash lets that key index a hash, and
 * trashThreads collects, sorts and builds the threads. Nothing is kept between calls.
 */
#include "messages/trash_threads.hpp"

#include <QHash>
#include <algorithm>
#include <corvanta/message_keys.hpp>
#include <string>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

// A message with neither a thread id nor a recoverable external id is keyed by its own id, so it
// does not merge with other such messages.
TrashConversationKey trashKey(const Message& m) {
    if (m.threadId && !m.threadId->isEmpty()) {
        return {m.channelId, *m.threadId};
    }
    if (m.key) {
        const std::string key = m.key->toStdString();
        if (const auto external = corvanta_core::recover_external_id(std::string_view(key))) {
            return {m.channelId, QString::fromStdString(*external)};
        }
    }
    return {m.channelId, uuidLower(m.id)};
}

}  // namespace

size_t qHash(const TrashConversationKey& key, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.channelId ? 1 : 0);
    if (key.channelId) {
        seed = combine(seed, key.channelId->toString(QUuid::WithoutBraces));
    }
    return combine(seed, key.externalId);
}

QList<MessageThread> trashThreads(const QList<Message>& messages) {
    // QHash iterates in no defined order, so `order` remembers first appearance, which the stable
    // sort at the end keeps for equal times.
    QList<TrashConversationKey> order;
    QHash<TrashConversationKey, QList<Message>> groups;
    for (const Message& m : messages) {
        const TrashConversationKey key = trashKey(m);
        auto it = groups.find(key);
        if (it == groups.end()) {
            order.push_back(key);
            it = groups.insert(key, {});
        }
        it->push_back(m);
    }
    QList<MessageThread> threads;
    threads.reserve(order.size());
    for (const TrashConversationKey& key : order) {
        QList<Message> group = groups.value(key);
        std::stable_sort(group.begin(), group.end(), [](const Message& a, const Message& b) {
            return a.timestamp < b.timestamp;
        });
        MessageThread t;
        // The channel prefix keeps conversations with the same external id in two channels apart.
        t.id = key.channelId ? uuidLower(*key.channelId) + u':' + key.externalId : key.externalId;
        t.conversationExternalId = key.externalId;
        t.messages = std::move(group);
        t.loadState = MessageThread::LoadState::complete;
        threads.push_back(std::move(t));
    }
    // last() needs a non-empty list, which holds because a group is created only together with its
    // first message; after the sort above it is the newest.
    std::stable_sort(threads.begin(), threads.end(),
                     [](const MessageThread& a, const MessageThread& b) {
                         return a.messages.last().timestamp > b.messages.last().timestamp;
                     });
    return threads;
}

}  // namespace corvanta::desktop
