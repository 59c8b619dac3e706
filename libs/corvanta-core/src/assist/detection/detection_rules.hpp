#pragma once

// Detection rules: small tests from the cloud catalogue that say a stored message is about a
// source the user could connect (mail from a domain or an address, a subject or header pattern,
// a body keyword, an attachment type). They run on the device; only the fact that a rule
// matched ever leaves it.
//
// The rules are outside input run over local data, so their patterns are compiled with RE2
// only (linear-time matching), no longer than `kMaxPatternBytes`, and each compiled pattern
// may use at most `kPatternMaxMem` bytes. A rule that fails validation or compilation is
// reported as an error text and left out by the caller; it never fails a scan.

#include "corvanta/connect_records.hpp"
#include "corvanta/message_records.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}

namespace corvanta_core::detection {

// The longest pattern accepted, in bytes.
inline constexpr std::size_t kMaxPatternBytes = 2048;
// The memory budget of one compiled pattern (RE2's `max_mem`).
inline constexpr std::int64_t kPatternMaxMem = std::int64_t{1} << 20;
// The weight of one match when the rule gives none.
inline constexpr double kDefaultConfidence = 0.5;

enum class RuleType { SenderDomain, SubjectRegex, HeaderMatch, BodyKeyword, AttachmentMime };

// A validated, compiled rule.
struct DetectionRule {
    std::string source_slug;
    std::uint32_t rule_index = 0;
    RuleType type = RuleType::SenderDomain;
    std::optional<double> confidence;
    std::optional<std::uint32_t> match_count_min;
    // As given.
    std::string value;
    std::optional<std::string> header;
    // The rule's identity (`detection_rule_fingerprint`).
    std::string fingerprint;

    // The matcher. Sender, keyword and attachment rules: `value` ASCII-lower-cased; header
    // rules: the header name ASCII-lower-cased.
    std::string needle;
    // A sender rule whose value is a whole address rather than a domain.
    bool sender_is_address = false;
    // Subject and header rules.
    std::shared_ptr<const re2::RE2> pattern;

    // `confidence`, or the default.
    [[nodiscard]] double weight() const { return confidence.value_or(kDefaultConfidence); }
    // `match_count_min`, or 1.
    [[nodiscard]] std::uint32_t threshold() const { return match_count_min.value_or(1); }
};

// What a stored message offers to the rules.
struct MessageFacts {
    std::string sender;
    std::string subject;
    // (name, value) pairs found in the provider body.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // `body` with markup removed (`strip_markup`), ASCII-lower-cased: what keywords are
    // searched in. Filled by `message_facts` and `set_body`.
    std::string visible_body;
    // ASCII-lower-cased MIME types of the attachment parts of the provider body.
    std::vector<std::string> attachment_types;

    // Sets `body` and `visible_body`.
    void set_body(std::string text);

    friend bool operator==(const MessageFacts&, const MessageFacts&) = default;
};

// The identity of a rule: the SHA-256 hex digest of the compact JSON object {"confidence",
// "header", "minimum", "source", "type", "value"} (absent values null, the source trimmed and
// ASCII-lower-cased, the rest as given). Meant for rules that passed validation: a non-finite
// confidence is written as null and text that is not UTF-8 is repaired first.
[[nodiscard]] std::string detection_rule_fingerprint(const DetectionRuleInput& input);

// Validates and compiles one rule; the error text says why it is invalid.
[[nodiscard]] std::expected<DetectionRule, std::string> compile_detection_rule(
    const DetectionRuleInput& input);

// The facts of a stored message; malformed provider JSON only leaves facts out.
[[nodiscard]] MessageFacts message_facts(const Message& message);

[[nodiscard]] bool detection_rule_matches(const DetectionRule& rule, const MessageFacts& facts);

// The address of a sender text as a mail header writes it (message_text::extract_email: never
// one spelled inside a quoted display name), trimmed of white space. Not lower-cased.
[[nodiscard]] std::string sender_bare_address(std::string_view sender);

// The body with markup removed: "<" opens a level and ">" closes one; characters inside a
// level are dropped, a ">" outside every level is kept.
[[nodiscard]] std::string strip_markup(std::string_view body);

}  // namespace corvanta_core::detection
