#pragma once

// The assist deck's records: the card the application renders, the facts the card rules take,
// and the text routines the rules share. Pure.

#include "automation/habits.hpp"
#include "automation/sender_stats.hpp"
#include "corvanta/activity_records.hpp"
#include "corvanta/assist_card_records.hpp"
#include "corvanta/assist_records.hpp"
#include "corvanta/connect_records.hpp"
#include "corvanta/contact_records.hpp"
#include "corvanta/message_records.hpp"
#include "planning/weekly_review.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::assist {

using corvanta_core::AssistCard;
using corvanta_core::AssistPrepAttendee;
using corvanta_core::AssistProgress;
using corvanta_core::SuggestedRuleSpec;

// One recent e-mail conversation, as the reply rules see it.
struct ConversationReplyState {
    std::string conversation_id;
    // The thread row's subject when not blank, else the newest message's title.
    std::string subject;
    std::optional<std::string> channel_id;
    // The thread row of (conversation id, channel id).
    std::optional<std::string> thread_id;
    // The newest message's preview when not blank.
    std::optional<std::string> preview;
    // Of the newest message not from the user.
    std::optional<std::string> counterpart_name;
    std::optional<std::string> counterpart_email;
    // The newest message's time, epoch seconds.
    double last_at = 0;
    bool last_from_me = false;
    // Some message before the newest is the user's.
    bool earlier_from_me = false;

    friend bool operator==(const ConversationReplyState&, const ConversationReplyState&) = default;
};

// One open commitment suggestion, with the conversation of its source message.
struct CommitmentFact {
    std::string id;
    std::string kind;
    std::string source_key;
    std::string title;
    std::string detail;
    std::string status;
    double created_at = 0;
    std::optional<std::string> thread_id;
    std::optional<std::string> conversation_id;
    std::optional<std::string> channel_id;
    // Its message or thread is linked to an open task.
    bool tracked = false;

    friend bool operator==(const CommitmentFact&, const CommitmentFact&) = default;
};

// What the deck assembly read for the card rules, besides the activities, threads and
// conversation states passed beside it.
struct AssistFacts {
    // Open suggestions of every kind.
    std::vector<AssistSuggestion> behavior_suggestions;
    // Thread rows linked to an open task, sorted, each once.
    std::vector<std::string> tracked_thread_ids;
    std::vector<Contact> contacts;
    // The account's own lower-cased addresses.
    std::vector<std::string> self_addresses;
    // The 90-day sender statistics.
    std::vector<automation::SenderStat> sender_stats;
    // Sender addresses an enabled rule already archives.
    std::vector<std::string> covered_senders;
    std::vector<CommitmentFact> commitments;
    // Learned rule candidates, in the miner's order.
    std::vector<automation::HabitSuggestion> habit_candidates;
    // The cached connection suggestions, whatever their status, best first.
    std::vector<ConnectSuggestionInput> connect_suggestions;
    // Present when the weekly review is due.
    std::optional<planning::WeeklyReviewWindow> review_window;
    std::int32_t utc_offset_seconds = 0;
};

// The deck's ranking score of the card at `now`: base + urgency × weight of its kind.
[[nodiscard]] double card_score(const AssistCard& card, double now);

// The preview excerpt of a description or snippet: the scheduling block removed, white space
// condensed, at most 220 characters (then "…"); none when nothing is left.
[[nodiscard]] std::optional<std::string> card_preview(std::string_view text);
[[nodiscard]] std::optional<std::string> card_preview(const std::optional<std::string>& text);

// "since yesterday", "for a day" or "for N days" after whole days from `then` to `now`.
[[nodiscard]] std::string reply_age_phrase(double now, double then);

// First and last names, else the primary email, else "this contact".
[[nodiscard]] std::string contact_display_name(const Contact& contact);

// An instant as a key writes it: whole seconds, truncated towards zero.
[[nodiscard]] std::string key_seconds(double instant);

}  // namespace corvanta_core::assist
