/*
 * Tests the conversation key and the inbox counts without a store. Table rows feed the tally and
 * key tests, and a last test joins both steps for one mail thread held in two accounts. Times are
 * set against a fixed now, so results do not depend on the clock.
 */
#include <QTest>

#include "models/uuid_text.hpp"
#include "store/inbox_counts.hpp"

using namespace corvanta::desktop;

namespace {

// Seconds, as Instant holds them; the tests place their messages and snoozes relative to this
// value.
constexpr double kNow = 1'800'000'000.0;
constexpr double kDay = 86'400.0;

// Without the last argument the item has no snooze at all, which differs from a snooze that has
// run out.
InboxCountItem item(const char* key, double timestamp, bool isRead,
                    std::optional<double> snoozedUntil = std::nullopt) {
    InboxCountItem i;
    i.threadKey = QString::fromLatin1(key);
    i.timestamp = Instant{timestamp};
    i.isRead = isRead;
    if (snoozedUntil) {
        i.snoozedUntil = Instant{*snoozedUntil};
    }
    return i;
}

AnyMap headers(std::initializer_list<std::pair<const char*, QString>> values) {
    AnyMap out;
    for (const auto& [key, value] : values) {
        out.insert(QString::fromLatin1(key), AnyCodable(QJsonValue(value)));
    }
    return out;
}

}  // namespace

class InboxCountsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs tally() once for each row added here; the column names must match those fetched
    // there.
    void tally_data() {
        QTest::addColumn<QList<InboxCountItem>>("items");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("unread");
        const double past = kNow - kDay;
        const double tomorrow = kNow + kDay;

        QTest::newRow("nothing pending") << QList<InboxCountItem>{} << qint64(0) << qint64(0);
        // Only the oldest of three messages is unread, yet the count is 1 and 1, since the flag is
        // gathered over the whole conversation.
        QTest::newRow("an old unread message makes the conversation unread")
            << QList{item("t", past - 20, false), item("t", past - 10, true), item("t", past, true)}
            << qint64(1) << qint64(1);
        // The second item is later and snoozed until tomorrow, so the conversation leaves both
        // counts although its first message is unread.
        QTest::newRow("the latest message snoozed past now hides the conversation")
            << QList{item("t", past - 10, false), item("t", past, true, tomorrow)} << qint64(0)
            << qint64(0);
        QTest::newRow("a snooze ending exactly now no longer hides it")
            << QList{item("t", past - 10, false), item("t", past, true, kNow)} << qint64(1)
            << qint64(1);
        // The newer message comes first; the older one adds its unread flag, but its snooze is
        // ignored.
        QTest::newRow("an older message's snooze does not hide it")
            << QList{item("t", past, true), item("t", past - 10, false, tomorrow)} << qint64(1)
            << qint64(1);
        // The second item has the same time, so it does not replace the snooze of the first, and
        // its unread flag changes nothing in a hidden conversation.
        QTest::newRow("equal times: the first met decides (snoozed first)")
            << QList{item("t", past, true, tomorrow), item("t", past, false)} << qint64(0)
            << qint64(0);
        QTest::newRow("equal times: the first met decides (not snoozed first)")
            << QList{item("t", past, false), item("t", past, true, tomorrow)} << qint64(1)
            << qint64(1);
        // Conversation c is snoozed and drops out, while d has a snooze that is already over. That
        // leaves a, b and d as the total of 3, of which a and d are unread.
        QTest::newRow("conversations count apart")
            << QList{item("a", past, false), item("b", past, true), item("c", past, true, tomorrow),
                     item("d", past, false, past)}
            << qint64(3) << qint64(2);
    }

    void tally() {
        QFETCH(QList<InboxCountItem>, items);
        QFETCH(qint64, total);
        QFETCH(qint64, unread);
        const InboxThreadCounts expected{total, unread};
        QCOMPARE(InboxThreadCounts::tally(items, Instant{kNow}), expected);
    }

    void threadKey_data() {
        QTest::addColumn<std::optional<QUuid>>("channel");
        QTest::addColumn<std::optional<QString>>("threadId");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<AnyMap>("metadata");
        QTest::addColumn<QString>("expected");
        // Given in upper case, while the expected keys hold it in lower case, so the rows also
        // cover that change.
        const auto channel = parseUuid(u"AAAAAAAA-0000-4000-8000-00000000000A");
        const std::optional<QString> none;

        // Leading spaces are skipped and the first reference alone forms the key; the channel and
        // the thread id "t-1" play no part.
        QTest::newRow("mail headers, whatever the channel")
            << channel << std::optional<QString>(QStringLiteral("t-1")) << none
            << headers({{"references", QStringLiteral("  <root@x> <mid@x>")}})
            << QStringLiteral("rfc:<root@x>");
        // The thread id is preferred even though the key "c:e" could supply an external id.
        QTest::newRow("provider thread id")
            << channel << std::optional<QString>(QStringLiteral("t-1"))
            << std::optional<QString>(QStringLiteral("c:e")) << AnyMap{}
            << QStringLiteral("provider:aaaaaaaa-0000-4000-8000-00000000000a:t-1");
        // An empty thread id counts as missing. The external id is what follows the first colon of
        // the key, so "chan:ext:9" gives "ext:9".
        QTest::newRow("empty thread id: the key's external id")
            << channel << std::optional<QString>(QStringLiteral(""))
            << std::optional<QString>(QStringLiteral("chan:ext:9")) << AnyMap{}
            << QStringLiteral("provider:aaaaaaaa-0000-4000-8000-00000000000a:ext:9");
        // The separator stays when there is no channel, hence the two colons in a row.
        QTest::newRow("no channel: empty channel text")
            << std::optional<QUuid>() << std::optional<QString>(QStringLiteral("t-2")) << none
            << AnyMap{} << QStringLiteral("provider::t-2");
        // Each earlier source fails: the message_id header is empty, there is no thread id, and
        // "nocolon" has no colon to split at. The message's own id is the last resort.
        QTest::newRow("nothing else: the message id")
            << std::optional<QUuid>() << none << std::optional<QString>(QStringLiteral("nocolon"))
            << headers({{"message_id", QStringLiteral("")}})
            << QStringLiteral("provider::0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    }

    void threadKey() {
        QFETCH(std::optional<QUuid>, channel);
        QFETCH(std::optional<QString>, threadId);
        QFETCH(std::optional<QString>, key);
        QFETCH(AnyMap, metadata);
        QFETCH(QString, expected);
        Message m;
        m.id = *parseUuid(u"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
        m.channelId = channel;
        m.threadId = threadId;
        m.key = key;
        m.metadata = metadata;
        // Time, snooze and read flag get distinct, set values so that the comparison with counted
        // shows each of them being carried over.
        m.timestamp = Instant{5};
        m.snoozedUntil = Instant{6};
        m.isRead = true;
        QCOMPARE(inboxThreadKey(m), expected);
        const InboxCountItem counted{expected, Instant{5}, Instant{6}, true};
        QCOMPARE(InboxCountItem::from(m), counted);
    }

    // The two messages differ in id and channel, but their references both start with <root@x>, so
    // they share a key. One copy is unread and the other read, which gives one conversation,
    // counted as unread.
    void mailCopiesInTwoAccountsAreOneConversation() {
        Message a;
        a.id = *parseUuid(u"00000000-0000-4000-8000-000000000001");
        a.channelId = parseUuid(u"00000000-0000-4000-8000-0000000000aa");
        a.metadata = headers({{"references", QStringLiteral("<root@x>")}});
        a.timestamp = Instant{kNow - 10};
        Message b = a;
        b.id = *parseUuid(u"00000000-0000-4000-8000-000000000002");
        b.channelId = parseUuid(u"00000000-0000-4000-8000-0000000000bb");
        b.metadata = headers({{"references", QStringLiteral("<root@x> <other@x>")}});
        b.isRead = true;
        const InboxThreadCounts expected{1, 1};
        QCOMPARE(InboxThreadCounts::tally({InboxCountItem::from(a), InboxCountItem::from(b)},
                                          Instant{kNow}),
                 expected);
    }
};

QTEST_GUILESS_MAIN(InboxCountsTest)
#include "inbox_counts_test.moc"
