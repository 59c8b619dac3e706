/*
 * Works the assist deck from the keyboard: it keeps a cursor over the cards' keys, runs verbs on
 * the focused card and tracks the later menu and the shortcut help. Input comes either as Qt keys
 * through handleQtKey or as notifications registered by observe, and both end in calls on the
 * environment's deck. Each change of overlay or cards also renews the claim on the triage keys,
 * which depends on what is showing. Nothing here watches the deck itself, so the owner must call
 * cardsChanged when its cards change.
 */
#include "today/actions/deck_keyboard_triage.hpp"

#include <QPointer>
#include <QTimer>
#include <utility>

#include "data/change_names.hpp"
#include "live/queued_observer.hpp"

namespace corvanta::desktop {

namespace {

// How long a tile stays marked as shaking before signalUnavailableVerb stops it.
constexpr int kShakeMilliseconds = 600;

// No deck: no cards, so no verb is ever asked for.
class NoTriageDeck final : public TriageDeck {
  public:
    QList<AssistCardItem> cards() override { return {}; }
    void open(const AssistCardItem& /*card*/) override {}
    bool accept(const AssistCardItem& /*card*/) override { return false; }
    void dismiss(const AssistCardItem& /*card*/) override {}
    void later(const AssistCardItem& /*card*/, Instant /*until*/,
               const QString& /*label*/) override {}
    void shake(const std::optional<QString>& /*key*/, double /*offset*/) override {}
};

// No one to claim the keys from.
class NoTriageKeyClaims final : public TriageKeyClaims {
  public:
    void claimKeys(TriageKeyContext /*context*/, const QUuid& /*owner*/) override {}
    void releaseKeys(const QUuid& /*owner*/) override {}
};

}  // namespace

DeckKeyboardTriage::DeckKeyboardTriage(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (!env_.now) {
        env_.now = [] {
            // Instant is built from seconds, so the milliseconds are divided as a double to keep
            // the fraction: 1500 ms becomes 1.5.
            return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
        };
    }
    if (!env_.timeZone) {
        env_.timeZone = [] { return QTimeZone::systemTimeZone(); };
    }
    // Replacing a null deck or null key claims here lets all later code, the destructor included,
    // use them without a check. shortcutRows needs no default because its getter tests for an
    // empty function.
    if (!env_.deck) {
        env_.deck = std::make_shared<NoTriageDeck>();
    }
    if (!env_.keys) {
        env_.keys = std::make_shared<NoTriageKeyClaims>();
    }
}

DeckKeyboardTriage::~DeckKeyboardTriage() {
    // The screen is gone: its claim of the triage keys goes with it (another surface's stays).
    env_.keys->releaseKeys(owner_);
    // center_ stays null when observe was never called. It is a plain pointer, so an observed
    // centre must outlive this object.
    if (center_ != nullptr) {
        for (const ChangeCenter::Token token : tokens_) {
            center_->remove(token);
        }
    }
}

// Call this once per object: a second call would register every handler again, and one
// notification would then act twice.
void DeckKeyboardTriage::observe(ChangeCenter& center) {
    center_ = &center;
    // Posts may come from any thread: the work hops to this object's thread.
    const auto on = [this, &center](const QString& name,
                                    std::function<void(const ChangeNotification&)> work) {
        tokens_.append(observeQueued(center, name, this, std::move(work)));
    };
    on(changes::deckCursorMove, [this](const ChangeNotification& n) {
        const QVariant direction = n.userInfo.value(changes::directionKey);
        // A post with no direction, or with a value of another type, is ignored.
        if (direction.canConvert<CursorDirection>()) {
            moveCursor(direction.value<CursorDirection>());
        }
    });
    on(changes::deckOpen, [this](const ChangeNotification&) { openFocused(); });
    on(changes::deckAccept, [this](const ChangeNotification&) { acceptFocused(); });
    on(changes::deckLater, [this](const ChangeNotification&) { openLaterMenu(); });
    on(changes::deckDismiss, [this](const ChangeNotification&) { dismissFocused(); });
    on(changes::deckHelp, [this](const ChangeNotification&) { showShortcutHelp(); });
}

QList<QString> DeckKeyboardTriage::keys() const {
    QList<QString> out;
    for (const AssistCardItem& card : env_.deck->cards()) {
        out.append(card.key);
    }
    return out;
}

std::optional<AssistCardItem> DeckKeyboardTriage::focusedCard() const {
    const QList<AssistCardItem> cards = env_.deck->cards();
    std::optional<QString> key = cursor_.focusedId;
    if (!key) {
        if (cards.isEmpty()) {
            return std::nullopt;
        }
        // The first card stands in only while the cursor has no focus at all. With cards A and B
        // and the cursor on a departed C, the result is none, so a verb does not land on a card
        // the user did not choose.
        key = cards.first().key;
    }
    for (const AssistCardItem& card : cards) {
        if (card.key == *key) {
            return card;
        }
    }
    return std::nullopt;
}

bool DeckKeyboardTriage::handleKey(Key key) {
    // While an overlay shows, arrows and delete must not move through or dismiss the cards beneath
    // it.
    if (overlayVisible()) {
        return false;
    }
    switch (key) {
        case Key::down:
        case Key::up: {
            const QList<QString> all = keys();
            // On an empty deck the arrow is reported as unhandled and the cursor is left alone.
            if (all.isEmpty()) {
                return false;
            }
            cursor_.move(key == Key::down ? CursorDirection::down : CursorDirection::up, all);
            emit stateChanged();
            return true;
        }
        case Key::backspace: {
            const std::optional<AssistCardItem> card = focusedCard();
            if (!card) {
                return false;
            }
            env_.deck->dismiss(*card);
            return true;
        }
    }
    return false;
}

bool DeckKeyboardTriage::handleQtKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Down:
            return handleKey(Key::down);
        case Qt::Key_Up:
            return handleKey(Key::up);
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return handleKey(Key::backspace);
        default:
            return false;
    }
}

