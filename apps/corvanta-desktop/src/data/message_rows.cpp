/*
 * Wraps each message query in a closure holding its own copies of the arguments and a shared
 * pointer to the store, so a block can run after the object that queued it is gone. Answers that
 * need no storage come back as ready futures; the rest are worked out when the block runs. Reads
 * by id set, scope and conversation pass every row through the hydration lookup, while
 * single-message and fenced reads return rows as stored. Fenced reads test the account inside the
 * block, because it may change between queueing and running. Helpers taking a raw store pointer
 * rely on the calling block to keep the store alive.
 */
#include "data/message_rows.hpp"

#include <algorithm>
#include <corvanta/storage_handle.hpp>
#include <utility>

#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

MessageRows::MessageRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
                         const HydrationLookupSlot& lookups)
    : queue_(queue), store_(std::move(store)), lookups_(lookups) {}

// Only the store is shared by ownership. The queue and the lookup slot are kept as references, so
// both must outlive the returned object.
std::shared_ptr<MessageRows> MessageRows::over(DataManager& data) {
    return std::make_shared<MessageRows>(data.dbQueue(), data.sharedLocalDataService(),
                                         data.hydrationLookupSlot());
}

QFuture<QList<Message>> MessageRows::queryMessages(const QSet<QUuid>& ids) {
    if (ids.isEmpty()) {
        return QtFuture::makeReadyFuture(QList<Message>{});
    }
    // Captures the slot's address rather than `this` or a lookup taken now, so the block sees the
    // lookup current at its run.
    return queue_.run([lookups = &lookups_, store = store_, ids]() -> QList<Message> {
        // The local shared pointer keeps the storage handle alive for the whole read.
        const std::shared_ptr<corvanta_core::StorageHandle> core = store ? store->core() : nullptr;
        if (!core) {
            return {};
        }
        // Taken once, so the whole batch is hydrated against the same channels and connections.
        const HydrationLookup lookup = lookups->current();
        QList<Message> out = LocalDataService::readLiveMessagesWithoutBodies(*core, ids.values());
        for (Message& message : out) {
            message = lookup.hydrate(std::move(message));
        }
        // Being stable, the sort keeps messages of equal time in the order read: times 10, 30, 30
        // become 30, 30, 10 with the two 30s in their former order.
        std::stable_sort(out.begin(), out.end(), [](const Message& a, const Message& b) {
            return a.timestamp.secondsSince1970 > b.timestamp.secondsSince1970;
        });
        return out;
    });
}

QFuture<QList<Message>> MessageRows::queryMessages(const MessagesQueryScope& scope) {
    return queue_.run([lookups = &lookups_, store = store_, scope]() -> QList<Message> {
        if (!store) {
            return {};
        }
        // This call returns a plain list, so a caller cannot tell a failed read from an empty
        // scope; unreadInbound uses the variant that reports errors.
        QList<Message> messages = store->fetchMessages(scope);
        for (Message& message : messages) {
            // A copy per message, as a published list may change in between.
            message = lookups->current().hydrate(std::move(message));
        }
        return messages;
    });
}

QFuture<std::optional<Message>> MessageRows::queryMessage(const QUuid& id) {
    return queue_.run([store = store_, id]() -> std::optional<Message> {
        if (!store) {
            return std::nullopt;
        }
        return store->fetchLiveMessage(id);
    });
}

QFuture<Message> MessageRows::queryMessageWithBody(const AccountFence& fence,
                                                   const Message& message) {
    // A message that already has its body is returned without consulting the fence.
    if (message.data) {
        return QtFuture::makeReadyFuture(message);
    }
    return queue_.run([store = store_, fence, message] {
        // A true answer is what permits the dereference below, so `holds` has to refuse a null
        // store.
        if (!fence.holds(store.get())) {
            return message;
        }
        return withStoredBody(message, store->fetchLiveMessage(message.id));
    });
}

