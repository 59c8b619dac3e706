#pragma once

// Connection suggestions: the application scans local mail against the cloud's detection rules,
// posts the returned matches and marks them posted, caches the cloud's scored suggestions per
// poll and lists the best open one for the assist deck; the cache keeps the user's dismissals and
// snoozes across polls. Failures are the storage error.

#include "corvanta/connect_records.hpp"
#include "corvanta/storage_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core {

class StorageHandle;

// One bounded pass: seeds at most `limit` older messages and scans at most `limit` due ones (0
// counts as 1), newest first. Invalid rules are counted and skipped, never an error. `since_ts`
// only starts the watermark.
[[nodiscard]] StorageResult<ConnectScanResult> scan_connect_matches(
    const StorageHandle& storage, const std::vector<DetectionRuleInput>& rules, double since_ts,
    std::uint32_t limit);

// Unknown keys are ignored.
[[nodiscard]] StorageResult<> mark_connect_matches_posted(
    const StorageHandle& storage, const std::vector<std::string>& dedup_keys);

[[nodiscard]] StorageResult<> cache_connect_suggestions(
    const StorageHandle& storage, const std::vector<ConnectSuggestionInput>& suggestions,
    double cached_at);

// The `cached_at` of the last successful cache call; none before the first.
[[nodiscard]] StorageResult<std::optional<double>> connect_suggestions_last_polled_at(
    const StorageHandle& storage);

// The best open suggestion of at least `minimum_score` not snoozed past `now`; at most one.
[[nodiscard]] StorageResult<std::vector<ConnectSuggestion>> list_connect_suggestions(
    const StorageHandle& storage, double now, double minimum_score);

[[nodiscard]] StorageResult<> set_connect_suggestion_state(const StorageHandle& storage,
                                                           std::string_view source_slug,
                                                           std::string_view status,
                                                           std::optional<double> snooze_until);

[[nodiscard]] StorageResult<> clear_connect_suggestions(const StorageHandle& storage);

// Drops every cached suggestion whose source is not listed, dismissed ones included.
[[nodiscard]] StorageResult<> retain_connect_suggestions(
    const StorageHandle& storage, const std::vector<std::string>& allowed_source_slugs);

}  // namespace corvanta_core
