/*
 * Hands out the deck's cards as keys on a refresh and keeps the cards, so that a later complete or
 * dismiss can find its card by key.
 */
#include "app/install/services/assist_briefing_deck.hpp"

#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"

namespace corvanta::desktop {

void AssistBriefingDeck::refresh(std::function<void(QStringList)> done) {
    deck_.refresh([refreshed = refreshed_, done = std::move(done)](QList<AssistCardItem> cards) {
        QStringList keys;
        keys.reserve(cards.size());
        for (const AssistCardItem& card : cards) {
            keys << card.key;
        }
        *refreshed = std::move(cards);
        // The kept list is already replaced here, so done may complete or dismiss these keys at
        // once.
        done(keys);
    });
}

void AssistBriefingDeck::complete(const QString& key) {
    // A key the kept list lacks, as before the first refresh, is ignored.
    if (const auto card = refreshedCard(key)) {
        actions_.complete(*card);
    }
}

void AssistBriefingDeck::dismiss(const QString& key, Instant until, const QString& label) {
    if (const auto card = refreshedCard(key)) {
        deck_.dismiss(*card, until, label);
    }
}

// Returns a copy, which stays valid if a refresh replaces the list during the action.
std::optional<AssistCardItem> AssistBriefingDeck::refreshedCard(const QString& key) const {
    for (const AssistCardItem& card : *refreshed_) {
        if (card.key == key) {
            return card;
        }
    }
    return std::nullopt;
}

}  // namespace corvanta::desktop
