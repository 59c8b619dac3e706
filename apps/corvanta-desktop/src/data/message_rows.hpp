#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "corvanta/connection_records.hpp"
#include "data/account_fence.hpp"
#include "data/database_queue.hpp"
#include "data/hydration_lookup.hpp"
#include "models/channel.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"
#include "models/query_scopes.hpp"
#include "models/thread.hpp"
#include "records/activity_resource.hpp"
#include "store/message_label_catalog.hpp"

namespace corvanta::desktop {

class DataManager;
class LocalDataService;

// The stored messages of the open account: reads by id, by scope and by conversation, their
// counts, the channels' label catalogues and the unread inbound mail. Each read is one block on
// the data layer's database queue; with no store wired in every read answers the neutral value
// (empty, absent, 0) without reading. The hydrated reads take the channels and connections of
// the lookup as it stands when the block runs.
class MessageRows {
  public:
    // `lookups` outlives every block of the queue (the data manager's, which drains first).
    MessageRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
                const HydrationLookupSlot& lookups);
    // Over the data manager's store, on its database queue, with its lookup.
    static std::shared_ptr<MessageRows> over(DataManager& data);

    // -- reads answered on the queue; any thread
    // The stored ones, without bodies, hydrated, newest first; empty without queue work for no
    // ids.
    QFuture<QList<Message>> queryMessages(const QSet<QUuid>& ids);
    // The messages of a scope, hydrated, in the order read.
    QFuture<QList<Message>> queryMessages(const MessagesQueryScope& scope);
    // The stored message unless deleted; not hydrated.
    QFuture<std::optional<Message>> queryMessage(const QUuid& id);
    // `message` with its stored body (see withStoredBody): at once when it has its body; the
    // message as given once `fence` no longer holds the open account as the block runs.
    QFuture<Message> queryMessageWithBody(const AccountFence& fence, const Message& message);
    // The messages of `ids`: those in `published` first, in published order, then the stored
    // ones of the rest in request order, not hydrated and not deleted; each id once. At once
    // when every id is published; the stored ones are left out once `fence` no longer holds the
    // open account as the block runs.
    QFuture<QList<Message>> queryLiveMessages(const AccountFence& fence,
                                              const QList<Message>& published,
                                              const QList<QUuid>& ids);
    // The stored conversation of the thread, hydrated, oldest first; empty without queue work
    // for a thread without an external id.
    QFuture<QList<Message>> queryConversationMessages(const Thread& thread);
    QFuture<qint64> queryMessageCount();
    QFuture<qint64> queryUnreadMessageCount(const std::optional<QUuid>& channelId,
                                            const std::optional<Message::Status>& status);
    QFuture<std::expected<MessageLabelCatalog, MessageLabelCatalogError>> queryMessageLabelCatalog(
        const QUuid& channelId);

