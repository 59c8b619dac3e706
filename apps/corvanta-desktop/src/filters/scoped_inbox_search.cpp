#include "filters/scoped_inbox_search.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <corvanta/storage_handle.hpp>

#include "data/account_fence.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {
namespace {

std::optional<QUuid> effectiveSourceId(const Channel& channel,
                                       const QHash<QUuid, Connection>& connectionsById) {
    if (channel.sourceId) {
        return channel.sourceId;
    }
    const auto it = connectionsById.constFind(channel.connectionId);
    return it == connectionsById.cend() ? std::nullopt : std::optional(it->source.id);
}

qint64 searchLimit(const ThreadsQueryScope& scope) {
    return std::clamp<qint64>(scope.limit.value_or(kInboxSearchLimit), 0, kInboxSearchLimit);
}

struct CoreAnswer {
    bool ran = false;
    std::vector<std::string> ids;
    AccountFence fence;
};

QCoro::Task<> runSearch(InboxSearchEnvironment environment, QString query, ThreadsQueryScope scope,
                        MessageFilter filter, QSet<QUuid> accountFilter,
                        std::shared_ptr<QPromise<InboxSearchResult>> answer) {
    const auto finish = [&answer](InboxSearchResult result) {
        answer->addResult(std::move(result));
        answer->finish();
    };
    const InboxSearchBinding binding =
        environment.binding ? environment.binding() : InboxSearchBinding{};
    if (environment.dataManager == nullptr || !binding.indexReady || binding.storage.expired()) {
        finish({});
        co_return;
    }
    const QPointer<DataManager> dm(environment.dataManager);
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
    const Instant now =
        environment.clock
            ? environment.clock()
            : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    corvanta_core::MessageThreadSearchScope coreScope =
        coreSearchScope(channelIds, scope, filter, now);
    LocalDataService* service = dm->localDataService();
    // The search service's storage is used only while it is the one the data manager reads,
    // and only inside this block: nothing here keeps the handle once the block ends.
    QFuture<CoreAnswer> searching =
        dm->dbQueue().run([service, storage = binding.storage, query = query.toStdString(),
                           coreScope = std::move(coreScope)]() -> CoreAnswer {
            if (service == nullptr) {
                return {};
            }
            const std::shared_ptr<corvanta_core::StorageHandle>& open = service->core();
            if (!open || open.owner_before(storage) || storage.owner_before(open)) {
                return {};
            }
            auto ids = open->search_message_thread_ids_scoped(query, coreScope);
            if (!ids) {
                return {};
            }
            return {true, std::move(*ids), AccountFence::capture(service)};
        });
    CoreAnswer found = co_await searching;
    if (!dm || !found.ran || found.ids.empty()) {
        finish({{}, found.ran});
        co_return;
    }
    ThreadsQueryScope byIds = scope;
    byIds.threadIds.emplace();
    for (const std::string& id : found.ids) {
        byIds.threadIds->push_back(QString::fromStdString(id));
    }
    byIds.externalIds.reset();
    byIds.limit = limit;
    QFuture<QList<MessageThread>> loading = dm->queryInboxThreads(byIds, true);
    QList<MessageThread> threads = co_await loading;
    if (!dm) {
        finish({});
        co_return;
    }
    // The conversations count only when read from the account that was searched.
    QFuture<bool> checking = dm->dbQueue().run(
        [service, fence = found.fence] { return service != nullptr && fence.holds(service); });
    const bool sameAccount = co_await checking;
    if (!sameAccount) {
        finish({});
        co_return;
    }
    finish({std::move(threads), true});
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
        if (source != of->source.id) {
            return false;
        }
    } else if (const auto* cap = std::get_if<MessageFilter::OfCapability>(&filter.selection)) {
        if (channel.capability != cap->capability.slug) {
            return false;
        }
    }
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
    out.snoozed_only = filter.isSnoozed();
    out.now = now.secondsSince1970;
    out.limit = static_cast<std::uint32_t>(searchLimit(scope));
    return out;
}

QFuture<InboxSearchResult> searchInboxThreads(const InboxSearchEnvironment& environment,
                                              const QString& query, const ThreadsQueryScope& scope,
                                              const MessageFilter& filter,
                                              const QSet<QUuid>& accountFilter) {
    auto answer = std::make_shared<QPromise<InboxSearchResult>>();
    answer->start();
    QFuture<InboxSearchResult> future = answer->future();
    (void)runSearch(environment, query, scope, filter, accountFilter, answer);
    return future;
}

}  // namespace corvanta::desktop
