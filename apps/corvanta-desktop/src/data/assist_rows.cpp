/*
 * Reads and writes assist data in the local store by packing each request into a block on the
 * database queue and handing back a future. For the fenced requests, the calling thread takes a
 * fence of the open account while the block is being built, and the block checks the caller's
 * expected account or that fence before it touches the store. A refused read gives an empty
 * answer, and a refused write ends without a change. The answer to a suggestion carries the
 * storage handle itself instead, while the rhythm and commitment reads use whichever database is
 * open when they run.
 */
#include "data/assist_rows.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <utility>

#include "corvanta/free_time.hpp"
#include "corvanta/message_keys.hpp"
#include "data/data_manager.hpp"
#include "data/database_queue.hpp"
#include "data/hydration_lookup.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

// The caller's expected account, whether one was given, and the account open on the manager's
// thread when the block was asked for.
struct AssistExpectedAccount {
    std::optional<AccountFence> expected;
    // Taken on the calling thread when the block is made; only admitWrite looks at it, and only
    // when no account was expected.
    AccountFence open;

    // The open handle while it is still the expected account's (or none was expected); null
    // otherwise. On the database queue.
    [[nodiscard]] std::shared_ptr<corvanta_core::StorageHandle> admit(
        const LocalDataService* service) const {
        // A handle is given out only for a store that exists and is open, so a caller that was
        // admitted can use the service pointer without testing it again.
        if (service == nullptr || !service->core()) {
            return nullptr;
        }
        if (expected) {
            return expected->lock(service);
        }
        // With no expected account a read takes the database open now, even if it was opened after
        // the request was made.
        return service->core();
    }
    // As `admit`, for a write: with no account expected, only into the account open when it
    // was asked for, never into one opened after a switch.
    [[nodiscard]] std::shared_ptr<corvanta_core::StorageHandle> admitWrite(
        const LocalDataService* service) const {
        // An expected account is left to admit alone. Without one, a save queued before a
        // disconnect and reconnect gets null here, although admit would have returned the new
        // handle.
        return expected || open.admitsWrite(service) ? admit(service) : nullptr;
    }
};

Instant assistNow() {
    // Seconds since the epoch with the milliseconds kept as a fraction: 1500 ms becomes 1.5.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

AssistRows::AssistRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
                       std::function<AccountFence()> openAccount, const HydrationLookupSlot& lookup)
    : queue_(queue),
      store_(std::move(store)),
      openAccount_(std::move(openAccount)),
      lookup_(lookup) {}

std::shared_ptr<AssistRows> AssistRows::over(DataManager& data) {
    // The rows keep references to the manager's queue and lookup, and the lambda refers to the
    // manager itself, so the manager must outlive the rows.
    return std::make_shared<AssistRows>(
        data.dbQueue(), data.sharedLocalDataService(), [&data] { return data.accountFence(); },
        data.hydrationLookupSlot());
}

QFuture<QList<corvanta_core::AssistCard>> AssistRows::queryAssistCards(
    const QList<QString>& dismissedKeys, const std::optional<AccountFence>& expected) {
    // openAccount_() runs here, while the capture is built on the calling thread, and not inside
    // the block on the queue.
    return queue_.run(
        [service = store_, dismissedKeys, fence = AssistExpectedAccount{expected, openAccount_()}] {
            if (!fence.admit(service.get())) {
                return QList<corvanta_core::AssistCard>();
            }
            return service->fetchAssistCards(dismissedKeys);
        });
}

QFuture<void> AssistRows::setAssistSuggestionStatus(const QString& id, const QString& status) {
    // The handle open as this thread last saw it, kept for the block: the answer belongs to the
    // account it was given in.
    auto core = openAccount_().handle().lock();
    // The block owns a strong reference to the handle, so the database it belongs to stays
    // reachable even if the account is switched before the block runs. It is mutable because the
    // reference is dropped at its end.
    return queue_.run(
        [core = std::move(core), id = id.toStdString(), status = status.toStdString()]() mutable {
            if (core) {
                (void)core->set_assist_suggestion_status(id, status);
            }
            // Releases the handle on the database queue as soon as the write is done, rather than
            // whenever the finished block happens to be destroyed.
            core.reset();
        });
}

