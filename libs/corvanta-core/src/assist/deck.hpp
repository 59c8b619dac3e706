#pragma once

// The assist deck generator: runs every card rule over facts already read, caps each rule's
// list, suppresses dismissed cards and cards about tracked threads, ranks the rest and drops
// lower-ranked cards about a conversation a higher one already covers. Pure: the same facts,
// time and configuration give the same deck.

#include "assist/assist_config.hpp"
#include "assist/cards.hpp"

#include <span>
#include <string>
#include <vector>

namespace corvanta_core::assist {

// The deck: each rule's cards cut to `max_cards_per_kind` in the deck's fixed rule order; cards
// whose key is in `dismissed_keys` or whose thread is tracked removed (after the caps, so a
// dismissed card still takes its place); a stable sort by card_score, highest first; one card
// per thread and per (channel, conversation); at most `max_cards_total`.
[[nodiscard]] std::vector<AssistCard> build_assist_deck(
    std::span<const Activity> activities, std::span<const Thread> threads,
    std::span<const ConversationReplyState> conversations, const AssistFacts& facts,
    std::span<const std::string> dismissed_keys, double now, const AssistConfig& config);

// Steps after the rules, apart for the tests of the frame: suppression, ranking,
// de-duplication and the total cap over cards already capped per kind.
[[nodiscard]] std::vector<AssistCard> finish_assist_deck(
    std::vector<AssistCard> cards, std::span<const std::string> tracked_thread_ids,
    std::span<const std::string> dismissed_keys, double now, std::uint32_t max_cards_total);

}  // namespace corvanta_core::assist
