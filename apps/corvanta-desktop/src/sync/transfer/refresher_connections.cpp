/*
 * Lets the token refresher read connections and their stored token blobs through ConnectionRows.
 * Both queries pass straight to the rows object, which the adapter keeps alive by shared
 * ownership. The adapter class is local to this source, so other code obtains it through the
 * factory function as a RefresherConnections.
 */
#include <utility>

#include "data/connection_rows.hpp"
#include "models/uuid_text.hpp"
#include "sync/transfer/core_token_refresher.hpp"

namespace corvanta::desktop {
namespace {

class DataManagerRefresherConnections final : public RefresherConnections {
  public:
    explicit DataManagerRefresherConnections(std::shared_ptr<ConnectionRows> connections)
        : connections_(std::move(connections)) {}

    std::optional<Connection> localConnection(const QUuid& id) override {
        return connections_->storedConnection(id);
    }

    std::optional<std::string> persistedTokenBlob(const QUuid& id) override {
        return connections_->storedConnectionTokens(id);
    }

  private:
    std::shared_ptr<ConnectionRows> connections_;
};

}  // namespace

std::shared_ptr<RefresherConnections> makeDataManagerRefresherConnections(
    std::shared_ptr<ConnectionRows> connections) {
    return std::make_shared<DataManagerRefresherConnections>(std::move(connections));
}

}  // namespace corvanta::desktop