// Unlike handleKey, this looks at neither the overlays nor an empty deck, and it emits
// stateChanged in every case.
void DeckKeyboardTriage::moveCursor(CursorDirection direction) {
    cursor_.move(direction, keys());
    emit stateChanged();
}

void DeckKeyboardTriage::openFocused() {
    if (const std::optional<AssistCardItem> card = focusedCard()) {
        env_.deck->open(*card);
    }
}

void DeckKeyboardTriage::acceptFocused() {
    const std::optional<AssistCardItem> card = focusedCard();
    // accept both runs the action and tells whether the card has one, so it is called once only.
    // With no focused card nothing happens, not even a shake.
    if (card && !env_.deck->accept(*card)) {
        signalUnavailableVerb(*card);
    }
}

void DeckKeyboardTriage::openLaterMenu() {
    if (const std::optional<AssistCardItem> card = focusedCard()) {
        // The card's key is kept, not the card, so the choice made later applies to the card as
        // the deck then holds it. The help keeps its present state.
        setOverlay(true, card->key, helpVisible_);
    }
}

void DeckKeyboardTriage::dismissFocused() {
    if (const std::optional<AssistCardItem> card = focusedCard()) {
        env_.deck->dismiss(*card);
    }
}

void DeckKeyboardTriage::showShortcutHelp() {
    setOverlay(laterMenuVisible_, laterCardKey_, true);
}

void DeckKeyboardTriage::applyLaterChoice(AssistDeckLaterChoice choice) {
    // The card is searched for again because the deck may have changed while the menu was open. If
    // it has left, nothing is snoozed, but the menu still closes.
    if (laterCardKey_) {
        for (const AssistCardItem& card : env_.deck->cards()) {
            if (card.key == *laterCardKey_) {
                const Instant until = laterDate(choice, env_.now(), env_.timeZone());
                env_.deck->later(card, until,
                                 choice == AssistDeckLaterChoice::nextMondayMorning
                                     ? QStringLiteral("Snoozed until next week")
                                     : QStringLiteral("Snoozed until tomorrow"));
                // Keys identify cards, so one match is enough. Stopping also matters because a
                // cardsChanged call set off by later() can reset laterCardKey_, which the next
                // comparison would dereference.
                break;
            }
        }
    }
    closeLaterMenu();
}

