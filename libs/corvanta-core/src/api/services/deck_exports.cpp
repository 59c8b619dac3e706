// The assist deck and connection suggestions of the public API: thin wrappers over the services
// on the handle.

#include "api/services/assist_deck.hpp"
#include "api/services/connection_suggest.hpp"
#include "assist/assist_config.hpp"
#include "corvanta/assist_deck.hpp"
#include "corvanta/connection_suggestions.hpp"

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

StorageResult<ConnectScanResult> scan_connect_matches(const StorageHandle& storage,
                                                      const std::vector<DetectionRuleInput>& rules,
                                                      double since_ts, std::uint32_t limit) {
    return api::scan_connect_matches(storage, rules, since_ts, limit);
}

StorageResult<> mark_connect_matches_posted(const StorageHandle& storage,
                                            const std::vector<std::string>& dedup_keys) {
    return api::mark_connect_matches_posted(storage, dedup_keys);
}

StorageResult<> cache_connect_suggestions(const StorageHandle& storage,
                                          const std::vector<ConnectSuggestionInput>& suggestions,
                                          double cached_at) {
    return api::cache_connect_suggestions(storage, suggestions, cached_at);
}

StorageResult<std::optional<double>> connect_suggestions_last_polled_at(
    const StorageHandle& storage) {
    return api::connect_suggestions_last_polled_at(storage);
}

StorageResult<std::vector<ConnectSuggestion>> list_connect_suggestions(const StorageHandle& storage,
                                                                       double now,
                                                                       double minimum_score) {
    return api::list_connect_suggestions(storage, now, minimum_score);
}

StorageResult<> set_connect_suggestion_state(const StorageHandle& storage,
                                             std::string_view source_slug, std::string_view status,
                                             std::optional<double> snooze_until) {
    return api::set_connect_suggestion_state(storage, source_slug, status, snooze_until);
}

StorageResult<> clear_connect_suggestions(const StorageHandle& storage) {
    return api::clear_connect_suggestions(storage);
}

StorageResult<> retain_connect_suggestions(const StorageHandle& storage,
                                           const std::vector<std::string>& allowed_source_slugs) {
    return api::retain_connect_suggestions(storage, allowed_source_slugs);
}

}  // namespace corvanta_core
