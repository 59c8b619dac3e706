#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "live/live_query.hpp"

using namespace corvanta::desktop;
using std::chrono::milliseconds;

namespace {

const QString kChanged = QStringLiteral("data.activities.updated");
const QUuid kShown = QUuid::fromString(u"11111111-1111-1111-1111-111111111111");
const QUuid kOther = QUuid::fromString(u"22222222-2222-2222-2222-222222222222");

ChangeNotification change(const char* origin) {
    return {kChanged, {{QStringLiteral("origin"), QString::fromLatin1(origin)}}};
}

// A query over a counter whose loads the test starts and finishes by hand.
struct Fixture {
    ChangeCenter center;
    ManualScheduler clock;
    QList<qint64> loadStarts;
    LiveQuery<qint64>::Deliver pending;
    qint64 loaded = 0;
    std::unique_ptr<LiveQuery<qint64>> query;

    explicit Fixture(LiveQueryBase::Filter filter = {}) {
        query = std::make_unique<LiveQuery<qint64>>(
            kChanged, std::move(filter), -1,
            [this](LiveQuery<qint64>::Deliver deliver) {
                loadStarts << clock.now().count();
                pending = std::move(deliver);
            },
            LiveQueryBase::Options{&center, &clock});
    }

    void post(const ChangeNotification& n) {
        center.post(n);
        QCoreApplication::sendPostedEvents();  // the hop to the query's thread
    }

    void finish() {
        QVERIFY(pending);
        auto deliver = std::exchange(pending, nullptr);
        deliver(++loaded);
    }
};

// The activity detail's filter: a change naming other records only is not ours.
bool touchesShown(const ChangeNotification& n) {
    const auto touched = uuidSet(n, QStringLiteral("touchedIds"));
    return !touched || touched->contains(kShown);
}

}  // namespace

class LiveQueryTest : public QObject {
    Q_OBJECT

