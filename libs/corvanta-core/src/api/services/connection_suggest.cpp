// Connection suggestions of the public API, on the handle's database.

#include "corvanta/connection_suggestions.hpp"

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "assist/detection/connection_suggest.hpp"
#include "base/clock.hpp"
#include "store/assist/connect_scan.hpp"
#include "store/assist/connect_suggestion.hpp"

namespace corvanta_core {

namespace {

store::ConnectSuggestionRepository suggestions(const StorageHandle& storage) {
    return store::ConnectSuggestionRepository(api::HandleFactory::impl(storage).database);
}

}  // namespace

StorageResult<ConnectScanResult> scan_connect_matches(const StorageHandle& storage,
                                                      const std::vector<DetectionRuleInput>& rules,
                                                      double since_ts, std::uint32_t limit) {
    return api::lift(detection::scan_connect_matches(api::HandleFactory::impl(storage).database,
                                                     rules, since_ts, limit,
                                                     corvanta_base::clock::now_seconds()));
}

StorageResult<> mark_connect_matches_posted(const StorageHandle& storage,
                                            const std::vector<std::string>& dedup_keys) {
    return api::lift(store::mark_connect_matches_posted(*api::HandleFactory::impl(storage).database,
                                                        dedup_keys));
}

StorageResult<> cache_connect_suggestions(const StorageHandle& storage,
                                          const std::vector<ConnectSuggestionInput>& input,
                                          double cached_at) {
    return api::lift(suggestions(storage).cache(input, cached_at));
}

StorageResult<std::optional<double>> connect_suggestions_last_polled_at(
    const StorageHandle& storage) {
    return api::lift(suggestions(storage).last_polled_at());
}

StorageResult<std::vector<ConnectSuggestion>> list_connect_suggestions(const StorageHandle& storage,
                                                                       double now,
                                                                       double minimum_score) {
    return api::lift(suggestions(storage).list_best(now, minimum_score));
}

StorageResult<> set_connect_suggestion_state(const StorageHandle& storage,
                                             std::string_view source_slug, std::string_view status,
                                             std::optional<double> snooze_until) {
    return api::lift(suggestions(storage).set_state(source_slug, status, snooze_until));
}

StorageResult<> clear_connect_suggestions(const StorageHandle& storage) {
    return api::lift(suggestions(storage).clear());
}

StorageResult<> retain_connect_suggestions(const StorageHandle& storage,
                                           const std::vector<std::string>& allowed_source_slugs) {
    return api::lift(suggestions(storage).retain(allowed_source_slugs));
}

}  // namespace corvanta_core
