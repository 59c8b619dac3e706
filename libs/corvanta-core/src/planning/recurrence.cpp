/*
 * Reads a repeat rule from its text into components, prints it back in one form or in words, and
 * works out the instants of a series. Stepping is done on wall time: an instant becomes local
 * milliseconds in the zone, next_local picks the following day and time there, and the result is
 * turned back into an instant, so a series keeps its clock time when the offset changes. Going
 * from one occurrence to the next runs through next_occurrence, which applies UNTIL; EXDATE is
 * left to the loops that fill a window or roll a series forward, and COUNT to the window loop.
 */
#include "planning/recurrence.hpp"

#include "base/text.hpp"
#include "planning/calendar.hpp"
#include "planning/recurrence_zone.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace corvanta_core::planning {
namespace {

namespace text = corvanta_base::text;
using detail::floor_div;
using detail::kMaxDay;
using detail::kMaxMillis;
using detail::kMinDay;
using detail::kMinMillis;
using detail::kMsPerDay;

// The order is shared: an index into this table also indexes kDayNames and DaySet, and has to
// agree with detail::weekday_index, where Sunday is 6.
constexpr std::array<std::string_view, 7> kDayCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};

// Monday-first index of a day code, or none.
std::optional<int> code_index(std::string_view code) {
    for (int i = 0; i < 7; ++i) {
        if (kDayCodes[static_cast<std::size_t>(i)] == code) {
            return i;
        }
    }
    return std::nullopt;
}

// Sorted Monday first (unknown codes as Monday, stable), repeats removed keeping the first.
std::vector<std::string> normalised_days(const std::vector<std::string>& days) {
    std::vector<std::string> sorted = days;
    // Sorting first brings the days into week order; the loop below then drops repeats, so {"WE",
    // "MO", "WE"} becomes {"MO", "WE"}. The printed form and the weekday comparison in
    // recurrence_human_readable both rely on this order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return code_index(a).value_or(0) < code_index(b).value_or(0);
    });
    std::vector<std::string> out;
    for (auto& d : sorted) {
        if (std::find(out.begin(), out.end(), d) == out.end()) {
            out.push_back(std::move(d));
        }
    }
    return out;
}

// A 32-bit signed decimal: optional sign, digits only, no overflow.
std::optional<std::int32_t> read_int32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // The bound is one above the largest value so that the digits of -2147483648 get through;
        // +2147483648 is refused after the sign is applied. Testing inside the loop also keeps the
        // 64-bit sum from overflowing, however long the text is.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// There is no overflow check, and empty text reads as 0: callers pass slices of two or four
// characters whose length they have already tested. A sign is refused, unlike in read_int32.
std::optional<int> read_digits(std::string_view s) {
    int value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// "YYYYMMDDTHHMMSSZ" (UTC) or "YYYYMMDD" (00:00:00 UTC), inside the calendar range.
std::optional<std::int64_t> read_rule_date(std::string_view s) {
    // The length is settled before any slice is taken, so the fixed positions below exist. A
    // date-time without the final Z is refused, because it would name a local time and not an
    // instant.
    if (s.size() != 8 && !(s.size() == 16 && s[8] == 'T' && s[15] == 'Z')) {
        return std::nullopt;
    }
    auto y = read_digits(s.substr(0, 4));
    auto m = read_digits(s.substr(4, 2));
    auto d = read_digits(s.substr(6, 2));
    if (!y || !m || !d) {
        return std::nullopt;
    }
    auto day = detail::civil_day(*y, *m, *d);
    if (!day) {
        return std::nullopt;
    }
    int hh = 0;
    int mm = 0;
    int ss = 0;
    if (s.size() == 16) {
        auto h = read_digits(s.substr(9, 2));
        auto mi = read_digits(s.substr(11, 2));
        auto se = read_digits(s.substr(13, 2));
        if (!h || !mi || !se || *h > 23 || *mi > 59 || *se > 59) {
            return std::nullopt;
        }
        hh = *h;
        mm = *mi;
        ss = *se;
    }
    // "20250611T080000Z" gives the day's start plus 8 * 3600 = 28800 seconds, or 28,800,000
    // milliseconds.
    return *day * kMsPerDay + (hh * 3600 + mm * 60 + ss) * std::int64_t{1000};
}

std::string format_rule_date(std::int64_t epoch_ms) {
    // An instant outside the calendar range prints as 19700101T000000Z, which keeps the day handed
    // to civil_from_day within range.
    if (epoch_ms < kMinMillis || epoch_ms > kMaxMillis) {
        epoch_ms = 0;
    }
    // Rounding down matters before 1970: -1 ms belongs to day -1 with 86399 seconds, 23:59:59 on
    // 31 December 1969, where plain division would give day 0 and a negative time. Milliseconds
    // are cut off.
    const std::int64_t day = floor_div(epoch_ms, kMsPerDay);
    const std::int64_t secs = (epoch_ms - day * kMsPerDay) / 1000;
    const auto ymd = detail::civil_from_day(day);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02d%02d%02dZ", ymd.year, ymd.month, ymd.day,
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));
    return buf;
}

