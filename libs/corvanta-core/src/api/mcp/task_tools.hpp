#pragma once

// The tools over the user's tasks (activities of type "task"): listing them, and creating,
// changing and completing one. Writes go through the activity funnel of the tool context with
// the agent as actor; "tasks.update" and "tasks.complete" refuse an id whose row is not a task
// as if there were no such row, so a client allowed to change tasks never reaches events or
// reminders.

#include "mcp/tool.hpp"

#include <expected>
#include <string>

namespace corvanta_core::mcp::tasks {

// "tasks.list": outstanding tasks (or those of one status), soonest due first, at most 50 by
// default and 200 at most.
[[nodiscard]] ToolRegistration list();

// "tasks.create": a new task, all day without a due time, answered with the write result.
[[nodiscard]] ToolRegistration create();

// "tasks.update": changes only the fields passed; null clears group, effort, location and
// snooze.
[[nodiscard]] ToolRegistration update();

// "tasks.complete": marks a task done; a repeating one rolls forward in the system time zone
// and the answer carries the checked-off occurrence.
[[nodiscard]] ToolRegistration complete();

// The IANA name of the system time zone: TZ when set and not empty (a leading ":" and a
// ".../zoneinfo/" path prefix dropped), else what /etc/localtime names. The reason when TZ
// names no known zone or the zone cannot be determined.
[[nodiscard]] std::expected<std::string, std::string> system_time_zone();

}  // namespace corvanta_core::mcp::tasks
