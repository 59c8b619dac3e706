/*
 * Reads a typed line such as "lunch with Ana tomorrow at noon" into title, times, recurrence,
 * place, tags and attendees. Parser keeps the unread text in w_; a step finds its phrase there,
 * stores the value and cuts the words, and what is left becomes the title. The order of steps in
 * run() therefore decides which reading wins. Days are computed as local day numbers and turned
 * into UTC milliseconds by instant(). Phrases that cannot be read stay in the title.
 */
#include "planning/quick_add.hpp"

#include "base/text.hpp"
#include "message_text/conference.hpp"
#include "message_text/weekday.hpp"
#include "planning/calendar.hpp"
#include "planning/recurrence.hpp"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace corvanta_core::planning {
namespace {

namespace text = corvanta_base::text;
using detail::floor_div;
using detail::kMsPerDay;

// Unicode White_Space, for use inside a character class.
constexpr std::string_view kWsChars =
    R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
// The text must begin with "(", because weekday_list() replaces that character. Patterns that
// embed it gain one capture group, which shifts the group numbers after it.
constexpr std::string_view kWeekdayAlternation =
    "(monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|tues|wed|thu|thur|thurs|"
    "fri|sat|sun)";
// Which weekday of a month: "second" Tuesday, "last" Friday.
constexpr std::string_view kOrdinalAlternation =
    "(first|second|third|fourth|fifth|last|1st|2nd|3rd|4th|5th)";

// "mon, wed and fri" as one group.
std::string weekday_list() {
    // substr(1) drops the opening parenthesis, and "(?:" takes its place, so the days inside
    // capture nothing and the whole list counts as one group for the caller.
    const std::string day = "(?:" + std::string(kWeekdayAlternation).substr(1);
    // A separator is required between two days, though a space will do: "mon wed" is a list,
    // "monwed" is not.
    return "(" + day + R"((?:\s*(?:,|and|&|\s)\s*)" + day + ")*)";
}

// A pattern over Unicode text. RE2's \b only knows ASCII word characters; a pattern marked
// with `word_start` / `word_end` begins / ends with \b, and a match is kept only when that edge
// is also a boundary between Unicode word characters (so "ädaily" holds no "daily").
struct Pattern {
    // Held by pointer so that a Pattern can be returned and moved, whatever RE2 itself allows.
    std::unique_ptr<RE2> re;
    bool word_start = false;
    bool word_end = false;
};

// Writes \s, \S and \d out as Unicode classes (RE2's are ASCII). `pattern` uses them only
// outside character classes.
std::string unicode_classes(std::string_view pattern) {
    const std::string ws = "[" + std::string(kWsChars) + "]";
    const std::string non_ws = "[^" + std::string(kWsChars) + "]";
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Escapes are taken as pairs. Others, such as \b or \., are copied whole, so their second
        // character is not mistaken for the start of something else. Inside a character class the
        // inserted brackets would nest, hence the condition on the input.
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next == 's' || next == 'S' || next == 'd') {
                out += next == 's' ? ws : next == 'S' ? non_ws : std::string(R"(\p{Nd})");
                ++i;
                continue;
            }
            out += pattern.substr(i, 2);
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

Pattern compile(std::string_view pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    Pattern p;
    const std::string expanded = unicode_classes(pattern);
    p.re = std::make_unique<RE2>(expanded, options);
    // The patterns are constants of this file, so a failure to compile is a programming error and
    // no input can cause it. Stopping here avoids running with a pattern that never matches.
    if (!p.re->ok()) {
        std::fputs("static quick-add pattern\n", stderr);
        std::abort();
    }
    // The flags are read from the pattern's own text, so it must literally begin or end with \b. A
    // \b hidden in a group, or a different flag prefix, would leave the edge with the ASCII test
    // alone.
    p.word_start = pattern.starts_with(R"((?i)\b)") || pattern.starts_with(R"(\b)");
    p.word_end = pattern.ends_with(R"(\b)");
    return p;
}

// The group numbers are a contract with the methods that read them: adding a capturing group to a
// pattern moves the ones behind it. Patterns overlap on purpose, and recurrence() settles which is
// tried first.
struct Patterns {
    // One weekday of every month: "the second Tuesday of every month", "every last friday of
    // the month", "monthly on the 1st mon". Groups: the ordinal, the weekday.
    Pattern nth_of_every_month =
        compile(R"((?i)\b(?:on\s+)?(?:the\s+)?)" + std::string(kOrdinalAlternation) + R"(\s+)" +
                std::string(kWeekdayAlternation) + R"(\s+of\s+(?:every|each)\s+month\b)");
    Pattern every_nth_of_month =
        compile(R"((?i)\bevery\s+)" + std::string(kOrdinalAlternation) + R"(\s+)" +
                std::string(kWeekdayAlternation) + R"(\s+of\s+(?:the|every|each)\s+month\b)");
    Pattern monthly_on_nth = compile(
        R"((?i)\b(?:monthly|(?:every|each)\s+month)\s+on\s+(?:the\s+)?)" +
        std::string(kOrdinalAlternation) + R"(\s+)" + std::string(kWeekdayAlternation) + R"(\b)");
    Pattern every_weekday = compile(R"((?i)\bevery\s+weekday\b)");
    Pattern daily = compile(R"((?i)\b(daily|every\s+day)\b)");
    Pattern weekly_on =
        compile(R"((?i)\b(?:weekly|every\s+week)\s+on\s+)" + weekday_list() + R"(\b)");
    Pattern weekly = compile(R"((?i)\b(weekly|every\s+week)\b)");
    Pattern monthly = compile(R"((?i)\b(monthly|every\s+month)\b)");
    Pattern yearly = compile(R"((?i)\b(yearly|annually|every\s+year)\b)");
    // Group 1 is the count, "other" or digits; group 2 is the list of days.
    Pattern every_n_weeks_on =
        compile(R"((?i)\bevery\s+(other|\d+)\s+weeks?\s+on\s+)" + weekday_list() + R"(\b)");
    Pattern every_n =
        compile(R"((?i)\bevery\s+(other|\d+)\s+(day|days|week|weeks|month|months|year|years)\b)");
    // Group 1 tells "every other" from "every". A repeated group keeps its last capture only, so
    // for "every mon, wed" the days are read again from the whole match.
    Pattern every_days =
        compile(R"((?i)\bevery\s+(other\s+)?)" + std::string(kWeekdayAlternation) +
                R"((?:\s*(?:,|and|&|\s)\s*)" + std::string(kWeekdayAlternation) + R"()*\b)");
    // No word edges: this runs over text another pattern has already accepted. "tues" is found
    // through its first three letters, and the search goes on behind them.
    Pattern weekday_word = compile("(?i)" + std::string(kWeekdayAlternation));
    // Takes everything up to white space, including a closing bracket or full stop of the
    // sentence; conference_link() trims those.
    Pattern link = compile(R"((?i)\bhttps?://\S+)");
    Pattern tag = compile(R"(#([\p{L}\p{Nd}_-]+))");
    // Group 1 holds hours, group 2 the minutes after hours, group 3 minutes on their own: "for 1h
    // 30m" fills 1 and 2, "for 45 min" fills 3.
    Pattern duration = compile(
        R"((?i)\bfor\s+(?:(\d+)\s*h(?:ours?|rs?)?(?:\s*(\d+)\s*m(?:in(?:utes?)?)?)?|(\d+)\s*m(?:in(?:utes?)?)?)\b)");
    // The name is matched as short as possible and ends at "#", a comma or the end of the text.
    // The comma or "#" belongs to the match and is cut with it.
    Pattern mention = compile("@([\\p{L}\\p{Nd}][\\p{L}\\p{Nd}" + std::string(kWsChars) +
                              R"('_-]*?)(?:\s*[#,]|\s*$))");
    // Groups 1 to 3 are hour, minute and half of the day of the start, groups 4 to 6 those of the
    // end. Loose matches such as "9-10" are accepted here and sorted out by valid_range().
    Pattern range = compile(
        R"((?i)\b(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\s*(?:-|\x{2013}|\x{2014}|to|till?|until|through|thru)\s*(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)");
    // Anchored at both ends, since it is applied to single words. A bare "9" matches too; the
    // callers look at groups 2 and 3 to tell it from a time.
    Pattern clock = compile(R"((?i)^(\d{1,2})(?::(\d{2}))?(am|pm)?$)");
    Pattern time_of_day =
        compile(R"((?i)\b(?:at\s+)?(noon|midnight|morning|afternoon|evening|tonight)\b)");
    Pattern with = compile(R"((?i)\bwith\b)");
    Pattern list_separator = compile(R"((?i)\s*(?:,|&|\band\b)\s*)");
    Pattern email = compile(R"((?i)\b[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,}\b)");
    Pattern trailing_connector = compile(R"((?i)\s+(at|on|by)$)");
    Pattern leading_connector = compile(R"((?i)^(at|on|by)\s+)");
    Pattern vague = compile(
        R"((?i)\b(sometime|soon|eventually|asap|whenever)\b|\b(this|next)\s+weekend\b|\b(end|beginning)\s+of\s+(the\s+)?(month|week|quarter|year)\b)");
};

// Built on the first call and shared from then on. Initialization of a local static is thread-safe
// in C++, and the object is const afterwards.
const Patterns& patterns() {
    static const Patterns kPatterns;
    return kPatterns;
}

// Besides letters and digits, this counts combining marks, connector punctuation such as "_", and
// the zero-width joiner and non-joiner, so an edge does not fall inside a word that uses them.
bool is_word_char(char32_t cp) {
    if (text::is_alphabetic(cp) || text::is_decimal_digit(cp) || cp == 0x200C || cp == 0x200D) {
        return true;
    }
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    return (mask & (U_GC_M_MASK | U_GC_PC_MASK)) != 0;
}

bool word_char_before(std::string_view s, std::size_t pos) {
    if (pos == 0) {
        return false;
    }
    std::size_t start = pos - 1;
    // Walks back over UTF-8 continuation bytes to the lead byte, looking at no more than four
    // bytes, the longest encoding.
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
    }
    const auto decoded = text::decode_at(s, start);
    // The decoded character must end exactly at `pos`; otherwise the bytes before it are malformed
    // and count as no word character.
    return decoded.valid && start + decoded.length == pos && is_word_char(decoded.code_point);
}

