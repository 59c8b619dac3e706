/*
 * Drives the onboarding welcome controller with a fake message count and a change centre of its
 * own, and checks its texts, its landed flag and its line of services. open() wires the fixture's
 * fields into the controller, whose count loads read count_ and raise loads_. countBecomes() posts
 * a change and waits for the load it causes, while held_ keeps a load unanswered until release().
 * The controllers point into the fixture, so they are locals of the tests and are gone before
 * cleanup() runs.
 */
#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "data/change_names.hpp"
#include "live/change_center.hpp"
#include "onboarding/welcome.hpp"

using namespace corvanta::desktop;

namespace {

Connection connectionOf(const QString& sourceName, std::optional<QString> status) {
    Connection c;
    c.id = QUuid::createUuid();
    c.status = std::move(status);
    c.source.name = sourceName;
    return c;
}

}  // namespace

// init() rebuilds this state before every test function and every data row, so no count, setting
// or completion carries over from one to the next.
class WelcomeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<ChangeCenter> center_;
    // The count each load answers with; a load asked for while `held` waits for release().
    qint64 count_ = 0;
    bool held_ = false;
    // The promise of the load being held; a further held load would replace it, so a test holds
    // one at a time.
    std::unique_ptr<QPromise<qint64>> pending_;
    int loads_ = 0;
    QList<Connection> connections_;
    int completed_ = 0;

    // The callbacks capture the fixture and not its values: a count_, held_ or connections_
    // changed after open() is what the next call sees.
    std::unique_ptr<OnboardingWelcomeController> open() {
        WelcomeServices services;
        services.messageCount = [this] {
            ++loads_;
            auto promise = std::make_unique<QPromise<qint64>>();
            // The future is taken before the promise may be moved into pending_, after which the
            // local pointer is null.
            QFuture<qint64> future = promise->future();
            promise->start();
            if (held_) {
                pending_ = std::move(promise);
            } else {
                promise->addResult(count_);
                promise->finish();
            }
            return future;
        };
        services.connections = [this] { return connections_; };
        services.settings = settings_.get();
        services.live.center = center_.get();
        return std::make_unique<OnboardingWelcomeController>(services, [this] { ++completed_; });
    }

    // Answers the held load with count_ as it is now, not as it was when the load was asked for.
    // Call it only while pending_ is set; tests wait for that first.
    void release() {
        pending_->addResult(count_);
        pending_->finish();
        pending_.reset();
    }

    // The count changes to `n` and the change is posted; returns once it has been loaded.
    void countBecomes(qint64 n) {
        count_ = n;
        // Read before the post, so that a load started at once still counts as a new one.
        const int before = loads_;
        center_->post(ChangeNotification{
            changes::messagesUpdated, {{QStringLiteral("origin"), QStringLiteral("user")}}, {}});
        QVERIFY(QTest::qWaitFor([&] { return loads_ > before; }, 5000));
        // loads_ rises when a load is asked for, which is before its answer has reached the
        // controller. These passes deliver what is still queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        // An ini file in the temporary directory keeps the test away from the user's real
        // settings.
        settings_ = std::make_unique<QSettings>(dir_->filePath(QStringLiteral("prefs.ini")),
                                                QSettings::IniFormat);
        center_ = std::make_unique<ChangeCenter>();
        count_ = 0;
        held_ = false;
        pending_.reset();
        loads_ = 0;
        connections_.clear();
        completed_ = 0;
    }
    void cleanup() {
        // A test that stops early can leave a load held; it is answered here so that its future
        // still finishes.
        if (pending_) {
            release();
        }
        // QSettings writes its unsaved values when destroyed, so it has to go before the directory
        // that holds its file.
        settings_.reset();
        dir_.reset();
    }

    // The first load ends after the screen showed: the messages already stored are the
    // baseline, not "1,234 messages just landed.".
    void firstLoadIsTheBaseline() {
        count_ = 1234;
        held_ = true;
        auto c = open();
        QVERIFY(QTest::qWaitFor([&] { return pending_ != nullptr; }, 5000));
        // Nothing has been counted yet, and the waiting texts already have to stand.
        QCOMPARE(c->headline(), QStringLiteral("Your inbox is live."));
        release();
        held_ = false;
        QVERIFY(QTest::qWaitFor([&] { return loads_ == 1; }, 5000));
        QCoreApplication::processEvents();
        QVERIFY(!c->firstMessageLanded());
        QCOMPARE(c->headline(), QStringLiteral("Your inbox is live."));
        QCOMPARE(c->buttonLabel(), QStringLiteral("Take me in"));
        QCOMPARE(c->symbolName(), QStringLiteral("tray"));
        // 1235 against the baseline of 1234 is one new message, which gives the singular headline
        // and switches the button and the symbol.
        countBecomes(1235);
        QVERIFY(c->firstMessageLanded());
        QCOMPARE(c->headline(), QStringLiteral("Your first message just landed."));
        QCOMPARE(
            c->subText(),
            QStringLiteral("Corvanta is now where your stuff comes together. Ready when you are."));
        QCOMPARE(c->buttonLabel(), QStringLiteral("Go to inbox"));
        QCOMPARE(c->symbolName(), QStringLiteral("tray.full"));
    }

    // Counts after a baseline of 120: falls change nothing, a rise lands, the flag stays.
    void countsAgainstTheBaseline_data() {
        QTest::addColumn<QList<qint64>>("counts");
        QTest::addColumn<bool>("landed");
        QTest::addColumn<QString>("headline");
        QTest::newRow("unchanged")
            << QList<qint64>{120} << false << QStringLiteral("Your inbox is live.");
        QTest::newRow("one more") << QList<qint64>{121} << true
                                  << QStringLiteral("Your first message just landed.");
        QTest::newRow("five more")
            << QList<qint64>{121, 125} << true << QStringLiteral("5 messages just landed.");
        // The fall to 118 must not lower the baseline: 121 - 120 is 1, so the singular text shows.
        // A baseline that had followed the fall would give 3.
        QTest::newRow("fall, then rise")
            << QList<qint64>{118, 121} << true << QStringLiteral("Your first message just landed.");
        QTest::newRow("fall only")
            << QList<qint64>{118} << false << QStringLiteral("Your inbox is live.");
        // 125 lands and sets the flag; the return to 120 leaves a difference of 0 but does not
        // clear it, so the landed wording stays with a zero.
        QTest::newRow("back to the baseline")
            << QList<qint64>{125, 120} << true << QStringLiteral("0 messages just landed.");
        // 100 - 120 would be -20; the number shown stops at 0.
        QTest::newRow("below the baseline")
            << QList<qint64>{125, 100} << true << QStringLiteral("0 messages just landed.");
    }
    void countsAgainstTheBaseline() {
        QFETCH(QList<qint64>, counts);
        QFETCH(bool, landed);
        QFETCH(QString, headline);
        count_ = 120;
        auto c = open();
        // The load of 120 has to be in before the counts change, or the first changed count would
        // become the baseline itself.
        QVERIFY(QTest::qWaitFor([&] { return loads_ == 1; }, 5000));
        QCoreApplication::processEvents();
        // Each count is loaded before the next is posted, so the controller sees the whole
        // sequence and not just its last value.
        for (const qint64 n : counts) {
            countBecomes(n);
        }
        QCOMPARE(c->firstMessageLanded(), landed);
        QCOMPARE(c->headline(), headline);
    }

    // Shown again later: a new baseline, the landed state kept.
    void showingAgainTakesANewBaseline() {
        count_ = 10;
        auto c = open();
        QVERIFY(QTest::qWaitFor([&] { return loads_ == 1; }, 5000));
        QCoreApplication::processEvents();
        countBecomes(12);
        QCOMPARE(c->headline(), QStringLiteral("2 messages just landed."));
        // The baseline moves from 10 to the loaded 12 at once, with no new load: the difference is
        // 0 straight away, and 13 then counts as 1.
        c->shown();
        QVERIFY(c->firstMessageLanded());
        QCOMPARE(c->headline(), QStringLiteral("0 messages just landed."));
        countBecomes(13);
        QCOMPARE(c->headline(), QStringLiteral("Your first message just landed."));
    }

    void connectedServicesLine_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one") << QStringList{"Gmail"} << QStringLiteral("Connected: Gmail");
        QTest::newRow("two") << QStringList{"Gmail", "Gmail"}
                             << QStringLiteral("Connected: Gmail & Gmail");
        QTest::newRow("four") << QStringList{"A", "B", "C", "D"}
                              << QStringLiteral("Connected: A, B + 2 more");
    }
    void connectedServicesLine() {
        QFETCH(QStringList, names);
        QFETCH(QString, line);
        // Qualified because the test slot of the same name hides the free function inside this
        // class.
        QCOMPARE(corvanta::desktop::connectedServicesLine(names), line);
    }

    // Only active connections (no status counts as active) name their source; the names are
    // plain one-line texts without bidi controls.
    void onlyActiveConnectionsAreNamed() {
        // The third name carries markup, a right-to-left override and a line break. The markup
        // stays as literal text, the override is dropped and the break becomes a space, giving
        // "<b>Mail</b>evil line". Its missing status counts as active, while "error" leaves
        // "Broken" out.
        connections_ = {connectionOf(QStringLiteral("Gmail"), QStringLiteral("active")),
                        connectionOf(QStringLiteral("Broken"), QStringLiteral("error")),
                        connectionOf(QStringLiteral("<b>Mail</b>\u202Eevil\nline"), std::nullopt)};
        auto c = open();
        QVERIFY(QTest::qWaitFor([&] { return !c->connectedServices().isEmpty(); }, 5000));
        QCOMPARE(c->connectedServices(),
                 (QStringList{QStringLiteral("Gmail"), QStringLiteral("<b>Mail</b>evil line")}));
        QCOMPARE(c->connectedLine(), QStringLiteral("Connected: Gmail & <b>Mail</b>evil line"));
    }

    // Leaving records the step in both states.
    void leavingRecordsTheStep() {
        auto c = open();
        // No load is waited for: the step can be left before any count is known.
        c->leave();
        QCOMPARE(completed_, 1);
        QVERIFY(settings_->value(QStringLiteral("didShowOnboardingWelcome")).toBool());
    }
};

// The tests need an event loop for queued deliveries but no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(WelcomeTest)
#include "welcome_test.moc"
