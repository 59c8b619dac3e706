#pragma once

// Reciprocal rank fusion: one combined order from several rankings of the same identifiers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::automation {

// One entry of a ranking: an identifier and its 1-based rank in its list (0 counts as 1).
struct RankedId {
    std::string_view id;
    std::uint64_t rank = 1;
};

// A fused identifier: where it was first met among the entries, and its score.
struct FusedId {
    std::size_t first_entry = 0;
    double score = 0.0;
};

// Each identifier (compared byte for byte) scores the sum of 1 / (rank_constant + rank) over
// every entry of it. Highest score first; equal scores keep the order in which the identifiers
// were first met.
[[nodiscard]] std::vector<FusedId> reciprocal_rank_fusion(std::span<const RankedId> entries,
                                                          double rank_constant);

// Each identifier scores the sum of 1 / (rank_constant + r) over every entry of it (r the
// 1-based position in its list, repeated entries counted each). At most `limit` identifiers,
// highest score first; equal scores keep the order in which the identifiers were first met
// (lists in order, positions in order). The application passes a rank constant of 60.
[[nodiscard]] std::vector<std::string> reciprocal_rank_fusion_order(
    const std::vector<std::vector<std::string>>& lists, std::uint32_t limit, double rank_constant);

}  // namespace corvanta_core::automation
