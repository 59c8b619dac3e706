/*
 * Serves the task tools: listing, creating, updating and completing. Each registration at the end
 * ties a schema and scope to one handler. Create and update build a complete Activity in memory
 * from the arguments and hand it to the activity service in one call, so an argument error on the
 * way leaves the store untouched. A due date lives in two places, the stored start and a
 * scheduling block inside the description; writing sets both and listing prefers the block. Update
 * and complete go through one loader that hides rows of other types.
 */
#include "api/mcp/task_tools.hpp"

#include "api/mcp/group_tools.hpp"
#include "api/mcp/tool_context.hpp"
#include "api/mcp/tool_schema.hpp"
#include "api/mcp/write_args.hpp"
#include "base/clock.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "store/activity/activity.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <date/tz.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta_core::mcp::tasks {

namespace json = corvanta_base::json;
namespace rfc3339 = corvanta_base::rfc3339;

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::mcp::tools::tasks";
constexpr std::int64_t kDefaultLimit = 50;
// Given both to the handler's bound and to the schema, so what is advertised and what is applied
// stay equal.
constexpr std::int64_t kMaxLimit = 200;
// Used only in the schemas here. The argument reader is not passed this number, so a change here
// alone does not change what is accepted.
constexpr std::int64_t kMaxEffortMinutes = 480;
// The statuses an update may set. "deleted" is left out although listing knows it, so a client
// cannot delete a task by way of its status.
constexpr std::array<std::string_view, 4> kUpdateStatuses = {"ready", "working", "completed",
                                                             "cancelled"};

// JSON has no NaN or infinity, so a time that is not finite is written as null.
json::Value seconds(double t) {
    return std::isfinite(t) ? json::Value(t) : json::Value();
}

template <class T>
json::Value or_null(const std::optional<T>& v) {
    return v ? json::Value(*v) : json::Value();
}

// Decides what the list leaves out by default. An unknown status counts as open, so such a task
// stays visible instead of vanishing.
bool is_closed(std::string_view status) {
    return status == "completed" || status == "cancelled" || status == "deleted";
}

// The notes as the person wrote them: the scheduling block the application keeps at their end
// is its own bookkeeping, not text for a client; notes that were only the block are none.
json::Value listed_description(const std::optional<std::string>& description) {
    if (!description) {
        return json::Value();
    }
    std::string text = store::clean_scheduling_description(*description);
    if (text.empty()) {
        return json::Value();
    }
    return json::Value(std::move(text));
}

// When the task is due: the due date the user sees (the scheduling block's), else its start.
// Once the scheduler has placed a task the start is the slot it works on the task in, which can
// lie hours or days before the due date.
double due_time(const Activity& a) {
    // With a block due at 2000 and a start at 500, the result is 2000; without a due date in the
    // block it is 500.
    return store::metadata_due_seconds(a.description).value_or(a.start_time);
}

// The caller passes the group names in, so one lookup serves the whole list instead of one per
// task.
json::Value list_item(const Activity& a, const groups::GroupNames& names) {
    return json::Value::object(
        {{"id", a.id},
         {"title", a.title},
         {"status", a.status},
         {"priority", a.priority},
         {"group", or_null(groups::group_name_for(names, a.group_id))},
         {"due_time", seconds(due_time(a))},
         {"all_day", a.is_all_day},
         {"location", or_null(a.location)},
         {"effort_minutes", or_null(a.duration)},
         {"snoozed_until", a.snoozed_until ? seconds(*a.snoozed_until) : json::Value()},
         {"description", listed_description(a.description)},
         {"recurring", a.recurrence_rule.has_value()}});
}

// The task the "id" argument names. A row of another type is reported exactly like a missing
// one: these tools never change events or reminders.
std::expected<Activity, ToolError> load_task(const StorageHandle& storage,
                                             const json::Object& args) {
    auto row = load_activity(storage, args);
    // Load errors pass through unchanged by the return below; only a row that was found and is no
    // task is turned into an error here.
    if (row && row->type != "task") {
        return std::unexpected(ToolError::not_found("no activity with id `" + row->id + "`"));
    }
    return row;
}

