#pragma once

// The activity-change observer of the MCP tools: hands the ids an agent wrote to the
// application's change callback as one change of entity type "activity".

#include "corvanta/sync_observer.hpp"
#include "planning/activity_service.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvanta_core::mcp {

class CallbackChanges final : public planning::ActivityChangeObserver {
  public:
    using DataChanged = std::function<void(std::vector<EntityChange>)>;

    explicit CallbackChanges(DataChanged data_changed) : data_changed_(std::move(data_changed)) {}

    // Calls the callback with exactly one EntityChange {"activity", ids as given, no channels}.
    void activities_changed(std::vector<std::string> ids) override;

  private:
    DataChanged data_changed_;
};

}  // namespace corvanta_core::mcp
