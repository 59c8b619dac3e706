/*
 * Drives the focus hold against recording fakes and checks what was written, which toast appeared
 * and whether the card was marked handled. The cases cover a window that is no longer valid, a
 * local save answered at once or later, and a calendar creation that succeeds or fails. Each test
 * builds its own fixture, so no counts carry over between tests or data rows.
 */
#include <qcoro/qcorotask.h>
#include <QTest>

#include "assist/actions/card_action_testutil.hpp"
#include "assist/actions/focus_hold_action.hpp"

using namespace corvanta::desktop;

namespace {

using Created = std::expected<void, QString>;

// The action holds raw pointers to the three recorders. It is declared last and so destroyed
// first, which keeps those pointers valid for its whole life.
struct FocusHoldFixture {
    testing::RecordingCardWrites writes;
    testing::RecordingCardDeck deck;
    testing::RecordingCardWindow window;
    std::unique_ptr<FocusHoldAction> action;

    FocusHoldFixture() {
        FocusHoldAction::Environment env;
        env.writes = &writes;
        env.deck = &deck;
        env.window = &window;
        // A fixed clock and zone make the event independent of the machine; the Berlin zone is
        // checked in heldInTheApplication.
        env.now = [] { return Instant{1'800'000'000.0}; };
        env.timeZoneId = [] { return QStringLiteral("Europe/Berlin"); };
        action = std::make_unique<FocusHoldAction>(std::move(env));
    }
    // Times are seconds, so 1000 to 4600 is a one-hour window. An absent end leaves focusEndAt
    // unset, which is different from an end of zero.
    static AssistCardItem card(double start, std::optional<double> end) {
        AssistCardItem c;
        c.key = QStringLiteral("focus:1");
        c.kind = AssistCardItem::Kind::focusTime;
        c.occurredAt = Instant{start};
        if (end) {
            c.focusEndAt = Instant{*end};
        }
        return c;
    }
};

}  // namespace

class FocusHoldTest : public QObject {
    Q_OBJECT
  private slots:
    void windowGone_data() {
        QTest::addColumn<bool>("hasEnd");
        QTest::addColumn<double>("end");
        // The 0.0 only fills the column; with hasEnd false the card gets no end at all.
        QTest::newRow("no end") << false << 0.0;
        QTest::newRow("end equals start") << true << 1000.0;
        QTest::newRow("end before start") << true << 900.0;
    }
    void windowGone() {
        QFETCH(bool, hasEnd);
        QFETCH(double, end);
        FocusHoldFixture f;
        const AssistCardItem c =
            FocusHoldFixture::card(1000, hasEnd ? std::optional(end) : std::nullopt);
        f.action->requestFocusHold(c);
        QVERIFY(f.action->pendingCard().has_value());
        // A calendar is given, yet neither write list may grow: the window is checked before the
        // path is chosen.
        f.action->holdFocusTime(c, QUuid::createUuid());
        QCOMPARE(f.window.toasts,
                 QStringList{QStringLiteral("That focus window is no longer available.")});
        QVERIFY(!f.action->pendingCard());
        QCOMPARE(f.deck.refreshes, 1);
        QVERIFY(f.writes.saved.isEmpty() && f.writes.created.isEmpty());
        QCOMPARE(f.deck.handled, 0);
    }

    // The fake answers the save inside the call by default, so the results can be checked directly
    // afterwards without an event loop.
    void heldInTheApplication() {
        FocusHoldFixture f;
        const AssistCardItem c = FocusHoldFixture::card(1000, 4600);
        f.action->requestFocusHold(c);
        f.action->holdFocusTime(c, std::nullopt);
        QCOMPARE(f.writes.saved.size(), 1);
        const Activity& e = f.writes.saved.first();
        QVERIFY(!e.channelId);
        QCOMPARE(e.title, QStringLiteral("Focus time"));
        QCOMPARE(e.type, Activity::ActivityType::event);
        QCOMPARE(e.startTime, Instant{1000});
        QCOMPARE(e.endTime, Instant{4600});
        QCOMPARE(e.busyStatus, std::optional<QString>(QStringLiteral("busy")));
        QCOMPARE(e.sourceType, std::optional<QString>(QStringLiteral("corvanta")));
        QCOMPARE(e.timezone, std::optional<QString>(QStringLiteral("Europe/Berlin")));
        QCOMPARE(f.deck.handled, 1);
        QCOMPARE(f.window.toasts, QStringList{QStringLiteral("Focus time held in Corvanta.")});
        QVERIFY(!f.action->pendingCard());
    }

