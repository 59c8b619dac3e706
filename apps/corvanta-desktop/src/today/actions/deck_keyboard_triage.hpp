#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "assist/assist_card_item.hpp"
#include "assist/assist_deck_later_choice.hpp"
#include "data/triage_keys.hpp"
#include "inbox/inbox_controller.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

// The deck as the keyboard works it: its cards in deck order, the verbs on a card, and the tile
// shaken for a verb the card lacks.
class TriageDeck {
  public:
    virtual ~TriageDeck() = default;
    [[nodiscard]] virtual QList<AssistCardItem> cards() = 0;
    virtual void open(const AssistCardItem& card) = 0;
    // The card's accept action; false when its kind has none.
    virtual bool accept(const AssistCardItem& card) = 0;
    virtual void dismiss(const AssistCardItem& card) = 0;
    // Puts the card away until the date with the undo label.
    virtual void later(const AssistCardItem& card, Instant until, const QString& label) = 0;
    // The tile shaken for an unavailable verb, and its offset; none stops it.
    virtual void shake(const std::optional<QString>& key, double offset) = 0;
};

// Which surface holds the triage keys.
class TriageKeyClaims {
  public:
    virtual ~TriageKeyClaims() = default;
    virtual void claimKeys(TriageKeyContext context, const QUuid& owner) = 0;
    // Releases the keys only while `owner` holds them.
    virtual void releaseKeys(const QUuid& owner) = 0;
};

// The assist deck worked from the keyboard on the Today screen: the cursor over the cards'
// keys, the arrow and delete keys, the six deck notifications, the later menu and the shortcut
// help, and the claim of the triage keys (shortcut help first, then the later menu, then the
// cards; only this screen's own claim is ever released). The screen owns one. GUI thread only.
class DeckKeyboardTriage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the Today area makes it")
    // clang-format off
    Q_PROPERTY(QString focusedKey READ focusedKeyText NOTIFY stateChanged)
    Q_PROPERTY(bool laterMenuVisible READ laterMenuVisible NOTIFY stateChanged)
    Q_PROPERTY(bool shortcutHelpVisible READ shortcutHelpVisible NOTIFY stateChanged)
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY stateChanged)
    // {title, chord} per triage shortcut the user has a chord for, for the shortcut help.
    Q_PROPERTY(QVariantList shortcutRows READ shortcutRows NOTIFY stateChanged)
    // clang-format on
  public:
    struct Environment {
        // Held by the triage, which its screen may let go after the application's areas have
        // gone (a deferred delete swept at the end); its release of the keys runs then. None:
        // no cards, and no claim.
        std::shared_ptr<TriageDeck> deck;
        std::shared_ptr<TriageKeyClaims> keys;
        std::function<Instant()> now;
        std::function<QTimeZone()> timeZone;
        // The shortcut help's rows as the shortcut map has them now.
        std::function<QVariantList()> shortcutRows;
    };

    // The keys the screen hands on.
    enum class Key { down, up, backspace };

    explicit DeckKeyboardTriage(Environment environment, QObject* parent = nullptr);
    ~DeckKeyboardTriage() override;

    // Observes the deck notifications on the centre until destroyed.
    void observe(ChangeCenter& center);

    [[nodiscard]] const InboxCursor& cursor() const { return cursor_; }
    [[nodiscard]] QString focusedKeyText() const { return cursor_.focusedId.value_or(QString()); }
    [[nodiscard]] bool laterMenuVisible() const { return laterMenuVisible_; }
    [[nodiscard]] const std::optional<QString>& laterCardKey() const { return laterCardKey_; }
    [[nodiscard]] bool shortcutHelpVisible() const { return helpVisible_; }
    [[nodiscard]] bool overlayVisible() const { return laterMenuVisible_ || helpVisible_; }
    [[nodiscard]] const QUuid& owner() const { return owner_; }
    [[nodiscard]] QVariantList shortcutRows() const {
        return env_.shortcutRows ? env_.shortcutRows() : QVariantList{};
    }

    // The card the verbs act on: the cursor's, else the first; none when the cursor's card left.
    [[nodiscard]] std::optional<AssistCardItem> focusedCard() const;

    // True when the key was handled; an unhandled key goes on to the window.
    bool handleKey(Key key);
    // Qt key codes: Up, Down, Backspace and Delete.
    Q_INVOKABLE bool handleQtKey(int qtKey);

    void moveCursor(CursorDirection direction);
    void openFocused();
    void acceptFocused();
    void openLaterMenu();
    void dismissFocused();
    void showShortcutHelp();
    void applyLaterChoice(AssistDeckLaterChoice choice);
    Q_INVOKABLE void chooseLater(bool nextMonday);
    Q_INVOKABLE void closeLaterMenu();
    Q_INVOKABLE void closeShortcutHelp();
    // A click on the dimming layer.
    Q_INVOKABLE void closeOverlay();
    // A click on a tile.
    Q_INVOKABLE void focusCard(const QString& key);

    // The deck's cards changed. Not for their first display, which only claims the keys: a
    // reconcile there would focus the first card, and the first arrow press would skip it.
    void cardsChanged();
    // Publishes which surface of the screen holds the triage keys.
    void claimTriageKeyContext();
    void signalUnavailableVerb(const AssistCardItem& card);

  signals:
    void stateChanged();

  private:
    [[nodiscard]] QList<QString> keys() const;
    void setOverlay(bool laterVisible, std::optional<QString> laterKey, bool helpVisible);

    Environment env_;
    QUuid owner_ = QUuid::createUuid();
    InboxCursor cursor_;
    bool laterMenuVisible_ = false;
    std::optional<QString> laterCardKey_;
    bool helpVisible_ = false;
    std::optional<QString> shakingKey_;
    ChangeCenter* center_ = nullptr;
    QList<ChangeCenter::Token> tokens_;
};

}  // namespace corvanta::desktop
