/*
 * Exercises the JSON form of Thread in both directions, together with its equality. The tests
 * start from one minimal object that holds just the required keys, then change it and look at what
 * readThread accepts and writeThread puts out. The table-driven part alters a single key per row,
 * so the name of a failing row points at the key concerned.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/thread.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Has the eleven required keys and none of the optional ones; the key counts in roundTrip depend
// on that. The half second in latestMessageAt makes fractions take part in the round trip.
QJsonObject minimalThread() {
    return QJsonDocument::fromJson(R"({
        "id": "11111111-2222-3333-4444-555555555555", "subject": "Plans", "messageCount": 3,
        "isAllRead": true, "hasFavorited": false, "latestMessageAt": 1700000300.5,
        "firstMessageAt": 1700000000, "createdAt": 1700000000, "updatedAt": 1700000400,
        "obligationStatus": "needs_reply", "priority": "high"})")
        .object();
}

}  // namespace

class ThreadTest : public QObject {
    Q_OBJECT

  private slots:
    void roundTrip() {
        Thread t = *readThread(minimalThread(), JsonCoder{});
        QCOMPARE(t.obligationStatus, ObligationStatus::needsReply);
        QCOMPARE(t.priority, Message::Priority::high);
        QJsonObject written = writeThread(t, JsonCoder{});
        // An absent optional is left out, not written as null, so the count equals that of the
        // required keys.
        QCOMPARE(written.size(), 11);
        QVERIFY(!written.contains(QStringLiteral("preview")));

        t.channelId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000001");
        t.sourceId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000002");
        // Present but null in Qt's sense: it still counts as a value and has to be written.
        t.externalId = QString();
        t.key = QStringLiteral("k");
        t.preview = QStringLiteral("See you");
        t.participants = QList<QString>{QStringLiteral("Ada <ada@x.org>")};
        t.obligationStatus = ObligationStatus::awaitingThem;
        written = writeThread(t, JsonCoder{DateForm::secondsSince2001});
        // The 11 required keys plus the 6 optionals set above.
        QCOMPARE(written.size(), 17);
        QCOMPARE(written.value("obligationStatus").toString(), QStringLiteral("awaiting_them"));
        // Read from lower-case text above, written in upper case.
        QCOMPARE(written.value("channelId").toString(),
                 QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
        // The reader needs the same date form as the writer; otherwise the instants would shift by
        // the 978307200 seconds between the 1970 and 2001 epochs.
        const auto back = readThread(written, JsonCoder{DateForm::secondsSince2001});
        QVERIFY(back && *back == t);

        // Attached values never travel, so a hydrated thread does not come back equal.
        Thread hydrated = t;
        hydrated.channel = Channel{};
        QVERIFY(*readThread(writeThread(hydrated, JsonCoder{}), JsonCoder{}) != hydrated);
    }

    void reading_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined removes the key
        QTest::addColumn<bool>("ok");
        // A JSON object cannot hold an undefined value, so it is free to serve as the mark for
        // removal.
        const QJsonValue removed(QJsonValue::Undefined);
        for (const char* key :
             {"id", "subject", "messageCount", "isAllRead", "hasFavorited", "latestMessageAt",
              "firstMessageAt", "createdAt", "updatedAt", "obligationStatus", "priority"}) {
            QTest::addRow("without %s", key) << QString::fromLatin1(key) << removed << false;
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << false;
        }
        // For these keys null reads as absent instead of failing.
        for (const char* key :
             {"channelId", "sourceId", "externalId", "key", "preview", "participants"}) {
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << true;
        }
        // The stored text is needs_reply; the enumerator's own spelling is refused.
        QTest::newRow("obligation needsReply")
            << "obligationStatus" << QJsonValue("needsReply") << false;
        QTest::newRow("obligation none") << "obligationStatus" << QJsonValue("none") << true;
        QTest::newRow("priority urgent") << "priority" << QJsonValue("urgent") << false;
        QTest::newRow("lower-case channel id")
            << "channelId" << QJsonValue("aaaaaaaa-0000-0000-0000-000000000001") << true;
        QTest::newRow("channel id braces")
            << "channelId" << QJsonValue("{aaaaaaaa-0000-0000-0000-000000000001}") << false;
        QTest::newRow("messageCount fraction") << "messageCount" << QJsonValue(2.5) << false;
        // One element of the wrong type fails the whole list.
        QTest::newRow("participants with number")
            << "participants" << QJsonValue(QJsonArray{"a", 1}) << false;
        // The element is no message, so this row would fail if the key were read.
        QTest::newRow("messages ignored") << "messages" << QJsonValue(QJsonArray{1}) << true;
    }
    void reading() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject o = minimalThread();
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        QCOMPARE(readThread(o, JsonCoder{}).has_value(), ok);
    }

    void equality() {
        const Thread t = *readThread(minimalThread(), JsonCoder{});
        Thread withMessages = t;
        // A loaded but empty list differs from one that was not loaded.
        withMessages.messages = QList<Message>{};
        QVERIFY(withMessages != t);
        Thread later = t;
        // Instants compare exactly; a millisecond is well above the spacing of doubles at this
        // size.
        later.updatedAt = Instant{t.updatedAt.secondsSince1970 + 0.001};
        QVERIFY(later != t);
    }
};

QTEST_GUILESS_MAIN(ThreadTest)
#include "thread_test.moc"