void DeckKeyboardTriage::chooseLater(bool nextMonday) {
    applyLaterChoice(nextMonday ? AssistDeckLaterChoice::nextMondayMorning
                                : AssistDeckLaterChoice::tomorrowMorning);
}

void DeckKeyboardTriage::closeLaterMenu() {
    setOverlay(false, std::nullopt, helpVisible_);
}

void DeckKeyboardTriage::closeShortcutHelp() {
    setOverlay(laterMenuVisible_, laterCardKey_, false);
}

void DeckKeyboardTriage::closeOverlay() {
    setOverlay(false, std::nullopt, false);
}

void DeckKeyboardTriage::focusCard(const QString& key) {
    cursor_.focus(key, keys());
    emit stateChanged();
}

void DeckKeyboardTriage::setOverlay(bool laterVisible, std::optional<QString> laterKey,
                                    bool helpVisible) {
    // Compared before the members are overwritten and laterKey is moved from. The key counts too:
    // moving the menu from card A to card B is a change although it stays visible.
    const bool changed = laterVisible != laterMenuVisible_ || laterKey != laterCardKey_ ||
                         helpVisible != helpVisible_;
    laterMenuVisible_ = laterVisible;
    laterCardKey_ = std::move(laterKey);
    helpVisible_ = helpVisible;
    if (changed) {
        // Runs after the members are set, since the claim is worked out from them. Setting the
        // same state again neither claims nor emits.
        claimTriageKeyContext();
        emit stateChanged();
    }
}

void DeckKeyboardTriage::cardsChanged() {
    const QList<QString> all = keys();
    cursor_.reconcile(all);
    // A later menu whose card has left the deck is closed. The members are set directly, not
    // through setOverlay, so that the claim and the signal below happen once. Those run in any
    // case, because a deck that became empty or gained its first card changes the claim without
    // any overlay changing.
    if (laterCardKey_ && !all.contains(*laterCardKey_)) {
        laterMenuVisible_ = false;
        laterCardKey_.reset();
    }
    claimTriageKeyContext();
    emit stateChanged();
}

void DeckKeyboardTriage::claimTriageKeyContext() {
    // With the help open over the later menu, the help's context is claimed; closing the help
    // brings the claim back to the menu. The keys are released only when no overlay shows and the
    // deck is empty.
    if (helpVisible_) {
        env_.keys->claimKeys(TriageKeyContext::inboxModal, owner_);
    } else if (laterMenuVisible_) {
        env_.keys->claimKeys(TriageKeyContext::assistDeckLaterMenu, owner_);
    } else if (!env_.deck->cards().isEmpty()) {
        env_.keys->claimKeys(TriageKeyContext::assistDeck, owner_);
    } else {
        env_.keys->releaseKeys(owner_);
    }
}

void DeckKeyboardTriage::signalUnavailableVerb(const AssistCardItem& card) {
    shakingKey_ = card.key;
    // The tile animates between the two offsets; the last one set is where it swings to.
    env_.deck->shake(card.key, -5);
    env_.deck->shake(card.key, 5);
    // The key is copied because `card` is a reference that may be gone when the timer fires.
    // Passing `this` as context drops the call if the object is destroyed first.
    QTimer::singleShot(kShakeMilliseconds, this, [this, key = card.key] {
        // Only the card still marked is stopped. If A shakes at 0 ms and B at 300 ms, A's timer at
        // 600 ms finds B and does nothing, and B's stops the shake at 900 ms.
        if (shakingKey_ == key) {
            shakingKey_.reset();
            env_.deck->shake(std::nullopt, 0);
        }
    });
}

}  // namespace corvanta::desktop

#include "moc_deck_keyboard_triage.cpp"