QFuture<QList<Message>> MessageRows::queryLiveMessages(const AccountFence& fence,
                                                       const QList<Message>& published,
                                                       const QList<QUuid>& ids) {
    // Split on the calling thread, so the block carries only the found messages and missing ids,
    // not the whole published list.
    PublishedSplit split = splitPublished(published, ids);
    if (split.missing.isEmpty()) {
        return QtFuture::makeReadyFuture(std::move(split.found));
    }
    // The block is mutable because it appends to its captured split and then moves the result out,
    // which leaves it fit for a single run.
    return queue_.run([store = store_, fence, split = std::move(split)]() mutable {
        if (fence.holds(store.get())) {
            split.found.append(readLiveMessages(store.get(), split.missing));
        }
        // `found` is a member of a capture, not a local, so without the move the return would copy
        // the list.
        return std::move(split.found);
    });
}

Message MessageRows::withStoredBody(const Message& shown, std::optional<Message> stored) {
    if (!stored) {
        return shown;
    }
    // Every field but these three comes from storage, so other unsaved differences in `shown` are
    // dropped.
    stored->channel = shown.channel;
    stored->connection = shown.connection;
    stored->source = shown.source;
    return std::move(*stored);
}

MessageRows::PublishedSplit MessageRows::splitPublished(const QList<Message>& published,
                                                        const QList<QUuid>& ids) {
    PublishedSplit out;
    if (ids.isEmpty()) {
        return out;
    }
    const QSet<QUuid> wanted(ids.cbegin(), ids.cend());
    // Serves both loops: first it holds the published ids already taken, then also the missing ids
    // already listed, so repeats in either input are skipped.
    QSet<QUuid> found;
    for (const Message& message : published) {
        if (wanted.contains(message.id) && !found.contains(message.id)) {
            out.found.push_back(message);
            found.insert(message.id);
        }
    }
    // With published [A, B, A] and ids [C, A, C], the first loop leaves found = [A]; this one
    // lists C once and skips A, giving missing = [C].
    for (const QUuid& id : ids) {
        if (!found.contains(id)) {
            found.insert(id);  // asked for once
            out.missing.push_back(id);
        }
    }
    return out;
}

QList<Message> MessageRows::readLiveMessages(LocalDataService* store, const QList<QUuid>& ids) {
    QList<Message> out;
    if (store == nullptr) {
        return out;
    }
    // Ids without a live row are skipped, so the result can be shorter than `ids`. A repeated id
    // would be read twice; splitPublished has already removed repeats for queryLiveMessages.
    for (const QUuid& id : ids) {
        if (auto message = store->fetchLiveMessage(id)) {
            out.push_back(std::move(*message));
        }
    }
    return out;
}

QFuture<QList<Message>> MessageRows::queryConversationMessages(const Thread& thread) {
    if (!thread.externalId) {
        return QtFuture::makeReadyFuture(QList<Message>{});
    }
    return queue_.run([lookups = &lookups_, store = store_, thread]() -> QList<Message> {
        if (!store) {
            return {};
        }
        const HydrationLookup lookup = lookups->current();
        // The external id was checked before queueing, and the block owns its copy of the thread,
        // so the optional still has a value here.
        QList<Message> messages =
            store->fetchConversationMessages(*thread.externalId, thread.channelId);
        for (Message& m : messages) {
            m = lookup.hydrate(std::move(m));
        }
        return messages;
    });
}

QFuture<qint64> MessageRows::queryMessageCount() {
    // An answer of 0 stands for both an empty store and no store at all.
    return queue_.run(
        [store = store_]() -> qint64 { return store ? store->totalMessageCount() : 0; });
}

QFuture<qint64> MessageRows::queryUnreadMessageCount(const std::optional<QUuid>& channelId,
                                                     const std::optional<Message::Status>& status) {
    return queue_.run([store = store_, channelId, status]() -> qint64 {
        return store ? store->unreadMessageCount(channelId, status) : 0;
    });
}

