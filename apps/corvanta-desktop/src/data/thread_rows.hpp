#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanta/message_records.hpp"
#include "corvanta/search_records.hpp"
#include "data/account_fence.hpp"
#include "data/hydration_lookup.hpp"
#include "models/instant.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"
#include "models/thread.hpp"
#include "records/activity_resource.hpp"
#include "store/inbox_counts.hpp"

class QThreadPool;

namespace corvanta::desktop {

class DataManager;
class DatabaseQueue;
class LocalDataService;

// How many inbox conversations are snoozed and when the next one comes back.
struct InboxSnoozedSummary {
    qint64 count = 0;
    std::optional<Instant> nextWake;

    // Whether the strip shows: a count above 0 with a wake time.
    [[nodiscard]] bool isShown() const { return count > 0 && nextWake.has_value(); }

    friend bool operator==(const InboxSnoozedSummary&, const InboxSnoozedSummary&) = default;
};

// What an inbox search read: whether the core answered (and its error when not), whether it
// found any conversation, whether it was replaced before it searched or before its
// conversations were read, and the conversations.
struct InboxSearchRead {
    bool searched = false;
    std::string failure;
    bool matched = false;
    bool replaced = false;
    QList<MessageThread> threads;
};

// The account's open as the data manager's thread last saw it, which decides where a read of
// conversations goes: nowhere once signed out (the store may still be open for the holders that
// are stopping, but it is no one's to read); beside the database queue over `open`'s handle once
// that open is reported and no other is on its way; else in turn on the queue.
struct ConversationReadRoute {
    bool signedOut = false;
    bool beside = false;
    AccountFence open;
};

// The stored conversations of the open account: the inbox threads in summary or complete form,
// whole conversations by thread row, external id or message, the inbox search's reads, stored
// thread rows, the inbox counts and the snoozed conversations' summary. The queue reads are one
// block each on the data layer's database queue; with no store wired in, or no database open, every
// read answers the neutral value (empty, absent) without reading. The hydrated reads take the
// channels and connections of the lookup as it stands when they read.
class ThreadRows : public QObject {
    Q_OBJECT

  public:
    // `lookups` and `conversationReads` outlive every read (the data manager's, which drain
    // first); `route` is asked on the manager's thread as each conversation read starts.
    ThreadRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
               const HydrationLookupSlot& lookups, QThreadPool& conversationReads,
               std::function<ConversationReadRoute()> route,
               std::function<std::function<Instant()>()> clock);
    // Over the data manager's store, queue, lookup, conversation read threads and clock.
    static std::shared_ptr<ThreadRows> over(DataManager& data);

    // -- reads on the queue; any thread
    // Summary form: each thread with its newest message and the keys of its mirrored copies;
    // complete form: each thread with its conversation's messages. Mirrored conversations of
    // several accounts are shown once only for a scope naming no channel, thread or external
    // id.
    QFuture<QList<MessageThread>> queryInboxThreads(const ThreadsQueryScope& scope,
                                                    bool includeMessages);
    // The conversation a resource points at, hydrated.
    QFuture<std::optional<Thread>> queryThread(const ActivityResource& referencedBy);
    // Read in one core call over the whole account at `now`, giving way to the inbox's own
    // rows, which the screen waits for. The empty summary without an open database or when the
    // core fails; nothing is logged.
    QFuture<InboxSnoozedSummary> querySnoozedSummary(Instant now);
    // By the manager's clock, giving way to the inbox's own rows. Manager's thread. A read's
    // counts are also sent as inboxHeaderCountsRead once it finishes; the headers that ask
    // while a read waits to start share it.
    QFuture<InboxThreadCounts> queryInboxHeaderCounts();

    // -- conversation reads a person waits for (opening a conversation, a notification's or a
    // chat's conversation). They read on threads of their own over the open account's read
    // connections, beside the database queue: a first sync's long run of queued writes and
    // refreshes never holds them up. Manager's thread only (see ConversationReadRoute).

    // The whole conversation of an external id, within the channel when one is given; none when
    // it is empty or, without a channel, spans several channels.
    QFuture<std::optional<MessageThread>> queryConversationThread(
        const QString& externalId, const std::optional<QUuid>& channelId);
    // The whole conversation of a stored thread row (possibly without messages).
    QFuture<std::optional<MessageThread>> queryConversationThread(const QUuid& threadId);
    // The whole conversation of a message.
    QFuture<std::optional<MessageThread>> conversationThread(const QUuid& messageId);
    // Summary threads loaded whole (complete ones pass), in input order; a thread that cannot be
    // loaded is left out. A summary's mirrored conversations are appended after its own.
    QFuture<QList<MessageThread>> loadCompleteThreads(const QList<MessageThread>& threads);

    // -- the inbox search's reads, on the same threads under the same rules. A search keeps to
    // the open it was started for (`expected`, from searchAccount): once another account is
    // open, or one is on its way, each answers the neutral one.

    // The open account while it is `storage`'s (the search service's), else an empty fence.
    // Answered at once once the open is reported to the manager, else in turn on the queue.
    QFuture<AccountFence> searchAccount(const std::weak_ptr<corvanta_core::StorageHandle>& storage);
    // The inbox threads matching `query` within `search`, best rank first, in the complete
    // form queryInboxThreads gives them (`threads` with the found ids as its thread ids), the
    // search and the read of its conversations seeing the file as it was when the search
    // started. `replaced` is asked as the read starts and again before the conversations are
    // read: once it answers true nothing more is read.
    QFuture<InboxSearchRead> searchInboxThreads(const AccountFence& expected, std::string query,
                                                corvanta_core::MessageThreadSearchScope search,
                                                ThreadsQueryScope threads,
                                                std::function<bool()> replaced);
    // Whether `expected` is still the open account and no other open is on its way.
    QFuture<bool> stillOpen(const AccountFence& expected);

    // The rows in summary form, each with its newest message and alone (no mirrored
    // conversation merged), by row id; inside a block of the queue (the published threads'
    // reload).
    static QHash<QUuid, MessageThread> readInboxSummaries(LocalDataService& service,
                                                          const QList<Thread>& rows,
                                                          const HydrationLookup& lookup);

  signals:
    // The counts of every finished queryInboxHeaderCounts read, newest read last (an older read
    // that finishes after a newer one is not sent): whatever shows the inbox counts takes them
    // from here, so that every place shows the same counts at the same time.
    void inboxHeaderCountsRead(const corvanta::desktop::InboxThreadCounts& counts);

  private:
    // Runs `read` over the open account's handle with the current lookup, where the route
    // sends it; the neutral answer when no database is open, or when it is not `expected`'s.
    template <class R, class Read>
    QFuture<R> readConversations(Read read, const std::optional<AccountFence>& expected = {});

    DatabaseQueue& queue_;
    std::shared_ptr<LocalDataService> store_;
    const HydrationLookupSlot& lookups_;
    QThreadPool& conversationReads_;
    std::function<ConversationReadRoute()> route_;
    std::function<std::function<Instant()>()> clock_;
    // The header counts queued and not yet begun, which a further ask shares.
    struct QueuedHeaderCounts {
        using Askers = QList<std::shared_ptr<QPromise<InboxThreadCounts>>>;
        std::mutex mutex;
        // Guarded by `mutex`: whether the read began, and its askers, answered when it ends.
        bool started = false;
        Askers askers;
    };
    std::shared_ptr<QueuedHeaderCounts> queuedHeaderCounts_;
    // The header count reads started and the newest of them sent; manager's thread only.
    quint64 headerCountsStarted_ = 0;
    quint64 headerCountsSent_ = 0;
};

}  // namespace corvanta::desktop
