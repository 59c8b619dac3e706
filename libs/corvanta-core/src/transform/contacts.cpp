// Google-shaped contacts into provider-neutral values: the preferred member of a typed value
// list, a birthday as seconds since the epoch, and a member of a list's first element.

#include <algorithm>
#include <array>

#include "transform/modules.hpp"

namespace corvanta_core::transform {

using detail::member;
using detail::string_member;

namespace {

// Birthdays stored without a year carry this one; it is a leap year, so 29 February fits.
constexpr std::int64_t kYearlessBirthdayYear = 1604;

// Reads the first list entry and ignores the rest. Each failed step gives null rather than an
// error: an empty list, no "date", a month or day that is missing or does not convert, or a day
// that is not in the calendar.
Value parse_birthday_to_epoch(const Value& v) {
    const Array* list = v.if_array();
    if (list == nullptr || list->empty()) {
        return Value();
    }
    const Value* date = member(list->front(), "date");
    if (date == nullptr) {
        return Value();
    }
    const Value* month = member(*date, "month");
    const Value* day = member(*date, "day");
    const auto m = month != nullptr ? detail::as_int64(*month) : std::nullopt;
    const auto d = day != nullptr ? detail::as_int64(*day) : std::nullopt;
    // Negatives must be turned away before the casts to unsigned below, which would make
    // 4294967295 out of -1.
    if (!m || !d || *m < 0 || *d < 0) {
        return Value();
    }
    std::int64_t year = kYearlessBirthdayYear;
    // A year that is absent or does not convert leaves 1604 in place, so the entry counts as
    // yearless instead of failing.
    if (const Value* y = member(*date, "year")) {
        if (const auto given = detail::as_int64(*y)) {
            year = *given;
        }
    }
    // A year outside the calendar's range is no valid date (never wrapped into another year).
    if (!detail::is_valid_date(year, *m, *d)) {
        return Value();
    }
    const detail::CivilDate civil{year, static_cast<unsigned>(*m), static_cast<unsigned>(*d)};
    // Midnight at the start of that day. 29 February 1604 lies 133620 days before 1970-01-01,
    // which gives -133620 * 86400 = -11544768000.
    return Value(detail::days_from_civil(civil) * 86400);
}

// The first argument names the member and later ones are ignored. The member comes back with
// whatever type it has, and null stands for both a bad argument and a member that is not there.
Value first_object_field(const Value& v, std::span<const Value> args) {
    const Array* list = v.if_array();
    if (args.empty() || !args.front().is_string() || list == nullptr || list->empty()) {
        return Value();
    }
    const Value* found = member(list->front(), *args.front().if_string());
    return found != nullptr ? *found : Value();
}

// Consulted for the "_untyped" selector alone, with exact case: an entry of type "other" is not
// listed, so it counts as untyped.
constexpr std::array<std::string_view, 10> kKnownTypes = {
    "home",    "work",     "mobile",   "workFax",  "homeFax",
    "twitter", "homePage", "linkedin", "facebook", "instagram"};

std::optional<std::string_view> trimmed_value(const Value& element) {
    return detail::trimmed_nonempty(element, "value");
}

Value pick_typed_value(const Value& v, std::span<const Value> args) {
    const Array* list = v.if_array();
    if (list == nullptr) {
        return Value();
    }
    // No argument, or one that is not a string, acts like "*": the first entry with a non-blank
    // value wins, whatever its type.
    const std::string* selector = !args.empty() ? args.front().if_string() : nullptr;
    if (selector == nullptr || *selector == "*") {
        for (const Value& e : *list) {
            if (const auto t = trimmed_value(e)) {
                return Value(*t);
            }
        }
        return Value();
    }
    // A position counted from zero, so "#1" is the second entry. A blank value there gives null;
    // no other entry is tried.
    if (selector->starts_with('#')) {
        const std::string_view digits = std::string_view(*selector).substr(1);
        const auto index = detail::parse_u64(digits);
        // Compared as 64 bits before the cast, so a huge index cannot be cut down to a valid one.
        if (!index || *index >= list->size()) {
            return Value();
        }
        const auto t = trimmed_value((*list)[static_cast<std::size_t>(*index)]);
        return t ? Value(*t) : Value();
    }
    for (const Value& e : *list) {
        const std::string* type = string_member(e, "type");
        bool matches = false;
        if (*selector == "_untyped") {
            matches = type == nullptr ||
                      std::find(kKnownTypes.begin(), kKnownTypes.end(), *type) == kKnownTypes.end();
        } else {
            matches = type != nullptr && *type == *selector;
        }
        // A matching entry with a blank value does not end the search; a later match can still
        // supply the result.
        if (matches) {
            if (const auto t = trimmed_value(e)) {
                return Value(*t);
            }
        }
    }
    return Value();
}

}  // namespace

ModuleAnswer try_apply_contacts(std::string_view name, const Value& value,
                                std::span<const Value> args) {
    if (name == "pick_typed_value") {
        return pick_typed_value(value, args);
    }
    if (name == "parse_birthday_to_epoch") {
        return parse_birthday_to_epoch(value);
    }
    if (name == "first_object_field") {
        return first_object_field(value, args);
    }
    // No answer means the name belongs to another module, unlike a null Value, which is a finished
    // result.
    return std::nullopt;
}

}  // namespace corvanta_core::transform
