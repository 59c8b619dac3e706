#include "automation/search_fusion.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace corvanta_core::automation {

std::vector<FusedId> reciprocal_rank_fusion(std::span<const RankedId> entries,
                                            double rank_constant) {
    std::vector<FusedId> fused;
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t rank = std::max<std::uint64_t>(entries[i].rank, 1);
        const double contribution = 1.0 / (rank_constant + static_cast<double>(rank));
        auto [it, added] = index.try_emplace(entries[i].id, fused.size());
        if (added) {
            fused.push_back(FusedId{i, contribution});
        } else {
            fused[it->second].score += contribution;
        }
    }
    // Higher first. A NaN score (only a NaN constant makes one, and then every score is NaN)
    // sorts as equal to the other NaN scores and after every number, which keeps the
    // comparison a strict weak order.
    std::stable_sort(fused.begin(), fused.end(), [](const FusedId& a, const FusedId& b) {
        const double x = a.score;
        const double y = b.score;
        if (std::isnan(x) || std::isnan(y)) {
            return !std::isnan(x) && std::isnan(y);
        }
        return x > y;
    });
    return fused;
}

std::vector<std::string> reciprocal_rank_fusion_order(
    const std::vector<std::vector<std::string>>& lists, std::uint32_t limit, double rank_constant) {
    if (limit == 0) {
        return {};
    }
    std::vector<RankedId> entries;
    for (const auto& list : lists) {
        for (std::size_t position = 0; position < list.size(); ++position) {
            entries.push_back(RankedId{list[position], position + 1});
        }
    }
    const std::vector<FusedId> fused = reciprocal_rank_fusion(entries, rank_constant);
    const std::size_t n = std::min<std::size_t>(limit, fused.size());
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace_back(entries[fused[i].first_entry].id);
    }
    return out;
}

}  // namespace corvanta_core::automation
