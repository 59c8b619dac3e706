#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/actions/drafting_card_keys.hpp"
#include "assist/assist_card_item.hpp"
#include "models/contact.hpp"

namespace corvanta::desktop {

// What the compose window opens with for a greeting: a new message to one address.
struct GreetingDraft {
    QString recipient;
    QString subject;
    QString body;

    friend bool operator==(const GreetingDraft&, const GreetingDraft&) = default;
};

// "Happy birthday, <name>!" for "birthday", "Happy anniversary, <name>!" for any other word.
[[nodiscard]] QString greetingSubject(const Contact& contact, const QString& occasion);

// A birthday or anniversary card's greeting, written by the on-device model and opened in the
// compose window addressed to the contact. The card stays on the deck. GUI thread only.
class GreetingDraftAction : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        // The live contacts, for the offer.
        std::function<QList<Contact>()> liveContacts;
        // The contacts read afresh, for the draft.
        std::function<QFuture<QList<Contact>>()> queryContacts;
        // The model's greeting (trimmed) for a name and occasion, or the failure's description.
        std::function<QCoro::Task<std::expected<QString, QString>>(QString, QString)> draft;
        std::function<void(const GreetingDraft&)> openCompose;
        std::function<void(const QString&)> toast;
    };

    GreetingDraftAction(Environment environment, DraftingCardKeys* drafting,
                        QObject* parent = nullptr);

    // Whether the card's tile offers the greeting: a special date whose contact has an address.
    [[nodiscard]] bool canDraftGreeting(const AssistCardItem& card) const;
    // False when nothing started (not a special date, or a job runs for the card).
    bool draftGreeting(const AssistCardItem& card);

  private:
    QCoro::Task<> run(AssistCardItem card);

    Environment env_;
    DraftingCardKeys* drafting_;
};

}  // namespace corvanta::desktop