// ---- Time zones ---------------------------------------------------------------------------

using detail::RecurrenceZone;

// Local time is a count of milliseconds as if the wall clock ran on UTC, so the stepping code can
// split it into day and time of day by dividing by kMsPerDay.
std::int64_t to_local(const RecurrenceZone& zone, std::int64_t epoch_ms) noexcept {
    return zone.to_local(epoch_ms);
}

std::int64_t to_instant(const RecurrenceZone& zone, std::int64_t local_ms) noexcept {
    return zone.to_instant_first_after_gap(local_ms);
}

// ---- Stepping -----------------------------------------------------------------------------

using DaySet = std::array<bool, 7>;

// Unknown codes are passed over, so a list made of nothing else gives an empty set. The stepping
// code then finds no day and reports that there is no next occurrence.
DaySet day_set(const std::vector<std::string>& days) {
    DaySet set{};
    for (const auto& d : days) {
        if (auto i = code_index(d)) {
            set[static_cast<std::size_t>(*i)] = true;
        }
    }
    return set;
}

bool in_set(const DaySet& set, std::int64_t day) {
    return set[static_cast<std::size_t>(detail::weekday_index(day))];
}

// The first week day of `day` for a calendar whose weeks start on `first_weekday`
// (1 = Sunday ... 7 = Saturday).
std::int64_t week_start(std::int64_t day, std::int32_t first_weekday) {
    // Monday-first 0 to 6 is renumbered to Sunday = 1 up to Saturday = 7. With weeks starting on
    // Monday (2), a Wednesday is 4 and goes back 2 days; a Sunday is 1, and 1 - 2 = -1 is brought
    // to 6 days back by the second modulo.
    const int idx = detail::weekday_index(day);
    const std::int64_t calendar_number = idx == 6 ? 1 : idx + 2;
    const std::int64_t back = ((calendar_number - first_weekday) % 7 + 7) % 7;
    return day - back;
}

bool recurrence_day_in_range(std::int64_t day) {
    return day >= kMinDay && day <= kMaxDay;
}

