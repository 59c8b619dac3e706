#include <QMetaObject>
#include <QPointer>

#include "connections/connection_service.hpp"
#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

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
