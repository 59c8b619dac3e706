/*
 * Composes the digest prompt by appending the date, mail, event and task lines in a fixed order
 * and then the instruction. Times pass through local_time, which turns Unix milliseconds and an
 * offset into a calendar date and clock time with integer arithmetic alone, so no time zone
 * database or locale affects the result. The date line and the event times use the same offset,
 * while task lateness is a plain difference of two instants. Unusable times and offsets are
 * replaced by defaults, so composing has no error result.
 */
#include "ai/daily_digest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace corvanta_core::ai {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int32_t kMaxOffsetSeconds = 86'399;
// The representable calendar: -262144-01-01 to +262143-12-31.
constexpr std::int64_t kMinYear = -262'144;
constexpr std::int64_t kMaxYear = 262'143;

// The text speaks of the data "above", so it has to follow the data lines. The unit test holds its
// own copy, and a change of wording must be made in both places.
constexpr std::string_view kInstruction =
    "Write a friendly two-or-three-sentence morning summary for the user based on the data "
    "above. Lead with what needs attention first. Be specific (mention counts and at most one or "
    "two concrete items by name), warm but not chatty. Say each count with what it counts (\"3 "
    "unread messages\", \"2 overdue tasks\"), and mention the overdue tasks whenever there are "
    "any. Don't address the user by name. Don't "
    "list bullet points or use markdown. If there's nothing notable, say so in one sentence "
    "(\"Looks like a quiet morning ahead.\").";