// The next listed weekday of a MONTHLY or YEARLY rule with BYDAY, which gives every such day of
// every n-th month or year counted from the anchor's (from `day`'s without one), at `time`.
std::optional<std::int64_t> next_listed_day_in_period(const RecurrenceComponents& rule,
                                                      std::int64_t day,
                                                      std::optional<std::int64_t> anchor_day,
                                                      std::int64_t time) {
    const bool monthly = rule.frequency == "MONTHLY";
    const std::int64_t n = std::max<std::int64_t>(rule.interval, 1);
    const DaySet set = day_set(rule.byday);
    if (std::find(set.begin(), set.end(), true) == set.end()) {
        return std::nullopt;
    }
    // Periods are numbered as months since year 0 or as years.
    auto period_of = [monthly](std::int64_t d) {
        // One running number lets a step cross the turn of the year without special cases: June
        // 2025 is 2025 * 12 + 5 = 24305, and 24307 turns back into August 2025.
        const auto ymd = detail::civil_from_day(d);
        return monthly ? std::int64_t{ymd.year} * 12 + (ymd.month - 1) : std::int64_t{ymd.year};
    };
    auto first_day_of = [monthly](std::int64_t period) -> std::optional<std::int64_t> {
        const std::int64_t year = monthly ? floor_div(period, 12) : period;
        const std::int64_t month = monthly ? period - year * 12 + 1 : 1;
        if (year < 1 || year > 9999) {
            return std::nullopt;
        }
        return detail::civil_day(static_cast<int>(year), static_cast<int>(month), 1);
    };
    auto at = [time](std::int64_t d) -> std::optional<std::int64_t> {
        if (!recurrence_day_in_range(d)) {
            return std::nullopt;
        }
        return d * kMsPerDay + time;
    };
    const std::int64_t current = period_of(day);
    const std::int64_t base = anchor_day ? period_of(*anchor_day) : current;
    // Whole steps of n periods since the anchor, rounded down so that a day before the anchor is
    // handled too. If steps * n hits the current period exactly, that period belongs to the rule.
    const std::int64_t steps = floor_div(current - base, n);
    if (current - base == steps * n) {
        // The rest of the current period, which is one of the rule's.
        const std::int64_t end = first_day_of(current + 1).value_or(kMaxDay + 1);
        for (std::int64_t d = day + 1; d < end; ++d) {
            if (in_set(set, d)) {
                return at(d);
            }
        }
    }
    // Reached when the current period is not one of the rule's or has no listed day left. Every 2
    // months on Tuesday, anchored in June 2025 and standing on Tuesday 24 June: no Tuesday remains
    // in June, July is skipped, and the answer is 5 August.
    const auto first = first_day_of(base + n * (steps + 1));
    if (!first) {
        return std::nullopt;
    }
    // Every weekday falls in a period's first seven days.
    for (std::int64_t d = *first; d < *first + 7; ++d) {
        if (in_set(set, d)) {
            return at(d);
        }
    }
    return std::nullopt;
}