// Drops the fraction: 10 s and 750,000,000 ns give 10. Used for snooze times and for the due time
// of an update.
double whole_seconds(const rfc3339::UnixTime& t) {
    return static_cast<double>(t.seconds);
}

// Keeps the fraction: 10 s and 250,000,000 ns give 10.25. Used for the due time of a new task.
double with_fraction(const rfc3339::UnixTime& t) {
    return static_cast<double>(t.seconds) + static_cast<double>(t.nanos) / 1e9;
}

// The store filters by status and group only. Type, closed state and due time are judged here,
// then the rest is sorted and cut to the limit. The cut has to come last: the due time may sit
// inside the description, so the soonest tasks are not known until all rows were looked at.
ToolResult run_list(const ToolContext& ctx, const json::Object& args) {
    const std::int64_t limit = bounded_limit(args, "limit", kDefaultLimit, kMaxLimit);
    const bool include_completed = optional_bool(args, "include_completed", false);

    ActivityFilter filter;
    // A status that is not a string is ignored, not refused, and the list is then unfiltered by
    // status.
    if (const json::Value* v = args.find("status"); v != nullptr && v->is_string()) {
        filter.status = *v->if_string();
    }
    // Judged on each task's due time below, not on the stored start.
    std::optional<double> due_before;
    if (const json::Value* v = args.find("due_before"); v != nullptr) {
        // A parsed number may be held as signed, unsigned or floating point, so all three are
        // tried. A value of another type sets no bound.
        if (const std::int64_t* i = v->if_int()) {
            due_before = static_cast<double>(*i);
        } else if (const std::uint64_t* u = v->if_uint()) {
            due_before = static_cast<double>(*u);
        } else if (const double* d = v->if_float()) {
            due_before = *d;
        }
    }
    if (const json::Value* v = args.find("group"); v != nullptr && v->is_string()) {
        const std::string_view name = corvanta_base::text::trim_unicode_whitespace(*v->if_string());
        // A blank name means no group filter. A name that cannot be resolved ends the call, so a
        // typing error is not mistaken for an empty group.
        if (!name.empty()) {
            auto id = groups::resolve_group(*ctx.storage, name);
            if (!id) {
                return std::unexpected(std::move(id.error()));
            }
            filter.group_id = std::move(*id);
        }
    }
    const groups::GroupNames names = groups::group_names_by_id(*ctx.storage);
    auto rows = ctx.storage->list_activities(filter);
    if (!rows) {
        return std::unexpected(storage_tool_error(rows.error()));
    }
    // Asking for a status by name must also show closed tasks; otherwise a filter on "completed"
    // would fetch rows and then drop each of them.
    const bool keep_closed = include_completed || filter.status.has_value();
    // Points into `rows`, which must therefore stay alive and unchanged until the answer is built.
    // The due time is stored beside the pointer so the description is not parsed again in every
    // comparison.
    struct Listed {
        const Activity* task;
        double due;
    };
    std::vector<Listed> listed;
    for (const Activity& a : *rows) {
        if (a.type != "task" || (!keep_closed && is_closed(a.status))) {
            continue;
        }
        const double due = due_time(a);
        // Written as a negated comparison so that a NaN due time, for which every comparison is
        // false, is dropped when a bound is given. Equality is kept: a task due at 100 passes a
        // bound of 100.
        if (due_before && !(due <= *due_before)) {
            continue;
        }
        listed.push_back({&a, due});
    }
    // Soonest due first, then by id; a due time that is no number goes last.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& x, const Listed& y) {
        // Finiteness is compared before the values because a NaN in a plain `<` would break the
        // strict ordering the sort requires. Due times 30, NaN, 10 come out as 10, 30, NaN.
        const bool xf = std::isfinite(x.due);
        const bool yf = std::isfinite(y.due);
        if (xf != yf) {
            return xf;
        }
        if (xf && x.due != y.due) {
            return x.due < y.due;
        }
        // Reached for equal due times and for two that are not finite. Ordering by id makes
        // repeated calls agree on which tasks fall inside the limit.
        return x.task->id < y.task->id;
    });
    json::Value tasks = json::Value::array();
    std::int64_t count = 0;
    for (const Listed& l : listed) {
        if (count == limit) {
            break;
        }
        tasks.push(list_item(*l.task, names));
        ++count;
    }
    // The count is the number of tasks returned, not of all that matched: 120 matches with a limit
    // of 50 give 50.
    return json::Value::object({{"count", count}, {"tasks", std::move(tasks)}});
}

