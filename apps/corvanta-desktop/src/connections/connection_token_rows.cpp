#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include "connections/connection_service.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

Q_DECLARE_LOGGING_CATEGORY(lcConnections)

namespace corvanta::desktop {
namespace {

class DataManagerTokenRows final : public ConnectionTokenRows {
  public:
    explicit DataManagerTokenRows(DataManager& manager) : manager_(&manager) {}

    std::optional<QString> tokenBlob(const QUuid& id) override {
        return manager_->dbQueue().runSync([manager = manager_, id]() -> std::optional<QString> {
            LocalDataService* service = manager->localDataService();
            if (service == nullptr || service->core() == nullptr) {
                return std::nullopt;
            }
            auto row = service->core()->get_connection(uuidLower(id).toStdString());
            if (!row || !row->tokens) {
                return std::nullopt;
            }
            return QString::fromStdString(*row->tokens);
        });
    }

    void writeTokens(const QUuid& id, const QString& blob, bool markCompleted) override {
        manager_->dbQueue().runSync([manager = manager_, id, blob, markCompleted] {
            LocalDataService* service = manager->localDataService();
            if (service == nullptr) {
                return;
            }
            if (markCompleted) {
                // A first sign-in's connection is the cloud's until the next load brings it
                // here, with the blob uploaded meanwhile: no row to write is no failure then.
                if (const corvanta_core::StorageHandle* core = service->core().get()) {
                    auto row = core->get_connection(uuidLower(id).toStdString());
                    if (!row && row.error().kind == corvanta_core::CoreStorageErrorKind::NotFound) {
                        qCInfo(lcConnections).noquote()
                            << QStringLiteral("[ConnectionService] Connection ") + uuidLower(id) +
                                   QStringLiteral(
                                       " is not stored here yet; its tokens come with "
                                       "the cloud's copy");
                        return;
                    }
                }
                service->completeConnectionOAuth(id, blob);
            } else {
                service->setConnectionTokens(id, blob);
            }
        });
    }

    void setStatus(const QUuid& id, const QString& status) override {
        QMetaObject::invokeMethod(
            manager_,
            [manager = manager_, id, status] { manager->setConnectionStatus(id, status); },
            Qt::QueuedConnection);
    }

    bool storageOpen() override {
        return manager_->dbQueue().runSync([manager = manager_] {
            LocalDataService* service = manager->localDataService();
            return service != nullptr && service->core() != nullptr;
        });
    }

  private:
    DataManager* manager_;
};

}  // namespace

std::shared_ptr<ConnectionTokenRows> makeDataManagerTokenRows(DataManager& manager) {
    return std::make_shared<DataManagerTokenRows>(manager);
}

}  // namespace corvanta::desktop
