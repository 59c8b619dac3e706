#pragma once

// The groups tasks are filed under: the "tasks.groups" tool, and the lookups the tasks tools
// use to turn a group argument into a group id and a group id into its name.

#include "corvanta/storage_handle.hpp"
#include "mcp/tool.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvanta_core::mcp::groups {

using GroupNames = std::unordered_map<std::string, std::string>;

// "tasks.groups": the groups that are not deleted, in sidebar order, without their ids.
[[nodiscard]] ToolRegistration list();

// The id of the group `wanted` names: a unique name match (trimmed, ASCII letters compared
// without case) first, then an exact id. Ambiguous and unknown names are InvalidParams with a
// text that tells the client what to do; a failed listing is Storage.
[[nodiscard]] std::expected<std::string, ToolError> resolve_group(const StorageHandle& storage,
                                                                  std::string_view wanted);

// Group id -> name over the groups that are not deleted; empty (with a warning) when they
// cannot be read.
[[nodiscard]] GroupNames group_names_by_id(const StorageHandle& storage);

// The name of the group `group_id` names; none when the id is absent or unknown.
[[nodiscard]] std::optional<std::string> group_name_for(const GroupNames& names,
                                                        const std::optional<std::string>& group_id);

}  // namespace corvanta_core::mcp::groups
