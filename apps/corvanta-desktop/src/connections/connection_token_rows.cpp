#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include "connections/connection_service.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"

Q_DECLARE_LOGGING_CATEGORY(lcConnections)

namespace corvanta::desktop {
namespace {

class DataManagerTokenRows final : public ConnectionTokenRows {
  public:
    explicit DataManagerTokenRows(DataManager& manager) : manager_(&manager) {}

    std::optional<QString> tokenBlob(const QUuid& id) override {
        std::optional<std::string> tokens = manager_->storedConnectionTokens(id);
        if (!tokens) {
            return std::nullopt;
        }
        return QString::fromStdString(*tokens);
    }

    void writeTokens(const QUuid& id, const QString& blob, bool markCompleted) override {
        // A first sign-in's connection is the cloud's until the next load brings it here, with
        // the blob uploaded meanwhile: no row to write is no failure then.
        if (manager_->writeConnectionTokens(id, blob, markCompleted) ==
            DataManager::TokensWrite::connectionNotStoredYet) {
            qCInfo(lcConnections).noquote()
                << QStringLiteral("[ConnectionService] Connection ") + uuidLower(id) +
                       QStringLiteral(
                           " is not stored here yet; its tokens come with "
                           "the cloud's copy");
        }
    }

    void setStatus(const QUuid& id, const QString& status) override {
        QMetaObject::invokeMethod(
            manager_,
            [manager = manager_, id, status] { manager->setConnectionStatus(id, status); },
            Qt::QueuedConnection);
    }

    bool storageOpen() override { return manager_->isStorageOpen(); }

  private:
    DataManager* manager_;
};

}  // namespace

std::shared_ptr<ConnectionTokenRows> makeDataManagerTokenRows(DataManager& manager) {
    return std::make_shared<DataManagerTokenRows>(manager);
}

}  // namespace corvanta::desktop
