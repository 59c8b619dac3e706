// The local data service's window on the core's action queue: storing new actions, the lists
// and counts of the outbox and sync status, and the user's changes to queued work. Every change
// to an entry that a processor may claim meanwhile is one conditional core write, so it never
// undoes a cancel, a send-now or a claim that came in between.

#include <algorithm>
#include <set>
#include <string_view>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/local_data_service_log.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

using corvanta_core::ActionQueueEntry;
using corvanta_core::ActionQueueFilter;

// Entry times are in seconds, so day counts are converted with this before they are compared.
constexpr double kActionQueueQueriesSecondsPerDay = 86'400;
// How far ahead a scheduled send must still be for it to be edited.
constexpr double kScheduledSendEditMargin = 5;

const std::string kProviderLane = "provider";

// Limits a listing to the provider queue. A nullopt status or entity type leaves that field unset,
// and the caller sorts the entries itself, as pendingCalendarDeletionChannelIds() does with the
// status. Callers that want only due work set due_before on the result.
ActionQueueFilter providerFilter(std::optional<std::string> status,
                                 std::optional<std::string> entityType) {
    ActionQueueFilter filter;
    filter.status = std::move(status);
    filter.entity_type = std::move(entityType);
    filter.queue = kProviderLane;
    return filter;
}

// Ids that arrive as text go to the core unchanged; QUuid ids go through
// actionQueueQueriesCoreId() instead.
std::string entryId(const QString& id) {
    return id.toStdString();
}

std::string actionQueueQueriesCoreId(const QUuid& id) {
    return uuidLower(id).toStdString();
}

// The entries in a stable order by `key`, newest (largest) first when `descending`.
template <class Key>
QList<ActionQueueEntry> sortedBy(std::vector<ActionQueueEntry> entries, Key key, bool descending) {
    // The comparison is strict in both directions, so entries with equal keys keep the order they
    // were listed in: keys 5, 9, 5 sorted descending give 9, then the two fives as they came.
    // Using >= would break the ordering std::stable_sort requires.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const ActionQueueEntry& a, const ActionQueueEntry& b) {
                         return descending ? key(a) > key(b) : key(a) < key(b);
                     });
    return QList<ActionQueueEntry>(std::make_move_iterator(entries.begin()),
                                   std::make_move_iterator(entries.end()));
}

}  // namespace

// False stands for a missing core, a payload that cannot be converted or a failed write; the last
// two are also logged.
bool LocalDataService::insertAction(const Action& action) {
    if (!core_) {
        return false;
    }
    const auto entry = Conversions::coreActionQueueEntry(action);
    if (!entry) {
        logServiceFailure(QStringLiteral("insertAction"), unwritablePayloadReason(action));
        return false;
    }
    if (auto stored = core_->upsert_action_queue_entry(*entry); !stored) {
        logServiceFailure("insertAction", stored.error());
        return false;
    }
    return true;
}

// Lists failed provider actions except channel syncs, latest update first. The bulk retry and
// discard walk this same list, so a change to its filter also changes what they touch. A failed
// read gives an empty list, which callers cannot tell from having no failures.
QList<ActionQueueEntry> LocalDataService::failedUserActions() {
    if (!core_) {
        return {};
    }
    auto listed = core_->list_action_queue(providerFilter("failed", std::nullopt));
    if (!listed) {
        logServiceFailure("failedUserActions", listed.error());
        return {};
    }
    std::erase_if(*listed,
                  [](const ActionQueueEntry& e) { return e.action_type == "sync_channel"; });
    return sortedBy(
        std::move(*listed), [](const ActionQueueEntry& e) { return e.updated_at; }, true);
}

