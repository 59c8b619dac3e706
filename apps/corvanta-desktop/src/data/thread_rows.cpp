// The stored conversations: inbox threads in summary or complete form, whole conversations by
// thread row, external id or message, summary threads loaded whole with their mirrored copies
// from the user's other accounts, and the inbox search's reads.

#include "data/thread_rows.hpp"

#include <QPromise>
#include <QThreadPool>
#include <chrono>
#include <corvanta/storage_handle.hpp>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

// Drafts are read only for the drafts label, in any letter case.
bool threadQueryWantsDrafts(const ThreadsQueryScope& scope) {
    // A scope without a label gives false; "draft" and "Draft" both give true.
    return scope.labelExternalId && scope.labelExternalId->toUpper() == QStringLiteral("DRAFT");
}

// Mirrored conversations are merged only for a scope that names no channel, thread or
// conversation.
bool threadQuerySpansAccounts(const ThreadsQueryScope& scope) {
    return !scope.channelId && !scope.threadIds && !scope.externalIds;
}

QList<Message> threadQueryHydrated(QList<Message> messages, const HydrationLookup& lookup) {
    for (Message& message : messages) {
        message = lookup.hydrate(std::move(message));
    }
    return messages;
}

// Summary form: each thread with its newest message, mirrored copies reduced to one thread.
QList<MessageThread> inboxSummaryThreads(LocalDataService& service, const QList<Thread>& rows,
                                         const HydrationLookup& lookup, bool drafts, bool merge) {
    QList<Thread> threads;
    threads.reserve(rows.size());
    for (const Thread& row : rows) {
        threads.push_back(lookup.hydrate(row));
    }
    // Each thread's newest message, by position in `found`.
    QHash<AccountThreadKey, qsizetype> newest;
    newest.reserve(threads.size());
    QList<Message> found;
    found.reserve(threads.size());
    for (const Thread& thread : threads) {
        // Without an external id there is no conversation to look up. The thread is still returned
        // below, without a summary message.
        if (!thread.externalId) {
            continue;
        }
        auto message =
            service.fetchLatestMessageForThread(thread.channelId, *thread.externalId, drafts);
        if (message) {
            // The size is taken before the append, so it is the index the message is about to get.
            newest.insert(AccountThreadKey::forThread(thread), found.size());
            found.push_back(lookup.hydrate(std::move(*message)));
        }
    }
    // The roots come from the newest messages alone, so a thread for which none was found has no
    // root and is mirrored with nothing.
    const QHash<AccountThreadKey, QString> roots = AccountThreadKey::conversationKeys(found);
    // The keys sharing a root, in the order their messages were found.
    QHash<QString, QList<AccountThreadKey>> mirrors;
    for (const Message& message : found) {
        const AccountThreadKey key = AccountThreadKey::forMessage(message);
        const auto root = roots.constFind(key);
        // Two rows with the same account and conversation find the same key, which is listed once
        // under its root.
        if (root != roots.cend() && !mirrors[*root].contains(key)) {
            mirrors[*root].push_back(key);
        }
    }

    QList<MessageThread> out;
    QSet<QUuid> emitted;
    // `merge` is handed on to the collapse, while the check on the row id below keeps a row that
    // comes up twice from being returned twice.
    for (const Thread& thread : AccountThreadKey::collapseMirroredThreads(threads, roots, merge)) {
        if (emitted.contains(thread.id)) {
            continue;
        }
        emitted.insert(thread.id);
        const AccountThreadKey key = AccountThreadKey::forThread(thread);
        const auto root = roots.constFind(key);
        MessageThread built;
        built.id = uuidLower(thread.id);
        built.conversationExternalId = thread.externalId ? *thread.externalId : built.id;
        if (const auto message = newest.constFind(key); message != newest.cend()) {
            built.summaryMessage = found.at(*message);
        }
        // The mirror keys are filled in even when `merge` is off, so a later complete load can
        // still find the other copies. A thread without a root lists just itself.
        built.mirrorConversationKeys =
            root != roots.cend() ? mirrors.value(*root) : QList<AccountThreadKey>{key};
        built.threadRow = thread;
        built.loadState = MessageThread::LoadState::summary;
        out.push_back(std::move(built));
    }
    return out;
}

