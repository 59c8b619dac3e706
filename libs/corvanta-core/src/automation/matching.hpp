#pragma once

// Which messages a rule applies to: a bounded SQL prefilter (a message filter) that returns
// every message the rule can match and possibly more, and the evaluator that decides for one
// message. Planning and the durable dispatch both call the evaluator, so a message is tested
// again against its current row when a run is committed.

#include "automation/automation_error.hpp"
#include "corvanta/automation_records.hpp"
#include "db/database.hpp"
#include "store/mail/message.hpp"
#include "store/mail/message_filter.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::automation {

inline constexpr std::uint32_t kPrefilterPageSize = 100;
inline constexpr std::uint32_t kMatchCountPageSize = 200;
inline constexpr std::uint32_t kMatchCountCap = 10'000;
inline constexpr double kDaySeconds = 86'400;

// The account's own addresses: the names of every "email" channel (disabled and soft-deleted
// ones too), Unicode lower-cased, kept when they hold "@", in channel order.
[[nodiscard]] db::DatabaseResult<std::vector<std::string>> self_addresses(
    const std::shared_ptr<db::Database>& database);

// The address of a stored sender text: the part between the first "<" and the first ">" after
// it (else the whole text), trimmed of spaces and tabs, ASCII letters lower-cased; none for an
// absent or empty result.
[[nodiscard]] std::optional<std::string> sender_address(std::optional<std::string_view> sender);

// Retroactive rules act on every message: migrated rules, and rules whose parameters are a JSON
// object with "retroactive" set to the JSON value true.
[[nodiscard]] bool rule_is_retroactive(const AutomationRule& rule);

// The message filter of a rule at `now`, newest first, `kPrefilterPageSize` rows (callers set
// their page size and offset). Every message the evaluator accepts at `now` is in its result:
// sender and subject values are trimmed as the evaluator trims them, a domain loses its leading
// "@" so that its subdomains are kept, and titles outside ASCII are left to the evaluator. Only
// the action's restrictions apply when the conditions do not parse.
[[nodiscard]] store::MessageFilter rule_prefilter(const AutomationRule& rule, double now);

// Whether the rule applies to the message at `now`: the rule is enabled and supported, the
// message is new enough for a rule that is not retroactive, not deleted, favourited or snoozed
// into the future, not from one of `own_addresses` (compared as bare addresses), in the state
// the action needs, and every condition holds.
[[nodiscard]] bool rule_matches_message(const AutomationRule& rule, const store::Message& message,
                                        std::span<const std::string> own_addresses, double now);

// How many messages the conditions would handle now (as a retroactive archive rule would), at
// most kMatchCountCap; 0 for conditions this version cannot run.
[[nodiscard]] AutomationResult<std::uint32_t> automation_match_count(
    const std::shared_ptr<db::Database>& database, std::string_view conditions, double now);

}  // namespace corvanta_core::automation
