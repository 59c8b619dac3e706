#pragma once

// The tools over what a task or event points at: the links and messages attached to it.

#include "base/json.hpp"
#include "corvanta/activity_records.hpp"
#include "mcp/tool.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace corvanta_core::mcp::references {

// {"type", "title" (null when blank), "url", "message_id", "attached_at"}.
[[nodiscard]] corvanta_base::json::Value reference_json(const ActivityResource& resource);

// The trimmed URL when it starts with "http://" or "https://" (ASCII case ignored) and has
// something after "https:/"; else InvalidParams naming the trimmed text.
[[nodiscard]] std::expected<std::string, ToolError> validate_reference_url(std::string_view url);

// "activities.references": every reference of one activity, oldest first.
[[nodiscard]] ToolRegistration list();

// "activities.add_reference": attaches a link or a message; attaching the same one again
// returns the reference already there.
[[nodiscard]] ToolRegistration add();

}  // namespace corvanta_core::mcp::references