bool word_char_at(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) {
        return false;
    }
    const auto decoded = text::decode_at(s, pos);
    return decoded.valid && is_word_char(decoded.code_point);
}

// At either end of the text the missing neighbour counts as no word character, so a word at the
// very start or end has its boundary there.
bool is_boundary(std::string_view s, std::size_t pos) {
    return word_char_before(s, pos) != word_char_at(s, pos);
}

// Offsets are bytes. The groups are views into the searched string, so they must be read or copied
// before that string is cut.
struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Group 0 is the whole match; an unmatched group is none.
    std::vector<std::optional<std::string_view>> groups;
};

// The first match starting at or after byte `from`.
std::optional<Match> find(const Pattern& p, std::string_view s, std::size_t from = 0) {
    const int n = p.re->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> sub(static_cast<std::size_t>(n));
    while (from <= s.size()) {
        // The whole string is passed along with a start position, so \b at `from` still sees the
        // character before it, and offsets count from the start of `s`.
        if (!p.re->Match(re2::StringPiece(s.data(), s.size()), from, s.size(), RE2::UNANCHORED,
                         sub.data(), n)) {
            return std::nullopt;
        }
        Match m;
        m.begin = static_cast<std::size_t>(sub[0].data() - s.data());
        m.end = m.begin + sub[0].size();
        if ((p.word_start && !is_boundary(s, m.begin)) || (p.word_end && !is_boundary(s, m.end))) {
            // A match rejected at its edge is retried one character after its beginning, not after
            // its end, so an overlapping match is not missed. The minimum of one byte guarantees
            // that the loop advances.
            const auto next = text::decode_at(s, m.begin);
            from = m.begin + std::max<std::size_t>(next.length, 1);
            continue;
        }
        for (const auto& g : sub) {
            // A group that took no part has a null pointer, while one that matched empty text does
            // not; callers test the optional to tell them apart.
            if (g.data() == nullptr) {
                m.groups.emplace_back(std::nullopt);
            } else {
                m.groups.emplace_back(std::string_view(g.data(), g.size()));
            }
        }
        return m;
    }
    return std::nullopt;
}

// Every pair of ASCII spaces becomes one, then Unicode white space is trimmed from both ends.
std::string collapse(std::string s) {
    std::size_t at = 0;
    // `at` stays put after an erase, so a run shrinks completely: with three spaces the same
    // position matches twice and one space is left.
    while ((at = s.find("  ", at)) != std::string::npos) {
        s.erase(at, 1);
    }
    return std::string(text::trim_unicode_whitespace(s));
}

// Replaces the string, so offsets, tokens and match groups taken from it before the call are no
// longer usable. The spaces on both sides of the gap are merged: cutting "noon" from "call noon
// Bob" gives "call Bob".
void cut(std::string& w, std::size_t begin, std::size_t end) {
    w = collapse(w.substr(0, begin) + w.substr(end));
}

// `word` is a view into the tokenized string and shares its lifetime, while `lower` is a copy and
// outlives changes to that string. Lowering is ASCII only, which keeps the length in bytes.
struct Token {
    std::string_view word;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string lower;
};

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t start = kNone;
    const text::CodePoints points(s);
    for (auto it = points.begin(); it != points.end(); ++it) {
        // Bytes that are not valid UTF-8 count as part of a word, so they stay in the text and do
        // not split it.
        const bool ws = it.valid() && text::is_unicode_whitespace(*it);
        if (ws && start != kNone) {
            out.push_back({s.substr(start, it.offset() - start), start, it.offset(), {}});
            start = kNone;
        } else if (!ws && start == kNone) {
            start = it.offset();
        }
    }
    if (start != kNone) {
        out.push_back({s.substr(start), start, s.size(), {}});
    }
    for (auto& t : out) {
        t.lower = text::ascii_lower(t.word);
    }
    return out;
}

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 10> kPlainTimeWords = {
    "now",     "noon",     "today",    "morning",   "evening",
    "tonight", "midnight", "tomorrow", "afternoon", "yesterday"};
// "this" and "next" count even without a weekday after them, so they end a place phrase and
// disqualify an attendee name.
constexpr std::array<std::string_view, 5> kDateKeywords = {"this", "next", "today", "tomorrow",
                                                           "yesterday"};
constexpr std::array<std::string_view, 4> kConnectors = {"at", "on", "by", "for"};
// Words that show that a piece after "with" is a phrase such as "the team" and not a name.
constexpr std::array<std::string_view, 8> kNameStopWords = {"a",  "an",  "me",  "us",
                                                            "my", "the", "you", "our"};

struct ClockTime {
    int hour = 0;
    int minute = 0;
};