// The arguments create and update read alike, in this order: priority, group, effort and
// location; the first bad one is the error and `task` may then be partly changed.
std::expected<void, ToolError> apply_common_fields(const ToolContext& ctx, const json::Object& args,
                                                   Activity& task) {
    auto priority = priority_arg(args);
    if (!priority) {
        return std::unexpected(std::move(priority.error()));
    }
    // Priority can be set but not cleared: with no value given, the task keeps the one it has. The
    // three fields below go through patches, which carry a clearing as well.
    if (*priority) {
        task.priority = std::move(**priority);
    }
    auto group = group_arg(*ctx.storage, args);
    if (!group) {
        return std::unexpected(std::move(group.error()));
    }
    // The patch keeps "not given", "clear" and "set" apart, so leaving out the group does not take
    // the task out of it.
    apply_patch(*group, task.group_id);
    auto effort = effort_minutes_arg(args);
    if (!effort) {
        return std::unexpected(std::move(effort.error()));
    }
    apply_patch(*effort, task.duration);
    auto location = clearable_str(args, "location");
    if (!location) {
        return std::unexpected(std::move(location.error()));
    }
    apply_patch(*location, task.location);
    return {};
}

// A due time given by the client is the task's due date as the user sees and edits it too: the
// scheduling block says "scheduled" for that day and time ("custom"), and that the stored start
// and end are no slot the scheduler assigned. The rest of an existing block is kept.
void set_block_due(Activity& task, double due) {
    // Parsing the present block first is what preserves its other settings; building a fresh one
    // would reset them.
    store::ActivitySchedulingMetadata block = store::parse_scheduling_metadata(task.description);
    block.scheduling_type = "scheduled";
    block.timeframe = "custom";
    // The block stores milliseconds while activities use seconds, so 1.5 becomes 1500. Rounding
    // avoids losing a millisecond when the product falls just below a whole number.
    block.due_date_epoch_ms = static_cast<std::int64_t>(std::llround(due * 1000.0));
    block.scheduled_slot_assigned = false;
    task.description = store::encode_scheduling_metadata(task.description, block);
}

// Fields are read one after another into a local task, and the first bad one ends the call.
// Nothing is stored before the service call near the end.
ToolResult run_create(const ToolContext& ctx, const json::Object& args) {
    auto title = required_str(args, "title");
    if (!title) {
        return std::unexpected(std::move(title.error()));
    }
    const std::int64_t now_millis = corvanta_base::clock::now_millis();
    // One clock reading serves as creation time, as start of a task without a due time and as the
    // time of the write, so the three cannot differ.
    const planning::WriteInstant now = planning::write_instant_from_millis(now_millis);
    auto due = write_timestamp(args, "due");
    if (!due) {
        return std::unexpected(std::move(due.error()));
    }
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(ToolError{
            {ToolErrorKind::Activity, "could not create an id: " + id.error().display(), {}}});
    }
    // A start is needed even without a due date, so the current time stands in for it and the
    // all-day flag below marks the task as having no set time.
    const double start = *due ? with_fraction(**due) : now.as_seconds();
    Activity task =
        store::default_activity(std::move(*id), std::move(*title), start, now.as_seconds());
    task.is_all_day = !due->has_value();

    auto description = write_optional_text(args, "description");
    if (!description) {
        return std::unexpected(std::move(description.error()));
    }
    task.description = std::move(*description);
    // Must follow the assignment of the description, since the block is encoded into that text and
    // would be overwritten the other way round. Without a due time no block is written.
    if (*due) {
        set_block_due(task, start);
    }
    auto rule = recurrence_rule_arg(args);
    if (!rule) {
        return std::unexpected(std::move(rule.error()));
    }
    task.recurrence_rule = std::move(*rule);
    if (auto shared = apply_common_fields(ctx, args, task); !shared) {
        return std::unexpected(std::move(shared.error()));
    }
    auto snooze = snooze_arg(args);
    if (!snooze) {
        return std::unexpected(std::move(snooze.error()));
    }
    // A new task has no earlier snooze to clear, so anything but a set value leaves the field as
    // the default made it.
    if (snooze->kind == PatchKind::Set) {
        task.snoozed_until = whole_seconds(snooze->value);
    }

    auto created = ctx.activities->create(std::move(task), kAgentActor, now);
    if (!created) {
        return std::unexpected(activity_tool_error(created.error()));
    }
    return write_result(*ctx.storage, *created, "created");
}

