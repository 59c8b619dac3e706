// Connection teardown and connection writes: freezing and destroying a connection in storage and
// mirroring the outcome in the published lists, storing a connection and its status.

#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

void postConnectionChange(const QString& name) {
    ChangeCenter::shared().post({name, {}, {}});
}

}  // namespace

QFuture<bool> DataManager::disconnectConnection(const QUuid& id) {
    assertOwnThread();
    auto freeze = dbQueue_.run([fence = openAccount_, service = localDataService_, id] {
        return service && fence.admitsWrite(service.get()) && service->disconnectConnection(id);
    });
    return thenOn(this, freeze, [this, id](bool frozen) {
        if (!frozen) {
            return false;
        }
        // Exactly the fields the core changed, so no reload is needed.
        QList<Connection> connections = connections_;
        for (Connection& connection : connections) {
            if (connection.id == id) {
                connection.status = QStringLiteral("disconnected");
                connection.tokens.reset();
                break;
            }
        }
        QList<Channel> channels = channels_;
        for (Channel& channel : channels) {
            if (channel.connectionId == id) {
                channel.enabled = false;
                channel.nextSyncAt.reset();
            }
        }
        publishConnections(std::move(connections));
        publishChannels(std::move(channels));
        postConnectionChange(changes::connectionsUpdated);
        postConnectionChange(changes::channelsUpdated);
        return true;
    });
}

QFuture<bool> DataManager::destroyConnection(const QUuid& id) {
    assertOwnThread();
    auto destroy = dbQueue_.run([fence = openAccount_, service = localDataService_, id] {
        return service && fence.admitsWrite(service.get()) && service->deleteConnection(id);
    });
    return thenOn(this, destroy,
                  [this](bool destroyed) {
                      if (!destroyed) {
                          return QtFuture::makeReadyFuture(false);
                      }
                      // The core also removed what the connection's channels produced in every
                      // collection: all of them are read again before anyone is told.
                      return thenOn(this, load(), [] {
                          postConnectionChange(changes::connectionsUpdated);
                          postConnectionChange(changes::channelsUpdated);
                          return true;
                      });
                  })
        .unwrap();
}

void DataManager::insertConnection(const Connection& connection) {
    assertOwnThread();
    dbQueue_.runSync([service = localDataService_, connection] {
        if (service) {
            service->insertConnection(connection);
        }
    });
    // Whatever the write did, the published list takes the connection.
    QMetaObject::invokeMethod(
        this,
        [this, connection] {
            QList<Connection> connections = connections_;
            bool replaced = false;
            for (Connection& published : connections) {
                if (published.id == connection.id) {
                    published = connection;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                connections.push_back(connection);
            }
            publishConnections(std::move(connections));
            postConnectionChange(changes::connectionsUpdated);
        },
        Qt::QueuedConnection);
}

void DataManager::setConnectionStatus(const QUuid& id, const QString& status) {
    assertOwnThread();
    // Without a database the published list still follows; a row the store refused (removed
    // or frozen meanwhile) keeps its published status.
    const bool taken = dbQueue_.runSync([service = localDataService_, id, status] {
        return service == nullptr || service->core() == nullptr ||
               service->setConnectionStatus(id, status);
    });
    if (!taken) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, id, status] {
            for (qsizetype i = 0; i < connections_.size(); ++i) {
                if (connections_[i].id == id) {
                    QList<Connection> connections = connections_;
                    connections[i].status = status;
                    publishConnections(std::move(connections));
                    postConnectionChange(changes::connectionsUpdated);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

}  // namespace corvanta::desktop