QList<ActionQueueEntry> LocalDataService::completedSendReceipts() {
    if (!core_) {
        return {};
    }
    auto listed = core_->list_action_queue(providerFilter("completed", "message"));
    if (!listed) {
        logServiceFailure("completedSendReceipts", listed.error());
        return {};
    }
    // The core filter narrows by status and entity type only, so other completed message actions
    // are removed here.
    std::erase_if(*listed, [](const ActionQueueEntry& e) { return e.action_type != "send"; });
    return sortedBy(
        std::move(*listed), [](const ActionQueueEntry& e) { return e.updated_at; }, true);
}

QList<ActionQueueEntry> LocalDataService::outboxScheduledSends() {
    if (!core_) {
        return {};
    }
    auto listed = core_->list_action_queue(providerFilter("queued", "message"));
    if (!listed) {
        logServiceFailure("outboxScheduledSends", listed.error());
        return {};
    }
    // Keeps sends that have a set time and no retries. The clock is not consulted, so a send whose
    // time has passed stays listed for as long as it is queued.
    std::erase_if(*listed, [](const ActionQueueEntry& e) {
        return e.action_type != "send" || !e.scheduled_for || e.retries != 0;
    });
    // Soonest first. Entries without a time were erased above, so the fallback of 0 merely unwraps
    // the optional.
    return sortedBy(
        std::move(*listed), [](const ActionQueueEntry& e) { return e.scheduled_for.value_or(0); },
        false);
}

// Reads the calendar entries once with no status filter and accepts both queued and processing
// deletions in the loop. Entries without a channel or with an id that does not parse are skipped,
// and several deletions for one channel give one id.
QSet<QUuid> LocalDataService::pendingCalendarDeletionChannelIds() {
    if (!core_) {
        return {};
    }
    auto listed = core_->list_action_queue(providerFilter(std::nullopt, "calendar"));
    if (!listed) {
        logServiceFailure("pendingCalendarDeletionChannelIds", listed.error());
        return {};
    }
    QSet<QUuid> channels;
    for (const ActionQueueEntry& e : *listed) {
        if (e.action_type != "delete_calendar" ||
            (e.status != "queued" && e.status != "processing") || !e.channel_id) {
            continue;
        }
        if (auto id = parseUuid(QString::fromStdString(*e.channel_id))) {
            channels.insert(*id);
        }
    }
    return channels;
}

// Counts provider work that is due or running, leaving out entries of type channel. The total is
// taken first and the channel entries subtracted, using four separate listings.
qint64 LocalDataService::pendingUserActionCount() {
    if (!core_) {
        return 0;
    }
    const double at = now();
    const auto count = [this](ActionQueueFilter filter) -> qint64 {
        auto listed = core_->list_action_queue(filter);
        // A listing that fails counts as zero and is not logged.
        return listed ? static_cast<qint64>(listed->size()) : 0;
    };
    ActionQueueFilter queuedDue = providerFilter("queued", std::nullopt);
    queuedDue.due_before = at;
    ActionQueueFilter queuedDueChannels = providerFilter("queued", "channel");
    queuedDueChannels.due_before = at;
    // With 5 queued and due, 2 processing, and channel entries making up 3 and 1 of those, the
    // result is 5 + 2 - 3 - 1 = 3.
    const qint64 pending = count(queuedDue) + count(providerFilter("processing", std::nullopt)) -
                           count(queuedDueChannels) -
                           count(providerFilter("processing", "channel"));
    // The listings are not one snapshot and each may fail alone, so the sum can drop below zero.
    // If the first listing above failed, it would be 0 + 2 - 3 - 1 = -2, reported as 0.
    return std::max<qint64>(pending, 0);
}

// Finds the earliest queued time that is strictly in the future. At time 100, entries set for 90,
// 130 and 110 give 110; the one at 90 is already due and is passed over. Nullopt means no such
// entry, no core or a failed read, which is not logged here.
std::optional<Instant> LocalDataService::nextScheduledActionDate() {
    if (!core_) {
        return std::nullopt;
    }
    auto listed = core_->list_action_queue(providerFilter("queued", std::nullopt));
    if (!listed) {
        return std::nullopt;
    }
    const double at = now();
    std::optional<double> earliest;
    for (const ActionQueueEntry& e : *listed) {
        if (e.scheduled_for && *e.scheduled_for > at &&
            (!earliest || *e.scheduled_for < *earliest)) {
            earliest = e.scheduled_for;
        }
    }
    if (!earliest) {
        return std::nullopt;
    }
    return Instant{*earliest};
}

