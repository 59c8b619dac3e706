// The message groups' rows: the reads, the persisted-first operations (stored, then published),
// the synchronous and background creators and saves (published, then stored), and attaching
// messages to an activity through its group.

#include "data/message_group_rows.hpp"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"

namespace corvanta::desktop {

namespace {

using MessageGroupMembers = std::expected<QList<QUuid>, MessageGroupFailure>;

// The one failure reported when there is no service, when the account fence refuses the write, or
// when the queued work ended without a result.
const MessageGroupFailure kMessageGroupsUnavailable =
    MessageLabelCatalogError{MessageLabelCatalogError::Kind::storageUnavailable, {}};

// Keeps the order and any duplicates of the input; a caller that needs unique ids has to filter
// first, as `attachMessages` does.
QList<QUuid> messageGroupIdsOf(const QList<Message>& messages) {
    QList<QUuid> ids;
    ids.reserve(messages.size());
    for (const Message& message : messages) {
        ids.push_back(message.id);
    }
    return ids;
}

MessageGroupMembers messageGroupMembersOf(const QFuture<MessageGroupMembers>& future) {
    // A cancelled or empty future has no result to take, so it is turned into a failure before
    // `result()` is reached. Callers pass futures that have already finished.
    if (future.isCanceled() || future.resultCount() == 0) {
        return std::unexpected(kMessageGroupsUnavailable);
    }
    return future.result();
}

void postMessageGroupsUpdated(const QUuid& groupId) {
    changes::postUserWrite(changes::messageGroupsUpdated, {groupId});
}

// A new group of `messages`, published to the screens before it is stored.
MessageGroup publishedNewGroup(DataManager& data, const QString& title,
                               const QList<Message>& messages) {
    const Instant stamp = data.now();
    // The id is made here, not by the store, so the published group, the stored row and the later
    // update post all name the same one.
    MessageGroup group = MessageGroup::create(QUuid::createUuid(), std::nullopt, title, stamp,
                                              stamp, messageGroupIdsOf(messages), messages, stamp);
    QList<MessageGroup> next = data.messageGroups();
    next.push_back(group);
    data.publishMessageGroups(std::move(next));
    return group;
}

}  // namespace

// Keeps a reference to the manager, which must outlive this object.
MessageGroupRows::MessageGroupRows(DataManager& data) : data_(data) {}

std::shared_ptr<MessageGroupRows> MessageGroupRows::over(DataManager& data) {
    return std::make_shared<MessageGroupRows>(data);
}

// The published lists are read, copied and replaced without a lock, so the methods that change
// them must run on the thread of `context_`. The check does nothing in builds where Qt's asserts
// are off.
void MessageGroupRows::assertOwnThread() const {
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

QFuture<QList<MessageGroup>> MessageGroupRows::queryMessageGroups() {
    // The service is picked at the time of the call, not when the block runs. Without one the
    // result is an empty list, which looks the same as a store with no groups.
    return data_.dbQueue().run([service = data_.sharedLocalDataService()] {
        return service ? service->listMessageGroups() : QList<MessageGroup>{};
    });
}

QFuture<std::expected<void, MessageGroupFailure>> MessageGroupRows::addMessages(
    const QList<QUuid>& messageIds, const QUuid& toGroup) {
    assertOwnThread();
    using Result = std::expected<void, MessageGroupFailure>;
    // Nothing to add counts as success: nothing is queued, published or posted.
    if (messageIds.isEmpty()) {
        return QtFuture::makeReadyFuture(Result{});
    }
    QFuture<MessageGroupMembers> stored =
        data_.dbQueue().run([fence = data_.accountFence(), service = data_.sharedLocalDataService(),
                             messageIds, toGroup]() -> MessageGroupMembers {
            // The fence is taken when the call is made but asked only when the block runs, so a
            // write that waited in the queue is judged at the moment it would reach the store.
            if (!service || !fence.admitsWrite(service.get())) {
                return std::unexpected(kMessageGroupsUnavailable);
            }
            return service->addMessagesToGroup(toGroup, messageIds);
        });
    return thenOn(
        &context_, stored, [this, toGroup](const QFuture<MessageGroupMembers>& done) -> Result {
            MessageGroupMembers members = messageGroupMembersOf(done);
            if (!members) {
                return std::unexpected(std::move(members.error()));
            }
            // Looked up only now, after the store has answered, because the list may have been
            // replaced while the write was queued.
            const auto it =
                std::find_if(data_.messageGroups().cbegin(), data_.messageGroups().cend(),
                             [&toGroup](const MessageGroup& g) { return g.id == toGroup; });
            // A group that has left the list in the meantime is not put back. The write did
            // succeed, though, so the update is still posted and the caller gets success.
            if (it != data_.messageGroups().cend()) {
                const qsizetype at = it - data_.messageGroups().cbegin();
                QList<MessageGroup> next = data_.messageGroups();
                // Takes the member list the store returned instead of appending `messageIds`
                // locally, so the published group matches the stored one. The group's other fields
                // stay as they are.
                next[at].messageIds = std::move(*members);
                data_.publishMessageGroups(std::move(next));
            }
            postMessageGroupsUpdated(toGroup);
            return {};
        });
}

QFuture<std::expected<MessageGroup, MessageGroupFailure>>
MessageGroupRows::createMessageGroupPersisted(const QString& title,
                                              const QList<Message>& messages) {
    assertOwnThread();
    using Result = std::expected<MessageGroup, MessageGroupFailure>;
    const Instant stamp = data_.now();
    // Built before the write but shown to nobody until it succeeds; on failure the published list
    // is untouched and no update is posted.
    MessageGroup group = MessageGroup::create(QUuid::createUuid(), std::nullopt, title, stamp,
                                              stamp, messageGroupIdsOf(messages), messages, stamp);
    QFuture<MessageGroupMembers> stored =
        data_.dbQueue().run([fence = data_.accountFence(), service = data_.sharedLocalDataService(),
                             group]() -> MessageGroupMembers {
            if (!service || !fence.admitsWrite(service.get())) {
                return std::unexpected(kMessageGroupsUnavailable);
            }
            return service->createMessageGroupWithMembers(group);
        });
    return thenOn(&context_, stored,
                  [this, group](const QFuture<MessageGroupMembers>& done) -> Result {
                      MessageGroupMembers members = messageGroupMembersOf(done);
                      if (!members) {
                          return std::unexpected(std::move(members.error()));
                      }
                      MessageGroup created = group;
                      // The store's answer decides the members, so the published and returned
                      // group may differ from the list built from `messages`.
                      created.messageIds = std::move(*members);
                      QList<MessageGroup> next = data_.messageGroups();
                      next.push_back(created);
                      data_.publishMessageGroups(std::move(next));
                      postMessageGroupsUpdated(created.id);
                      return created;
                  });
}

MessageGroup MessageGroupRows::createMessageGroupInBackground(const QString& title,
                                                              const QList<Message>& messages) {
    assertOwnThread();
    // The group is in the published list before this method returns, and the caller can use its id
    // at once, while the row is still waiting in the queue.
    MessageGroup group = publishedNewGroup(data_, title, messages);
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), group] {
            // Without a service nothing is stored, but the completion below still posts the
            // update.
            if (service) {
                (void)service->upsertMessageGroup(group);
            }
        },
        [id = group.id](const QFuture<void>&) { postMessageGroupsUpdated(id); });
    return group;
}