    // -- reads inside one block of the queue, whose answer comes back as
    // DatabaseQueue::run tells it
    // Runs `work(read)`, where `read(id)` gives the stored message unless deleted while `fence`
    // still holds the open account; `read` is empty otherwise.
    using StoredMessageRead = std::function<std::optional<Message>(const QUuid&)>;
    template <class F>
    auto readWithStoredMessages(const AccountFence& fence, F work)
        -> QFuture<std::invoke_result_t<F&, const StoredMessageRead&>> {
        return queue_.run([store = store_, fence, work = std::move(work)]() mutable {
            const StoredMessageRead read = storedMessageRead(store.get(), fence);
            return work(read);
        });
    }
    // The stored rows an activity's source conversation is found from; valid only inside the
    // block that handed them over.
    class StoredConversationReads {
      public:
        virtual ~StoredConversationReads() = default;
        [[nodiscard]] virtual QList<ActivityResource> activityResources(
            const QUuid& activityId) const = 0;
        [[nodiscard]] virtual std::optional<Thread> threadRow(const QUuid& id) const = 0;
        // The thread row of the message's conversation.
        [[nodiscard]] virtual std::optional<Thread> threadOfMessage(
            const QUuid& messageId) const = 0;
        // Unless deleted.
        [[nodiscard]] virtual std::optional<Message> liveMessage(const QUuid& id) const = 0;
        [[nodiscard]] virtual std::optional<MessageGroup> messageGroup(const QUuid& id) const = 0;
        // The stored conversation of the key, within the channel when one is given.
        [[nodiscard]] virtual QList<Message> conversationMessages(
            const QString& conversationId, const std::optional<QUuid>& channelId) const = 0;
    };
    // Runs `work(reads)`, `reads` null unless `fence` still holds the open account.
    template <class F>
    auto readWithStoredConversations(const AccountFence& fence, F work)
        -> QFuture<std::invoke_result_t<F&, const StoredConversationReads*>> {
        return queue_.run([store = store_, fence, work = std::move(work)]() mutable {
            const std::unique_ptr<StoredConversationReads> reads =
                storedConversationReads(store.get(), fence);
            return work(static_cast<const StoredConversationReads*>(reads.get()));
        });
    }
    // Runs `work(read)`, where `read(channelId)` gives the channel's stored label catalogue;
    // `read` is empty with no store wired in.
    using LabelCatalogRead =
        std::function<std::expected<MessageLabelCatalog, MessageLabelCatalogError>(const QUuid&)>;
    template <class F>
    auto readWithLabelCatalogs(F work)
        -> QFuture<std::invoke_result_t<F&, const LabelCatalogRead&>> {
        return queue_.run([store = store_, work = std::move(work)]() mutable {
            const LabelCatalogRead read = labelCatalogRead(store.get());
            return work(read);
        });
    }
    // The pending unread messages with the connections and channels that place them, and the
    // channels' stored rows (not deleted); the first failure's text, or that no database is
    // connected.
    struct UnreadInbound {
        QList<Message> messages;
        QList<Connection> connections;
        QList<Channel> channels;
        std::vector<corvanta_core::Channel> channelRows;
    };
    using UnreadInboundRead = std::expected<UnreadInbound, QString>;
    // Runs `work(read)` on the queue; `done` hears on `receiver`'s thread.
    template <class F, class Done>
    void readUnreadInbound(QObject* receiver, F work, Done done) {
        queue_.run(
            receiver,
            [store = store_, work = std::move(work)]() mutable {
                return work(unreadInbound(store.get()));
            },
            std::move(done));
    }

    // -- helpers of the reads above, for the blocks that read the same rows themselves
    // The stored row of `shown` with its body, keeping the channel, connection and source
    // `shown` carries; `shown` as it is when nothing is stored.
    [[nodiscard]] static Message withStoredBody(const Message& shown,
                                                std::optional<Message> stored);
    // The messages of `ids` found in `published`, in published order, and the ids left to
    // read, each once, in request order.
    struct PublishedSplit {
        QList<Message> found;
        QList<QUuid> missing;
    };
    [[nodiscard]] static PublishedSplit splitPublished(const QList<Message>& published,
                                                       const QList<QUuid>& ids);
    // The stored messages of `ids` unless deleted, in order; inside a block of the queue.
    [[nodiscard]] static QList<Message> readLiveMessages(LocalDataService* store,
                                                         const QList<QUuid>& ids);

  private:
    static StoredMessageRead storedMessageRead(LocalDataService* store, const AccountFence& fence);
    static std::unique_ptr<StoredConversationReads> storedConversationReads(
        LocalDataService* store, const AccountFence& fence);
    static LabelCatalogRead labelCatalogRead(LocalDataService* store);
    static UnreadInboundRead unreadInbound(LocalDataService* store);

    DatabaseQueue& queue_;
    std::shared_ptr<LocalDataService> store_;
    const HydrationLookupSlot& lookups_;
};

}  // namespace corvanta::desktop
