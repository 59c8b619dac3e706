#include "api/mcp/task_tools.hpp"

#include "api/mcp/tool_schema.hpp"

#include <utility>

namespace corvanta_core::mcp::tasks {

namespace json = corvanta_base::json;

ToolRegistration list(ToolHandler handler) {
    json::Object properties{
        {"status", schema::property("string",
                                    "Filter to one exact status (e.g. \"pending\", "
                                    "\"in_progress\", \"completed\"). Omit to get all "
                                    "outstanding tasks.")},
        {"group",
         schema::property("string",
                          "Only tasks filed under this group, by name (e.g. \"Work\"). Names "
                          "come from tasks.groups; an unknown one is an error rather than "
                          "an empty list.")},
        {"include_completed",
         schema::property("boolean",
                          "Include completed, cancelled, and deleted tasks. Defaults to false.")},
        {"due_before", schema::property("number",
                                        "Only tasks due at or before this Unix "
                                        "timestamp (seconds). Useful for \"what's due "
                                        "today\".")},
        {"limit",
         schema::limit_property("Maximum tasks to return. Defaults to 50, max 200.", 200)}};
    return ToolRegistration{
        "tasks.list",
        "List the user's tasks from Corvanta, which consolidates to-dos from every source they "
        "have connected into one list. Returns outstanding tasks by default, soonest due first. "
        "Use this to answer questions like \"what do I need to do\" or \"what's overdue\". Tasks "
        "are distinct from calendar events — use calendar.upcoming for scheduled meetings. A "
        "task's due date is its start_time. Each task reports the group it is filed under, its "
        "effort estimate in minutes, and when it is snoozed until.",
        schema::object(std::move(properties)), Scope::TasksRead, std::move(handler)};
}

}  // namespace corvanta_core::mcp::tasks
