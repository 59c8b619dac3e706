#pragma once

// Shared by the tests of the deck's keyboard triage: the deck and the claim of the triage keys,
// set and recorded by the test.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <utility>

#include "today/actions/deck_keyboard_triage.hpp"

namespace corvanta::desktop::testing {

// The cards as set; each verb recorded in `calls` ("open a", "accept a", "dismiss a", "later a
// <until> <label>"), a card of `unacceptable` kind refused; the shakes in order.
class RecordingTriageDeck final : public TriageDeck {
  public:
    QList<AssistCardItem> cardList;
    std::optional<AssistCardItem::Kind> unacceptable;
    QStringList calls;
    QList<std::pair<std::optional<QString>, double>> shakes;

    QList<AssistCardItem> cards() override { return cardList; }
    void open(const AssistCardItem& card) override { calls << QStringLiteral("open ") + card.key; }
    bool accept(const AssistCardItem& card) override {
        calls << QStringLiteral("accept ") + card.key;
        return card.kind != unacceptable;
    }
    void dismiss(const AssistCardItem& card) override {
        calls << QStringLiteral("dismiss ") + card.key;
    }
    void later(const AssistCardItem& card, Instant until, const QString& label) override {
        calls << QStringLiteral("later %1 %2 %3")
                     .arg(card.key)
                     .arg(until.secondsSince1970, 0, 'f', 0)
                     .arg(label);
    }
    void shake(const std::optional<QString>& key, double offset) override {
        shakes.append({key, offset});
    }
};

// The one holder of the keys, as the application model keeps it.
class RecordingTriageKeys final : public TriageKeyClaims {
  public:
    TriageKeyContext context = TriageKeyContext::none;
    std::optional<QUuid> owner;

    void claimKeys(TriageKeyContext claimed, const QUuid& by) override {
        context = claimed;
        owner = by;
    }
    void releaseKeys(const QUuid& by) override {
        if (owner == by) {
            context = TriageKeyContext::none;
            owner.reset();
        }
    }
};

}  // namespace corvanta::desktop::testing
