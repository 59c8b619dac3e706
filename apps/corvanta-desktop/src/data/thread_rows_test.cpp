/*
 * Seeds a store with the mail of two accounts and checks the conversations that ThreadRows reads
 * back. Before each test a new store is filled with one source, two connections and two channels,
 * and a DataManager is built over its service and given the same connections and channels. Tests
 * then write messages straight through the store's handle and read through the manager, turning
 * the event loop until the future is done. Small message numbers stand in for ids throughout, so
 * an expected conversation is written as a range of numbers whose direction also states the
 * expected order.
 */
#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <optional>

#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/thread_rows.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// The parse result is dereferenced unchecked while the program starts, so each of these texts has
// to be a valid UUID.
const QUuid kUser = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
const QUuid kSource = *parseUuid(QStringLiteral("50505050-0000-4000-8000-000000000001"));
// Two accounts of the same user, each with one mailbox.
const QUuid kConnX = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-00000000000a"));
const QUuid kConnY = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-00000000000b"));
const QUuid kChanX = *parseUuid(QStringLiteral("a0a0a0a0-0000-4000-8000-00000000000a"));
const QUuid kChanY = *parseUuid(QStringLiteral("a0a0a0a0-0000-4000-8000-00000000000b"));
// Base of the message times. Tests add small offsets to it, and only the differences decide which
// message or conversation is newer.
constexpr double kT = 1'800'000'000.0;
// Both copies of the exchange point at the same first message.
constexpr const char* kRootMetadata = R"({"references":"<root@mail.example> <other@x>"})";

// Pads the number to eight decimal digits as the first UUID group: uuid(15) is
// 00000015-0000-4000-8000-000000000000. Equal numbers give equal ids, which lets a test name a
// stored message again.
QUuid uuid(int n) {
    return QUuid::fromString(
        QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QChar(u'0')));
}

std::string text(const QUuid& id) {
    return uuidLower(id).toStdString();
}

// The default metadata ties messages of different channels into one exchange; pass "{}" for a
// message that must not be merged with another account's. Writing a number a second time reuses
// its id, so the upsert hits the message already stored.
core::Message mirrorMessage(int n, const QUuid& channel, const std::string& threadId, double at,
                            const char* metadata = kRootMetadata) {
    core::Message m;
    m.id = text(uuid(n));
    m.channel_id = text(channel);
    m.thread_id = threadId;
    m.title = "message " + std::to_string(n);
    m.type = "email";
    m.timestamp = at;
    m.created_at = at;
    m.updated_at = at;
    m.source_id = text(kSource);
    m.metadata = metadata;
    return m;
}

// Both ends are included and the direction follows the arguments: range(1, 3) is 1, 2, 3 for
// oldest first, range(15, 11) is 15 down to 11 for newest first. Equal ends give one id.
QList<QUuid> range(int from, int to) {
    QList<QUuid> out;
    for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1) {
        out.push_back(uuid(n));
    }
    return out;
}

// Turns this thread's event loop while waiting, because a blocking wait would hold up work that is
// delivered to this thread. There is no time limit of its own, and the future must end with a
// result, which is taken without a check.
template <class T>
T awaitValue(QFuture<T> future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return future.result();
}

}  // namespace

class ThreadRowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::BareStore> store_;
    // Declared after the store, so it is also destroyed before it if cleanup() has not run.
    std::unique_ptr<DataManager> dm_;

    const core::StorageHandle& db() { return store_->db(); }
    // The returned pointer lives until the end of the full expression, so in
    // awaitValue(rows()->...) the object outlasts the wait.
    std::shared_ptr<ThreadRows> rows() { return ThreadRows::over(*dm_); }

    // Conversation "tx" of account X with `xCount` messages, the last at `xLatest`, and
    // conversation "ty" of account Y with `yCount`, the last at `yLatest`: one exchange seen by
    // both accounts. Plus "solo" in X, newer than both, with no headers.
    void seedMirrors(int xCount, double xLatest, int yCount, double yLatest) {
        std::vector<core::Message> rows;
        // Messages are one apart and end at the latest time: 3 messages up to kT + 30 are numbers
        // 1, 2, 3 at kT + 28, kT + 29, kT + 30. Numbers of X start at 1, those of Y at 11 and
        // "solo" is 21, so each count must stay at 10 or below to keep ids apart. A count of 0
        // leaves that conversation out.
        for (int i = 0; i < xCount; ++i) {
            rows.push_back(mirrorMessage(1 + i, kChanX, "tx", xLatest - (xCount - 1 - i)));
        }
        for (int i = 0; i < yCount; ++i) {
            rows.push_back(mirrorMessage(11 + i, kChanY, "ty", yLatest - (yCount - 1 - i)));
        }
        // Keeps index 0 of an unscoped inbox read for "solo", so the exchange under test is found
        // at index 1.
        rows.push_back(mirrorMessage(21, kChanX, "solo", kT + 100, "{}"));
        // QVERIFY returns without a value when it fails, so this helper has to return void.
        QVERIFY(db().upsert_messages(rows).has_value());
    }

    QList<MessageThread> inbox(const ThreadsQueryScope& scope, bool complete) {
        return awaitValue(rows()->queryInboxThreads(scope, complete));
    }

    // Naming a channel also turns off the merging of mirrored conversations, which makes this the
    // way to see one account's own copy.
    static ThreadsQueryScope inChannel(const QUuid& channel) {
        ThreadsQueryScope scope;
        scope.channelId = channel;
        return scope;
    }

  private slots:
    // Qt Test runs this before every test function and every data row, so no test sees another's
    // messages.
    void init() {
        store_ = std::make_unique<testing::BareStore>(kUser, kT);
        store_->storeMailSource(kSource);
        QList<Connection> connections;
        QList<Channel> channels;
        for (const auto& [conn, chan] : {std::pair{kConnX, kChanX}, std::pair{kConnY, kChanY}}) {
            // Each connection and channel is set up twice under the same ids: as a stored record
            // here, and below as the published model from which the hydrated reads fill in channel
            // and connection.
            store_->storeConnection(conn, kUser, kSource, text(conn));
            store_->storeEmailChannel(chan, conn, kSource);

            Connection published;
            published.id = conn;
            published.name = QString::fromStdString(text(conn));
            published.source.id = kSource;
            connections.push_back(published);
            Channel publishedChannel;
            publishedChannel.id = chan;
            publishedChannel.connectionId = conn;
            publishedChannel.name = QString::fromStdString(text(chan));
            channels.push_back(publishedChannel);
        }
        dm_ = std::make_unique<DataManager>(store_->service);
        dm_->publishConnections(connections);
        dm_->publishChannels(channels);
    }

    // The manager goes first because it works on the store's service; resetting the store first
    // would pull the data from under it.
    void cleanup() {
        dm_.reset();
        store_.reset();
    }

    // ---- the inbox read: mirrored copies of one exchange in two accounts

    void summaryMergesMirrorsAcrossAccountsOnly() {
        // The two orders are set against each other: X has the later message (kT + 30 against kT +
        // 5), Y has the larger count (5 against 3).
        seedMirrors(3, kT + 30, 5, kT + 5);

        const QList<MessageThread> all = inbox({}, false);
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].conversationExternalId, QStringLiteral("solo"));
        // A conversation without a mirror still names itself, so its key list has one entry, not
        // none.
        QCOMPARE(all[0].mirrorConversationKeys,
                 (QList<AccountThreadKey>{{kChanX, QStringLiteral("solo")}}));
        // Y's copy has more messages: it stands for the exchange, at X's place in the list,
        // and names both copies.
        const MessageThread& merged = all[1];
        QCOMPARE(merged.conversationExternalId, QStringLiteral("ty"));
        QCOMPARE(merged.loadState, MessageThread::LoadState::summary);
        QVERIFY(merged.messages.isEmpty());
        QVERIFY(merged.summaryMessage.has_value());
        // The newest message of the winning copy (11 + 4 = 15, at kT + 5), although message 3 in
        // the other copy is later at kT + 30.
        QCOMPARE(merged.summaryMessage->id, uuid(15));
        QVERIFY(merged.summaryMessage->channel.has_value());
        QCOMPARE(merged.threadRow->channelId, std::optional(kChanY));
        QVERIFY(merged.threadRow->connection.has_value());
        // The conversation's id is the text of the winner's stored row id.
        QCOMPARE(merged.id, uuidLower(merged.threadRow->id));
        QCOMPARE(merged.mirrorConversationKeys,
                 (QList<AccountThreadKey>{{kChanX, QStringLiteral("tx")},
                                          {kChanY, QStringLiteral("ty")}}));

        // A scope naming a channel never merges: X's own copy, with its own key only.
        const QList<MessageThread> inX = inbox(inChannel(kChanX), false);
        QCOMPARE(inX.size(), 2);
        QCOMPARE(inX[1].conversationExternalId, QStringLiteral("tx"));
        QCOMPARE(inX[1].summaryMessage->id, uuid(3));
        QCOMPARE(inX[1].mirrorConversationKeys,
                 (QList<AccountThreadKey>{{kChanX, QStringLiteral("tx")}}));
    }

    // The complete form carries the messages themselves, so the summary message and the mirror
    // keys that the summary form fills are expected empty here.
    void completeKeepsTheWinnersMessagesFirst() {
        seedMirrors(3, kT + 30, 5, kT + 5);

        const QList<MessageThread> all = inbox({}, true);
        QCOMPARE(all.size(), 2);
        QCOMPARE(testing::idsOf(all[0].messages), QList<QUuid>{uuid(21)});
        const MessageThread& merged = all[1];
        QCOMPARE(merged.loadState, MessageThread::LoadState::complete);
        QCOMPARE(merged.conversationExternalId, QStringLiteral("ty"));
        QVERIFY(!merged.summaryMessage);
        QVERIFY(merged.mirrorConversationKeys.isEmpty());
        // Its own five newest first, then the mirror's three.
        QCOMPARE(testing::idsOf(merged.messages), range(15, 11) + range(3, 1));
        // The last message comes from the X copy, so this shows that appended mirror messages are
        // hydrated as well.
        QVERIFY(merged.messages.back().channel.has_value());

        const QList<MessageThread> inY = inbox(inChannel(kChanY), true);
        // Only "ty" is left, since "solo" belongs to X.
        QCOMPARE(inY.size(), 1);
        QCOMPARE(testing::idsOf(inY[0].messages), range(15, 11));
    }

    // Each row sets one rule for choosing between copies: the count decides first, then the later
    // newest message, then the order of the stored rows.
    void mirrorWinner_data() {
        QTest::addColumn<int>("xCount");
        QTest::addColumn<double>("xLatest");
        QTest::addColumn<int>("yCount");
        QTest::addColumn<double>("yLatest");
        QTest::addColumn<QString>("winner");  // empty: the first of the two rows
        QTest::newRow("more messages win over a later time")
            << 3 << kT + 30 << 5 << kT + 5 << QStringLiteral("ty");
        QTest::newRow("equal counts: the later wins") << 3 << kT + 30 << 3 << kT + 5 << "tx";
        QTest::newRow("equal counts, later in Y") << 3 << kT + 5 << 3 << kT + 30 << "ty";
        QTest::newRow("full tie: the first row wins") << 3 << kT + 5 << 3 << kT + 5 << QString();
    }
    void mirrorWinner() {
        QFETCH(int, xCount);
        QFETCH(double, xLatest);
        QFETCH(int, yCount);
        QFETCH(double, yLatest);
        QFETCH(QString, winner);
        seedMirrors(xCount, xLatest, yCount, yLatest);
        // In a full tie the expected winner depends on the order in which the store returns the
        // two rows, so it is read from the store instead of being written into the table.
        if (winner.isEmpty()) {
            const QList<Thread> rows = awaitValue(dm_->dbQueue().run(
                [service = store_->service] { return service->fetchInboxThreads({}); }));
            // The service's rows are not merged yet: "solo" first, then the two copies, so rows[1]
            // is the first of the pair.
            QCOMPARE(rows.size(), 3);
            winner = *rows[1].externalId;
        }
        // Summary and complete reads must choose the same copy, or a conversation would change
        // identity between the two forms.
        for (bool complete : {false, true}) {
            const QList<MessageThread> all = inbox({}, complete);
            QCOMPARE(all.size(), 2);
            QCOMPARE(all[1].conversationExternalId, winner);
        }
    }

    // The draft is the newest message of "tx" (kT + 50 against kT + 1), so a plain read that let
    // drafts through would show it first.
    void draftsOnlyForTheDraftsLabel() {
        seedMirrors(1, kT + 1, 0, 0);
        core::Message draft =
            mirrorMessage(30, kChanX, "tx", kT + 50, R"({"label_ids":["draft"]})");
        draft.status = "draft";
        QVERIFY(db().upsert_messages({draft}).has_value());

        ThreadsQueryScope plain = inChannel(kChanX);
        // Leaves out "solo", which would otherwise be the first result in this channel.
        plain.externalIds = QList<QString>{QStringLiteral("tx")};
        ThreadsQueryScope drafts = plain;
        drafts.labelExternalId = QStringLiteral("draft");
        QCOMPARE(inbox(plain, false).value(0).summaryMessage->id, uuid(1));
        QCOMPARE(inbox(drafts, false).value(0).summaryMessage->id, uuid(30));
        QCOMPARE(testing::idsOf(inbox(plain, true).value(0).messages), QList<QUuid>{uuid(1)});
        // The label lets the draft in but does not hide the rest: the ordinary message 1 still
        // follows it.
        QCOMPARE(testing::idsOf(inbox(drafts, true).value(0).messages),
                 (QList<QUuid>{uuid(30), uuid(1)}));
    }

    void repeatedThreadRowIsListedOnce() {
        seedMirrors(2, kT + 2, 0, 0);
        const QList<Thread> rows = awaitValue(dm_->dbQueue().run(
            [service = store_->service] { return service->fetchInboxThreads({}); }));
        ThreadsQueryScope scope;
        // The same stored row is named twice on purpose; both forms must answer it once.
        scope.threadIds = QList<QString>{uuidLower(rows[0].id), uuidLower(rows[0].id)};
        QCOMPARE(inbox(scope, false).size(), 1);
        QCOMPARE(inbox(scope, true).size(), 1);
    }

    // ---- whole conversations

    void conversationByExternalId() {
        seedMirrors(3, kT + 3, 2, kT + 2);
        // "shared" exists in both accounts: ambiguous without a channel.
        QVERIFY(db().upsert_messages({mirrorMessage(40, kChanX, "shared", kT, "{}"),
                                      mirrorMessage(41, kChanY, "shared", kT, "{}")})
                    .has_value());

        const auto tx = awaitValue(rows()->queryConversationThread(QStringLiteral("tx"), {}));
        QVERIFY(tx.has_value());
        // This order is the reverse of the inbox's complete form, which lists a conversation
        // newest first.
        QCOMPARE(testing::idsOf(tx->messages), range(1, 3));  // oldest first
        QCOMPARE(tx->loadState, MessageThread::LoadState::complete);
        QVERIFY(tx->threadRow.has_value());
        QCOMPARE(tx->id, uuidLower(tx->threadRow->id));
        QVERIFY(tx->threadRow->channel.has_value());

        // The read answers none when the id fits two channels, and does not pick one of them.
        QVERIFY(!awaitValue(rows()->queryConversationThread(QStringLiteral("shared"), {})));
        const auto inY =
            awaitValue(rows()->queryConversationThread(QStringLiteral("shared"), kChanY));
        QVERIFY(inY.has_value());
        QCOMPARE(testing::idsOf(inY->messages), QList<QUuid>{uuid(41)});
        QVERIFY(!awaitValue(rows()->queryConversationThread(QStringLiteral("nothing"), kChanY)));

        // By message, and by stored row.
        const auto byMessage = awaitValue(rows()->conversationThread(uuid(2)));
        QVERIFY(byMessage.has_value());
        QCOMPARE(byMessage->id, tx->id);
        // Message 2 is the middle one, yet the answer is the whole conversation and not the part
        // from that message on.
        QCOMPARE(testing::idsOf(byMessage->messages), range(1, 3));
        const auto byRow = awaitValue(rows()->queryConversationThread(tx->threadRow->id));
        QVERIFY(byRow.has_value());
        QCOMPARE(testing::idsOf(byRow->messages), range(1, 3));
        QVERIFY(!awaitValue(rows()->queryConversationThread(uuid(999))));
    }

    // Deleting the messages hides the conversation from lookups by message and by external id,
    // while a lookup by stored row depends on the row alone.
    void deletedMessagesAreGone() {
        seedMirrors(2, kT + 2, 0, 0);
        const auto tx = awaitValue(rows()->queryConversationThread(QStringLiteral("tx"), kChanX));
        QVERIFY(tx.has_value());
        // Taken before the messages are deleted, so that the same row can be written back
        // afterwards.
        const auto row = db().get_thread(uuidLower(tx->threadRow->id).toStdString());
        QVERIFY(row.has_value());
        for (int n : {1, 2}) {
            // Same numbers, channel and times as seeded (kT + 1 and kT + 2), so only the status
            // changes.
            core::Message gone = mirrorMessage(n, kChanX, "tx", kT + n);
            gone.status = "deleted";
            QVERIFY(db().upsert_messages({gone}).has_value());
        }
        // The row kept (as provider sync leaves it) while its messages are all deleted.
        QVERIFY(db().upsert_thread(*row).has_value());
        QVERIFY(!awaitValue(MessageRows::over(*dm_)->queryMessage(uuid(1))));
        QVERIFY(!awaitValue(rows()->conversationThread(uuid(1))));
        QVERIFY(!awaitValue(rows()->queryConversationThread(QStringLiteral("tx"), kChanX)));
        // The stored row still gives the conversation, without messages.
        const auto byRow = awaitValue(rows()->queryConversationThread(tx->threadRow->id));
        QVERIFY(byRow.has_value());
        QVERIFY(byRow->messages.isEmpty());

        // "solo" was not touched, which shows that the empty answers above come from the deleted
        // status and not from the read itself.
        const auto live = awaitValue(MessageRows::over(*dm_)->queryMessage(uuid(21)));
        QVERIFY(live.has_value());
        QVERIFY(!live->channel.has_value());  // not hydrated
    }

    // Y wins by count (5 against 3), so its summary names both copies and loading it has to fetch
    // both.
    void loadCompleteThreadsWithMirrors() {
        seedMirrors(3, kT + 3, 5, kT + 5);
        const QList<MessageThread> summaries = inbox({}, false);
        QCOMPARE(summaries.size(), 2);
        const MessageThread& ty = summaries[1];
        QCOMPARE(ty.mirrorConversationKeys.size(), 2);

        // No stored row matches this id. It can only come back because complete threads are passed
        // through unread.
        MessageThread complete;
        complete.id = QStringLiteral("already");
        complete.loadState = MessageThread::LoadState::complete;
        // Neither the id nor the external id leads to a stored conversation, so three inputs give
        // two results, with the others keeping their order.
        MessageThread unknown;
        unknown.id = QStringLiteral("not a uuid");
        unknown.conversationExternalId = QStringLiteral("nowhere");

        const QList<MessageThread> loaded =
            awaitValue(rows()->loadCompleteThreads({complete, unknown, ty}));
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded[0], complete);
        const MessageThread& whole = loaded[1];
        QCOMPARE(whole.id, ty.id);
        QCOMPARE(whole.loadState, MessageThread::LoadState::complete);
        QCOMPARE(whole.mirrorConversationKeys, ty.mirrorConversationKeys);
        // Its own conversation oldest first, then the mirror's, each message once.
        QCOMPARE(testing::idsOf(whole.messages), range(11, 15) + range(1, 3));

        // A summary naming only itself is loaded alone.
        MessageThread alone = ty;
        // The single key is the summary's own, so no mirror is fetched although "tx" is still
        // stored.
        alone.mirrorConversationKeys = {{kChanY, QStringLiteral("ty")}};
        const QList<MessageThread> single = awaitValue(rows()->loadCompleteThreads({alone}));
        QCOMPARE(testing::idsOf(single.value(0).messages), range(11, 15));
        // Differs from the merged case above, where the loaded thread keeps the summary's keys.
        QVERIFY(single.value(0).mirrorConversationKeys.isEmpty());
    }
};

// Creates a QCoreApplication without a GUI, which awaitValue needs for its event processing. The
// .moc include below is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ThreadRowsTest)
#include "thread_rows_test.moc"
