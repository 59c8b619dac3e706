#include "api/mcp/calendar_tools.hpp"

#include "api/mcp/tool_context.hpp"
#include "api/mcp/tool_schema.hpp"
#include "api/mcp/write_args.hpp"
#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "store/activity/activity.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvanta_core::mcp::calendar {

namespace json = corvanta_base::json;

namespace {

constexpr std::int64_t kDefaultHours = 24;
constexpr std::int64_t kMaxHours = 720;
constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 200;

json::Value seconds(double t) {
    return std::isfinite(t) ? json::Value(t) : json::Value();
}

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

// A non-negative integer v gives max(v, 1) capped at 720; anything else the default.
std::int64_t window_hours(const json::Object& args) {
    const json::Value* v = args.find("hours");
    if (v == nullptr) {
        return kDefaultHours;
    }
    if (v->if_uint() != nullptr) {
        return kMaxHours;
    }
    const std::int64_t* i = v->if_int();
    if (i == nullptr || *i < 0) {
        return kDefaultHours;
    }
    return std::clamp<std::int64_t>(*i, 1, kMaxHours);
}

bool listed(const Activity& a) {
    return a.type == "event" && a.status != "completed" && a.status != "cancelled" &&
           a.status != "deleted";
}

json::Value render(const Activity& a) {
    return json::Value::object({{"id", a.id},
                                {"title", a.title},
                                {"start_time", seconds(a.start_time)},
                                {"end_time", seconds(a.end_time)},
                                {"is_all_day", a.is_all_day},
                                {"location", optional_text(a.location)},
                                {"status", a.status},
                                {"conference_url", optional_text(a.conference_url)},
                                {"organizer", optional_text(a.organizer)}});
}

ToolResult run_upcoming(const ToolContext& ctx, const json::Object& args) {
    const std::int64_t hours = window_hours(args);
    const std::int64_t limit = bounded_limit(args, "limit", kDefaultLimit, kMaxLimit);
    const double window_start = tool_now();
    const double window_end = window_start + static_cast<double>(hours) * 3600.0;

    ActivityFilter filter;
    filter.start_time_at_or_before = window_end;
    filter.end_time_at_or_after = window_start;
    auto rows = ctx.storage->list_activities(filter);
    if (!rows) {
        return std::unexpected(storage_tool_error(rows.error()));
    }
    json::Value events = json::Value::array();
    std::int64_t count = 0;
    for (const Activity& a : *rows) {
        if (count == limit) {
            break;
        }
        if (listed(a)) {
            events.push(render(a));
            ++count;
        }
    }
    return json::Value::object({{"window_start", window_start},
                                {"window_end", window_end},
                                {"count", count},
                                {"events", std::move(events)}});
}

ToolResult run_create_event(const ToolContext& ctx, const json::Object& args) {
    auto title = required_str(args, "title");
    if (!title) {
        return std::unexpected(title.error());
    }
    auto start = write_timestamp(args, "start");
    if (!start) {
        return std::unexpected(start.error());
    }
    if (!*start) {
        return std::unexpected(ToolError::invalid_params("`start` is required"));
    }
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(ToolError{
            {ToolErrorKind::Activity, "could not create an id: " + id.error().display(), {}}});
    }
    const std::int64_t now_millis = corvanta_base::clock::now_millis();
    const double now = static_cast<double>(now_millis) / 1000.0;
    const double start_seconds =
        static_cast<double>((*start)->seconds) + static_cast<double>((*start)->nanos) / 1e9;
    Activity event = store::default_activity(std::move(*id), std::move(*title), start_seconds, now);
    event.type = "event";
    event.start_time = static_cast<double>((*start)->seconds);
    event.end_time = event.start_time + 3600;

    auto end = write_timestamp(args, "end");
    if (!end) {
        return std::unexpected(end.error());
    }
    if (*end) {
        if ((*start)->seconds > (*end)->seconds) {
            return std::unexpected(ToolError::invalid_params("`end` is before `start`"));
        }
        event.end_time = static_cast<double>((*end)->seconds);
    }
    for (auto [name, field] :
         {std::pair{"location", &event.location}, std::pair{"description", &event.description},
          std::pair{"recurrence_rule", &event.recurrence_rule}}) {
        auto value = write_optional_text(args, name);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }

    auto created =
        ctx.activities->create(event, kAgentActor, planning::write_instant_from_millis(now_millis));
    if (!created) {
        return std::unexpected(activity_tool_error(created.error()));
    }
    return write_result(*ctx.storage, *created, "created");
}

}  // namespace

ToolRegistration upcoming() {
    json::Object properties{
        {"hours", schema::limit_property("How many hours ahead to look. Defaults to 24 (the "
                                         "rest of today and tonight); max 720 (30 days).",
                                         kMaxHours)},
        {"limit",
         schema::limit_property("Maximum events to return. Defaults to 50, max 200.", kMaxLimit)}};
    return ToolRegistration{
        "calendar.upcoming",
        "List the user's upcoming calendar events from Corvanta, which consolidates every calendar "
        "they have connected (Google, Microsoft, and others) into one timeline. Returns events "
        "overlapping the window starting now, soonest first. Use this to answer questions like "
        "\"what's on my calendar today\" or \"am I free this afternoon\". Events are distinct "
        "from tasks — use tasks.list for to-do items.",
        schema::object(std::move(properties)), Scope::CalendarRead, run_upcoming};
}

ToolRegistration create_event() {
    json::Object properties{
        {"title",
         schema::property("string", "What the event is, as it should read on the calendar.")},
        {"start",
         schema::property("string",
                          "When it starts, as an RFC 3339 timestamp (2026-08-09T14:00:00Z).")},
        {"end", schema::property("string",
                                 "When it ends, as an RFC 3339 timestamp. Defaults to one "
                                 "hour after start.")},
        {"location",
         schema::property("string", "Where it is — a room, an address, or a meeting link.")},
        {"description", schema::property("string", "Optional agenda or notes.")},
        {"recurrence_rule",
         schema::property("string",
                          "Optional RFC 5545 RRULE, e.g. \"FREQ=WEEKLY;BYDAY=TU\". "
                          "Only set this if the user asked for something repeating.")}};
    return ToolRegistration{
        "calendar.create_event",
        "Put an event on the user's Corvanta calendar. Use this for anything with a time and a "
        "place in the day — a meeting, a call, an appointment, a block of focus time. It appears "
        "immediately in their Corvanta app on this device and syncs to their other devices. For "
        "something to get done rather than something scheduled, use tasks.create instead. Always "
        "confirm the time with the user before calling this: it creates a real entry on a real "
        "calendar.",
        schema::object(std::move(properties), {"title", "start"}), Scope::CalendarWrite,
        run_create_event};
}

}  // namespace corvanta_core::mcp::calendar
