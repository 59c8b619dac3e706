/*
 * Turns the raw JSON arguments of a write call into checked values, and renders the activity and
 * its sync state for the answer. Some readers build on others: snooze_arg on write_timestamp,
 * group_arg on clearable_str and recurrence_rule_arg on write_optional_text, each passing the
 * inner error through unchanged. The arguments are only read, and storage is reached only by the
 * functions that take a handle. Errors travel as std::expected values, so a caller must test a
 * result before dereferencing it.
 */
#include "api/mcp/write_args.hpp"

#include "api/mcp/group_tools.hpp"
#include "api/mcp/tool_context.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "planning/recurrence.hpp"
#include "store/activity/scheduling_metadata.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::mcp {

namespace json = corvanta_base::json;
namespace rfc3339 = corvanta_base::rfc3339;

namespace {

constexpr std::string_view kLogTarget = "corvanta_core::mcp::tools::writes";

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the times an RFC 3339 text can name.
constexpr std::int64_t kFirstSecond = -62167219200;
constexpr std::int64_t kLastSecond = 253402300799;

// 480 minutes are 8 hours, which the error text in effort_minutes_arg also spells out as an
// "8-hour block"; the two have to change together.
constexpr std::int64_t kMaxEffortMinutes = 480;
// Compared byte for byte, so `High` does not match. The error text in priority_arg lists the same
// words by hand and has to follow a change here.
constexpr std::array<std::string_view, 3> kPriorities = {"low", "normal", "high"};

// Appended in turn: GCC 12 reports a false overflow for "`" + std::string at -O2.
std::string quoted(std::string_view name) {
    std::string out = "`";
    out.append(name).append("`");
    return out;
}

// JSON has no form for NaN or infinity, so such a time becomes null, while 100.5 stays 100.5.
json::Value seconds(double t) {
    return std::isfinite(t) ? json::Value(t) : json::Value();
}

template <class T>
json::Value or_null(const std::optional<T>& v) {
    return v ? json::Value(*v) : json::Value();
}

// Null has two sources here: no time at all, or a time that is not finite.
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
    // Trimming serves this check alone: "  notes  " passes and keeps its spaces, while a no-break
    // space followed by a newline counts as blank.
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
    // Booleans, arrays and objects end here, so from this point on the value is a number and can
    // fail only by its range.
    if (!v->is_number()) {
        return std::unexpected(ToolError::invalid_params(quoted(name) + " must be a timestamp"));
    }
    // Stays empty when no branch below yields a usable second, as for a double out of range or a
    // NaN, whose comparisons are all false. The check after the branches turns that into the same
    // error an integer out of range gets.
    std::optional<std::int64_t> whole;
    if (const std::int64_t* i = v->if_int()) {
        whole = *i;
    } else if (const double* d = v->if_float()) {
        // Compared as doubles first: the cast is defined only for values in range.
        const double cut = std::trunc(*d);
        // Both bounds are far below 2^53, so they convert to double exactly. 253402300799.5 is cut
        // to 253402300799 and passes, 253402300800.0 does not, and -1.9 becomes -1.
        if (cut >= static_cast<double>(kFirstSecond) && cut <= static_cast<double>(kLastSecond)) {
            whole = static_cast<std::int64_t>(cut);
        }
    }
    // For integers this is the first range check; for doubles it finds either an empty value or
    // one that already passed.
    if (!whole || *whole < kFirstSecond || *whole > kLastSecond) {
        return std::unexpected(ToolError::invalid_params(quoted(name) + " is not a valid time"));
    }
    // A number loses its fraction, so the nanoseconds are 0; only the text form can carry them.
    return rfc3339::UnixTime{*whole, 0};
}

std::expected<Patch<std::string>, ToolError> clearable_str(const json::Object& args,
                                                           std::string_view name) {
    const json::Value* v = args.find(name);
    if (v == nullptr) {
        return Patch<std::string>::keep();
    }
    if (v->is_null()) {
        return Patch<std::string>::clear();
    }
    const std::string* s = v->if_string();
    if (s == nullptr) {
        return std::unexpected(ToolError::invalid_params(quoted(name) + " must be a string"));
    }
    // This is a view into the string held by `args`, so the text is copied into the patch before
    // it is returned.
    const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(*s);
    if (trimmed.empty()) {
        return std::unexpected(
            ToolError::invalid_params(quoted(name) + " must not be empty — pass null to clear it"));
    }
    return Patch<std::string>::set(std::string(trimmed));
}

std::expected<Patch<rfc3339::UnixTime>, ToolError> snooze_arg(const json::Object& args) {
    const json::Value* v = args.find("snooze");
    if (v == nullptr) {
        return Patch<rfc3339::UnixTime>::keep();
    }
    if (v->is_null()) {
        return Patch<rfc3339::UnixTime>::clear();
    }
    auto at = write_timestamp(args, "snooze");
    if (!at) {
        return std::unexpected(std::move(at.error()));
    }
    // The inner optional is sure to hold a time: write_timestamp leaves it empty just for an
    // absent or null key, and both have returned above. Without those two checks, Keep and Clear
    // could not be told apart.
    return Patch<rfc3339::UnixTime>::set(**at);
}

std::expected<std::optional<std::string>, ToolError> priority_arg(const json::Object& args) {
    const json::Value* v = args.find("priority");
    const std::string* s = v != nullptr ? v->if_string() : nullptr;
    if (s == nullptr) {
        return std::nullopt;
    }
    for (std::string_view p : kPriorities) {
        if (*s == p) {
            return *s;
        }
    }
    return std::unexpected(
        ToolError::invalid_params("`priority` must be one of low, normal, high"));
}

