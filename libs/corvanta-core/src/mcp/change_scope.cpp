#include "mcp/change_scope.hpp"

#include <utility>
#include <vector>

namespace corvanta_core::mcp {

namespace {

std::vector<std::string> drain(std::optional<std::set<std::string>>& part) {
    std::vector<std::string> out;
    if (!part) {
        return out;
    }
    out.reserve(part->size());
    while (!part->empty()) {
        out.push_back(std::move(part->extract(part->begin()).value()));
    }
    return out;
}

}  // namespace

EntityChange entity_change_from_scope(std::string entity_type, ChangeScope&& scope) {
    EntityChange change;
    change.entity_type = std::move(entity_type);
    change.ids = drain(scope.ids);
    change.channel_ids = drain(scope.channel_ids);
    return change;
}

}  // namespace corvanta_core::mcp
