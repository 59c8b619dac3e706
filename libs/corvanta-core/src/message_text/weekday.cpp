/*
 * Looks up an English weekday word in a fixed table and reports its day as a code or an index.
 * Both public functions go through the same search, so they accept exactly the same words.
 */
#include "message_text/weekday.hpp"

#include <array>

#include "base/text.hpp"

namespace corvanta_core::message_text {

namespace {

struct Day {
    std::string_view code;
    std::array<std::string_view, 4> words;  // unused slots are empty
};

// Monday first: the position in this table is the day's index.
constexpr std::array<Day, 7> kDays{{
    {"MO", {"mon", "monday"}},
    {"TU", {"tue", "tues", "tuesday"}},
    {"WE", {"wed", "wednesday"}},
    {"TH", {"thu", "thur", "thurs", "thursday"}},
    {"FR", {"fri", "friday"}},
    {"SA", {"sat", "saturday"}},
    {"SU", {"sun", "sunday"}},
}};

std::optional<std::size_t> day_of(std::string_view word) {
    // The shortest table words have 3 letters and the longest, "wednesday", has 9, so other
    // lengths are refused before a lower-cased copy is made. A longer word added to the table
    // would need a wider range.
    if (word.size() < 3 || word.size() > 9) {
        return std::nullopt;
    }
    const std::string lower = corvanta_base::text::ascii_lower(word);
    for (std::size_t i = 0; i < kDays.size(); ++i) {
        for (std::string_view w : kDays[i].words) {
            if (!w.empty() && w == lower) {
                return i;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> weekday_code(std::string_view word) {
    if (auto i = day_of(word)) {
        // The view refers to a string literal, so it stays valid after the call.
        return kDays[*i].code;
    }
    return std::nullopt;
}

std::optional<int> weekday_index(std::string_view word) {
    if (auto i = day_of(word)) {
        return static_cast<int>(*i);
    }
    return std::nullopt;
}

}  // namespace corvanta_core::message_text