QFuture<std::expected<MessageLabelCatalog, MessageLabelCatalogError>>
MessageRows::queryMessageLabelCatalog(const QUuid& channelId) {
    using Answer = std::expected<MessageLabelCatalog, MessageLabelCatalogError>;
    // Unlike the counts, a missing store is reported as an error, so it cannot be mistaken for an
    // empty catalogue.
    return queue_.run([store = store_, channelId]() -> Answer {
        if (!store) {
            return std::unexpected(
                MessageLabelCatalogError{MessageLabelCatalogError::Kind::storageUnavailable, {}});
        }
        return store->fetchMessageLabelCatalog(channelId);
    });
}

// The fence is tested once, when the reader is made, not at each call. The reader holds a raw
// pointer, so it must not be kept beyond the block, and work must test it before calling, as an
// empty std::function throws.
MessageRows::StoredMessageRead MessageRows::storedMessageRead(LocalDataService* store,
                                                              const AccountFence& fence) {
    if (!fence.holds(store)) {
        return {};
    }
    return [store](const QUuid& id) { return store->fetchLiveMessage(id); };
}

namespace {

// Forwards each read to the store it refers to without owning it; the block's shared pointer keeps
// that store alive.
class StoreConversationReads final : public MessageRows::StoredConversationReads {
  public:
    explicit StoreConversationReads(LocalDataService& store) : store_(store) {}

    QList<ActivityResource> activityResources(const QUuid& activityId) const override {
        return store_.fetchActivityResources(activityId);
    }
    std::optional<Thread> threadRow(const QUuid& id) const override {
        return store_.fetchThreadRow(id);
    }
    std::optional<Thread> threadOfMessage(const QUuid& messageId) const override {
        return store_.thread(messageId);
    }
    std::optional<Message> liveMessage(const QUuid& id) const override {
        return store_.fetchLiveMessage(id);
    }
    std::optional<MessageGroup> messageGroup(const QUuid& id) const override {
        return store_.fetchMessageGroup(id);
    }
    QList<Message> conversationMessages(const QString& conversationId,
                                        const std::optional<QUuid>& channelId) const override {
        return store_.fetchConversationMessages(conversationId, channelId);
    }

  private:
    LocalDataService& store_;
};

}  // namespace

std::unique_ptr<MessageRows::StoredConversationReads> MessageRows::storedConversationReads(
    LocalDataService* store, const AccountFence& fence) {
    if (!fence.holds(store)) {
        return nullptr;
    }
    return std::make_unique<StoreConversationReads>(*store);
}

// Takes no fence: it reads whichever account the store has open when called.
MessageRows::LabelCatalogRead MessageRows::labelCatalogRead(LocalDataService* store) {
    if (store == nullptr) {
        return {};
    }
    return [store](const QUuid& channelId) { return store->fetchMessageLabelCatalog(channelId); };
}

// Gathers four reads in turn and stops at the first failure, discarding what was already read, so
// a caller gets either the complete set or an error text.
MessageRows::UnreadInboundRead MessageRows::unreadInbound(LocalDataService* store) {
    if (store == nullptr) {
        return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
    }
    UnreadInbound out;
    MessagesQueryScope scope;
    // Both conditions apply together: a read message that is still pending is left out.
    scope.status = QStringLiteral("pending");
    scope.unreadOnly = true;
    auto messages = store->tryFetchMessages(scope);
    if (!messages) {
        return std::unexpected(messages.error());
    }
    out.messages = std::move(*messages);
    auto connections = store->tryListConnections();
    if (!connections) {
        return std::unexpected(connections.error());
    }
    out.connections = std::move(*connections);
    auto channels = store->tryListChannels();
    if (!channels) {
        return std::unexpected(channels.error());
    }
    out.channels = std::move(*channels);
    // Checked separately because the channel rows are read from the storage handle directly, not
    // through the store.
    const auto& core = store->core();
    if (!core) {
        return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
    }
    corvanta_core::ChannelFilter filter;
    filter.exclude_deleted = true;
    auto rows = core->list_channels(filter);
    if (!rows) {
        // The storage layer has its own error type, so its text is converted here; the store's
        // errors above are passed on unchanged.
        return std::unexpected(QString::fromStdString(rows.error().display()));
    }
    out.channelRows = std::move(*rows);
    return out;
}

}  // namespace corvanta::desktop