// Complete form: each thread with every message of its conversation, read with one query per
// channel; a merged thread lists its own messages first, then its mirrors'.
QList<MessageThread> inboxCompleteThreads(const corvanta_core::StorageHandle& storage,
                                          const QList<Thread>& rows, const HydrationLookup& lookup,
                                          bool drafts, bool merge) {
    // Channels in the order they first appear; conversations once each, in order.
    std::vector<std::pair<std::optional<QUuid>, QList<QString>>> channels;
    // Rows (A, x), (B, y), (A, z), (A, x) become A: [x, z] and B: [y], which makes two message
    // reads instead of four.
    for (const Thread& row : rows) {
        auto it = std::find_if(channels.begin(), channels.end(),
                               [&row](const auto& entry) { return entry.first == row.channelId; });
        if (it == channels.end()) {
            channels.emplace_back(row.channelId, QList<QString>{});
            // Appending may move the vector's storage, so the iterator is taken anew before it is
            // used below.
            it = std::prev(channels.end());
        }
        if (row.externalId && !it->second.contains(*row.externalId)) {
            it->second.push_back(*row.externalId);
        }
    }
    QList<Message> read;
    for (const auto& [channelId, externalIds] : channels) {
        // A channel whose rows all lack an external id has no conversation to read.
        if (!externalIds.isEmpty()) {
            read.append(
                LocalDataService::readMessagesForThreads(storage, channelId, externalIds, drafts));
        }
    }
    // The roots must be worked out here, since the next statement moves `read` away.
    const QHash<AccountThreadKey, QString> roots = AccountThreadKey::conversationKeys(read);
    const AccountThreadKey::Groups groups =
        AccountThreadKey::groupMessages(threadQueryHydrated(std::move(read), lookup), roots);

    QList<MessageThread> out;
    QSet<QUuid> emitted;
    // The raw rows are collapsed first, so hydration is spent just on the threads that are
    // returned.
    for (const Thread& row : AccountThreadKey::collapseMirroredThreads(rows, roots, merge)) {
        if (emitted.contains(row.id)) {
            continue;
        }
        emitted.insert(row.id);
        const Thread thread = lookup.hydrate(row);
        const AccountThreadKey key = AccountThreadKey::forThread(thread);
        QList<Message> messages = groups.byKey.value(key);
        const auto root = roots.constFind(key);
        // With `merge` off, or without a root, the thread keeps just the messages filed under its
        // own key.
        if (merge && root != roots.cend()) {
            for (const Message& message : groups.byConversation.value(*root)) {
                // The conversation's group holds this thread's own messages too, and those are in
                // the list already. With own [a1, a2] and group [a1, b1, a2], the result is [a1,
                // a2, b1]: not sorted by time across the accounts.
                if (!(AccountThreadKey::forMessage(message) == key)) {
                    messages.push_back(message);
                }
            }
        }

        MessageThread built;
        built.id = uuidLower(thread.id);
        if (thread.externalId) {
            built.conversationExternalId = *thread.externalId;
        } else if (messages.isEmpty()) {
            built.conversationExternalId = built.id;
        } else {
            // A row without an external id takes the one of its latest message. The comparison is
            // strict, so of two messages with the same timestamp the earlier in the list wins.
            const Message* latest = &messages.front();
            for (const Message& message : messages) {
                if (message.timestamp > latest->timestamp) {
                    latest = &message;
                }
            }
            built.conversationExternalId = AccountThreadKey::forMessage(*latest).externalId;
        }
        built.messages = std::move(messages);
        built.threadRow = thread;
        built.loadState = MessageThread::LoadState::complete;
        out.push_back(std::move(built));
    }
    return out;
}

// A set of optional channel ids (absent counting as a value of its own) has two or more.
template <class Items, class ChannelOf>
bool threadQuerySpansChannels(const Items& items, ChannelOf channelOf) {
    // The outer optional says whether an item has been seen, the inner one whether that item has a
    // channel. Two items without a channel give false; one without and one in channel A give true.
    // An empty list gives false.
    std::optional<std::optional<QUuid>> first;
    for (const auto& item : items) {
        const std::optional<QUuid> channel = channelOf(item);
        if (!first) {
            first = channel;
        } else if (*first != channel) {
            return true;
        }
    }
    return false;
}

