// Local events and contacts back into the shapes Google Calendar, Google contacts and Microsoft
// Graph accept on write-back: the inverses of the inbound calendar, contact and Graph
// transforms. Value transforms take one member's value; record transforms take the whole local
// item. None fails: a wrong shape gives the transform's fallback.

#include <cmath>
#include <string>
#include <vector>

#include "base/rfc3339.hpp"
#include "base/text.hpp"
#include "transform/modules.hpp"

namespace corvanta_core::transform {

namespace rfc3339 = corvanta_base::rfc3339;
namespace text = corvanta_base::text;
using detail::as_int64;
using detail::member;
using detail::string_member;
using detail::trimmed_nonempty;

namespace {

// Birthdays stored without a year carry this one (see the contact transforms).
constexpr std::int64_t kOutboundYearlessBirthdayYear = 1604;

// Seconds since the epoch from a number: floats truncated toward zero; nullopt beyond the
// calendar's range.
std::optional<std::int64_t> seconds_from_number(const Value& v) {
    // Integers are settled here; as_int64 refuses floats, which the next branch handles.
    std::optional<std::int64_t> seconds = as_int64(v);
    if (const double* d = v.if_float()) {
        const double whole = std::trunc(*d);
        // The bounds are tested before the cast because converting a double outside the int64
        // range is undefined behaviour. The upper bound is strict: 2^63 is a valid double but one
        // more than the largest int64. Truncation turns 1.9 into 1 and -1.9 into -1.
        if (std::isfinite(whole) && whole >= -9223372036854775808.0 &&
            whole < 9223372036854775808.0) {
            seconds = static_cast<std::int64_t>(whole);
        }
    }
    // Callers turn the result into a calendar date or a timestamp without another check, so this
    // is where the range is enforced.
    if (!seconds || !detail::in_calendar_range(*seconds)) {
        return std::nullopt;
    }
    return seconds;
}

// An instant from a number of seconds or an RFC 3339 text with offset.
std::optional<rfc3339::UnixTime> read_instant(const Value* v) {
    // Callers pass the result of member() straight in, so a missing member arrives here as a null
    // pointer.
    if (v == nullptr) {
        return std::nullopt;
    }
    if (const std::string* s = v->if_string()) {
        // A text is read only as a timestamp; digits in a text, such as "1700000000", are not
        // tried as a number of seconds.
        auto parsed = rfc3339::parse(*s);
        if (!parsed) {
            return std::nullopt;
        }
        return *parsed;
    }
    if (const auto seconds = seconds_from_number(*v)) {
        return rfc3339::UnixTime{*seconds, 0};
    }
    return std::nullopt;
}

// Floor division keeps instants before 1970 on their own day: -1 second gives day -1, which is
// 1969-12-31, where plain division would give day 0 and 1970-01-01.
detail::CivilDate utc_date(std::int64_t seconds) {
    return detail::civil_from_days(detail::floor_div(seconds, 86400));
}

// "%Y-%m-%dT%H:%M:%S" in UTC.
std::string utc_wall_clock(std::int64_t seconds) {
    std::string out = rfc3339::format_seconds(seconds);
    out.pop_back();  // the "Z"
    return out;
}

// The date is the UTC day of the instant, not the day written in the text:
// "2024-01-01T23:30:00-05:00" gives "2024-01-02". Input that is not a text or does not parse still
// gives a text, not null.
Value to_date_string(const Value& v) {
    const std::string* s = v.if_string();
    if (s == nullptr) {
        return Value("");
    }
    const auto parsed = rfc3339::parse(*s);
    if (!parsed) {
        return Value("");
    }
    return Value(detail::format_date(utc_date(parsed->seconds)));
}

// Gives a list of one line, adding the prefix only when it is missing: "FREQ=DAILY" becomes
// ["RRULE:FREQ=DAILY"], and a text that already starts with "RRULE:" is kept as it is. The rule
// itself is not split or checked, unlike in to_google_recurrence.
Value wrap_rrule(const Value& v) {
    const std::string* s = v.if_string();
    if (s == nullptr || s->empty()) {
        return Value();
    }
    if (s->size() > 5 && s->starts_with("RRULE:")) {
        return Array{Value(*s)};
    }
    return Array{Value("RRULE:" + *s)};
}

// Exact, case-sensitive match; a value that is not a text equals nothing, so callers fall through
// to their default.
bool text_equals(const Value& v, std::string_view expected) {
    const std::string* s = v.if_string();
    return s != nullptr && *s == expected;
}

// Writes one entry per element, so the output has the length of the input. An element that is not
// an object has no members to find and becomes an empty object.
Value to_google_attendees(const Value& v) {
    Array out;
    const Array* attendees = v.if_array();
    if (attendees == nullptr) {
        return out;
    }
    for (const Value& a : *attendees) {
        Object g;
        // The email is copied whatever its type, so a null email stays null; the other members are
        // read only when they are texts.
        if (const Value* email = member(a, "email")) {
            g.set("email", *email);
        }
        if (const std::string* name = string_member(a, "name"); name != nullptr && !name->empty()) {
            g.set("displayName", *name);
        }
        if (const std::string* role = string_member(a, "role")) {
            g.set("optional", *role == "optional");
        }
        if (const std::string* status = string_member(a, "status")) {
            // These three words are the same on both sides. Any other text, "needs_action"
            // included, becomes "needsAction"; without a status text the member is left out.
            const bool kept =
                *status == "accepted" || *status == "declined" || *status == "tentative";
            g.set("responseStatus", kept ? *status : std::string("needsAction"));
        }
        out.emplace_back(std::move(g));
    }
    return out;
}

// Converts the bare list: an empty list stays an empty list, and present members are copied
// unchecked. The defaults "popup" and 10 stand in only for missing members, so a null method stays
// null. to_google_event_reminders is the stricter counterpart.
Value to_google_reminders(const Value& v) {
    const Array* reminders = v.if_array();
    if (reminders == nullptr) {
        return Value();
    }
    Array out;
    for (const Value& r : *reminders) {
        const Value* method = member(r, "method");
        const Value* minutes = member(r, "minutes_before");
        Object g;
        g.set("method", method != nullptr ? *method : Value("popup"));
        g.set("minutes", minutes != nullptr ? *minutes : Value(10));
        out.emplace_back(std::move(g));
    }
    return out;
}

// Looks at the first reminder only, and only at an integer:
// [{"minutes_before":30},{"minutes_before":5}] gives 30, while 30.0, a missing member or an empty
// list gives 15.
Value first_reminder_minutes(const Value& v) {
    const Array* reminders = v.if_array();
    if (reminders != nullptr && !reminders->empty()) {
        if (const Value* minutes = member(reminders->front(), "minutes_before")) {
            if (const auto n = as_int64(*minutes)) {
                return Value(*n);
            }
        }
    }
    return Value(15);
}

// Only the boolean true counts; a missing member, 1 or "true" makes the event a timed one.
bool is_all_day(const Value& event) {
    return detail::is_true(member(event, "is_all_day"));
}

// Serves both the start and the end of an event; `key` names the member to read. Null means that
// the event is not an object or the time could not be read.
Value google_event_time(const Value& event, std::string_view key) {
    if (!event.is_object()) {
        return Value();
    }
    const auto instant = read_instant(member(event, key));
    if (!instant) {
        return Value();
    }
    Object out;
    // An all-day event carries a date alone and returns before the time zone is looked at. The day
    // is taken in UTC, so 2024-05-01T00:00:00Z gives "2024-05-01".
    if (is_all_day(event)) {
        out.set("date", detail::format_date(utc_date(instant->seconds)));
        return out;
    }
    // The instant is complete with its numeric offset; the zone name is added beside it and does
    // not shift the time.
    out.set("dateTime", rfc3339::format_numeric_offset(*instant));
    if (const auto tz = trimmed_nonempty(event, "timezone")) {
        out.set("timeZone", *tz);
    }
    return out;
}

// The wall clock is always written in UTC and labelled so, because the dateTime text has no offset
// of its own. The event's own timezone member is not used.
Value microsoft_event_time(const Value& event, std::string_view key) {
    if (!event.is_object()) {
        return Value();
    }
    const auto instant = read_instant(member(event, key));
    if (!instant) {
        return Value();
    }
    // An all-day event is set to midnight of its UTC day: 2024-05-01T13:45:00Z gives
    // "2024-05-01T00:00:00".
    std::string wall = is_all_day(event)
                           ? detail::format_date(utc_date(instant->seconds)) + "T00:00:00"
                           : utc_wall_clock(instant->seconds);
    Object out;
    out.set("dateTime", std::move(wall));
    out.set("timeZone", "UTC");
    return out;
}

// Takes the whole event and gives null when there is no reminder to write, so an empty list does
// not produce an empty set of overrides.
Value to_google_event_reminders(const Value& event) {
    const Value* reminders = member(event, "reminders");
    const Array* list = reminders != nullptr ? reminders->if_array() : nullptr;
    if (list == nullptr || list->empty()) {
        return Value();
    }
    Array overrides;
    for (const Value& r : *list) {
        const std::string* method = string_member(r, "method");
        const Value* minutes = member(r, "minutes_before");
        // Unlike in to_google_reminders, a value of the wrong type is replaced too:
        // "minutes_before":"15" is a text and gives 10, as does a missing one.
        const auto n = minutes != nullptr ? as_int64(*minutes) : std::nullopt;
        Object o;
        o.set("method", method != nullptr && !method->empty() ? *method : std::string("popup"));
        o.set("minutes", n ? Value(*n) : Value(10));
        overrides.emplace_back(std::move(o));
    }
    Object out;
    out.set("overrides", std::move(overrides));
    // Google Calendar accepts overrides only when the calendar's default reminders are switched
    // off for the event.
    out.set("useDefault", false);
    return out;
}

// The recurrence line of an EXDATE or RDATE piece of a stored rule text: the dates follow the
// last ":", and what comes before it are the line's parameters, "," between them outside a
// quoted value written as ";" ("TZID=Europe/Berlin:20240108T090000" gives
// "EXDATE;TZID=Europe/Berlin:20240108T090000"); without a ":" the dates stand alone.
std::string exception_line(std::string_view name, std::string_view rest) {
    std::string line(name);
    // Searches from the end because a quoted parameter value may hold a colon of its own.
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
        line += ';';
        bool quoted = false;
        for (const char c : rest.substr(0, colon)) {
            // The quote state is updated before the comma is tested, so commas inside quotes
            // survive: X="a,b",TZID=Europe/Berlin becomes X="a,b";TZID=Europe/Berlin.
            quoted = c == '"' ? !quoted : quoted;
            line += c == ',' && !quoted ? ';' : c;
        }
        rest.remove_prefix(colon + 1);
    }
    // Commas after the colon separate dates and are left alone: "20240108,20240115" gives
    // "EXDATE:20240108,20240115".
    line += ':';
    line += rest;
    return line;
}

// Splits the stored rule text into separate recurrence lines, then adds the stored exceptions.
// "FREQ=WEEKLY;EXDATE=20240108;COUNT=5" gives "RRULE:FREQ=WEEKLY;COUNT=5" and "EXDATE:20240108".
Value to_google_recurrence(const Value& event) {
    if (!event.is_object()) {
        return Value();
    }
    Array lines;
    if (const auto rule = trimmed_nonempty(event, "recurrence_rule")) {
        // The body and the segments kept below are views into the event's own text, so the event
        // must stay unchanged until the lines are built.
        std::string_view body = *rule;
        if (body.size() > 5 && body.starts_with("RRULE:")) {
            body.remove_prefix(6);
        }
        std::vector<std::string_view> kept;
        Array exdates;
        std::size_t start = 0;
        // The comparison includes the end so that a body ending in ";" still finishes cleanly:
        // start then equals the size, which substr allows, and gives an empty segment. The last
        // segment sets start to size + 1, which ends the loop.
        while (start <= body.size()) {
            std::size_t end = body.find(';', start);
            if (end == std::string_view::npos) {
                end = body.size();
            }
            const std::string_view segment = body.substr(start, end - start);
            // Date pieces are taken out before the general case, since they are lines of their own
            // in a recurrence list and not parts of an RRULE.
            if (segment.size() >= 7 && segment.starts_with("EXDATE=")) {
                exdates.emplace_back(exception_line("EXDATE", segment.substr(7)));
            } else if (segment.size() >= 6 && segment.starts_with("RDATE=")) {
                exdates.emplace_back(exception_line("RDATE", segment.substr(6)));
            } else if (!segment.empty()) {
                kept.push_back(segment);
            }
            start = end + 1;
        }
        // A text made only of EXDATE or RDATE pieces must not leave a bare "RRULE:" line behind.
        if (!kept.empty()) {
            std::string line = "RRULE:";
            for (std::size_t i = 0; i < kept.size(); ++i) {
                if (i > 0) {
                    line += ';';
                }
                line += kept[i];
            }
            lines.emplace_back(std::move(line));
        }
        // The date lines follow the rule in the order in which they were stored, EXDATE and RDATE
        // mixed.
        for (Value& e : exdates) {
            lines.push_back(std::move(e));
        }
    }
    const Value* metadata = member(event, "metadata");
    const Value* exceptions =
        metadata != nullptr ? member(*metadata, "recurrence_exceptions") : nullptr;
    // The event's own member is consulted only when metadata lacks the key. A metadata value that
    // is present but null or not a list still takes precedence and adds no lines.
    if (exceptions == nullptr) {
        exceptions = member(event, "recurrence_exceptions");
    }
    if (exceptions != nullptr && exceptions->is_array()) {
        for (const Value& e : *exceptions->if_array()) {
            const std::string* s = e.if_string();
            // Blank entries are skipped; the others are added untrimmed, so each must already be a
            // complete recurrence line.
            if (s != nullptr && !text::trim_unicode_whitespace(*s).empty()) {
                lines.push_back(e);
            }
        }
    }
    return lines.empty() ? Value() : Value(std::move(lines));
}

// Writes one entry per element. emailAddress always has both address and name, with a fallback
// text for a missing one, while type appears only when the role is a text; any role but "optional"
// gives "required". The attendee's status is not written.
Value to_microsoft_attendees(const Value& v) {
    Array out;
    const Array* attendees = v.if_array();
    if (attendees == nullptr) {
        return out;
    }
    for (const Value& a : *attendees) {
        const Value* email = member(a, "email");
        const Value* name = member(a, "name");
        Object address;
        address.set("address", email != nullptr ? *email : Value(""));
        address.set("name", name != nullptr ? *name : Value(""));
        Object g;
        g.set("emailAddress", std::move(address));
        if (const std::string* role = string_member(a, "role")) {
            g.set("type", *role == "optional" ? "optional" : "required");
        }
        out.emplace_back(std::move(g));
    }
    return out;
}

// ---- Contacts -----------------------------------------------------------------------------

// Sets `target` to the trimmed text of the contact's `key` when it is a non-empty text.
bool set_trimmed(Object& out, std::string_view target, const Value& contact, std::string_view key) {
    // The return value tells callers whether anything was written; the list builders use it to
    // skip blank members and to_google_organizations to try a second source.
    if (const auto t = trimmed_nonempty(contact, key)) {
        out.set(std::string(target), *t);
        return true;
    }
    return false;
}

// Wraps one object in the list Google expects for contact fields; an object in which nothing was
// set gives null instead of a list with an empty entry.
Value single(Object o) {
    return o.empty() ? Value() : Value(Array{Value(std::move(o))});
}

Value to_google_contact_names(const Value& c) {
    Object name;
    set_trimmed(name, "givenName", c, "first_name");
    set_trimmed(name, "familyName", c, "last_name");
    set_trimmed(name, "middleName", c, "middle_name");
    return single(std::move(name));
}

// Entries follow the order of `keys`, and equal values are not merged: the same text in email and
// email_secondary is written twice.
Value value_list(const Value& c, std::initializer_list<std::string_view> keys) {
    Array out;
    for (std::string_view key : keys) {
        Object entry;
        if (set_trimmed(entry, "value", c, key)) {
            out.emplace_back(std::move(entry));
        }
    }
    return out.empty() ? Value() : Value(std::move(out));
}

Value typed_value_list(const Value& c,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
    Array out;
    for (const auto& [key, type] : keys) {
        Object entry;
        if (set_trimmed(entry, "value", c, key)) {
            // The type is added only after a value was found, so a blank member never leaves an
            // entry with a type alone.
            entry.set("type", type);
            out.emplace_back(std::move(entry));
        }
    }
    return out.empty() ? Value() : Value(std::move(out));
}

Value to_google_addresses(const Value& c) {
    Object a;
    set_trimmed(a, "streetAddress", c, "address_street");
    set_trimmed(a, "city", c, "address_city");
    set_trimmed(a, "region", c, "address_state");
    set_trimmed(a, "postalCode", c, "address_zip");
    set_trimmed(a, "country", c, "address_country");
    // This test has to come before the type is set; afterwards the object is never empty and a
    // contact without an address would get one holding only "home".
    if (a.empty()) {
        return Value();
    }
    a.set("type", "home");
    return single(std::move(a));
}

Value to_google_organizations(const Value& c) {
    Object o;
    set_trimmed(o, "name", c, "company");
    // job_title wins and title is the fallback; a job_title of white space counts as missing.
    if (!set_trimmed(o, "title", c, "job_title")) {
        set_trimmed(o, "title", c, "title");
    }
    set_trimmed(o, "department", c, "department");
    return single(std::move(o));
}

Value to_google_biographies(const Value& c) {
    const auto notes = trimmed_nonempty(c, "notes");
    if (!notes) {
        return Value();
    }
    Object b;
    b.set("contentType", "TEXT_PLAIN");
    b.set("value", *notes);
    return Array{Value(std::move(b))};
}

// Shared by both birthday transforms. Only numbers count here: unlike an event time, a birthday
// stored as a timestamp text gives nothing.
std::optional<std::int64_t> birthday_seconds(const Value& c) {
    const Value* birthday = member(c, "birthday");
    return birthday != nullptr ? seconds_from_number(*birthday) : std::nullopt;
}

Value to_google_birthday(const Value& c) {
    const auto seconds = birthday_seconds(c);
    if (!seconds) {
        return Value();
    }
    const detail::CivilDate date = utc_date(*seconds);
    Object d;
    d.set("day", date.day);
    d.set("month", date.month);
    // The placeholder year is dropped so that a birthday without a year goes back without one. A
    // stored 0 gives day 1, month 1, year 1970; a date in 1604 gives day and month only. 1604 is a
    // leap year, so 29 February fits.
    if (date.year != kOutboundYearlessBirthdayYear) {
        d.set("year", date.year);
    }
    Object b;
    b.set("date", std::move(d));
    return Array{Value(std::move(b))};
}

// The title wins when it is not blank; otherwise first and last name are joined. " Ann " and "Lee"
// give "Ann Lee", and a single name gets no stray space.
std::optional<std::string> microsoft_display_name(const Value& c) {
    if (const auto title = trimmed_nonempty(c, "title")) {
        return std::string(*title);
    }
    std::string out;
    for (std::string_view key : {"first_name", "last_name"}) {
        if (const auto part = trimmed_nonempty(c, key)) {
            if (!out.empty()) {
                out += ' ';
            }
            out += *part;
        }
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

Value to_microsoft_email_addresses(const Value& c) {
    // Worked out once and attached to both addresses; when the contact has no usable name, the
    // entries carry the address alone.
    const auto display = microsoft_display_name(c);
    Array out;
    for (std::string_view key : {"email", "email_secondary"}) {
        if (const auto address = trimmed_nonempty(c, key)) {
            Object e;
            e.set("address", *address);
            if (display) {
                e.set("name", *display);
            }
            out.emplace_back(std::move(e));
        }
    }
    return out.empty() ? Value() : Value(std::move(out));
}

// Like value_list, but the entries are bare texts, as Graph takes phone numbers.
Value text_list(const Value& c, std::initializer_list<std::string_view> keys) {
    Array out;
    for (std::string_view key : keys) {
        if (const auto t = trimmed_nonempty(c, key)) {
            out.emplace_back(*t);
        }
    }
    return out.empty() ? Value() : Value(std::move(out));
}

// Graph takes a single address object here, so there is no surrounding list and no type.
Value to_microsoft_home_address(const Value& c) {
    Object a;
    set_trimmed(a, "street", c, "address_street");
    set_trimmed(a, "city", c, "address_city");
    set_trimmed(a, "state", c, "address_state");
    set_trimmed(a, "postalCode", c, "address_zip");
    set_trimmed(a, "countryOrRegion", c, "address_country");
    return a.empty() ? Value() : Value(std::move(a));
}

// Writes a full UTC timestamp, so 0 gives "1970-01-01T00:00:00Z". The year is always written, the
// placeholder 1604 included.
Value to_microsoft_birthday(const Value& c) {
    const auto seconds = birthday_seconds(c);
    return seconds ? Value(rfc3339::format_seconds(*seconds)) : Value();
}

// Here, as in the two functions after it, std::nullopt means that the name is not known, while a
// null Value is a valid answer. Keep the two apart when adding a branch.
std::optional<Value> value_transform(std::string_view name, const Value& v) {
    if (name == "to_date_string") {
        return to_date_string(v);
    }
    if (name == "wrap_rrule") {
        return wrap_rrule(v);
    }
    if (name == "busy_status_to_google_transparency") {
        return Value(text_equals(v, "free") ? "transparent" : "opaque");
    }
    if (name == "busy_status_to_microsoft_show_as") {
        // Only these statuses have a counterpart; everything else, including a value that is not a
        // text, ends as "busy".
        for (const auto& [status, show_as] :
             {std::pair{"out_of_office", "oof"}, std::pair{"tentative", "tentative"},
              std::pair{"free", "free"}}) {
            if (text_equals(v, status)) {
                return Value(show_as);
            }
        }
        return Value("busy");
    }
    if (name == "visibility_to_microsoft_sensitivity") {
        // Both words are the same in Graph and pass through unchanged; any other value, such as
        // "public", becomes "normal".
        if (text_equals(v, "confidential") || text_equals(v, "private")) {
            return v;
        }
        return Value("normal");
    }
    if (name == "first_reminder_minutes") {
        return first_reminder_minutes(v);
    }
    if (name == "has_reminders") {
        const Array* a = v.if_array();
        return Value(a != nullptr && !a->empty());
    }
    if (name == "to_google_attendees") {
        return to_google_attendees(v);
    }
    if (name == "to_google_reminders") {
        return to_google_reminders(v);
    }
    if (name == "to_microsoft_attendees") {
        return to_microsoft_attendees(v);
    }
    return std::nullopt;
}

// These transforms need the whole event, because the time members depend on is_all_day and
// timezone as well as on the time itself.
std::optional<Value> event_transform(std::string_view name, const Value& event) {
    if (name == "to_google_event_start") {
        return google_event_time(event, "start_time");
    }
    if (name == "to_google_event_end") {
        return google_event_time(event, "end_time");
    }
    if (name == "to_google_event_reminders") {
        return to_google_event_reminders(event);
    }
    if (name == "to_google_recurrence") {
        return to_google_recurrence(event);
    }
    if (name == "to_microsoft_event_start") {
        return microsoft_event_time(event, "start_time");
    }
    if (name == "to_microsoft_event_end") {
        return microsoft_event_time(event, "end_time");
    }
    return std::nullopt;
}

std::optional<Value> contact_transform(std::string_view name, const Value& c) {
    if (name == "to_google_contact_names") {
        return to_google_contact_names(c);
    }
    if (name == "to_google_nicknames") {
        return value_list(c, {"nickname"});
    }
    if (name == "to_google_email_addresses") {
        return value_list(c, {"email", "email_secondary"});
    }
    if (name == "to_google_phone_numbers") {
        // The order of the pairs is the order of the entries in the result.
        return typed_value_list(c, {{"phone_mobile", "mobile"},
                                    {"phone_work", "work"},
                                    {"phone_home", "home"},
                                    {"phone", "other"},
                                    {"fax", "workFax"}});
    }
    if (name == "to_google_addresses") {
        return to_google_addresses(c);
    }
    if (name == "to_google_organizations") {
        return to_google_organizations(c);
    }
    if (name == "to_google_birthday") {
        return to_google_birthday(c);
    }
    if (name == "to_google_biographies") {
        return to_google_biographies(c);
    }
    if (name == "to_google_contact_urls") {
        return typed_value_list(c, {{"website", "homePage"},
                                    {"linked_in", "linkedin"},
                                    {"twitter", "twitter"},
                                    {"facebook", "facebook"},
                                    {"instagram", "instagram"}});
    }
    if (name == "to_microsoft_display_name") {
        auto display = microsoft_display_name(c);
        return display ? Value(std::move(*display)) : Value();
    }
    if (name == "to_microsoft_email_addresses") {
        return to_microsoft_email_addresses(c);
    }
    if (name == "to_microsoft_business_phones") {
        return text_list(c, {"phone_work", "phone"});
    }
    if (name == "to_microsoft_home_phones") {
        return text_list(c, {"phone_home"});
    }
    if (name == "to_microsoft_home_address") {
        return to_microsoft_home_address(c);
    }
    if (name == "to_microsoft_birthday") {
        return to_microsoft_birthday(c);
    }
    return std::nullopt;
}

}  // namespace

// Offers the name to the three groups in turn and declines it when none answers. The tests look at
// the optional, not at the value inside, so a null result still counts as an answer. No name
// appears in two groups, so their order does not affect the result.
ModuleAnswer try_apply_outbound(std::string_view name, const Value& value) {
    if (auto v = value_transform(name, value)) {
        return std::move(*v);
    }
    if (auto v = event_transform(name, value)) {
        return std::move(*v);
    }
    if (auto v = contact_transform(name, value)) {
        return std::move(*v);
    }
    return std::nullopt;
}

}  // namespace corvanta_core::transform
