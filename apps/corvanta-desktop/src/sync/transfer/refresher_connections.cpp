#include <utility>

#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "sync/transfer/core_token_refresher.hpp"

namespace corvanta::desktop {
namespace {

class DataManagerRefresherConnections final : public RefresherConnections {
  public:
    explicit DataManagerRefresherConnections(DataManager& manager) : manager_(manager) {}

    std::optional<Connection> localConnection(const QUuid& id) override {
        return manager_.dbQueue().runSync([&manager = manager_, id]() -> std::optional<Connection> {
            LocalDataService* service = manager.localDataService();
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

    std::optional<std::string> persistedTokenBlob(const QUuid& id) override {
        return manager_.dbQueue().runSync(
            [&manager = manager_, id]() -> std::optional<std::string> {
                LocalDataService* service = manager.localDataService();
                if (service == nullptr || service->core() == nullptr) {
                    return std::nullopt;
                }
                auto row = service->core()->get_connection(uuidLower(id).toStdString());
                if (!row) {
                    return std::nullopt;
                }
                return std::move(row->tokens);
            });
    }

  private:
    DataManager& manager_;
};

}  // namespace

std::shared_ptr<RefresherConnections> makeDataManagerRefresherConnections(DataManager& manager) {
    return std::make_shared<DataManagerRefresherConnections>(manager);
}

}  // namespace corvanta::desktop
