#pragma once

// RFC 3339 date-times: parsing to the Unix time line and formatting in UTC.
//
// Accepted: "YYYY-MM-DD" + ("T" | "t" | " ") + "HH:MM:SS" + optional ("." 1*DIGIT) +
// ("Z" | "z" | ("+" | "-") "hh:mm"), and nothing after. The fraction may have any number of
// digits; digits past the nanosecond are ignored. Days are checked against the month, with
// leap years. Hours 00-23, minutes 00-59, seconds 00-60, offsets up to ±23:59.
//
// Leap seconds: a seconds field of 60 is accepted (RFC 3339 allows it) and clamped to the last
// representable instant of second 59 (nanos 999999999, whatever fraction was written), since
// Unix time has no place for it. Whole seconds are therefore those of second 59.
//
// Errors carry the parser's reason as their display text: one of "input is out of range",
// "input contains invalid characters", "premature end of input", "trailing input". The text is
// scanned left to right and the first problem found is reported; a field value out of range is
// reported as soon as the field is read, an impossible day of the month after the whole text
// has been read.

#include "base/error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace corvanta_base::rfc3339 {

enum class Rfc3339ErrorKind {
    OutOfRange,  // "input is out of range": a field or the date is out of range
    Invalid,     // "input contains invalid characters": a byte where another was expected
    TooShort,    // "premature end of input": the text ends before the date-time does
    TooLong,     // "trailing input": text after a complete date-time
};
// The reason text, e.g. "input is out of range".
[[nodiscard]] constexpr corvanta_base::error::Format error_format(Rfc3339ErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct Rfc3339Error : corvanta_base::error::Error<Rfc3339ErrorKind> {};

// An instant: whole seconds since 1970-01-01T00:00:00Z (rounded down) plus nanoseconds in
// [0, 1e9).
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

// Parses to milliseconds since the epoch: whole seconds × 1000 + nanos ÷ 1,000,000 (the
// millisecond that contains the instant).
[[nodiscard]] std::expected<std::int64_t, Rfc3339Error> parse_millis(std::string_view text);

// Formatting writes UTC. Years 0000-9999 have four digits; years outside that range (which
// RFC 3339 cannot express) are written in the ISO 8601 expanded form with a sign and at least
// four digits ("+10000-01-01...", "-0001-12-31..."), never clamped. Callers that need a
// narrower range check it themselves.

// "YYYY-MM-DDTHH:MM:SSZ".
[[nodiscard]] std::string format_seconds(std::int64_t unix_seconds);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" (always three fraction digits).
[[nodiscard]] std::string format_millis(std::int64_t unix_millis);

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00": the offset in digits, and a fraction
// only when the nanos are not zero, in the fewest of 3, 6 or 9 digits that hold it exactly.
// A `time` with nanos outside [0, 1e9) is normalised first.
[[nodiscard]] std::string format_numeric_offset(UnixTime time);

}  // namespace corvanta_base::rfc3339
