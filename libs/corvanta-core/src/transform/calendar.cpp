// Google-shaped calendar events into provider-neutral values: the recurrence rule and its
// exceptions (apart, or as one stored rule text), the all-day flag, the time zone, attendees and
// reminder overrides.

#include "transform/calendar.hpp"

#include "transform/modules.hpp"

namespace corvanta_core::transform {

using detail::member;
using detail::string_member;

namespace {

Value extract_rrule(const Value& v) {
    const Array* lines = v.if_array();
    if (lines == nullptr) {
        return Value();
    }
    for (const Value& line : *lines) {
        const std::string* s = line.if_string();
        if (s != nullptr && s->size() > 5 && s->starts_with("RRULE:")) {
            return Value(s->substr(6));
        }
    }
    return Value();
}

Value is_all_day_event(const Value& v) {
    const Object* obj = v.if_object();
    return obj != nullptr && obj->contains("date") && !obj->contains("dateTime");
}

Value extract_timezone(const Value& v) {
    const std::string* tz = string_member(v, "timeZone");
    return tz != nullptr ? Value(*tz) : Value();
}

Value extract_attendee_emails(const Value& v) {
    Array out;
    if (const Array* attendees = v.if_array()) {
        for (const Value& a : *attendees) {
            if (const std::string* email = string_member(a, "email")) {
                out.emplace_back(*email);
            }
        }
    }
    return out;
}

Value normalize_calendar_attendees(const Value& v) {
    Array out;
    const Array* attendees = v.if_array();
    if (attendees == nullptr) {
        return out;
    }
    for (const Value& a : *attendees) {
        Object n;
        const Value* email = member(a, "email");
        n.set("email", email != nullptr ? *email : Value(""));
        if (const Value* name = member(a, "displayName")) {
            n.set("name", *name);
        }
        const Value* organizer = member(a, "organizer");
        const Value* optional = member(a, "optional");
        std::string_view role = "required";
        if (detail::is_true(organizer)) {
            role = "chair";
        } else if (optional != nullptr && optional->is_bool()) {
            role = *optional->if_bool() ? "optional" : "required";
        }
        n.set("role", role);
        if (const std::string* status = string_member(a, "responseStatus")) {
            const bool kept =
                *status == "tentative" || *status == "accepted" || *status == "declined";
            n.set("status", kept ? Value(*status) : Value("needs_action"));
        }
        // The provider's own mark of the account's attendee: the one an answer is written to.
        if (detail::is_true(member(a, "self"))) {
            n.set("self", true);
        }
        out.emplace_back(std::move(n));
    }
    return out;
}

Value normalize_reminder_overrides(const Value& v) {
    if (!v.is_object() || detail::is_true(member(v, "useDefault"))) {
        return Value();
    }
    const Value* overrides = member(v, "overrides");
    if (overrides == nullptr || !overrides->is_array()) {
        return Value();
    }
    Array out;
    for (const Value& o : *overrides->if_array()) {
        const Value* method = member(o, "method");
        const Value* minutes = member(o, "minutes");
        Object r;
        r.set("method", method != nullptr ? *method : Value("popup"));
        r.set("minutes_before", minutes != nullptr ? *minutes : Value(10));
        out.emplace_back(std::move(r));
    }
    return out;
}

// The exception lines of a recurrence array; null when it is no array or holds none.
Value extract_recurrence_exceptions(const Value& v) {
    const Array* lines = v.if_array();
    if (lines == nullptr) {
        return Value();
    }
    Array out;
    RecurrenceExceptionLines exceptions(*lines);
    while (std::optional<Value> line = exceptions.next()) {
        out.push_back(std::move(*line));
    }
    return out.empty() ? Value() : Value(std::move(out));
}

// One EXDATE or RDATE line as a piece of the stored rule text: "EXDATE=" or "RDATE=", then
// the line's parameters with ";" written as "," and ":" before the dates when it has
// parameters, else the dates alone ("EXDATE;TZID=Europe/Berlin:20240108T090000" gives
// "EXDATE=TZID=Europe/Berlin:20240108T090000", "EXDATE:20240108T080000Z" gives
// "EXDATE=20240108T080000Z"). None for a line the rule text cannot carry: another property,
// no dates, or a ";" inside a quoted parameter or among the dates.
std::optional<std::string> exception_piece(std::string_view line) {
    std::string_view name;
    for (std::string_view n : {std::string_view("EXDATE"), std::string_view("RDATE")}) {
        if (line.size() > n.size() && line.starts_with(n) &&
            (line[n.size()] == ';' || line[n.size()] == ':')) {
            name = n;
        }
    }
    if (name.empty()) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(name.size());
    std::string params;
    if (rest.front() == ';') {
        // The dates follow the first ":" outside a quoted parameter value.
        bool quoted = false;
        std::size_t at = 1;
        for (; at < rest.size() && (quoted || rest[at] != ':'); ++at) {
            if (rest[at] == '"') {
                quoted = !quoted;
            } else if (rest[at] == ';') {
                if (quoted) {
                    return std::nullopt;
                }
                params += ',';
                continue;
            }
            params += rest[at];
        }
        if (at >= rest.size()) {
            return std::nullopt;
        }
        rest.remove_prefix(at);
    }
    const std::string_view dates = rest.substr(1);
    if (dates.find_first_not_of(" \t") == std::string_view::npos ||
        dates.find(';') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string piece(name);
    piece += '=';
    if (!params.empty()) {
        piece += params;
        piece += ':';
    }
    piece += dates;
    return piece;
}

// The recurrence list as one stored rule text: the RRULE's parts, then a piece for each EXDATE
// and RDATE line in order (see `exception_piece`); null when there is neither.
Value recurrence_rule_with_exceptions(const Value& v) {
    const Array* lines = v.if_array();
    if (lines == nullptr) {
        return Value();
    }
    const Value rule = extract_rrule(v);
    std::string text = rule.if_string() != nullptr ? *rule.if_string() : std::string();
    RecurrenceExceptionLines exceptions(*lines);
    while (std::optional<Value> line = exceptions.next()) {
        if (const auto piece = exception_piece(*line->if_string())) {
            if (!text.empty()) {
                text += ';';
            }
            text += *piece;
        }
    }
    return text.empty() ? Value() : Value(std::move(text));
}

}  // namespace

std::optional<Value> RecurrenceExceptionLines::next() {
    while (!rest_.empty()) {
        const Value& element = rest_.front();
        rest_ = rest_.subspan(1);
        const std::string* s = element.if_string();
        if (s != nullptr &&
            (s->starts_with("EXDATE") || s->starts_with("RDATE") || s->starts_with("EXRULE"))) {
            return Value(*s);
        }
    }
    return std::nullopt;
}

ModuleAnswer try_apply_calendar(std::string_view name, const Value& value) {
    if (name == "is_all_day_event") {
        return is_all_day_event(value);
    }
    if (name == "extract_timezone") {
        return extract_timezone(value);
    }
    if (name == "extract_rrule") {
        return extract_rrule(value);
    }
    if (name == "extract_recurrence_exceptions") {
        return extract_recurrence_exceptions(value);
    }
    if (name == "recurrence_rule_with_exceptions") {
        return recurrence_rule_with_exceptions(value);
    }
    if (name == "extract_attendee_emails") {
        return extract_attendee_emails(value);
    }
    if (name == "normalize_calendar_attendees") {
        return normalize_calendar_attendees(value);
    }
    if (name == "normalize_reminder_overrides") {
        return normalize_reminder_overrides(value);
    }
    return std::nullopt;
}

}  // namespace corvanta_core::transform