// Starts from the stored task and changes only what the arguments name, then writes the whole row
// back. The changes are made to a local copy, so an error halfway leaves the stored task as it
// was.
ToolResult run_update(const ToolContext& ctx, const json::Object& args) {
    auto loaded = load_task(*ctx.storage, args);
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    Activity task = std::move(*loaded);

    auto title = write_optional_text(args, "title");
    if (!title) {
        return std::unexpected(std::move(title.error()));
    }
    // An absent title keeps the old one. Title and description have no clearing form here, unlike
    // group, effort, location and snooze.
    if (*title) {
        task.title = std::move(**title);
    }
    auto description = write_optional_text(args, "description");
    if (!description) {
        return std::unexpected(std::move(description.error()));
    }
    if (*description) {
        task.description = std::move(*description);
    }
    auto due = write_timestamp(args, "due");
    if (!due) {
        return std::unexpected(std::move(due.error()));
    }
    if (*due) {
        // Moves the task and keeps its length: from 1000 to 4600, a new due time of 10000 gives an
        // end of 13600. An end before the start counts as length zero, so the new end never
        // precedes the new start.
        const double length = std::max(task.end_time - task.start_time, 0.0);
        task.start_time = whole_seconds(**due);
        task.end_time = task.start_time + length;
        task.is_all_day = false;
        set_block_due(task, task.start_time);
    }
    if (const json::Value* v = args.find("status"); v != nullptr && v->is_string()) {
        const std::string& status = *v->if_string();
        // The comparison is exact, letter case included, so "Completed" is refused. A status that
        // is not a string is ignored.
        if (std::find(kUpdateStatuses.begin(), kUpdateStatuses.end(), status) ==
            kUpdateStatuses.end()) {
            return std::unexpected(ToolError::invalid_params(
                "`status` must be one of ready, working, completed, cancelled"));
        }
        task.status = status;
    }
    if (auto shared = apply_common_fields(ctx, args, task); !shared) {
        return std::unexpected(std::move(shared.error()));
    }
    auto snooze = snooze_arg(args);
    if (!snooze) {
        return std::unexpected(std::move(snooze.error()));
    }
    // Only the time is converted; the kind is passed on as it came, so null still clears the
    // snooze and an absent argument leaves it.
    apply_patch(Patch<double>{snooze->kind, whole_seconds(snooze->value)}, task.snoozed_until);
    // Read after the due time, which sets the flag to false. An explicit true therefore wins when
    // both are passed.
    if (const json::Value* v = args.find("all_day"); v != nullptr && v->is_bool()) {
        task.is_all_day = *v->if_bool();
    }

    auto updated = ctx.activities->update(
        std::move(task), kAgentActor,
        planning::write_instant_from_millis(corvanta_base::clock::now_millis()));
    if (!updated) {
        return std::unexpected(activity_tool_error(updated.error()));
    }
    return write_result(*ctx.storage, *updated, "updated");
}

