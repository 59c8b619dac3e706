// The data manager's message groups: the persisted-first operations (stored, then published),
// the synchronous and background creators and saves (published, then stored), and attaching
// messages to an activity through its group.

#include <algorithm>
#include <utility>

#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"

namespace corvanta::desktop {

namespace {

using MessageGroupMembers = std::expected<QList<QUuid>, MessageGroupFailure>;

// One value stands for each way a persisted operation ends without an answer from the store: no
// service, a fence that refuses the write, or a queue block that left no result.
const MessageGroupFailure kMessageGroupsUnavailable =
    MessageLabelCatalogError{MessageLabelCatalogError::Kind::storageUnavailable, {}};

QList<QUuid> messageGroupIdsOf(const QList<Message>& messages) {
    QList<QUuid> ids;
    ids.reserve(messages.size());
    for (const Message& message : messages) {
        ids.push_back(message.id);
    }
    return ids;
}

// Checks for a result before asking for one: a block that was cancelled or threw leaves the future
// empty, and result() may not be called on it then. Callers therefore get an ordinary failure to
// return.
MessageGroupMembers messageGroupMembersOf(const QFuture<MessageGroupMembers>& future) {
    if (future.isCanceled() || future.resultCount() == 0) {
        return std::unexpected(kMessageGroupsUnavailable);
    }
    return future.result();
}

}  // namespace

// Nothing published changes until the store has answered. The member list it returns replaces the
// cached one whole, so ids are not merged here.
QFuture<std::expected<void, MessageGroupFailure>> DataManager::addMessages(
    const QList<QUuid>& messageIds, const QUuid& toGroup) {
    assertOwnThread();
    using Result = std::expected<void, MessageGroupFailure>;
    // An empty request succeeds at once, with no write and no notice.
    if (messageIds.isEmpty()) {
        return QtFuture::makeReadyFuture(Result{});
    }
    // The fence and the service are copied at the time of the call, then checked when the block
    // runs, since the open account may have changed while the block was queued.
    QFuture<MessageGroupMembers> stored =
        dbQueue_.run([fence = openAccount_, service = localDataService_, messageIds,
                      toGroup]() -> MessageGroupMembers {
            if (!service || !fence.admitsWrite(service.get())) {
                return std::unexpected(kMessageGroupsUnavailable);
            }
            return service->addMessagesToGroup(toGroup, messageIds);
        });
    return thenOn(
        this, stored, [this, toGroup](const QFuture<MessageGroupMembers>& done) -> Result {
            MessageGroupMembers members = messageGroupMembersOf(done);
            if (!members) {
                return std::unexpected(std::move(members.error()));
            }
            // The group is looked up only now, because the list may have changed while the write
            // was queued. A group that is not in the published list is still announced below, as
            // its rows were written.
            const auto it =
                std::find_if(messageGroups_.cbegin(), messageGroups_.cend(),
                             [&toGroup](const MessageGroup& g) { return g.id == toGroup; });
            if (it != messageGroups_.cend()) {
                // The iterator belongs to messageGroups_, so its position is carried over as an
                // index into the copy.
                const qsizetype at = it - messageGroups_.cbegin();
                QList<MessageGroup> next = messageGroups_;
                next[at].messageIds = std::move(*members);
                publishMessageGroups(std::move(next));
            }
            postMessageGroupsUpdated(toGroup);
            return {};
        });
}

// On failure the published list stays as it was and no notice is posted; the caller gets the error
// through the future.
QFuture<std::expected<MessageGroup, MessageGroupFailure>> DataManager::createMessageGroupPersisted(
    const QString& title, const QList<Message>& messages) {
    assertOwnThread();
    using Result = std::expected<MessageGroup, MessageGroupFailure>;
    const Instant stamp = now();
    MessageGroup group = MessageGroup::create(QUuid::createUuid(), std::nullopt, title, stamp,
                                              stamp, messageGroupIdsOf(messages), messages, stamp);
    QFuture<MessageGroupMembers> stored = dbQueue_.run(
        [fence = openAccount_, service = localDataService_, group]() -> MessageGroupMembers {
            if (!service || !fence.admitsWrite(service.get())) {
                return std::unexpected(kMessageGroupsUnavailable);
            }
            return service->createMessageGroupWithMembers(group);
        });
    return thenOn(this, stored, [this, group](const QFuture<MessageGroupMembers>& done) -> Result {
        MessageGroupMembers members = messageGroupMembersOf(done);
        if (!members) {
            return std::unexpected(std::move(members.error()));
        }
        MessageGroup created = group;
        // The members the store reports take the place of the ids gathered from the messages, so
        // the published and returned group match what was stored.
        created.messageIds = std::move(*members);
        // Copied here rather than at the call, so that groups published in the meantime are kept.
        QList<MessageGroup> next = messageGroups_;
        next.push_back(created);
        publishMessageGroups(std::move(next));
        postMessageGroupsUpdated(created.id);
        return created;
    });
}

// The group is published before it is stored, and the store's answer is dropped: a returned group
// does not prove that a row was written.
MessageGroup DataManager::createMessageGroup(const QString& title, const QList<Message>& messages) {
    assertOwnThread();
    const Instant stamp = now();
    MessageGroup group = MessageGroup::create(QUuid::createUuid(), std::nullopt, title, stamp,
                                              stamp, messageGroupIdsOf(messages), messages, stamp);
    QList<MessageGroup> next = messageGroups_;
    next.push_back(group);
    publishMessageGroups(std::move(next));
    dbQueue_.runSync([service = localDataService_, group] {
        if (service) {
            (void)service->upsertMessageGroup(group);
        }
    });
    // Posted after the synchronous write, so that a listener reading the store comes after it.
    postMessageGroupsUpdated(group.id);
    return group;
}

// Returns without waiting for the write, so the row may not exist yet when the caller gets the
// group. The notice waits for the write block to finish.
MessageGroup DataManager::createMessageGroupInBackground(const QString& title,
                                                         const QList<Message>& messages) {
    assertOwnThread();
    const Instant stamp = now();
    MessageGroup group = MessageGroup::create(QUuid::createUuid(), std::nullopt, title, stamp,
                                              stamp, messageGroupIdsOf(messages), messages, stamp);
    QList<MessageGroup> next = messageGroups_;
    next.push_back(group);
    publishMessageGroups(std::move(next));
    dbQueue_.run(
        this,
        [service = localDataService_, group] {
            if (service) {
                (void)service->upsertMessageGroup(group);
            }
        },
        [this, id = group.id](const QFuture<void>&) { postMessageGroupsUpdated(id); });
    return group;
}

void DataManager::deleteMessageGroup(const QUuid& id) {
    assertOwnThread();
    const auto isDeleted = [&id](const MessageGroup& g) { return g.id == id; };
    // The list is republished only when it held the group; the store delete and the notice follow
    // either way.
    if (std::any_of(messageGroups_.cbegin(), messageGroups_.cend(), isDeleted)) {
        QList<MessageGroup> next = messageGroups_;
        next.removeIf(isDeleted);
        publishMessageGroups(std::move(next));
    }
    dbQueue_.runSync([service = localDataService_, id] {
        if (!service || !service->core()) {
            return;
        }
        if (auto deleted = service->core()->delete_message_group(uuidLower(id).toStdString());
            !deleted) {
            logServiceFailure("deleteMessageGroup", deleted.error());
        }
    });
    postMessageGroupsUpdated(id);
}

// Replaces the published group with the same id, or appends it when there is none. The new stamp
// goes on a copy; the caller's group keeps its old one.
void DataManager::saveMessageGroup(const MessageGroup& group) {
    assertOwnThread();
    MessageGroup saved = group;
    saved.persistedUpdatedAt = now();
    dbQueue_.runSync([service = localDataService_, saved] {
        if (service) {
            (void)service->upsertMessageGroup(saved);
        }
    });
    QList<MessageGroup> next = messageGroups_;
    // The non-const begin() detaches the copy from messageGroups_, so assigning through the
    // iterator leaves the published list untouched until it is republished.
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&saved](const MessageGroup& g) { return g.id == saved.id; });
    if (it != next.end()) {
        *it = saved;
    } else {
        next.push_back(saved);
    }
    publishMessageGroups(std::move(next));
    postMessageGroupsUpdated(saved.id);
}

