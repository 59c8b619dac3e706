/*
 * Answers an inbox search from the full-text index, limited to the channels the current filter and
 * source choice let through. The entry function starts a coroutine and returns its future; the
 * coroutine gathers channels, builds the core's scope, waits for the account's fence, and searches
 * under that fence. A failed search may be repeated once after the index has been checked. Since
 * the account, the data manager or the query can change during a wait, these are tested again
 * between steps, and a test that fails ends in an empty result, not an error.
 */
#include "filters/scoped_inbox_search.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <atomic>
#include <corvanta/search_records.hpp>

#include "data/account_fence.hpp"
#include "data/data_manager.hpp"
#include "data/thread_rows.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

std::optional<QUuid> effectiveSourceId(const Channel& channel,
                                       const QHash<QUuid, Connection>& connectionsById) {
    // The channel's own source wins; its connection's source is only the fallback, and a channel
    // whose connection is unknown has none.
    if (channel.sourceId) {
        return channel.sourceId;
    }
    const auto it = connectionsById.constFind(channel.connectionId);
    return it == connectionsById.cend() ? std::nullopt : std::optional(it->source.id);
}

qint64 searchLimit(const ThreadsQueryScope& scope) {
    // No limit gives 500, 1200 is cut to 500 and -3 becomes 0, so the result fits the core's
    // unsigned field.
    return std::clamp<qint64>(scope.limit.value_or(kInboxSearchLimit), 0, kInboxSearchLimit);
}

QCoro::Task<> runSearch(InboxSearchEnvironment environment, QString query, ThreadsQueryScope scope,
                        MessageFilter filter, QSet<QUuid> accountFilter,
                        std::shared_ptr<const std::atomic<bool>> superseded,
                        std::shared_ptr<QPromise<InboxSearchResult>> answer) {
    // Holds the flag by shared ownership, so the copies handed to the reads stay valid after the
    // caller lets go of it. Relaxed order is enough, as no other data is passed through the flag.
    const auto replaced = [superseded] {
        return superseded != nullptr && superseded->load(std::memory_order_relaxed);
    };
    // Each way out calls this exactly once; a path without it would leave the caller's future
    // unfinished.
    const auto finish = [&answer](InboxSearchResult result) {
        answer->addResult(std::move(result));
        answer->finish();
    };
    // Taken once and kept, so that storage and readiness belong together and a later binding can
    // be compared with this one.
    const InboxSearchBinding binding =
        environment.binding ? environment.binding() : InboxSearchBinding{};
    if (environment.dataManager == nullptr || !environment.threads || !binding.indexReady ||
        binding.storage.expired()) {
        finish({});
        co_return;
    }
    // The data manager is not owned and may go during a wait, so it is tested again after waiting,
    // while the shared pointer keeps the thread rows alive.
    const QPointer<DataManager> dm(environment.dataManager);
    const std::shared_ptr<ThreadRows> threads = environment.threads;
    const qint64 limit = searchLimit(scope);
    QHash<QUuid, Connection> connectionsById;
    for (const Connection& c : dm->connections(std::nullopt, {})) {
        connectionsById.insert(c.id, c);
    }
    std::vector<std::string> channelIds;
    for (const Channel& c : dm->channels()) {
        if (matchesSearchScope(c, scope.channelId, filter, connectionsById, accountFilter)) {
            channelIds.push_back(uuidLower(c.id).toStdString());
        }
    }
    // The clock counts milliseconds and Instant holds seconds with a fraction: 1500 ms becomes
    // 1.5.
    const Instant now =
        environment.clock
            ? environment.clock()
            : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    corvanta_core::MessageThreadSearchScope coreScope =
        coreSearchScope(channelIds, scope, filter, now);
    // The search and the read of its conversations go beside the database queue, on the data
    // manager's reads of the open account, so a first sync's writes never hold up a search and
    // loads, triage and saves never wait behind one as the user types.
    QFuture<AccountFence> account = threads->searchAccount(binding.storage);
    const AccountFence fence = co_await account;
    if (!dm || !fence.isSet() || replaced()) {
        finish({});
        co_return;
    }
    // The found conversations are read in the scope's form, by their ids.
    ThreadsQueryScope byIds = scope;
    // Ids already in the caller's scope are dropped, because here the search decides which
    // conversations are read.
    byIds.externalIds.reset();
    byIds.limit = limit;
    // The scopes are passed as copies, since a second attempt may need them again.
    QFuture<InboxSearchRead> searching =
        threads->searchInboxThreads(fence, query.toStdString(), coreScope, byIds, replaced);
    InboxSearchRead read = co_await searching;
    // A replaced search is not reported as a failure, so a fast typist does not set off an index
    // check.
    if (!read.failure.empty() && !read.replaced && environment.searchFailed) {
        // Damage in the full-text index is rebuilt from the data: the search is asked again
        // once the index is ready for the same storage.
        QFuture<bool> checked = environment.searchFailed(read.failure);
        const bool ready = co_await checked;
        // The check may have taken a while, so the binding is asked for again instead of trusting
        // the one from the start.
        const InboxSearchBinding rebound =
            environment.binding ? environment.binding() : InboxSearchBinding{};
        // Neither owner ordering before the other means the same storage object; a search on
        // another one would not match the fence taken earlier.
        const bool sameStorage = !rebound.storage.owner_before(binding.storage) &&
                                 !binding.storage.owner_before(rebound.storage);
        if (!dm || !ready || !rebound.indexReady || !sameStorage || rebound.storage.expired() ||
            replaced()) {
            finish({});
            co_return;
        }
        QFuture<InboxSearchRead> again = threads->searchInboxThreads(
            fence, query.toStdString(), std::move(coreScope), std::move(byIds), replaced);
        // Overwrites the first answer. A second failure is not reported to searchFailed, so there
        // is no loop of checks and retries.
        read = co_await again;
    }
    if (read.replaced) {
        // Replaced by a newer search: its conversations are not read.
        finish({});
        co_return;
    }
    if (!dm) {
        finish({});
        co_return;
    }
    if (!read.matched) {
        // Passes on whether the search ran, which lets the caller tell a search that found nothing
        // from one that could not be made.
        finish({{}, read.searched});
        co_return;
    }
    // The conversations count only when read from the account that was searched.
    QFuture<bool> checking = threads->stillOpen(fence);
    const bool sameAccount = co_await checking;
    // Conversations already read are thrown away here if the account closed or changed meanwhile.
    if (!sameAccount) {
        finish({});
        co_return;
    }
    finish({std::move(read.threads), true});
}

}  // namespace

