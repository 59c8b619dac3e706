// The connections' rows: the stored rows and tokens, the teardown (freezing and destroying a
// connection in storage and mirroring the outcome in the published lists), storing a connection
// and its status.

#include "data/connection_rows.hpp"

#include <QMetaObject>
#include <QThread>
#include <utility>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

// The change carries its name alone, so listeners read the new state from the manager's published
// lists.
void postConnectionChange(const QString& name) {
    ChangeCenter::shared().post({name, {}, {}});
}

}  // namespace

ConnectionRows::ConnectionRows(DataManager& data) : data_(data) {}

std::shared_ptr<ConnectionRows> ConnectionRows::over(DataManager& data) {
    return std::make_shared<ConnectionRows>(data);
}

// The context object belongs to the thread that made this object, which is therefore the one
// required. Q_ASSERT checks it in debug builds only.
void ConnectionRows::assertOwnThread() const {
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

// Scans the whole stored listing for the id. No match and no open service give the same empty
// answer.
std::optional<Connection> ConnectionRows::storedConnection(const QUuid& id) {
    return data_.dbQueue().runSync(
        [service = data_.localDataService(), id]() -> std::optional<Connection> {
            if (service == nullptr) {
                return std::nullopt;
            }
            for (const Connection& connection : service->listConnections()) {
                if (connection.id == id) {
                    return connection;
                }
            }
            return std::nullopt;
        });
}

std::optional<std::string> ConnectionRows::storedConnectionTokens(const QUuid& id) {
    return data_.dbQueue().runSync(
        [service = data_.localDataService(), id]() -> std::optional<std::string> {
            if (service == nullptr || service->core() == nullptr) {
                return std::nullopt;
            }
            auto row = service->core()->get_connection(uuidLower(id).toStdString());
            // Any read error counts as no tokens, not only a missing row.
            if (!row) {
                return std::nullopt;
            }
            return std::move(row->tokens);
        });
}

ConnectionRows::TokensWrite ConnectionRows::writeConnectionTokens(const QUuid& id,
                                                                  const QString& blob,
                                                                  bool markCompleted) {
    return data_.dbQueue().runSync([service = data_.localDataService(), id, blob, markCompleted] {
        if (service == nullptr) {
            return TokensWrite::noService;
        }
        // The row is looked up in the same block that writes, just ahead of the write, so the
        // caller needs no separate check of its own.
        if (markCompleted) {
            if (const corvanta_core::StorageHandle* core = service->core().get()) {
                auto row = core->get_connection(uuidLower(id).toStdString());
                // Only a definite NotFound holds the write back. Another read error, or a service
                // without a core, goes on to the write below, since neither shows that the row is
                // missing.
                if (!row && row.error().kind == corvanta_core::CoreStorageErrorKind::NotFound) {
                    return TokensWrite::connectionNotStoredYet;
                }
            }
            service->completeConnectionOAuth(id, blob);
        } else {
            service->setConnectionTokens(id, blob);
        }
        return TokensWrite::written;
    });
}

QFuture<bool> ConnectionRows::disconnectConnection(const QUuid& id) {
    assertOwnThread();
    // The fence is taken now, on the manager's thread, but asked inside the block. If the account
    // changes while the block waits its turn, the fence refuses and the answer is false. The
    // shared pointer keeps the service alive until then.
    auto freeze = data_.dbQueue().run(
        [fence = data_.accountFence(), service = data_.sharedLocalDataService(), id] {
            return service && fence.admitsWrite(service.get()) && service->disconnectConnection(id);
        });
    // Comes back through the context object, because the published lists are read and replaced on
    // the manager's thread.
    return thenOn(&context_, freeze, [this, id](bool frozen) {
        if (!frozen) {
            return false;
        }
        // Exactly the fields the core changed, so no reload is needed.
        QList<Connection> connections = data_.connections();
        for (Connection& connection : connections) {
            if (connection.id == id) {
                connection.status = QStringLiteral("disconnected");
                connection.tokens.reset();
                break;
            }
        }
        QList<Channel> channels = data_.channels();
        // No break here, unlike the loop above: one connection may have several channels, and each
        // must stop.
        for (Channel& channel : channels) {
            if (channel.connectionId == id) {
                channel.enabled = false;
                channel.nextSyncAt.reset();
            }
        }
        // Both lists are published before either change is posted, so a listener to the
        // connections change already finds the channels disabled.
        data_.publishConnections(std::move(connections));
        data_.publishChannels(std::move(channels));
        postConnectionChange(changes::connectionsUpdated);
        postConnectionChange(changes::channelsUpdated);
        return true;
    });
}

QFuture<bool> ConnectionRows::destroyConnection(const QUuid& id) {
    assertOwnThread();
    // Guarded like the freeze: without a service, or once the fence no longer admits it, nothing
    // is deleted and the answer is false.
    auto destroy = data_.dbQueue().run(
        [fence = data_.accountFence(), service = data_.sharedLocalDataService(), id] {
            return service && fence.admitsWrite(service.get()) && service->deleteConnection(id);
        });
    // One branch has its answer at once and the other waits for the reload. Both return a future
    // so that their types agree, and unwrap() flattens the nested future into the one the caller
    // gets.
    return thenOn(&context_, destroy,
                  [this](bool destroyed) {
                      if (!destroyed) {
                          return QtFuture::makeReadyFuture(false);
                      }
                      // The core also removed what the connection's channels produced in every
                      // collection: all of them are read again before anyone is told.
                      return thenOn(&context_, data_.load(), [] {
                          postConnectionChange(changes::connectionsUpdated);
                          postConnectionChange(changes::channelsUpdated);
                          return true;
                      });
                  })
        .unwrap();
}

void ConnectionRows::insertConnection(const Connection& connection) {
    assertOwnThread();
    // Whatever the write did, the published list takes the connection once it has run.
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), connection] {
            if (service) {
                service->insertConnection(connection);
            }
        },
        [this, connection](const QFuture<void>&) {
            // Read after the write has run, not when it was queued, so changes published in the
            // meantime are kept.
            QList<Connection> connections = data_.connections();
            bool replaced = false;
            for (Connection& published : connections) {
                if (published.id == connection.id) {
                    published = connection;
                    replaced = true;
                    break;
                }
            }
            // With A and B published, a new copy of B gives A, B in the same places, while C gives
            // A, B, C.
            if (!replaced) {
                connections.push_back(connection);
            }
            data_.publishConnections(std::move(connections));
            postConnectionChange(changes::connectionsUpdated);
        });
}

void ConnectionRows::setConnectionStatus(const QUuid& id, const QString& status) {
    assertOwnThread();
    // Without a database the published list still follows; a row the store refused (removed
    // or frozen meanwhile) keeps its published status.
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), id, status] {
            // A missing service or core counts as taken, which lets the published list follow
            // without a database; otherwise the store's own answer decides.
            return service == nullptr || service->core() == nullptr ||
                   service->setConnectionStatus(id, status);
        },
        [this, id, status](const QFuture<bool>& taken) {
            // The count is checked first because result() may only be read when the block left a
            // result.
            if (taken.resultCount() == 0 || !taken.result()) {
                return;
            }
            const QList<Connection>& published = data_.connections();
            for (qsizetype i = 0; i < published.size(); ++i) {
                if (published[i].id == id) {
                    // Copied only once the connection is found, and the copy is changed, so the
                    // published list is replaced through publishConnections and never edited in
                    // place.
                    QList<Connection> connections = published;
                    connections[i].status = status;
                    data_.publishConnections(std::move(connections));
                    postConnectionChange(changes::connectionsUpdated);
                    // Must leave the loop here: publishing may have replaced the list that the
                    // loop's reference looks at.
                    return;
                }
            }
        });
}

}  // namespace corvanta::desktop
