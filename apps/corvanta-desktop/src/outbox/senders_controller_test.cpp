// The senders screen's state: loads replace the list in place (the loading state only once)
// and bursts of message changes give one load; the rows' texts; a sweep goes count →
// confirmation → execution → undo banner on the boot clock, cleared only for its own sweep.
#include <QSignalSpy>
#include <QTest>

#include "data/change_names.hpp"
#include "live/scheduler.hpp"
#include "outbox/outbox_testutil.hpp"
#include "outbox/senders_controller.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
using namespace std::chrono_literals;

namespace {

// The address doubles as the name, so a test tells rows apart by one string. The defaults, 3 total
// and 0 unread, serve tests that look only at which rows arrive.
corvanta_core::SenderStat stat(const char* email, std::uint32_t total = 3,
                               std::uint32_t unread = 0) {
    corvanta_core::SenderStat s;
    s.email = email;
    s.name = email;
    s.total = total;
    s.unread = unread;
    return s;
}

// Everything a controller needs, held by value. `changes` is declared before `store` because the
// store is built with its address. The services point back into this object, so each test declares
// its Fake before the controller, which is then destroyed first, and must not copy or move the
// Fake afterwards.
struct Fake {
    ChangeCenter changes;
    FakeSendersStore store{&changes};
    RecordingOutboxModel model;
    ManualScheduler scheduler;
    // Boot time is kept apart from the scheduler's time so that a test can move one without the
    // other, as the sleep test does by adding to `boot` alone.
    std::chrono::nanoseconds boot{1'000'000s};

    // The boot callback reads `boot` on every call, so later changes reach a controller already
    // built. The last callback returns one fixed Instant, which `advance` does not move.
    SendersServices services() {
        return {store,
                model,
                &changes,
                &scheduler,
                [this] { return boot; },
                [] { return Instant{1'800'000'000}; }};
    }

    // Moves both clocks on together.
    void advance(std::chrono::milliseconds by) {
        // Boot time moves first: work that falls due inside `advanceTo` then reads the new time.
        // In the other order a check due after 30 s would still see the old boot time and find the
        // window open.
        boot += by;
        scheduler.advanceTo(scheduler.now() + by);
    }
};

// Several passes, because a continuation or queued call handled in one pass can post another that
// needs the next. The manual scheduler does not move here, so waits such as the 250 ms reload
// window stay pending.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
    }
}

// Runs a sweep from pick to answer. The first `settle` lets the count arrive, as there is nothing
// to confirm before it. With a count of 0 no confirmation opens and `confirmSweep` has nothing to
// act on. A reload that follows the sweep is still pending on return; `runReloads` flushes it.
void sweep(SendersController& c, const char* scope, const char* value, const char* verb) {
    c.prepareSweep(QString::fromLatin1(scope), QString::fromLatin1(value),
                   QString::fromLatin1(verb));
    settle();
    c.confirmSweep();
    settle();
}

// Past the reload coalescing.
void runReloads(Fake& fake) {
    // 300 ms is beyond the 250 ms window that the burst test pins down. It also uses up 0.3 s of
    // any undo window that is running.
    fake.advance(300ms);
    settle();
}

}  // namespace

class SendersControllerTest : public QObject {
    Q_OBJECT

  private slots:
    // The window runs from the first change of a burst. `statLoads` is traced through it: 1 after
    // the explicit reload, still 1 at 249 ms, 2 at 250 ms, and 3 once a further change has had its
    // own 250 ms.
    void burstsOfMessageChangesGiveOneLoad() {
        Fake fake;
        fake.store.stats = {stat("a@x.org")};
        SendersController c(fake.services());
        // Loading is already reported before the first `reload`, so a new screen does not pass for
        // an empty list.
        QVERIFY(c.isLoading());
        c.reload();
        settle();
        QVERIFY(!c.isLoading());
        QCOMPARE(c.senders().size(), 1);
        fake.store.stats = {stat("a@x.org"), stat("b@y.org")};
        for (int i = 0; i < 3; ++i) {
            fake.changes.post({changes::messagesUpdated, {}, {}});
        }
        settle();
        fake.advance(249ms);
        settle();
        QCOMPARE(fake.store.statLoads, 1);
        // A change at 249 ms joins the open window and does not restart it. If each change pushed
        // the load back, the next millisecond would give none and a steady stream of changes could
        // hold it off indefinitely.
        fake.changes.post({changes::messagesUpdated, {}, {}});
        settle();
        fake.advance(1ms);
        settle();
        QCOMPARE(fake.store.statLoads, 2);
        // A reload keeps the list on screen, never the loading state.
        QVERIFY(!c.isLoading());
        QCOMPARE(c.senders().size(), 2);
        // The window closed with the load at 250 ms, so this change opens a new one of full
        // length.
        fake.changes.post({changes::messagesUpdated, {}, {}});
        settle();
        fake.advance(250ms);
        settle();
        QCOMPARE(fake.store.statLoads, 3);
        // The same rows again: the list is not handed over anew (it would scroll to the top).
        QSignalSpy rows(&c, &SendersController::sendersChanged);
        // An explicit `reload` skips the window: the clock is not advanced here, yet the answer is
        // in after `settle`.
        c.reload();
        settle();
        QCOMPARE(rows.count(), 0);
        fake.store.stats.append(stat("c@z.org"));
        c.reload();
        settle();
        QCOMPARE(rows.count(), 1);
    }

