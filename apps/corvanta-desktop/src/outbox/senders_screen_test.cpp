// The senders screen's state: loads replace the list in place (the loading state only once),
// each message change starts a load, and a sweep goes count → confirmation → execution → undo
// banner, which clears after 30 seconds only for the same sweep.
#include <QTest>

#include "outbox/senders_screen.hpp"

using namespace corvanta::desktop;

namespace {

corvanta_core::SenderStat stat(const char* email) {
    corvanta_core::SenderStat s;
    s.email = email;
    s.name = email;
    s.total = 3;
    return s;
}

// Stands in for the services behind the screen: it answers from plain fields and records what it
// was asked. The lambdas from services() capture this object, so it must outlive the screen; the
// tests declare it first, which destroys it last.
struct Fake {
    int statLoads = 0;
    QList<corvanta_core::SenderStat> stats;
    qint64 count = 0;
    QList<std::pair<QString, qint64>> executed;
    QStringList undone;
    bool undoWorks = true;
    QStringList toasts;
    QList<std::function<void()>> timers;
    ChangeCenter changes;

    SendersScreenServices services() {
        SendersScreenServices s;
        s.loadStats = [this] {
            ++statLoads;
            return QtFuture::makeReadyFuture(stats);
        };
        s.loadRules = [] { return QtFuture::makeReadyFuture(QList<corvanta_core::SenderRule>()); };
        s.countSweep = [this](const SenderSweepIntent&) {
            // The answer ignores the intent, so a test sets count before it requests a sweep.
            return QtFuture::makeReadyFuture(count);
        };
        s.executeSweep = [this](const SenderSweepIntent& intent, qint64 confirmed) {
            executed.append({intent.scope.value, confirmed});
            // The append above comes first, so the ids count from 1: the first execution yields
            // "sweep-1", the second "sweep-2".
            return QtFuture::makeReadyFuture(SenderSweepExecution{
                QStringLiteral("sweep-%1").arg(executed.size()), confirmed, std::nullopt});
        };
        s.undoSweep = [this](const QString& id) {
            undone.append(id);
            return QtFuture::makeReadyFuture(undoWorks);
        };
        s.showToast = [this](const QString& t) { toasts.append(t); };
        s.after = [this](int ms, QObject*, std::function<void()> work) {
            // QCOMPARE returns from the lambda when it fails, so a delay other than 30 seconds
            // also leaves no timer recorded.
            QCOMPARE(ms, 30'000);
            // The work is kept instead of run, so a test fires a timer by calling it and does not
            // wait 30 seconds.
            timers.append(std::move(work));
        };
        s.changes = &changes;
        return s;
    }
};

// A result delivered through the event loop can start a further step that needs the loop again;
// several rounds let such a chain finish before the checks.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
    }
}

}  // namespace

class SendersScreenTest : public QObject {
    Q_OBJECT

  private slots:
    void loadsReplaceTheListInPlace() {
        Fake fake;
        fake.stats = {stat("a@x.org")};
        SendersScreen screen(fake.services());
        // The screen counts as loading from construction, before load() is called.
        QVERIFY(screen.isLoading());
        screen.load();
        settle();
        QVERIFY(!screen.isLoading());
        QCOMPARE(screen.senders().size(), 1);
        fake.stats = {stat("a@x.org"), stat("b@y.org")};
        for (int i = 0; i < 3; ++i) {
            fake.changes.post({QStringLiteral("data.messages.updated"), {}});
        }
        settle();
        // One explicit load and one for each of the three posted changes: 1 + 3 = 4, so the
        // changes are not merged into one load.
        QCOMPARE(fake.statLoads, 4);
        QVERIFY(!screen.isLoading());
        QCOMPARE(screen.senders().size(), 2);
        QCOMPARE(screen.senders().at(1).toMap().value("domain").toString(),
                 QStringLiteral("y.org"));
    }

    void aSweepIsConfirmedThenUndoable() {
        Fake fake;
        SendersScreen screen(fake.services());
        screen.requestSweep(QStringLiteral("sender"), QStringLiteral("a@x.org"),
                            QStringLiteral("archive"));
        settle();
        QVERIFY(!screen.confirming());
        // The count is still 0 here, so the request ends in a toast and there is nothing to
        // confirm.
        QCOMPARE(fake.toasts, QStringList{"No matching messages to update."});

        fake.count = 12;
        screen.requestSweep(QStringLiteral("domain"), QStringLiteral("x.org"),
                            QStringLiteral("trash"));
        settle();
        QVERIFY(screen.confirming());
        QCOMPARE(screen.confirmationTitle(), QStringLiteral("Delete 12 messages?"));
        QCOMPARE(screen.confirmationMessage(),
                 QStringLiteral("From @x.org. You can undo for 30 seconds."));
        QVERIFY(screen.confirmationIsDestructive());
        screen.dismissConfirmation();
        QVERIFY(!screen.confirming());
        // Counting alone changes nothing: a sweep that was dismissed never reaches executeSweep.
        QVERIFY(fake.executed.isEmpty());

        screen.requestSweep(QStringLiteral("sender"), QStringLiteral("a@x.org"),
                            QStringLiteral("markRead"));
        settle();
        QCOMPARE(screen.confirmationTitle(), QStringLiteral("Mark read 12 messages?"));
        QVERIFY(!screen.confirmationIsDestructive());
        screen.confirmSweep();
        settle();
        QVERIFY(!screen.confirming());
        // The number handed to the execution is the 12 that the user saw in the confirmation.
        QCOMPARE(fake.executed, (QList<std::pair<QString, qint64>>{{"a@x.org", 12}}));
        QVERIFY(screen.showsUndoBanner());
        QCOMPARE(screen.undoText(), QStringLiteral("Updated 12 messages"));

        // A second sweep: the first one's timer no longer clears the banner.
        screen.requestSweep(QStringLiteral("sender"), QStringLiteral("b@y.org"),
                            QStringLiteral("archive"));
        settle();
        screen.confirmSweep();
        settle();
        QCOMPARE(fake.timers.size(), 2);
        // This is the timer of "sweep-1", while the banner by now belongs to "sweep-2".
        fake.timers.at(0)();
        QVERIFY(screen.showsUndoBanner());

        fake.undoWorks = false;
        screen.undoLastSweep();
        settle();
        // A failed undo keeps the banner, so the same sweep can be undone by a second try.
        QVERIFY(screen.showsUndoBanner());
        fake.undoWorks = true;
        const int loads = fake.statLoads;
        screen.undoLastSweep();
        settle();
        QCOMPARE(fake.undone, (QStringList{"sweep-2", "sweep-2"}));
        QVERIFY(!screen.showsUndoBanner());
        // A successful undo loads the list once more.
        QCOMPARE(fake.statLoads, loads + 1);
        // The timer of a sweep already undone may still fire and must not bring the banner back.
        fake.timers.at(1)();
        QVERIFY(!screen.showsUndoBanner());
    }
};

QTEST_GUILESS_MAIN(SendersScreenTest)
#include "senders_screen_test.moc"