// Leaves the completion to the service, which also handles the repetition, and needs the time zone
// and first weekday for it. The task is loaded first only to refuse a missing row or another type
// with the usual message; the loaded copy is not used.
ToolResult run_complete(const ToolContext& ctx, const json::Object& args) {
    auto id = required_str(args, "id");
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    if (auto task = load_task(*ctx.storage, args); !task) {
        return std::unexpected(std::move(task.error()));
    }
    const planning::WriteInstant now =
        planning::write_instant_from_millis(corvanta_base::clock::now_millis());
    // A zone that cannot be found does not stop the completion: the task is still checked off, the
    // reason is logged, and recurrence is reckoned in UTC.
    std::string zone = "UTC";
    if (auto found = system_time_zone()) {
        zone = std::move(*found);
    } else {
        corvanta_base::log::warn(kLogTarget, "mcp: no system timezone; recurrence will use UTC",
                                 {{"reason", found.error()}});
    }
    // The row's type is checked again where it is written: it may have changed since the check
    // above.
    auto completed =
        ctx.activities->complete(*id, kAgentActor, now, zone, ctx.first_weekday, "task");
    if (!completed) {
        return std::unexpected(activity_tool_error(completed.error()));
    }
    json::Value answer = write_result(*ctx.storage, completed->activity, "completed");
    // An occurrence comes back only when a series goes on, and it is then reported as its own
    // activity beside the main one. The flag is written in both cases, so a client need not infer
    // it from a missing key.
    if (completed->completed_occurrence) {
        answer.set("completed_occurrence",
                   activity_json(*ctx.storage, *completed->completed_occurrence));
        answer.set("series_continues", true);
    } else {
        answer.set("series_continues", false);
    }
    return answer;
}

// For properties whose name says enough: the type alone, without a description.
json::Value typed(std::string_view type) {
    return json::Value::object({{"type", type}});
}

// Create passes a text that explains the default, update passes none; the allowed values are the
// same for both.
json::Value priority_property(std::optional<std::string_view> description) {
    json::Value p = description ? schema::property("string", *description) : typed("string");
    p.set("enum", json::Value::array({"low", "normal", "high"}));
    return p;
}

constexpr std::string_view kIdDescription = "The task's id, from tasks.list.";

}  // namespace

// A non-empty TZ variable decides alone: if it names no known zone the result is an error, and the
// system's own setting is not tried. An unset or empty one leads to the system zone. Failures come
// back as text, so no exception from the zone library leaves this function.
std::expected<std::string, std::string> system_time_zone() {
    const char* env = std::getenv("TZ");
    if (env != nullptr && *env != '\0') {
        std::string_view name = env;
        // A leading colon is allowed in TZ and is no part of the name: ":Europe/Paris" becomes
        // "Europe/Paris".
        if (name.starts_with(':')) {
            name.remove_prefix(1);
        }
        constexpr std::string_view kZoneinfo = "/zoneinfo/";
        // Reduces an absolute path to the zone name: in "/usr/share/zoneinfo/Europe/Paris" the
        // marker is found at 10 and is 10 long, so 20 characters go and "Europe/Paris" remains.
        // Relative names keep their slashes, and a path without the marker is looked up as it
        // stands.
        if (const auto at = name.rfind(kZoneinfo);
            name.starts_with('/') && at != std::string_view::npos) {
            name.remove_prefix(at + kZoneinfo.size());
        }
        try {
            // The lookup throws for an unknown name; the error then quotes the variable as it was
            // set, not the shortened form.
            return std::string(date::locate_zone(name)->name());
        } catch (const std::exception&) {
            return std::unexpected("TZ names no known time zone: " + std::string(env));
        }
    }
    try {
        return std::string(date::current_zone()->name());
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

// No property is required, so a call without arguments lists the outstanding tasks up to the
// default limit.
ToolRegistration list() {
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
         schema::limit_property("Maximum tasks to return. Defaults to 50, max 200.", kMaxLimit)}};
    return ToolRegistration{
        "tasks.list",
        "List the user's tasks from Corvanta, which consolidates to-dos from every source they "
        "have connected into one list. Returns outstanding tasks by default, soonest due first. "
        "Use this to answer questions like \"what do I need to do\" or \"what's overdue\". Tasks "
        "are distinct from calendar events — use calendar.upcoming for scheduled meetings. A "
        "task's due date is its start_time. Each task reports the group it is filed under, its "
        "effort estimate in minutes, and when it is snoozed until.",
        schema::object(std::move(properties)), Scope::TasksRead, run_list};
}