    // Answers are taken by the order of the requests, not of their arrival. Otherwise a slow first
    // query could put outdated rows over newer ones.
    void aLateOlderLoadIsDropped() {
        Fake fake;
        fake.store.holdStats = true;
        SendersController c(fake.services());
        c.reload();
        c.reload();
        // The second `reload` neither waits for the first nor merges with it: both queries are
        // out, index 0 the older and index 1 the newer.
        QCOMPARE(fake.store.heldStats.size(), 2);
        fake.store.heldStats.at(1)->addResult(QList{stat("new@x.org")});
        fake.store.heldStats.at(1)->finish();
        settle();
        // The older answer arrives when the newer one is already shown, and must leave the list
        // alone.
        fake.store.heldStats.at(0)->addResult(QList{stat("old@x.org")});
        fake.store.heldStats.at(0)->finish();
        settle();
        QCOMPARE(c.senders().size(), 1);
        QCOMPARE(c.senders().at(0).toMap().value("email").toString(), QStringLiteral("new@x.org"));
    }

    // The share is unread over total, rounded to a whole percent: 1 of 8 is 12.5 and reads 13%, 1
    // of 3 is 33.3 and reads 33%. A total of 0 reads 0%, so that case must not reach the division.
    void rowTexts_data() {
        QTest::addColumn<QString>("email");
        // QTest checks each value's type against its column, hence the `u` suffixes in the rows: a
        // plain 0 is an int and would stop the test.
        QTest::addColumn<uint>("total");
        QTest::addColumn<uint>("unread");
        QTest::addColumn<QString>("statsLine");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("hasRule");
        QTest::newRow("no messages")
            << "a@x.org" << 0u << 0u << u"0 messages · 0% unread"_qs << "x.org" << true;
        QTest::newRow("1 of 8 rounds up")
            << "b@x.org" << 8u << 1u << u"8 messages · 13% unread"_qs << "x.org" << false;
        QTest::newRow("1 of 3") << "c@y.org" << 3u << 1u << u"3 messages · 33% unread"_qs << "y.org"
                                << false;
        QTest::newRow("several @, the last piece")
            << "a@b@c.org" << 1u << 1u << u"1 messages · 100% unread"_qs << "c.org" << false;
        // Without an @ the whole text serves as the domain, while an empty address gives an empty
        // one.
        QTest::newRow("no @, itself")
            << "local" << 2u << 1u << u"2 messages · 50% unread"_qs << "local" << false;
        QTest::newRow("empty, no domain")
            << "" << 1u << 0u << u"1 messages · 0% unread"_qs << "" << false;
        // The rule list holds "A@X.org" only: another letter case is another address.
        QTest::newRow("rule in another case")
            << "A@x.org" << 1u << 0u << u"1 messages · 0% unread"_qs << "x.org" << false;
    }
    void rowTexts() {
        QFETCH(QString, email);
        QFETCH(uint, total);
        QFETCH(uint, unread);
        QFETCH(QString, statsLine);
        QFETCH(QString, domain);
        QFETCH(bool, hasRule);
        Fake fake;
        const QByteArray bytes = email.toUtf8();
        fake.store.stats = {stat(bytes.constData(), total, unread)};
        corvanta_core::SenderRule rule;
        rule.sender_email = "a@x.org";
        fake.store.rules = {rule};
        SendersController c(fake.services());
        c.reload();
        settle();
        const QVariantMap row = c.senders().at(0).toMap();
        QCOMPARE(row.value("statsLine").toString(), statsLine);
        QCOMPARE(row.value("domain").toString(), domain);
        QCOMPARE(row.value("hasRule").toBool(), hasRule);
        QCOMPARE(row.value("repliedText").toString(), QStringLiteral("Never replied"));
    }