// Keeps "not in the queue" apart from "could not find out". A missing core or a failed read gives
// unavailable, so a caller does not take an error as proof that the action is gone.
DurableActionQueueLookup LocalDataService::lookupAction(const QUuid& id) {
    if (!core_) {
        return DurableActionQueueLookup::unavailable();
    }
    auto found = core_->find_action_queue_entry(actionQueueQueriesCoreId(id));
    if (!found) {
        logServiceFailure("lookupAction", found.error());
        return DurableActionQueueLookup::unavailable();
    }
    if (!*found) {
        return DurableActionQueueLookup::absent();
    }
    const auto status = actionStatusFromText(QString::fromStdString((*found)->status));
    // The entry exists but its status text is not one this code knows, so calling it absent would
    // be wrong.
    if (!status) {
        return DurableActionQueueLookup::unavailable();
    }
    return DurableActionQueueLookup::present({*status, Instant{(*found)->updated_at}});
}

bool LocalDataService::cancelScheduledSend(const QString& id) {
    if (!core_) {
        return false;
    }
    auto cancelled = core_->cancel_action_queue_entry_if_unattempted(entryId(id));
    if (!cancelled) {
        logServiceFailure("cancelScheduledSend", cancelled.error());
        return false;
    }
    // The outer result says whether the core call worked, the inner optional whether an entry was
    // cancelled. An empty inner value gives false without a log line.
    return cancelled->has_value();
}

bool LocalDataService::cancelActionIfUnattempted(const QUuid& id) {
    return takeBackActionIfUnattempted(id).has_value();
}

// Cancels the entry in one core call and hands back what the core returned, so the caller can
// still use its contents. cancelActionIfUnattempted() is the same operation reduced to yes or no.
// Nullopt covers both a failure and an entry that was not cancelled.
std::optional<corvanta_core::ActionQueueEntry> LocalDataService::takeBackActionIfUnattempted(
    const QUuid& id) {
    if (!core_) {
        return std::nullopt;
    }
    auto cancelled = core_->cancel_action_queue_entry_if_unattempted(actionQueueQueriesCoreId(id));
    if (!cancelled) {
        logServiceFailure("cancelActionIfUnattempted", cancelled.error());
        return std::nullopt;
    }
    return std::move(*cancelled);
}

// False without a log line means there was no core or the core released nothing.
bool LocalDataService::sendScheduledNow(const QString& id) {
    if (!core_) {
        return false;
    }
    auto released = core_->release_scheduled_send_if_unattempted(entryId(id), now());
    if (!released) {
        logServiceFailure("sendScheduledNow", released.error());
        return false;
    }
    return *released;
}

bool LocalDataService::updateScheduledSend(const QString& id, const QUuid& channelId,
                                           const QUuid& connectionId, const AnyMap& payload,
                                           const std::optional<Instant>& scheduledFor) {
    const double at = now();
    // The new time must lie strictly beyond the margin: at time 1000 the minimum is 1005, so 1005
    // is refused and 1006 goes on to the core. The same minimum is passed to the core, so both
    // checks use one clock reading.
    const double minimum = at + kScheduledSendEditMargin;
    if (!core_ || !scheduledFor || scheduledFor->secondsSince1970 <= minimum) {
        return false;
    }
    const auto payloadText = Conversions::actionPayloadJSON(payload);
    // A payload that cannot be written as JSON is refused before the core is called, so the stored
    // send keeps its old content.
    if (!payloadText) {
        return false;
    }
    // One statement under the core's write lock: the stored entry must still be an
    // unattempted send due later than the minimum, so a cancel, a send-now or a claim that
    // came first wins.
    auto updated = core_->update_scheduled_send_if_unattempted(
        entryId(id), actionQueueQueriesCoreId(channelId), actionQueueQueriesCoreId(connectionId),
        *payloadText, scheduledFor->secondsSince1970, minimum, at);
    if (!updated) {
        logServiceFailure("updateScheduledSend", updated.error());
        return false;
    }
    return *updated;
}

