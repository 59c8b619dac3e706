#pragma once

// The transform modules behind the registry, and the small value and calendar helpers they
// share. Internal to the transform area: callers go through `apply` (transform.hpp).
//
// A module answers a name it owns with a result or an error, and declines every other name
// (std::nullopt) so that the registry can offer it to the next module.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "transform/transform.hpp"

namespace corvanta_core::transform {

using corvanta_base::json::Array;
using corvanta_base::json::Object;

using ModuleAnswer = std::optional<std::expected<Value, TransformError>>;

// Parameterised library: "equals", "map_value", "lookup_table", "extract_by_path", "map_array",
// "parse_datetime".
[[nodiscard]] ModuleAnswer try_apply_library(std::string_view name, const Value& value,
                                             std::span<const Value> args);
// Basic transforms: value conversions, list tests, text clean-up, decoding, time conversion and
// the readers of Gmail payloads, Gmail history and Graph attachment lists.
[[nodiscard]] ModuleAnswer try_apply_basic(std::string_view name, const Value& value,
                                           std::span<const Value> args);
// Google-shaped calendar events: recurrence, all-day flag, time zone, attendees, reminders.
[[nodiscard]] ModuleAnswer try_apply_calendar(std::string_view name, const Value& value);
// Google-shaped contacts: typed value lists, birthdays, the first element's member.
[[nodiscard]] ModuleAnswer try_apply_contacts(std::string_view name, const Value& value,
                                              std::span<const Value> args);
// GitHub issues, pull requests and notification threads.
[[nodiscard]] ModuleAnswer try_apply_github(std::string_view name, const Value& value);
// Microsoft Graph reminders, attendees and recurrence patterns.
[[nodiscard]] ModuleAnswer try_apply_microsoft(std::string_view name, const Value& value);
// Local events and contacts written back as Google and Graph payloads.
[[nodiscard]] ModuleAnswer try_apply_outbound(std::string_view name, const Value& value);

// Named parameters of a transform: the members of the first argument when it is an object,
// otherwise one shared empty object.
[[nodiscard]] const Object& params(std::span<const Value> args);

namespace detail {

// The member `key` of `v` when `v` is an object that has it.
[[nodiscard]] const Value* member(const Value& v, std::string_view key);
// The member `key` of `v` when it is a string.
[[nodiscard]] const std::string* string_member(const Value& v, std::string_view key);
// True when `v` is the boolean true.
[[nodiscard]] bool is_true(const Value* v);
// The value as a signed 64-bit integer (integers only, never floats).
[[nodiscard]] std::optional<std::int64_t> as_int64(const Value& v);
// A member that is a string which is not empty after trimming Unicode white space: the trimmed
// text.
[[nodiscard]] std::optional<std::string_view> trimmed_nonempty(const Value& v,
                                                               std::string_view key);
// ASCII case-insensitive equality.
[[nodiscard]] bool iequals_ascii(std::string_view a, std::string_view b);
// Parses an optional sign ("+" always, "-" when `allow_minus`) followed by one or more ASCII
// digits, nothing else, within int64 (or uint64 for `parse_u64`).
[[nodiscard]] std::optional<std::int64_t> parse_i64(std::string_view s);
[[nodiscard]] std::optional<std::uint64_t> parse_u64(std::string_view s);
// Base64 as providers send it: "-" and "_" read as "+" and "/", missing "=" padding added, then
// strict standard decoding. Nullopt when it does not decode.
[[nodiscard]] std::optional<std::string> decode_lenient_base64(std::string_view text);

// ---- Calendar arithmetic (proleptic Gregorian, UTC) ----------------------------------------

// Dates are accepted in the years kMinYear..kMaxYear.
inline constexpr std::int64_t kMinYear = -262144;
inline constexpr std::int64_t kMaxYear = 262143;

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1-12
    unsigned day = 1;    // 1-31
};

// True when the date exists (day within its month, leap years included) and is in range.
[[nodiscard]] bool is_valid_date(std::int64_t year, std::int64_t month, std::int64_t day);
// Days from 1970-01-01 to the date (negative before); the date must be valid.
[[nodiscard]] std::int64_t days_from_civil(const CivilDate& date);
// The date `days` after 1970-01-01.
[[nodiscard]] CivilDate civil_from_days(std::int64_t days);
// True when `seconds` since the epoch falls within the accepted years.
[[nodiscard]] bool in_calendar_range(std::int64_t seconds);
// Floor division by a positive divisor.
[[nodiscard]] std::int64_t floor_div(std::int64_t a, std::int64_t b);
// Strict "YYYY-MM-DD" with a four-digit year.
[[nodiscard]] std::optional<CivilDate> parse_date(std::string_view text);
// "%Y-%m-%d": four digits for the years 0-9999, otherwise a sign and at least four digits.
[[nodiscard]] std::string format_date(const CivilDate& date);

}  // namespace detail

}  // namespace corvanta_core::transform