// Indexed by LocalTime::weekday, so Sunday must stay first. kMonths is indexed by month - 1.
constexpr std::array<std::string_view, 7> kWeekdays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths{"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};

// Rounds down, where the built-in division rounds toward zero. Times before 1970 need this: -1 ms
// must fall in second -1, not in second 0. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

struct Civil {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

// Proleptic Gregorian date of a day count from 1970-01-01.
Civil civil_from_days(std::int64_t z) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day is the last day of the
    // year, so month lengths need no special case. Day 0 of 1970 becomes 719468, which is era 4,
    // day 135080 of the era, year 369 and day 306 of that year; month index 10 is January, and the
    // result is 1970-01-01.
    z += 719'468;
    // An era is 400 years, or 146097 days, after which the calendar repeats. Flooring keeps the
    // day of the era within 0..146096 for dates before year 0 too.
    const std::int64_t era = floor_div(z, 146'097);
    const auto doe = static_cast<std::uint64_t>(z - era * 146'097);
    // Takes out the leap days gathered so far, so that dividing by 365 gives the year of the era,
    // 0..399.
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index with 0 for March and 11 for February. The 153 is the number of days in five
    // months from March on, which alternate 31 and 30.
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year that began before, so they get one year
    // more.
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// The inverse of civil_from_days, with the same March-based year. It does not check its arguments,
// so month and day must form a real date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(y, 400);
    const auto yoe = static_cast<std::uint64_t>(y - era * 400);
    const std::uint64_t mp = m > 2 ? m - 3 : m + 9;
    const std::uint64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

struct LocalTime {
    Civil date;
    unsigned weekday;  // 0 = Sunday
    unsigned hour;
    unsigned minute;
};

// An unusable offset counts as 0 and a time outside the calendar as 1970-01-01 00:00 UTC. The
// offset is added after that replacement, so INT64_MIN with -3600 gives December 31, 1969.
LocalTime local_time(std::int64_t ms, std::int32_t offset_seconds) {
    static const std::int64_t min_seconds = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
    static const std::int64_t max_seconds =
        (days_from_civil(kMaxYear, 12, 31) + 1) * kSecondsPerDay - 1;
    if (offset_seconds < -kMaxOffsetSeconds || offset_seconds > kMaxOffsetSeconds) {
        offset_seconds = 0;
    }
    std::int64_t seconds = floor_div(ms, 1000);
    if (seconds < min_seconds || seconds > max_seconds) {
        seconds = 0;
    }
    seconds += offset_seconds;
    // For 2024-05-15 02:00 UTC at -14400 the local second is 1715724000: day 19857 with 79200
    // seconds left, so 22:00 on May 14. Flooring keeps the remainder within 0..86399 before 1970
    // as well.
    const std::int64_t days = floor_div(seconds, kSecondsPerDay);
    const std::int64_t second_of_day = seconds - days * kSecondsPerDay;
    LocalTime out{};
    out.date = civil_from_days(days);
    // The remainder of a negative number is negative or zero in C++, so 7 is added and the
    // remainder taken again. Day -5 gives -1, then 6, a Saturday.
    out.weekday = static_cast<unsigned>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    out.hour = static_cast<unsigned>(second_of_day / 3600);
    out.minute = static_cast<unsigned>(second_of_day % 3600 / 60);
    return out;
}

// "%Y": at least four digits, a sign for negative years and for years above 9999.
std::string format_year(std::int64_t year) {
    if (year < 0) {
        return fmt::format("-{:04}", -year);
    }
    if (year > 9999) {
        return fmt::format("+{}", year);
    }
    return fmt::format("{:04}", year);
}

// "%A, %B %-d, %Y".
std::string format_date(const LocalTime& t) {
    return fmt::format("{}, {} {}, {}", kWeekdays[t.weekday], kMonths[t.date.month - 1], t.date.day,
                       format_year(t.date.year));
}

// "%-I:%M %p".
std::string format_time(const LocalTime& t) {
    // Hours 0 and 12 both show as 12; AM or PM tells them apart.
    const unsigned hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return fmt::format("{}:{:02} {}", hour12, t.minute, t.hour < 12 ? "AM" : "PM");
}

// Counts full spans of 24 hours, not calendar dates: 47 hours is "yesterday" and 48 hours is "2
// days ago". An end at or after now is handled first, since the unsigned difference below would
// wrap around.
std::string lateness(std::int64_t now_ms, std::int64_t end_ms) {
    if (end_ms >= now_ms) {
        return "earlier today";
    }
    // now_ms > end_ms: the difference fits an unsigned 64-bit integer.
    const std::uint64_t diff =
        static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(end_ms);
    const std::uint64_t days = diff / static_cast<std::uint64_t>(kMsPerDay);
    if (days == 0) {
        return "earlier today";
    }
    if (days == 1) {
        return "yesterday";
    }
    return fmt::format("{} days ago", days);
}

}  // namespace

std::string compose_daily_digest_prompt(const DigestContext& c) {
    std::string out = "Today is " + format_date(local_time(c.now_ms, c.utc_offset_seconds)) + ".\n";

    // The count is of the unread messages only: the model is told so, as it reads a bare count
    // as the size of the inbox.
    if (c.unread_count == 0) {
        // A count of zero decides the line, even when subjects are given.
        out.append("Unread mail: none.");
    } else if (c.recent_unread_subjects.empty()) {
        out.append(fmt::format("Unread mail: {} unread message{} (not the inbox's total).",
                               c.unread_count, c.unread_count == 1 ? "" : "s"));
    } else {
        out.append(fmt::format(
            "Unread mail: {} unread message{} (not the inbox's total). Recent unread subjects: ",
            c.unread_count, c.unread_count == 1 ? "" : "s"));
        // The count in the line stays the full one; only the list of subjects is cut to three, in
        // the order given.
        const std::size_t shown = std::min<std::size_t>(3, c.recent_unread_subjects.size());
        for (std::size_t i = 0; i < shown; ++i) {
            if (i > 0) {
                out.append(", ");
            }
            out.append(c.recent_unread_subjects[i]);
        }
        out.push_back('.');
    }
    out.push_back('\n');

    if (c.events_today.empty()) {
        out.append("Events today: none.");
    } else {
        out.append(fmt::format("Events today ({}): ", c.events_today.size()));
        for (std::size_t i = 0; i < c.events_today.size(); ++i) {
            const DigestEvent& e = c.events_today[i];
            if (i > 0) {
                out.append("; ");
            }
            // An all-day event has no clock time to show, so its start_ms is not read.
            out.append(e.is_all_day ? std::string("all day")
                                    : format_time(local_time(e.start_ms, c.utc_offset_seconds)));
            out.append(" \u2014 ");
            out.append(e.title);
        }
        out.push_back('.');
    }
    out.push_back('\n');

    if (c.overdue_tasks.empty()) {
        out.append("Overdue tasks: none.");
    } else {
        const auto listed = static_cast<std::int64_t>(c.overdue_tasks.size());
        // The larger value wins, so the stated count is never below the number of tasks listed and
        // `count - listed` cannot be negative.
        const std::int64_t count = std::max(c.overdue_count, listed);
        out.append(fmt::format("Overdue tasks ({}): ", count));
        for (std::size_t i = 0; i < c.overdue_tasks.size(); ++i) {
            const DigestTask& t = c.overdue_tasks[i];
            if (i > 0) {
                out.append("; ");
            }
            out.append(t.title).append(" (").append(lateness(c.now_ms, t.end_ms)).append(")");
        }
        if (count > listed) {
            // The model is told the real count, and that the list is a part of it.
            out.append(fmt::format("; and {} more", count - listed));
        }
        out.push_back('.');
    }

    // The first newline ends the task line and the second makes the blank line before the
    // instruction.
    out.append("\n\n");
    out.append(kInstruction);
    return out;
}

}  // namespace corvanta_core::ai
