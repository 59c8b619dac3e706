#pragma once

// Connection suggestions: the cloud's detection rules as the application passes them, the
// matches a local scan found for the application to post, and the cloud's scored suggestions
// as the device caches them. Times are seconds since the Unix epoch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// One detection rule of a source's rule list, as the cloud sent it.
struct DetectionRuleInput {
    // Catalogue identifier of the source the rule belongs to.
    std::string source_slug;
    // Position of the rule in the source's list; echoed back with each match.
    std::uint32_t rule_index = 0;
    // "sender_domain", "subject_regex", "header_match", "body_keyword" or "attachment_mime".
    std::string rule_type;
    // The address, domain, pattern, keyword or MIME type.
    std::string value;
    // The header name of a "header_match" rule.
    std::optional<std::string> header;
    // Weight of one match, 0 to 1; 0.5 when absent.
    std::optional<double> confidence;
    // Matches needed before any is reported; 1 when absent.
    std::optional<std::uint32_t> match_count_min;

    friend bool operator==(const DetectionRuleInput&, const DetectionRuleInput&) = default;
};

// One recorded match the cloud has not been told about yet. Carries no message content.
struct ConnectMatchToPost {
    // Opaque identity of the match (message, source and rule).
    std::string dedup_key;
    std::string source_slug;
    std::uint32_t rule_index = 0;
    double confidence = 0;
    // The message's time.
    double occurred_at = 0;

    friend bool operator==(const ConnectMatchToPost&, const ConnectMatchToPost&) = default;
};

struct ConnectScanResult {
    std::vector<ConnectMatchToPost> matches_to_post;
    // The larger of the caller's `since_ts` and the newest scanned message's time.
    double new_watermark = 0;
    // Rules left out because they were malformed, of an unknown type or did not compile.
    std::uint32_t invalid_rule_count = 0;

    friend bool operator==(const ConnectScanResult&, const ConnectScanResult&) = default;
};

// One scored suggestion of a poll.
struct ConnectSuggestionInput {
    std::string source_slug;
    std::string source_name;
    double score = 0;
    std::uint32_t match_count = 0;
    double last_seen_at = 0;
    // "open" can be listed; "dismissed" outlives later polls; others are kept as given.
    std::string status = "open";
    // The suggestion stays hidden until this time.
    std::optional<double> snooze_until;

    friend bool operator==(const ConnectSuggestionInput&, const ConnectSuggestionInput&) = default;
};

// A cached suggestion.
struct ConnectSuggestion {
    std::string source_slug;
    std::string source_name;
    double score = 0;
    std::uint32_t match_count = 0;
    double last_seen_at = 0;
    std::string status;
    std::optional<double> snooze_until;
    // Time of the poll that last wrote the row.
    double cached_at = 0;

    friend bool operator==(const ConnectSuggestion&, const ConnectSuggestion&) = default;
};

}  // namespace corvanta_core
