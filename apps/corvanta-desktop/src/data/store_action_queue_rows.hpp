#pragma once

#include <functional>
#include <memory>

#include "data/action_queue_rows.hpp"

namespace corvanta::desktop {

class DataManager;
class LocalDataService;

// The action queue's rows over the local data service.
class StoreActionQueueRows final : public ActionQueueRows {
  public:
    // Runs the block with the service where it may be used and returns when it has run; the
    // service is null while none is wired in.
    using Access = std::function<void(const std::function<void(LocalDataService*)>&)>;

    explicit StoreActionQueueRows(Access access);
    // The data manager's service, on its database queue.
    static std::shared_ptr<ActionQueueRows> over(DataManager& data);

    bool withOpenRows(const std::function<void(Open&)>& block) override;

  private:
    Access access_;
};

}  // namespace corvanta::desktop
