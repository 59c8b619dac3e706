#pragma once

// What the inbox reads and writes through: the data manager's queries and the message
// service's triage writes, each behind a small interface so that the controller runs headless.

#include <QFuture>
#include <QList>
#include <QObject>
#include <expected>
#include <functional>
#include <optional>

#include <corvanta/message_records.hpp>

#include "filters/inbox_snoozed_summary.hpp"
#include "live/change_center.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/inbox_thread_change.hpp"
#include "models/message.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"
#include "store/inbox_counts.hpp"
#include "store/message_label_catalog.hpp"

namespace corvanta::desktop {

// The inbox's reads. Each answers exactly once through its callback, on the thread that
// called, now or later; a source that is gone answers the neutral value (empty, 0 and 0).
class InboxDataSource {
  public:
    virtual ~InboxDataSource() = default;

    // Summary threads of the scope (no message lists).
    virtual void queryInboxThreads(const ThreadsQueryScope& scope,
                                   std::function<void(QList<MessageThread>)> done) = 0;
    // The same read as a future, which any thread may read once it has finished: the first
    // page read while its screen is made is then shown with the screen, not an event later.
    // By default none (an invalid future), and the first page comes through queryInboxThreads.
    virtual QFuture<QList<MessageThread>> inboxThreadsAhead(const ThreadsQueryScope& /*scope*/) {
        return {};
    }
    virtual void queryMessages(const MessagesQueryScope& scope,
                               std::function<void(QList<Message>)> done) = 0;
    virtual void queryInboxHeaderCounts(std::function<void(InboxThreadCounts)> done) = 0;
    // Every header count read of the source, whoever asked for it, handed to `counts` on the
    // calling thread for as long as `context` lives, so that all who show the counts show the
    // same ones at once. True when the source does so (the answers of queryInboxHeaderCounts
    // are then its own reads' counts as well); by default false.
    virtual bool followHeaderCounts(QObject* context,
                                    std::function<void(const InboxThreadCounts&)> counts);
    virtual void channels(std::function<void(QList<Channel>)> done) = 0;
    virtual void connections(std::function<void(QList<Connection>)> done) = 0;
    // Every message of the conversations, in thread order. By default the messages the
    // threads carry, or their summary message.
    virtual void conversationMessages(const QList<MessageThread>& threads,
                                      std::function<void(QList<Message>)> done);
    // The conversations with all their messages, in the given order; one that cannot be
    // loaded is left out. By default the threads as they are.
    virtual void loadConversations(const QList<MessageThread>& threads,
                                   std::function<void(QList<MessageThread>)> done);
    // The snoozed conversations as of `now`; by default none.
    virtual void snoozedSummary(Instant now, std::function<void(InboxSnoozedSummary)> done);
    // The channel's labels or folders; by default the storage is unavailable.
    virtual void labelCatalog(
        const QUuid& channelId,
        std::function<void(std::expected<MessageLabelCatalog, MessageLabelCatalogError>)> done);

    // The changes from sync this source reads once and hands on whole (changes posted to the
    // bus the list follows): `changed` runs on the calling thread with each such change's
    // conversations, for as long as `context` lives.
    // True when the source does so, and from then on says which posted changes it hands on
    // (handsOnChange). By default it hands on none and false.
    virtual bool followThreadChanges(QObject* context,
                                     std::function<void(const InboxThreadChange&)> changed);
    // Whether a posted change of the messages reaches the `changed` of followThreadChanges as
    // an InboxThreadChange, so a list need not read its page again for it. Any thread.
    [[nodiscard]] virtual bool handsOnChange(const ChangeNotification& notification) const;
};

// The inbox's writes. `done` runs once, on the calling thread, with whether the write was
// committed.
// Where a write of the inbox came from: its bulk actions or its keyboard triage.
enum class InboxWriteOrigin { bulk, keyboard };

class InboxMessageActions {
  public:
    virtual ~InboxMessageActions() = default;

    // The same writes with their origin; by default the origin is dropped.
    virtual void snooze(const QList<Message>& messages, Instant until, InboxWriteOrigin /*origin*/,
                        std::function<void(bool committed)> done) {
        snooze(messages, until, std::move(done));
    }
    virtual void changeStatus(const QList<Message>& messages, Message::Status to,
                              const QString& verb, InboxWriteOrigin /*origin*/,
                              std::function<void(bool committed)> done) {
        changeStatus(messages, to, verb, std::move(done));
    }

    virtual void snooze(const QList<Message>& messages, Instant until,
                        std::function<void(bool committed)> done) = 0;
    // `verb` is the queued provider action's text ("archive", "trash").
    virtual void changeStatus(const QList<Message>& messages, Message::Status to,
                              const QString& verb, std::function<void(bool committed)> done) = 0;
    virtual void markRead(const QList<Message>& messages, bool read,
                          std::function<void(bool committed)> done) = 0;
    // By default not committed, so the rows come back.
    virtual void unsnooze(const QList<Message>& messages, std::function<void(bool committed)> done);
    // Back from the trash to the inbox; by default not committed.
    virtual void untrash(const QList<Message>& messages, std::function<void(bool committed)> done);
    // Flips one message's favourite flag; by default not committed.
    virtual void toggleFavorite(const Message& message, std::function<void(bool committed)> done);
    // Clears the favourite flag of the messages in one write; by default not committed.
    virtual void unfavorite(const QList<Message>& messages,
                            std::function<void(bool committed)> done);
};

}  // namespace corvanta::desktop
