/*
 * Each routine makes one pass over its input and builds a new result, with no state shared between
 * them. Empty input gives zero or an empty container.
 */
#include "api/shared_helpers.hpp"

#include "base/text.hpp"

#include <array>
#include <utility>

namespace corvanta_core::api {

std::uint64_t count_significant_words(std::string_view text) {
    std::uint64_t count = 0;
    std::uint64_t run = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = corvanta_base::text::decode_at(text, pos);
        // Steps by the bytes of the decoded character, while the run counts characters, so
        // accented letters weigh the same as plain ones.
        pos += decoded.length;
        if (corvanta_base::text::is_alphanumeric(decoded.code_point)) {
            ++run;
            continue;
        }
        // A separator closes the run: "ab-cde" has runs of 2 and 3 and gives 1.
        count += run > 2 ? 1 : 0;
        run = 0;
    }
    // The last run has no separator after it, so it is judged here.
    return count + (run > 2 ? 1 : 0);
}

std::vector<std::string> weekday_codes(const std::vector<std::string>& days) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kCodes = {{
        {"sunday", "SU"},
        {"monday", "MO"},
        {"tuesday", "TU"},
        {"wednesday", "WE"},
        {"thursday", "TH"},
        {"friday", "FR"},
        {"saturday", "SA"},
    }};
    std::vector<std::string> codes;
    for (const auto& day : days) {
        for (const auto& [name, code] : kCodes) {
            if (day == name) {
                codes.emplace_back(code);
                break;
            }
        }
    }
    return codes;
}

// The set also sorts the ids and merges repeats.
std::set<std::string> open_task_ids(const std::vector<Activity>& activities) {
    std::set<std::string> ids;
    for (const auto& a : activities) {
        if (a.type == "task" && a.status != "deleted" && a.status != "completed" &&
            a.status != "cancelled") {
            ids.insert(a.id);
        }
    }
    return ids;
}

}  // namespace corvanta_core::api
