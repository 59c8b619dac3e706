/*
 * Adapts the shared connection rows and the data manager to the ConnectionTokenRows interface.
 * Token blobs are read and written directly on the calling thread, while a status change is queued
 * to the manager's thread and happens later. The class is local to this source, so callers get it
 * through the factory at the end.
 */
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include "connections/connection_service.hpp"
#include "data/connection_rows.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"

Q_DECLARE_LOGGING_CATEGORY(lcConnections)

namespace corvanta::desktop {
namespace {

class DataManagerTokenRows final : public ConnectionTokenRows {
  public:
    DataManagerTokenRows(DataManager& manager, std::shared_ptr<ConnectionRows> connections)
        : manager_(&manager), connections_(std::move(connections)) {}

    std::optional<QString> tokenBlob(const QUuid& id) override {
        std::optional<std::string> tokens = connections_->storedConnectionTokens(id);
        if (!tokens) {
            return std::nullopt;
        }
        return QString::fromStdString(*tokens);
    }

    void writeTokens(const QUuid& id, const QString& blob, bool markCompleted) override {
        // A first sign-in's connection is the cloud's until the next load brings it here, with
        // the blob uploaded meanwhile: no row to write is no failure then.
        if (connections_->writeConnectionTokens(id, blob, markCompleted) ==
            ConnectionRows::TokensWrite::connectionNotStoredYet) {
            qCInfo(lcConnections).noquote()
                << QStringLiteral("[ConnectionService] Connection ") + uuidLower(id) +
                       QStringLiteral(
                           " is not stored here yet; its tokens come with "
                           "the cloud's copy");
        }
    }

    void setStatus(const QUuid& id, const QString& status) override {
        // Returns before the status is written: the call waits in the event loop of the manager's
        // thread, even when made from that thread. The lambda copies the shared pointer, so the
        // rows stay alive until it runs, and Qt drops the call if the manager is destroyed first.
        QMetaObject::invokeMethod(
            manager_,
            [connections = connections_, id, status] {
                connections->setConnectionStatus(id, status);
            },
            Qt::QueuedConnection);
    }

    bool storageOpen() override { return manager_->isStorageOpen(); }

  private:
    // Not owned; the manager must outlive this object.
    DataManager* manager_;
    std::shared_ptr<ConnectionRows> connections_;
};

}  // namespace

std::shared_ptr<ConnectionTokenRows> makeDataManagerTokenRows(
    DataManager& manager, std::shared_ptr<ConnectionRows> connections) {
    return std::make_shared<DataManagerTokenRows>(manager, std::move(connections));
}

}  // namespace corvanta::desktop
