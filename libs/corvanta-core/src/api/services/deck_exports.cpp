// The assist deck of the public API: thin wrappers over the service on the handle.

#include "api/services/assist_deck.hpp"
#include "assist/assist_config.hpp"
#include "corvanta/assist_deck.hpp"

namespace corvanta_core {

AssistConfig default_assist_config() {
    return assist::default_assist_config();
}

StorageResult<std::vector<AssistCard>> assist_cards(const StorageHandle& storage,
                                                    const std::vector<std::string>& dismissed_keys,
                                                    const AssistConfig& config) {
    return api::assist_cards(storage, dismissed_keys, config);
}

StorageResult<std::vector<AssistCard>> assist_cards_at(
    const StorageHandle& storage, const std::vector<std::string>& dismissed_keys,
    const AssistConfig& config, double now, std::int32_t utc_offset_seconds) {
    return api::assist_cards_at(storage, dismissed_keys, config, now, utc_offset_seconds);
}

}  // namespace corvanta_core
