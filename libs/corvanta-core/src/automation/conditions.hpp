#pragma once

// The conditions of an automation rule and what this version of the engine can run.
//
// Conditions text, version 1: {"v":1,"all":[{"field":...,"op":...,"value":...}, ...]}, every
// condition must hold. Both records may also be written as arrays of their members in that
// order ([1, [["subject","contains","invoice"]]]). The vocabulary:
//
//   field            op          value
//   "sender_email"   "equals"    text, not blank
//   "sender_domain"  "equals"    text, not blank
//   "subject"        "contains"  text, not blank
//   "account"        "equals"    text, not blank (a channel id)
//   "label"          "equals"    text, not blank (a provider label id)
//   "unread"         "equals"    true / false, or the text "true" / "false"
//   "age_days"       "equals"    a number >= 0, or a text that reads as one
//
// "Blank" is empty after trimming Unicode white space.

#include "base/error.hpp"
#include "base/json.hpp"
#include "corvanta/automation_records.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::automation {

inline constexpr std::string_view kFieldSenderEmail = "sender_email";
inline constexpr std::string_view kFieldSenderDomain = "sender_domain";
inline constexpr std::string_view kFieldSubject = "subject";
inline constexpr std::string_view kFieldAccount = "account";
inline constexpr std::string_view kFieldLabel = "label";
inline constexpr std::string_view kFieldUnread = "unread";
inline constexpr std::string_view kFieldAgeDays = "age_days";

struct RuleCondition {
    std::string field;
    std::string op;
    corvanta_base::json::Value value;

    friend bool operator==(const RuleCondition&, const RuleCondition&) = default;
};

struct RuleConditions {
    std::uint64_t version = 1;
    std::vector<RuleCondition> all;

    friend bool operator==(const RuleConditions&, const RuleConditions&) = default;
};

// Why conditions cannot run. Unsupported: a newer format, field or operator (a newer version of
// the application may run it). Invalid: unreadable text or a value no version accepts.
enum class ConditionErrorKind { Unsupported, Invalid };

// The message is the whole text.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(ConditionErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct ConditionError
    : corvanta_base::error::Error<ConditionErrorKind, ConditionErrorKind::Invalid> {};

// Reads and checks conditions text. The first failing condition decides, its value checked
// before its operator. Objects may hold members of other names (skipped); a repeated member,
// a missing one or text after the value makes the text invalid.
[[nodiscard]] std::expected<RuleConditions, ConditionError> parse_conditions(std::string_view text);

enum class RuleSupport { Supported, Unsupported, Invalid };

// "supported", "unsupported" or "invalid".
[[nodiscard]] std::string_view rule_support_name(RuleSupport support);

// Supported when the rule acts on "message" with one of the four actions (exact text) and its
// conditions parse.
[[nodiscard]] RuleSupport rule_support(const AutomationRule& rule);

// The rules an automation pass can run, in input order: those `rule_support` finds supported.
// Whether a rule is enabled is not looked at.
[[nodiscard]] std::vector<AutomationRule> applicable_message_rules(
    const std::vector<AutomationRule>& rules);

// The distinct conditions of the enabled rules whose conditions parse, in first-seen order
// (equal conditions of different rules count once).
[[nodiscard]] std::vector<RuleCondition> enabled_rule_conditions(
    const std::vector<AutomationRule>& rules);

// True for "archive", "trash", "snooze" and "mark_read" (exact text).
[[nodiscard]] bool is_runnable_action(std::string_view action);

// The value of an "unread" condition: the JSON booleans or the exact texts "true" / "false".
[[nodiscard]] std::optional<bool> condition_flag(const corvanta_base::json::Value& value);

// The value of an "age_days" condition: a JSON number, or a text that reads as a decimal number
// (nothing else around it), when it is 0 or more.
[[nodiscard]] std::optional<double> condition_days(const corvanta_base::json::Value& value);

// The sender address an enabled rule archives when it has exactly one condition, a
// "sender_email" one with a text value: that value trimmed, ASCII letters lower-cased.
[[nodiscard]] std::optional<std::string> archived_sender_of_rule(const AutomationRule& rule);

}  // namespace corvanta_core::automation
