/*
 * Tests the text form of dismissal times, the stored maps with their legacy migration, the
 * pruning, and the deck's merge of local and synced dismissals. The store tests call the free
 * functions directly on a settings file of their own. The merge tests put a deck over fake data
 * and a manual clock, and can hold back the query's answer to change state while a load waits.
 * They then compare the returned keys, the stored map and the synced rows.
 */
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "assist/assist_deck_model.hpp"
#include "assist/assist_testutil.hpp"
#include "assist/dismissed_card_store.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Inside the stamp range of the pruning, so keys stamped shortly before this time are judged by
// age.
constexpr double kDismissedNow = 1'700'000'000.0;

// The value is passed as raw text, so a test can supply a number, a quoted JSON string or nothing.
corvanta_core::SyncedPref pref(const char* key, const char* value, const char* status) {
    corvanta_core::SyncedPref p;
    p.namespace_ = "assist.dismissal";
    p.key = key;
    p.value = value;
    p.status = status;
    return p;
}

// A deck over a fresh fake, its clock at kDismissedNow, for the merge with the synced dismissals.
struct Rig {
    // The deck is declared last and so destroyed first, while the clock and the data it was built
    // over still exist.
    testing::ManualClock clock;
    std::shared_ptr<testing::FakeAssistData> data = std::make_shared<testing::FakeAssistData>();
    std::unique_ptr<AssistDeckModel> deck;

    explicit Rig(std::shared_ptr<QSettings> settings) {
        // Set before the deck is built, so the deck cannot see another time even during
        // construction.
        clock.now = Instant{kDismissedNow};
        deck = std::make_unique<AssistDeckModel>(
            AssistDeckModel::Environment{.data = data,
                                         .schedule = clock.scheduler(),
                                         .now = clock.clock(),
                                         .settings = std::move(settings)});
    }
};

}  // namespace

class DismissedCardStoreTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir dir_;
    std::shared_ptr<QSettings> settings_;
    int n_ = 0;

  private slots:
    // Qt Test calls this before each test function and each data row. The counter gives a new file
    // name every time, so no stored map or migration owner carries over.
    void init() {
        settings_ = std::make_shared<QSettings>(dir_.filePath(QString::number(++n_) + ".ini"),
                                                QSettings::IniFormat);
    }

    void decimals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("without end") << 64092211200.0 << "64092211200.0";
        QTest::newRow("whole") << kDismissedNow << "1700000000.0";
        // A quarter is exact in binary, so the text is exact too; 0.1 below is not, and checks
        // that the shortest text is chosen over the full expansion.
        QTest::newRow("fraction") << 1700000000.25 << "1700000000.25";
        QTest::newRow("shortest") << 0.1 << "0.1";
        QTest::newRow("zero") << 0.0 << "0.0";
    }
    void decimals() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatDismissalSeconds(value), text);
        // The same row is read back, which proves that no precision is lost on the way.
        QCOMPARE(parseDismissalSeconds(text), std::optional<double>(value));
    }

    void strictParsing_data() {
        QTest::addColumn<QString>("text");
        // The texts fail at different gates: the empty one at the size check, "inf", "0x10", "1,5"
        // and the blanks at the character check, "+1" and "1e999" in the number conversion.
        for (const char* bad : {"inf", "-inf", "nan", "0x10", " 1.0", "1.0 ", "", "+1", "1e999",
                                "12abc", "1,5", "infinity"}) {
            QTest::newRow(bad) << QString::fromLatin1(bad);
        }
    }
    void strictParsing() {
        QFETCH(QString, text);
        QCOMPARE(parseDismissalSeconds(text), std::nullopt);
    }

    void migration() {
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        // Finds nothing, but records `first` as the migration owner, on which the rest of the test
        // depends.
        QVERIFY(loadDismissedCardMap(first, *settings_).isEmpty());
        // Legacy entries appearing later go to the owner only.
        settings_->setValue("assist.dismissedCardKeys", R"(["a","a","b"])");
        QVERIFY(loadDismissedCardMap(second, *settings_).isEmpty());
        QVERIFY(settings_->contains("assist.dismissedCardKeys"));
        const auto owned = loadDismissedCardMap(first, *settings_);
        // The list names "a" twice, and the map keeps it once.
        QCOMPARE(owned.size(), 2);
        QCOMPARE(owned.value("a"), kDismissedForever);
        QVERIFY(!settings_->contains("assist.dismissedCardKeys"));
        // Saved now: a second load reads the user's own map.
        QCOMPARE(loadDismissedCardMap(first, *settings_), owned);
    }

    void legacyDictionaryWinsOverList() {
        const QUuid user = QUuid::createUuid();
        settings_->setValue("assist.dismissedCards.v2", R"({"x":5.0})");
        settings_->setValue("assist.dismissedCardKeys", R"(["y"])");
        const auto map = loadDismissedCardMap(user, *settings_);
        QCOMPARE(map, (DismissedCardMap{{"x", 5.0}}));
        QVERIFY(!settings_->contains("assist.dismissedCards.v2"));
        // The list stays behind because loading returns as soon as the dictionary is taken over.
        // Later loads find the user's own map and do not reach the list.
        QVERIFY(settings_->contains("assist.dismissedCardKeys"));
    }

    void aMapWithATextValueIsAbsent() {
        const QUuid owner = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        // Called for its side effect: it makes `owner` the migration owner, so `other` cannot fall
        // back to legacy entries.
        loadDismissedCardMap(owner, *settings_);
        settings_->setValue("assist.dismissedCards.v2." + uuidLower(other), R"({"a":1.0,"b":"2"})");
        // Even the valid entry "a" is lost, because one text value makes the whole map unreadable.
        QVERIFY(loadDismissedCardMap(other, *settings_).isEmpty());
    }

    void mapsAreKeptPerUserAndRemovedOnRequest() {
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        saveDismissedCardMap({{"k", 9.0}}, a, *settings_);
        saveDismissedCardMap({{"j", 8.0}}, b, *settings_);
        removeDismissedCardMap(a, *settings_);
        // Nothing is left to load for `a`, while the map of `b` under its own key is untouched.
        QVERIFY(loadDismissedCardMap(a, *settings_).isEmpty());
        QCOMPARE(loadDismissedCardMap(b, *settings_), (DismissedCardMap{{"j", 8.0}}));
    }

    void pruning_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("removed");
        const auto stamped = [](double s) {
            // The cast to an integer matters: QString::number on a double of this size would give
            // exponent notation with six digits.
            return QStringLiteral("reply:thread:") + QString::number(static_cast<qint64>(s));
        };
        // With the time at 1,700,000,000 the limit lies at 1,689,632,000. This stamp is
        // 1,689,631,999 and goes; the next row sits exactly on the limit and stays.
        QTest::newRow("stamp 120 days + 1 s old") << stamped(kDismissedNow - 10'368'001) << true;
        QTest::newRow("stamp exactly 120 days old") << stamped(kDismissedNow - 10'368'000) << false;
        // The next rows test the ends of the stamp range. Both bounds are exclusive, so these old
        // or future numbers are not taken as stamps and age does not remove them.
        QTest::newRow("stamp 999999999") << QStringLiteral("a:999999999") << false;
        QTest::newRow("stamp 1000000000") << QStringLiteral("a:1000000000") << false;
        QTest::newRow("stamp 4000000000") << QStringLiteral("a:4000000000") << false;
        // Cuts off the 13 characters of "reply:thread:", leaving a key without a colon.
        QTest::newRow("whole key is the stamp")
            << stamped(kDismissedNow - 20'000'000).mid(13) << true;
        // The empty piece after the last colon is skipped, so the stamp is still found.
        QTest::newRow("trailing colon") << stamped(kDismissedNow - 20'000'000) + ":" << true;
    }
    void pruning() {
        QFETCH(QString, key);
        QFETCH(bool, removed);
        // 2001 unexpired entries, one of them the key under test and one that ends soonest.
        DismissedCardMap map;
        for (int i = 0; i < 1999; ++i) {
            map.insert(QStringLiteral("card-%1").arg(i), kDismissedForever);
        }
        // Ends before the key under test, so it is the one to go if the age step removes nothing.
        map.insert(QStringLiteral("soonest"), kDismissedNow + 60);
        map.insert(key, kDismissedNow + 3600);
        const auto pruned = pruneDismissedCardMap(map, Instant{kDismissedNow}, 2000);
        QCOMPARE(pruned.size(), 2000);
        QCOMPARE(!pruned.contains(key), removed);
        // Exactly one of the two is removed. If the stamp is too old, the age step already reaches
        // 2000 and "soonest" survives; otherwise the last step removes "soonest".
        QCOMPARE(pruned.contains(QStringLiteral("soonest")), removed);
    }

    void expiredEntriesGoOnlyOverTheLimit() {
        DismissedCardMap map;
        for (int i = 0; i < 2000; ++i) {
            map.insert(QStringLiteral("old-%1").arg(i), kDismissedNow - 1);
        }
        // Exactly at the limit, so even ended dismissals stay.
        QCOMPARE(pruneDismissedCardMap(map, Instant{kDismissedNow}, 2000).size(), 2000);
        map.insert(QStringLiteral("new"), kDismissedNow + 10);
        // One entry over the limit removes all 2000 ended ones, not just the one in excess.
        QCOMPARE(pruneDismissedCardMap(map, Instant{kDismissedNow}, 2000),
                 (DismissedCardMap{{"new", kDismissedNow + 10}}));
    }

    // ---- the merge with the synced dismissals

    void mergeWithSyncedCopy() {
        Rig rig(settings_);
        auto& data = rig.data;
        auto& deck = *rig.deck;
        // Each key stands for one case of the merge, named after what the synced copy holds for
        // it.
        saveDismissedCardMap({{"deleted-there", kDismissedNow + 100},
                              {"text-there", kDismissedNow + 100},
                              {"number-there", kDismissedNow + 100},
                              {"local-only", kDismissedNow + 100},
                              {"local-expired", kDismissedNow - 100}},
                             *data->user, *settings_);
        // A deleted row removes the local entry, a value that is not a number leaves the local end
        // in force, and a valid number replaces it. A row unknown here is added.
        data->synced = {{"deleted-there", pref("deleted-there", "", "deleted")},
                        {"text-there", pref("text-there", "\"soon\"", "active")},
                        {"number-there", pref("number-there", "1700000500.5", "active")},
                        {"other-device", pref("other-device", "64092211200.0", "active")}};

        QList<QString> keys;
        deck.loadDismissedKeys(*data->user, data->account(), [&](QList<QString> k) { keys = k; });
        // Sorted because the order of the keys is not part of what is tested. "local-expired" is
        // missing from the expected list since its end lies 100 seconds in the past.
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys,
                 (QList<QString>{"local-only", "number-there", "other-device", "text-there"}));
        const auto map = loadDismissedCardMap(*data->user, *settings_);
        QVERIFY(!map.contains("deleted-there"));
        // The synced end, 1,700,000,500.5, replaces the local 1,700,000,100.
        QCOMPARE(map.value("number-there"), 1700000500.5);
        QCOMPARE(map.value("text-there"), kDismissedNow + 100);
        // Missing ones are pushed, the expired one too; the deleted and the text one are not.
        QCOMPARE(QString::fromStdString(data->synced["local-only"].value),
                 formatDismissalSeconds(kDismissedNow + 100));
        QVERIFY(data->synced.contains("local-expired"));
        QCOMPARE(data->synced["deleted-there"].status, std::string("deleted"));
        QCOMPARE(data->synced["text-there"].value, std::string("\"soon\""));
    }

    void userChangeWhileWaitingWritesNothing() {
        Rig rig(settings_);
        auto& data = rig.data;
        auto& deck = *rig.deck;
        const QUuid first = *data->user;
        saveDismissedCardMap({{"mine", kDismissedForever}}, first, *settings_);
        data->synced = {{"theirs", pref("theirs", "64092211200.0", "active")}};
        data->holdQueries = true;
        // Optional, so that an answer with an empty list can be told from no answer at all.
        std::optional<QList<QString>> keys;
        deck.loadDismissedKeys(first, data->account(), [&](QList<QString> k) { keys = k; });
        const QUuid second = QUuid::createUuid();
        // The user changes after the load was asked for and before its answer arrives, so the
        // answer belongs to an account that is no longer current.
        data->user = second;
        data->releaseAll();
        // The callback is still called, with an empty list, so a waiting caller is not left
        // hanging.
        QCOMPARE(keys, std::optional<QList<QString>>(QList<QString>{}));
        QCOMPARE(loadDismissedCardMap(first, *settings_),
                 (DismissedCardMap{{"mine", kDismissedForever}}));
        // Neither side is written: the second user gets no stored map, and the first user's entry
        // is not pushed to the synced rows.
        QVERIFY(!settings_->contains("assist.dismissedCards.v2." + uuidLower(second)));
        QVERIFY(!data->synced.contains("mine"));
    }

    void aDismissalDuringTheLoadSurvives() {
        Rig rig(settings_);
        auto& data = rig.data;
        auto& deck = *rig.deck;
        // Undone on another device earlier; dismissed here again while the load waits.
        data->synced = {{"again", pref("again", "", "deleted")}};
        data->holdQueries = true;
        QList<QString> keys;
        deck.loadDismissedKeys(*data->user, data->account(), [&](QList<QString> k) { keys = k; });
        // Dismissed while the query is held. The late answer still says "deleted" for "again" and
        // must not undo the newer local dismissal.
        deck.dismiss(*AssistCardItem::fromCore(testing::coreCard("again")),
                     Instant{kDismissedNow + 50}, "Snoozed until tomorrow");
        deck.dismiss(*AssistCardItem::fromCore(testing::coreCard("new")),
                     Instant{kDismissedNow + 50}, "Snoozed until tomorrow");
        data->releaseAll();
        const auto map = loadDismissedCardMap(*data->user, *settings_);
        // Both ends are the ones given during the wait, so the merge started from the map as it
        // stood at the answer, or kept those changes over it.
        QCOMPARE(map,
                 (DismissedCardMap{{"again", kDismissedNow + 50}, {"new", kDismissedNow + 50}}));
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys, (QList<QString>{"again", "new"}));
    }
};

// Runs with a core application and no GUI. The moc include that follows is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(DismissedCardStoreTest)
#include "dismissed_card_store_test.moc"