// The local wall time of the occurrence after the one at local time `local`.
// With an anchor, the occurrence keeps the anchor's wall time, so that a time moved out of a
// daylight-saving gap on one day is not carried on to the next occurrences.
std::optional<std::int64_t> next_local(const RecurrenceComponents& rule, std::int64_t local,
                                       std::optional<std::int64_t> anchor_local,
                                       std::int32_t first_weekday) {
    // An interval of zero or less counts as 1. The reader already ensures this, but a rule can
    // also be filled in by hand, and a step of 0 would never move on.
    const std::int64_t n = std::max<std::int64_t>(rule.interval, 1);
    const std::int64_t day = floor_div(local, kMsPerDay);
    std::optional<std::int64_t> anchor_day;
    std::int64_t time = local - day * kMsPerDay;
    if (anchor_local) {
        anchor_day = floor_div(*anchor_local, kMsPerDay);
        time = *anchor_local - *anchor_day * kMsPerDay;
    }
    auto at = [&](std::int64_t d, std::int64_t t) -> std::optional<std::int64_t> {
        if (!recurrence_day_in_range(d)) {
            return std::nullopt;
        }
        return d * kMsPerDay + t;
    };

    if (rule.frequency == "DAILY") {
        if (rule.byday.empty()) {
            return at(day + n, time);
        }
        // BYDAY keeps the days of the n-day steps that fall on a listed weekday.
        const DaySet set = day_set(rule.byday);
        // Steps of n days repeat their weekdays after at most seven, so seven tries find a listed
        // day or prove there is none. From a Wednesday, every 2 days on Monday is met at k = 6,
        // twelve days on; with n = 7 the weekday never changes, and an unlisted one yields
        // nothing.
        for (std::int64_t k = 1; k <= 7; ++k) {
            if (!recurrence_day_in_range(day + k * n)) {
                return std::nullopt;
            }
            if (in_set(set, day + k * n)) {
                return at(day + k * n, time);
            }
        }
        return std::nullopt;
    }
    if (rule.frequency == "WEEKLY") {
        if (rule.byday.empty()) {
            return at(day + 7 * n, time);
        }
        const DaySet set = day_set(rule.byday);
        std::optional<std::int64_t> next_day;
        // Looks from tomorrow up to the same weekday next week, so a rule with a single day finds
        // itself again at k = 7.
        for (std::int64_t k = 1; k <= 7; ++k) {
            if (in_set(set, day + k)) {
                next_day = day + k;
                break;
            }
        }
        if (!next_day) {
            return std::nullopt;
        }
        if (n < 2) {
            return at(*next_day, time);
        }
        // Without an anchor there is no week to count from, so the next listed day is moved on by
        // n - 1 weeks: from Wednesday, every 2 weeks on Friday gives the Friday nine days ahead.
        if (!anchor_day) {
            return at(*next_day + 7 * (n - 1), time);
        }
        // The week's first day decides which days belong together. Take every 2 weeks on Monday
        // and Sunday, anchored on Monday 2 June 2025: with weeks from Monday, Sunday 8 June is in
        // the anchor's week and is next; with weeks from Sunday, it opens week 1, which is
        // skipped, and the next is Sunday 15 June.
        const std::int64_t start = week_start(*next_day, first_weekday);
        // Both week starts fall on the same weekday, so the difference is a whole multiple of 7
        // and the rounding changes nothing.
        const auto w = static_cast<std::int64_t>(std::llround(
            static_cast<double>(start - week_start(*anchor_day, first_weekday)) / 7.0));
        if (w % n == 0) {
            return at(*next_day, time);
        }
        // Moves to the start of the next week whose number is a multiple of n: with n = 3 and w =
        // 4 that is 3 * 2 - 4 = 2 weeks on, week 6. The scan then begins at the week's first day,
        // since the listed day found above may not be the earliest in that week.
        const std::int64_t base = start + 7 * (n * (w / n + 1) - w);
        for (std::int64_t k = 0; k < 7; ++k) {
            if (in_set(set, base + k)) {
                return at(base + k, time - time % 1000);
            }
        }
        return std::nullopt;
    }
    // This has to come before the plain monthly and yearly step below, which does not look at
    // BYDAY.
    if ((rule.frequency == "MONTHLY" || rule.frequency == "YEARLY") && !rule.byday.empty()) {
        return next_listed_day_in_period(rule, day, anchor_day, time);
    }
    if (rule.frequency == "MONTHLY" || rule.frequency == "YEARLY") {
        // A year is stepped as 12 months, so both frequencies share the shortening of the day at
        // the end of a month.
        const std::int64_t months = rule.frequency == "MONTHLY" ? n : 12 * n;
        const auto ymd = detail::civil_from_day(day);
        // Months count from 0 inside the sum: November 2025 plus 3 is 24310 + 3 = 24313, which
        // splits into year 2026 and month 2.
        const std::int64_t total = std::int64_t{ymd.year} * 12 + (ymd.month - 1) + months;
        const std::int64_t year = floor_div(total, 12);
        const auto month = static_cast<unsigned>(total - year * 12 + 1);
        if (year < 1 || year > 9999) {
            return std::nullopt;
        }
        unsigned wanted = ymd.day;
        // The wanted day comes from the anchor and not from the previous occurrence, which may
        // have been shortened: a series from 31 January goes to 28 February and back to 31 March.
        // Without an anchor it would stay on the 28th.
        if (anchor_day) {
            wanted = detail::civil_from_day(*anchor_day).day;
        }
        const unsigned last = detail::last_day_of_month(static_cast<int>(year), month);
        auto target = detail::civil_day(static_cast<int>(year), static_cast<int>(month),
                                        static_cast<int>(std::min(wanted, last)));
        if (!target) {
            return std::nullopt;
        }
        return at(*target, time);
    }
    return std::nullopt;
}

std::optional<std::int64_t> next_occurrence(const RecurrenceComponents& rule, std::int64_t after_ms,
                                            std::optional<std::int64_t> anchor_ms,
                                            const RecurrenceZone& zone,
                                            std::int32_t first_weekday) {
    const std::int64_t local = to_local(zone, after_ms);
    std::optional<std::int64_t> anchor_local;
    if (anchor_ms) {
        anchor_local = to_local(zone, *anchor_ms);
    }
    auto next = next_local(rule, local, anchor_local, first_weekday);
    if (!next) {
        return std::nullopt;
    }
    const std::int64_t instant = to_instant(zone, *next);
    // UNTIL is inclusive and compared as an instant, after the wall time has been placed in the
    // zone. COUNT and EXDATE are not looked at here.
    if (rule.until_epoch_ms && instant > *rule.until_epoch_ms) {
        return std::nullopt;
    }
    return instant;
}