// The whole text must be an ASCII number within 64 bits. The patterns' \d also matches digits of
// other scripts; those end here as none, so callers must handle none even after a match.
std::optional<std::int64_t> read_i64(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // Without this check "+-3" would be read as -3 once the plus is gone.
        if (!s.empty() && s.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// A whole word such as 5pm, 9:30 or 12am (a bare number is not one).
std::optional<ClockTime> clock_token(std::string_view word) {
    auto m = find(patterns().clock, word);
    // A bare "9" may be a count or part of a name, so minutes or a half of the day are required.
    if (!m || (!m->groups[2] && !m->groups[3])) {
        return std::nullopt;
    }
    auto hour = read_i64(*m->groups[1]);
    auto minute = m->groups[2] ? read_i64(*m->groups[2]) : std::optional<std::int64_t>(0);
    if (!hour || !minute) {
        return std::nullopt;
    }
    std::int64_t h = *hour;
    if (m->groups[3]) {
        const std::string suffix = text::ascii_lower(*m->groups[3]);
        // 5pm becomes 17, 12pm stays 12 and 12am becomes 0.
        if (suffix == "pm" && h < 12) {
            h += 12;
        } else if (suffix == "am" && h == 12) {
            h = 0;
        }
    }
    // Refuses "24:00" and "9:75", so an accepted time lies within one day and 0 to 1439 minutes
    // after midnight.
    if (h > 23 || *minute > 59) {
        return std::nullopt;
    }
    return ClockTime{static_cast<int>(h), static_cast<int>(*minute)};
}

bool is_time_word(const Token& t) {
    return one_of(t.lower, kPlainTimeWords) || clock_token(t.word).has_value();
}

// Written as a clock time, valid or not ("25:99", "13pm", "7:5"): never a place, and left in the
// title when it is no time.
bool clock_shaped(const Token& t) {
    if (auto m = find(patterns().clock, t.word); m && (m->groups[2] || m->groups[3])) {
        return true;
    }
    // Covers what the clock pattern does not match, such as "7:5" or "123:45": nothing but digits
    // and colons, with at least one of each.
    return t.word.find(':') != std::string_view::npos &&
           t.word.find_first_not_of("0123456789:") == std::string_view::npos &&
           t.word.find_first_of("0123456789") != std::string_view::npos;
}

// The month (1 .. 12) of a month name or its usual short form ("March", "mar", "Sept").
std::optional<unsigned> month_word(std::string_view lower) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    // Allows the full stop of a short form, "Mar.", though a comma is not removed here.
    if (!lower.empty() && lower.back() == '.') {
        lower.remove_suffix(1);
    }
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        // Three letters suffice because the twelve names differ in their first three. "sept" is
        // the one longer short form and is tied to index 8, September.
        if (lower == kMonths[i] || (lower.size() == 3 && kMonths[i].starts_with(lower)) ||
            (i == 8 && lower == "sept")) {
            return static_cast<unsigned>(i + 1);
        }
    }
    return std::nullopt;
}

// A day of month as written after or before a month name: "5", "5th", "21st", "5,".
std::optional<unsigned> month_day_word(std::string_view word) {
    // The comma comes off before the suffix: "21st," becomes "21st", then "21".
    if (!word.empty() && word.back() == ',') {
        word.remove_suffix(1);
    }
    for (std::string_view suffix : {"st", "nd", "rd", "th"}) {
        if (word.size() > 2 && text::ascii_lower(word.substr(word.size() - 2)) == suffix) {
            word.remove_suffix(2);
            break;
        }
    }
    // At most two ASCII digits are left for read_i64, which rules out signs and years. Whether the
    // month has such a day is left to civil_day: "31" passes here even beside April.
    if (word.empty() || word.size() > 2 ||
        word.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto v = read_i64(word);
    if (!v || *v < 1 || *v > 31) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*v);
}

// Which weekday of its month an ordinal word names: 1 to 5, or -1 for "last".
std::optional<int> ordinal_word(std::string_view lower) {
    static constexpr std::array<std::string_view, 5> kWords = {"first", "second", "third", "fourth",
                                                               "fifth"};
    static constexpr std::array<std::string_view, 5> kShort = {"1st", "2nd", "3rd", "4th", "5th"};
    if (lower == "last") {
        return -1;
    }
    for (std::size_t i = 0; i < kWords.size(); ++i) {
        if (lower == kWords[i] || lower == kShort[i]) {
            return static_cast<int>(i + 1);
        }
    }
    return std::nullopt;
}

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view without_comma(std::string_view word) {
    if (!word.empty() && word.back() == ',') {
        word.remove_suffix(1);
    }
    return word;
}

// A date written in digits, whatever order its parts are in: 02/10, 2/10/27, 2027-02-10,
// 10-02-2027, 10.02.2027, 10.02. ("2.10" and "9-10" are no dates).
bool digit_date_shaped(std::string_view word) {
    // The first separator found is used for splitting. A different one further on stays inside a
    // part and fails the digit test, so mixed forms are refused.
    word = without_comma(word);
    const std::size_t first = word.find_first_of("/-.");
    if (first == std::string_view::npos) {
        return false;
    }
    const char separator = word[first];
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t next = word.find(separator, at);
        parts.push_back(word.substr(at, next == std::string_view::npos ? next : next - at));
        if (next == std::string_view::npos) {
            break;
        }
        at = next + 1;
    }
    // "10.02." splits into "10", "02" and an empty part, and dropping the empty one leaves a day
    // and month. The final dot is what tells it from the number "2.10".
    if (separator == '.' && parts.size() == 3 && parts[2].empty()) {
        // A slash may join two or three parts. Dashes and dots need three, since "9-10" may be
        // hours or a count.
        parts.pop_back();
    } else if (separator == '/' ? parts.size() < 2 || parts.size() > 3 : parts.size() != 3) {
        return false;
    }
    return std::ranges::all_of(
        parts, [](std::string_view part) { return all_digits(part) && part.size() <= 4; });
}

// The day of an ISO date, 2027-02-10 (a comma after it allowed).
std::optional<std::int64_t> iso_date(std::string_view word) {
    word = without_comma(word);
    // The length is tested first, which makes the fixed positions after it valid to read. With
    // digits in all three parts, the dereferences below cannot meet an empty result.
    if (word.size() != 10 || word[4] != '-' || word[7] != '-' || !all_digits(word.substr(0, 4)) ||
        !all_digits(word.substr(5, 2)) || !all_digits(word.substr(8, 2))) {
        return std::nullopt;
    }
    return detail::civil_day(*read_i64(word.substr(0, 4)), *read_i64(word.substr(5, 2)),
                             *read_i64(word.substr(8, 2)));
}

// "second Tuesday", "last fri": a weekday of a month, starting at token `i`.
bool ordinal_weekday(const std::vector<Token>& tokens, std::size_t i) {
    return i + 1 < tokens.size() && ordinal_word(tokens[i].lower) &&
           message_text::weekday_code(tokens[i + 1].lower);
}

// Judges by shape: "02/10" counts although date_phrase() does not read it, so location() does not
// swallow it as part of a place.
bool is_date_word(const Token& t) {
    return message_text::weekday_code(t.lower).has_value() || one_of(t.lower, kDateKeywords) ||
           month_word(t.lower).has_value() || digit_date_shaped(t.word);
}

bool is_connector(const Token& t) {
    return one_of(t.lower, kConnectors);
}

bool quick_add_day_in_range(std::int64_t day) {
    return day >= detail::kMinDay && day <= detail::kMaxDay;
}

// `words` is the number of tokens used, so the phrase runs from token i to token i + words - 1;
// callers cut exactly that span.
struct DatePhrase {
    std::int64_t day = 0;
    std::size_t words = 0;
};

