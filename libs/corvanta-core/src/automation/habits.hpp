#pragma once

// Habit mining: the user's recent triage gestures turned into proposals for automation rules.
// Four sender habits (archiving a sender's mail unread, trashing it unread, marking it read
// without opening it, snoozing it to the weekend) and one domain habit (archiving unread mail of
// several senders of one domain). Pure: the callers load the inputs.

#include "automation/sender_stats.hpp"
#include "corvanta/assist_card_records.hpp"
#include "corvanta/triage_records.hpp"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvanta_core::automation {

inline constexpr double kHabitWindowSeconds = 7'776'000;       // 90 days
inline constexpr double kHabitRetroWindowSeconds = 2'592'000;  // 30 days
inline constexpr std::uint32_t kHabitWindowDays = 90;

struct HabitThresholds {
    std::uint32_t archive_unread_min_events = 12;
    std::uint32_t trash_on_sight_min_events = 15;
    std::uint32_t archive_domain_min_events = 20;
    std::uint32_t archive_domain_min_senders = 3;
    std::uint32_t snooze_weekend_min_events = 5;
    // Share of a sender's snoozes that end on a Saturday or Sunday.
    double weekend_share = 0.8;
    std::uint32_t mark_read_min_events = 12;

    friend bool operator==(const HabitThresholds&, const HabitThresholds&) = default;
};

struct HabitSuggestion {
    // "archive_unread", "trash_on_sight", "mark_read_never_open", "snooze_to_weekend" or
    // "archive_unread_domain".
    std::string miner;
    // "sender" or "domain".
    std::string scope;
    // The sender address as the events carry it, or the domain.
    std::string pattern;
    // "archive", "mark_read" or "snooze".
    std::string action;
    // JSON parameters of the proposed rule.
    std::string action_params;
    // The sender's display name (else the address), or the domain.
    std::string display_name;
    std::uint32_t evidence_count = 0;
    std::uint32_t window_days = kHabitWindowDays;
    // Evidence events of the last 30 days.
    std::uint32_t retro_hits_30d = 0;

    friend bool operator==(const HabitSuggestion&, const HabitSuggestion&) = default;
};

using corvanta_core::SuggestedRuleSpec;

// Most recent evidence first (`retro_hits_30d` descending), then by miner, then by pattern;
// stable.
void order_rule_proposals(std::vector<HabitSuggestion>& proposals);

[[nodiscard]] SuggestedRuleSpec suggested_rule_spec(const HabitSuggestion& suggestion);

// The proposals, most recent evidence first (then by miner, then by pattern), never truncated.
// `covered` holds the ASCII-lower-cased sender and domain values of the enabled rules' sender
// conditions; `noisy` the senders the noisy-sender card already covers. Count thresholds below 1
// are taken as 1, so a proposal always rests on at least one event.
[[nodiscard]] std::vector<HabitSuggestion> mine_habits(
    const std::vector<TriageEvent>& events, const std::vector<SenderStat>& sender_stats,
    const std::unordered_set<std::string>& covered, const std::unordered_set<std::string>& noisy,
    std::int32_t utc_offset_seconds, const HabitThresholds& thresholds, double now);

}  // namespace corvanta_core::automation