QFuture<QList<corvanta_core::SyncedPref>> AssistRows::querySyncedPreferences(
    const QString& nameSpace, const std::optional<AccountFence>& expected) {
    return queue_.run([service = store_, nameSpace = nameSpace.toStdString(),
                       fence = AssistExpectedAccount{expected, openAccount_()}] {
        const auto core = fence.admit(service.get());
        if (!core) {
            return QList<corvanta_core::SyncedPref>();
        }
        // The filter names only the namespace and no status, which is why deleted preferences are
        // listed too.
        corvanta_core::SyncedPrefFilter filter;
        filter.namespace_ = nameSpace;
        auto prefs = core->list_synced_prefs(filter);
        // A failed read gives the same empty list as a refused one, so the caller can't tell
        // either from a namespace with no preferences.
        if (!prefs) {
            return QList<corvanta_core::SyncedPref>();
        }
        return QList<corvanta_core::SyncedPref>(prefs->begin(), prefs->end());
    });
}

QFuture<void> AssistRows::saveSyncedPreference(const QString& nameSpace, const QString& key,
                                               const QString& value,
                                               const std::optional<AccountFence>& expected) {
    return queue_.run([service = store_, nameSpace = nameSpace.toStdString(),
                       key = key.toStdString(), value = value.toStdString(),
                       fence = AssistExpectedAccount{expected, openAccount_()}] {
        const auto core = fence.admitWrite(service.get());
        if (!core) {
            return;
        }
        corvanta_core::SyncedPref pref;
        pref.namespace_ = nameSpace;
        pref.key = key;
        pref.value = value;
        // The time comes from the system clock at the moment the block runs, not when the save was
        // asked for.
        pref.updated_at = assistNow().secondsSince1970;
        pref.status = "active";
        // A refused value is only logged. The future still finishes normally, so its end does not
        // prove that the preference was saved.
        if (auto saved = core->upsert_synced_pref(pref); !saved) {
            storeWarning(QStringLiteral("[LocalDataService] saveSyncedPreference failed: ") +
                         QString::fromStdString(saved.error().display()));
        }
    });
}

QFuture<void> AssistRows::deleteSyncedPreference(const QString& nameSpace, const QString& key,
                                                 const std::optional<AccountFence>& expected) {
    return queue_.run([service = store_, nameSpace, key,
                       fence = AssistExpectedAccount{expected, openAccount_()}] {
        if (fence.admitWrite(service.get())) {
            service->deleteSyncedPreference(nameSpace, key);
        }
    });
}

QFuture<std::optional<PeakProductivityWindow>> AssistRows::queryProductivityRhythm() {
    return queue_.run([service = store_]() -> std::optional<PeakProductivityWindow> {
        const auto core = service ? service->core() : nullptr;
        if (!core) {
            return std::nullopt;
        }
        // Seconds east of UTC in the store's time zone, as in force right now: 7200 for UTC+2.
        // This single offset serves the whole calculation, so it changes with daylight saving.
        const int offset = service->timeZone().offsetFromUtc(QDateTime::currentDateTimeUtc());
        const auto rhythm = corvanta_core::productivity_rhythm(*core, offset);
        if (!rhythm) {
            return std::nullopt;
        }
        return PeakProductivityWindow{static_cast<int>(rhythm->peak_start_hour),
                                      static_cast<int>(rhythm->peak_end_hour)};
    });
}