// The date phrase starting at token `i`, if any.
std::optional<DatePhrase> date_phrase(const std::vector<Token>& tokens, std::size_t i,
                                      std::int64_t today) {
    // Every day found below passes through here, so a result is within the calendar's range and
    // callers can compute with it.
    auto checked = [](std::int64_t day, std::size_t words) -> std::optional<DatePhrase> {
        if (!quick_add_day_in_range(day)) {
            return std::nullopt;
        }
        return DatePhrase{day, words};
    };
    auto upcoming = [today](std::string_view word) -> std::optional<std::int64_t> {
        auto index = message_text::weekday_index(word);
        if (!index) {
            return std::nullopt;
        }
        // Adding 7 keeps the remainder from going negative. With today a Wednesday (2), "friday"
        // (4) gives 2 days on, "monday" (0) gives 5, and "wednesday" gives 0, which is today.
        return today + (*index - detail::weekday_index(today) + 7) % 7;
    };
    const std::string& w = tokens[i].lower;
    if (w == "today") {
        return checked(today, 1);
    }
    if (w == "tomorrow") {
        return checked(today + 1, 1);
    }
    if (w == "yesterday") {
        return checked(today - 1, 1);
    }
    if ((w == "this" || w == "next") && i + 1 < tokens.size()) {
        if (auto day = upcoming(tokens[i + 1].lower)) {
            // "next" adds a week to the upcoming day: on a Wednesday, "friday" is 2 days away and
            // "next friday" 9. When no weekday follows, the code falls through to the other forms.
            return checked(*day + (w == "next" ? 7 : 0), 2);
        }
    }
    // "last friday" is no upcoming Friday.
    if (auto day = upcoming(w); day && !(i > 0 && ordinal_word(tokens[i - 1].lower))) {
        return checked(*day, 1);
    }
    // Year-first is the one digit form read here; in "02/10" the order of day and month is not
    // known, and has_unread_date() reports it.
    if (auto day = iso_date(tokens[i].word)) {
        return checked(*day, 1);
    }
    // A calendar date, "March 5" or "5 March", with a four-digit year after it or else the
    // next one from today on.
    if (i + 1 < tokens.size()) {
        // Month first is tried, then day first. A month word with no usable day after it does not
        // try the day-first form from the same token.
        std::optional<unsigned> month = month_word(w);
        std::optional<unsigned> day_of_month =
            month ? month_day_word(tokens[i + 1].word) : std::nullopt;
        if (!month) {
            day_of_month = month_day_word(tokens[i].word);
            month = day_of_month ? month_word(tokens[i + 1].lower) : std::nullopt;
        }
        if (month && day_of_month) {
            std::size_t words = 2;
            const auto now = detail::civil_from_day(today);
            std::optional<std::int64_t> year;
            // The year must be a token of four characters with a value of at least 1000; "0930"
            // gives 930, so it is not consumed and stays in the text for others.
            if (i + 2 < tokens.size() && tokens[i + 2].word.size() == 4) {
                year = read_i64(tokens[i + 2].word);
                if (year && *year >= 1000) {
                    words = 3;
                } else {
                    year.reset();
                }
            }
            std::optional<std::int64_t> day;
            if (year) {
                day = detail::civil_day(*year, *month, *day_of_month);
            } else {
                // Looks eight years ahead because of 29 February: after 2096 the next one is in
                // 2104, as 2100 is no leap year. Other dates are found this year or next.
                for (std::int64_t y = now.year; y <= now.year + 8 && !day; ++y) {
                    auto candidate = detail::civil_day(y, *month, *day_of_month);
                    if (candidate && *candidate >= today) {
                        day = candidate;
                    }
                }
            }
            // A date that does not exist, such as "February 30", leaves `day` empty and falls
            // through, so the phrase is not consumed.
            if (day) {
                return checked(*day, words);
            }
        }
    }
    if (w == "in" && i + 2 < tokens.size()) {
        auto n = read_i64(tokens[i + 1].word);
        const std::string& unit = tokens[i + 2].lower;
        if (!n) {
            return std::nullopt;
        }
        std::int64_t sum = 0;
        // The prefix test accepts singular, plural and attached punctuation: "day", "days",
        // "days,". The count comes from the text and may be huge, so both the multiplication and
        // the addition are checked for overflow.
        if (unit.starts_with("day") || unit.starts_with("week")) {
            std::int64_t days = *n;
            if (unit.starts_with("week") && __builtin_mul_overflow(*n, 7, &days)) {
                return std::nullopt;
            }
            if (__builtin_add_overflow(today, days, &sum)) {
                return std::nullopt;
            }
            return checked(sum, 3);
        }
        if (unit.starts_with("month") || unit.starts_with("year")) {
            // Years are counted as months, so "in 2 years" is 24 months and takes the same path.
            std::int64_t months = *n;
            if (unit.starts_with("year") && __builtin_mul_overflow(*n, 12, &months)) {
                return std::nullopt;
            }
            auto day = detail::add_months(today, months);
            if (!day) {
                return std::nullopt;
            }
            return checked(*day, 3);
        }
    }
    return std::nullopt;
}

// Whether the text holds a date this parser does not read: one in digits it cannot place (no
// such day, or day and month in an order the text does not say), a weekday of a month, or a
// month with a number that gives no day ("February 30", "March 2027"). A time beside such a
// date is not put on today.
bool has_unread_date(const std::vector<Token>& tokens, std::int64_t today) {
    auto numeric = [](std::string_view word) {
        word = without_comma(word);
        return month_day_word(word).has_value() || (word.size() == 4 && all_digits(word));
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // The shape says date but no reading was found: "02/10" ends here, "2027-02-10" does not
        // unless the day is impossible.
        if (digit_date_shaped(tokens[i].word) && !date_phrase(tokens, i, today)) {
            return true;
        }
        if (ordinal_weekday(tokens, i)) {
            return true;
        }
        if (month_word(tokens[i].lower)) {
            const bool before = i > 0 && numeric(tokens[i - 1].word);
            const bool after = i + 1 < tokens.size() && numeric(tokens[i + 1].word);
            // In "5 March" the phrase starts one token before the month, so the reading from i - 1
            // is tried as well. "March 2027" has a number beside it and no reading from either
            // side, which makes it unread.
            if ((before || after) && !date_phrase(tokens, i, today) &&
                !(before && date_phrase(tokens, i - 1, today))) {
                return true;
            }
        }
    }
    return false;
}