// EXDATE instants as whole seconds (rounded down), sorted.
std::vector<std::int64_t> excluded_seconds(const RecurrenceComponents& rule) {
    // Dates in rule text carry no milliseconds, so exclusions are matched by whole second; a start
    // at 09:00:00.500 is still removed by an EXDATE of 09:00:00. The order is needed by the binary
    // search in is_excluded.
    std::vector<std::int64_t> out;
    out.reserve(rule.exdates_epoch_ms.size());
    for (std::int64_t ms : rule.exdates_epoch_ms) {
        out.push_back(floor_div(ms, 1000));
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool is_excluded(const std::vector<std::int64_t>& excluded, std::int64_t ms) {
    return std::binary_search(excluded.begin(), excluded.end(), floor_div(ms, 1000));
}

// The part of the text the components are read from: trimmed, without an "RRULE:" prefix. A
// view into `raw`.
std::string_view rule_body(std::string_view raw) {
    std::string_view s = text::trim_unicode_whitespace(raw);
    // The colon must be at position 5, which also guarantees that the five characters compared
    // exist. A colon further on, as in an EXDATE with parameters, is left alone.
    if (auto colon = s.find(':'); colon == 5 && text::ascii_lower(s.substr(0, 5)) == "rrule") {
        s.remove_prefix(colon + 1);
    }
    return s;
}

}  // namespace

std::optional<RecurrenceComponents> parse_recurrence_rule(std::string_view raw) {
    if (text::trim_unicode_whitespace(raw).empty()) {
        return std::nullopt;
    }
    const std::string_view s = rule_body(raw);

    RecurrenceComponents rule;
    bool has_frequency = false;
    // Notes the name of a part that was not taken over in full, once per name. Such a rule can
    // still be stepped, but printing it would lose something the text said.
    auto drop = [&rule](std::string key) {
        if (std::find(rule.dropped_components.begin(), rule.dropped_components.end(), key) ==
            rule.dropped_components.end()) {
            rule.dropped_components.push_back(std::move(key));
        }
    };

    std::size_t pos = 0;
    // The position runs one past the end, so the last piece is read without a closing semicolon,
    // and the loop ends after it. Empty pieces have no "=" and are passed over.
    while (pos <= s.size()) {
        std::size_t end = s.find(';', pos);
        if (end == std::string_view::npos) {
            end = s.size();
        }
        const std::string_view piece = s.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string key = text::ascii_upper(piece.substr(0, eq));
        const std::string_view value = piece.substr(eq + 1);
        if (key == "FREQ") {
            std::string f = text::ascii_upper(value);
            // A frequency outside these four is dropped; unless another FREQ piece is accepted,
            // the whole text then gives no rule.
            if (f == "DAILY" || f == "WEEKLY" || f == "MONTHLY" || f == "YEARLY") {
                rule.frequency = std::move(f);
                has_frequency = true;
            } else {
                drop(key);
            }
        } else if (key == "INTERVAL") {
            // A number that cannot be read leaves the interval as it was. Zero and negative
            // numbers are read here and raised to 1 at the end, without being noted as dropped.
            if (auto v = read_int32(value)) {
                rule.interval = *v;
            } else {
                drop(key);
            }
        } else if (key == "COUNT") {
            rule.count = read_int32(value);
            if (!rule.count) {
                drop(key);
            }
        } else if (key == "UNTIL") {
            rule.until_epoch_ms = read_rule_date(value);
            // A date names a whole day of the series' own zone, which an instant cannot hold:
            // it is stepped as that day's 00:00 UTC, and the text is not to be rewritten.
            if (!rule.until_epoch_ms || value.size() == 8) {
                drop(key);
            }
        } else if (key == "BYDAY") {
            // A later BYDAY replaces an earlier one, while the dates of several EXDATE pieces add
            // up. An item with a position, such as 2TU, is no day code: "MO,2TU" keeps MO and
            // notes BYDAY as dropped.
            rule.byday.clear();
            std::size_t at = 0;
            while (at <= value.size()) {
                std::size_t comma = value.find(',', at);
                if (comma == std::string_view::npos) {
                    comma = value.size();
                }
                const std::string item =
                    text::ascii_upper(text::trim_unicode_whitespace(value.substr(at, comma - at)));
                at = comma + 1;
                if (item.empty()) {
                    continue;
                }
                if (code_index(item)) {
                    rule.byday.push_back(item);
                } else {
                    drop(key);
                }
            }
        } else if (key == "EXDATE") {
            std::string_view list = value;
            // Parameters ahead of the dates end at a colon, as in "EXDATE=VALUE=DATE:20250611";
            // what precedes it is skipped.
            if (auto colon = list.find(':'); colon != std::string_view::npos) {
                list.remove_prefix(colon + 1);
            }
            std::size_t at = 0;
            while (at <= list.size()) {
                std::size_t comma = list.find(',', at);
                if (comma == std::string_view::npos) {
                    comma = list.size();
                }
                const auto item = text::trim_unicode_whitespace(list.substr(at, comma - at));
                at = comma + 1;
                if (auto ms = read_rule_date(item)) {
                    rule.exdates_epoch_ms.push_back(*ms);
                } else {
                    drop(key);
                }
            }
        } else {
            drop(key);
        }
    }
    if (!has_frequency) {
        return std::nullopt;
    }
    rule.byday = normalised_days(rule.byday);
    std::sort(rule.exdates_epoch_ms.begin(), rule.exdates_epoch_ms.end());
    // std::unique removes neighbours, so the sort before it is what makes repeated dates meet.
    rule.exdates_epoch_ms.erase(
        std::unique(rule.exdates_epoch_ms.begin(), rule.exdates_epoch_ms.end()),
        rule.exdates_epoch_ms.end());
    rule.interval = std::max(rule.interval, 1);
    return rule;
}

// Parts come out in a fixed order with days and dates sorted, so rules that differ only in how
// their text was arranged print alike. An interval of 1 is left out, and dropped_components are
// not printed: "FREQ=MONTHLY;BYDAY=2TU" comes back as "FREQ=MONTHLY".
std::string recurrence_rule_to_string(const RecurrenceComponents& rule) {
    std::string out = "FREQ=" + rule.frequency;
    if (rule.interval != 1) {
        out += ";INTERVAL=" + std::to_string(rule.interval);
    }
    if (!rule.byday.empty()) {
        out += ";BYDAY=";
        bool first = true;
        for (const auto& d : normalised_days(rule.byday)) {
            out += first ? "" : ",";
            out += d;
            first = false;
        }
    }
    if (rule.count) {
        out += ";COUNT=" + std::to_string(*rule.count);
    }
    if (rule.until_epoch_ms) {
        out += ";UNTIL=" + format_rule_date(*rule.until_epoch_ms);
    }
    if (!rule.exdates_epoch_ms.empty()) {
        std::vector<std::int64_t> sorted = rule.exdates_epoch_ms;
        std::sort(sorted.begin(), sorted.end());
        out += ";EXDATE=";
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            out += i == 0 ? "" : ",";
            out += format_rule_date(sorted[i]);
        }
    }
    return out;
}