// Goes from the suggestion to its source key, then to the message, the conversation key, the whole
// conversation and at last the linked activities. A missing step up to the conversation ends the
// search with no answer; a missing thread row or open task only leaves that part empty.
QFuture<std::optional<CommitmentSource>> AssistRows::queryCommitmentSource(
    const QString& suggestionId) {
    return queue_.run([lookups = &lookup_, service = store_,
                       suggestionId]() -> std::optional<CommitmentSource> {
        if (!service) {
            return std::nullopt;
        }
        const auto sourceKey = service->assistSuggestionSourceKey(suggestionId);
        if (!sourceKey) {
            return std::nullopt;
        }
        // The id is what stands before the last colon, and a position of -1 (no colon) or 0
        // (nothing before it) is refused. "<id>:commitment" leaves the id, while "<id>:a:b" leaves
        // "<id>:a", which is no UUID and fails in the next step.
        const qsizetype colon = sourceKey->lastIndexOf(u':');
        if (colon <= 0) {
            return std::nullopt;
        }
        const auto messageId = parseUuid(sourceKey->left(colon));
        const auto core = service->core();
        if (!messageId || !core) {
            return std::nullopt;
        }
        const auto message = LocalDataService::readLiveMessage(*core, *messageId);
        if (!message) {
            return std::nullopt;
        }
        QString key;
        // The conversation key is the thread id when there is one, else the external id recovered
        // from the message key, else the message's own id, so a message without a thread can still
        // be looked up.
        if (message->threadId && !message->threadId->isEmpty()) {
            key = *message->threadId;
        } else if (const auto external = corvanta_core::recover_external_id(
                       message->key ? std::optional<std::string>(message->key->toStdString())
                                    : std::nullopt)) {
            key = QString::fromStdString(*external);
        } else {
            key = uuidLower(message->id);
        }
        // Only a recovered external id can still be empty here; the other two branches give a key
        // with text.
        if (key.isEmpty()) {
            return std::nullopt;
        }
        // The lookup lock is held for the copy only, never across a storage call.
        const HydrationLookup lookup = lookups->current();

        const QList<Message> conversation =
            service->fetchConversationMessages(key, message->channelId);
        if (conversation.isEmpty()) {
            return std::nullopt;
        }
        CommitmentSource source;
        for (const Message& m : conversation) {
            source.thread.messages.push_back(lookup.hydrate(m));
        }
        ThreadsQueryScope scope;
        scope.channelId = message->channelId;
        scope.externalIds = QList<QString>{key};
        // The inbox row is looked up with the same key and channel as the messages, and one row is
        // enough. Finding none is no failure, since the thread's id can be built without it.
        scope.limit = 1;
        const QList<Thread> rows = service->fetchInboxThreads(scope);
        if (!rows.isEmpty()) {
            source.thread.threadRow = lookup.hydrate(rows.front());
        }
        // Without an inbox row the id is put together from the channel and the key, such as
        // "unscoped:t10" for key t10 and no channel.
        source.thread.id = source.thread.threadRow
                               ? uuidLower(source.thread.threadRow->id)
                               : (message->channelId ? uuidLower(*message->channelId)
                                                     : QStringLiteral("unscoped")) +
                                     u':' + key;
        source.thread.conversationExternalId = key;
        source.thread.loadState = MessageThread::LoadState::complete;
        source.isHighPriority =
            std::any_of(conversation.cbegin(), conversation.cend(),
                        [](const Message& m) { return m.priority == Message::Priority::high; });

        QList<QUuid> messageIds;
        for (const Message& m : conversation) {
            messageIds.push_back(m.id);
        }
        QList<ActivityResource> resources = service->fetchActivityResourcesForMessages(messageIds);
        // Activities can be linked to the thread as well as to its messages, but the thread's
        // links can be read only when its row was found.
        if (source.thread.threadRow) {
            resources.append(service->fetchActivityResourcesForThread(source.thread.threadRow->id));
        }
        // The set merges repeated links, so an activity tied to several messages is read once. Its
        // order is not defined: with several open tasks linked, the first one met is taken.
        QSet<QUuid> activityIds;
        for (const ActivityResource& r : resources) {
            activityIds.insert(r.activityId);
        }
        for (const QUuid& id : std::as_const(activityIds)) {
            auto stored = core->get_activity(uuidLower(id).toStdString());
            // An activity that can't be read is passed over, and the search goes on with the
            // others.
            if (!stored) {
                continue;
            }
            const auto activity = Conversions::appActivity(*stored, service->timeZone());
            if (activity && activity->type == Activity::ActivityType::task &&
                activity->status != Activity::Status::completed &&
                activity->status != Activity::Status::cancelled &&
                activity->status != Activity::Status::deleted) {
                source.existingOpenTask = *activity;
                break;
            }
        }
        return source;
    });
}

}  // namespace corvanta::desktop
