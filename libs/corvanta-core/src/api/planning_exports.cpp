// Pure planning and search helpers the application calls: thin wrappers over their areas.

#include "automation/search_fusion.hpp"
#include "corvanta/provider_suggestion.hpp"
#include "corvanta/quick_add.hpp"
#include "corvanta/search_fusion.hpp"
#include "planning/provider_suggest.hpp"
#include "planning/quick_add.hpp"

#include <utility>

namespace corvanta_core {

// The caller supplies the present and the offset, in different units: milliseconds for the first,
// seconds for the second, so an offset of two hours is 7200.
QuickAddResult quick_add_parse(std::string_view input, std::int64_t now_epoch_ms,
                               std::int32_t utc_offset_seconds) {
    return planning::quick_add_parse(input, now_epoch_ms, utc_offset_seconds);
}

// A missing email is passed on as nullopt; the planning function decides what to suggest then.
std::vector<std::string> suggest_providers(std::optional<std::string_view> email,
                                           const std::vector<std::string>& available_slugs,
                                           const std::vector<std::string>& connected_slugs) {
    return planning::suggest_providers(email, available_slugs, connected_slugs);
}

// Nothing is checked here: empty lists, a limit of 0 and the rank constant reach the automation
// function as given.
std::vector<std::string> reciprocal_rank_fusion_order(
    const std::vector<std::vector<std::string>>& lists, std::uint32_t limit, double rank_constant) {
    return automation::reciprocal_rank_fusion_order(lists, limit, rank_constant);
}

}  // namespace corvanta_core
