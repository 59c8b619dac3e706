#pragma once

// The connection-suggestion scan's tables: the per-message scan state (`connect_scan_state`,
// kept current by triggers on `message`), the seeding cursor in `connect_runtime_state` and the
// recorded matches (`connect_match`). Local to the device; no observers.

#include "corvanta/connect_records.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseResult;

// The key of the seeding cursor: the rowid below which messages are still to be seeded.
inline constexpr std::string_view kConnectSeedCursorKey = "scan_seed_rowid_v1";

// One match found by a scan.
struct ConnectMatchRow {
    std::string dedup_key;
    std::string source_slug;
    std::uint32_t rule_index = 0;
    std::string rule_fingerprint;
    double confidence = 0;
    double occurred_at = 0;
};

// One valid rule of a scan, by identity.
struct ConnectRuleRef {
    std::string source_slug;
    std::string rule_fingerprint;
    std::uint32_t rule_index = 0;
    // Matches needed before the rule's matches are reported.
    std::uint32_t threshold = 1;
};

// Seeds messages that predate the triggers, one batch per call, in one transaction: places the
// cursor above the newest message the first time, queues (due) up to `batch` messages below it,
// newest first and whatever their status, and moves the cursor down to the last of them (0 once
// nothing is left, after which nothing is seeded again). The number of messages selected.
[[nodiscard]] DatabaseResult<std::size_t> seed_connect_scan_batch(Database& database,
                                                                  std::int64_t batch);

// One transaction: records `matches` (a known key keeps `posted` and `occurred_at` and takes
// the new rule index and confidence), marks each of `scanned_ids` scanned under
// `ruleset_fingerprint` at `scanned_at` (ids whose message is gone are skipped), and gives every
// stored match of each rule the rule's current index.
[[nodiscard]] DatabaseResult<> record_connect_scan(Database& database,
                                                   const std::vector<ConnectMatchRow>& matches,
                                                   const std::vector<std::string>& scanned_ids,
                                                   std::string_view ruleset_fingerprint,
                                                   double scanned_at,
                                                   const std::vector<ConnectRuleRef>& rules);

// For each rule in order whose stored matches (posted or not) reach its threshold, its unposted
// matches, oldest first then by key, with the rule's current index. A rule identity listed
// twice is reported once.
[[nodiscard]] DatabaseResult<std::vector<ConnectMatchToPost>> connect_matches_to_post(
    const Database& database, const std::vector<ConnectRuleRef>& rules);

// Marks the matches with these keys posted; unknown keys are ignored, an empty list touches
// nothing.
[[nodiscard]] DatabaseResult<> mark_connect_matches_posted(const Database& database,
                                                           const std::vector<std::string>& keys);

}  // namespace corvanta_core::store
