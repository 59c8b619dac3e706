// The data manager's refresh of messages, threads, activities and activity groups.

#include <QFuture>
#include <QMetaMethod>
#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include "data/change_names.hpp"
#include "data/collection_order.hpp"
#include "data/data_manager.hpp"
#include "data/message_positions.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

// Messages older than this come in only when they are already published.
constexpr double kRecentMessageSeconds = 2'592'000.0;  // 30 days
constexpr qsizetype kThreadLimit = 1000;

Instant systemNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Instant{std::chrono::duration<double>(since).count()};
}

// The value of a finished block, taken out of the future (a copy would share its lists, and
// changing them in place would then copy every row); nothing (logged) when the block threw.
template <class R>
std::optional<R> resultOf(const QFuture<R>& future) {
    try {
        QFuture<R> owned = future;
        return owned.takeResult();
    } catch (const std::exception& e) {
        qWarning().noquote() << "[DataManager] a storage step failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[DataManager] a storage step failed";
    }
    return std::nullopt;
}

QList<QString> lowerTexts(const QSet<QUuid>& ids) {
    QList<QString> out;
    out.reserve(ids.size());
    for (const QUuid& id : ids) {
        out.push_back(uuidLower(id));
    }
    return out;
}

QList<Thread> hydrated(QList<Thread> threads, const HydrationLookup& lookup) {
    for (Thread& thread : threads) {
        thread = lookup.hydrate(std::move(thread));
    }
    return threads;
}

struct TouchedMessages {
    // The touched messages to publish, by id.
    QHash<QUuid, Message> updated;
    // The conversations whose published threads the fresh ones replace.
    QSet<ResidentThreadKey> replacedKeys;
    // The threads of the fetched messages' conversations, not hydrated.
    QList<Thread> threads;
    // Whether every touched message was found (a gone one leaves rows nobody can name).
    bool complete = true;
    // The newest of `threads` in summary form, when asked for.
    QHash<QUuid, MessageThread> summaries;
    // The threads named with the change that `threads` did not bring, read by id (hydrated),
    // and the conversations whose published threads they replace.
    QList<Thread> namedThreads;
    QSet<ResidentThreadKey> namedReplacedKeys;
};

// How many of a change's threads, newest first, are read in summary form for the inbox: as
// many as its first page shows twice over. A burst from a first sync names thousands, of
// which the page can show only its newest.
constexpr qsizetype kSummarizedThreads = 200;

QList<Thread> newestThreads(QList<Thread> threads, qsizetype count) {
    sortInThreadOrder(threads);
    if (threads.size() > count) {
        threads.resize(count);
    }
    return threads;
}

// The threads of the messages' conversations, one read per channel (no channel is a channel
// of its own), the channels in the order they first appear.
QList<Thread> threadsOfConversations(LocalDataService& service, const QList<Message>& messages) {
    std::vector<std::pair<std::optional<QUuid>, QSet<QString>>> channels;
    for (const Message& message : messages) {
        auto it = std::find_if(channels.begin(), channels.end(),
                               [&](const auto& entry) { return entry.first == message.channelId; });
        if (it == channels.end()) {
            channels.emplace_back(message.channelId, QSet<QString>{});
            it = std::prev(channels.end());
        }
        it->second.insert(ResidentThreadKey::forMessage(message).externalId);
    }
    QList<Thread> out;
    for (const auto& [channelId, externalIds] : channels) {
        if (externalIds.isEmpty()) {
            continue;
        }
        ThreadsQueryScope scope;
        scope.channelId = channelId;
        scope.externalIds = QList<QString>(externalIds.cbegin(), externalIds.cend());
        out.append(service.fetchInboxThreads(scope));
    }
    return out;
}

}  // namespace

void DataManager::setClock(std::function<Instant()> now) {
    assertOwnThread();
    clock_ = std::move(now);
}

