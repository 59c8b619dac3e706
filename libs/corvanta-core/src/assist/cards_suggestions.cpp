/*
 * Turns suggestions that were already found elsewhere, namely a review window, commitments,
 * behaviour rows and rule proposals, into cards with fixed wording. Each function is a single pass
 * that keeps its input order and touches no shared state; none reads the clock. Only the
 * commitment rule compares its input with other data, the open tasks, and with the cards it has
 * already made. The others filter by kind at most.
 */
#include "assist/cards_rules.hpp"

#include "base/text.hpp"
#include "message_text/conversation.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace corvanta_core::assist {

namespace {

bool cards_suggestions_is_blank(std::string_view text) {
    return corvanta_base::text::trim_unicode_whitespace(text).empty();
}

// Only the test for blankness trims; text that has content is returned with its outer spaces
// intact.
std::optional<std::string> non_blank(const std::string& text) {
    if (cards_suggestions_is_blank(text)) {
        return std::nullopt;
    }
    return text;
}

// Without a colon `find` gives npos, and substr then returns the whole text: "msg-9:1" becomes
// "msg-9", "plain-key" stays as it is.
std::string before_first_colon(const std::string& text) {
    return text.substr(0, text.find(':'));
}

}  // namespace

std::optional<AssistCard> weekly_review_card(
    const std::optional<planning::WeeklyReviewWindow>& window) {
    if (!window) {
        return std::nullopt;
    }
    AssistCard card;
    card.kind = "weekly_review";
    // The key depends on the week alone, so repeated builds within one week give the same key.
    card.key = "review:" + window->week_key;
    card.title = "Your weekly review is ready";
    card.detail = "A grounded look at what moved, what lingered, and what Corvanta handled.";
    card.why = "A once-weekly summary of deterministic, on-device work signals.";
    card.occurred_at = window->scheduled_at;
    return card;
}

std::vector<AssistCard> commitment_cards(std::span<const CommitmentFact> commitments,
                                         std::span<const Activity> activities) {
    // These pointers refer into `activities`, so the caller's storage must stay in place during
    // the call.
    std::vector<const Activity*> open_tasks;
    for (const auto& activity : activities) {
        if (activity.type == "task" && activity.status != "deleted" &&
            activity.status != "completed" && activity.status != "cancelled") {
            open_tasks.push_back(&activity);
        }
    }
    // Conversations that already have a card, keyed with the channel so that equal ids in two
    // channels stay apart.
    std::set<std::pair<std::optional<std::string>, std::string>> conversations;
    std::vector<AssistCard> cards;
    for (const auto& fact : commitments) {
        if (fact.kind != "commitment" || fact.tracked) {
            continue;
        }
        // Titles need not match exactly: a near duplicate among the open tasks is enough. Each
        // fact is compared with the open tasks in turn until one matches.
        if (std::any_of(open_tasks.begin(), open_tasks.end(), [&](const Activity* task) {
                return message_text::is_near_duplicate(task->title, fact.title);
            })) {
            continue;
        }
        // A fact without a conversation id is grouped by the message part of its source key, so
        // "msg-9:1" and "msg-9:2" share one card.
        const std::string conversation =
            fact.conversation_id ? *fact.conversation_id : before_first_colon(fact.source_key);
        // This must come after the checks above, because `emplace` claims the conversation. A fact
        // that is tracked or repeats a task then leaves room for a later one from the same
        // conversation.
        if (!conversations.emplace(fact.channel_id, conversation).second) {
            continue;
        }
        AssistCard card;
        card.kind = "commitment";
        card.key = "commitment:" + fact.id;
        card.title = fact.title;
        card.detail = "You committed to this in an email — no task tracks it yet.";
        card.why =
            "The on-device model found a promise you made in a sent email that has no matching "
            "task.";
        // Holds the commitment's own id, not that of an entry in `activities`.
        card.activity_id = fact.id;
        card.thread_id = fact.thread_id;
        card.conversation_id = fact.conversation_id;
        card.channel_id = fact.channel_id;
        card.preview = non_blank(fact.detail);
        card.occurred_at = fact.created_at;
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<AssistCard> behavior_cards(std::span<const AssistSuggestion> suggestions) {
    std::vector<AssistCard> cards;
    for (const auto& row : suggestions) {
        if (row.kind != "behavior_rule" && row.kind != "behavior_snooze") {
            continue;
        }
        AssistCard card;
        card.kind = row.kind;
        card.key = "behavior:" + row.id;
        card.title = row.title;
        card.detail = "Create automation?";
        card.why = "Corvanta noticed you frequently perform this action.";
        card.activity_id = row.id;
        card.sender = before_first_colon(row.source_key);
        card.preview = non_blank(row.detail);
        card.occurred_at = row.created_at;
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<AssistCard> automation_proposal_cards(
    std::span<const automation::HabitSuggestion> candidates) {
    std::vector<AssistCard> cards;
    cards.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        // The label appears only in the title. Display names stand alone for other scopes, while a
        // domain reads "the shop.test domain".
        const std::string label = candidate.scope == "domain"
                                      ? "the " + candidate.display_name + " domain"
                                      : candidate.display_name;
        const std::string phrase = candidate.action == "snooze" ? "snooze messages to the weekend"
                                   : candidate.action == "mark_read" ? "mark messages read"
                                                                     : "archive messages";
        AssistCard card;
        card.kind = "suggested_automation";
        card.key = "suggest:" + candidate.miner + ":" + candidate.scope + ":" + candidate.pattern;
        card.title = "Always " + phrase + " from " + label + "?";
        card.detail = "You did this " + std::to_string(candidate.evidence_count) +
                      " times in the last " + std::to_string(candidate.window_days) +
                      " days. Approve a rule and Corvanta handles it from now on.";
        card.why = "Would have handled " + std::to_string(candidate.retro_hits_30d) +
                   " messages this month — each one reflects the same action you took.";
        // For a domain proposal the pattern is no single sender, so the field stays empty.
        if (candidate.scope == "sender") {
            card.sender = candidate.pattern;
        }
        card.suggested_rule = automation::suggested_rule_spec(candidate);
        // Proposals are not tied to one event, so the time is a plain 0; code that sorts or shows
        // cards by time must expect it.
        card.occurred_at = 0;
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace corvanta_core::assist
