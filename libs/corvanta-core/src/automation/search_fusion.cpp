#include "automation/search_fusion.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace corvanta_core::automation {

std::vector<std::string> reciprocal_rank_fusion_order(
    const std::vector<std::vector<std::string>>& lists, std::uint32_t limit, double rank_constant) {
    if (limit == 0) {
        return {};
    }
    std::vector<std::string_view> seen;
    std::vector<double> scores;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& list : lists) {
        for (std::size_t position = 0; position < list.size(); ++position) {
            const double contribution = 1.0 / (rank_constant + static_cast<double>(position + 1));
            auto [it, added] = index.try_emplace(list[position], seen.size());
            if (added) {
                seen.push_back(list[position]);
                scores.push_back(contribution);
            } else {
                scores[it->second] += contribution;
            }
        }
    }
    std::vector<std::size_t> order(seen.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Higher first. A NaN score (only a NaN constant makes one, and then every score is NaN)
    // sorts as equal to the other NaN scores and after every number, which keeps the
    // comparison a strict weak order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double x = scores[a];
        const double y = scores[b];
        if (std::isnan(x) || std::isnan(y)) {
            return !std::isnan(x) && std::isnan(y);
        }
        return x > y;
    });
    const std::size_t n = std::min<std::size_t>(limit, order.size());
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace_back(seen[order[i]]);
    }
    return out;
}

}  // namespace corvanta_core::automation