void DataManager::reloadTouchedMessages(const QSet<QUuid>& ids, const QSet<QUuid>& threadIds) {
    assertOwnThread();
    if (ids.isEmpty()) {
        return;
    }
    QSet<ResidentThreadKey> namedOldKeys;
    if (!threadIds.isEmpty()) {
        for (const Thread& thread : threads_) {
            if (threadIds.contains(thread.id)) {
                namedOldKeys.insert(ResidentThreadKey::forThread(thread));
            }
        }
    }
    QSet<ResidentThreadKey> oldKeys;
    // The touched ids that are published.
    QSet<QUuid> publishedIds;
    for (const Message& message : messages_) {
        if (ids.contains(message.id)) {
            publishedIds.insert(message.id);
            oldKeys.insert(ResidentThreadKey::forMessage(message));
        }
    }

    // The summaries are read only while something follows the change.
    const bool summarize =
        isSignalConnected(QMetaMethod::fromSignal(&DataManager::inboxThreadsChanged));
    auto read = [lookups = &lookup_, service = localDataService_, clock = clock_, ids, threadIds,
                 summarize, oldKeys = std::move(oldKeys), namedOldKeys = std::move(namedOldKeys),
                 publishedIds = std::move(publishedIds)]() -> std::optional<TouchedMessages> {
        const HydrationLookup lookup = lookups->current();
        const QList<Message> fetched =
            service ? service->fetchMessagesLightweight(ids) : QList<Message>{};
        QHash<QUuid, const Message*> byId;
        for (const Message& message : fetched) {
            byId.insert(message.id, &message);
        }
        const double cutoff =
            (clock ? clock() : systemNow()).secondsSince1970 - kRecentMessageSeconds;

        TouchedMessages out;
        out.complete = service != nullptr && byId.size() == ids.size();
        for (const QUuid& id : ids) {
            const Message* message = byId.value(id);
            if (message == nullptr || message->status == Message::Status::deleted) {
                continue;
            }
            if (message->timestamp.secondsSince1970 >= cutoff || publishedIds.contains(id)) {
                Message shown = lookup.hydrate(*message);
                shown.data.reset();
                out.updated.insert(id, std::move(shown));
            }
        }
        out.replacedKeys = oldKeys;
        out.namedReplacedKeys = namedOldKeys;
        for (const Message& message : fetched) {
            out.replacedKeys.insert(ResidentThreadKey::forMessage(message));
        }
        if (service) {
            out.threads = threadsOfConversations(*service, fetched);
            QSet<QUuid> unread = threadIds;
            for (const Thread& thread : std::as_const(out.threads)) {
                unread.remove(thread.id);
            }
            if (!unread.isEmpty()) {
                ThreadsQueryScope scope;
                scope.threadIds = lowerTexts(unread);
                out.namedThreads = hydrated(service->fetchInboxThreads(scope), lookup);
                for (const Thread& thread : std::as_const(out.namedThreads)) {
                    out.namedReplacedKeys.insert(ResidentThreadKey::forThread(thread));
                }
            }
            if (summarize) {
                out.summaries = ThreadRows::readInboxSummaries(
                    *service, newestThreads(out.threads, kSummarizedThreads), lookup);
            }
        }
        return out;
    };

    dbQueue_.run(
        this, std::move(read), [this, ids](const QFuture<std::optional<TouchedMessages>>& future) {
            auto result = resultOf(future);
            if (!result || !*result) {
                InboxThreadChange unknown;
                unknown.complete = false;
                emit inboxThreadsChanged(unknown);
                return;
            }
            TouchedMessages& touched = **result;
            // Merged into the list as it is now, which may have changed since the
            // read began, in place (the list is copied only when another holds it). A
            // repeated id is kept once, at its first place: the ids are kept in a set
            // that hashes all of their bits, as ids made in sequence share QHash's
            // buckets.
            QList<Message> next = std::exchange(messages_, {});
            std::unordered_set<QUuid, MessageIdHash> placed;
            placed.reserve(static_cast<std::size_t>(next.size()));
            Message* const items = next.data();
            qsizetype kept = 0;
            for (qsizetype i = 0; i < next.size(); ++i) {
                Message& message = items[i];
                if (!placed.insert(message.id).second) {
                    continue;
                }
                if (ids.contains(message.id)) {
                    const auto updated = touched.updated.constFind(message.id);
                    if (updated == touched.updated.cend()) {
                        continue;
                    }
                    message = *updated;
                }
                if (kept != i) {
                    items[kept] = std::move(message);
                }
                ++kept;
            }
            next.resize(kept);
            for (auto it = touched.updated.cbegin(); it != touched.updated.cend(); ++it) {
                if (!placed.contains(it.key())) {
                    next.push_back(*it);
                }
            }
            publishMessages(std::move(next));
            InboxThreadChange change;
            change.complete = touched.complete;
            change.rows = hydrated(std::move(touched.threads), hydrationLookup());
            for (const ResidentThreadKey& key : touched.replacedKeys) {
                change.touched.insert(AccountThreadKey{key.channelId, key.externalId});
            }
            change.summaries = std::move(touched.summaries);
            // The named threads the conversations did not bring merge with them.
            QList<Thread> fresh = change.rows;
            fresh.append(std::move(touched.namedThreads));
            mergeThreads(std::move(fresh), touched.replacedKeys.unite(touched.namedReplacedKeys));
            emit inboxThreadsChanged(change);
        });
}

