#pragma once

// The records of the assist deck: the tunable knobs of its card rules and the cards it shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core {

// Tunable knobs for the card rules. The application passes back what default_assist_config
// returned.
struct AssistConfig {
    // How far ahead calendar conflicts are looked for.
    std::int64_t conflict_lookahead_hours = 48;
    // An unread thread must be at least this old to get a catch-up card ...
    std::int64_t catch_up_min_age_hours = 24;
    // ... and no older than this.
    std::int64_t catch_up_max_age_days = 14;
    // A task overdue longer than this is no longer overdue but may be lingering.
    std::int64_t overdue_max_age_days = 14;
    // The other side wrote last: unanswered this long before "awaiting your reply" fires.
    std::int64_t reply_min_age_hours = 24;
    // The user wrote last: silent this long before the "waiting on them" nudge fires.
    std::int64_t nudge_min_age_days = 3;
    // Conversations older than this are history, not reply debt (also the window read).
    std::int64_t reply_max_age_days = 14;
    // A favourite contact silent this long earns a reach-out card.
    std::int64_t stale_contact_days = 45;
    // A task due longer ago than overdue_max_age_days but within this is lingering.
    std::int64_t lingering_max_age_days = 90;
    // How far ahead unanswered invitations are looked for.
    std::int64_t rsvp_lookahead_days = 14;
    // Messages a never-answered sender needs in the statistics window for the noisy card.
    std::int64_t noisy_sender_min_messages = 12;
    // How far ahead a contact's birthday or anniversary surfaces.
    std::int64_t special_date_lookahead_days = 7;
    // Signals younger than this do not become cards yet (noisy-sender and invitation rules).
    std::int64_t fresh_signal_buffer_hours = 3;
    // Thresholds passed to habit mining.
    std::uint32_t habit_archive_unread_min_events = 12;
    std::uint32_t habit_trash_on_sight_min_events = 15;
    std::uint32_t habit_archive_domain_min_events = 20;
    std::uint32_t habit_archive_domain_min_senders = 3;
    std::uint32_t habit_snooze_weekend_min_events = 5;
    std::uint32_t habit_mark_read_min_events = 12;
    // A day needs at least this many meetings in its working window to get a focus card.
    std::uint32_t focus_min_meetings = 3;
    // Shortest free block worth protecting; 0 switches the focus rule off.
    std::uint32_t focus_min_block_minutes = 60;
    // Days after today that the focus rule also examines.
    std::uint32_t focus_lookahead_days = 1;
    // The working window, local hours; the focus rule is off unless start is below end.
    std::uint32_t focus_day_start_hour = 9;
    std::uint32_t focus_day_end_hour = 17;
    // How far ahead the meeting-preparation card looks.
    std::uint32_t meeting_prep_lookahead_hours = 12;
    // Minimum aggregate confidence of a connection suggestion.
    double connect_min_score = 0.5;
    // Per-rule cap on emitted cards.
    std::uint32_t max_cards_per_kind = 3;
    // Overall cap on the deck.
    std::uint32_t max_cards_total = 8;

    friend bool operator==(const AssistConfig&, const AssistConfig&) = default;
};

// What a suggested-automation card carries: the machine-readable part of a proposal.
struct SuggestedRuleSpec {
    std::string miner;
    std::string scope;
    std::string pattern;
    std::string action;
    std::string action_params;
    std::uint32_t evidence_count = 0;
    std::uint32_t retro_hits_30d = 0;

    friend bool operator==(const SuggestedRuleSpec&, const SuggestedRuleSpec&) = default;
};

// Progress of an open task linked to a conversation.
struct AssistProgress {
    std::string activity_id;
    std::string activity_title;
    std::string status;
    // Checklist items completed and in all; 0 and 0 without a checklist.
    std::uint32_t items_done = 0;
    std::uint32_t items_total = 0;

    friend bool operator==(const AssistProgress&, const AssistProgress&) = default;
};

// What the local data proves about one attendee of an upcoming meeting.
struct AssistPrepAttendee {
    std::string name;
    std::string email;
    std::optional<std::string> contact_id;
    bool i_owe_reply = false;
    bool they_owe_reply = false;
    std::optional<std::string> conversation_id;
    std::optional<std::string> channel_id;
    std::optional<std::string> thread_id;
    std::optional<std::string> last_subject;
    std::optional<double> last_at;

    friend bool operator==(const AssistPrepAttendee&, const AssistPrepAttendee&) = default;
};

// One proactive card.
struct AssistCard {
    // Stable identity for dismissal.
    std::string key;
    std::string kind;
    std::string title;
    std::string detail;
    // The task or event (the first event of a conflict); the contact on contact cards, the
    // suggestion on suggestion cards.
    std::optional<std::string> activity_id;
    // The second event of a conflict.
    std::optional<std::string> secondary_activity_id;
    std::optional<std::string> thread_id;
    // The provider conversation and its channel, for a conversation without a thread row.
    std::optional<std::string> conversation_id;
    std::optional<std::string> channel_id;
    std::optional<std::string> sender;
    // The instant the card is about, epoch seconds.
    double occurred_at = 0;
    std::optional<AssistProgress> progress;
    std::optional<std::string> preview;
    bool can_unsubscribe = false;
    std::optional<SuggestedRuleSpec> suggested_rule;
    std::optional<double> focus_end_at;
    std::vector<AssistPrepAttendee> prep_attendees;
    std::vector<AssistProgress> prep_tracked;
    // One plain sentence explaining why the card exists.
    std::string why;

    friend bool operator==(const AssistCard&, const AssistCard&) = default;
};

}  // namespace corvanta_core
