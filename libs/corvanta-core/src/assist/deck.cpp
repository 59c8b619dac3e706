/*
 * Assembles the deck in two stages. The first calls the card rules in a fixed order and appends
 * their results to one list, cutting the list-producing rules to a per-kind cap. The second
 * removes suppressed cards, ranks the remainder by score and picks from the top while skipping
 * repeats of a thread or conversation. The order of the rule calls matters beyond layout, since it
 * decides which card wins when scores are equal.
 */
#include "assist/deck.hpp"

#include "assist/cards_rules.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

namespace corvanta_core::assist {

namespace {

// Keeps the first `cap` cards, so each rule's own sort order decides which ones survive. A cap of
// 0 drops them all.
void append_capped(std::vector<AssistCard>& deck, std::vector<AssistCard> cards, std::size_t cap) {
    if (cards.size() > cap) {
        cards.resize(cap);
    }
    std::move(cards.begin(), cards.end(), std::back_inserter(deck));
}

}  // namespace

// Takes cards already capped per kind and returns the final selection. Suppression comes before
// the walk, so a removed card neither uses up a place nor blocks another card on the same
// conversation.
std::vector<AssistCard> finish_assist_deck(std::vector<AssistCard> cards,
                                           std::span<const std::string> tracked_thread_ids,
                                           std::span<const std::string> dismissed_keys, double now,
                                           std::uint32_t max_cards_total) {
    const std::unordered_set<std::string> dismissed(dismissed_keys.begin(), dismissed_keys.end());
    const std::unordered_set<std::string> tracked(tracked_thread_ids.begin(),
                                                  tracked_thread_ids.end());
    std::erase_if(cards, [&](const AssistCard& card) {
        // Cards without a thread can be removed only through their key.
        return dismissed.contains(card.key) ||
               (card.thread_id && tracked.contains(*card.thread_id));
    });

    // Scores computed once; the stable sort keeps the rule order among equal scores.
    std::vector<std::pair<double, std::size_t>> ranked;
    ranked.reserve(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        // The index is kept next to the score so that only small pairs are sorted and the cards
        // themselves stay in place.
        ranked.emplace_back(card_score(cards[i], now), i);
    }
    // Compares scores alone. Comparing whole pairs with `>` would put the higher index first among
    // equal scores and reverse the rule order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    std::unordered_set<std::string> seen_threads;
    // The channel is part of the key, so equal conversation ids in different channels don't hide
    // each other; an absent channel counts as a value of its own.
    std::set<std::pair<std::optional<std::string>, std::string>> seen_conversations;
    std::vector<AssistCard> deck;
    for (const auto& [score, index] : ranked) {
        // Checked before each card is added, so a limit of 0 gives an empty deck.
        if (deck.size() >= max_cards_total) {
            break;
        }
        AssistCard& card = cards[index];
        // A skipped card takes no place. With a limit of 2 and scores 9 and 8 on one thread and 7
        // on another, the deck holds the 9 and the 7.
        if (card.thread_id && seen_threads.contains(*card.thread_id)) {
            continue;
        }
        if (card.conversation_id &&
            seen_conversations.contains({card.channel_id, *card.conversation_id})) {
            continue;
        }
        // Only cards that are kept mark their thread and conversation, and this must happen before
        // the move below, which gives up the card's strings.
        if (card.thread_id) {
            seen_threads.insert(*card.thread_id);
        }
        if (card.conversation_id) {
            seen_conversations.emplace(card.channel_id, *card.conversation_id);
        }
        deck.push_back(std::move(card));
    }
    return deck;
}

// The rule calls below run in tie-breaking order: moving one changes which card comes first among
// equal scores.
std::vector<AssistCard> build_assist_deck(std::span<const Activity> activities,
                                          std::span<const Thread> threads,
                                          std::span<const ConversationReplyState> conversations,
                                          const AssistFacts& facts,
                                          std::span<const std::string> dismissed_keys, double now,
                                          const AssistConfig& config) {
    const std::size_t cap = config.max_cards_per_kind;
    std::vector<AssistCard> deck;
    // The single cards first, outside the per-kind cap.
    if (auto review = weekly_review_card(facts.review_window)) {
        deck.push_back(std::move(*review));
    }
    if (auto focus = focus_time_card(activities, facts.utc_offset_seconds, now, config)) {
        deck.push_back(std::move(*focus));
    }
    if (auto prep = meeting_prep_card(activities, facts.contacts, conversations,
                                      facts.self_addresses, now, config)) {
        deck.push_back(std::move(*prep));
    }
    append_capped(deck, conflict_cards(activities, now, config), cap);
    append_capped(deck, awaiting_reply_cards(conversations, now, config, cap), cap);
    append_capped(deck, overdue_cards(activities, now, config), cap);
    append_capped(deck, commitment_cards(facts.commitments, activities), cap);
    append_capped(deck, behavior_cards(facts.behavior_suggestions), cap);
    append_capped(deck, automation_proposal_cards(facts.habit_candidates), cap);
    append_capped(deck, waiting_on_them_cards(conversations, now, config, cap), cap);
    append_capped(deck, rsvp_cards(activities, facts.self_addresses, now, config), cap);
    append_capped(deck, catch_up_cards(threads, now, config, cap), cap);
    append_capped(deck, stale_contact_cards(facts.contacts, now, config), cap);
    // One call returns both kinds mixed, so they are separated here to give birthdays and
    // anniversaries a cap each; under a shared cap one could crowd out the other.
    auto special_dates = special_date_cards(facts.contacts, now, config);
    for (const char* kind : {"birthday", "anniversary"}) {
        std::vector<AssistCard> of_kind;
        for (const auto& card : special_dates) {
            if (card.kind == kind) {
                of_kind.push_back(card);
            }
        }
        append_capped(deck, std::move(of_kind), cap);
    }
    append_capped(deck, lingering_cards(activities, now, config), cap);
    append_capped(deck, noisy_sender_cards(facts.sender_stats, facts.covered_senders, now, config),
                  cap);
    // At most one connection suggestion, whatever the per-kind cap.
    if (auto connect = connect_suggestion_card(facts.connect_suggestions, now, config)) {
        deck.push_back(std::move(*connect));
    }
    // The total limit and the suppression apply to the single cards as well, even though they
    // bypass the per-kind cap.
    return finish_assist_deck(std::move(deck), facts.tracked_thread_ids, dismissed_keys, now,
                              config.max_cards_total);
}

}  // namespace corvanta_core::assist
