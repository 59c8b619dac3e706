/*
 * Turns the shared deck into the few rows the tray popup draws, and sends the user's choices on a
 * row back to the deck or the action service. Changes in the deck or in the pending completions
 * lead to rebuild(), which makes the rows anew and emits changed(). Rows carry a card's key and
 * not the card, so complete() and later() look the card up again when they are called.
 */
#include "tray/tray_assist.hpp"

#include <QDateTime>
#include <QVariantMap>
#include <algorithm>

#include "assist/assist_card_action_service.hpp"
#include "assist/assist_card_presentation.hpp"
#include "assist/assist_deck_later_choice.hpp"
#include "assist/assist_deck_model.hpp"
#include "tray/tray_sections.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

// Deck and action service are both optional: without a deck there are no rows, without the service
// no row can be completed. The first rebuild() fills the rows for a deck that already holds cards.
TrayPopupAssist::TrayPopupAssist(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (env_.deck != nullptr) {
        connect(env_.deck, &AssistDeckModel::cardsChanged, this, &TrayPopupAssist::rebuild);
    }
    if (env_.actions != nullptr) {
        connect(env_.actions, &AssistCardActionService::pendingActivityCardsChanged, this,
                &TrayPopupAssist::rebuild);
    }
    rebuild();
}

Instant TrayPopupAssist::now() const {
    // The fallback is the system clock in seconds, with the milliseconds kept as a fraction.
    return env_.now ? env_.now()
                    : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

int TrayPopupAssist::count() const {
    return env_.deck != nullptr ? static_cast<int>(env_.deck->cards().size()) : 0;
}

int TrayPopupAssist::more() const {
    // Five cards leave 2 beyond the rows; two cards would give -1, which is raised to 0.
    return std::max(0, count() - kShownCards);
}

void TrayPopupAssist::shown() {
    rebuild();
    // count() is 0 without a deck, so this test also guards the pointer below.
    if (count() > 0) {
        env_.deck->scheduleRefresh();
    }
}

void TrayPopupAssist::rebuild() {
    rows_.clear();
    if (env_.deck != nullptr) {
        const QList<AssistCardItem>& cards = env_.deck->cards();
        // Taken once, so all rows measure their age from the same moment.
        const Instant at = now();
        for (qsizetype i = 0; i < cards.size() && i < kShownCards; ++i) {
            const AssistCardItem& card = cards[i];
            const AssistKindPresentation look = assistKindPresentation(card.kind);
            const char* tint = assistTintHex(look.tint);
            const QString title = trayPlainText(card.title);
            const QString subtitle = QString::fromLatin1(look.shortTitle) +
                                     QStringLiteral(" \u00b7 ") +
                                     relativeTimeString(card.occurredAt, at);
            // False when there is no action service. The "pending" entry below tests it first,
            // which keeps a null service from being dereferenced.
            const bool completes =
                env_.actions != nullptr && AssistCardActionService::canComplete(card.kind);
            rows_.append(QVariantMap{
                {QStringLiteral("key"), card.key},
                {QStringLiteral("title"), title},
                {QStringLiteral("subtitle"), subtitle},
                {QStringLiteral("symbol"), QString::fromLatin1(look.symbolName)},
                {QStringLiteral("tint"), tint != nullptr ? QString::fromLatin1(tint) : QString()},
                {QStringLiteral("canComplete"), completes},
                {QStringLiteral("pending"),
                 completes && env_.actions->pendingActivityCards().contains(card.key)},
                {QStringLiteral("accessibleName"), title + QStringLiteral(", ") + subtitle}});
        }
    }
    // Emitted even when there are no rows, because count and more share this signal.
    emit changed();
}

// Points into the deck's own list, so it holds only until the deck changes. Callers copy the card
// before acting on it.
const AssistCardItem* TrayPopupAssist::card(const QString& key) const {
    if (env_.deck == nullptr) {
        return nullptr;
    }
    for (const AssistCardItem& c : env_.deck->cards()) {
        if (c.key == key) {
            return &c;
        }
    }
    return nullptr;
}

void TrayPopupAssist::openToday() {
    if (env_.openToday) {
        env_.openToday();
    }
}

void TrayPopupAssist::complete(const QString& key) {
    // The popup may still show a row whose card has gone or is already being completed. Such a
    // click does nothing, so a double click can't start a second completion.
    const AssistCardItem* found = card(key);
    if (found == nullptr || env_.actions == nullptr ||
        !AssistCardActionService::canComplete(found->kind) ||
        env_.actions->pendingActivityCards().contains(key)) {
        return;
    }
    // A copy: completing may change the deck's list under the reference.
    const AssistCardItem chosen = *found;
    env_.actions->complete(chosen);
}

void TrayPopupAssist::later(const QString& key) {
    const AssistCardItem* found = card(key);
    if (found == nullptr) {
        return;
    }
    // Copied for the same reason as in complete(). The deck needs no test, since card() finds
    // nothing without one.
    const AssistCardItem chosen = *found;
    // The zone decides which calendar day is tomorrow and when its morning starts.
    const QTimeZone zone = env_.zone ? env_.zone() : QTimeZone::systemTimeZone();
    env_.deck->dismiss(chosen, laterDate(AssistDeckLaterChoice::tomorrowMorning, now(), zone),
                       QStringLiteral("Snoozed until tomorrow"));
}

}  // namespace corvanta::desktop

#include "moc_tray_assist.cpp"
