#include "api/mcp/group_tools.hpp"

#include "api/mcp/tool_context.hpp"
#include "api/mcp/tool_schema.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"

#include <vector>

namespace corvanta_core::mcp::groups {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::mcp::tools::groups";

StorageResult<std::vector<ActivityGroup>> live_groups(const StorageHandle& storage) {
    ActivityGroupFilter filter;
    filter.exclude_deleted = true;
    return storage.list_activity_groups(filter);
}

ToolResult run_list(const ToolContext& ctx, const json::Object&) {
    auto rows = live_groups(*ctx.storage);
    if (!rows) {
        return std::unexpected(storage_tool_error(rows.error()));
    }
    json::Value groups = json::Value::array();
    for (const ActivityGroup& g : *rows) {
        groups.push(json::Value::object({{"auto_grouped", g.is_auto_grouped}, {"name", g.name}}));
    }
    return json::Value::object(
        {{"count", static_cast<std::int64_t>(rows->size())}, {"groups", std::move(groups)}});
}

}  // namespace

ToolRegistration list() {
    return ToolRegistration{
        "tasks.groups",
        "List the groups the user files tasks under in Corvanta — their own lists, in the order "
        "they appear in the app's sidebar (\"Work\", \"Personal\", a project name). Call this "
        "before assigning a task to a group: the task tools take a group by name and refuse a "
        "name that does not exist, so this is how to learn the names that do. Groups are the "
        "user's own vocabulary and cannot be created through this server.",
        schema::object(json::Object()), Scope::TasksRead, run_list};
}

std::expected<std::string, ToolError> resolve_group(const StorageHandle& storage,
                                                    std::string_view wanted_arg) {
    const std::string wanted(text::trim_unicode_whitespace(wanted_arg));
    auto rows = live_groups(storage);
    if (!rows) {
        return std::unexpected(storage_tool_error(rows.error()));
    }
    const std::string folded = text::ascii_lower(wanted);
    std::vector<const ActivityGroup*> by_name;
    for (const ActivityGroup& g : *rows) {
        if (text::ascii_lower(text::trim_unicode_whitespace(g.name)) == folded) {
            by_name.push_back(&g);
        }
    }
    if (by_name.size() == 1) {
        return by_name.front()->id;
    }
    if (by_name.size() > 1) {
        return std::unexpected(ToolError::invalid_params(
            "`group` \"" + wanted + "\" matches " + std::to_string(by_name.size()) +
            " different groups; rename one in Corvanta, or pass the id shown in the app"));
    }
    for (const ActivityGroup& g : *rows) {
        if (g.id == wanted) {
            return g.id;
        }
    }
    std::string message = "`group` \"" + wanted + "\" does not exist. ";
    if (rows->empty()) {
        message += "The user has no groups; leave `group` unset.";
    } else {
        message += "Groups can only be created by the user in Corvanta. Existing groups: ";
        for (std::size_t i = 0; i < rows->size(); ++i) {
            message += (i == 0 ? "" : ", ") + (*rows)[i].name;
        }
    }
    return std::unexpected(ToolError::invalid_params(std::move(message)));
}

GroupNames group_names_by_id(const StorageHandle& storage) {
    GroupNames names;
    auto rows = live_groups(storage);
    if (!rows) {
        corvanta_base::log::warn(kLogTarget, "mcp: could not read activity groups",
                                 {{"error", rows.error().display()}});
        return names;
    }
    for (const ActivityGroup& g : *rows) {
        names.emplace(g.id, g.name);
    }
    return names;
}

std::optional<std::string> group_name_for(const GroupNames& names,
                                          const std::optional<std::string>& group_id) {
    if (!group_id) {
        return std::nullopt;
    }
    auto it = names.find(*group_id);
    if (it == names.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace corvanta_core::mcp::groups
