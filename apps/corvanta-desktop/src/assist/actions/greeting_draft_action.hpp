#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/actions/card_action_targets.hpp"
#include "assist/actions/drafting_card_keys.hpp"
#include "assist/assist_card_item.hpp"
#include "models/contact.hpp"

namespace corvanta::desktop {

// The on-device model's greetings.
class GreetingModel {
  public:
    virtual ~GreetingModel() = default;
    // The greeting (trimmed) for a name and occasion, or the failure's description.
    [[nodiscard]] virtual QCoro::Task<std::expected<QString, QString>> draftGreeting(
        QString name, QString occasion) = 0;
};

// "Happy birthday, <name>!" for "birthday", "Happy anniversary, <name>!" for any other word.
[[nodiscard]] QString greetingSubject(const Contact& contact, const QString& occasion);

// A birthday or anniversary card's greeting, written by the on-device model and opened in the
// compose window addressed to the contact. The card stays on the deck. GUI thread only.
class GreetingDraftAction : public QObject {
    Q_OBJECT
  public:
    // Nothing is offered or starts unless all three collaborators are given.
    struct Environment {
        // The live contacts for the offer, the contacts read afresh for the draft.
        CardActionReads* reads = nullptr;
        // The compose window and the toasts.
        CardActionWindow* window = nullptr;
        GreetingModel* model = nullptr;
    };

    GreetingDraftAction(Environment environment, DraftingCardKeys* drafting,
                        QObject* parent = nullptr);

    // Whether the card's tile offers the greeting: a special date whose contact has an address.
    [[nodiscard]] bool canDraftGreeting(const AssistCardItem& card) const;
    // False when nothing started (not a special date, or a job runs for the card).
    bool draftGreeting(const AssistCardItem& card);

  private:
    [[nodiscard]] bool complete() const;
    QCoro::Task<> run(AssistCardItem card);

    Environment env_;
    DraftingCardKeys* drafting_;
};

}  // namespace corvanta::desktop