// Only the title is required. The recurrence rule is offered here and not by update, whose handler
// does not read one, so a new property needs a matching read in the handler.
ToolRegistration create() {
    json::Object properties{
        {"title",
         schema::property("string", "What the task is, in the user's own words where possible.")},
        {"due", schema::property("string",
                                 "When it is due, as an RFC 3339 timestamp (2026-08-09T14:00:00Z). "
                                 "Omit for no due date.")},
        {"description", schema::property("string", "Optional longer notes.")},
        {"priority", priority_property("Defaults to normal. Only set this if the user said "
                                       "something about urgency.")},
        {"group",
         schema::property("string",
                          "The group to file it under, by name (e.g. \"Work\"). Must be one the "
                          "user already has — call tasks.groups for the list. Groups cannot be "
                          "created here.")},
        {"effort_minutes",
         schema::limit_property(
             "How long the user expects it to take, in MINUTES (max 480, an eight-hour block). "
             "Corvanta's scheduler uses this to size the block it places on the calendar. "
             "Independent of the due date.",
             kMaxEffortMinutes)},
        {"location", schema::property("string", "Where it has to happen, if anywhere.")},
        {"snooze", schema::property("string",
                                    "Hide the task until this RFC 3339 timestamp. Use for "
                                    "\"remind me about this on Monday\".")},
        {"recurrence_rule",
         schema::property("string",
                          "Optional RFC 5545 RRULE, e.g. \"FREQ=WEEKLY;BYDAY=MO\". Only set this "
                          "if the user asked for something repeating.")}};
    return ToolRegistration{
        "tasks.create",
        "Create a task in Corvanta. Use this when the user asks to add, remember, or follow up on "
        "something. The task appears immediately in their Corvanta app on this device and syncs "
        "to their other devices. A task's due date is its start_time — pass `due` to set one. "
        "For a scheduled meeting with a start and end, use calendar.create_event instead.",
        schema::object(std::move(properties), {"title"}), Scope::TasksWrite, run_create};
}

// Only the id is required; the descriptions say which fields take null, and this has to match the
// fields the handler reads as patches.
ToolRegistration update() {
    json::Object properties{
        {"id", schema::property("string", kIdDescription)},
        {"title", typed("string")},
        {"due", schema::property("string", "New due date as an RFC 3339 timestamp.")},
        {"description", typed("string")},
        {"priority", priority_property(std::nullopt)},
        {"status", schema::property("string", "One of ready, working, completed, cancelled.")},
        {"group",
         schema::property("string",
                          "File it under this group, by name (e.g. \"Work\"). Must be one the "
                          "user already has — call tasks.groups for the list. Null removes it "
                          "from its group.")},
        {"effort_minutes",
         schema::limit_property(
             "How long the user expects it to take, in MINUTES (max 480, an eight-hour block) — "
             "what Corvanta's scheduler uses to size it. Null clears the estimate.",
             kMaxEffortMinutes)},
        {"location", schema::property("string", "Where it has to happen. Null clears it.")},
        {"snooze", schema::property("string",
                                    "Hide the task until this RFC 3339 timestamp. Null "
                                    "un-snoozes it, bringing it back to the active list now.")},
        {"all_day", schema::property("boolean",
                                     "Whether the task sits on a day rather than at a time. "
                                     "Setting `due` alone already implies false.")}};
    return ToolRegistration{
        "tasks.update",
        "Change an existing task in Corvanta: retitle it, move its due date, set its priority or "
        "status, file it under a different group, estimate its effort, or snooze it. Only the "
        "fields you pass are changed; anything omitted is left alone. Pass null to clear group, "
        "effort_minutes, location, or snooze. Get the id from tasks.list. To mark a task done "
        "prefer tasks.complete, which also handles repeating tasks correctly.",
        schema::object(std::move(properties), {"id"}), Scope::TasksWrite, run_update};
}

// Takes nothing but the id: the time, the zone and the first weekday come from the server's side,
// not from the client.
ToolRegistration complete() {
    json::Object properties{{"id", schema::property("string", kIdDescription)}};
    return ToolRegistration{
        "tasks.complete",
        "Mark a task done in Corvanta. Use this rather than setting the status directly: for a "
        "repeating task it checks off today's occurrence and rolls the series forward to the "
        "next one, which is what the user sees when they tick it off in the app. Get the id from "
        "tasks.list.",
        schema::object(std::move(properties), {"id"}), Scope::TasksWrite, run_complete};
}

}  // namespace corvanta_core::mcp::tasks
