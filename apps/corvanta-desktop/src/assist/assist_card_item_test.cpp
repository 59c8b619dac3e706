/*
 * Checks how a core assist card becomes an AssistCardItem: which kind texts are accepted, how
 * fields are converted, and when two items are equal. Each test builds a card with
 * testing::coreCard, changes the core fields it cares about and passes it to fromCore. An unknown
 * kind rejects the whole card, whereas a malformed identifier only leaves its own field empty.
 */
#include <QTest>

#include "assist/assist_card_item.hpp"
#include "assist/assist_testutil.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;
using Kind = AssistCardItem::Kind;

class AssistCardItemTest : public QObject {
    Q_OBJECT
  private slots:
    // For a rejected text the specialDate column is never compared, because there is no item to
    // ask.
    void kindTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("specialDate");
        QTest::newRow("conflict") << "conflict" << true << false;
        QTest::newRow("duplicate contacts") << "duplicate_contacts" << true << false;
        QTest::newRow("birthday") << "birthday" << true << true;
        QTest::newRow("anniversary") << "anniversary" << true << true;
        QTest::newRow("weekly review") << "weekly_review" << true << false;
        // Matching is exact: a capital letter is enough for rejection, and so is the enumerator's
        // own spelling, overdueCheckin.
        QTest::newRow("capital letter") << "Conflict" << false << false;
        QTest::newRow("camel case") << "overdueCheckin" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void kindTexts() {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(bool, specialDate);
        // The pointer from constData() is valid only until this statement ends, when the temporary
        // byte array dies.
        auto core = testing::coreCard(QStringLiteral("k"), text.toUtf8().constData());
        const auto item = AssistCardItem::fromCore(core);
        QCOMPARE(item.has_value(), known);
        if (item) {
            // The kind has to survive the round trip back to the same text.
            QCOMPARE(toText(item->kind), text);
            QCOMPARE(isSpecialDate(item->kind), specialDate);
        }
    }

    void fieldsConvertAndBadIdentifiersBecomeAbsent() {
        const QUuid channel = QUuid::createUuid();
        auto core = testing::coreCard(QStringLiteral("prep:1"), "meeting_prep");
        core.activity_id = "not-a-uuid";
        // Upper-case text must still parse to the same identifier.
        core.channel_id = uuidLower(channel).toUpper().toStdString();
        core.sender = "a@example.com";
        core.focus_end_at = 1'700'003'600.0;
        // "x" is no UUID and "dreaming" no known status; the progress is kept all the same, with
        // an absent identifier and the status ready.
        core.progress = corvanta_core::AssistProgress{"x", "Plan", "dreaming", 2, 5};
        for (const char* name : {"Ann", "Bo", "Cy"}) {
            corvanta_core::AssistPrepAttendee a;
            a.name = name;
            a.email = std::string(name) + "@example.com";
            a.contact_id = "bad";
            // Only the middle attendee gets a time, so a present and an absent lastAt are both
            // covered.
            if (std::string(name) == "Bo") {
                a.last_at = 1'699'000'000.0;
            }
            core.prep_attendees.push_back(a);
        }
        // The counterpart to the bad values above: a valid identifier and a known status come
        // through unchanged.
        core.prep_tracked.push_back({uuidLower(channel).toStdString(), "T", "completed", 0, 0});

        const auto item = AssistCardItem::fromCore(core);
        QVERIFY(item);
        QVERIFY(!item->activityId);
        QCOMPARE(item->channelId, std::optional<QUuid>(channel));
        QCOMPARE(item->title, QStringLiteral("Title prep:1"));
        QCOMPARE(item->sender, std::optional<QString>(QStringLiteral("a@example.com")));
        QCOMPARE(item->focusEndAt, std::optional<Instant>(Instant{1'700'003'600.0}));
        QVERIFY(item->progress);
        QCOMPARE(item->progress->status, Activity::Status::ready);
        QCOMPARE(item->progress->itemsDone, 2);
        QCOMPARE(item->progress->itemsTotal, 5);
        QVERIFY(!item->progress->activityId);
        QCOMPARE(item->prepAttendees.size(), 3);
        QCOMPARE(item->prepAttendees[0].name, QStringLiteral("Ann"));
        QCOMPARE(item->prepAttendees[2].name, QStringLiteral("Cy"));
        QVERIFY(!item->prepAttendees[0].lastAt);
        QVERIFY(item->prepAttendees[1].lastAt);
        QVERIFY(!item->prepAttendees[0].contactId);
        QCOMPARE(item->prepTracked.size(), 1);
        QCOMPARE(item->prepTracked[0].status, Activity::Status::completed);
        QCOMPARE(item->prepTracked[0].activityId, std::optional<QUuid>(channel));
    }

    void equalityIsFieldByField() {
        const auto core = testing::coreCard(QStringLiteral("a"));
        const auto first = AssistCardItem::fromCore(core);
        const auto again = AssistCardItem::fromCore(core);
        QVERIFY(*first == *again);
        auto changed = core;
        // One differing field must be enough to make the items unequal.
        changed.detail = "Other";
        QVERIFY(!(*first == *AssistCardItem::fromCore(changed)));
    }
};

QTEST_GUILESS_MAIN(AssistCardItemTest)
#include "assist_card_item_test.moc"
