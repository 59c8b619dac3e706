/*
 * Checks how a conversation derives its title, time, channel, names and done state from loaded
 * messages, a summary message or a stored row, and also how a reply draft is matched to a
 * conversation and how a group gets its update time. Small builders make messages and a row with
 * different ids and texts, so a comparison shows which source gave the answer. A slot with the
 * _data suffix fills a table, and Qt Test runs the slot of the same name once for each of its
 * rows. Every test builds its own objects, so none depends on another having run.
 */
#include <QDateTime>
#include <QTest>
#include <QTimeZone>

#include "models/message_group.hpp"
#include "models/message_thread.hpp"
#include "models/pending_reply_draft.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// A fixed time handed in as `now`, so that stamped update times can be compared exactly.
constexpr Instant kNow{1'700'000'000.0};

// Pads the number to eight decimal digits to form the first group: uuid(7) is
// 00000007-abcd-4000-8000-000000000000. Different numbers of up to eight digits give different
// ids.
QUuid uuid(int n) {
    return QUuid::fromString(
        QStringLiteral("%1-abcd-4000-8000-000000000000").arg(n, 8, 10, QChar(u'0')));
}

Message message(int n, double timestamp, std::optional<QString> sender = std::nullopt) {
    Message m;
    m.id = uuid(n);
    m.title = QStringLiteral("title %1").arg(n);
    m.preview = QStringLiteral("preview %1").arg(n);
    m.timestamp = Instant{timestamp};
    m.createdAt = Instant{timestamp};
    // The channel number is the message number plus 100, so message 2 is in channel uuid(102) and
    // a test can tell from the channel which message was picked.
    m.channelId = uuid(100 + n);
    m.sender = std::move(sender);
    return m;
}

Thread row() {
    Thread t;
    t.id = uuid(50);
    // Outside the channel numbers the messages use in these tests (100 plus a small number), so
    // the row's channel cannot be mistaken for a message's.
    t.channelId = uuid(500);
    t.sourceId = uuid(501);
    t.externalId = QStringLiteral("conv-1");
    t.key = QStringLiteral("k");
    t.subject = QStringLiteral("row subject");
    t.preview = QStringLiteral("row preview");
    t.participants =
        QList<QString>{QStringLiteral("Ann <ann@example.com>"), QStringLiteral("bob@example.com")};
    t.isAllRead = true;
    t.hasFavorited = true;
    t.latestMessageAt = Instant{900};
    t.createdAt = Instant{800};
    t.priority = Message::Priority::high;
    Channel channel;
    channel.id = uuid(500);
    t.channel = std::move(channel);
    return t;
}

// Lets a text column express an absent value: "-" becomes nullopt while "" stays present and
// empty, two cases that fromSingleMessage treats differently.
std::optional<QString> opt(const QString& text) {
    if (text == u"-") {
        return std::nullopt;
    }
    return text;
}

}  // namespace

// Qt Test finds the tests through the meta-object, so each must stay a private slot of this
// Q_OBJECT class to be run.
class MessageThreadTest : public QObject {
    Q_OBJECT