bool matchesSearchScope(const Channel& channel, const std::optional<QUuid>& scopeChannelId,
                        const MessageFilter& filter,
                        const QHash<QUuid, Connection>& connectionsById,
                        const QSet<QUuid>& accountFilter) {
    if (scopeChannelId && channel.id != *scopeChannelId) {
        return false;
    }
    const std::optional<QUuid> source = effectiveSourceId(channel, connectionsById);
    if (const auto* of = std::get_if<MessageFilter::OfSource>(&filter.selection)) {
        // A channel without a known source compares unequal to any id, so a source filter leaves
        // it out.
        if (source != of->source.id) {
            return false;
        }
    } else if (const auto* cap = std::get_if<MessageFilter::OfCapability>(&filter.selection)) {
        if (channel.capability != cap->capability.slug) {
            return false;
        }
    }
    // Either id is enough: with a choice of {S}, each channel whose effective source is S passes,
    // and a choice of {C} admits channel C alone. An empty choice narrows nothing.
    if (!accountFilter.isEmpty()) {
        return accountFilter.contains(channel.id) || (source && accountFilter.contains(*source));
    }
    return true;
}

corvanta_core::MessageThreadSearchScope coreSearchScope(const std::vector<std::string>& channelIds,
                                                        const ThreadsQueryScope& scope,
                                                        const MessageFilter& filter, Instant now) {
    corvanta_core::MessageThreadSearchScope out;
    out.channel_ids = channelIds;
    if (scope.labelExternalId) {
        out.label_external_id = scope.labelExternalId->toStdString();
    }
    out.unread_only = scope.unreadOnly;
    out.favorited_only = scope.favoritedOnly;
    if (scope.obligation) {
        out.obligation = toText(*scope.obligation).toStdString();
    }
    if (scope.priority) {
        out.priority = toText(*scope.priority).toStdString();
    }
    // Taken from the filter, unlike the unread and favourite conditions, which come from the
    // thread scope.
    out.snoozed_only = filter.isSnoozed();
    out.now = now.secondsSince1970;
    out.limit = static_cast<std::uint32_t>(searchLimit(scope));
    return out;
}

QFuture<InboxSearchResult> searchInboxThreads(const InboxSearchEnvironment& environment,
                                              const QString& query, const ThreadsQueryScope& scope,
                                              const MessageFilter& filter,
                                              const QSet<QUuid>& accountFilter,
                                              std::shared_ptr<const std::atomic<bool>> superseded) {
    auto answer = std::make_shared<QPromise<InboxSearchResult>>();
    // Started before the coroutine runs, because that can finish the answer at once, for example
    // when the index is not ready; the returned future is then already complete.
    answer->start();
    QFuture<InboxSearchResult> future = answer->future();
    (void)runSearch(environment, query, scope, filter, accountFilter, std::move(superseded),
                    answer);
    return future;
}

}  // namespace corvanta::desktop