    // A refused local write is said, and the card stays for another try.
    void aRefusedLocalWriteKeepsTheCard() {
        FocusHoldFixture f;
        f.writes.stores = false;
        // No requestFocusHold comes first: holding works from the card passed in and does not need
        // it to be pending.
        f.action->holdFocusTime(FocusHoldFixture::card(1000, 4600), std::nullopt);
        QCOMPARE(f.writes.saved.size(), 1);
        QCOMPARE(f.deck.handled, 0);
        QCOMPARE(f.window.toasts,
                 QStringList{QStringLiteral(
                     "Couldn't hold focus time: It could not be saved on this device.")});
    }

    // A local hold answers once the database has stored it (or refused it): nothing is said
    // and the card stays until then; a hold answered after the action went says nothing.
    void aLocalHoldWaitsForTheStoredOutcome_data() {
        QTest::addColumn<bool>("stores");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("handled");
        QTest::newRow("stored") << true << "Focus time held in Corvanta." << 1;
        QTest::newRow("refused")
            << false << "Couldn't hold focus time: It could not be saved on this device." << 0;
    }
    void aLocalHoldWaitsForTheStoredOutcome() {
        QFETCH(bool, stores);
        QFETCH(QString, toast);
        QFETCH(int, handled);
        FocusHoldFixture f;
        f.writes.answersLater = true;
        f.writes.stores = stores;
        f.action->holdFocusTime(FocusHoldFixture::card(1000, 4600), std::nullopt);
        // The save has been asked for but its answer is parked in laterSaves, so neither a toast
        // nor a handled card may appear yet.
        QCOMPARE(f.writes.laterSaves.size(), 1);
        QVERIFY(f.window.toasts.isEmpty());
        QCOMPARE(f.deck.handled, 0);
        f.writes.answerLaterSaves();
        QCOMPARE(f.window.toasts, QStringList{toast});
        QCOMPARE(f.deck.handled, handled);

        // The second hold is answered after the action is destroyed. The callback still runs,
        // since the fake owns it, but finds its QPointer null, so the toast count stays at 1 and
        // the handled count keeps the first hold's value.
        f.action->holdFocusTime(FocusHoldFixture::card(1000, 4600), std::nullopt);
        f.action.reset();
        f.writes.answerLaterSaves();
        QCOMPARE(f.window.toasts.size(), 1);
        QCOMPARE(f.deck.handled, handled);
    }

    void heldInACalendar_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("handled");
        QTest::newRow("created") << false << "Focus time held." << 1;
        QTest::newRow("failed") << true << "Couldn't hold focus time: calendar is read-only" << 0;
    }
    void heldInACalendar() {
        QFETCH(bool, fails);
        QFETCH(QString, toast);
        QFETCH(int, handled);
        FocusHoldFixture f;
        if (fails) {
            // Left alone, the default-constructed expected<void> means success, so only the
            // failing row sets it. Its text must come out at the end of the toast.
            f.writes.creation = std::unexpected(QStringLiteral("calendar is read-only"));
        }
        const QUuid calendar = QUuid::createUuid();
        f.action->holdFocusTime(FocusHoldFixture::card(1000, 4600), calendar);
        // Retries while running the event loop, so the check holds whether the coroutine finishes
        // within the call or in a later turn. Once the toast is there, the values below can be
        // compared directly.
        QTRY_COMPARE(f.window.toasts, QStringList{toast});
        QCOMPARE(f.writes.created.size(), 1);
        QCOMPARE(f.writes.created.first().second, calendar);
        // The calendar travels twice, as the argument and as the event's channel, and both must
        // agree.
        QCOMPARE(f.writes.created.first().first.channelId, std::optional(calendar));
        QCOMPARE(f.deck.handled, handled);
        QVERIFY(f.writes.saved.isEmpty());
    }
};

// No GUI application is needed, because the window is a recorder and nothing is drawn.
QTEST_GUILESS_MAIN(FocusHoldTest)
#include "focus_hold_action_test.moc"