  private slots:
    // A default-made thread has no message, summary or row, so each reader runs through to its
    // last fallback.
    void nothingLoaded() {
        const MessageThread t;
        QCOMPARE(t.subject(), QString());
        QCOMPARE(t.preview(), QString());
        QVERIFY(!t.channelId());
        QCOMPARE(t.latestTimestamp(), MessageThread::kDistantPast);
        QCOMPARE(t.participantNames(), QString());
        // Two calls with the same time still differ in id, so a placeholder's id cannot be used to
        // recognise a conversation.
        const Message first = t.latestMessage(kNow);
        const Message second = t.latestMessage(kNow);
        QVERIFY(first.id != second.id);
        QCOMPARE(first.type, Message::MessageType::notification);
        QVERIFY(first.isRead && !first.isFavorited && !first.sender && !first.channelId);
        QCOMPARE(first.timestamp, MessageThread::kDistantPast);
        QCOMPARE(first.createdAt, MessageThread::kDistantPast);
        // The update time is the one passed in, unlike the placeholder's other two dates.
        QCOMPARE(first.persistedUpdatedAt, std::optional(kNow));
        // 0001-01-01T00:00:00Z.
        QCOMPARE(QDateTime::fromSecsSinceEpoch(
                     static_cast<qint64>(MessageThread::kDistantPast.secondsSince1970), Qt::UTC),
                 QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    }

    // The first of the messages with the latest time stands for the thread everywhere.
    void equalTimestampsKeepTheFirst() {
        MessageThread t;
        // The tied latest messages stand in the middle, so picking the first or the last of the
        // list would fail, as would letting a later equal time replace an earlier one.
        t.messages = {message(1, 10), message(2, 30), message(3, 30), message(4, 20)};
        QCOMPARE(t.latestMessage(kNow).id, uuid(2));
        QCOMPARE(t.subject(), QStringLiteral("title 2"));
        QCOMPARE(t.preview(), QStringLiteral("preview 2"));
        QCOMPARE(t.channelId(), std::optional(uuid(102)));
        QCOMPARE(t.latestTimestamp(), Instant{30});
    }

    void summaryOnly() {
        MessageThread t;
        // The summary message feeds latestMessage but not subject or latestTimestamp, which stay
        // at their empty values until a row is set.
        t.summaryMessage = message(7, 70);
        QCOMPARE(t.latestMessage(kNow).id, uuid(7));
        QCOMPARE(t.subject(), QString());
        QCOMPARE(t.latestTimestamp(), MessageThread::kDistantPast);
        // With both present, the summary still wins in latestMessage while title, preview and time
        // now come from the row.
        t.threadRow = row();
        QCOMPARE(t.latestMessage(kNow).id, uuid(7));
        QCOMPARE(t.subject(), QStringLiteral("row subject"));
        QCOMPARE(t.preview(), QStringLiteral("row preview"));
        QCOMPARE(t.latestTimestamp(), Instant{900});
    }

    // Done means out of the inbox, not only the newest message archived: one's own reply is
    // filed outside the inbox as it is sent while the message it answers still waits there.
    void doneWhenNothingWaitsInTheInbox() {
        using S = Message::Status;
        // Each case gives the statuses, whether a row is stored and the expected answer; the name
        // is printed when the case fails.
        const struct {
            const char* name;
            QList<S> statuses;  // oldest first; empty: only a summary message, archived
            bool withRow;
            bool done;
        } cases[] = {
            {"newest waits", {S::archived, S::pending}, false, false},
            {"all archived", {S::archived, S::archived}, false, true},
            {"newest archived, an earlier one waits", {S::pending, S::archived}, true, false},
            {"newest in the trash", {S::archived, S::deleted}, false, false},
            {"an earlier one in the trash", {S::deleted, S::archived}, false, true},
            {"summary archived, no stored row", {}, false, true},
            // A stored row is kept only while a message of its conversation waits in the inbox.
            {"summary archived, with its stored row", {}, true, false},
        };
        // Two cases show the two checks of isDone. {archived, deleted} stops at the first, because
        // the newest message is not archived. {deleted, archived} passes both, because the newest
        // is archived and no message is pending.
        for (const auto& c : cases) {
            MessageThread t;
            for (int i = 0; i < c.statuses.size(); ++i) {
                // Times rise with the index (10, 20), so the last status listed belongs to the
                // newest message.
                Message m = message(i + 1, 10.0 * (i + 1));
                m.status = c.statuses.at(i);
                t.messages << m;
            }
            // No loaded message: the archived summary passes the first check, and the presence of
            // a row then decides the result.
            if (c.statuses.isEmpty()) {
                Message summary = message(7, 70);
                summary.status = S::archived;
                t.summaryMessage = summary;
            }
            if (c.withRow) {
                t.threadRow = row();
            }
            QVERIFY2(t.isDone(kNow) == c.done, c.name);
        }
    }

    void rowChannelComesFirst() {
        MessageThread t;
        t.messages = {message(1, 10)};
        t.threadRow = row();
        QCOMPARE(t.channelId(), std::optional(uuid(500)));
        // Clearing only the channel keeps the row in place, which shows that a row without a
        // channel falls through to message 1 and its channel 101.
        t.threadRow->channelId.reset();
        QCOMPARE(t.channelId(), std::optional(uuid(101)));
    }

    void messageMadeFromTheRow() {
        MessageThread t;
        // Neither messages nor a summary are set, so latestMessage has to build its answer from
        // the row.
        t.threadRow = row();
        const Message m = t.latestMessage(kNow);
        QCOMPARE(m.id, uuid(50));
        QCOMPARE(m.channelId, std::optional(uuid(500)));
        QCOMPARE(m.key, std::optional<QString>(QStringLiteral("k")));
        QCOMPARE(m.threadId, std::optional<QString>(QStringLiteral("conv-1")));
        QCOMPARE(m.sender, std::optional<QString>(QStringLiteral("Ann <ann@example.com>")));
        QCOMPARE(m.title, QStringLiteral("row subject"));
        QCOMPARE(m.type, Message::MessageType::email);
        QCOMPARE(m.priority, Message::Priority::normal);  // the row's priority is not carried
        QCOMPARE(m.status, Message::Status::pending);
        QVERIFY(m.isRead && m.isFavorited);
        QCOMPARE(m.timestamp, Instant{900});
        QCOMPARE(m.createdAt, Instant{800});
        QCOMPARE(m.persistedUpdatedAt, std::optional(kNow));
        QVERIFY(!m.sourceId);  // nor is its source id
        QVERIFY(m.channel == t.threadRow->channel);
        // The names are read from the row's participants themselves: an address after a name is
        // dropped, and a bare address is shown whole.
        QCOMPARE(t.participantNames(), QStringLiteral("Ann, bob@example.com"));

        // Present but empty, which is a different case from absent: the sender must stay unset and
        // no first element may be read.
        t.threadRow->participants = QList<QString>{};
        // An absent preview becomes an empty text in the message made from the row.
        t.threadRow->preview.reset();
        QVERIFY(!t.latestMessage(kNow).sender);
        QCOMPARE(t.latestMessage(kNow).preview, QString());
        QCOMPARE(t.participantNames(), QString());
    }

    void participantNamesOnceEach() {
        MessageThread t;
        // Message 2 has no sender and is skipped. Messages 1 and 4 have different addresses, and
        // one name is quoted, but both show as "Ann Lee" and count once, at the first position.
        t.messages = {message(1, 1, QStringLiteral("\"Ann Lee\" <ann@example.com>")), message(2, 2),
                      message(3, 3, QStringLiteral("Bob <bob@example.com>")),
                      message(4, 4, QStringLiteral("Ann Lee <ann.lee@example.org>")),
                      message(5, 5, QStringLiteral("carol@example.com"))};
        t.threadRow = row();  // not read while messages are loaded
        QCOMPARE(t.participantNames(), QStringLiteral("Ann Lee, Bob, carol@example.com"));
    }

    // threadId and key as given ("-" absent); expected id ("UPPER"/"lower" for the message's
    // own id), conversation id and whether the thread is complete.
    void fromSingleMessage_data() {
        // QFETCH looks columns up by name, so these names and types must match the variables in
        // the test slot below.
        QTest::addColumn<QString>("threadId");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<bool>("complete");
        // The thread id "t1" wins over the "x" that the key would give, and having one marks the
        // thread as a summary.
        QTest::newRow("provider thread id") << "t1"
                                            << "c1:x"
                                            << "t1"
                                            << "t1" << false;
        QTest::newRow("no thread id: from the key") << "-"
                                                    << "c1:t9"
                                                    << "UPPER"
                                                    << "t9" << true;
        QTest::newRow("key with several colons keeps the rest") << "-"
                                                                << "c1:a:b"
                                                                << "UPPER"
                                                                << "a:b" << true;
        // The thread's id stays empty as given, while the conversation id falls back to the
        // message's own id. A present thread id, even an empty one, still means a summary.
        QTest::newRow("empty thread id and no key") << ""
                                                    << "-"
                                                    << ""
                                                    << "lower" << false;
        QTest::newRow("empty thread id, key without external id") << ""
                                                                  << "c1:"
                                                                  << ""
                                                                  << "lower" << false;
        // The same own id appears in two spellings: upper case as the thread's id, lower case as
        // the conversation id.
        QTest::newRow("no thread id, key without colon") << "-"
                                                         << "c1"
                                                         << "UPPER"
                                                         << "lower" << true;
    }
    void fromSingleMessage() {
        QFETCH(QString, threadId);
        QFETCH(QString, key);
        QFETCH(QString, id);
        QFETCH(QString, conversation);
        QFETCH(bool, complete);
        Message m = message(1, 10);
        m.threadId = opt(threadId);
        m.key = opt(key);
        const MessageThread t = MessageThread::fromSingleMessage(m);
        // The table is filled before the message exists, so its words "UPPER" and "lower" are
        // turned into the real id here; other texts pass unchanged.
        const auto expand = [&m](const QString& s) {
            return s == u"UPPER" ? uuidUpper(m.id) : s == u"lower" ? uuidLower(m.id) : s;
        };
        QCOMPARE(t.id, expand(id));
        QCOMPARE(t.conversationExternalId, expand(conversation));
        QCOMPARE(t.loadState,
                 complete ? MessageThread::LoadState::complete : MessageThread::LoadState::summary);
        QCOMPARE(t.messages.size(), 1);
        // The message is carried over whole, and the fields that one message cannot supply stay
        // empty.
        QVERIFY(t.messages.front() == m && !t.summaryMessage && !t.threadRow &&
                t.mirrorConversationKeys.isEmpty());
    }

    void draftMatches_data() {
        QTest::addColumn<QString>("draftThread");
        QTest::addColumn<QString>("draftConversation");
        // The channel columns hold numbers for uuid(), with 0 standing for no channel on either
        // side.
        QTest::addColumn<int>("draftChannel");  // 0: absent
        QTest::addColumn<int>("threadChannel");
        QTest::addColumn<bool>("matches");
        // An equal thread id is enough by itself: the conversation and the channel both differ
        // here.
        QTest::newRow("same thread id, whatever else") << "T"
                                                       << "other" << 9 << 1 << true;
        QTest::newRow("other conversation") << "X"
                                            << "other" << 1 << 1 << false;
        QTest::newRow("same conversation and channel") << "X"
                                                       << "conv" << 1 << 1 << true;
        QTest::newRow("same conversation, other channel") << "X"
                                                          << "conv" << 2 << 1 << false;
        // An absent channel is no wildcard: it matches only a thread that has none either.
        QTest::newRow("draft without channel, thread with one") << "X"
                                                                << "conv" << 0 << 1 << false;
        QTest::newRow("both without channel") << "X"
                                              << "conv" << 0 << 0 << true;
    }
    void draftMatches() {
        QFETCH(QString, draftThread);
        QFETCH(QString, draftConversation);
        QFETCH(int, draftChannel);
        QFETCH(int, threadChannel);
        QFETCH(bool, matches);
        MessageThread t;
        t.id = QStringLiteral("T");
        t.conversationExternalId = QStringLiteral("conv");
        Message m = message(1, 1);
        // Replaces the channel set by the builder. The thread has no row, so its channel comes
        // from this one message.
        m.channelId = threadChannel == 0 ? std::nullopt : std::optional(uuid(threadChannel));
        t.messages = {m};
        const PendingReplyDraft draft{
            draftThread, draftConversation,
            draftChannel == 0 ? std::nullopt : std::optional(uuid(draftChannel)),
            QStringLiteral("Thanks!"), std::nullopt};
        QCOMPARE(draft.matches(t), matches);
    }

    void groupCreatedWithoutUpdateTimeTakesNow() {
        // The creation time 5 is given but the update time is not; the result must be the passed
        // `now`, not the creation time.
        const MessageGroup fresh =
            MessageGroup::create(uuid(1), std::nullopt, QStringLiteral("G"), Instant{5},
                                 std::nullopt, {}, std::nullopt, kNow);
        QCOMPARE(fresh.persistedUpdatedAt, std::optional(kNow));
        // A given update time of 6 is kept, and `now` is ignored.
        const MessageGroup stamped =
            MessageGroup::create(uuid(1), std::nullopt, QStringLiteral("G"), Instant{5}, Instant{6},
                                 {}, std::nullopt, kNow);
        QCOMPARE(stamped.persistedUpdatedAt, std::optional(Instant{6}));
    }
};

// Runs the tests under a QCoreApplication, without a display. The .moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(MessageThreadTest)
#include "message_thread_test.moc"
