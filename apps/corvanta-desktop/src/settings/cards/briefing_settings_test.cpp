#include <QFuture>
#include <QPromise>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "settings/cards/briefing_settings.hpp"
#include "settings/cards/prefs_preference_store.hpp"
#include "settings/prefs.hpp"

using namespace corvanta::desktop;

namespace {

// Preferences in memory, with every write in order.
class MemoryPrefs final : public PreferenceStore {
  public:
    // An unset key gives an invalid QVariant, which is what makes the controller fall back to its
    // defaults.
    [[nodiscard]] QVariant value(const QString& key) const override { return values.value(key); }
    void setValue(const QString& key, const QVariant& v) override {
        values.insert(key, v);
        // Logged even when the value equals the stored one, so a needless write by the controller
        // shows up in the comparison.
        writes << key + u'=' + v.toString();
        emit changed(key);
    }
    QVariantMap values;
    QStringList writes;
};

// Builds a record of the weekly review's namespace; the status is active unless a test asks for
// another, such as a deleted one.
corvanta_core::SyncedPref record(const char* key, const char* value,
                                 const char* status = "active") {
    corvanta_core::SyncedPref p;
    p.namespace_ = "weekly_review";
    p.key = key;
    p.value = value;
    p.status = status;
    return p;
}

// The synced store: the records a read finds, each save held open until released.
struct FakeSynced {
    QList<corvanta_core::SyncedPref> records;
    // Filled when a save begins, not when it finishes, so the list shows which writes have been
    // let through so far.
    QStringList saves;
    // QPromise can only be moved, so the list holds shared pointers to the promises.
    QList<std::shared_ptr<QPromise<void>>> open;
    int refreshes = 0;

    // The functions capture this object, so it has to outlive the controller; the tests declare it
    // first for that reason. The query returns the records as they stand when it is called.
    BriefingSettingsServices services() {
        return {
            .query = [this](const QString&) { return QtFuture::makeReadyFuture(records); },
            .save =
                [this](const QString& ns, const QString& key, const QString& value) {
                    saves << ns + u'/' + key + u'=' + value;
                    auto promise = std::make_shared<QPromise<void>>();
                    // The future must count as started and unfinished, so that the controller sees
                    // a write still running.
                    promise->start();
                    open << promise;
                    return promise->future();
                },
            .refreshAssistDeck = [this] { ++refreshes; },
        };
    }
    void finishAll() {
        // Finishing a save can start the one waiting behind it, which adds a new promise to the
        // list while events are processed. The loop therefore runs until the list is empty instead
        // of over a fixed count.
        while (!open.isEmpty()) {
            auto p = open.takeFirst();
            p->finish();
            QCoreApplication::processEvents();
        }
    }
};

}  // namespace

