/*
 * Checks two sides of the updater's shell: the once-only scheduling of its background check and
 * the notifications its callbacks post. Time is a ManualScheduler moved by hand, so no real
 * waiting happens. The observers are attached before the first callback and append to one list, so
 * an index in `posted` is the position of the call that caused it.
 */
#include <QTest>

#include "live/scheduler.hpp"
#include "shell/software_updates.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

class SoftwareUpdatesTest : public QObject {
    Q_OBJECT

  private slots:
    // One background check per process, 60 s after the first request.
    void oneBackgroundCheckPerProcess() {
        ManualScheduler scheduler;
        int checks = 0;
        // Both closures raise the same counter, so a second request that was accepted would show
        // as 2 below. The limit holds for the whole process: this has to be its first request.
        QVERIFY(SoftwareUpdates::scheduleBackgroundCheck(scheduler, [&checks] { ++checks; }));
        QVERIFY(!SoftwareUpdates::scheduleBackgroundCheck(scheduler, [&checks] { ++checks; }));
        scheduler.advanceTo(59s);
        QCOMPARE(checks, 0);
        scheduler.advanceTo(120s);
        QCOMPARE(checks, 1);
        QVERIFY(!SoftwareUpdates::isEnabled());
    }

    void notices() {
        ChangeCenter changes;
        QList<ChangeNotification> posted;
        for (const char* name : {SoftwareUpdates::kUpdateDownloading, SoftwareUpdates::kUpdateReady,
                                 SoftwareUpdates::kUpdateCycleFinished}) {
            changes.observe(QString::fromLatin1(name),
                            [&posted](const ChangeNotification& n) { posted.append(n); });
        }
        SoftwareUpdates updates(changes);
        int installs = 0;
        updates.willDownload(QStringLiteral("2.0"));
        QVERIFY(updates.willInstallOnQuit(QStringLiteral("2.0"), QString(), [&] { ++installs; }));
        QVERIFY(updates.willInstallOnQuit(QStringLiteral("2.0"), QStringLiteral("<p>New</p>"),
                                          [&] { ++installs; }));
        updates.cycleFinished(QStringLiteral("offline"));
        updates.cycleFinished(std::nullopt);

        QCOMPARE(posted.size(), 5);
        QCOMPARE(posted[0].userInfo, (QVariantMap{{"version", "2.0"}}));
        // QVariantMap sorts its keys, so the order is alphabetical however they were inserted. The
        // empty notes of the first install call leave no `notesHTML` key.
        QCOMPARE(posted[1].userInfo.keys(), (QStringList{"handler", "version"}));
        QCOMPARE(posted[2].userInfo.value("notesHTML").toString(), QStringLiteral("<p>New</p>"));
        // Two install calls were posted but neither closure has run by then; running the first
        // alone gives 1.
        posted[1].userInfo.value("handler").value<UpdateInstallAction>().run();
        QCOMPARE(installs, 1);
        QVERIFY(posted[3].userInfo.isEmpty() && posted[4].userInfo.isEmpty());
        QCOMPARE(posted[4].name, QStringLiteral("app.updater.updateCycleFinished"));
    }
};

QTEST_GUILESS_MAIN(SoftwareUpdatesTest)
#include "software_updates_test.moc"
