#include "api/mcp/change_notifier.hpp"

#include <utility>

namespace corvanta_core::mcp {

void CallbackChanges::activities_changed(std::vector<std::string> ids) {
    if (!data_changed_) {
        return;
    }
    std::vector<EntityChange> changes;
    changes.push_back(EntityChange{"activity", std::move(ids), {}});
    data_changed_(std::move(changes));
}

}  // namespace corvanta_core::mcp