bool LocalDataService::retryFailedUserAction(const QString& id) {
    if (!core_) {
        return false;
    }
    auto requeued = core_->requeue_failed_user_action(entryId(id), now());
    if (!requeued) {
        logServiceFailure("retryFailedUserAction", requeued.error());
        return false;
    }
    return *requeued;
}

// Requeues each entry on its own, so one error does not stop the rest. Of three failed entries,
// where one call errors and one reports that nothing was requeued, the result is 1.
int LocalDataService::retryFailedUserActions() {
    if (!core_) {
        return 0;
    }
    int requeuedCount = 0;
    // The list is a copy taken before the loop, so requeuing entries does not disturb the walk. An
    // entry may have changed since, which is why the core's answer decides whether it is counted.
    for (const ActionQueueEntry& entry : failedUserActions()) {
        auto requeued = core_->requeue_failed_user_action(entry.id, now());
        if (!requeued) {
            logServiceFailure("retryFailedUserActions", requeued.error());
            continue;
        }
        requeuedCount += *requeued ? 1 : 0;
    }
    return requeuedCount;
}

void LocalDataService::discardFailedUserAction(const QString& id) {
    if (!core_) {
        return;
    }
    if (auto discarded = core_->discard_failed_user_action(entryId(id)); !discarded) {
        logServiceFailure("discardFailedUserAction", discarded.error());
    }
}

// Works like the bulk retry: an error is logged and skipped, and the count holds just the entries
// the core reports as discarded.
int LocalDataService::discardFailedUserActions() {
    if (!core_) {
        return 0;
    }
    int discardedCount = 0;
    for (const ActionQueueEntry& entry : failedUserActions()) {
        auto discarded = core_->discard_failed_user_action(entry.id);
        if (!discarded) {
            logServiceFailure("discardFailedUserActions", discarded.error());
            continue;
        }
        discardedCount += *discarded ? 1 : 0;
    }
    return discardedCount;
}

void LocalDataService::resetProcessingActions() {
    if (!core_) {
        return;
    }
    // The current time is handed over so the core can judge which processing entries have expired.
    if (auto requeued = core_->requeue_expired_processing_actions(now()); !requeued) {
        logServiceFailure("resetProcessingActions", requeued.error());
    }
}

int LocalDataService::cleanupOldFailedActions(int olderThanDays) {
    if (!core_) {
        return 0;
    }
    // For 7 days the cutoff lies 7 * 86400 = 604800 seconds back. Zero days puts it at the present
    // moment.
    const double cutoff =
        now() - static_cast<double>(olderThanDays) * kActionQueueQueriesSecondsPerDay;
    // Built by hand because providerFilter() would limit the listing to the provider queue; here
    // no queue is set.
    ActionQueueFilter failed;
    failed.status = "failed";
    auto listed = core_->list_action_queue(failed);
    if (!listed) {
        logServiceFailure("cleanupOldFailedActions", listed.error());
        return 0;
    }
    int removed = 0;
    for (const ActionQueueEntry& entry : *listed) {
        // Age is measured from the last update, not from creation, and an entry exactly at the
        // cutoff stays.
        if (entry.updated_at < cutoff && core_->delete_action_queue_entry(entry.id)) {
            ++removed;
        }
    }
    return removed;
}

