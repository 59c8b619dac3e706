#include "notifications/messages/unread_query.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "corvanta/storage_handle.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

// The channels (not deleted) whose stored sync state records a completed strategy.
std::expected<QSet<QUuid>, QString> caughtUpChannels(LocalDataService& service) {
    const auto& core = service.core();
    if (!core) {
        return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
    }
    corvanta_core::ChannelFilter filter;
    filter.exclude_deleted = true;
    auto rows = core->list_channels(filter);
    if (!rows) {
        return std::unexpected(QString::fromStdString(rows.error().display()));
    }
    QSet<QUuid> out;
    for (const corvanta_core::Channel& row : *rows) {
        const std::optional<QUuid> id = parseUuid(QString::fromStdString(row.id));
        if (id && syncStateRecordsCompletion(row.state)) {
            out.insert(*id);
        }
    }
    return out;
}

}  // namespace

bool syncStateRecordsCompletion(const std::optional<std::string>& state) {
    if (!state) {
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*state));
    const QJsonObject strategies = doc.object()
                                       .value(QStringLiteral("sync"))
                                       .toObject()
                                       .value(QStringLiteral("strategies"))
                                       .toObject();
    const QString completed = toText(StrategyStatus::completed);
    return std::any_of(strategies.begin(), strategies.end(), [&completed](const QJsonValue& s) {
        return s.toObject().value(QStringLiteral("status")).toString() == completed;
    });
}

void fetchUnreadInbound(DataManager& data, QObject* receiver, MessageNotifier::UnreadDone done) {
    LocalDataService* service = data.localDataService();
    data.dbQueue().run(
        receiver,
        [service]() -> UnreadRead {
            if (service == nullptr) {
                return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
            }
            MessagesQueryScope scope;
            scope.status = QStringLiteral("pending");
            scope.unreadOnly = true;
            auto messages = service->tryFetchMessages(scope);
            if (!messages) {
                return std::unexpected(messages.error());
            }
            // Without them every message would read as having no source, and a Focus filter
            // allowing some sources would silence it for good.
            auto connections = service->tryListConnections();
            if (!connections) {
                return std::unexpected(connections.error());
            }
            auto channels = service->tryListChannels();
            if (!channels) {
                return std::unexpected(channels.error());
            }
            // Without them every channel would read as still in its first sync, and no mail
            // as new.
            auto caughtUp = caughtUpChannels(*service);
            if (!caughtUp) {
                return std::unexpected(caughtUp.error());
            }
            return UnreadInbox{
                .unread = MessageNotifier::unreadSnapshots(*messages, *connections, *channels),
                .caughtUpChannels = std::move(*caughtUp)};
        },
        [done = std::move(done)](const QFuture<UnreadRead>& future) {
            try {
                done(future.result());
            } catch (const std::exception& e) {
                done(std::unexpected(QString::fromUtf8(e.what())));
            }
        });
}

}  // namespace corvanta::desktop
