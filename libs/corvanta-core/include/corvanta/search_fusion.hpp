#pragma once

// One combined order from several rankings of the same identifiers (keyword and semantic search
// results), by reciprocal rank fusion.

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta_core {

// Each identifier scores the sum of 1 / (rank_constant + r) over every entry of it (r its
// 1-based position in its list, repeated entries counted each). At most `limit` identifiers,
// highest score first; equal scores keep the order in which the identifiers were first met
// (lists in order, positions in order). The usual rank constant is 60.
[[nodiscard]] std::vector<std::string> reciprocal_rank_fusion_order(
    const std::vector<std::vector<std::string>>& lists, std::uint32_t limit, double rank_constant);

}  // namespace corvanta_core