// Describes frequency, interval and days; COUNT, UNTIL and EXDATE do not appear in the words.
// Every 2 weeks with FR gives "Every 2 weeks on Fri", every 2 months with TU gives "Every 2 months
// on every Tue".
std::string recurrence_human_readable(const RecurrenceComponents& rule) {
    auto days = normalised_days(rule.byday);
    const bool one = rule.interval == 1;
    const bool weekly = rule.frequency == "WEEKLY";
    const bool within_period =
        rule.frequency == "DAILY" || rule.frequency == "MONTHLY" || rule.frequency == "YEARLY";
    if (within_period && days.size() == kDayCodes.size()) {
        days.clear();  // every weekday limits nothing
    }
    const auto day_names = [&days] {
        std::string out;
        for (std::size_t i = 0; i < days.size(); ++i) {
            out += i == 0 ? "" : ", ";
            if (auto idx = code_index(days[i])) {
                out += kDayNames[static_cast<std::size_t>(*idx)];
            }
        }
        return out;
    };
    // Listed days every day, week, month or year are the same days as every week.
    if ((weekly || within_period) && one && !days.empty()) {
        if (days == std::vector<std::string>{"MO", "TU", "WE", "TH", "FR"}) {
            return "Every weekday";
        }
        return "Weekly on " + day_names();
    }
    const std::string prefix = one ? "Every" : "Every " + std::to_string(rule.interval);
    if (rule.frequency == "DAILY") {
        return prefix + (one ? " day" : " days") + (days.empty() ? "" : " on " + day_names());
    }
    if (weekly) {
        if (days.empty()) {
            return prefix + (one ? " week" : " weeks");
        }
        // A weekly rule with days and an interval of 1 has already returned above, so the plural
        // holds here.
        return "Every " + std::to_string(rule.interval) + " weeks on " + day_names();
    }
    if (rule.frequency == "MONTHLY") {
        return prefix + (one ? " month" : " months") +
               (days.empty() ? "" : " on every " + day_names());
    }
    if (rule.frequency == "YEARLY") {
        return prefix + (one ? " year" : " years") +
               (days.empty() ? "" : " on every " + day_names());
    }
    return rule.frequency;
}