// Finds a conversation by its external id. With a channel the search stays inside it; without one
// the id must point to a single channel, judged first by the thread rows and then, if those name
// none, by the messages. An ambiguous id answers nothing rather than one account's copy picked at
// random.
std::optional<MessageThread> conversationByExternalId(const corvanta_core::StorageHandle& storage,
                                                      const HydrationLookup& lookup,
                                                      const QString& externalId,
                                                      const std::optional<QUuid>& channelId) {
    ThreadsQueryScope scope;
    scope.channelId = channelId;
    scope.externalIds = QList<QString>{externalId};
    // Three rows without a channel: enough to see that the id is ambiguous.
    scope.limit = channelId ? 1 : 3;
    const QList<Thread> rows = LocalDataService::readInboxThreads(storage, scope);
    // Rows in channels A and B mean two different conversations with the same id, and the caller
    // gave nothing to choose by.
    if (!channelId && threadQuerySpansChannels(rows, [](const Thread& t) { return t.channelId; })) {
        return std::nullopt;
    }
    std::optional<Thread> row;
    if (!rows.isEmpty()) {
        row = rows.front();
    }
    // The caller's channel wins, then the row's. It stays empty when there is no row or the row
    // has no channel, and the messages are then read across channels.
    const std::optional<QUuid> effective = channelId ? channelId
                                           : row     ? row->channelId
                                                     : std::nullopt;
    QList<Message> messages = threadQueryHydrated(
        LocalDataService::readConversationMessages(storage, externalId, effective), lookup);
    // A thread row without messages counts as not found here, unlike in `conversationByThreadId`,
    // which returns the thread with an empty list.
    if (messages.isEmpty()) {
        return std::nullopt;
    }
    // No channel is known from the caller or the row, so the messages themselves must agree on
    // one.
    if (!effective &&
        threadQuerySpansChannels(messages, [](const Message& m) { return m.channelId; })) {
        return std::nullopt;
    }
    MessageThread thread;
    if (row) {
        thread.id = uuidLower(row->id);
    } else {
        // Messages can exist without a thread row. The id is then built from the first message's
        // channel and the external id, such as "unscoped:abc" for the id abc without a channel, so
        // it is not a row id and must not be used as one.
        const auto& first = messages.front().channelId;
        thread.id = (first ? uuidLower(*first) : QStringLiteral("unscoped")) + u':' + externalId;
    }
    thread.conversationExternalId = externalId;
    thread.messages = std::move(messages);
    if (row) {
        thread.threadRow = lookup.hydrate(*row);
    }
    thread.loadState = MessageThread::LoadState::complete;
    return thread;
}

// Loads a conversation through its thread row. The row names both the conversation and the
// channel, so no check for ambiguity is needed; a missing row or one without an external id
// answers nothing.
std::optional<MessageThread> conversationByThreadId(const corvanta_core::StorageHandle& storage,
                                                    const HydrationLookup& lookup,
                                                    const QUuid& threadId) {
    const std::optional<Thread> row = LocalDataService::readThreadRow(storage, threadId);
    if (!row || !row->externalId) {
        return std::nullopt;
    }
    const Thread hydrated = lookup.hydrate(*row);
    MessageThread thread;
    thread.id = uuidLower(row->id);
    thread.conversationExternalId = *row->externalId;
    thread.messages = threadQueryHydrated(
        LocalDataService::readConversationMessages(storage, *row->externalId, hydrated.channelId),
        lookup);
    thread.threadRow = hydrated;
    thread.loadState = MessageThread::LoadState::complete;
    return thread;
}