std::expected<Patch<std::int64_t>, ToolError> effort_minutes_arg(const json::Object& args) {
    const json::Value* v = args.find("effort_minutes");
    if (v == nullptr) {
        return Patch<std::int64_t>::keep();
    }
    if (v->is_null()) {
        return Patch<std::int64_t>::clear();
    }
    if (!v->is_number()) {
        return std::unexpected(
            ToolError::invalid_params("`effort_minutes` must be a whole number of minutes"));
    }
    // if_int gives a pointer for integers it can hold only, so 30.0 and 18446744073709551615 leave
    // it null and get the same range error as 0 and 481.
    const std::int64_t* i = v->if_int();
    if (i == nullptr || *i < 1 || *i > kMaxEffortMinutes) {
        return std::unexpected(ToolError::invalid_params(
            "`effort_minutes` must be between 1 and " + std::to_string(kMaxEffortMinutes) +
            " minutes — it is an estimate in MINUTES, not seconds, and Corvanta schedules at "
            "most an 8-hour block. Split anything longer into separate tasks, or pass null to "
            "clear the estimate."));
    }
    return Patch<std::int64_t>::set(*i);
}

std::expected<Patch<std::string>, ToolError> group_arg(const StorageHandle& storage,
                                                       const json::Object& args) {
    auto name = clearable_str(args, "group");
    // Errors, Keep and Clear leave here before storage is read, so a group can be cleared even
    // when the groups cannot be listed.
    if (!name || name->kind != PatchKind::Set) {
        return name;
    }
    auto id = groups::resolve_group(storage, name->value);
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    return Patch<std::string>::set(std::move(*id));
}

std::expected<std::optional<std::string>, ToolError> recurrence_rule_arg(const json::Object& args) {
    auto text = write_optional_text(args, "recurrence_rule");
    // Passes on an error as well as an absent rule; after this line `**text` is valid to read.
    if (!text || !*text) {
        return text;
    }
    const auto rule = planning::parse_recurrence_rule(**text);
    if (!rule) {
        return std::unexpected(ToolError::invalid_params(
            "`recurrence_rule` must be an RFC 5545 RRULE with FREQ=DAILY, WEEKLY, MONTHLY or "
            "YEARLY, like FREQ=WEEKLY;BYDAY=MO"));
    }
    // Parts the planning would drop or read as something else: the series would not repeat
    // the way the client asked.
    std::vector<std::string> unusable = rule->dropped_components;
    // A count that was read as a number is still unusable below 1, so COUNT=-1 adds COUNT to the
    // names in the error.
    if (rule->count && *rule->count < 1) {
        unusable.emplace_back("COUNT");
    }
    if (!unusable.empty()) {
        std::string names;
        for (const std::string& key : unusable) {
            // The separator goes in front of each name but the first, so BYDAY and COUNT give
            // "BYDAY, COUNT".
            names += (names.empty() ? "" : ", ") + key;
        }
        return std::unexpected(ToolError::invalid_params(
            "`recurrence_rule` has parts Corvanta cannot follow (" + names +
            "); write it with FREQ, INTERVAL, BYDAY, COUNT, UNTIL and EXDATE only, with UNTIL and "
            "EXDATE as UTC times (20271231T235959Z), like "
            "FREQ=WEEKLY;BYDAY=MO"));
    }
    return text;
}

std::expected<Activity, ToolError> load_activity(const StorageHandle& storage,
                                                 const json::Object& args) {
    auto id = required_str(args, "id");
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    auto row = storage.get_activity(*id);
    if (!row) {
        if (row.error().kind == CoreStorageErrorKind::NotFound) {
            return std::unexpected(ToolError::not_found("no activity with id `" + *id + "`"));
        }
        return std::unexpected(storage_tool_error(row.error()));
    }
    return std::move(*row);
}

namespace {

// The notes as the person wrote them, without the scheduling block the application keeps at
// their end; notes that were only the block are none.
json::Value notes_json(const std::optional<std::string>& description) {
    if (!description) {
        return json::Value();
    }
    std::string text = store::clean_scheduling_description(*description);
    return text.empty() ? json::Value() : json::Value(std::move(text));
}

}  // namespace

json::Value activity_json(const StorageHandle& storage, const Activity& a) {
    // The names are fetched anew on each call. A group id that has no name among them renders as a
    // null group, not as an error.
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
                                {"description", notes_json(a.description)},
                                {"recurrence_rule", or_null(a.recurrence_rule)},
                                {"recurring", a.recurrence_rule.has_value()}});
}

json::Value write_result(const StorageHandle& storage, const Activity& activity,
                         std::string_view verb) {
    // The filter narrows the queue by entity type alone; the id and the status are compared in the
    // loop below.
    ActionQueueFilter filter;
    filter.entity_type = "activity";
    bool pending_sync = false;
    auto entries = storage.list_action_queue(filter);
    if (!entries) {
        corvanta_base::log::warn(kLogTarget, "mcp: could not read pending sync state",
                                 {{"error", entries.error().display()}});
        // This function has no error to return, so an unreadable queue is logged and the answer
        // leans to "pending" instead of claiming that nothing is left to sync.
        pending_sync = true;
    } else {
        for (const ActionQueueEntry& e : *entries) {
            // Completed and failed entries of the same activity do not count, and one entry still
            // queued or processing settles the answer.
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
