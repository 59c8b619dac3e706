/*
 * Turns a birthday or anniversary card into a compose draft. draftGreeting claims the card's key
 * and starts the run coroutine, which reads the contacts, asks the model for the text and hands
 * address, subject and body to the window. The key stays claimed until run ends it, so a second
 * request for the same card returns false meanwhile. After each await, run checks that the action
 * and the key set still exist and leaves without touching either when one is gone.
 */
#include "assist/actions/greeting_draft_action.hpp"

#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace corvanta::desktop {

namespace {

// The contact's address trimmed, when it has a usable one.
std::optional<QString> addressOf(const QList<Contact>& contacts, const std::optional<QUuid>& id) {
    if (!id) {
        return std::nullopt;
    }
    for (const Contact& c : contacts) {
        if (c.id == *id) {
            const QString address = c.email.value_or(QString()).trimmed();
            return address.isEmpty() ? std::nullopt : std::optional(address);
        }
    }
    return std::nullopt;
}

const Contact* contactOf(const QList<Contact>& contacts, const QUuid& id) {
    for (const Contact& c : contacts) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace

QString greetingSubject(const Contact& contact, const QString& occasion) {
    return (occasion == QStringLiteral("birthday") ? QStringLiteral("Happy birthday, ")
                                                   : QStringLiteral("Happy anniversary, ")) +
           contact.displayName() + QLatin1Char('!');
}

GreetingDraftAction::GreetingDraftAction(Environment environment, DraftingCardKeys* drafting,
                                         QObject* parent)
    : QObject(parent), env_(std::move(environment)), drafting_(drafting) {}

bool GreetingDraftAction::complete() const {
    return env_.reads != nullptr && env_.window != nullptr && env_.model != nullptr;
}

bool GreetingDraftAction::canDraftGreeting(const AssistCardItem& card) const {
    return isSpecialDate(card.kind) && card.activityId && complete() &&
           addressOf(env_.reads->liveContacts(), card.activityId).has_value();
}

bool GreetingDraftAction::draftGreeting(const AssistCardItem& card) {
    // begin comes last because it claims the key: a refusal by an earlier check must not leave a
    // claim that no job would end. The address is not checked here, since run judges it on freshly
    // read contacts and can explain a missing one.
    if (!complete() || drafting_->contains(card.key) || !isSpecialDate(card.kind) ||
        !drafting_->begin(card.key)) {
        return false;
    }
    QCoro::Task<> job = run(card);
    (void)job;
    return true;
}

QCoro::Task<> GreetingDraftAction::run(AssistCardItem card) {
    const QPointer self(this);
    const QPointer keys(drafting_);
    const QFuture<QList<Contact>> reading = env_.reads->queryContacts();
    const QList<Contact> contacts = co_await reading;
    if (!self || !keys) {
        co_return;
    }
    const std::optional<QString> address = addressOf(contacts, card.activityId);
    if (!address) {
        env_.window->toast(
            QStringLiteral("Add an email address to this contact before drafting a note."));
        drafting_->end(card.key);
        co_return;
    }
    // The pointer is not null here: addressOf has just found this id in the same list.
    const Contact contact = *contactOf(contacts, *card.activityId);
    const QString occasion = card.kind == AssistCardItem::Kind::birthday
                                 ? QStringLiteral("birthday")
                                 : QStringLiteral("anniversary");
    QCoro::Task<std::expected<QString, QString>> writing =
        env_.model->draftGreeting(contact.displayName(), occasion);
    const std::expected<QString, QString> body = co_await std::move(writing);
    if (!self || !keys) {
        co_return;
    }
    if (!body) {
        env_.window->toast(QStringLiteral("Couldn't draft the note: ") + body.error());
    } else if (body->isEmpty()) {
        env_.window->toast(QStringLiteral("The draft came back empty. Please try again."));
    } else {
        env_.window->composeGreeting({*address, greetingSubject(contact, occasion), *body});
    }
    // The failure toasts reach this line too, so the card can be tried again.
    drafting_->end(card.key);
}

}  // namespace corvanta::desktop

#include "moc_greeting_draft_action.cpp"