// The loaded thread with the messages of the summary's other mirrored conversations appended,
// each message once.
MessageThread threadWithMirrors(const corvanta_core::StorageHandle& storage,
                                const HydrationLookup& lookup, MessageThread loaded,
                                const MessageThread& summary) {
    // A single key is the thread's own conversation, so there is nothing to append.
    if (summary.mirrorConversationKeys.size() < 2) {
        return loaded;
    }
    QSet<QUuid> ids;
    for (const Message& message : loaded.messages) {
        ids.insert(message.id);
    }
    const std::optional<QUuid> ownChannel = loaded.channelId();
    for (const AccountThreadKey& key : summary.mirrorConversationKeys) {
        // The loaded thread's own conversation is among the keys and has been read already.
        if (key.channelId == ownChannel && key.externalId == loaded.conversationExternalId) {
            continue;
        }
        const auto mirror =
            conversationByExternalId(storage, lookup, key.externalId, key.channelId);
        // A mirror that can no longer be found is passed over, and the others are still appended.
        if (!mirror) {
            continue;
        }
        for (const Message& message : mirror->messages) {
            // `ids` grows along with the list, so a message found in two mirrors is added once.
            // Mirrors follow in key order, without sorting by time.
            if (!ids.contains(message.id)) {
                ids.insert(message.id);
                loaded.messages.push_back(message);
            }
        }
    }
    // A freshly loaded thread does not know its mirrors, so the keys are carried over from the
    // summary.
    loaded.mirrorConversationKeys = summary.mirrorConversationKeys;
    loaded.summaryMessage.reset();
    loaded.loadState = MessageThread::LoadState::complete;
    return loaded;
}

// The time as fractional seconds since the system clock's epoch, used for the header counts when
// no clock was given.
Instant countsSystemNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Instant{std::chrono::duration<double>(since).count()};
}

}  // namespace

// `route` and `clock` are functions rather than values because the open account and the clock can
// change during this object's life; they are asked again for each read that needs them.
ThreadRows::ThreadRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
                       const HydrationLookupSlot& lookups, QThreadPool& conversationReads,
                       std::function<ConversationReadRoute()> route,
                       std::function<std::function<Instant()>()> clock)
    : queue_(queue),
      store_(std::move(store)),
      lookups_(lookups),
      conversationReads_(conversationReads),
      route_(std::move(route)),
      clock_(std::move(clock)) {}

std::shared_ptr<ThreadRows> ThreadRows::over(DataManager& data) {
    // The two lambdas refer to `data` itself, so it must outlive every call made through the
    // returned object.
    return std::make_shared<ThreadRows>(
        data.dbQueue(), data.sharedLocalDataService(), data.hydrationLookupSlot(),
        data.conversationReads(), [&data] { return data.conversationReadRoute(); },
        [&data] { return data.clock(); });
}

QFuture<InboxSnoozedSummary> ThreadRows::querySnoozedSummary(Instant now) {
    // The job holds its own share of the service, so it does not depend on this object being alive
    // when its turn comes.
    return queue_.runGivingWay([store = store_, now]() -> InboxSnoozedSummary {
        const std::shared_ptr<corvanta_core::StorageHandle> core = store ? store->core() : nullptr;
        if (!core) {
            return {};
        }
        auto summary = core->snoozed_thread_summary(now.secondsSince1970);
        // A failed read gives the same empty summary as having no service, so a caller cannot tell
        // the two apart.
        if (!summary) {
            return {};
        }
        InboxSnoozedSummary out;
        out.count = summary->count;
        // Without a next wake time `nextWake` keeps its default, even when the count is set.
        if (summary->next_wake) {
            out.nextWake = Instant{*summary->next_wake};
        }
        return out;
    });
}

QFuture<std::optional<Thread>> ThreadRows::queryThread(const ActivityResource& referencedBy) {
    return queue_.run(
        [lookups = &lookups_, store = store_, referencedBy]() -> std::optional<Thread> {
            if (!store) {
                return std::nullopt;
            }
            std::optional<Thread> thread = store->thread(referencedBy);
            if (thread) {
                // The lookup is fetched inside the job, so the thread is hydrated with the one
                // current when it is read, not when it was asked for.
                thread = lookups->current().hydrate(std::move(*thread));
            }
            return thread;
        });
}