void MessageGroupRows::deleteMessageGroup(const QUuid& id) {
    assertOwnThread();
    const auto isDeleted = [&id](const MessageGroup& g) { return g.id == id; };
    // Publishes only if the group is listed. The delete is queued either way, so a row that exists
    // only in the store is removed too.
    if (std::any_of(data_.messageGroups().cbegin(), data_.messageGroups().cend(), isDeleted)) {
        QList<MessageGroup> next = data_.messageGroups();
        next.removeIf(isDeleted);
        data_.publishMessageGroups(std::move(next));
    }
    // Posted once the row is gone, so that a reload the post starts reads the store without it.
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), id] {
            if (!service || !service->core()) {
                return;
            }
            if (auto deleted = service->core()->delete_message_group(uuidLower(id).toStdString());
                !deleted) {
                // A failure is only logged; the completion that follows posts the update in both
                // cases.
                logServiceFailure("deleteMessageGroup", deleted.error());
            }
        },
        [id](const QFuture<void>&) { postMessageGroupsUpdated(id); });
}

void MessageGroupRows::saveMessageGroup(const MessageGroup& group) {
    assertOwnThread();
    MessageGroup saved = group;
    // Stamps a copy, so the caller's group keeps its old time, and the list and the store receive
    // the same new one.
    saved.persistedUpdatedAt = data_.now();
    QList<MessageGroup> next = data_.messageGroups();
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&saved](const MessageGroup& g) { return g.id == saved.id; });
    // A known group is replaced in place and keeps its position; an unknown one goes to the end,
    // so saving also works for a group that is not listed yet.
    if (it != next.end()) {
        *it = saved;
    } else {
        next.push_back(saved);
    }
    data_.publishMessageGroups(std::move(next));
    // Posted once the row is stored, so that a reload the post starts reads it back.
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), saved] {
            if (service) {
                (void)service->upsertMessageGroup(saved);
            }
        },
        [id = saved.id](const QFuture<void>&) { postMessageGroupsUpdated(id); });
}

void MessageGroupRows::attachMessages(const QList<Message>& messages, const Activity& toActivity) {
    assertOwnThread();
    // Keeps the first message of each id, in input order. With a group holding a and b, and
    // messages b, c, c, this leaves b and c; only c is new, so the group becomes a, b, c with a
    // single save.
    QList<Message> unique;
    QSet<QUuid> seen;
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
            data_.messageGroups().cbegin(), data_.messageGroups().cend(),
            [&toActivity](const MessageGroup& g) { return g.id == *toActivity.messageGroupId; });
        // If the activity names a group that is not in the published list, control falls through
        // to the code below, which makes a new group and points the activity at that one.
        if (it != data_.messageGroups().cend()) {
            MessageGroup group = *it;
            bool added = false;
            for (const Message& message : unique) {
                if (!group.messageIds.contains(message.id)) {
                    group.messageIds.push_back(message.id);
                    added = true;
                }
            }
            // When every message is already a member, nothing is published, stored or posted.
            if (added) {
                saveMessageGroup(group);
            }
            return;
        }
    }
    // Both show at once; the group's write is queued ahead of the activity's, which points at
    // it.
    const MessageGroup group = createMessageGroupInBackground(toActivity.title, unique);
    // The activity passed in is not changed; a copy with the new group's id is what gets saved.
    Activity pointed = toActivity;
    pointed.messageGroupId = group.id;
    data_.saveActivityOptimistically(pointed);
}

}  // namespace corvanta::desktop