std::optional<RecurrenceComponents> decrement_recurrence_count(const RecurrenceComponents& rule,
                                                               std::int32_t consumed) {
    if (!rule.count) {
        return rule;
    }
    // Computed in 64 bits, with a negative consumed taken as 0. A count of 5 with 2 consumed
    // leaves 3; with 5 or more consumed the result is empty, which means the series is used up,
    // whereas a rule without COUNT comes back unchanged.
    const std::int64_t left = std::int64_t{*rule.count} - std::max<std::int64_t>(consumed, 0);
    if (left <= 0) {
        return std::nullopt;
    }
    RecurrenceComponents out = rule;
    out.count = static_cast<std::int32_t>(left);
    return out;
}

// Replaces the number inside the given text instead of printing the components, so parts the
// reader drops survive: "RRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=10" with 7 changes only the 10.
std::string recurrence_text_with_count(std::string_view raw, std::int32_t count) {
    const std::string_view body = rule_body(raw);
    // The value the reader takes: that of the last COUNT piece.
    std::optional<std::string_view> value;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        std::size_t end = body.find(';', pos);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view piece = body.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos && text::ascii_upper(piece.substr(0, eq)) == "COUNT") {
            value = piece.substr(eq + 1);
        }
    }
    // Without a COUNT that can be read there is nothing to replace, and the text is returned as it
    // came.
    if (!value || !read_int32(*value)) {
        return std::string(raw);
    }
    // The value is a view into raw, so the pointer difference is its offset there, and the same
    // offset holds in the copy made next.
    const auto at = static_cast<std::size_t>(value->data() - raw.data());
    std::string out(raw);
    out.replace(at, value->size(), std::to_string(count));
    return out;
}

std::optional<std::int64_t> recurrence_next_occurrence(const RecurrenceComponents& rule,
                                                       std::int64_t after_epoch_ms,
                                                       std::optional<std::int64_t> anchor_epoch_ms,
                                                       std::string_view tz_id,
                                                       std::int32_t first_weekday) {
    const RecurrenceZone zone(tz_id);
    // A single step: the result may be an excluded date, and COUNT is not applied.
    return next_occurrence(rule, after_epoch_ms, anchor_epoch_ms, zone, first_weekday);
}