// With a published group holding A and B, attaching B, C, C reduces to B, C, then appends only C
// and saves A, B, C.
void DataManager::attachMessages(const QList<Message>& messages, const Activity& toActivity) {
    assertOwnThread();
    QList<Message> unique;
    QSet<QUuid> seen;
    // Keeps the first of each repeated id, in the order given.
    for (const Message& message : messages) {
        if (!seen.contains(message.id)) {
            seen.insert(message.id);
            unique.push_back(message);
        }
    }
    if (unique.isEmpty()) {
        return;
    }
    if (toActivity.messageGroupId) {
        const auto it = std::find_if(
            messageGroups_.cbegin(), messageGroups_.cend(),
            [&toActivity](const MessageGroup& g) { return g.id == *toActivity.messageGroupId; });
        // An activity whose group id matches no published group falls through and is given a new
        // group.
        if (it != messageGroups_.cend()) {
            MessageGroup group = *it;
            bool added = false;
            for (const Message& message : unique) {
                if (!group.messageIds.contains(message.id)) {
                    group.messageIds.push_back(message.id);
                    added = true;
                }
            }
            // When the group already holds every message, nothing is saved or announced.
            if (added) {
                saveMessageGroup(group);
            }
            return;
        }
    }
    // The group comes first, so that its id exists before the activity is saved pointing to it.
    const MessageGroup group = createMessageGroup(toActivity.title, unique);
    Activity pointed = toActivity;
    pointed.messageGroupId = group.id;
    saveActivity(pointed);
}

}  // namespace corvanta::desktop
