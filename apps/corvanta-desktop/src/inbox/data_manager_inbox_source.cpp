/*
 * Answers the inbox's reads by passing them to the thread rows and message rows, and its
 * subscriptions by connecting to their signals or the manager's. Most reads start a future whose
 * result is delivered through the object's own context, so a pending answer is dropped when the
 * source is destroyed. Channels and connections are instead read straight from the manager. The
 * manager is held weakly and tested before each use, except for the change check, which relies on
 * a shared flag.
 */
#include "inbox/data_manager_inbox_source.hpp"

#include <QFuture>

#include "inbox/future_delivery.hpp"

#include "data/deliver_when_done.hpp"
#include "filters/inbox_snoozed_summary.hpp"

namespace corvanta::desktop {

// The flag is taken here because it must stay readable after the manager is gone. Without a
// manager a constant false stands in, so handsOnChange never meets a null pointer. Message rows
// must be given whenever a manager is, since the message reads test only the manager.
DataManagerInboxSource::DataManagerInboxSource(DataManager* manager,
                                               std::shared_ptr<ThreadRows> threads,
                                               std::shared_ptr<MessageRows> messages)
    : manager_(manager),
      threads_(std::move(threads)),
      messages_(std::move(messages)),
      observing_(manager != nullptr ? manager->observingChanges()
                                    : std::make_shared<std::atomic<bool>>(false)) {}

bool DataManagerInboxSource::followThreadChanges(
    QObject* context, std::function<void(const InboxThreadChange&)> changed) {
    if (!manager_) {
        return false;
    }
    // The context is the receiver, so the connection ends with it or with the manager, whichever
    // goes first, and needs no explicit disconnect.
    QObject::connect(
        manager_.data(), &DataManager::inboxThreadsChanged, context,
        [changed = std::move(changed)](const InboxThreadChange& change) { changed(change); });
    return true;
}

bool DataManagerInboxSource::handsOnChange(const ChangeNotification& notification) const {
    // Read without the manager, which may be gone or busy on its own thread.
    return observing_->load() && DataManager::readsAsTouchedMessages(notification);
}

void DataManagerInboxSource::queryInboxThreads(const ThreadsQueryScope& scope,
                                               std::function<void(QList<MessageThread>)> done) {
    if (!manager_ || !threads_) {
        // This runs before the call returns, so a caller must be ready for its callback to fire
        // inside its own call.
        done({});
        return;
    }
    deliverOn(&context_, threads_->queryInboxThreads(scope, false), std::move(done));
}

QFuture<QList<MessageThread>> DataManagerInboxSource::inboxThreadsAhead(
    const ThreadsQueryScope& scope) {
    if (!manager_ || !threads_) {
        // An empty future holds no result, unlike the empty list queryInboxThreads gives here, so
        // check it before taking a value.
        return {};
    }
    return threads_->queryInboxThreads(scope, false);
}

void DataManagerInboxSource::queryMessages(const MessagesQueryScope& scope,
                                           std::function<void(QList<Message>)> done) {
    if (!manager_) {
        done({});
        return;
    }
    deliverOn(&context_, messages_->queryMessages(scope), std::move(done));
}

void DataManagerInboxSource::queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) {
    if (!manager_ || !threads_) {
        done({});
        return;
    }
    deliverOn(&context_, threads_->queryInboxHeaderCounts(), std::move(done));
}

// Connects to the thread rows, not the manager. It passes on counts as they are read and delivers
// none on subscribing; false means nothing was connected and no counts will come.
bool DataManagerInboxSource::followHeaderCounts(
    QObject* context, std::function<void(const InboxThreadCounts&)> counts) {
    if (!manager_ || !threads_) {
        return false;
    }
    QObject::connect(threads_.get(), &ThreadRows::inboxHeaderCountsRead, context,
                     [counts = std::move(counts)](const InboxThreadCounts& c) { counts(c); });
    return true;
}

void DataManagerInboxSource::channels(std::function<void(QList<Channel>)> done) {
    // Answers within the call, on the caller's thread, with or without a manager.
    done(manager_ ? manager_->channels() : QList<Channel>{});
}

void DataManagerInboxSource::connections(std::function<void(QList<Connection>)> done) {
    done(manager_ ? manager_->connections() : QList<Connection>{});
}

void DataManagerInboxSource::conversationMessages(const QList<MessageThread>& threads,
                                                  std::function<void(QList<Message>)> done) {
    // Loading goes through loadConversations, so a missing manager ends in an empty message list
    // here too. Messages are joined in the order of the loaded threads: conversations of two
    // messages and one give a list of three.
    loadConversations(threads, [done = std::move(done)](const QList<MessageThread>& loaded) {
        QList<Message> messages;
        for (const MessageThread& thread : loaded) {
            messages.append(thread.messages);
        }
        done(std::move(messages));
    });
}

void DataManagerInboxSource::loadConversations(const QList<MessageThread>& threads,
                                               std::function<void(QList<MessageThread>)> done) {
    if (!manager_ || !threads_) {
        done({});
        return;
    }
    thenOn(&context_, threads_->loadCompleteThreads(threads),
           [done = std::move(done)](const QList<MessageThread>& loaded) { done(loaded); });
}

void DataManagerInboxSource::snoozedSummary(Instant now,
                                            std::function<void(InboxSnoozedSummary)> done) {
    if (!manager_ || !threads_) {
        done({});
        return;
    }
    deliverOn(&context_, threads_->querySnoozedSummary(now), std::move(done));
}

void DataManagerInboxSource::labelCatalog(
    const QUuid& channelId,
    std::function<void(std::expected<MessageLabelCatalog, MessageLabelCatalogError>)> done) {
    if (!manager_) {
        // A catalogue has no neutral value to hand out, so the missing manager is reported as a
        // default-constructed error.
        done(std::unexpected(MessageLabelCatalogError{}));
        return;
    }
    deliverOn(&context_, messages_->queryMessageLabelCatalog(channelId), std::move(done));
}

}  // namespace corvanta::desktop
