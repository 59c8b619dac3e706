#include "api/mcp/calendar_tools.hpp"

#include "api/mcp/tool_context.hpp"

#include <algorithm>
#include <cmath>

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

json::Value integer_property(std::string_view description, std::int64_t max) {
    return json::Value::object(
        {{"type", "integer"}, {"description", description}, {"minimum", 1}, {"maximum", max}});
}

}  // namespace

ToolRegistration upcoming() {
    json::Value schema = json::Value::object(
        {{"type", "object"},
         {"properties",
          json::Value::object(
              {{"hours", integer_property("How many hours ahead to look. Defaults to 24 (the "
                                          "rest of today and tonight); max 720 (30 days).",
                                          kMaxHours)},
               {"limit", integer_property("Maximum events to return. Defaults to 50, max 200.",
                                          kMaxLimit)}})},
         {"additionalProperties", false}});
    return ToolRegistration{
        "calendar.upcoming",
        "List the user's upcoming calendar events from Corvanta, which consolidates every calendar "
        "they have connected (Google, Microsoft, and others) into one timeline. Returns events "
        "overlapping the window starting now, soonest first. Use this to answer questions like "
        "\"what's on my calendar today\" or \"am I free this afternoon\". Events are distinct "
        "from tasks — use tasks.list for to-do items.",
        std::move(schema), Scope::CalendarRead, run_upcoming};
}

}  // namespace corvanta_core::mcp::calendar
