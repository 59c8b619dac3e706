/*
 * Expands the text of a provider's recurrence rule into the event starts that fall in a time
 * window, or gives an error saying what cannot be read or is not supported. The text is first
 * parsed into a Rule, whose listed dates in foreign zones are then turned into instants. An
 * Expander built from that Rule and the series' start walks numbered periods (years, months, weeks
 * or days) and yields wall times. Only the closing loop turns those into instants, so a 09:00
 * event stays at 09:00 when the clocks change. COUNT, UNTIL, exclusions and the window are applied
 * there too, and nothing is kept between calls.
 */
#include "planning/recurrence_rfc.hpp"

#include "base/text.hpp"
#include "planning/calendar.hpp"
#include "planning/recurrence.hpp"
#include "planning/recurrence_zone.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace corvanta_core::planning {
// Apart from the helpers of the application's own rules, which share translation units with these.
namespace text_rule {
namespace {

namespace text = corvanta_base::text;
using detail::floor_div;
using detail::kMaxDay;
using detail::kMinDay;
using detail::kMsPerDay;

// The position in this table is the weekday number used throughout, so the order must stay Monday
// first to agree with detail::weekday_index.
constexpr std::array<std::string_view, 7> kDayCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

enum class Frequency { Yearly, Monthly, Weekly, Daily };

// A positive nth counts from the front of the month or year and a negative one from its back: {4,
// -1} is the last Friday.
struct NthDay {
    int weekday = 0;  // Monday 0 .. Sunday 6
    int nth = 0;      // -53 .. 53, not 0
};

// A bound that ends the series: an instant, a floating wall time or a date (inclusive).
struct Until {
    // The kind decides the unit of `value`, so two bounds can be compared only after looking at
    // it.
    enum class Kind { Instant, Wall, Date } kind = Kind::Instant;
    std::int64_t value = 0;  // epoch ms, wall ms or day number
};

// A date of an EXDATE or RDATE piece, and the zone its TZID names (empty: none).
struct Listed {
    Until at;
    std::string zone;
};

// An empty BY list means that the part was not given and restricts nothing. Lists are kept in the
// order of the text, not sorted.
struct Rule {
    Frequency frequency = Frequency::Daily;
    // False for a series of listed dates alone (RDATE pieces and no FREQ).
    bool steps = true;
    std::int64_t interval = 1;
    std::optional<std::int64_t> count;
    std::optional<Until> until;
    // Numbered like kDayCodes, so a rule without WKST has weeks that start on Monday.
    int wkst = 0;
    std::vector<int> by_month, by_month_day, by_year_day, by_week_no, by_hour, by_minute, by_second,
        by_set_pos;
    std::vector<int> by_weekday;  // plain codes
    std::vector<NthDay> by_nth_weekday;
    std::vector<Listed> exdates;
    std::vector<Listed> rdates;
};

RecurrenceTextError error(RecurrenceTextErrorKind kind, std::string message) {
    RecurrenceTextError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

// Matches upper case only; callers raise the text to upper case first.
std::optional<int> day_code(std::string_view code) {
    for (int i = 0; i < 7; ++i) {
        if (kDayCodes[static_cast<std::size_t>(i)] == code) {
            return i;
        }
    }
    return std::nullopt;
}

// An optionally signed decimal of at most nine digits.
std::optional<std::int64_t> read_number(std::string_view s, bool allow_sign) {
    bool negative = false;
    if (allow_sign && !s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Nine digits stay below 1,000,000,000, which lets callers cast the result to int without
    // loss. A lone sign is empty by now and is refused.
    if (s.empty() || s.size() > 9) {
        return std::nullopt;
    }
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// Gives at least one item: an empty text yields one empty view, and "a,,b" yields an empty middle
// one. The views point into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // The test is <= so that a separator at the very end still yields a last empty item.
    while (at <= s.size()) {
        std::size_t end = s.find(sep, at);
        if (end == std::string_view::npos) {
            end = s.size();
        }
        out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A comma list of numbers in [low, high], or with `signed_values` in [-high, -low] or [low,
// high] (zero never).
std::optional<std::vector<int>> read_list(std::string_view value, int low, int high,
                                          bool signed_values) {
    std::vector<int> out;
    // An empty item fails in read_number, so "BYHOUR=" and "BYHOUR=9," are both refused rather
    // than read as no restriction.
    for (std::string_view item : split(value, ',')) {
        auto v = read_number(item, signed_values);
        if (!v) {
            return std::nullopt;
        }
        // The range is checked on the size without the sign: with 1 to 31 signed, -31 passes and
        // -32 fails.
        const std::int64_t magnitude = *v < 0 ? -*v : *v;
        if ((*v < 0 && !signed_values) || magnitude < low || magnitude > high ||
            (signed_values && *v == 0)) {
            return std::nullopt;
        }
        // Repeats are dropped because each entry yields its own occurrence: BYHOUR=9,9 would
        // otherwise give 09:00 twice and use up COUNT twice as fast.
        if (std::find(out.begin(), out.end(), static_cast<int>(*v)) == out.end()) {
            out.push_back(static_cast<int>(*v));
        }
    }
    return out;
}

// "YYYYMMDD", "YYYYMMDDTHHMMSS" (floating) or "YYYYMMDDTHHMMSSZ".
std::optional<Until> read_date(std::string_view s) {
    // The length alone tells the three forms apart, and it also keeps the fixed offsets below
    // inside the text.
    if (s.size() != 8 && s.size() != 15 && s.size() != 16) {
        return std::nullopt;
    }
    auto digits = [&](std::size_t at, std::size_t n) {
        return read_number(s.substr(at, n), false);
    };
    auto y = digits(0, 4);
    auto m = digits(4, 2);
    auto d = digits(6, 2);
    if (!y || !m || !d) {
        return std::nullopt;
    }
    auto day = detail::civil_day(*y, *m, *d);
    if (!day) {
        return std::nullopt;
    }
    if (s.size() == 8) {
        return Until{Until::Kind::Date, *day};
    }
    if (s[8] != 'T' || (s.size() == 16 && s[15] != 'Z')) {
        return std::nullopt;
    }
    auto h = digits(9, 2);
    auto mi = digits(11, 2);
    auto se = digits(13, 2);
    // Second 60, a leap second, is accepted here and counted as 59 below, so 235960 stays on its
    // own day instead of becoming the next midnight.
    if (!h || !mi || !se || *h > 23 || *mi > 59 || *se > 60) {
        return std::nullopt;
    }
    const std::int64_t ms =
        *day * kMsPerDay + (*h * 3600 + *mi * 60 + std::min<std::int64_t>(*se, 59)) * 1000;
    // The arithmetic is the same for both forms; only the trailing Z makes the number an instant
    // instead of a time on the wall of some zone.
    return Until{s.size() == 16 ? Until::Kind::Instant : Until::Kind::Wall, ms};
}

// The dates of an EXDATE or RDATE piece, "[parameters:]dates": the dates after the last ":",
// comma-separated (a PERIOD counts by its start); of the parameters, separated by ",", only
// TZID is read (a quoted value without its quotes). Empty items are skipped; false when an item
// is not a date.
bool read_listed(std::string_view value, std::vector<Listed>& into) {
    std::string zone;
    std::string_view items = value;
    // Without a colon the whole value is dates. With "TZID=Europe/Paris:20240105T090000" the part
    // before it is the parameters and the part after it the dates.
    if (const std::size_t colon = items.rfind(':'); colon != std::string_view::npos) {
        const std::string_view params = items.substr(0, colon);
        items.remove_prefix(colon + 1);
        // The upper-case copy serves only to find the name. ASCII case changes keep the length, so
        // its offsets hold in `params`, from which the zone name is cut with its case intact.
        const std::string upper = text::ascii_upper(params);
        for (std::size_t at = upper.find("TZID="); at != std::string::npos;
             at = upper.find("TZID=", at + 1)) {
            // The match must open a parameter, so the tail of a longer name such as X-TZID= is
            // passed over.
            if (at != 0 && params[at - 1] != ',') {
                continue;
            }
            std::string_view id = params.substr(at + 5);
            if (!id.empty() && id.front() == '"') {
                // The closing quote is looked for from the second character; when there is none,
                // the rest of the parameters is taken as the name.
                id = id.substr(1, id.find('"', 1) == std::string_view::npos ? std::string_view::npos
                                                                            : id.find('"', 1) - 1);
            } else {
                id = id.substr(0, id.find(','));
            }
            zone = std::string(id);
            break;
        }
    }
    for (std::string_view item : split(items, ',')) {
        item = text::trim_unicode_whitespace(item);
        if (item.empty()) {
            continue;
        }
        // Cuts a PERIOD down to its start; an item without a slash stays whole.
        item = item.substr(0, item.find('/'));
        auto d = read_date(item);
        if (!d) {
            return false;
        }
        // The zone is kept for floating times alone. Dates and instants carry none, so
        // place_listed leaves them as they are.
        into.push_back({*d, d->kind == Until::Kind::Wall ? zone : std::string()});
    }
    return true;
}

// Strips surrounding white space and one leading "RRULE:" in any case. The position alone would
// not do, since "RDATE:" has its colon at 5 as well.
std::string_view rule_body(std::string_view raw) {
    std::string_view s = text::trim_unicode_whitespace(raw);
    if (auto colon = s.find(':'); colon == 5 && text::ascii_lower(s.substr(0, 5)) == "rrule") {
        s.remove_prefix(colon + 1);
    }
    return s;
}

// Reads the parts in any order and then checks how they combine. A part given twice takes its last
// value, except EXDATE and RDATE, whose dates add up over all their pieces.
std::expected<Rule, RecurrenceTextError> read_rule(std::string_view raw) {
    using Kind = RecurrenceTextErrorKind;
    const std::string_view body = rule_body(raw);
    Rule rule;
    bool has_frequency = false;
    bool has_by_day = false;
    // Whether a part other than the listed dates was given.
    bool rule_parts = false;
    for (std::string_view piece : split(body, ';')) {
        // Lets a trailing or doubled ";" pass.
        if (piece.empty()) {
            continue;
        }
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            return std::unexpected(
                error(Kind::Unreadable, "\"" + std::string(piece) + "\" has no value"));
        }
        const std::string key = text::ascii_upper(piece.substr(0, eq));
        const std::string_view value = piece.substr(eq + 1);
        // Remembers whether anything describes a stepping rule. Once such a part appears, FREQ is
        // required, even when there are RDATEs as well.
        rule_parts = rule_parts || (key != "EXDATE" && key != "RDATE" && !key.starts_with("X-"));
        auto bad = [&] {
            return std::unexpected(
                error(Kind::Unreadable, key + "=" + std::string(value) + " is not a valid value"));
        };
        // Fills the target only when the whole list is valid, replacing what an earlier piece with
        // the same key put there.
        auto list = [&](std::vector<int>& into, int low, int high, bool signed_values) {
            auto v = read_list(value, low, high, signed_values);
            if (v) {
                into = std::move(*v);
            }
            return v.has_value();
        };
        if (key == "FREQ") {
            const std::string f = text::ascii_upper(value);
            if (f == "YEARLY") {
                rule.frequency = Frequency::Yearly;
            } else if (f == "MONTHLY") {
                rule.frequency = Frequency::Monthly;
            } else if (f == "WEEKLY") {
                rule.frequency = Frequency::Weekly;
            } else if (f == "DAILY") {
                rule.frequency = Frequency::Daily;
            } else if (f == "HOURLY" || f == "MINUTELY" || f == "SECONDLY") {
                return std::unexpected(
                    error(Kind::Unsupported, "FREQ=" + f + " repeats within a day"));
            } else {
                return bad();
            }
            has_frequency = true;
        } else if (key == "INTERVAL") {
            auto v = read_number(value, false);
            // At least 1, because Expander::period_near divides by the interval.
            if (!v || *v < 1) {
                return bad();
            }
            rule.interval = *v;
        } else if (key == "COUNT") {
            auto v = read_number(value, false);
            // COUNT=0 is refused, so whenever a count is present at least one occurrence remains
            // when the expansion starts.
            if (!v || *v < 1) {
                return bad();
            }
            rule.count = *v;
        } else if (key == "UNTIL") {
            rule.until = read_date(value);
            if (!rule.until) {
                return bad();
            }
        } else if (key == "WKST") {
            auto d = day_code(text::ascii_upper(value));
            if (!d) {
                return bad();
            }
            rule.wkst = *d;
        } else if (key == "BYSECOND") {
            if (!list(rule.by_second, 0, 59, false)) {
                return bad();
            }
        } else if (key == "BYMINUTE") {
            if (!list(rule.by_minute, 0, 59, false)) {
                return bad();
            }
        } else if (key == "BYHOUR") {
            if (!list(rule.by_hour, 0, 23, false)) {
                return bad();
            }
        } else if (key == "BYMONTHDAY") {
            if (!list(rule.by_month_day, 1, 31, true)) {
                return bad();
            }
        } else if (key == "BYYEARDAY") {
            if (!list(rule.by_year_day, 1, 366, true)) {
                return bad();
            }
        } else if (key == "BYWEEKNO") {
            if (!list(rule.by_week_no, 1, 53, true)) {
                return bad();
            }
        } else if (key == "BYMONTH") {
            if (!list(rule.by_month, 1, 12, false)) {
                return bad();
            }
        } else if (key == "BYSETPOS") {
            if (!list(rule.by_set_pos, 1, 366, true)) {
                return bad();
            }
        } else if (key == "BYDAY") {
            // A second BYDAY replaces the first, so both lists that it fills must be emptied
            // together.
            rule.by_weekday.clear();
            rule.by_nth_weekday.clear();
            has_by_day = true;
            for (std::string_view item : split(value, ',')) {
                const std::string upper = text::ascii_upper(text::trim_unicode_whitespace(item));
                if (upper.size() < 2) {
                    return bad();
                }
                // The last two letters are the day and whatever precedes them is the position:
                // "-1FR" splits into -1 and Friday, and "MO" has no position.
                auto d = day_code(std::string_view(upper).substr(upper.size() - 2));
                if (!d) {
                    return bad();
                }
                const std::string_view ordinal =
                    std::string_view(upper).substr(0, upper.size() - 2);
                if (ordinal.empty()) {
                    rule.by_weekday.push_back(*d);
                    continue;
                }
                auto n = read_number(ordinal, true);
                // Three characters are enough for a sign and two digits, so a padded position such
                // as "0001" is refused even though its value is in range.
                if (!n || *n == 0 || *n > 53 || *n < -53 || ordinal.size() > 3) {
                    return bad();
                }
                rule.by_nth_weekday.push_back({*d, static_cast<int>(*n)});
            }
        } else if (key == "EXDATE") {
            if (!read_listed(value, rule.exdates)) {
                return bad();
            }
        } else if (key == "RDATE") {
            if (!read_listed(value, rule.rdates)) {
                return bad();
            }
        } else if (key == "RSCALE" || key == "SKIP") {
            // Refused whatever the value is, because the day arithmetic here knows one calendar
            // only.
            return std::unexpected(error(Kind::Unsupported, key + " asks for another calendar"));
        } else if (!key.starts_with("X-")) {
            return std::unexpected(error(Kind::Unreadable, key + " is not a rule part"));
        }
    }
    // EXDATEs and X- parts do not prevent this reading, but without any RDATE there is no series,
    // and the missing FREQ is reported below.
    if (!has_frequency && !rule_parts && !rule.rdates.empty()) {
        // The provider's dates alone, without a rule that steps.
        rule.steps = false;
        return rule;
    }
    if (!has_frequency) {
        return std::unexpected(error(Kind::Unreadable, "the rule has no FREQ"));
    }
    if (has_by_day && rule.by_weekday.empty() && rule.by_nth_weekday.empty()) {
        return std::unexpected(error(Kind::Unreadable, "BYDAY is empty"));
    }
    // Combinations the standard rules out.
    const Frequency f = rule.frequency;
    // These checks wait until all pieces are read, since FREQ may come after the parts it has to
    // agree with. They give Unsupported, apart from text that cannot be read at all.
    if (!rule.by_week_no.empty() && f != Frequency::Yearly) {
        return std::unexpected(error(Kind::Unsupported, "BYWEEKNO belongs to yearly rules"));
    }
    if (!rule.by_year_day.empty() &&
        (f == Frequency::Monthly || f == Frequency::Weekly || f == Frequency::Daily)) {
        return std::unexpected(error(Kind::Unsupported, "BYYEARDAY belongs to yearly rules"));
    }
    if (!rule.by_month_day.empty() && f == Frequency::Weekly) {
        return std::unexpected(error(Kind::Unsupported, "BYMONTHDAY does not go with WEEKLY"));
    }
    if (!rule.by_nth_weekday.empty() && (f == Frequency::Weekly || f == Frequency::Daily ||
                                         (f == Frequency::Yearly && !rule.by_week_no.empty()))) {
        return std::unexpected(
            error(Kind::Unsupported, "BYDAY with a position needs a monthly or yearly rule"));
    }
    // Positions choose among the occurrences that other BY parts produce in a period, so at least
    // one such part has to be there.
    if (!rule.by_set_pos.empty() && rule.by_month.empty() && rule.by_week_no.empty() &&
        rule.by_year_day.empty() && rule.by_month_day.empty() && rule.by_weekday.empty() &&
        rule.by_nth_weekday.empty() && rule.by_hour.empty() && rule.by_minute.empty() &&
        rule.by_second.empty()) {
        return std::unexpected(error(Kind::Unreadable, "BYSETPOS needs another BY part"));
    }
    return rule;
}

// False for an empty list. Callers for which empty means unrestricted must test for that first.
bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

std::int64_t year_start(std::int64_t year) {
    return detail::days_from_civil(year, 1, 1);
}

// The first day of week 1 of `year` for weeks starting on `wkst`: the week holding 4 January.
std::int64_t first_week_start(std::int64_t year, int wkst) {
    const std::int64_t jan4 = detail::days_from_civil(year, 1, 4);
    // Steps back to the start of the week holding 4 January. In 2026 that day is a Sunday, so week
    // 1 starts on 29 December 2025 with Monday weeks and on 4 January with Sunday weeks. The
    // second remainder keeps the step from 0 to 6 when wkst is the larger number.
    return jan4 - ((detail::weekday_index(jan4) - wkst) % 7 + 7) % 7;
}

// Whether the week holding `day` is one of BYWEEKNO, counted from the front or the back of the
// year that week belongs to. That year can differ from the year of the day itself.
bool week_matches(const Rule& rule, std::int64_t day) {
    const std::int64_t start = day - ((detail::weekday_index(day) - rule.wkst) % 7 + 7) % 7;
    // The week belongs to the year whose week 1 starts at or before it and whose next year's
    // week 1 starts after it.
    std::int64_t year = detail::civil_from_day(day).year;
    // With Monday weeks, 1 January 2027 lies in the week of 28 December 2026. Week 1 of 2027
    // starts only on 4 January, so the week counts to 2026.
    if (start < first_week_start(year, rule.wkst)) {
        --year;
    } else if (start >= first_week_start(year + 1, rule.wkst)) {
        ++year;
    }
    const std::int64_t first = first_week_start(year, rule.wkst);
    // A year has 52 or 53 whole weeks. 2026 has 53 with Monday weeks, so its last week matches
    // both 53 and 53 - 53 - 1 = -1.
    const std::int64_t weeks = (first_week_start(year + 1, rule.wkst) - first) / 7;
    const auto number = static_cast<int>((start - first) / 7 + 1);
    return contains(rule.by_week_no, number) ||
           contains(rule.by_week_no, number - static_cast<int>(weeks) - 1);
}

// The days of one period: [first, end).
struct Period {
    std::int64_t first = 0;
    std::int64_t end = 0;
};

// Works in wall time alone and knows no zone, window, COUNT or UNTIL. Period 0 holds the series'
// start, and later ones lie INTERVAL units apart. Callers pick an index with period_near, get its
// days from period and its wall times from instants_in, which may include times before the start.
class Expander {
  public:
    Expander(const Rule& rule, std::int64_t dtstart_local) : rule_(rule), start_(dtstart_local) {
        start_day_ = floor_div(start_local(), kMsPerDay);
        const std::int64_t time = start_local() - start_day_ * kMsPerDay;
        // Rule text has no milliseconds, so those of the start are added to each generated time.
        // Without them a start at 09:00:00.250 would never equal the occurrence that the rule
        // gives for it.
        fraction_ = time % 1000;
        const auto secs = static_cast<int>(time / 1000);
        const auto ymd = detail::civil_from_day(start_day_);
        const bool no_day_parts = rule_.by_week_no.empty() && rule_.by_year_day.empty() &&
                                  rule_.by_month_day.empty() && rule_.by_weekday.empty() &&
                                  rule_.by_nth_weekday.empty();
        // A rule that names no days takes them from the start. Daily rules need nothing, since
        // each period is a single day.
        if (no_day_parts) {
            if (rule_.frequency == Frequency::Yearly) {
                // A given BYMONTH is kept and only the day comes from the start. A yearly series
                // from 29 February gets month 2 and day 29, and so has occurrences in leap years
                // only.
                if (rule_.by_month.empty()) {
                    rule_.by_month = {static_cast<int>(ymd.month)};
                }
                rule_.by_month_day = {static_cast<int>(ymd.day)};
            } else if (rule_.frequency == Frequency::Monthly) {
                // A series from the 31st yields nothing in shorter months; the day is not moved to
                // the month's end.
                rule_.by_month_day = {static_cast<int>(ymd.day)};
            } else if (rule_.frequency == Frequency::Weekly) {
                rule_.by_weekday = {detail::weekday_index(start_day_)};
            }
        }
        std::vector<int> hours = rule_.by_hour;
        std::vector<int> minutes = rule_.by_minute;
        std::vector<int> seconds = rule_.by_second;
        // Each missing part is filled separately: with BYHOUR=17 and a start at 09:30:00, the time
        // becomes 17:30:00.
        if (hours.empty()) {
            hours = {secs / 3600};
        }
        if (minutes.empty()) {
            minutes = {secs / 60 % 60};
        }
        if (seconds.empty()) {
            seconds = {secs % 60};
        }
        // Every hour is combined with every minute and second, so BYHOUR=9,17 with BYMINUTE=0,30
        // gives four times a day when there is a single second.
        for (int h : hours) {
            for (int m : minutes) {
                for (int s : seconds) {
                    times_.push_back((std::int64_t{h} * 3600 + m * 60 + s) * 1000 + fraction_);
                }
            }
        }
        // The lists keep the order of the text. BYSETPOS and the early exit of the caller's loop
        // both need ascending times.
        std::sort(times_.begin(), times_.end());
        // Week 0 begins on WKST, which decides the weeks that an INTERVAL above 1 skips. For a
        // start on Wednesday (2), Monday weeks go back 2 days and Sunday weeks (6) go back 3.
        const std::int64_t back = ((detail::weekday_index(start_day_) - rule_.wkst) % 7 + 7) % 7;
        week_zero_ = start_day_ - back;
    }

    [[nodiscard]] std::int64_t start_local() const { return start_; }

    // The first period index whose days may reach `local_day`.
    [[nodiscard]] std::int64_t period_near(std::int64_t local_day) const {
        const auto ymd = detail::civil_from_day(start_day_);
        const auto at = detail::civil_from_day(local_day);
        std::int64_t k = 0;
        switch (rule_.frequency) {
            case Frequency::Yearly:
                // A year of week numbers may begin in the December before.
                k = floor_div(at.year - (rule_.by_week_no.empty() ? 0 : 1) - ymd.year,
                              rule_.interval);
                break;
            // Whole months between the two dates, rounded down to a step. From November 2024 to
            // February 2025 is 3 months; with INTERVAL=2 that gives index 1, January 2025, so no
            // period that reaches the day is skipped.
            case Frequency::Monthly:
                k = floor_div((std::int64_t{at.year} - ymd.year) * 12 +
                                  (static_cast<std::int64_t>(at.month) - ymd.month),
                              rule_.interval);
                break;
            case Frequency::Weekly:
                k = floor_div(local_day - week_zero_, 7 * rule_.interval);
                break;
            case Frequency::Daily:
                k = floor_div(local_day - start_day_, rule_.interval);
                break;
        }
        // Days before the series map to period 0, as there are no earlier periods.
        return std::max<std::int64_t>(k, 0);
    }

    // Period `k`; none past the calendar range.
    [[nodiscard]] std::optional<Period> period(std::int64_t k) const {
        const auto ymd = detail::civil_from_day(start_day_);
        // Each period is computed from the start and not from the one before, so a caller can
        // begin at any index.
        const std::int64_t step = k * rule_.interval;
        Period p;
        switch (rule_.frequency) {
            case Frequency::Yearly: {
                const std::int64_t y = ymd.year + step;
                if (y > 9999) {
                    return std::nullopt;
                }
                // Week numbers name the weeks of the year, the days they hold in the years
                // either side included: week 1 may begin in December, the last week may end
                // in January.
                p = rule_.by_week_no.empty() ? Period{year_start(y), year_start(y + 1)}
                                             : Period{first_week_start(y, rule_.wkst),
                                                      first_week_start(y + 1, rule_.wkst)};
                break;
            }
            case Frequency::Monthly: {
                // Months are counted from year 0 with January as 0. November 2024 plus 3 is 24288
                // + 10 + 3 = 24301, which divides into year 2025 and month 2, February.
                const std::int64_t total = std::int64_t{ymd.year} * 12 + (ymd.month - 1) + step;
                const std::int64_t y = floor_div(total, 12);
                const auto m = static_cast<unsigned>(total - y * 12 + 1);
                if (y > 9999) {
                    return std::nullopt;
                }
                const std::int64_t first = detail::days_from_civil(y, m, 1);
                p = {first, first + detail::last_day_of_month(y, m)};
                break;
            }
            case Frequency::Weekly:
                p = {week_zero_ + 7 * step, week_zero_ + 7 * step + 7};
                break;
            case Frequency::Daily:
                p = {start_day_ + step, start_day_ + step + 1};
                break;
        }
        if (p.first > kMaxDay) {
            return std::nullopt;
        }
        // kMaxDay itself is still a valid day, hence the + 1 for the exclusive end.
        p.end = std::min(p.end, kMaxDay + 1);
        p.first = std::max(p.first, kMinDay);
        return p;
    }

    // The wall times the rule gives in a period, ascending, BYSETPOS applied.
    void instants_in(const Period& p, std::vector<std::int64_t>& out) const {
        out.clear();
        // Days ascend and each time is shorter than a day, so the list comes out sorted without a
        // further sort.
        for (std::int64_t day = p.first; day < p.end; ++day) {
            if (day_matches(day)) {
                for (std::int64_t t : times_) {
                    out.push_back(day * kMsPerDay + t);
                }
            }
        }
        if (rule_.by_set_pos.empty() || out.empty()) {
            return;
        }
        std::vector<std::int64_t> chosen;
        const auto n = static_cast<std::int64_t>(out.size());
        // Positions count over the whole period, with times before the series' start included,
        // since the caller drops those only later. Of four entries, -1 takes index 3, while 5 and
        // -5 fall outside and are ignored.
        for (int pos : rule_.by_set_pos) {
            const std::int64_t index = pos > 0 ? pos - 1 : n + pos;
            if (index >= 0 && index < n) {
                chosen.push_back(out[static_cast<std::size_t>(index)]);
            }
        }
        std::sort(chosen.begin(), chosen.end());
        // Two positions can name the same entry: 1 and -1 do so when the period has only one.
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        out = std::move(chosen);
    }

  private:
    // All parts that are given must hold for the day. Within BYDAY, one plain code or one position
    // is enough.
    [[nodiscard]] bool day_matches(std::int64_t day) const {
        const auto ymd = detail::civil_from_day(day);
        if (!rule_.by_month.empty() && !contains(rule_.by_month, static_cast<int>(ymd.month))) {
            return false;
        }
        if (!rule_.by_week_no.empty() && !week_matches(rule_, day)) {
            return false;
        }
        const int weekday = detail::weekday_index(day);
        if (!rule_.by_weekday.empty() || !rule_.by_nth_weekday.empty()) {
            bool any = contains(rule_.by_weekday, weekday);
            if (!any && !rule_.by_nth_weekday.empty()) {
                // Positions count within the month for monthly rules and for yearly rules with
                // BYMONTH, within the year otherwise.
                std::int64_t first = 0;
                std::int64_t end = 0;
                if (rule_.frequency == Frequency::Monthly || !rule_.by_month.empty()) {
                    first = day - (ymd.day - 1);
                    end = first + detail::last_day_of_month(ymd.year, ymd.month);
                } else {
                    first = year_start(ymd.year);
                    end = year_start(ymd.year + 1);
                }
                // Both counts are worked out for the day. The 29th of a 31-day month has 28 days
                // before it and 2 after it, so it is the 5th and also the -1st of its weekday.
                const auto from_start = static_cast<int>((day - first) / 7 + 1);
                const auto from_end = -static_cast<int>((end - 1 - day) / 7 + 1);
                for (const NthDay& d : rule_.by_nth_weekday) {
                    if (d.weekday == weekday && (d.nth == from_start || d.nth == from_end)) {
                        any = true;
                        break;
                    }
                }
            }
            if (!any) {
                return false;
            }
        }
        if (!rule_.by_month_day.empty()) {
            const auto last = static_cast<int>(detail::last_day_of_month(ymd.year, ymd.month));
            const auto d = static_cast<int>(ymd.day);
            // A negative entry counts from the month's end: in a month of 30 days, the 30th is
            // also 30 - 30 - 1 = -1.
            if (!contains(rule_.by_month_day, d) && !contains(rule_.by_month_day, d - last - 1)) {
                return false;
            }
        }
        if (!rule_.by_year_day.empty()) {
            const std::int64_t first = year_start(ymd.year);
            // The length is 365 or 366, so -1 means 31 December in any year, while 366 matches in
            // leap years only.
            const auto length = static_cast<int>(year_start(ymd.year + 1) - first);
            const auto d = static_cast<int>(day - first + 1);
            if (!contains(rule_.by_year_day, d) && !contains(rule_.by_year_day, d - length - 1)) {
                return false;
            }
        }
        return true;
    }

    // A copy, because the constructor writes the defaults taken from the start into it; the
    // caller's Rule stays as it was parsed.
    Rule rule_;
    std::int64_t start_ = 0;
    std::int64_t start_day_ = 0;
    std::int64_t fraction_ = 0;
    std::int64_t week_zero_ = 0;
    // Milliseconds after midnight, ascending, the same for each matching day.
    std::vector<std::int64_t> times_;
};

// Whether an EXDATE removes an occurrence. A date removes everything on that wall day, and the
// other two forms remove a single second. Wall entries are taken in the series' zone, so
// place_listed must have run before.
bool excluded(const Rule& rule, std::int64_t instant, std::int64_t wall) {
    for (const Listed& listed : rule.exdates) {
        const Until& x = listed.at;
        switch (x.kind) {
            case Until::Kind::Instant:
                // Compared in whole seconds, since the text holds no milliseconds and the start
                // may. Rounding down keeps this right before 1970 too.
                if (floor_div(x.value, 1000) == floor_div(instant, 1000)) {
                    return true;
                }
                break;
            case Until::Kind::Wall:
                if (floor_div(x.value, 1000) == floor_div(wall, 1000)) {
                    return true;
                }
                break;
            case Until::Kind::Date:
                if (x.value == floor_div(wall, kMsPerDay)) {
                    return true;
                }
                break;
        }
    }
    return false;
}

// Whether an occurrence lies past UNTIL.
bool past_until(const Rule& rule, std::int64_t instant, std::int64_t wall) {
    if (!rule.until) {
        return false;
    }
    switch (rule.until->kind) {
        case Until::Kind::Instant:
            // The bound itself still belongs to the series; only later occurrences are past it.
            // For a date, the whole of that day belongs.
            return instant > rule.until->value;
        case Until::Kind::Wall:
            return wall > rule.until->value;
        case Until::Kind::Date:
            return floor_div(wall, kMsPerDay) > rule.until->value;
    }
    return false;
}

// The wall time past which no occurrence can be at or before UNTIL.
std::optional<std::int64_t> until_wall_bound(const Rule& rule) {
    if (!rule.until) {
        return std::nullopt;
    }
    switch (rule.until->kind) {
        case Until::Kind::Instant:
            // Wall time and instant differ by the zone's offset, which is less than a day, so two
            // days leave room in any zone.
            return rule.until->value + 2 * kMsPerDay;
        case Until::Kind::Wall:
            return rule.until->value;
        case Until::Kind::Date:
            return (rule.until->value + 1) * kMsPerDay;
    }
    return std::nullopt;
}

// Listed wall times whose TZID names a zone other than the series' become the instants they
// name there (an unknown name reads as UTC); those of the series' zone, or without a TZID,
// stay wall times of the series.
void place_listed(std::vector<Listed>& dates, std::string_view series_zone) {
    for (Listed& d : dates) {
        // Names are compared as written. This must run before `excluded` and for_each_rdate, which
        // take each remaining wall time as one of the series' zone.
        if (d.at.kind == Until::Kind::Wall && !d.zone.empty() && d.zone != series_zone) {
            const detail::RecurrenceZone zone(d.zone);
            d.at = Until{Until::Kind::Instant, zone.to_instant_shifted(d.at.value)};
        }
    }
}

// Calls `each(instant, wall)` for every RDATE of the series: a date at the wall time of day the
// series starts at.
template <typename Each>
void for_each_rdate(const Rule& rule, const detail::RecurrenceZone& zone, std::int64_t start_wall,
                    Each&& each) {
    // Rounding down keeps the time of day from going negative when the start lies before 1970.
    const std::int64_t time_of_day = start_wall - floor_div(start_wall, kMsPerDay) * kMsPerDay;
    for (const Listed& r : rule.rdates) {
        switch (r.at.kind) {
            case Until::Kind::Instant:
                each(r.at.value, zone.to_local(r.at.value));
                break;
            case Until::Kind::Wall:
                each(zone.to_instant_shifted(r.at.value), r.at.value);
                break;
            case Until::Kind::Date: {
                const std::int64_t wall = r.at.value * kMsPerDay + time_of_day;
                each(zone.to_instant_shifted(wall), wall);
                break;
            }
        }
    }
}

}  // namespace
}  // namespace text_rule

using detail::floor_div;
using detail::kMsPerDay;
using text_rule::Expander;
using text_rule::Rule;

// Uses the same reader as the expansion, so it accepts exactly the texts that
// recurrence_text_occurrences can expand.
std::expected<void, RecurrenceTextError> check_recurrence_text(std::string_view rule_text) {
    auto rule = text_rule::read_rule(rule_text);
    if (!rule) {
        return std::unexpected(std::move(rule.error()));
    }
    return {};
}

// Gives the starts in [window_start_ms, window_end_ms), ascending, without repeats and at most
// kMaxWindowOccurrences of them. The text is read before the window is looked at, so a bad rule is
// reported even for an empty window.
std::expected<std::vector<std::int64_t>, RecurrenceTextError> recurrence_text_occurrences(
    std::string_view rule_text, std::int64_t dtstart_epoch_ms, std::int64_t window_start_ms,
    std::int64_t window_end_ms, std::string_view tz_id) {
    auto read = text_rule::read_rule(rule_text);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    Rule& rule = *read;
    text_rule::place_listed(rule.exdates, tz_id);
    text_rule::place_listed(rule.rdates, tz_id);
    std::vector<std::int64_t> out;
    if (window_start_ms >= window_end_ms || dtstart_epoch_ms >= window_end_ms) {
        return out;
    }
    const detail::RecurrenceZone zone(tz_id);
    const std::int64_t start_wall = zone.to_local(dtstart_epoch_ms);
    const Expander expander(rule, start_wall);
    // Wall times more than a day past the window's end give instants past it in any zone.
    const std::int64_t wall_end = zone.to_local(window_end_ms) + kMsPerDay;
    // A day of slack at the front as well, so that an offset change near the window's start cannot
    // hide an occurrence; `keep` tests the instant exactly.
    const std::int64_t wall_begin = zone.to_local(window_start_ms) - kMsPerDay;
    const auto until_bound = text_rule::until_wall_bound(rule);

    // DTSTART, RDATEs and the rule's own occurrences all pass through here, so an EXDATE can
    // remove any of them.
    auto keep = [&](std::int64_t instant, std::int64_t wall) {
        if (instant >= window_start_ms && instant < window_end_ms &&
            !text_rule::excluded(rule, instant, wall)) {
            out.push_back(instant);
        }
    };
    // DTSTART is the series' first event whatever the rule gives; RDATEs add to the series
    // apart from COUNT and UNTIL.
    keep(dtstart_epoch_ms, start_wall);
    text_rule::for_each_rdate(rule, zone, start_wall, keep);

    std::int64_t remaining = rule.count.value_or(0);
    // With COUNT the walk must begin at period 0, because occurrences before the window use up the
    // count: of a daily COUNT=10, a window opening on the ninth day still gets two. Without it the
    // walk starts close to the window.
    std::int64_t k = rule.count ? 0 : expander.period_near(floor_div(wall_begin, kMsPerDay));
    std::vector<std::int64_t> walls;
    bool done = !rule.steps;
    // The step limit bounds rules that match no day, such as BYMONTH=2 with BYMONTHDAY=30.
    for (int steps = 0; !done && steps < kMaxRecurrenceSteps; ++steps, ++k) {
        const auto p = expander.period(k);
        if (!p || p->first * kMsPerDay > wall_end ||
            (until_bound && p->first * kMsPerDay > *until_bound)) {
            break;
        }
        expander.instants_in(*p, walls);
        for (std::int64_t wall : walls) {
            // Period 0 may open before the start, as a week or a year does. Those times are no
            // part of the series and must not use up COUNT.
            if (wall < start_wall) {
                continue;
            }
            // The wall times ascend, so nothing after this one can reach the window either.
            if (wall > wall_end) {
                done = true;
                break;
            }
            const std::int64_t instant = zone.to_instant_shifted(wall);
            // An occurrence past UNTIL is dropped before it counts; `until_bound` ends the walk
            // soon after.
            if (text_rule::past_until(rule, instant, wall)) {
                continue;
            }
            // DTSTART was already kept above, but when the rule gives it too it still counts
            // below. When the rule does not, it comes on top: a Tuesday start with weekly BYDAY=MO
            // and COUNT=2 gives that Tuesday and two Mondays.
            if (instant != dtstart_epoch_ms) {
                keep(instant, wall);
            }
            // Counted whether or not `keep` took it, so excluded occurrences and those before the
            // window use up COUNT as well.
            if (rule.count && --remaining <= 0) {
                done = true;
                break;
            }
        }
        if (out.size() > kMaxWindowOccurrences + 1) {
            break;
        }
    }
    // RDATEs were added before the rule's occurrences, so the list is not in order yet, and a date
    // that both of them give stands in it twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.size() > kMaxWindowOccurrences) {
        // Cut only after sorting, so the earliest of the gathered starts are the ones that remain.
        out.resize(kMaxWindowOccurrences);
    }
    return out;
}

}  // namespace corvanta_core::planning
