// Microsoft Graph calendar payloads into provider-neutral shapes: a reminder lead time into a
// reminder-override list, Graph attendees into normalised attendees, and a Graph recurrence
// (pattern plus range) into RRULE text.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transform/modules.hpp"

namespace corvanta_core::transform {

using detail::as_int64;
using detail::member;
using detail::string_member;

namespace {

Value wrap_minutes_reminder(const Value& v) {
    const auto minutes = as_int64(v);
    if (!minutes) {
        return Value();
    }
    Object r;
    r.set("method", "popup");
    r.set("minutes_before", *minutes);
    return Array{Value(std::move(r))};
}

Value normalize_graph_attendees(const Value& v) {
    Array out;
    const Array* attendees = v.if_array();
    if (attendees == nullptr) {
        return out;
    }
    for (const Value& a : *attendees) {
        if (!a.is_object()) {
            return Array{};
        }
    }
    for (const Value& a : *attendees) {
        Object n;
        if (const Value* address = member(a, "emailAddress");
            address != nullptr && address->is_object()) {
            const Value* email = member(*address, "address");
            n.set("email", email != nullptr ? *email : Value(""));
            if (const Value* name = member(*address, "name")) {
                n.set("name", *name);
            }
        }
        if (const Value* status = member(a, "status")) {
            if (const std::string* response = string_member(*status, "response")) {
                std::string_view mapped = "needs_action";
                if (*response == "tentativelyAccepted") {
                    mapped = "tentative";
                } else if (*response == "accepted" || *response == "declined") {
                    mapped = *response;
                }
                n.set("status", mapped);
            }
        }
        if (const std::string* type = string_member(a, "type")) {
            n.set("role", *type == "optional" ? "optional" : "required");
        }
        out.emplace_back(std::move(n));
    }
    return out;
}

// "MO" from "monday"; none for a missing or unknown name.
std::optional<std::string_view> day_code_of(const std::string* name) {
    static constexpr std::pair<std::string_view, std::string_view> kDays[] = {
        {"sunday", "SU"},   {"monday", "MO"}, {"tuesday", "TU"},  {"wednesday", "WE"},
        {"thursday", "TH"}, {"friday", "FR"}, {"saturday", "SA"},
    };
    if (name != nullptr) {
        for (const auto& [day, code] : kDays) {
            if (*name == day) {
                return code;
            }
        }
    }
    return std::nullopt;
}

// "MO,WE" from ["monday","wednesday"]; nullopt when the list is unusable (missing, not an array,
// or holding a non-text). Unknown day names are dropped.
std::optional<std::string> day_codes(const Value& pattern) {
    const Value* days = member(pattern, "daysOfWeek");
    if (days == nullptr || !days->is_array()) {
        return std::nullopt;
    }
    std::string out;
    for (const Value& d : *days->if_array()) {
        const std::string* name = d.if_string();
        if (name == nullptr) {
            return std::nullopt;
        }
        if (const auto code = day_code_of(name)) {
            if (!out.empty()) {
                out += ',';
            }
            out += *code;
        }
    }
    return out;
}

void append_integer_part(std::vector<std::string>& parts, std::string_view key,
                         const Value& pattern, std::string_view member_name) {
    const Value* v = member(pattern, member_name);
    if (const auto n = v != nullptr ? as_int64(*v) : std::nullopt) {
        parts.push_back(std::string(key) + "=" + std::to_string(*n));
    }
}

// BYDAY and BYSETPOS of a relative pattern ("the last Friday", "the fourth Thursday"): only
// when "index" is text and the day list is usable.
void append_relative_parts(std::vector<std::string>& parts, const Value& pattern) {
    const std::string* index = string_member(pattern, "index");
    const auto days = day_codes(pattern);
    if (index == nullptr || !days) {
        return;
    }
    if (!days->empty()) {
        parts.push_back("BYDAY=" + *days);
    }
    int position = 1;
    if (*index == "last") {
        position = -1;
    } else if (*index == "second") {
        position = 2;
    } else if (*index == "third") {
        position = 3;
    } else if (*index == "fourth") {
        position = 4;
    }
    parts.push_back("BYSETPOS=" + std::to_string(position));
}

Value build_rrule_from_pattern(const Value& v) {
    const Value* pattern = member(v, "pattern");
    const Value* range = member(v, "range");
    if (pattern == nullptr || !pattern->is_object() || range == nullptr || !range->is_object()) {
        return Value();
    }
    const std::string* type = string_member(*pattern, "type");
    if (type == nullptr) {
        return Value();
    }
    std::vector<std::string> parts;
    if (*type == "daily") {
        parts.emplace_back("FREQ=DAILY");
    } else if (*type == "weekly") {
        parts.emplace_back("FREQ=WEEKLY");
        if (const auto days = day_codes(*pattern); days && !days->empty()) {
            parts.push_back("BYDAY=" + *days);
        }
    } else if (*type == "absoluteMonthly") {
        parts.emplace_back("FREQ=MONTHLY");
        append_integer_part(parts, "BYMONTHDAY", *pattern, "dayOfMonth");
    } else if (*type == "relativeMonthly") {
        parts.emplace_back("FREQ=MONTHLY");
        append_relative_parts(parts, *pattern);
    } else if (*type == "absoluteYearly") {
        parts.emplace_back("FREQ=YEARLY");
        append_integer_part(parts, "BYMONTHDAY", *pattern, "dayOfMonth");
        append_integer_part(parts, "BYMONTH", *pattern, "month");
    } else if (*type == "relativeYearly") {
        // "The fourth Thursday of November": the weekday and its position within the month.
        parts.emplace_back("FREQ=YEARLY");
        append_relative_parts(parts, *pattern);
        append_integer_part(parts, "BYMONTH", *pattern, "month");
    } else {
        return Value();
    }
    if (const Value* interval = member(*pattern, "interval")) {
        if (const auto n = as_int64(*interval); n && *n >= 2) {
            parts.push_back("INTERVAL=" + std::to_string(*n));
        }
    }
    if (*type == "weekly") {
        // The week start decides which weeks an every-n-weeks rule keeps.
        if (const auto day = day_code_of(string_member(*pattern, "firstDayOfWeek"))) {
            parts.push_back("WKST=" + std::string(*day));
        }
    }
    const std::string* range_type = string_member(*range, "type");
    if (range_type != nullptr && *range_type == "numbered") {
        append_integer_part(parts, "COUNT", *range, "numberOfOccurrences");
    } else if (range_type != nullptr && *range_type == "endDate") {
        // The end date is a day of the series' own time zone, its last occurrence included:
        // written as a date, the expansion reads it in that zone. Only a real date reaches the
        // rule: any other text could carry further rule parts.
        const std::string* end = string_member(*range, "endDate");
        if (end != nullptr && detail::parse_date(*end)) {
            std::string until = *end;
            std::erase(until, '-');
            parts.push_back("UNTIL=" + until);
        }
    }
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) {
            out += ';';
        }
        out += part;
    }
    return Value(std::move(out));
}

}  // namespace

ModuleAnswer try_apply_microsoft(std::string_view name, const Value& value) {
    if (name == "build_rrule_from_pattern") {
        return build_rrule_from_pattern(value);
    }
    if (name == "normalize_graph_attendees") {
        return normalize_graph_attendees(value);
    }
    if (name == "wrap_minutes_reminder") {
        return wrap_minutes_reminder(value);
    }
    return std::nullopt;
}

}  // namespace corvanta_core::transform
