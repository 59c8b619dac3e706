#pragma once

// The on-device half of connection suggestions: an incremental scan of stored mail against the
// cloud's detection rules. Every stored message is scanned once per rule set: triggers on the
// message table queue new and changed messages, older messages are seeded one batch per call
// below a cursor, and a change of the rule set (its fingerprint) makes every message due again.
// A call seeds at most `limit` messages and scans at most `limit`, newest first. A match is
// recorded once per message, source and rule identity, and a rule's matches are reported for
// posting only once the rule has matched `match_count_min` times.

#include "assist/detection/detection_rules.hpp"
#include "corvanta/connect_records.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::detection {

// Events of the scan are logged under this target.
inline constexpr std::string_view kLogTarget = "corvanta_core::detection";

// The valid rules of a call, in input order, with the rule-set fingerprint.
struct RuleSet {
    std::vector<DetectionRule> rules;
    std::string fingerprint;
    // Inputs left out (saturating).
    std::uint32_t invalid_count = 0;
};

// Compiles every input; an invalid one is logged (warn, "detection rule skipped") and counted.
[[nodiscard]] RuleSet prepare_rule_set(const std::vector<DetectionRuleInput>& inputs);

// SHA-256 hex of the rule fingerprints sorted in byte order and joined by line feeds.
[[nodiscard]] std::string ruleset_fingerprint(std::vector<std::string> rule_fingerprints);

// SHA-256 hex of "<message id>:<source slug>:<rule fingerprint>".
[[nodiscard]] std::string connect_match_key(std::string_view message_id,
                                            std::string_view source_slug,
                                            std::string_view rule_fingerprint);

// One bounded pass (see the top of this file); `now` stamps the scanned messages. A failed
// matching transaction leaves the scan state as it was, so the next call scans the same
// messages again; a committed seeding stays.
[[nodiscard]] db::DatabaseResult<ConnectScanResult> scan_connect_matches(
    const std::shared_ptr<db::Database>& database, const std::vector<DetectionRuleInput>& rules,
    double since_ts, std::uint32_t limit, double now);

}  // namespace corvanta_core::detection
