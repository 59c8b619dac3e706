#include "api/services/connection_suggest.hpp"

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "assist/detection/connection_suggest.hpp"
#include "base/clock.hpp"
#include "store/assist/connect_scan.hpp"
#include "store/assist/connect_suggestion.hpp"

namespace corvanta_core::api {

namespace {

store::ConnectSuggestionRepository suggestions(const StorageHandle& storage) {
    return store::ConnectSuggestionRepository(HandleFactory::impl(storage).database);
}

}  // namespace

StorageResult<ConnectScanResult> scan_connect_matches(const StorageHandle& storage,
                                                      const std::vector<DetectionRuleInput>& rules,
                                                      double since_ts, std::uint32_t limit) {
    return lift(detection::scan_connect_matches(HandleFactory::impl(storage).database, rules,
                                                since_ts, limit,
                                                corvanta_base::clock::now_seconds()));
}

StorageResult<> mark_connect_matches_posted(const StorageHandle& storage,
                                            const std::vector<std::string>& dedup_keys) {
    return lift(
        store::mark_connect_matches_posted(*HandleFactory::impl(storage).database, dedup_keys));
}

StorageResult<> cache_connect_suggestions(const StorageHandle& storage,
                                          const std::vector<ConnectSuggestionInput>& input,
                                          double cached_at) {
    return lift(suggestions(storage).cache(input, cached_at));
}

StorageResult<std::optional<double>> connect_suggestions_last_polled_at(
    const StorageHandle& storage) {
    return lift(suggestions(storage).last_polled_at());
}

StorageResult<std::vector<ConnectSuggestion>> list_connect_suggestions(const StorageHandle& storage,
                                                                       double now,
                                                                       double minimum_score) {
    return lift(suggestions(storage).list_best(now, minimum_score));
}

StorageResult<> set_connect_suggestion_state(const StorageHandle& storage,
                                             std::string_view source_slug, std::string_view status,
                                             std::optional<double> snooze_until) {
    return lift(suggestions(storage).set_state(source_slug, status, snooze_until));
}

StorageResult<> clear_connect_suggestions(const StorageHandle& storage) {
    return lift(suggestions(storage).clear());
}

StorageResult<> retain_connect_suggestions(const StorageHandle& storage,
                                           const std::vector<std::string>& allowed_source_slugs) {
    return lift(suggestions(storage).retain(allowed_source_slugs));
}

}  // namespace corvanta_core::api