QFuture<InboxThreadCounts> ThreadRows::queryInboxHeaderCounts() {
    // Each asker has a future of its own, answered on the queue's thread (an asker may wait for
    // it on this one): a future has one continuation, and a second one taken on it cancels the
    // first asker's.
    auto answer = std::make_shared<QPromise<InboxThreadCounts>>();
    // A promise has to be started before it can take a result.
    answer->start();
    QFuture<InboxThreadCounts> future = answer->future();
    // The counts read every inbox message: the screens' other reads go first, and the headers
    // that ask while a count waits to start share it (it starts after each of them asked).
    if (const std::shared_ptr<QueuedHeaderCounts> queued = queuedHeaderCounts_) {
        // `started` is read and set under the same lock, so an asker either joins before the count
        // begins or starts a new one. Three headers asking while a count waits share it; a fourth
        // asking while it runs gets a second count and so never sees figures older than its
        // question.
        const std::lock_guard lock(queued->mutex);
        if (!queued->started) {
            queued->askers.push_back(std::move(answer));
            return future;
        }
    }
    auto queued = std::make_shared<QueuedHeaderCounts>();
    queued->askers.push_back(std::move(answer));
    // Replaces the group that has already started. The job of that group holds its own pointer, so
    // its askers are still answered.
    queuedHeaderCounts_ = queued;
    // The clock is fetched here, on the asker's thread, but called inside the job, so the counts
    // use the time at which they are made rather than the time of asking.
    QFuture<InboxThreadCounts> read =
        queue_.runGivingWay([queued, service = store_, clock = clock_()]() -> InboxThreadCounts {
            {
                const std::lock_guard lock(queued->mutex);
                queued->started = true;
            }
            const InboxThreadCounts counts =
                service ? service->inboxThreadCounts(clock ? clock() : countsSystemNow())
                        : InboxThreadCounts{};
            QueuedHeaderCounts::Askers askers;
            {
                const std::lock_guard lock(queued->mutex);
                // The list is taken out under the lock and answered after its release, because
                // finishing a promise can run an asker's continuation, which may ask for counts
                // again and need the lock.
                askers = std::exchange(queued->askers, {});
            }
            for (const std::shared_ptr<QPromise<InboxThreadCounts>>& asker : askers) {
                asker->addResult(counts);
                asker->finish();
            }
            return counts;
        });
    // Numbers the reads in the order they were queued. If the result of read 2 is delivered before
    // that of read 1, read 1 is not announced, so the signal never goes back to older counts.
    // Askers that share a read cause one signal between them.
    const quint64 number = ++headerCountsStarted_;
    thenOn(this, read, [this, number](const InboxThreadCounts& counts) {
        if (number > headerCountsSent_) {
            headerCountsSent_ = number;
            emit inboxHeaderCountsRead(counts);
        }
    });
    return future;
}

QHash<QUuid, MessageThread> ThreadRows::readInboxSummaries(LocalDataService& service,
                                                           const QList<Thread>& rows,
                                                           const HydrationLookup& lookup) {
    QHash<QUuid, MessageThread> out;
    // Drafts and merging are both off, so each row keeps a thread of its own and can be found
    // under its own id. A row for which no message was found is still included, without a summary
    // message.
    for (MessageThread& thread : inboxSummaryThreads(service, rows, lookup, false, false)) {
        if (thread.threadRow) {
            out.insert(thread.threadRow->id, std::move(thread));
        }
    }
    return out;
}

QFuture<QList<MessageThread>> ThreadRows::queryInboxThreads(const ThreadsQueryScope& scope,
                                                            bool includeMessages) {
    return queue_.run([lookups = &lookups_, service = store_, scope,
                       includeMessages]() -> QList<MessageThread> {
        if (!service || !service->core()) {
            return {};
        }
        // One lookup serves the whole answer, so all its threads are hydrated alike.
        const HydrationLookup lookup = lookups->current();
        const QList<Thread> rows = service->fetchInboxThreads(scope);
        const bool drafts = threadQueryWantsDrafts(scope);
        const bool merge = threadQuerySpansAccounts(scope);
        return includeMessages ? inboxCompleteThreads(*service->core(), rows, lookup, drafts, merge)
                               : inboxSummaryThreads(*service, rows, lookup, drafts, merge);
    });
}

