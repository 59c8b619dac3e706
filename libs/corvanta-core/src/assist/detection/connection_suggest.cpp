/*
 * Scans a bounded batch of stored mail against detection rules and hands back the matches that are
 * ready to post. A call compiles the rules, seeds older messages, reads the due page, matches it
 * in memory, records the outcome and then asks the store what to post. The rule-set fingerprint
 * ties these steps together: it selects which messages are due and marks them as done. An error
 * from a database step ends the call at once and goes back to the caller.
 */
#include "assist/detection/connection_suggest.hpp"

#include "automation/matching.hpp"
#include "base/hash.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "message_text/conversation.hpp"
#include "store/assist/connect_scan.hpp"
#include "store/mail/message.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace corvanta_core::detection {

namespace {

// Rule texts come from outside: logged repaired and cut short.
constexpr std::size_t kLoggedChars = 200;

std::string loggable(std::string_view text) {
    const std::string repaired = corvanta_base::text::repair_utf8(text);
    return std::string(corvanta_base::text::truncate_chars(repaired, kLoggedChars));
}

}  // namespace

RuleSet prepare_rule_set(const std::vector<DetectionRuleInput>& inputs) {
    RuleSet set;
    std::vector<std::string> fingerprints;
    for (const DetectionRuleInput& input : inputs) {
        auto rule = compile_detection_rule(input);
        if (!rule) {
            if (set.invalid_count < std::numeric_limits<std::uint32_t>::max()) {
                ++set.invalid_count;
            }
            corvanta_base::log::warn(kLogTarget, "detection rule skipped",
                                     {{"source", loggable(input.source_slug)},
                                      {"rule_index", static_cast<std::int64_t>(input.rule_index)},
                                      {"error", loggable(rule.error())}});
            continue;
        }
        // Copied before the rule is moved on the next line. Skipped inputs add nothing here, so a
        // broken rule does not make scanned messages due again.
        fingerprints.push_back(rule->fingerprint);
        set.rules.push_back(std::move(*rule));
    }
    set.fingerprint = ruleset_fingerprint(std::move(fingerprints));
    return set;
}

// Sorting makes the result independent of rule order: {"b", "a"} and {"a", "b"} both hash "a\nb".
// Duplicates are kept, so listing a rule twice changes the fingerprint.
std::string ruleset_fingerprint(std::vector<std::string> rule_fingerprints) {
    std::sort(rule_fingerprints.begin(), rule_fingerprints.end());
    std::string joined;
    for (std::size_t i = 0; i < rule_fingerprints.size(); ++i) {
        if (i > 0) {
            joined.push_back('\n');
        }
        joined.append(rule_fingerprints[i]);
    }
    return corvanta_base::hash::sha256_hex(joined);
}

// The rule index and the time are not part of the key, so a renumbered rule or an edited message
// maps to the match already recorded.
std::string connect_match_key(std::string_view message_id, std::string_view source_slug,
                              std::string_view rule_fingerprint) {
    std::string text;
    text.append(message_id).append(":").append(source_slug).append(":").append(rule_fingerprint);
    return corvanta_base::hash::sha256_hex(text);
}

db::DatabaseResult<ConnectScanResult> scan_connect_matches(
    const std::shared_ptr<db::Database>& database, const std::vector<DetectionRuleInput>& rules,
    double since_ts, std::uint32_t limit, double now) {
    const RuleSet set = prepare_rule_set(rules);
    // A limit of 0 is raised to 1, so the scan still moves forward.
    const std::int64_t batch = std::max<std::int64_t>(limit, 1);

    if (auto seeded = store::seed_connect_scan_batch(*database, batch); !seeded) {
        return std::unexpected(std::move(seeded.error()));
    }
    auto candidates = store::connect_scan_page(*database, set.fingerprint, batch);
    if (!candidates) {
        return std::unexpected(std::move(candidates.error()));
    }
    auto own = automation::self_addresses(database);
    if (!own) {
        return std::unexpected(std::move(own.error()));
    }

    // Matching needs no lock; its results are written in one transaction.
    ConnectScanResult result;
    result.invalid_rule_count = set.invalid_count;
    // The watermark starts at `since_ts` and can only rise: with 1.5 given, a page holding
    // timestamps 2 and 3 yields 3, and one holding just 1 leaves 1.5.
    result.new_watermark = since_ts;
    std::vector<store::ConnectMatchRow> matches;
    std::vector<std::string> scanned;
    scanned.reserve(candidates->size());
    for (const Message& message : *candidates) {
        if (message.timestamp > result.new_watermark) {
            result.new_watermark = message.timestamp;
        }
        // Noted before the sender check, so the user's own mail is marked as scanned and does not
        // come up again under the same rules.
        scanned.push_back(message.id);
        if (message_text::sender_matches_any(message.sender, *own)) {
            continue;
        }
        const MessageFacts facts = message_facts(message);
        for (const DetectionRule& rule : set.rules) {
            if (!detection_rule_matches(rule, facts)) {
                continue;
            }
            matches.push_back(store::ConnectMatchRow{
                connect_match_key(message.id, rule.source_slug, rule.fingerprint), rule.source_slug,
                rule.rule_index, rule.fingerprint, rule.weight(), message.timestamp});
        }
    }
    // Lists all valid rules, matched or not, so a new index or threshold reaches the store even
    // when no message was due.
    std::vector<store::ConnectRuleRef> refs;
    refs.reserve(set.rules.size());
    for (const DetectionRule& rule : set.rules) {
        refs.push_back(store::ConnectRuleRef{rule.source_slug, rule.fingerprint, rule.rule_index,
                                             rule.threshold()});
    }
    // Matches and scan marks are written together. Marks without their matches would lose those
    // matches, as the messages would no longer be due.
    if (auto recorded =
            store::record_connect_scan(*database, matches, scanned, set.fingerprint, now, refs);
        !recorded) {
        return std::unexpected(std::move(recorded.error()));
    }

    // Read after recording so that this call's matches count towards the thresholds. Earlier
    // matches not yet marked as posted come back too.
    auto to_post = store::connect_matches_to_post(*database, refs);
    if (!to_post) {
        return std::unexpected(std::move(to_post.error()));
    }
    result.matches_to_post = std::move(*to_post);
    return result;
}

}  // namespace corvanta_core::detection
