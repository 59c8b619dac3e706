#include <QTest>
#include <optional>

#include "data/change_names.hpp"
#include "today/actions/deck_keyboard_triage.hpp"
#include "today/actions/deck_keyboard_triage_testutil.hpp"

using namespace corvanta::desktop;

namespace {

using Key = DeckKeyboardTriage::Key;
using Kind = AssistCardItem::Kind;

AssistCardItem cardOf(const QString& key, Kind kind = Kind::overdueCheckin) {
    AssistCardItem c;
    c.key = key;
    c.kind = kind;
    return c;
}

// The deck, the application model's claim of the triage keys and the verbs, recorded.
struct Rig {
    std::shared_ptr<testing::RecordingTriageDeck> deck = [] {
        auto d = std::make_shared<testing::RecordingTriageDeck>();
        d->cardList = {cardOf("a"), cardOf("b"), cardOf("c")};
        d->unacceptable = Kind::staleContact;
        return d;
    }();
    std::shared_ptr<testing::RecordingTriageKeys> keys =
        std::make_shared<testing::RecordingTriageKeys>();
    QList<AssistCardItem>& cards = deck->cardList;
    TriageKeyContext& context = keys->context;
    std::optional<QUuid>& owner = keys->owner;
    QStringList& calls = deck->calls;
    QList<std::pair<std::optional<QString>, double>>& shakes = deck->shakes;
    Instant now{1'700'000'000};  // Tuesday 2023-11-14 22:13 UTC

    DeckKeyboardTriage::Environment env() {
        return {
            .deck = deck,
            .keys = keys,
            .now = [this] { return now; },
            .timeZone = [] { return QTimeZone::utc(); },
        };
    }
};

}  // namespace

class DeckKeyboardTriageTest : public QObject {
    Q_OBJECT

  private slots:
    // One script through the deck: the first card counts as focused, arrows stop at the ends,
    // the later menu and the help take the keys (help first), a card refreshed away moves the
    // cursor and closes its later menu, and keys the deck does not take are reported unhandled.
    void keyboardScript() {
        Rig rig;
        DeckKeyboardTriage triage(rig.env());
        // The first display claims the keys without reconciling the cursor.
        triage.claimTriageKeyContext();
        QCOMPARE(rig.context, TriageKeyContext::assistDeck);
        QCOMPARE(rig.owner, std::optional(triage.owner()));

        // No focus yet: the first card is the one acted on, and delete dismisses it.
        QCOMPARE(triage.focusedCard()->key, QStringLiteral("a"));
        QVERIFY(triage.handleKey(Key::backspace));
        QCOMPARE(rig.calls.takeLast(), QStringLiteral("dismiss a"));
        triage.dismissFocused();
        QCOMPARE(rig.calls.takeLast(), QStringLiteral("dismiss a"));

        // The first down lands on the first card, the second on the second; the ends hold.
        QVERIFY(triage.handleKey(Key::down));
        QCOMPARE(triage.focusedKeyText(), QStringLiteral("a"));
        QVERIFY(triage.handleKey(Key::down));
        QCOMPARE(triage.focusedKeyText(), QStringLiteral("b"));
        QVERIFY(triage.handleKey(Key::down));
        QVERIFY(triage.handleKey(Key::down));
        QCOMPARE(triage.focusedKeyText(), QStringLiteral("c"));
        triage.moveCursor(CursorDirection::up);
        triage.moveCursor(CursorDirection::up);
        QVERIFY(triage.handleKey(Key::up));
        QCOMPARE(triage.focusedKeyText(), QStringLiteral("a"));
        triage.focusCard(QStringLiteral("b"));

        // Later: the menu belongs to the focused card and takes the keys; arrows and delete go
        // on to the window meanwhile.
        triage.openLaterMenu();
        QVERIFY(triage.laterMenuVisible());
        QCOMPARE(triage.laterCardKey(), std::optional(QStringLiteral("b")));
        QCOMPARE(rig.context, TriageKeyContext::assistDeckLaterMenu);
        for (const Key key : {Key::down, Key::up, Key::backspace}) {
            QVERIFY(!triage.handleKey(key));
        }
        // Help wins over the later menu while both show.
        triage.showShortcutHelp();
        QCOMPARE(rig.context, TriageKeyContext::inboxModal);
        triage.closeShortcutHelp();
        QCOMPARE(rig.context, TriageKeyContext::assistDeckLaterMenu);
        // Tuesday evening: next Monday 08:00 UTC.
        triage.chooseLater(true);
        QCOMPARE(rig.calls.takeLast(),
                 QStringLiteral("later b 1700467200 Snoozed until next week"));
        QVERIFY(!triage.laterMenuVisible() && !triage.laterCardKey());
        QCOMPARE(rig.context, TriageKeyContext::assistDeck);

        // The later menu's card refreshed away: the menu closes, the cursor takes the card now
        // at its place, and a later choice arriving afterwards snoozes nothing.
        triage.openLaterMenu();
        rig.cards.removeAt(1);
        triage.cardsChanged();
        QVERIFY(!triage.laterMenuVisible());
        QCOMPARE(triage.focusedKeyText(), QStringLiteral("c"));
        QCOMPARE(rig.context, TriageKeyContext::assistDeck);
        triage.chooseLater(false);
        QVERIFY(!rig.calls.last().startsWith(QStringLiteral("later")));
        // The last card removed: the cursor goes to the one now last.
        rig.cards.removeLast();
        triage.cardsChanged();
        QCOMPARE(triage.focusedKeyText(), QStringLiteral("a"));

        // The dimming layer closes both.
        triage.openLaterMenu();
        triage.showShortcutHelp();
        triage.closeOverlay();
        QVERIFY(!triage.overlayVisible());
        QCOMPARE(rig.context, TriageKeyContext::assistDeck);

        // An emptied deck gives the keys back, and its keys are not handled.
        rig.cards.clear();
        triage.cardsChanged();
        QCOMPARE(rig.context, TriageKeyContext::none);
        QVERIFY(!rig.owner);
        for (const Key key : {Key::down, Key::up, Key::backspace}) {
            QVERIFY(!triage.handleKey(key));
        }
        QVERIFY(!triage.handleQtKey(Qt::Key_Left));
        // Later without a focused card does nothing, not even a claim.
        triage.openLaterMenu();
        QVERIFY(!triage.laterMenuVisible());
        QCOMPARE(rig.context, TriageKeyContext::none);
    }