// QTest runs the private slots as test functions; one ending in _data runs first and fills the
// rows its namesake is then called with, once per row.
class BriefingSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void parsesSyncedIntegers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        // Only compared when the text is readable; the rows that expect no value carry 0 as
        // filler.
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "480" << true << qint64(480);
        QTest::newRow("json string") << "\"600\"" << true << qint64(600);
        QTest::newRow("plus") << "+7" << true << qint64(7);
        QTest::newRow("minus") << "-3" << true << qint64(-3);
        // Without its sign this number is one above the largest positive 64-bit value, so reading
        // the digits first and negating afterwards would fail here.
        QTest::newRow("64-bit minimum")
            << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        // Stripping the quotes leaves nothing, which must count as unreadable and not as 0.
        QTest::newRow("quotes only") << "\"\"" << false << qint64(0);
        QTest::newRow("sign only") << "-" << false << qint64(0);
        // Blanks are not trimmed: the leading space alone makes the text unreadable.
        QTest::newRow("blank") << " 480" << false << qint64(0);
        QTest::newRow("time") << "8:00" << false << qint64(0);
        QTest::newRow("decimal") << "4.5" << false << qint64(0);
    }
    void parsesSyncedIntegers() {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(qint64, value);
        const auto n = parseSyncedInteger(text);
        QCOMPARE(n.has_value(), read);
        if (read) {
            QCOMPARE(*n, value);
        }
    }

    // What a load takes from the synced records: clamped, unreadable and inactive ones skipped.
    void readsTheSyncedSchedule_data() {
        QTest::addColumn<QList<corvanta_core::SyncedPref>>("records");
        // -1 can stand for none because a clamped weekday is at least 1 and clamped minutes are at
        // least 0.
        QTest::addColumn<int>("weekday");  // -1: none
        QTest::addColumn<int>("minutes");
        using L = QList<corvanta_core::SyncedPref>;
        QTest::newRow("weekday 9 gives 7") << L{record("weekday", "9")} << 7 << -1;
        QTest::newRow("weekday 0 gives 1") << L{record("weekday", "0")} << 1 << -1;
        QTest::newRow("weekday -3 gives 1") << L{record("weekday", "-3")} << 1 << -1;
        QTest::newRow("minute 2000 gives 1439") << L{record("minute", "2000")} << -1 << 1439;
        QTest::newRow("quoted 600") << L{record("minute", "\"600\"")} << -1 << 600;
        QTest::newRow("8:00 ignored") << L{record("minute", "8:00")} << -1 << -1;
        QTest::newRow("empty ignored") << L{record("minute", "")} << -1 << -1;
        // The value 3 is readable, so only the status keeps this record out.
        QTest::newRow("tombstone ignored") << L{record("weekday", "3", "deleted")} << -1 << -1;
        QTest::newRow("other key ignored") << L{record("hour", "3")} << -1 << -1;
        // The 5 replaces the 2, and the unreadable x after it is skipped without clearing the 5.
        QTest::newRow("later record wins")
            << L{record("weekday", "2"), record("weekday", "5"), record("weekday", "x")} << 5 << -1;
    }
    void readsTheSyncedSchedule() {
        QFETCH(QList<corvanta_core::SyncedPref>, records);
        QFETCH(int, weekday);
        QFETCH(int, minutes);
        const SyncedWeeklyReview got = readSyncedWeeklyReview(records);
        QCOMPARE(got.weekday.value_or(-1), weekday);
        QCOMPARE(got.minutes.value_or(-1), minutes);
    }

    // Opening the rows writes nothing: no synced record, no deck refresh, and the local keys
    // only where the synced value differs from them.
    void openingWritesNothing_data() {
        QTest::addColumn<QList<corvanta_core::SyncedPref>>("records");
        QTest::addColumn<QStringList>("localWrites");
        using L = QList<corvanta_core::SyncedPref>;
        // Without records the local values stay as they are, and the defaults are not written out
        // either.
        QTest::newRow("no records") << L{} << QStringList{};
        QTest::newRow("records equal to the defaults")
            << L{record("weekday", "1"), record("minute", "480")} << QStringList{};
        // The 9 is clamped to 7 and the quoted 600 loses its quotes; both differ from the defaults
        // 1 and 480, so both are taken into the local keys, the weekday first.
        QTest::newRow("records from another device")
            << L{record("weekday", "9"), record("minute", "\"600\"")}
            << QStringList{"weeklyReviewWeekday=7", "weeklyReviewMinutesFromMidnight=600"};
    }
    void openingWritesNothing() {
        QFETCH(QList<corvanta_core::SyncedPref>, records);
        QFETCH(QStringList, localWrites);
        MemoryPrefs prefs;
        FakeSynced synced;
        synced.records = records;
        BriefingSettingsController controller(prefs, synced.services());
        controller.appear();
        QCoreApplication::processEvents();
        // The local values now equal the synced ones, so a second showing must add nothing; a
        // repeated write would double the expected list.
        controller.appear();  // shown again
        QCoreApplication::processEvents();
        QCOMPARE(synced.saves, QStringList{});
        QCOMPARE(synced.refreshes, 0);
        QCOMPARE(prefs.writes, localWrites);
    }

    // The user's changes: the local key at once, the synced record per key one write at a
    // time with the latest value last; an unchanged value writes nothing.
    void savesOnlyWhatTheUserChanged() {
        MemoryPrefs prefs;
        FakeSynced synced;
        BriefingSettingsController controller(prefs, synced.services());
        controller.appear();
        QCoreApplication::processEvents();

        controller.setWeeklyReviewWeekday(1);  // the default: no change
        // 7 * 60 + 15 is 435 minutes. This row and the quiet hours are local only, so no synced
        // save may follow.
        controller.setMorningBriefingMinutes(7 * 60 + 15);
        controller.setQuietHoursEnabled(true);
        QCOMPARE(prefs.writes, (QStringList{"morningBriefingMinutesFromMidnight=435",
                                            "notificationQuietHoursEnabled=true"}));
        QCOMPARE(synced.saves, QStringList{});

        // The 3 is sent at once and stays open. The 4 has to wait, and the 5 takes its place
        // before it is sent. The minutes queue under their own key, so 1439 does not wait for the
        // weekday.
        controller.setWeeklyReviewWeekday(3);
        controller.setWeeklyReviewWeekday(4);
        controller.setWeeklyReviewWeekday(5);
        controller.setWeeklyReviewMinutes(23 * 60 + 59);
        QCOMPARE(synced.saves,
                 (QStringList{"weekly_review/weekday=3", "weekly_review/minute=1439"}));
        // Finishing the 3 releases the waiting 5; the 4 never reaches the synced store.
        synced.finishAll();
        QCOMPARE(synced.saves, (QStringList{"weekly_review/weekday=3", "weekly_review/minute=1439",
                                            "weekly_review/weekday=5"}));
        // One deck refresh for each of the three saves sent; the replaced 4 brings none.
        QCOMPARE(synced.refreshes, 3);
        QCOMPARE(controller.pendingSyncedSaves(), 0);
        QCOMPARE(controller.weeklyReviewWeekday(), 5);
        QCOMPARE(prefs.values.value("weeklyReviewMinutesFromMidnight").toInt(), 1439);
    }

    // A change the user makes while the synced schedule is read keeps the user's value.
    void aChangeDuringTheLoadWins() {
        MemoryPrefs prefs;
        FakeSynced synced;
        // Held open so that the user's change falls between the start of the read and its result.
        QPromise<QList<corvanta_core::SyncedPref>> reading;
        reading.start();
        BriefingSettingsServices services = synced.services();
        services.query = [&](const QString&) { return reading.future(); };
        BriefingSettingsController controller(prefs, services);
        controller.appear();
        controller.setWeeklyReviewWeekday(2);
        // The result carries both keys, but only the weekday was edited since appear(): it stays
        // 2, while the untouched minutes become 540.
        reading.addResult(QList{record("weekday", "6"), record("minute", "540")});
        reading.finish();
        QCoreApplication::processEvents();
        QCOMPARE(controller.weeklyReviewWeekday(), 2);
        QCOMPARE(controller.weeklyReviewMinutes(), 540);
        // Only the user's own edit is saved; the 540 that came from the read is not sent back.
        QCOMPARE(synced.saves, QStringList{"weekly_review/weekday=2"});
        synced.finishAll();
    }

    // Through the settings window's table: the rows' writes are announced there once each,
    // the window's writes reach the rows, and opening or an unchanged value writes nothing.
    void throughTheSettingsPreferences() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        Prefs prefs([file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
        PrefsPreferenceStore store(prefs);
        FakeSynced synced;
        // Equal to the defaults, so opening the rows has nothing to take over.
        synced.records = {record("weekday", "1"), record("minute", "480")};
        BriefingSettingsController controller(store, synced.services());
        QSignalSpy announced(&prefs, &Prefs::changed);
        QSignalSpy redrawn(&controller, &BriefingSettingsController::valuesChanged);

        controller.appear();
        QCoreApplication::processEvents();
        controller.setQuietHoursStartMinutes(1320);  // the default, unchanged
        QCOMPARE(announced.count(), 0);
        // Looks at the stored keys themselves, because reading a value would give the default
        // whether or not it had been written.
        for (const PrefSpec& spec : Prefs::table()) {
            QVERIFY2(!prefs.contains(QLatin1String(spec.key)), spec.key);
        }

        controller.setQuietHoursEnabled(true);
        // The repeated call finds the value already set, so the two real changes give two
        // announcements and two redraws.
        controller.setQuietHoursEnabled(true);
        controller.setWeeklyReviewWeekday(5);
        QCOMPARE(announced.count(), 2);
        QCOMPARE(announced.at(0).at(0).toString(), QStringLiteral("notificationQuietHoursEnabled"));
        QCOMPARE(announced.at(1).at(0).toString(), QStringLiteral("weeklyReviewWeekday"));
        QVERIFY(prefs.boolValue(QStringLiteral("notificationQuietHoursEnabled")));
        QCOMPARE(redrawn.count(), 2);
        synced.finishAll();

        // The notifications card turns notifications off: the rows dim with it.
        QVERIFY(prefs.setValue(QStringLiteral("notificationsEnabled"), false));
        QCOMPARE(redrawn.count(), 3);
        QVERIFY(!controller.notificationsEnabled());
        // Removing the key brings back the default, which is on, and the rows must be told of that
        // as well.
        prefs.remove(QStringLiteral("notificationsEnabled"));
        QCOMPARE(redrawn.count(), 4);
        QVERIFY(controller.notificationsEnabled());

        // What was stored reads back as its type in a later run; junk reads as the default.
        QSettings(file, QSettings::IniFormat)
            .setValue(QStringLiteral("morningBriefingMinutesFromMidnight"), QStringLiteral("soon"));
        // A second Prefs on the same file plays the later run. The temporary QSettings above is
        // destroyed at the end of its statement, which writes its change out before this one is
        // made.
        Prefs later([file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); });
        PrefsPreferenceStore laterStore(later);
        BriefingSettingsController reopened(laterStore, synced.services());
        QCOMPARE(reopened.weeklyReviewWeekday(), 5);
        QVERIFY(reopened.quietHoursEnabled());
        // The stored text soon is no number, so the default of 510 minutes, 08:30, is read.
        QCOMPARE(reopened.morningBriefingMinutes(), 510);

        // A key outside the table is refused and announced to no one.
        QTest::ignoreMessage(QtWarningMsg, "[PrefsPreferenceStore] Write refused: key=unknown");
        // The expected warning is part of the check, since QTest fails the function if an ignored
        // message never arrives. The count stays at 4: two edits, the switch turned off and its
        // key removed.
        store.setValue(QStringLiteral("unknown"), 3);
        QCOMPARE(announced.count(), 4);
        QVERIFY(!store.value(QStringLiteral("unknown")).isValid());
    }

    // The quiet hours run by default from 1320 to 420, that is from 22:00 to 07:00 across
    // midnight, so the start may be larger than the end.
    void defaultsAndWeekdayNames() {
        MemoryPrefs prefs;
        FakeSynced synced;
        BriefingSettingsController c(prefs, synced.services());
        QCOMPARE(c.notificationsEnabled(), true);
        QCOMPARE(c.morningBriefingEnabled(), true);
        QCOMPARE(c.morningBriefingMinutes(), 510);
        QCOMPARE(c.quietHoursEnabled(), false);
        QCOMPARE(c.quietHoursStartMinutes(), 1320);
        QCOMPARE(c.quietHoursEndMinutes(), 420);
        QCOMPARE(c.weeklyReviewWeekday(), 1);
        QCOMPARE(c.weeklyReviewMinutes(), 480);
        // The names follow the locale, so it is fixed to compare them with English text. The
        // default locale belongs to the whole process and stays set afterwards.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(BriefingSettingsController::weekdayNames(),
                 (QStringList{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                              "Sunday"}));
    }
};

// Supplies a QCoreApplication without a GUI, which processEvents() needs.
QTEST_GUILESS_MAIN(BriefingSettingsTest)
#include "briefing_settings_test.moc"
