#pragma once

// RFC 3339 date-times: parsing to the Unix time line and formatting in UTC.
//
// Accepted: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)", with 't' and 'z' also accepted
// in lower case. The fraction may have any number of digits (at least one); digits past the
// nanosecond are truncated. Days are checked against the month, with leap years. Hours 00-23,
// minutes 00-59, seconds 00-59, offsets up to ±23:59.
//
// Leap seconds: a seconds field of 60 is rejected (Kind::LeapSecond). Unix time has no place
// for it, and clamping would silently turn two instants into one.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace corvanta_core::util::rfc3339 {

struct Rfc3339Error {
    enum class Kind {
        Syntax,      // the text does not have the RFC 3339 shape
        FieldRange,  // a month, day, hour, minute, second or offset out of range
        LeapSecond,  // a seconds field of 60
    };
    Kind kind;
    std::string message;

    // Display text, e.g. "invalid RFC 3339 date-time: day 29 is out of range for 2023-02".
    // The input itself is not quoted (it is outside input of any length).
    [[nodiscard]] std::string display() const { return message; }
};

// An instant: whole seconds since 1970-01-01T00:00:00Z plus nanoseconds in [0, 1e9).
struct UnixTime {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;

    friend constexpr bool operator==(const UnixTime&, const UnixTime&) = default;
    friend constexpr auto operator<=>(const UnixTime&, const UnixTime&) = default;
};

// Parses a date-time to the exact instant it names.
[[nodiscard]] std::expected<UnixTime, Rfc3339Error> parse(std::string_view text);

// Parses to seconds since the epoch (fraction included; a double, so sub-microsecond digits
// of dates far from 1970 may round).
[[nodiscard]] std::expected<double, Rfc3339Error> parse_seconds(std::string_view text);

// Parses to milliseconds since the epoch, rounding toward negative infinity (the millisecond
// that contains the instant).
[[nodiscard]] std::expected<std::int64_t, Rfc3339Error> parse_millis(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC. Instants before 0000-01-01T00:00:00Z or after
// 9999-12-31T23:59:59Z cannot be written with four year digits and are clamped to those ends.
[[nodiscard]] std::string format_seconds(std::int64_t unix_seconds);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC (always three fraction digits), clamped as format_seconds.
[[nodiscard]] std::string format_millis(std::int64_t unix_millis);

}  // namespace corvanta_core::util::rfc3339