    // Another surface's claim is never released by the deck.
    void releasesOnlyItsOwnClaim() {
        Rig rig;
        rig.cards.clear();
        const QUuid inbox = QUuid::createUuid();
        rig.context = TriageKeyContext::inboxList;
        rig.owner = inbox;
        DeckKeyboardTriage triage(rig.env());
        triage.cardsChanged();
        QCOMPARE(rig.context, TriageKeyContext::inboxList);
        QCOMPARE(rig.owner, std::optional(inbox));
    }

    // The deck notifications reach the verbs; a card with nothing to accept shakes, and the
    // shake ends 0.6 s after the first of two quick accepts.
    void notificationsAndShake() {
        Rig rig;
        rig.cards = {cardOf("s", Kind::staleContact), cardOf("t")};
        ChangeCenter center;
        DeckKeyboardTriage triage(rig.env());
        triage.observe(center);
        center.post({changes::deckCursorMove,
                     {{changes::directionKey, QVariant::fromValue(CursorDirection::down)}},
                     {}});
        center.post({changes::deckOpen, {}, {}});
        QTRY_COMPARE(rig.calls, QStringList{QStringLiteral("open s")});
        center.post({changes::deckAccept, {}, {}});
        QTRY_COMPARE(rig.calls.size(), 2);
        QCOMPARE(rig.shakes.last(), (std::pair<std::optional<QString>, double>{"s", 5}));
        QTest::qWait(300);
        triage.acceptFocused();
        QTest::qWait(400);
        // 0.7 s after the first accept: stopped, although the second was 0.4 s ago.
        QCOMPARE(rig.shakes.last(), (std::pair<std::optional<QString>, double>{std::nullopt, 0}));
        center.post({changes::deckHelp, {}, {}});
        QTRY_VERIFY(triage.shortcutHelpVisible());
        QCOMPARE(rig.context, TriageKeyContext::inboxModal);
        triage.closeShortcutHelp();
        center.post({changes::deckLater, {}, {}});
        QTRY_VERIFY(triage.laterMenuVisible());
        triage.closeLaterMenu();
        center.post({changes::deckDismiss, {}, {}});
        QTRY_COMPARE(rig.calls.last(), QStringLiteral("dismiss s"));
    }
};

QTEST_GUILESS_MAIN(DeckKeyboardTriageTest)
#include "deck_keyboard_triage_test.moc"