std::vector<std::int64_t> recurrence_occurrences(const RecurrenceComponents& rule,
                                                 std::int64_t dtstart_epoch_ms,
                                                 std::int64_t window_start_ms,
                                                 std::int64_t window_end_ms, std::string_view tz_id,
                                                 std::int32_t first_weekday) {
    std::vector<std::int64_t> out;
    // The window includes its start and excludes its end, so a series starting exactly at the end
    // contributes nothing.
    if (window_start_ms >= window_end_ms ||
        (rule.until_epoch_ms && *rule.until_epoch_ms < window_start_ms) ||
        dtstart_epoch_ms >= window_end_ms) {
        return out;
    }
    const RecurrenceZone zone(tz_id);
    std::optional<std::int64_t> current = dtstart_epoch_ms;
    const bool known_frequency = rule.frequency == "DAILY" || rule.frequency == "WEEKLY" ||
                                 rule.frequency == "MONTHLY" || rule.frequency == "YEARLY";
    // A start on an unlisted weekday is not itself an occurrence: with a start on Wednesday and
    // BYDAY=FR, the series opens on Friday. Without BYDAY the start is the first occurrence.
    if (!rule.byday.empty() && known_frequency) {
        const DaySet set = day_set(rule.byday);
        const std::int64_t local = to_local(zone, dtstart_epoch_ms);
        const std::int64_t day = floor_div(local, kMsPerDay);
        if (!in_set(set, day)) {
            // The rule's first day after the start (in one of the rule's weeks, months or
            // years); past UNTIL there is none.
            current.reset();
            // The start serves as its own anchor here, so intervals are counted from its week,
            // month or year.
            if (auto first = next_local(rule, local, local, first_weekday)) {
                current = to_instant(zone, *first);
                if (rule.until_epoch_ms && *current > *rule.until_epoch_ms) {
                    current.reset();
                }
            }
        }
    }
    const std::vector<std::int64_t> excluded = excluded_seconds(rule);
    std::int64_t remaining = rule.count.value_or(0);
    int steps = 0;
    // Stepping begins at the series start even for a late window, because COUNT has to be counted
    // from there. The step limit bounds the work for a window far ahead, whose later occurrences
    // are then not reached.
    while (current && (!rule.count || remaining > 0) && steps < kMaxRecurrenceSteps &&
           *current < window_end_ms) {
        if (!is_excluded(excluded, *current) && *current >= window_start_ms) {
            out.push_back(*current);
            if (out.size() >= kMaxWindowOccurrences) {
                break;
            }
        }
        // Excluded occurrences and those before the window use up the count too: daily from 1 June
        // with COUNT=3 and 2 June excluded gives 1 and 3 June.
        if (rule.count) {
            if (remaining < 2) {
                break;
            }
            --remaining;
        }
        // The anchor stays the series start and not the moved first day, so skipped weeks and
        // shortened month days are measured from the same place throughout.
        current = next_occurrence(rule, *current, dtstart_epoch_ms, zone, first_weekday);
        ++steps;
    }
    return out;
}

std::optional<RecurrenceRollForward> recurrence_roll_forward(
    const RecurrenceComponents& rule, std::int64_t current_start_ms, std::int64_t past_reference_ms,
    std::int64_t anchor_ms, std::string_view tz_id, std::int32_t first_weekday) {
    const RecurrenceZone zone(tz_id);
    const std::vector<std::int64_t> excluded = excluded_seconds(rule);
    std::int64_t current = current_start_ms;
    for (int step = 1; step <= kMaxRecurrenceSteps; ++step) {
        auto next = next_occurrence(rule, current, anchor_ms, zone, first_weekday);
        if (!next) {
            return std::nullopt;
        }
        current = *next;
        // An occurrence exactly at the reference counts as past. Daily at 09:00 from 1 June with a
        // reference of 4 June 10:00 passes over the 2nd, 3rd and 4th and returns 5 June with step
        // 4: the number includes the occurrences skipped, excluded ones as well. COUNT is not
        // checked here.
        if (is_excluded(excluded, current) || current <= past_reference_ms) {
            continue;
        }
        return RecurrenceRollForward{current, step};
    }
    return std::nullopt;
}

// The planning and public records share a name but are separate types, so the fields are carried
// over one by one. A field added to them has to be added here and in planning_recurrence, or it is
// silently lost on the way.
corvanta_core::RecurrenceComponents public_recurrence(RecurrenceComponents rule) {
    corvanta_core::RecurrenceComponents out;
    out.frequency = std::move(rule.frequency);
    out.interval = rule.interval;
    out.byday = std::move(rule.byday);
    out.count = rule.count;
    out.until_epoch_ms = rule.until_epoch_ms;
    out.exdates_epoch_ms = std::move(rule.exdates_epoch_ms);
    out.dropped_components = std::move(rule.dropped_components);
    return out;
}

// Copies where public_recurrence moves, since the caller keeps its rule.
RecurrenceComponents planning_recurrence(const corvanta_core::RecurrenceComponents& rule) {
    RecurrenceComponents in;
    in.frequency = rule.frequency;
    in.interval = rule.interval;
    in.byday = rule.byday;
    in.count = rule.count;
    in.until_epoch_ms = rule.until_epoch_ms;
    in.exdates_epoch_ms = rule.exdates_epoch_ms;
    in.dropped_components = rule.dropped_components;
    return in;
}

}  // namespace corvanta_core::planning
