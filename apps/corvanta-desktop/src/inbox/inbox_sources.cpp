/*
 * Gives the inbox's read and write interfaces their default answers, for implementations that
 * leave an operation out. Reads answer with what the given threads already carry, an empty value
 * or an error; writes report false, and the follow calls return false without keeping their
 * callback. A `done` callback runs before the call returns, so callers must be ready for the
 * answer inside their own call.
 */
#include "inbox/inbox_sources.hpp"

namespace corvanta::desktop {

void InboxDataSource::conversationMessages(const QList<MessageThread>& threads,
                                           std::function<void(QList<Message>)> done) {
    QList<Message> messages;
    // The summary message stands in only when the list is empty, and a thread with neither adds
    // nothing: threads with two messages, a summary alone and neither give 2 + 1 + 0 = 3.
    for (const MessageThread& thread : threads) {
        if (!thread.messages.isEmpty()) {
            messages.append(thread.messages);
        } else if (thread.summaryMessage) {
            messages.append(*thread.summaryMessage);
        }
    }
    done(std::move(messages));
}

void InboxDataSource::loadConversations(const QList<MessageThread>& threads,
                                        std::function<void(QList<MessageThread>)> done) {
    done(threads);
}

void InboxDataSource::snoozedSummary(Instant /*now*/,
                                     std::function<void(InboxSnoozedSummary)> done) {
    done({});
}

void InboxMessageActions::unsnooze(const QList<Message>& /*messages*/,
                                   std::function<void(bool)> done) {
    done(false);
}

void InboxMessageActions::untrash(const QList<Message>& /*messages*/,
                                  std::function<void(bool)> done) {
    done(false);
}

void InboxDataSource::labelCatalog(
    const QUuid& /*channelId*/,
    std::function<void(std::expected<MessageLabelCatalog, MessageLabelCatalogError>)> done) {
    done(std::unexpected(MessageLabelCatalogError{}));
}

bool InboxDataSource::followThreadChanges(
    QObject* /*context*/, std::function<void(const InboxThreadChange&)> /*changed*/) {
    return false;
}

bool InboxDataSource::followHeaderCounts(QObject* /*context*/,
                                         std::function<void(const InboxThreadCounts&)> /*counts*/) {
    return false;
}

// Matches followThreadChanges() returning false: a true here without changes being handed on would
// let a list skip the read that would have shown them.
bool InboxDataSource::handsOnChange(const ChangeNotification& /*notification*/) const {
    return false;
}

void InboxMessageActions::toggleFavorite(const Message& /*message*/,
                                         std::function<void(bool)> done) {
    done(false);
}

void InboxMessageActions::unfavorite(const QList<Message>& /*messages*/,
                                     std::function<void(bool)> done) {
    done(false);
}

}  // namespace corvanta::desktop
