#include <utility>

#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "sync/transfer/core_token_refresher.hpp"

namespace corvanta::desktop {
namespace {

class DataManagerRefresherConnections final : public RefresherConnections {
  public:
    explicit DataManagerRefresherConnections(DataManager& manager) : manager_(manager) {}

    std::optional<Connection> localConnection(const QUuid& id) override {
        return manager_.storedConnection(id);
    }

    std::optional<std::string> persistedTokenBlob(const QUuid& id) override {
        return manager_.storedConnectionTokens(id);
    }

  private:
    DataManager& manager_;
};

}  // namespace

std::shared_ptr<RefresherConnections> makeDataManagerRefresherConnections(DataManager& manager) {
    return std::make_shared<DataManagerRefresherConnections>(manager);
}

}  // namespace corvanta::desktop
