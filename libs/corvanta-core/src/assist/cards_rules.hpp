#pragma once

// The card rules of the deck, one function per kind. Each returns its cards in the rule's own
// order, uncapped; build_assist_deck caps, suppresses, ranks and de-duplicates them.

#include "assist/assist_config.hpp"
#include "assist/cards.hpp"
#include "automation/sender_stats.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanta_core::assist {

// A rule's `limit` when every card is wanted.
inline constexpr std::size_t kNoCardLimit = std::numeric_limits<std::size_t>::max();

// ---- conversations ----
//
// These rules pick from every recent conversation or thread: `limit` keeps the first cards of
// the rule's order only, and only those get their texts.

// The other side wrote last in a conversation the user wrote in before, unanswered between
// `reply_min_age_hours` and `reply_max_age_days`; longest-waiting first.
[[nodiscard]] std::vector<AssistCard> awaiting_reply_cards(
    std::span<const ConversationReplyState> states, double now, const AssistConfig& config,
    std::size_t limit = kNoCardLimit);
// The user wrote last, silent between `nudge_min_age_days` and `reply_max_age_days`;
// longest-silent first.
[[nodiscard]] std::vector<AssistCard> waiting_on_them_cards(
    std::span<const ConversationReplyState> states, double now, const AssistConfig& config,
    std::size_t limit = kNoCardLimit);
// The newest-message instants a catch-up card takes: after `oldest`, at or before `newest`.
struct CatchUpWindow {
    double oldest;
    double newest;
};
[[nodiscard]] CatchUpWindow catch_up_window(double now, const AssistConfig& config);
// Active threads not all read whose newest message is between `catch_up_min_age_hours` and
// `catch_up_max_age_days` old (`catch_up_window`); most recent first.
[[nodiscard]] std::vector<AssistCard> catch_up_cards(std::span<const Thread> threads, double now,
                                                     const AssistConfig& config,
                                                     std::size_t limit = kNoCardLimit);

// ---- tasks and calendar ----

// Open tasks whose due date (or, for a started task, its block's end) passed within
// `overdue_max_age_days`; most recently missed first.
[[nodiscard]] std::vector<AssistCard> overdue_cards(std::span<const Activity> activities,
                                                    double now, const AssistConfig& config);
// Open tasks due between `lingering_max_age_days` and `overdue_max_age_days` ago; oldest first.
[[nodiscard]] std::vector<AssistCard> lingering_cards(std::span<const Activity> activities,
                                                      double now, const AssistConfig& config);
// Overlapping pairs of timed, live, single events within `conflict_lookahead_hours`.
[[nodiscard]] std::vector<AssistCard> conflict_cards(std::span<const Activity> activities,
                                                     double now, const AssistConfig& config);
// Upcoming live events on which one of `self_addresses` still needs to respond; soonest first.
// None without an own address.
[[nodiscard]] std::vector<AssistCard> rsvp_cards(std::span<const Activity> activities,
                                                 std::span<const std::string> self_addresses,
                                                 double now, const AssistConfig& config);

// ---- suggestions ----

// The weekly review, when its window is given.
[[nodiscard]] std::optional<AssistCard> weekly_review_card(
    const std::optional<planning::WeeklyReviewWindow>& window);
// Untracked commitments that no open task repeats, at most one per conversation, in order.
[[nodiscard]] std::vector<AssistCard> commitment_cards(std::span<const CommitmentFact> commitments,
                                                       std::span<const Activity> activities);
// The stored behaviour suggestions of the kinds "behavior_rule" and "behavior_snooze".
[[nodiscard]] std::vector<AssistCard> behavior_cards(std::span<const AssistSuggestion> suggestions);
// The learned rule proposals, in order.
[[nodiscard]] std::vector<AssistCard> automation_proposal_cards(
    std::span<const automation::HabitSuggestion> candidates);

// ---- focus time and meeting preparation (at most one card each) ----

// The longest free block of the first meeting-heavy working day from today on.
[[nodiscard]] std::optional<AssistCard> focus_time_card(std::span<const Activity> activities,
                                                        std::int32_t utc_offset_seconds, double now,
                                                        const AssistConfig& config);
// The next meeting with external attendees within `meeting_prep_lookahead_hours`, with what
// the contacts and conversations tell about up to six of them.
[[nodiscard]] std::optional<AssistCard> meeting_prep_card(
    std::span<const Activity> activities, std::span<const Contact> contacts,
    std::span<const ConversationReplyState> conversations,
    std::span<const std::string> self_addresses, double now, const AssistConfig& config);

// ---- contacts and mailbox ----

// Live favourite contacts silent for longer than `stale_contact_days`; longest silence first.
[[nodiscard]] std::vector<AssistCard> stale_contact_cards(std::span<const Contact> contacts,
                                                          double now, const AssistConfig& config);
// Birthdays and anniversaries of live contacts within `special_date_lookahead_days` (UTC
// dates), both kinds in one list, soonest first.
[[nodiscard]] std::vector<AssistCard> special_date_cards(std::span<const Contact> contacts,
                                                         double now, const AssistConfig& config);
// Senders with many messages, never answered, mostly unread, whose newest mail is not fresh and
// whom no enabled rule archives yet; most messages first.
[[nodiscard]] std::vector<AssistCard> noisy_sender_cards(
    std::span<const automation::SenderStat> sender_stats,
    std::span<const std::string> covered_senders, double now, const AssistConfig& config);

// The best open connection suggestion with at least `connect_min_score` that is not snoozed past
// `now` (highest score, then latest match, then slug).
[[nodiscard]] std::optional<AssistCard> connect_suggestion_card(
    std::span<const ConnectSuggestionInput> suggestions, double now, const AssistConfig& config);

}  // namespace corvanta_core::assist
