#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <expected>
#include <memory>
#include <optional>

#include "models/activity.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"
#include "store/message_label_catalog.hpp"

namespace corvanta::desktop {

class DataManager;

// The open account's message groups: their stored rows and the groups the data manager
// publishes. Every write is a block on the data layer's database queue, none of them waited
// for, so writes reach storage in the order they were made; a write's post is
// "data.messageGroups.updated" with {"origin": "user", "touchedIds": [the group]}. Made on the
// manager's thread; the writes are called there, the reads from any thread.
class MessageGroupRows {
  public:
    explicit MessageGroupRows(DataManager& data);
    static std::shared_ptr<MessageGroupRows> over(DataManager& data);

    // -- reads; none (empty) with no store wired in
    QFuture<QList<MessageGroup>> queryMessageGroups();

    // -- stored first, then published and posted; only into the account open when asked
    // Adds the messages to the stored group (after its members), then publishes the stored
    // membership and posts it. Nothing for no ids.
    QFuture<std::expected<void, MessageGroupFailure>> addMessages(const QList<QUuid>& messageIds,
                                                                  const QUuid& toGroup);
    // Stores a new group and its members, then publishes and posts it.
    QFuture<std::expected<MessageGroup, MessageGroupFailure>> createMessageGroupPersisted(
        const QString& title, const QList<Message>& messages);

    // -- published first
    // Publishes a new group and returns it; stored and posted in the background.
    MessageGroup createMessageGroupInBackground(const QString& title,
                                                const QList<Message>& messages);
    // Unpublishes the group, queues the deletion of the stored row with its memberships and
    // posts it once deleted.
    void deleteMessageGroup(const QUuid& id);
    // Publishes the group stamped now, queues its write and posts it once stored.
    void saveMessageGroup(const MessageGroup& group);
    // Adds the messages (each once) to the activity's published group, else makes a group of
    // them and points the activity at it; neither waits on the queue.
    void attachMessages(const QList<Message>& messages, const Activity& toActivity);

  private:
    void assertOwnThread() const;

    DataManager& data_;
    // Where the persisted writes' answers come back to; last, so that it goes first.
    QObject context_;
};

}  // namespace corvanta::desktop