  private slots:
    // Each step is "<ms>:<action>": s a change from sync, u a change by the user, x a change
    // the filter rejects, f the running load ends. The clock runs to each step's time first.
    void timing_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("loadStarts");
        QTest::newRow("first load at once") << ""
                                            << "0";
        QTest::newRow("sync burst: one load after the last quiet period") << "0:f 10:s 60:s 110:s"
                                                                          << "0,230";
        QTest::newRow("user change cuts the quiet period short") << "0:f 10:s 50:u"
                                                                 << "0,50";
        QTest::newRow("sync after user before the load keeps it immediate") << "0:f 10:u 10:s"
                                                                            << "0,10";
        QTest::newRow("changes during a load: one follow-up after the quiet period")
            << "5:s 6:s 7:s 20:f"
            << "0,140";
        QTest::newRow("a user change during a load makes the follow-up immediate")
            << "5:s 6:u 7:s 20:f"
            << "0,20";
        QTest::newRow("rejected change during a load: no follow-up") << "5:x 20:f"
                                                                     << "0";
        QTest::newRow("rejected change does not restart the wait") << "0:f 10:s 100:x"
                                                                   << "0,130";
        QTest::newRow("sync after the follow-up was scheduled restarts its wait")
            << "0:s 30:f 100:s"
            << "0,220";
        QTest::newRow("follow-up load then more changes") << "5:u 10:f 11:s 15:f 140:f 200:u"
                                                          << "0,10,135,200";
    }
    void timing() {
        QFETCH(QString, script);
        QFETCH(QString, loadStarts);
        Fixture f(touchesShown);
        f.clock.advanceTo(milliseconds{0});
        for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
            const auto parts = step.split(u':');
            // Steps at the same time happen before anything due then runs.
            const milliseconds at{parts[0].toLongLong()};
            if (at > f.clock.now()) {
                f.clock.advanceTo(at);
            }
            const QString action = parts[1];
            if (action == u"s") {
                f.post(change("sync"));
            } else if (action == u"u") {
                f.post(change("user"));
            } else if (action == u"x") {
                ChangeNotification n = change("user");
                n.userInfo.insert(QStringLiteral("touchedIds"),
                                  QVariant::fromValue(QSet<QUuid>{kOther}));
                f.post(n);
            } else {
                f.finish();
            }
        }
        f.clock.advanceTo(milliseconds{10'000});
        QStringList starts;
        for (qint64 t : f.loadStarts) {
            starts << QString::number(t);
        }
        QCOMPARE(starts.join(u','), loadStarts);
    }

    void firstLoadPublishesInOrder() {
        Fixture f;
        QStringList published;
        QObject::connect(f.query.get(), &LiveQueryBase::resultChanged,
                         [&] { published << QStringLiteral("result=%1").arg(f.query->result()); });
        QObject::connect(f.query.get(), &LiveQueryBase::isLoadingChanged, [&] {
            published << QStringLiteral("isLoading=%1").arg(f.query->isLoading());
        });
        QObject::connect(f.query.get(), &LiveQueryBase::hasLoadedChanged, [&] {
            published << QStringLiteral("hasLoaded=%1").arg(f.query->hasLoaded());
        });
        // Nothing runs inside the constructor.
        QVERIFY(f.loadStarts.isEmpty());
        f.clock.advanceTo(milliseconds{0});
        QCOMPARE(f.loadStarts.size(), 1);
        QCOMPARE(f.query->result(), -1);
        QVERIFY(f.query->isLoading());
        QVERIFY(!f.query->hasLoaded());
        f.finish();
        QCOMPARE(published, (QStringList{"isLoading=1", "result=1", "isLoading=0", "hasLoaded=1"}));

        // The same value again is still published, and hasLoaded stays true.
        published.clear();
        f.loaded = 0;
        f.post(change("user"));
        f.clock.advanceTo(milliseconds{1});
        f.finish();
        QCOMPARE(published, (QStringList{"isLoading=1", "result=1", "isLoading=0", "hasLoaded=1"}));
        QVERIFY(f.query->hasLoaded());
    }

    // A waiting load starts in the call and is not run a second time when its turn comes; with
    // a load running or none waiting the call does nothing, and a change during the load still
    // gives its one follow-up.
    void loadNowStartsTheWaitingLoadOnce() {
        Fixture f;
        f.query->loadNow();
        QCOMPARE(f.loadStarts, (QList<qint64>{0}));
        QVERIFY(f.query->isLoading());
        f.query->loadNow();
        f.post(change("sync"));
        f.clock.advanceTo(milliseconds{50});
        QCOMPARE(f.loadStarts.size(), 1);
        f.finish();
        QCOMPARE(f.query->result(), 1);
        f.clock.advanceTo(milliseconds{60});
        QCOMPARE(f.loadStarts.size(), 1);
        // The follow-up waits out its quiet period unless asked for now.
        f.query->loadNow();
        QCOMPARE(f.loadStarts, (QList<qint64>{0, 60}));
        f.finish();
        f.query->loadNow();
        f.clock.advanceTo(milliseconds{10'000});
        QCOMPARE(f.loadStarts.size(), 2);
    }

    // A value handed in replaces the result only while no load runs or waits, which would
    // otherwise overwrite it with what it read before.
    void aValueReplacesTheResultOnlyWhileSettled() {
        Fixture f;
        QSignalSpy results(f.query.get(), &LiveQueryBase::resultChanged);
        QVERIFY(!f.query->isSettled());
        QVERIFY(!f.query->replaceResult(7));  // before the first load
        f.clock.advanceTo(milliseconds{0});
        QVERIFY(!f.query->replaceResult(7));  // while it runs
        f.finish();
        QVERIFY(f.query->isSettled());
        QVERIFY(f.query->replaceResult(7));
        QCOMPARE(f.query->result(), 7);
        QCOMPARE(results.size(), 2);
        f.post(change("sync"));
        QVERIFY(!f.query->isSettled());  // a load waits out its quiet period
        QVERIFY(!f.query->replaceResult(8));
        QCOMPARE(f.query->result(), 7);
        f.clock.advanceTo(LiveQueryBase::kQuietPeriod);
        f.finish();
        QCOMPARE(f.query->result(), 2);
        QCOMPARE(results.size(), 3);
    }

    void releasedQueryNeverLoads() {
        Fixture f;
        f.clock.advanceTo(milliseconds{0});
        f.finish();
        f.post(change("sync"));
        f.query.reset();
        f.clock.advanceTo(milliseconds{1000});
        QCOMPARE(f.loadStarts.size(), 1);
        f.center.post(change("user"));  // no registration left
        QCoreApplication::sendPostedEvents();
    }

    void lateDeliveryAfterReleaseIsDropped() {
        Fixture f;
        f.clock.advanceTo(milliseconds{0});
        auto deliver = std::exchange(f.pending, nullptr);
        f.query.reset();
        deliver(7);  // must not touch the released query
    }

    void userOrigin_data() {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("user");
        QTest::newRow("user") << QVariantMap{{"origin", QStringLiteral("user")}} << true;
        QTest::newRow("sync") << QVariantMap{{"origin", QStringLiteral("sync")}} << false;
        QTest::newRow("not text") << QVariantMap{{"origin", 1}} << false;
        QTest::newRow("no user info") << QVariantMap{} << false;
    }
    void userOrigin() {
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, user);
        QCOMPARE(isUserOriginated(ChangeNotification{kChanged, userInfo}), user);
    }

    void touchedIds() {
        const QSet<QUuid> set{kShown};
        ChangeNotification n{kChanged, {{"touchedIds", QVariant::fromValue(set)}}};
        QCOMPARE(uuidSet(n, QStringLiteral("touchedIds")), std::optional(set));
        QVERIFY(!uuidSet(n, QStringLiteral("other")));
        n.userInfo.insert(QStringLiteral("touchedIds"), QVariant::fromValue(QList<QUuid>{kShown}));
        QVERIFY(!uuidSet(n, QStringLiteral("touchedIds")));
        QVERIFY(touchesShown(ChangeNotification{kChanged, {}}));
    }
};

QTEST_GUILESS_MAIN(LiveQueryTest)
#include "live_query_test.moc"
