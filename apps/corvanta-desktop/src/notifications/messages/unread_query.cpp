#include "notifications/messages/unread_query.hpp"

#include "data/data_manager.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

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
            return MessageNotifier::unreadSnapshots(*messages, *connections, *channels);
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