void DataManager::reloadThreads(const std::optional<QSet<QUuid>>& touchedIds) {
    assertOwnThread();
    if (!touchedIds || touchedIds->isEmpty()) {
        auto read = [lookups = &lookup_,
                     service = localDataService_]() -> std::optional<QList<Thread>> {
            const HydrationLookup lookup = lookups->current();
            ThreadsQueryScope scope;
            scope.limit = kThreadLimit;
            return hydrated(service ? service->fetchInboxThreads(scope) : QList<Thread>{}, lookup);
        };
        dbQueue_.run(this, std::move(read),
                     [this](const QFuture<std::optional<QList<Thread>>>& future) {
                         if (auto result = resultOf(future); result && *result) {
                             publishThreads(std::move(**result));
                         }
                     });
        return;
    }

    QSet<ResidentThreadKey> oldKeys;
    for (const Thread& thread : threads_) {
        if (touchedIds->contains(thread.id)) {
            oldKeys.insert(ResidentThreadKey::forThread(thread));
        }
    }
    using Fresh = std::pair<QList<Thread>, QSet<ResidentThreadKey>>;
    auto read = [lookups = &lookup_, service = localDataService_,
                 threadIds = lowerTexts(*touchedIds),
                 oldKeys = std::move(oldKeys)]() -> std::optional<Fresh> {
        const HydrationLookup lookup = lookups->current();
        ThreadsQueryScope scope;
        scope.threadIds = threadIds;
        QList<Thread> fresh =
            hydrated(service ? service->fetchInboxThreads(scope) : QList<Thread>{}, lookup);
        QSet<ResidentThreadKey> replaced = oldKeys;
        for (const Thread& thread : fresh) {
            replaced.insert(ResidentThreadKey::forThread(thread));
        }
        return Fresh{std::move(fresh), std::move(replaced)};
    };
    dbQueue_.run(this, std::move(read), [this](const QFuture<std::optional<Fresh>>& future) {
        if (auto result = resultOf(future); result && *result) {
            mergeThreads(std::move((*result)->first), (*result)->second);
        }
    });
}

void DataManager::mergeThreads(QList<Thread> fresh, const QSet<ResidentThreadKey>& replacing) {
    assertOwnThread();
    // A fresh row also replaces its own stale copy, which a read by external id alone can
    // bring under another conversation key; and it comes in once.
    QSet<QUuid> freshIds;
    QList<Thread> incoming;
    incoming.reserve(fresh.size());
    for (Thread& thread : fresh) {
        if (!freshIds.contains(thread.id)) {
            freshIds.insert(thread.id);
            incoming.push_back(std::move(thread));
        }
    }
    QList<Thread> merged;
    merged.reserve(threads_.size() + incoming.size());
    for (const Thread& thread : threads_) {
        if (!replacing.contains(ResidentThreadKey::forThread(thread)) &&
            !freshIds.contains(thread.id)) {
            merged.push_back(thread);
        }
    }
    merged.append(std::move(incoming));
    sortInThreadOrder(merged);
    if (merged.size() > kThreadLimit) {
        merged.resize(kThreadLimit);
    }
    publishThreads(std::move(merged));
}

void DataManager::reloadActivities() {
    assertOwnThread();
    // The listing with the count of this application's activity writes it was read after.
    using Listing = std::pair<QList<Activity>, quint64>;
    auto read = [lookups = &lookup_, cache = &activityQueryCache_, writes = &localActivityWrites_,
                 service = localDataService_]() -> std::optional<Listing> {
        const HydrationLookup lookup = lookups->current();
        const bool connected = service && service->isConnected();
        const quint64 writesBefore = writes->load(std::memory_order_acquire);
        // A failed read still publishes none, but is not cached for the queries after it.
        QList<Activity> activities = tryReadThrough(*cache, connected, [&service] {
                                         return service->tryFetchAllActivities();
                                     }).value_or(QList<Activity>{});
        for (Activity& activity : activities) {
            activity = lookup.hydrate(std::move(activity));
        }
        return Listing{std::move(activities), writesBefore};
    };
    dbQueue_.run(this, std::move(read), [this](const QFuture<std::optional<Listing>>& future) {
        auto result = resultOf(future);
        if (!result || !*result) {
            return;
        }
        // A write of this application landed after the listing was read (a completion while
        // the reload was on its way): the listing would put the activity back as it was, and
        // that write's own notice reloads nothing. Read again, behind the write.
        if (localActivityWrites_.load(std::memory_order_acquire) != (*result)->second) {
            reloadActivities();
            return;
        }
        publishActivities(std::move((*result)->first));
    });
}

void DataManager::reloadActivityGroups() {
    assertOwnThread();
    auto read = [cache = &activityGroupQueryCache_,
                 service = localDataService_]() -> std::optional<QList<ActivityGroup>> {
        const bool connected = service && service->isConnected();
        return readThrough(*cache, connected,
                           [&service] { return service->fetchAll<ActivityGroup>(); });
    };
    dbQueue_.run(this, std::move(read),
                 [this](const QFuture<std::optional<QList<ActivityGroup>>>& future) {
                     if (auto result = resultOf(future); result && *result) {
                         publishActivityGroups(std::move(**result));
                     }
                 });
}

}  // namespace corvanta::desktop