// Counts distinct channels, not entries: a channel with one sync running and another queued and
// due counts once, because both listings feed the same set.
qint64 LocalDataService::providerSyncChannelCount() {
    if (!core_) {
        return 0;
    }
    ActionQueueFilter queuedDue = providerFilter("queued", "channel");
    queuedDue.due_before = now();
    std::set<std::string> channels;
    for (const ActionQueueFilter& filter : {queuedDue, providerFilter("processing", "channel")}) {
        auto listed = core_->list_action_queue(filter);
        if (!listed) {
            logServiceFailure("providerSyncChannelCount", listed.error());
            // The other listing is still counted, so after an error the result may be too low.
            continue;
        }
        for (const ActionQueueEntry& e : *listed) {
            if (e.action_type != "sync_channel") {
                continue;
            }
            // The channel id is preferred and the entity id stands in when it is missing; an entry
            // with neither is not counted.
            if (auto channel = e.channel_id ? e.channel_id : e.entity_id) {
                channels.insert(*channel);
            }
        }
    }
    return static_cast<qint64>(channels.size());
}

// Returns the core's own answer on whether anything changed, so false is not necessarily a
// failure. A failed conversion or core call is logged; a missing core is not.
bool LocalDataService::ensureBackgroundAction(const Action& action) {
    if (!core_) {
        return false;
    }
    const auto entry = Conversions::coreActionQueueEntry(action);
    if (!entry) {
        logServiceFailure(QStringLiteral("ensureBackgroundAction"),
                          unwritablePayloadReason(action));
        return false;
    }
    auto changed = core_->ensure_background_action(*entry);
    if (!changed) {
        logServiceFailure("ensureBackgroundAction", changed.error());
        return false;
    }
    return *changed;
}

// True means the core accepted the request. storageFull is written only when the core call fails,
// so the caller must set it beforehand; it may be null when the caller does not need the reason.
bool LocalDataService::requestSyncChannel(const QUuid& channelId,
                                          const std::optional<QUuid>& connectionId,
                                          const QString& capability,
                                          const std::optional<QString>& changeType,
                                          bool* storageFull) {
    if (!core_) {
        return false;
    }
    const std::string channel = actionQueueQueriesCoreId(channelId);
    // Kept in named locals because the core call takes string views of the optional texts, and a
    // view of a temporary could dangle.
    const std::optional<std::string> connection =
        connectionId ? std::optional(actionQueueQueriesCoreId(*connectionId)) : std::nullopt;
    const std::string capabilityText = capability.toStdString();
    const std::optional<std::string> change =
        changeType ? std::optional(changeType->toStdString()) : std::nullopt;
    auto requested = core_->request_sync_channel(
        channel, connection ? std::optional<std::string_view>(*connection) : std::nullopt,
        capabilityText, change ? std::optional<std::string_view>(*change) : std::nullopt, now());
    if (!requested) {
        logServiceFailure("requestSyncChannel", requested.error());
        // SQLite's text for SQLITE_FULL, carried in the core's error.
        if (storageFull != nullptr) {
            *storageFull =
                requested.error().display().find("database or disk is full") != std::string::npos;
        }
        return false;
    }
    return true;
}

// Nullopt covers no core, a failed lookup and an entry with no recorded error, and none of these
// is logged. Use lookupAction() to learn whether the entry exists.
std::optional<QString> LocalDataService::actionLastError(const QUuid& id) {
    if (!core_) {
        return std::nullopt;
    }
    auto entry = core_->get_action_queue_entry(actionQueueQueriesCoreId(id));
    if (!entry || !entry->last_error) {
        return std::nullopt;
    }
    return QString::fromStdString(*entry->last_error);
}

void LocalDataService::repairPendingSweepThreads() {
    if (!core_) {
        return;
    }
    // The caller is not told of a failure; the log line is its only trace.
    if (auto repaired = core_->repair_pending_sweep_threads(); !repaired) {
        logServiceFailure("pending sweep thread repair", repaired.error());
    }
}

}  // namespace corvanta::desktop
