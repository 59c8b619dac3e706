#include "api/mcp/write_args.hpp"

#include "api/mcp/group_tools.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"

#include <cmath>
#include <cstdint>

namespace corvanta_core::mcp {

namespace json = corvanta_base::json;
namespace rfc3339 = corvanta_base::rfc3339;

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::mcp::tools::writes";

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the times an RFC 3339 text can name.
constexpr std::int64_t kFirstSecond = -62167219200;
constexpr std::int64_t kLastSecond = 253402300799;

std::string quoted(std::string_view name) {
    return "`" + std::string(name) + "`";
}

json::Value seconds(double t) {
    return std::isfinite(t) ? json::Value(t) : json::Value();
}

template <class T>
json::Value or_null(const std::optional<T>& v) {
    return v ? json::Value(*v) : json::Value();
}

json::Value optional_seconds(const std::optional<double>& t) {
    return t ? seconds(*t) : json::Value();
}

}  // namespace

std::expected<std::optional<std::string>, ToolError> write_optional_text(const json::Object& args,
                                                                         std::string_view name) {
    const json::Value* v = args.find(name);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    const std::string* s = v->if_string();
    if (s == nullptr) {
        return std::unexpected(ToolError::invalid_params(quoted(name) + " must be a string"));
    }
    if (corvanta_base::text::trim_unicode_whitespace(*s).empty()) {
        return std::unexpected(ToolError::invalid_params(quoted(name) + " must not be empty"));
    }
    return *s;
}

std::expected<std::optional<rfc3339::UnixTime>, ToolError> write_timestamp(const json::Object& args,
                                                                           std::string_view name) {
    const json::Value* v = args.find(name);
    if (v == nullptr || v->is_null()) {
        return std::nullopt;
    }
    if (const std::string* s = v->if_string()) {
        auto parsed = rfc3339::parse(*s);
        if (!parsed) {
            return std::unexpected(ToolError::invalid_params(
                quoted(name) + " must be an RFC 3339 timestamp like 2026-08-09T14:00:00Z (" +
                parsed.error().display() + ")"));
        }
        return *parsed;
    }
    if (!v->is_number()) {
        return std::unexpected(ToolError::invalid_params(quoted(name) + " must be a timestamp"));
    }
    std::optional<std::int64_t> whole;
    if (const std::int64_t* i = v->if_int()) {
        whole = *i;
    } else if (const double* d = v->if_float()) {
        // Compared as doubles first: the cast is defined only for values in range.
        const double cut = std::trunc(*d);
        if (cut >= static_cast<double>(kFirstSecond) && cut <= static_cast<double>(kLastSecond)) {
            whole = static_cast<std::int64_t>(cut);
        }
    }
    if (!whole || *whole < kFirstSecond || *whole > kLastSecond) {
        return std::unexpected(ToolError::invalid_params(quoted(name) + " is not a valid time"));
    }
    return rfc3339::UnixTime{*whole, 0};
}

json::Value activity_json(const StorageHandle& storage, const Activity& a) {
    const groups::GroupNames names = groups::group_names_by_id(storage);
    return json::Value::object({{"id", a.id},
                                {"type", a.type},
                                {"title", a.title},
                                {"status", a.status},
                                {"priority", a.priority},
                                {"group", or_null(groups::group_name_for(names, a.group_id))},
                                {"start_time", seconds(a.start_time)},
                                {"end_time", seconds(a.end_time)},
                                {"all_day", a.is_all_day},
                                {"location", or_null(a.location)},
                                {"effort_minutes", or_null(a.duration)},
                                {"snoozed_until", optional_seconds(a.snoozed_until)},
                                {"description", or_null(a.description)},
                                {"recurrence_rule", or_null(a.recurrence_rule)},
                                {"recurring", a.recurrence_rule.has_value()}});
}

json::Value write_result(const StorageHandle& storage, const Activity& activity,
                         std::string_view verb) {
    ActionQueueFilter filter;
    filter.entity_type = "activity";
    bool pending_sync = false;
    auto entries = storage.list_action_queue(filter);
    if (!entries) {
        corvanta_base::log::warn(kLogTarget, "mcp: could not read pending sync state",
                                 {{"error", entries.error().display()}});
        pending_sync = true;
    } else {
        for (const ActionQueueEntry& e : *entries) {
            if (e.entity_id == activity.id && (e.status == "queued" || e.status == "processing")) {
                pending_sync = true;
                break;
            }
        }
    }
    return json::Value::object({{"action", verb},
                                {"activity", activity_json(storage, activity)},
                                {"pending_sync", pending_sync}});
}

}  // namespace corvanta_core::mcp