    // One row per outcome of a confirmed sweep, each starting with an older banner showing.
    void sweepOutcomes_data() {
        // An empty `toast` means that no toast may appear. `banner` is the text left at the end,
        // and `reloads` counts the loads caused by the second sweep alone.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("reloads");
        QTest::newRow("nothing to sweep")
            << qint64(0) << QString() << "No matching messages to update."
            << "Updated 4 messages" << 0;
        // The store's error text reaches the toast unchanged. A refused sweep leaves the older
        // banner in place, since that earlier sweep can still be undone.
        QTest::newRow("refused") << qint64(5)
                                 << "sweep scope changed after confirmation (expected 5, found 6)"
                                 << "sweep scope changed after confirmation (expected 5, found 6)"
                                 << "Updated 4 messages" << 0;
        QTest::newRow("done") << qint64(12) << QString() << QString() << "Updated 12 messages" << 1;
    }
    void sweepOutcomes() {
        QFETCH(qint64, count);
        QFETCH(QString, error);
        QFETCH(QString, toast);
        QFETCH(QString, banner);
        QFETCH(int, reloads);
        Fake fake;
        SendersController c(fake.services());
        fake.store.count = 4;
        sweep(c, "sender", "old@x.org", "archive");
        // Flushes the first sweep's reload before `loadsBefore` is taken; left pending, it would
        // be counted against the second sweep.
        runReloads(fake);
        QCOMPARE(c.undoText(), QStringLiteral("Updated 4 messages"));
        const int loadsBefore = fake.store.statLoads;
        fake.model.toasts.clear();

        fake.store.count = count;
        if (!error.isEmpty()) {
            fake.store.executeError = error;
        }
        sweep(c, "domain", "x.org", "trash");
        runReloads(fake);
        // The whole list is compared, so an extra toast fails the test as much as a missing one.
        QCOMPARE(fake.model.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
        QVERIFY(!c.confirming());
        QVERIFY(c.showsUndoBanner());
        QCOMPARE(c.undoText(), banner);
        QCOMPARE(fake.store.statLoads - loadsBefore, reloads);
    }

    // The verb "trash" is worded as "Delete" and counts as destructive; "archive" does not. A
    // domain is shown with a leading @, an address as it is.
    void theConfirmationNamesCountAndScope() {
        Fake fake;
        SendersController c(fake.services());
        fake.store.count = 12;
        c.prepareSweep(QStringLiteral("domain"), QStringLiteral("x.org"), QStringLiteral("trash"));
        settle();
        QCOMPARE(c.confirmationTitle(), QStringLiteral("Delete 12 messages?"));
        QCOMPARE(c.confirmationMessage(),
                 QStringLiteral("From @x.org. You can undo for 30 seconds."));
        QVERIFY(c.confirmationIsDestructive());
        // Cancel changes nothing and says nothing.
        c.dismissConfirmation();
        QVERIFY(!c.confirming());
        QVERIFY(fake.store.executed.isEmpty());
        QVERIFY(fake.model.toasts.isEmpty());

        c.prepareSweep(QStringLiteral("sender"), QStringLiteral("a@x.org"),
                       QStringLiteral("markRead"));
        settle();
        // A later pick replaces the waiting one.
        fake.store.count = 3;
        c.prepareSweep(QStringLiteral("sender"), QStringLiteral("b@x.org"),
                       QStringLiteral("archive"));
        settle();
        QCOMPARE(c.confirmationTitle(), QStringLiteral("Archive 3 messages?"));
        QCOMPARE(c.confirmationMessage(),
                 QStringLiteral("From b@x.org. You can undo for 30 seconds."));
        QVERIFY(!c.confirmationIsDestructive());
        c.confirmSweep();
        settle();
        // One entry only: the replaced markRead sweep was not run. The count handed to the store
        // is the 3 that the title showed.
        QCOMPARE(fake.store.executed, (QList<std::pair<QString, qint64>>{{"b@x.org", 3}}));
    }

    void aSecondSweepKeepsTheBannerUntilItsOwnWindowEnds() {
        Fake fake;
        fake.store.count = 7;
        SendersController c(fake.services());
        sweep(c, "sender", "a@x.org", "archive");
        // Neither window has ended when the second sweep starts at 10 s, so two expiries are now
        // due, at 30 s and at 40 s. The first must not take down the second sweep's banner.
        fake.advance(10s);
        sweep(c, "sender", "b@x.org", "archive");
        QCOMPARE(c.lastSweep()->sweepId, std::optional<QString>(u"sweep-2"_qs));
        fake.advance(20s);  // 30 s after the first
        QVERIFY(c.showsUndoBanner());
        // 10 s + 20 s + 9.999 s = 39.999 s, one millisecond before the second window ends.
        fake.advance(9'999ms);
        QVERIFY(c.showsUndoBanner());
        fake.advance(1ms);  // 40 s: 30 s after the second
        QVERIFY(!c.showsUndoBanner());
    }

    void sleepCountsTowardsTheWindow() {
        Fake fake;
        fake.store.count = 2;
        SendersController c(fake.services());
        sweep(c, "sender", "a@x.org", "archive");
        // The machine sleeps for a minute: the event loop's timers did not move.
        fake.boot += 60s;
        // Still showing, because nothing has looked at the boot clock since it moved. The recheck
        // finds 60 s gone of the 30 s and clears the banner.
        QVERIFY(c.showsUndoBanner());
        c.recheckUndoWindow();
        QVERIFY(!c.showsUndoBanner());
    }

    void undoSucceedsOnceThenFailsQuietly() {
        Fake fake;
        fake.store.count = 2;
        SendersController c(fake.services());
        sweep(c, "sender", "a@x.org", "archive");
        // A failed undo keeps the banner and raises no toast, so the same sweep can be tried
        // again; `undone` below therefore holds "sweep-1" twice.
        fake.store.undoWorks = false;
        c.undoLastSweep();
        settle();
        QVERIFY(c.showsUndoBanner());
        fake.store.undoWorks = true;
        // Gets the sweep's own reload out of the way, so that the one extra load counted below
        // belongs to the undo.
        runReloads(fake);
        const int loads = fake.store.statLoads;
        c.undoLastSweep();
        settle();
        runReloads(fake);
        QCOMPARE(fake.store.undone, (QStringList{"sweep-1", "sweep-1"}));
        QVERIFY(!c.showsUndoBanner());
        QCOMPARE(fake.store.statLoads, loads + 1);
        QVERIFY(fake.model.toasts.isEmpty());
        // Passes the time at which the undone sweep's window would have ended; the banner must
        // stay hidden.
        fake.advance(30s);
        QVERIFY(!c.showsUndoBanner());
    }

    void ruleOutcomesToastAndReload_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("toast");
        QTest::newRow("created") << int(SenderRuleCreationOutcome::Kind::created)
                                 << "Rule created.";
        QTest::newRow("exists") << int(SenderRuleCreationOutcome::Kind::alreadyExists)
                                << "That rule already exists.";
        QTest::newRow("failed") << int(SenderRuleCreationOutcome::Kind::failed)
                                << "Local storage is not ready yet.";
    }
    void ruleOutcomesToastAndReload() {
        QFETCH(int, kind);
        QFETCH(QString, toast);
        Fake fake;
        // The message is set for all three kinds, but only the failed row expects it as the toast;
        // the other two have fixed texts.
        fake.store.ruleOutcome = {static_cast<SenderRuleCreationOutcome::Kind>(kind),
                                  QStringLiteral("Local storage is not ready yet.")};
        SendersController c(fake.services());
        c.createRule(QStringLiteral("domain"), QStringLiteral("x.org"),
                     QStringLiteral("mark_read"));
        settle();
        QCOMPARE(fake.store.rulesCreated, QStringList{"@x.org mark_read"});
        QCOMPARE(fake.model.toasts, QStringList{toast});
        // The list is loaded once whatever the outcome, failure included, and without the clock
        // being advanced.
        QCOMPARE(fake.store.statLoads, 1);
    }
};

// A QCoreApplication is enough here, and `settle` needs one to process events. The moc include
// below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SendersControllerTest)
#include "senders_controller_test.moc"