template <class R, class Read>
QFuture<R> ThreadRows::readConversations(Read read, const std::optional<AccountFence>& expected) {
    // The lookup slot outlives both the queue and the pool (they drain before it goes).
    const ConversationReadRoute route = route_();
    if (route.signedOut) {
        // The account is closing under the holders still stopping: nothing to answer from it.
        return QtFuture::makeReadyFuture(R{});
    }
    if (!route.beside) {
        // No open reported yet, or another on its way through the queue (or the service was
        // opened directly): read after it, in turn.
        return queue_.run([lookups = &lookups_, service = store_, read, expected]() -> R {
            // Checked when the job runs, because an open or close ahead of it in the queue may
            // have changed the account since the call.
            if (!service || !service->core() || (expected && !expected->holds(service.get()))) {
                return R{};
            }
            return read(*service->core(), lookups->current());
        });
    }
    // The fence is compared with the same route whose handle the pool job uses, so a later switch
    // of accounts cannot slip another storage under this read.
    if (expected && !expected->sameOpenAs(route.open)) {
        return QtFuture::makeReadyFuture(R{});
    }
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> future = promise->future();
    // The storage is passed as a weak handle: a read waiting in the pool does not keep a closed
    // account open.
    conversationReads_.start([promise, lookups = &lookups_, storage = route.open.handle(), read] {
        // An exception must not leave a pool task, so it is handed to the future. `finish` follows
        // on both paths, as a caller would otherwise wait without end.
        try {
            // Held for this read only; an account closed meanwhile answers nothing.
            const std::shared_ptr<corvanta_core::StorageHandle> open = storage.lock();
            promise->addResult(open ? read(*open, lookups->current()) : R{});
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}
QFuture<std::optional<MessageThread>> ThreadRows::queryConversationThread(
    const QString& externalId, const std::optional<QUuid>& channelId) {
    return readConversations<std::optional<MessageThread>>(
        [externalId, channelId](const corvanta_core::StorageHandle& storage,
                                const HydrationLookup& lookup) {
            return conversationByExternalId(storage, lookup, externalId, channelId);
        });
}

QFuture<std::optional<MessageThread>> ThreadRows::queryConversationThread(const QUuid& threadId) {
    return readConversations<std::optional<MessageThread>>(
        [threadId](const corvanta_core::StorageHandle& storage, const HydrationLookup& lookup) {
            return conversationByThreadId(storage, lookup, threadId);
        });
}

QFuture<std::optional<MessageThread>> ThreadRows::conversationThread(const QUuid& messageId) {
    // Goes from the message to its conversation by external id and channel. If the message has no
    // channel, the rules for ambiguous ids in `conversationByExternalId` apply, so a message that
    // exists can still give no thread.
    return readConversations<std::optional<MessageThread>>(
        [messageId](const corvanta_core::StorageHandle& storage,
                    const HydrationLookup& lookup) -> std::optional<MessageThread> {
            const std::optional<Message> message =
                LocalDataService::readLiveMessage(storage, messageId);
            if (!message) {
                return std::nullopt;
            }
            return conversationByExternalId(storage, lookup,
                                            AccountThreadKey::forMessage(*message).externalId,
                                            message->channelId);
        });
}

QFuture<QList<MessageThread>> ThreadRows::loadCompleteThreads(const QList<MessageThread>& threads) {
    // The answer keeps the order asked for, but a thread that can't be loaded is left out. Callers
    // must match by id and not by position: three threads asked for may come back as two.
    return readConversations<QList<MessageThread>>(
        [threads](const corvanta_core::StorageHandle& storage, const HydrationLookup& lookup) {
            QList<MessageThread> out;
            for (const MessageThread& thread : threads) {
                if (thread.loadState == MessageThread::LoadState::complete) {
                    out.push_back(thread);
                    continue;
                }
                std::optional<MessageThread> loaded;
                // The row id is the exact route and is tried first. It fails for an id that is not
                // a UUID, a row that is gone or a row without an external id; the external id and
                // channel then get their turn.
                if (const auto id = parseUuid(thread.id)) {
                    loaded = conversationByThreadId(storage, lookup, *id);
                }
                if (!loaded) {
                    loaded = conversationByExternalId(
                        storage, lookup, thread.conversationExternalId, thread.channelId());
                }
                if (loaded) {
                    // The summary `thread` is passed along because it holds the mirror keys, which
                    // the loaded thread lacks.
                    out.push_back(threadWithMirrors(storage, lookup, std::move(*loaded), thread));
                }
            }
            return out;
        });
}

// ---- the inbox search's reads

QFuture<AccountFence> ThreadRows::searchAccount(
    const std::weak_ptr<corvanta_core::StorageHandle>& storage) {
    // Turns a storage handle into a fence for the account it belongs to, or into an empty fence if
    // another storage is open now. The fence can then be given to `searchInboxThreads` and
    // `stillOpen`.
    const ConversationReadRoute route = route_();
    const auto sameOwner = [](const std::weak_ptr<corvanta_core::StorageHandle>& a,
                              const std::weak_ptr<corvanta_core::StorageHandle>& b) {
        // Compares ownership instead of the pointers, which works for a handle that has expired
        // and could no longer be locked.
        return !a.owner_before(b) && !b.owner_before(a);
    };
    if (route.beside) {
        // The check for expiry is needed as well: two empty handles also count as having the same
        // owner.
        return QtFuture::makeReadyFuture(
            sameOwner(route.open.handle(), storage) && !storage.expired() ? route.open
                                                                          : AccountFence{});
    }
    // Without a separate route the question waits its turn, so opens and closes queued earlier are
    // done before it is answered.
    return queue_.run([service = store_, storage, sameOwner]() -> AccountFence {
        if (!service || !service->core() || !sameOwner(service->core(), storage)) {
            return {};
        }
        return AccountFence::capture(service.get());
    });
}

QFuture<InboxSearchRead> ThreadRows::searchInboxThreads(
    const AccountFence& expected, std::string query, corvanta_core::MessageThreadSearchScope search,
    ThreadsQueryScope threads, std::function<bool()> replaced) {
    // The result tells four endings apart: `replaced` when a newer search took over, `searched`
    // false with `failure` set when the search failed, `searched` without `matched` when nothing
    // was found, and `matched` with the threads. An entirely empty result can also mean that the
    // account is no longer the expected one.
    return readConversations<InboxSearchRead>(
        [query = std::move(query), search = std::move(search), threads = std::move(threads),
         replaced = std::move(replaced)](const corvanta_core::StorageHandle& storage,
                                         const HydrationLookup& lookup) {
            // Without a callback the search is never seen as replaced.
            const auto stop = [&replaced] { return replaced && replaced(); };
            InboxSearchRead out;
            // Asked before the transaction opens, so a search that was replaced while waiting in
            // the pool reads nothing.
            if (stop()) {
                out.replaced = true;
                return out;
            }
            // One read transaction for the search and its conversations: a commit between them
            // (a first sync's next page) would otherwise have the conversations read from a
            // page cache dropped again, and could show them changed since they matched.
            storage.read_in_one_snapshot([&] {
                auto ids = storage.search_message_thread_ids_scoped(query, search);
                // Asked again between the two reads, which saves loading conversations nobody will
                // show. Once that load has begun it runs to its end.
                if (stop()) {
                    out.replaced = true;
                    return;
                }
                out.searched = ids.has_value();
                if (!ids) {
                    out.failure = ids.error().display();
                    return;
                }
                if (ids->empty()) {
                    return;
                }
                out.matched = true;
                // Copied because the captured scope is const in this lambda; the copy is then
                // narrowed to the ids found.
                ThreadsQueryScope byIds = threads;
                byIds.threadIds.emplace();
                byIds.threadIds->reserve(static_cast<qsizetype>(ids->size()));
                for (const std::string& id : *ids) {
                    byIds.threadIds->push_back(QString::fromStdString(id));
                }
                // `threadIds` is set by now, so `threadQuerySpansAccounts` gives false: mirrored
                // conversations stay separate threads here.
                out.threads = inboxCompleteThreads(
                    storage, LocalDataService::readInboxThreads(storage, byIds), lookup,
                    threadQueryWantsDrafts(byIds), threadQuerySpansAccounts(byIds));
            });
            return out;
        },
        expected);
}

QFuture<bool> ThreadRows::stillOpen(const AccountFence& expected) {
    // With a separate route the answer is known at once. Otherwise it comes from the queue, after
    // the work already waiting there, and a missing service counts as not open.
    const ConversationReadRoute route = route_();
    if (route.beside) {
        return QtFuture::makeReadyFuture(expected.sameOpenAs(route.open));
    }
    return queue_.run([service = store_, expected] {
        return service != nullptr && expected.holds(service.get());
    });
}

}  // namespace corvanta::desktop