// The first day from `today` on that is the `nth` weekday `weekday` (Monday 0) of its month;
// `nth` -1 is the last.
std::optional<std::int64_t> nth_weekday_from(std::int64_t today, int nth, int weekday) {
    const detail::CivilDate now = detail::civil_from_day(today);
    std::int64_t year = now.year;
    unsigned month = now.month;
    // Every weekday falls five times in a month within any run of 14 months.
    for (int k = 0; k < 14; ++k) {
        // Each round takes one month, from the current one on, and gives up if the calendar cannot
        // represent it.
        const auto first = detail::civil_day(year, month, 1);
        if (!first) {
            return std::nullopt;
        }
        const std::int64_t last = *first + detail::last_day_of_month(year, month) - 1;
        // Counted forward from the first, or back from the last day. In June 2025, which starts on
        // a Sunday (6), the second Tuesday (1) is 1 + (1 - 6 + 7) % 7 + 7 = the 10th. The last
        // Friday (4), from Monday the 30th, is 30 - (0 - 4 + 7) % 7 = the 27th.
        const std::int64_t day =
            nth > 0 ? *first + (weekday - detail::weekday_index(*first) + 7) % 7 + 7 * (nth - 1)
                    : last - (detail::weekday_index(last) - weekday + 7) % 7;
        // The first test skips months without a fifth such weekday, the second skips a day already
        // past: on 11 June 2025 the second Tuesday moves on to 8 July.
        if (day <= last && day >= today) {
            return day;
        }
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return std::nullopt;
}

// Monday 0 .. Sunday 6 of a day code.
int day_code_index(std::string_view code) {
    static constexpr std::array<std::string_view, 7> kCodes = {"MO", "TU", "WE", "TH",
                                                               "FR", "SA", "SU"};
    // An unknown code gives 7, which equals no weekday index.
    return static_cast<int>(std::find(kCodes.begin(), kCodes.end(), code) - kCodes.begin());
}

// A candidate attendee piece of a with-clause.
bool acceptable_name(std::string_view piece) {
    const auto words = tokenize(piece);
    // One or two words, as in a first name or a full name; longer pieces are taken for ordinary
    // text.
    if (words.empty() || words.size() > 2) {
        return false;
    }
    for (const auto& w : words) {
        if (one_of(w.lower, kNameStopWords) || is_time_word(w) || is_date_word(w) ||
            is_connector(w)) {
            return false;
        }
        bool letter = false;
        for (auto it = text::CodePoints(w.word).begin(); it != text::CodePoints(w.word).end();
             ++it) {
            const char32_t cp = *it;
            // Letters plus apostrophe, hyphen and dot are allowed, so "O'Neil" and "J." pass while
            // a digit refuses the piece.
            if (it.valid() && text::is_alphabetic(cp)) {
                letter = true;
            } else if (cp != U'\'' && cp != U'-' && cp != U'.') {
                return false;
            }
        }
        // Refuses a word made of punctuation alone, such as "-".
        if (!letter) {
            return false;
        }
    }
    return true;
}

// The first letter decides, and leading punctuation is passed over. Letters of scripts without
// case give false.
bool first_letter_upper(std::string_view piece) {
    for (char32_t cp : text::CodePoints(piece)) {
        if (text::is_alphabetic(cp)) {
            return u_isUUppercase(static_cast<UChar32>(cp)) != 0;
        }
    }
    return false;
}

// Compares without regard to ASCII case and keeps the first spelling, so an address met again
// later is not added a second time.
void add_attendee(std::vector<std::string>& attendees, std::string_view raw) {
    const std::string value(text::trim_unicode_whitespace(raw));
    const std::string key = text::ascii_lower(value);
    for (const auto& a : attendees) {
        if (text::ascii_lower(a) == key) {
            return;
        }
    }
    attendees.push_back(value);
}

// Hours of a range side in its half of the day.
int am(int h) {
    return h == 12 ? 0 : h;
}
int pm(int h) {
    return h == 12 ? 12 : h + 12;
}

// Minutes after local midnight, both on the same day, with start before end.
struct Range {
    int start_minutes = 0;
    int end_minutes = 0;
};

std::optional<Range> valid_range(const Match& m) {
    auto h1 = read_i64(*m.groups[1]);
    auto h2 = read_i64(*m.groups[4]);
    auto m1 = m.groups[2] ? read_i64(*m.groups[2]) : std::optional<std::int64_t>(0);
    auto m2 = m.groups[5] ? read_i64(*m.groups[5]) : std::optional<std::int64_t>(0);
    // Hours or minutes may be unreadable although the pattern matched, for example digits of
    // another script.
    if (!h1 || !h2 || !m1 || !m2 || *m1 > 59 || *m2 > 59) {
        return std::nullopt;
    }
    const std::optional<std::string> p1 =
        m.groups[3] ? std::optional(text::ascii_lower(*m.groups[3])) : std::nullopt;
    const std::optional<std::string> p2 =
        m.groups[6] ? std::optional(text::ascii_lower(*m.groups[6])) : std::nullopt;
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (!p1 && !p2) {
        // Without a half of the day both sides need minutes: "9:30-11:00" is a range, while "9-10"
        // could be a count and "9-10:30" is refused as well.
        if (!m.groups[2] || !m.groups[5] || *h1 > 23 || *h2 > 23) {
            return std::nullopt;
        }
        start = *h1 * 60 + *m1;
        end = *h2 * 60 + *m2;
    } else {
        if (*h1 < 1 || *h1 > 12 || *h2 < 1 || *h2 > 12) {
            return std::nullopt;
        }
        const int a = static_cast<int>(*h1);
        const int b = static_cast<int>(*h2);
        auto in = [](const std::string& half, int h) { return half == "pm" ? pm(h) : am(h); };
        if (p1 && p2) {
            start = in(*p1, a) * 60 + *m1;
            end = in(*p2, b) * 60 + *m2;
        } else if (p1) {
            // The half is applied to both sides first. "9am-11" ends at 11:00; in "9am-5" the end
            // would be 05:00, before the start, so it moves to 17:00.
            start = in(*p1, a) * 60 + *m1;
            end = in(*p1, b) * 60 + *m2;
            if (end <= start) {
                end = pm(b) * 60 + *m2;
            }
        } else {
            // The mirror case, with the half after the end: "2-3pm" is 14:00 to 15:00, while
            // "9-5pm" would start at 21:00, so the start moves to 09:00.
            start = in(*p2, a) * 60 + *m1;
            end = in(*p2, b) * 60 + *m2;
            if (start >= end) {
                start = am(a) * 60 + *m1;
            }
        }
    }
    // Ranges over midnight, such as "10pm-2am", are refused here and their words remain for the
    // later steps.
    if (start >= end) {
        return std::nullopt;
    }
    return Range{static_cast<int>(start), static_cast<int>(end)};
}

// Built for a single run(), which moves the result out. The steps communicate through members: w_
// is the text still unread, and flags such as unread_date_ and explicit_time_ tell later steps
// what earlier ones found.
class Parser {
  public:
    Parser(std::string_view input, std::int64_t now_ms, std::int32_t offset)
        : input_(input), w_(input), offset_ms_(std::int64_t{offset} * 1000) {
        std::int64_t local = 0;
        // today_ stays empty when the local time overflows or leaves the calendar's range; run()
        // then skips the date steps, and the methods that dereference today_ are not reached.
        // floor_div keeps times before 1970 on the right day.
        if (!__builtin_add_overflow(now_ms, offset_ms_, &local) && local >= detail::kMinMillis &&
            local <= detail::kMaxMillis) {
            today_ = floor_div(local, kMsPerDay);
        }
    }

    QuickAddResult run() {
        // Order matters. Clock spellings are unified before anything looks for times. Recurrence
        // comes before dates, or "every friday" would be read as a single Friday. Links go before
        // tags, since an address may contain "#". Place comes before dates and uses date words as
        // its end, so it must see them uncut.
        written_times();
        recurrence();
        conference_link();
        tags();
        intent_keyword();
        duration();
        location();
        if (today_) {
            // Judged after recurrence() has cut its words, so "last friday of every month" does
            // not count as an unread date.
            unread_date_ = has_unread_date(tokenize(w_), *today_);
            // Ranges are tried first, because the single-time step would take "9am" out of "9am to
            // 11am" and leave the rest behind.
            if (!time_range()) {
                date_and_time_words();
            }
            // The series starts at local midnight, and explicit_time_ stays false because no time
            // was written.
            if (!r_.start_epoch_ms && rule_needs_start_ && rule_day_ && !unread_date_) {
                r_.start_epoch_ms = instant(*rule_day_, 0);
            }
            promote_to_event();
        }
        time_of_day_words();
        with_clause();
        email_addresses();
        if (r_.start_epoch_ms && !r_.end_epoch_ms && duration_seconds_) {
            std::int64_t end = 0;
            // The multiplication cannot overflow because duration() refuses anything above the
            // 64-bit limit divided by 1000. The addition still can, and then no end is set.
            if (!__builtin_add_overflow(*r_.start_epoch_ms, *duration_seconds_ * 1000, &end)) {
                r_.end_epoch_ms = end;
            }
        }
        connectors();
        r_.has_explicit_time = explicit_time_;
        // When the steps have used up the whole text, the trimmed input serves as title. The vague
        // words are searched in the input as well, since w_ may have lost them by now.
        r_.title = w_.empty() ? std::string(text::trim_unicode_whitespace(input_)) : w_;
        r_.needs_ai_assist =
            !r_.start_epoch_ms && !r_.recurrence && find(patterns().vague, input_).has_value();
        return std::move(r_);
    }

  private:
    // Clock times as people write them become clock tokens: "10 am" and "5 PM" (the half of
    // the day as a word of its own) become "10am" and "5pm", "9.30" after "at" or before a
    // half of the day becomes "9:30".
    void written_times() {
        // One or two digits, a dot, two digits, then nothing or am/pm: "9.30" and "9.30pm", but
        // not "9.3".
        auto dotted = [](std::string_view word) {
            const std::size_t dot = word.find('.');
            return dot != std::string_view::npos && dot >= 1 && dot <= 2 &&
                   word.size() >= dot + 3 &&
                   word.substr(0, dot).find_first_not_of("0123456789") == std::string_view::npos &&
                   word.substr(dot + 1, 2).find_first_not_of("0123456789") ==
                       std::string_view::npos &&
                   (word.size() == dot + 3 || one_of(text::ascii_lower(word.substr(dot + 3)),
                                                     std::array<std::string_view, 2>{"am", "pm"}));
        };
        auto digits = [](std::string_view word) {
            const std::size_t colon = word.find(':');
            const std::string_view hour = word.substr(0, colon);
            return !hour.empty() && hour.size() <= 2 &&
                   hour.find_first_not_of("0123456789") == std::string_view::npos &&
                   (colon == std::string_view::npos ||
                    (word.size() == colon + 3 && word.substr(colon + 1).find_first_not_of(
                                                     "0123456789") == std::string_view::npos));
        };
        const auto tokens = tokenize(w_);
        // Goes from the last token to the first, so a replacement shifts only text already handled
        // and the offsets of earlier tokens stay right. The new text is not longer than the old.
        for (std::size_t k = tokens.size(); k-- > 0;) {
            const Token& t = tokens[k];
            std::string word(t.word);
            const bool after_at = k > 0 && tokens[k - 1].lower == "at";
            const bool half_follows = k + 1 < tokens.size() &&
                                      (tokens[k + 1].lower == "am" || tokens[k + 1].lower == "pm");
            // The dot becomes a colon only with a sign that a time is meant: "at" before it, a
            // half of the day after it, or one attached. "version 2.10" stays as it is.
            if (dotted(word) && (after_at || half_follows ||
                                 std::isalpha(static_cast<unsigned char>(word.back())) != 0)) {
                word[word.find('.')] = ':';
            }
            std::size_t end = t.end;
            // Runs after the dot was replaced, so "10.30 am" becomes "10:30" and then "10:30am" in
            // one pass.
            if (half_follows && digits(word)) {
                word += tokens[k + 1].lower;
                end = tokens[k + 1].end;
            }
            if (word != t.word || end != t.end) {
                w_.replace(t.begin, end - t.begin, word);
            }
        }
    }

    // The first match of `p` that does not repeat on a day of the month: in "the 1st of every
    // month" and "every month on the 15th" the repeat is on a day this parser does not read,
    // and the words stay.
    std::optional<Match> free_match(const Pattern& p) const {
        std::size_t from = 0;
        while (auto m = find(p, w_, from)) {
            const std::string_view before =
                text::trim_unicode_whitespace(std::string_view(w_).substr(0, m->begin));
            // The word "of" right before the match marks "the 1st of every month". The check on
            // the character before it keeps "roof" from counting.
            const bool after_of = before.size() >= 2 &&
                                  text::ascii_lower(before.substr(before.size() - 2)) == "of" &&
                                  !word_char_before(before, before.size() - 2);
            const auto after = tokenize(std::string_view(w_).substr(m->end));
            std::size_t k = 0;
            if (k < after.size() && after[k].lower == "on") {
                ++k;
                if (k < after.size() && after[k].lower == "the") {
                    ++k;
                }
            }
            // A day number after "on" or "on the" blocks the match, unless a month name follows:
            // "monthly on the 15th" is refused, while in "monthly on 5 March" the words are a date
            // and the repeat is accepted.
            const bool on_day = k > 0 && k < after.size() && month_day_word(after[k].word) &&
                                !(k + 1 < after.size() && month_word(after[k + 1].lower));
            if (!after_of && !on_day) {
                return m;
            }
            from = m->begin + 1;
        }
        return std::nullopt;
    }

    void recurrence() {
        const Patterns& p = patterns();
        auto codes_in = [&p](std::string_view matched) {
            std::vector<std::string_view> codes;
            std::size_t at = 0;
            while (auto day = find(p.weekday_word, matched, at)) {
                // Collects the codes in written order without duplicates, so "mon, monday and wed"
                // gives MO and WE.
                if (auto code = message_text::weekday_code(*day->groups[1]);
                    code && std::find(codes.begin(), codes.end(), *code) == codes.end()) {
                    codes.push_back(*code);
                }
                at = std::max(day->end, day->begin + 1);
            }
            return codes;
        };
        auto interval_of = [](std::string_view group) {
            const std::string n = text::ascii_lower(group);
            if (n.starts_with("other")) {
                return std::int32_t{2};
            }
            std::int32_t v = 0;
            const auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
            // A count that does not fit 32 bits or is not in ASCII digits falls back to 1.
            return ec == std::errc{} && ptr == n.data() + n.size() ? v : std::int32_t{1};
        };
        auto weekly_rule = [](std::int32_t interval, const std::vector<std::string_view>& codes) {
            std::string rule = "FREQ=WEEKLY";
            // The interval is left out when it is 1. "every 2 weeks on mon and wed" gives
            // FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE.
            if (interval != 1) {
                rule += ";INTERVAL=" + std::to_string(interval);
            }
            rule += ";BYDAY=";
            for (std::size_t i = 0; i < codes.size(); ++i) {
                if (i != 0) {
                    rule += ',';
                }
                rule += codes[i];
            }
            return rule;
        };
        std::optional<Match> m;
        std::string rule;
        // The rule's weekdays, and for a weekday of the month which one.
        std::vector<std::string_view> days;
        std::optional<int> nth;
        // Specific forms come before the general ones they contain: "second tuesday of every
        // month" also holds "every month", and "weekly on mon" holds "weekly". A failed attempt
        // leaves `m` empty, so an empty `m` after the chain means that nothing matched.
        if ((m = find(p.nth_of_every_month, w_)) || (m = find(p.every_nth_of_month, w_)) ||
            (m = find(p.monthly_on_nth, w_))) {
            nth = ordinal_word(text::ascii_lower(*m->groups[1]));
            days = {*message_text::weekday_code(*m->groups[2])};
            // The ordinal goes in front of the day code: "second Tuesday" gives BYDAY=2TU, "last
            // friday" gives BYDAY=-1FR.
            rule = "FREQ=MONTHLY;BYDAY=" + std::to_string(*nth) + std::string(days[0]);
        } else if ((m = find(p.every_weekday, w_))) {
            days = {"MO", "TU", "WE", "TH", "FR"};
            rule = "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR";
        } else if ((m = free_match(p.daily))) {
            rule = "FREQ=DAILY";
        } else if ((m = free_match(p.weekly_on))) {
            days = codes_in(*m->groups[1]);
            rule = weekly_rule(1, days);
        } else if ((m = free_match(p.weekly))) {
            rule = "FREQ=WEEKLY";
        } else if ((m = free_match(p.monthly))) {
            rule = "FREQ=MONTHLY";
        } else if ((m = free_match(p.yearly))) {
            rule = "FREQ=YEARLY";
        } else if ((m = free_match(p.every_n_weeks_on))) {
            days = codes_in(*m->groups[2]);
            rule = weekly_rule(interval_of(*m->groups[1]), days);
        } else if ((m = free_match(p.every_n))) {
            const std::int32_t interval = interval_of(*m->groups[1]);
            const std::string unit = text::ascii_lower(*m->groups[2]);
            const char* frequency = unit.starts_with("day")     ? "DAILY"
                                    : unit.starts_with("week")  ? "WEEKLY"
                                    : unit.starts_with("month") ? "MONTHLY"
                                                                : "YEARLY";
            rule = std::string("FREQ=") + frequency + ";INTERVAL=" + std::to_string(interval);
        } else if ((m = find(p.every_days, w_))) {
            // "every other friday" is every second week.
            days = codes_in(std::string_view(w_).substr(m->begin, m->end - m->begin));
            rule = weekly_rule(m->groups[1] ? 2 : 1, days);
        }
        if (!m) {
            return;
        }
        // A rule the parser refuses changes nothing: the words stay in the text and the later
        // steps still see them.
        auto parsed = parse_recurrence_rule(rule);
        if (!parsed) {
            return;
        }
        // The text keeps what the components cannot hold (a weekday of the month).
        r_.recurrence_rule =
            parsed->dropped_components.empty() ? recurrence_rule_to_string(*parsed) : rule;
        // Moves the parsed rule away, so the text above must be produced first.
        r_.recurrence = public_recurrence(std::move(*parsed));
        cut(w_, m->begin, m->end);
        r_.intent = "event";
        if (today_ && nth) {
            rule_day_ = nth_weekday_from(*today_, *nth, day_code_index(days[0]));
            // A series is its start and the days of its rule: a start off those days would be
            // one more occurrence.
            rule_needs_start_ = true;
        } else if (today_ && !days.empty()) {
            // Seven consecutive days contain each weekday once, so a named day is found at the
            // latest on the sixth day after today. Rules without days, such as "daily", leave
            // rule_day_ empty and times go to today.
            for (std::int64_t day = *today_; day < *today_ + 7; ++day) {
                if (std::ranges::any_of(days, [day](std::string_view code) {
                        return day_code_index(code) == detail::weekday_index(day);
                    })) {
                    rule_day_ = day;
                    break;
                }
            }
        }
    }

    void conference_link() {
        std::size_t at = 0;
        while (auto m = find(patterns().link, w_, at)) {
            // Moves on before the link is judged, so one that belongs to no conference provider is
            // passed over and stays in the text.
            at = m->end;
            std::string_view link = *m->groups[0];
            while (!link.empty() &&
                   std::string_view(".,;:!?)]}").find(link.back()) != std::string_view::npos) {
                link.remove_suffix(1);
            }
            if (link.empty() || !message_text::detect_conference_provider(link)) {
                continue;
            }
            r_.conference_url = std::string(link);
            // Cuts the full match, trailing punctuation included. The address was copied just
            // before, since `link` is a view into w_.
            cut(w_, m->begin, m->end);
            if (r_.intent == "task") {
                r_.intent = "event";
            }
            return;
        }
    }

    // Collects the text between the tags separately and replaces w_ once at the end, so the
    // offsets and groups of the running search remain valid. Tags are lowered and kept in written
    // order, repeats included.
    void tags() {
        std::string rest;
        std::size_t at = 0;
        std::size_t copied = 0;
        while (auto m = find(patterns().tag, w_, at)) {
            r_.tags.push_back(text::ascii_lower(*m->groups[1]));
            rest += w_.substr(copied, m->begin - copied);
            copied = m->end;
            at = m->end;
        }
        rest += w_.substr(copied);
        w_ = collapse(std::move(rest));
    }

    void intent_keyword() {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPrefixes = {
            {{"todo ", "task"}, {"task ", "task"}, {"event ", "event"}, {"meeting ", "event"}}};
        const std::string_view trimmed = text::trim_unicode_whitespace(w_);
        if (trimmed.size() < 5) {
            return;
        }
        const std::string lower = text::ascii_lower(trimmed);
        for (const auto& [prefix, intent] : kPrefixes) {
            if (lower.starts_with(prefix)) {
                r_.intent = std::string(intent);
                explicit_intent_ = true;
                w_ = std::string(trimmed.substr(prefix.size()));
                return;
            }
        }
    }

    void duration() {
        auto m = find(patterns().duration, w_);
        if (!m) {
            return;
        }
        auto value = [&m](std::size_t i) -> std::int64_t {
            // A group that is absent or unreadable counts as 0.
            return m->groups[i] ? read_i64(*m->groups[i]).value_or(0) : 0;
        };
        const std::int64_t minutes = m->groups[2] ? value(2) : value(3);
        std::int64_t hours_s = 0;
        std::int64_t minutes_s = 0;
        std::int64_t total = 0;
        // "for 1h 30m" is 3600 + 1800 = 5400 seconds. Counts are as long as the user types them,
        // so each step is checked for overflow, and the last limit leaves room for the conversion
        // to milliseconds in run().
        if (__builtin_mul_overflow(value(1), 3600, &hours_s) ||
            __builtin_mul_overflow(minutes, 60, &minutes_s) ||
            __builtin_add_overflow(hours_s, minutes_s, &total) ||
            total > std::numeric_limits<std::int64_t>::max() / 1000) {
            return;
        }
        // "for 0 min" is no duration; the words stay in the text.
        if (total >= 1) {
            duration_seconds_ = total;
            cut(w_, m->begin, m->end);
        }
    }

    void location() {
        if (auto m = find(patterns().mention, w_)) {
            const std::string_view place = text::trim_unicode_whitespace(*m->groups[1]);
            if (!place.empty()) {
                r_.location = std::string(place);
                cut(w_, m->begin, m->end);
            }
            // An "@" place takes precedence, and the "at" search below is not tried.
            return;
        }
        const auto tokens = tokenize(w_);
        std::optional<std::pair<std::size_t, std::size_t>> phrase;  // first, last token
        // "last friday" ends a place as "friday" does.
        auto dated = [&tokens](std::size_t k) {
            return is_date_word(tokens[k]) || ordinal_weekday(tokens, k);
        };
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            // "at" opens a place only if what follows is no time, date or clock-like word: "at
            // 5pm" and "at 25:99" are passed over.
            if (tokens[i].lower != "at" || is_time_word(tokens[i + 1]) || dated(i + 1) ||
                clock_shaped(tokens[i + 1])) {
                continue;
            }
            std::size_t last = i + 1;
            // Extends the place up to the next time, date or connector: in "lunch at Cafe Roma
            // tomorrow" it is "Cafe Roma".
            while (last + 1 < tokens.size() && !is_time_word(tokens[last + 1]) &&
                   !dated(last + 1) && !is_connector(tokens[last + 1])) {
                ++last;
            }
            // Overwritten on each hit, so the last fitting "at" wins: "look at budget at office"
            // gives "office" and leaves the rest in the title.
            phrase = {i, last};
        }
        if (!phrase) {
            return;
        }
        const auto& first = tokens[phrase->first + 1];
        const auto& last = tokens[phrase->second];
        // Copied before the cut, because the tokens and this view point into w_. The place omits
        // the word "at", while the cut includes it.
        r_.location = std::string(text::trim_unicode_whitespace(
            std::string_view(w_).substr(first.begin, last.end - first.begin)));
        cut(w_, tokens[phrase->first].begin, last.end);
    }

    // The day a time without a date goes to: today, or the first day of the rule when today is
    // not one of its days; none beside a date the parser does not read.
    std::optional<std::int64_t> default_day() const {
        if (unread_date_) {
            return std::nullopt;
        }
        return rule_day_ ? rule_day_ : today_;
    }

    // Turns a local day and minutes into UTC milliseconds. At UTC+1, 09:30 is 570 minutes or
    // 34,200,000 ms, less 3,600,000, which is 08:30 UTC.
    std::int64_t instant(std::int64_t day, int minutes) const {
        return day * kMsPerDay + std::int64_t{minutes} * 60'000 - offset_ms_;
    }

    bool time_range() {
        std::size_t at = 0;
        while (auto m = find(patterns().range, w_, at)) {
            at = std::max(m->end, m->begin + 1);
            auto range = valid_range(*m);
            // An implausible match, such as a bare "2-3", does not end the search; a later range
            // in the text is still tried.
            if (!range) {
                continue;
            }
            // Works on a copy, so w_ keeps both range and date if no day can be settled below.
            std::string rest = w_;
            cut(rest, m->begin, m->end);
            std::optional<std::int64_t> day = default_day();
            const auto tokens = tokenize(rest);
            // The first date anywhere in the remaining text overrides the default day, whether it
            // stood before or after the range.
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                if (auto phrase = date_phrase(tokens, i, *today_)) {
                    day = phrase->day;
                    cut(rest, tokens[i].begin, tokens[i + phrase->words - 1].end);
                    break;
                }
            }
            if (!day) {
                // Beside a date it cannot read the range stays, with the date, in the title.
                return false;
            }
            w_ = std::move(rest);
            r_.start_epoch_ms = instant(*day, range->start_minutes);
            r_.end_epoch_ms = instant(*day, range->end_minutes);
            explicit_time_ = true;
            return true;
        }
        return false;
    }

    void date_and_time_words() {
        const auto tokens = tokenize(w_);
        // Goes from left to right and stops at the first date or time it can use. Each branch that
        // cuts w_ also returns, because the tokens refer to the old text.
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (auto phrase = date_phrase(tokens, i, *today_)) {
                std::size_t next = i + phrase->words;
                // Steps over an "at" between date and time. It is cut only if a time follows, as
                // cut_end otherwise stays at the end of the date.
                if (next < tokens.size() && tokens[next].lower == "at") {
                    ++next;
                }
                std::optional<ClockTime> time;
                if (next < tokens.size()) {
                    if (tokens[next].lower == "noon") {
                        time = ClockTime{12, 0};
                    } else if (tokens[next].lower == "midnight") {
                        time = ClockTime{0, 0};
                    } else {
                        time = clock_token(tokens[next].word);
                    }
                }
                std::size_t cut_end = tokens[i + phrase->words - 1].end;
                if (time) {
                    explicit_time_ = true;
                    cut_end = tokens[next].end;
                }
                // A date alone starts at local midnight; explicit_time_ stays false, so the result
                // can tell it from a written "midnight".
                const ClockTime t = time.value_or(ClockTime{});
                r_.start_epoch_ms = instant(phrase->day, t.hour * 60 + t.minute);
                cut(w_, tokens[i].begin, cut_end);
                return;
            }
            if (auto time = clock_token(tokens[i].word)) {
                const auto day = default_day();
                // No day to put the time on: the time stays in the title beside the date that was
                // not read.
                if (!day) {
                    return;
                }
                r_.start_epoch_ms = instant(*day, time->hour * 60 + time->minute);
                explicit_time_ = true;
                // Removes the time word alone. In "call at 5pm" the "at" left at the end is taken
                // off by connectors().
                cut(w_, tokens[i].begin, tokens[i].end);
                return;
            }
            // "noon" and "midnight" name a clock time of their own: today's.
            if (tokens[i].lower == "noon" || tokens[i].lower == "midnight") {
                const auto day = default_day();
                if (!day) {
                    return;
                }
                // Takes a preceding "at" along with the word, so "lunch at noon with Ana" leaves
                // no stray "at" in the middle.
                const std::size_t from =
                    i > 0 && tokens[i - 1].lower == "at" ? tokens[i - 1].begin : tokens[i].begin;
                r_.start_epoch_ms = instant(*day, tokens[i].lower == "noon" ? 12 * 60 : 0);
                explicit_time_ = true;
                cut(w_, from, tokens[i].end);
                return;
            }
        }
    }

    void promote_to_event() {
        if (explicit_time_ && r_.intent == "task" && !explicit_intent_) {
            r_.intent = "event";
        }
    }

    void time_of_day_words() {
        // Beside an unread date with no start, the words stay in the title together with the date
        // they belong to.
        if (unread_date_ && !r_.start_epoch_ms) {
            return;
        }
        if (auto m = find(patterns().time_of_day, w_)) {
            cut(w_, m->begin, m->end);
            // Sets the flag without touching the start: "morning" names no exact minute.
            explicit_time_ = true;
            promote_to_event();
        }
    }

    void with_clause() {
        auto m = find(patterns().with, w_);
        if (!m) {
            return;
        }
        const std::string_view rest =
            text::trim_unicode_whitespace(std::string_view(w_).substr(m->end));
        std::vector<std::string_view> pieces;
        std::size_t piece_start = 0;
        while (auto sep = find(patterns().list_separator, rest, piece_start)) {
            pieces.push_back(rest.substr(piece_start, sep->begin - piece_start));
            piece_start = sep->end;
        }
        pieces.push_back(rest.substr(piece_start));
        std::vector<std::string_view> accepted;
        // Takes pieces from the front and stops at the first that is neither a single address nor
        // an acceptable name; pieces behind it are not considered, even if they look like names.
        for (std::string_view raw : pieces) {
            const std::string_view piece = text::trim_unicode_whitespace(raw);
            if (piece.empty()) {
                break;
            }
            const bool has_email = find(patterns().email, piece).has_value();
            if ((has_email && tokenize(piece).size() == 1) || acceptable_name(piece)) {
                accepted.push_back(piece);
                continue;
            }
            break;
        }
        // Two accepted pieces are enough evidence by themselves. A single one must be an address
        // or begin with a capital: "with Ana" names an attendee, "coffee with milk" stays a title.
        const bool use =
            accepted.size() >= 2 ||
            (accepted.size() == 1 &&
             (find(patterns().email, accepted[0]).has_value() || first_letter_upper(accepted[0])));
        if (!use) {
            return;
        }
        std::vector<std::string> names(accepted.begin(), accepted.end());
        for (const auto& name : names) {
            add_attendee(r_.attendees, name);
        }
        cut(w_, m->begin, w_.size());
    }

    void email_addresses() {
        // Every round cuts the address it found, so the text shrinks and the loop ends. The
        // address is copied first, as the group is a view into w_.
        while (auto m = find(patterns().email, w_)) {
            const std::string address(*m->groups[0]);
            cut(w_, m->begin, m->end);
            add_attendee(r_.attendees, address);
        }
    }

    // Cleans up connectors whose object was cut: "call at" becomes "call". Both patterns need
    // white space next to the word, so a text that is just "at" is kept.
    void connectors() {
        if (auto m = find(patterns().trailing_connector, w_)) {
            w_.erase(m->begin, m->end - m->begin);
        }
        if (auto m = find(patterns().leading_connector, w_)) {
            w_.erase(m->begin, m->end - m->begin);
        }
        w_ = collapse(std::move(w_));
    }

    // A view of the caller's text, which must outlive the parser; title and vagueness fall back on
    // it because it is not altered.
    std::string_view input_;
    std::string w_;
    std::int64_t offset_ms_ = 0;
    // Local day number of the current moment, the base of all relative dates.
    std::optional<std::int64_t> today_;
    QuickAddResult r_;
    bool explicit_intent_ = false;
    bool explicit_time_ = false;
    // At least 1 when set; it supplies the end only if a start was found and no range gave one.
    std::optional<std::int64_t> duration_seconds_;
    // The first day from today on that the recurrence's days allow, when it names days.
    std::optional<std::int64_t> rule_day_;
    // The recurrence names a weekday of the month: the series starts on its first day.
    bool rule_needs_start_ = false;
    // The text holds a date the parser does not read.
    bool unread_date_ = false;
};

}  // namespace

// Builds a new Parser for the call, so nothing carries over between inputs except the shared
// compiled patterns.
QuickAddResult quick_add_parse(std::string_view input, std::int64_t now_epoch_ms,
                               std::int32_t utc_offset_seconds) {
    return Parser(input, now_epoch_ms, utc_offset_seconds).run();
}

}  // namespace corvanta_core::planning
