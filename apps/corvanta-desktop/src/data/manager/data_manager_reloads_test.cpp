/*
 * Drives a DataManager through its reload, merge and repair calls against a BareStore, and
 * compares the lists it publishes and the changes it announces with what storage holds. A test
 * usually writes rows with the helpers, publishes a starting list, starts a reload and then calls
 * settle(), because results come back through the manager's queue and are not there when the
 * reload call returns. The messageRow, activityRow, groupRow and threadRow helpers derive ids and
 * texts from small numbers, so that one number names the same item in storage and in the published
 * lists. The store and the manager are built anew around each test and share one fixed time, which
 * makes ages and update times exact.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdint>
#include <memory>
#include <optional>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/resident_thread_key.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

const QUuid kReloadsUser = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
const QUuid kReloadsConnection = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-000000000001"));
const QUuid kReloadsSource = *parseUuid(QStringLiteral("50505050-0000-4000-8000-000000000001"));
const QUuid kReloadsChannelA = *parseUuid(QStringLiteral("a0a0a0a0-0000-4000-8000-000000000001"));
const QUuid kReloadsChannelB = *parseUuid(QStringLiteral("b0b0b0b0-0000-4000-8000-000000000002"));
// The same value is given to the store and to the manager's clock, and row timestamps are counted
// from it. Since it does not move while a test runs, an age such as 30 days is met exactly, and a
// row written by the manager can be recognised by this update time.
constexpr double kReloadsNow = 1'800'000'000.0;
constexpr double kReloadsDay = 86'400.0;

// Pads n with zeros to eight decimal digits and uses that as the first group of the id: 9 gives
// 00000009-0000-4000-8000-000000000000. n must not be negative and must fit eight digits, or the
// text is no longer a well-formed id.
QUuid reloadsUuid(int n) {
    return QUuid::fromString(
        QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QChar(u'0')));
}

// Storage rows carry ids as lower-case text while published items carry QUuid, so every id written
// to a row or looked up in storage here goes through this conversion.
std::string text(const QUuid& id) {
    return uuidLower(id).toStdString();
}

// Builds a pending email that belongs to a conversation by threadId. With std::nullopt there, the
// message can only be grouped by its key or by its own id. Building a row again with the same n
// gives the same id, so storing it replaces the earlier message; the tests use this to change a
// status or a time.
core::Message messageRow(int n, const QUuid& channel, double timestamp,
                         std::optional<std::string> threadId,
                         std::optional<std::string> key = std::nullopt) {
    core::Message m;
    m.id = text(reloadsUuid(n));
    m.channel_id = text(channel);
    m.key = std::move(key);
    m.thread_id = std::move(threadId);
    m.title = "message " + std::to_string(n);
    m.type = "email";
    m.status = "pending";
    m.timestamp = timestamp;
    m.created_at = timestamp;
    m.updated_at = timestamp;
    m.source_id = text(kReloadsSource);
    // A body is stored on purpose, so that touchedMessages can tell that a reload leaves it out of
    // the published message.
    m.data = "raw body";
    return m;
}

// The activity lies in channel A and runs for one hour from the fixed time. Without a group,
// group_id stays empty and the sort order keeps its default.
core::Activity activityRow(int n, std::optional<QUuid> group, std::string type = "task") {
    core::Activity a;
    a.id = text(reloadsUuid(n));
    a.channel_id = text(kReloadsChannelA);
    a.type = std::move(type);
    a.title = "activity " + std::to_string(n);
    a.start_time = kReloadsNow;
    a.end_time = kReloadsNow + 3600;
    a.created_at = kReloadsNow;
    a.updated_at = kReloadsNow;
    if (group) {
        a.group_id = text(*group);
        // A value other than 0, so that removeAutoGroupedActivityGroups can tell an activity whose
        // order was reset to 0 from one that was left alone at 7.
        a.group_sort_order = 7;
    }
    return a;
}

core::ActivityGroup groupRow(int n, std::int64_t sortOrder, bool autoGrouped,
                             const std::string& status = "pending") {
    core::ActivityGroup g;
    g.id = text(reloadsUuid(n));
    g.name = "group " + std::to_string(n);
    g.sort_order = sortOrder;
    g.is_auto_grouped = autoGrouped;
    g.status = status;
    // Both times lie far from kReloadsNow. A group that later shows kReloadsNow as its update time
    // must therefore have been rewritten by the manager, which the renumbering test relies on.
    g.created_at = 1;
    g.updated_at = 1;
    return g;
}

// The external id follows from n unless one is passed, so two calls with the same n and channel
// describe the same conversation even if their times differ. mergeThreadsReplacesByKey uses this
// to build keys from throwaway rows with time 0.
Thread threadRow(int n, double latest, std::optional<QUuid> channel = kReloadsChannelA,
                 std::optional<QString> externalId = std::nullopt) {
    Thread t;
    t.id = reloadsUuid(n);
    t.channelId = channel;
    t.externalId = externalId ? externalId : QStringLiteral("conversation %1").arg(n);
    t.subject = QStringLiteral("thread %1").arg(n);
    t.latestMessageAt = Instant{latest};
    return t;
}

// Records the changes posted on the shared bus under the given names while it lives.
class PostedChanges {
  public:
    // The callback holds this, so the recorder has to stay at its address from construction to
    // destruction; the tests keep it as a local variable. Changes posted before it was built are
    // not in seen, which is why it is created after the set-up reloads.
    explicit PostedChanges(const QStringList& names) {
        for (const QString& name : names) {
            tokens_.push_back(ChangeCenter::shared().observe(
                name, [this](const ChangeNotification& n) { seen.push_back(n); }));
        }
    }
    // The bus is shared by the whole process and outlives the recorder. Without the removal, a
    // later post would call back into a destroyed object.
    ~PostedChanges() {
        for (auto token : tokens_) {
            ChangeCenter::shared().remove(token);
        }
    }
    QList<ChangeNotification> seen;

  private:
    QList<ChangeCenter::Token> tokens_;
};

}  // namespace

// The private slots are the test cases, and a slot whose name ends in _data supplies the rows for
// the case of the same name. Helpers that must not run as tests stand outside the slots section.
class DataManagerReloadsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::BareStore> store_;
    // Declared after store_ so that it is destroyed first: the manager is built on the store's
    // service and may still have blocks queued that use it.
    std::unique_ptr<DataManager> dm_;

    const core::StorageHandle& db() { return store_->db(); }

    // Returns once every block queued so far has ended and its result has been handed over.
    void settle() {
        // An empty block is put behind the ones already queued, and its callback sets done. The
        // wait keeps the event loop running, which the callbacks need to be delivered. If the wait
        // times out, the macro records the failure and leaves settle() alone; the calling test
        // goes on from there.
        bool done = false;
        dm_->dbQueue().run(
            dm_.get(), [] { return 0; }, [&done](const QFuture<int>&) { done = true; });
        QTRY_VERIFY(done);
    }

    // Publishes one connection and two channels under it, with the ids that init() also stores.
    // Tests that expect a reloaded message, thread or activity to carry its channel or connection
    // depend on these lists being in place before the reload.
    void publishCatalogue() {
        Channel a;
        a.id = kReloadsChannelA;
        a.connectionId = kReloadsConnection;
        a.name = QStringLiteral("A");
        Channel b = a;
        b.id = kReloadsChannelB;
        b.name = QStringLiteral("B");
        Connection connection;
        connection.id = kReloadsConnection;
        connection.name = QStringLiteral("Work");
        connection.source.id = kReloadsSource;
        connection.source.slug = QStringLiteral("mail");
        dm_->publishConnections({connection});
        dm_->publishChannels({a, b});
    }

    // A failed QVERIFY leaves this helper and not the test that called it, but the test is still
    // marked as failed.
    void upsert(const std::vector<core::Message>& rows) {
        QVERIFY(db().upsert_messages(rows).has_value());
    }

    // The stored messages as a full load publishes them.
    QList<Message> storedMessages(const QList<int>& numbers) {
        // The result follows the order of numbers, not any order of storage, so a test can set up
        // a published list in whatever order it needs. A number without a stored row aborts the
        // run, since it means the test itself was set up wrongly.
        QList<Message> out;
        for (int n : numbers) {
            const auto row = db().get_message(text(reloadsUuid(n)));
            if (!row) {
                qFatal("message %d is not stored", n);
            }
            Message m = *Conversions::appMessage(*row);
            // Published messages do not carry the raw body, so the copies made here drop it too.
            m.data.reset();
            out.push_back(std::move(m));
        }
        return out;
    }

  private slots:
    // Runs before each test case, and again before each data row, so no row sees what an earlier
    // one left behind. The source is stored before the connection that names it, and the
    // connection before its channels.
    void init() {
        store_ = std::make_unique<testing::BareStore>(kReloadsUser, kReloadsNow);
        store_->storeMailSource(kReloadsSource);
        store_->storeConnection(kReloadsConnection, kReloadsUser, kReloadsSource, "Work");
        for (const QUuid& id : {kReloadsChannelA, kReloadsChannelB}) {
            store_->storeEmailChannel(id, kReloadsConnection, kReloadsSource);
        }

        dm_ = std::make_unique<DataManager>(store_->service);
        // With the clock fixed at the time the rows are counted from, the 30-day limit can be
        // tested on the exact boundary.
        dm_->setClock([] { return Instant{kReloadsNow}; });
        publishCatalogue();
    }

    // The manager goes before the store it works on. In aDestroyedManagerPublishesNothing the
    // manager is already gone by now, and resetting an empty pointer does nothing.
    void cleanup() {
        dm_.reset();
        store_.reset();
    }

    // ---- targeted message reload

    // Published are a, (x,) b; x is touched. Each row: what storage holds for x and whether
    // x is published; the published ids afterwards.
    void touchedMessages_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("ageDays");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("gone from storage: removed")
            << false << "pending" << 1.0 << true << QList<int>{1, 2};
        QTest::newRow("deleted: removed") << true << "deleted" << 1.0 << true << QList<int>{1, 2};
        QTest::newRow("deleted and not shown: stays off")
            << true << "deleted" << 1.0 << false << QList<int>{1, 2};
        // The age limit holds back newcomers only. The same 31-day-old message stays in the list
        // if it is already shown, as the next row checks.
        QTest::newRow("31 days old, not shown: stays off")
            << true << "pending" << 31.0 << false << QList<int>{1, 2};
        QTest::newRow("31 days old, shown: refreshed in place")
            << true << "pending" << 31.0 << true << QList<int>{1, 9, 2};
        // The limit is inclusive: an age of exactly 30 days still lets a message in.
        QTest::newRow("exactly 30 days old, not shown: comes in")
            << true << "pending" << 30.0 << false << QList<int>{1, 2, 9};
        // Archived messages belong to this list as well; among the stored states tried here, only
        // deleted keeps a message out. The newcomer has the same time as message 2 and is newer
        // than message 1, yet it goes to the end.
        QTest::newRow("new: appended, not in time order")
            << true << "archived" << 0.0 << false << QList<int>{1, 2, 9};
    }
    void touchedMessages() {
        QFETCH(bool, stored);
        QFETCH(QString, status);
        QFETCH(double, ageDays);
        QFETCH(bool, published);
        QFETCH(QList<int>, expected);
        // a is newer than b and x; the list is not in time order anyway.
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow - 2 * kReloadsDay, "ta"),
                messageRow(2, kReloadsChannelA, kReloadsNow, "tb"),
                messageRow(9, kReloadsChannelA, kReloadsNow - ageDays * kReloadsDay, "tx")});
        // Taken while all three rows are stored, since storedMessages() aborts on a missing one. x
        // sits in the middle, at index 1, so a refresh in place gives 1, 9, 2 and cannot be
        // confused with removing and appending, which would give 1, 2, 9.
        QList<Message> shown = storedMessages({1, 9, 2});
        if (!published) {
            shown.removeAt(1);
        }
        // The published titles are made to differ from the stored ones. A message that still reads
        // "as published" after the reload was not read again, while x must come back as
        // "refreshed".
        for (Message& m : shown) {
            m.title = QStringLiteral("as published");
        }
        dm_->publishMessages(shown);
        core::Message x =
            messageRow(9, kReloadsChannelA, kReloadsNow - ageDays * kReloadsDay, "tx");
        x.status = status.toStdString();
        x.title = "refreshed";
        if (stored) {
            upsert({x});
        } else {
            QVERIFY(db().delete_message(x.id).has_value());
        }

        // Created after publishMessages(), so that it counts the announcements of the reload
        // alone.
        QSignalSpy spy(dm_.get(), &DataManager::published);
        dm_->reloadTouchedMessages({reloadsUuid(9)});
        settle();
        // Ids are turned back into their numbers, so that a failed comparison prints readable
        // lists; -1 marks a message that should not be there at all.
        QList<int> got;
        for (const Message& m : dm_->messages()) {
            got.push_back(m.id == reloadsUuid(1)   ? 1
                          : m.id == reloadsUuid(2) ? 2
                          : m.id == reloadsUuid(9) ? 9
                                                   : -1);
        }
        QCOMPARE(got, expected);
        for (const Message& m : dm_->messages()) {
            if (m.id == reloadsUuid(9)) {
                QCOMPARE(m.title, QStringLiteral("refreshed"));
                QVERIFY(!m.data);                                         // never the raw payload
                QVERIFY(m.channel && m.channel->id == kReloadsChannelA);  // hydrated
                QVERIFY(m.connection && m.connection->id == kReloadsConnection);
            } else {
                QCOMPARE(m.title, QStringLiteral("as published"));  // untouched
            }
        }
        // Both collections are announced in every row, messages before threads, even in the rows
        // where x stays off and the list of messages does not change.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0][0].value<DataManager::Collection>(), DataManager::Collection::messages);
        QCOMPARE(spy[1][0].value<DataManager::Collection>(), DataManager::Collection::threads);
    }

    // The merge takes the list as it is when the reload ends, not as it was when it began.
    void touchedReloadMergesIntoTheListAtItsEnd() {
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow, "t1"),
                messageRow(2, kReloadsChannelA, kReloadsNow, "t2"),
                messageRow(3, kReloadsChannelA, kReloadsNow, "t3")});
        const QList<Message> all = storedMessages({1, 2, 3});
        dm_->publishMessages({all[0]});
        dm_->reloadTouchedMessages({reloadsUuid(3)});
        // Published by someone else while the read runs.
        dm_->publishMessages({all[1], all[0]});
        settle();
        // Message 3 is appended to the list 2, 1 that was published after the reload began. A
        // merge into the list as it was at the start would give 1, 3 and lose message 2.
        QCOMPARE(testing::idsOf(dm_->messages()),
                 (QList<QUuid>{reloadsUuid(2), reloadsUuid(1), reloadsUuid(3)}));
    }

    // A repeated id in the published list is kept once, at its first place; the merge never
    // fails on it.
    void repeatedPublishedIds() {
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow, "t1"),
                messageRow(2, kReloadsChannelA, kReloadsNow, "t2")});
        const QList<Message> all = storedMessages({1, 2});
        // The touched message is itself repeated here: 1, 2, 1, 2 shrinks to 1, 2, with message 2
        // refreshed at its first place and not appended again.
        dm_->publishMessages({all[0], all[1], all[0], all[1]});
        dm_->reloadTouchedMessages({reloadsUuid(2)});
        settle();
        QCOMPARE(testing::idsOf(dm_->messages()), (QList<QUuid>{reloadsUuid(1), reloadsUuid(2)}));
        // Here the repeated message is not the touched one. The list 2, 2 still shrinks to 2, and
        // message 1 comes in behind it.
        dm_->publishMessages({all[1], all[1]});
        dm_->reloadTouchedMessages({reloadsUuid(1)});
        settle();
        QCOMPARE(testing::idsOf(dm_->messages()), (QList<QUuid>{reloadsUuid(2), reloadsUuid(1)}));
    }

    // A new message moves its conversation's thread to its place by latest time, also when
    // the message is matched by its own id (no thread id, nothing recoverable from its key).
    void touchedMessagesMoveTheirThreads() {
        // The four conversations are 3, 2, 4 and 1 days old, so the full reload lists them as t4,
        // t2, t1 and then message 3's own. That is why thread1 is read from index 2 and thread3
        // from index 3 below.
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow - 3 * kReloadsDay, "t1"),
                messageRow(2, kReloadsChannelA, kReloadsNow - 2 * kReloadsDay, "t2"),
                messageRow(3, kReloadsChannelB, kReloadsNow - 4 * kReloadsDay, std::nullopt,
                           "nocolon"),
                messageRow(4, kReloadsChannelA, kReloadsNow - 1 * kReloadsDay, "t4")});
        dm_->reloadThreads(std::nullopt);
        settle();
        QCOMPARE(dm_->threads().size(), 4);
        const QUuid thread1 = dm_->threads()[2].id;
        const QUuid thread3 = dm_->threads()[3].id;
        // With no thread id and a key that yields none, the message's own id in lower case becomes
        // the external id of its thread.
        QCOMPARE(dm_->threads()[3].externalId, std::optional(uuidLower(reloadsUuid(3))));

        // The thread of message 1 gains a message as new as thread 4's latest: it goes after it.
        upsert({messageRow(5, kReloadsChannelA, kReloadsNow - 1 * kReloadsDay, "t1")});
        dm_->reloadTouchedMessages({reloadsUuid(5)});
        settle();
        QCOMPARE(dm_->threads().size(), 4);
        // The thread of t1 climbs from index 2 to 1: it is now newer than t2 and as old as t4, and
        // on equal times the thread already in the list stays ahead.
        QCOMPARE(dm_->threads()[1].id, thread1);
        QCOMPARE(dm_->threads()[1].messageCount, qint64{2});
        QVERIFY(dm_->threads()[1].channel.has_value());  // hydrated

        // Message 3 gets newer: its thread, keyed by the message's own id, moves to the front
        // and is not doubled.
        core::Message three = messageRow(3, kReloadsChannelB, kReloadsNow, std::nullopt, "nocolon");
        three.title = "newer";
        upsert({three});
        dm_->reloadTouchedMessages({reloadsUuid(3)});
        settle();
        QCOMPARE(dm_->threads().size(), 4);
        QCOMPARE(dm_->threads()[0].id, thread3);
        QCOMPARE(dm_->threads()[0].latestMessageAt, Instant{kReloadsNow});
    }

    // A touched message that is gone takes its conversation's published thread with it.
    void aGoneMessageDropsItsThread() {
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow, "t1"),
                messageRow(2, kReloadsChannelA, kReloadsNow, "t2")});
        // Message 1 is published before it is deleted. Its published copy still names conversation
        // t1 at a time when storage has no row left to read that from.
        dm_->publishMessages(storedMessages({1, 2}));
        dm_->reloadThreads(std::nullopt);
        settle();
        QCOMPARE(dm_->threads().size(), 2);
        QVERIFY(db().delete_message(text(reloadsUuid(1))).has_value());
        dm_->reloadTouchedMessages({reloadsUuid(1)});
        settle();
        QCOMPARE(testing::idsOf(dm_->messages()), QList<QUuid>{reloadsUuid(2)});
        QCOMPARE(dm_->threads().size(), 1);
        // Conversation t1 had only the deleted message, so no thread remains for it. t2 was not
        // touched and keeps its place.
        QCOMPARE(dm_->threads()[0].externalId, std::optional(QStringLiteral("t2")));
    }

    // The read of touched messages is handed on once, with the inbox rows of their
    // conversations in summary form as the thread query gives them: a conversation that left
    // the inbox is touched with no row, and a message that is gone makes the change incomplete.
    void touchedMessagesHandOnTheirInboxRows() {
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow - 2 * kReloadsDay, "t1"),
                messageRow(2, kReloadsChannelA, kReloadsNow - 1 * kReloadsDay, "t2")});
        dm_->publishMessages(storedMessages({1, 2}));
        QList<InboxThreadChange> changes;
        connect(dm_.get(), &DataManager::inboxThreadsChanged, this,
                [&changes](const InboxThreadChange& change) { changes << change; });

        upsert({messageRow(3, kReloadsChannelA, kReloadsNow, "t1")});
        dm_->reloadTouchedMessages({reloadsUuid(3)});
        settle();
        QCOMPARE(changes.size(), 1);
        QVERIFY(changes[0].complete);
        // A conversation is identified by its channel together with its thread id, not by the id
        // of the touched message. Message 3 was never published before, yet it leads to t1 just
        // the same.
        QCOMPARE(changes[0].touched,
                 (QSet<AccountThreadKey>{{kReloadsChannelA, QStringLiteral("t1")}}));
        QCOMPARE(changes[0].rows.size(), 1);
        const Thread row = changes[0].rows[0];
        QCOMPARE(row.latestMessageAt, Instant{kReloadsNow});
        QVERIFY(row.channel.has_value());  // hydrated
        // The same conversation is now read through the thread query, narrowed to the id of the
        // row that was handed on. The comparisons below require both ways to agree on the row, the
        // summary message and the mirror keys, so whoever receives the change can use it in place
        // of a query.
        ThreadsQueryScope one;
        one.threadIds = QList<QString>{uuidLower(row.id)};
        QFuture<QList<MessageThread>> reading =
            ThreadRows::over(*dm_)->queryInboxThreads(one, false);
        QTRY_VERIFY(reading.isFinished());
        QCOMPARE(reading.result().size(), 1);
        const MessageThread read = reading.result().at(0);
        QVERIFY(changes[0].summaries.contains(row.id));
        const MessageThread summary = changes[0].summaries.value(row.id);
        QCOMPARE(summary.id, read.id);
        QCOMPARE(summary.conversationExternalId, read.conversationExternalId);
        QVERIFY(summary.threadRow == row);
        QVERIFY(read.threadRow == row);
        QVERIFY(summary.summaryMessage == read.summaryMessage);
        // Conversation t1 holds messages 1 and 3, and the newer one has to stand for it.
        QCOMPARE(summary.summaryMessage->id, reloadsUuid(3));
        QCOMPARE(summary.mirrorConversationKeys, read.mirrorConversationKeys);

        core::Message archived = messageRow(2, kReloadsChannelA, kReloadsNow - kReloadsDay, "t2");
        archived.status = "archived";
        upsert({archived});
        dm_->reloadTouchedMessages({reloadsUuid(2)});
        settle();
        QCOMPARE(changes.size(), 2);
        QVERIFY(changes[1].complete);
        QCOMPARE(changes[1].touched,
                 (QSet<AccountThreadKey>{{kReloadsChannelA, QStringLiteral("t2")}}));
        // Archiving its only message takes t2 out of the inbox. The change is still complete: the
        // key in touched without a matching row is what says that the conversation has left.
        QVERIFY(changes[1].rows.isEmpty());

        // Conversation t1 still has message 3 in storage, so it has not gone as a whole. The
        // change is nevertheless marked incomplete, because the touched message itself could not
        // be read.
        QVERIFY(db().delete_message(text(reloadsUuid(1))).has_value());
        dm_->reloadTouchedMessages({reloadsUuid(1)});
        settle();
        QCOMPARE(changes.size(), 3);
        QVERIFY(!changes[2].complete);
    }

    // The changes the messages' observer reads as touched messages, and so hands on.
    void whichChangesAreReadAsTouchedMessages() {
        const QVariant ids = QVariant::fromValue(QSet<QUuid>{reloadsUuid(1)});
        const QVariant none = QVariant::fromValue(QSet<QUuid>{});
        // One change as it would arrive from the bus, with the expected answer; the name is
        // printed when the check fails.
        struct Case {
            const char* name;
            ChangeNotification notification;
            bool handedOn;
        };
        // Three conditions have to hold together: the change is named messagesUpdated, it carries
        // at least one id, and its origin is not the user. A missing origin counts like one from
        // sync, and an empty set of ids counts like none.
        const std::vector<Case> cases = {
            {"from sync, with ids",
             {changes::messagesUpdated,
              {{changes::originKey, changes::originSync}, {changes::touchedIdsKey, ids}}},
             true},
            {"no origin, with ids",
             {changes::messagesUpdated, {{changes::touchedIdsKey, ids}}},
             true},
            {"the user's own",
             {changes::messagesUpdated,
              {{changes::originKey, changes::originUser}, {changes::touchedIdsKey, ids}}},
             false},
            {"without ids",
             {changes::messagesUpdated, {{changes::originKey, changes::originSync}}},
             false},
            {"with no ids", {changes::messagesUpdated, {{changes::touchedIdsKey, none}}}, false},
            {"of the threads", {changes::threadsUpdated, {{changes::touchedIdsKey, ids}}}, false},
        };
        for (const Case& c : cases) {
            QVERIFY2(DataManager::readsAsTouchedMessages(c.notification) == c.handedOn, c.name);
        }
    }

    // A new message from sync names its message and its thread on the bus: the two changes
    // are read in one block of the queue. A thread named that is not the message's own is
    // read in the same block, and a gone one leaves.
    void aMessageAndItsThreadAreReadOnce_data() {
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("the message's own thread") << false;
        QTest::newRow("another thread, gone meanwhile") << true;
    }
    void aMessageAndItsThreadAreReadOnce() {
        QFETCH(bool, otherThread);
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow - 9, "t1"),
                messageRow(2, kReloadsChannelA, kReloadsNow - 5, "t2")});
        dm_->publishMessages(storedMessages({1, 2}));
        dm_->reloadThreads(std::nullopt);
        settle();
        QCOMPARE(dm_->threads().size(), 2);
        // Message 2 is four seconds newer than message 1, so t2 comes first and t1 second.
        const QUuid t1 = dm_->threads()[1].id;
        const QUuid t2 = dm_->threads()[0].id;
        // Registered only after the set-up has settled, so that the two changes posted below are
        // the first ones these observers have to act on.
        dm_->registerNotificationObservers();

        upsert({messageRow(3, kReloadsChannelA, kReloadsNow, "t1")});
        if (otherThread) {
            QVERIFY(db().delete_message(text(reloadsUuid(2))).has_value());
        }
        const auto posted = [](const QString& name, const QUuid& id) {
            return ChangeNotification{
                name,
                {{changes::originKey, changes::originSync},
                 {changes::touchedIdsKey, QVariant::fromValue(QSet<QUuid>{id})}},
                {}};
        };
        QSignalSpy published(dm_.get(), &DataManager::published);
        // The counter is read just before the posts, and its growth shows how many blocks the two
        // changes led to. Both are posted before the event loop gets to run, which gives the
        // manager the chance to join them.
        const std::uint64_t before = dm_->dbQueue().queuedSoFar();
        ChangeCenter::shared().post(posted(changes::messagesUpdated, reloadsUuid(3)));
        ChangeCenter::shared().post(posted(changes::threadsUpdated, otherThread ? t2 : t1));
        QCoreApplication::processEvents();
        QCOMPARE(dm_->dbQueue().queuedSoFar() - before, std::uint64_t{1});
        settle();
        // Three messages remain even when message 2 has been deleted from storage. Only its thread
        // was named as touched, not the message, so its published copy stays.
        QVERIFY(dm_->messages().size() == 3);
        QList<DataManager::Collection> collections;
        for (const auto& args : published) {
            collections.push_back(args[0].value<DataManager::Collection>());
        }
        // The two changes also lead to one announcement per collection. Two separate reads would
        // show up here as a second one for threads.
        QCOMPARE(collections, (QList<DataManager::Collection>{DataManager::Collection::messages,
                                                              DataManager::Collection::threads}));
        // If t2 was named, its only message is gone and the thread leaves, so t1 stands alone.
        // Otherwise t2 was not touched and stays behind t1, which moved to the front with messages
        // 1 and 3.
        QCOMPARE(dm_->threads().size(), otherThread ? 1 : 2);
        QCOMPARE(dm_->threads()[0].id, t1);
        QCOMPARE(dm_->threads()[0].messageCount, qint64{2});
    }

    // ---- threads

    // No ids, or none: the newest threads in storage order replace the list.
    void fullThreadReload_data() {
        QTest::addColumn<std::optional<QSet<QUuid>>>("touched");
        QTest::newRow("no ids") << std::optional<QSet<QUuid>>();
        QTest::newRow("empty set") << std::optional(QSet<QUuid>());
    }
    void fullThreadReload() {
        QFETCH(std::optional<QSet<QUuid>>, touched);
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow - 5, "t1"),
                messageRow(2, kReloadsChannelB, kReloadsNow, "t2")});
        // A thread that storage does not know, newer than the stored ones. If the reload merged
        // instead of replacing, it would still be in the list, and in first place.
        dm_->publishThreads({threadRow(99, kReloadsNow + 100)});
        dm_->reloadThreads(touched);
        settle();
        QCOMPARE(dm_->threads().size(), 2);
        QCOMPARE(dm_->threads()[0].externalId, std::optional(QStringLiteral("t2")));
        QCOMPARE(dm_->threads()[1].externalId, std::optional(QStringLiteral("t1")));
        QVERIFY(dm_->threads()[0].connection.has_value());
    }

    // Only the named threads are read again: one that storage still has is moved to its place by
    // latest time, one that it lacks is dropped, and the rest of the published list stays.
    void targetedThreadReload() {
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow - 5, "t1"),
                messageRow(2, kReloadsChannelA, kReloadsNow - 9, "t2"),
                messageRow(3, kReloadsChannelA, kReloadsNow - 7, "t3")});
        dm_->reloadThreads(std::nullopt);
        settle();
        const QList<Thread> before = dm_->threads();
        QCOMPARE(before.size(), 3);
        // The messages are 5, 9 and 7 seconds old, so the list reads t1, t3, t2 and the two ids
        // are taken from index 2 and index 1.
        const QUuid t2 = before[2].id;
        const QUuid t3 = before[1].id;

        // t2 gets the newest message; t3 disappears from storage.
        upsert({messageRow(4, kReloadsChannelA, kReloadsNow, "t2")});
        QVERIFY(db().delete_message(text(reloadsUuid(3))).has_value());
        dm_->reloadThreads(QSet<QUuid>{t2, t3});
        settle();
        QCOMPARE(dm_->threads().size(), 2);
        QCOMPARE(dm_->threads()[0].id, t2);
        QCOMPARE(dm_->threads()[0].messageCount, qint64{2});
        // t1 was not named in the reload and is still there, now behind t2 with its new message.
        QCOMPARE(dm_->threads()[1].id, before[0].id);
    }

    // `published` threads, newest first one second apart, and one fresh thread that ties with
    // the third: the count afterwards and the latest time of the last thread.
    void mergeThreads_data() {
        QTest::addColumn<int>("published");
        QTest::addColumn<int>("expected");
        QTest::addColumn<double>("lastLatest");
        // The published times run from 10000 down to 9001, and the fresh thread at 9998 makes
        // 1001. The thread at 9001 is cut off, which leaves 9002 as the last time, or 10000 - 998.
        QTest::newRow("1001 after the merge: the oldest goes") << 1000 << 1000 << 10'000.0 - 998;
        // Here the published times end at 9002 already. With the fresh thread the list holds
        // exactly 1000, so nothing is cut and the last time is the same as in the row above.
        QTest::newRow("1000 after the merge: all stay") << 999 << 1000 << 10'000.0 - 998;
        // The times are 10000, 9999 and 9998, and the fresh thread at 9998 goes behind its equal,
        // so it is itself the last one.
        QTest::newRow("below the cap") << 3 << 4 << 10'000.0 - 2;
    }
    void mergeThreads() {
        QFETCH(int, published);
        QFETCH(int, expected);
        QFETCH(double, lastLatest);
        QList<Thread> threads;
        for (int n = 0; n < published; ++n) {
            threads.push_back(threadRow(n, 10'000 - n));
        }
        dm_->publishThreads(threads);
        // The set of keys is empty, so no published conversation is taken out by key, and the row
        // checks placement and the cap alone.
        dm_->mergeThreads({threadRow(5000, 10'000 - 2)}, {});
        QCOMPARE(dm_->threads().size(), expected);
        // The fresh thread ties with thread 2 and goes after it.
        QCOMPARE(dm_->threads()[2].id, reloadsUuid(2));
        QCOMPARE(dm_->threads()[3].id, reloadsUuid(5000));
        QCOMPARE(dm_->threads().last().latestMessageAt, Instant{lastLatest});
    }

    void mergeThreadsReplacesByKey() {
        dm_->publishThreads({threadRow(1, 50), threadRow(2, 40), threadRow(3, 30, std::nullopt)});
        // Thread 1's conversation is replaced by a fresh row; thread 3's conversation (no
        // channel) does not come back; thread 2 stays.
        Thread fresh1 = threadRow(1, 10);
        fresh1.subject = QStringLiteral("fresh");
        // The fresh row is handed over twice and must appear once. Its time of 10 puts it behind
        // thread 2 at 40, although thread 1 stood in front before.
        dm_->mergeThreads({fresh1, fresh1},
                          {ResidentThreadKey::forThread(threadRow(1, 0)),
                           ResidentThreadKey::forThread(threadRow(3, 0, std::nullopt))});
        QCOMPARE(testing::idsOf(dm_->threads()), (QList<QUuid>{reloadsUuid(2), reloadsUuid(1)}));
        QCOMPARE(dm_->threads()[1].subject, QStringLiteral("fresh"));

        // A fresh row replaces its stale copy even under a key not in the set.
        Thread moved = threadRow(2, 60, kReloadsChannelB);
        // The thread moves from channel A to channel B, while the key passed has no channel and so
        // matches neither place. The old copy has to be found by the thread's id, or thread 2
        // would be listed twice. Its new time of 60 then puts it first.
        dm_->mergeThreads({moved}, {ResidentThreadKey{std::nullopt, moved.externalId.value()}});
        QCOMPARE(testing::idsOf(dm_->threads()), (QList<QUuid>{reloadsUuid(2), reloadsUuid(1)}));
        QCOMPARE(dm_->threads()[0].channelId, std::optional(kReloadsChannelB));
    }

    // ---- activities and groups

    void activitiesReadThroughTheCache() {
        QVERIFY(db().upsert_activity(activityRow(1, std::nullopt)).has_value());
        // Two reloads queued one after the other: the second takes the first's listing, even
        // though storage changed in between without an invalidation.
        dm_->reloadActivities();
        // Written straight to storage from a block between the two reloads, so the cache is not
        // told. Blocks run in the order they were queued, which places this write after the first
        // reload's read and before the second reload.
        dm_->dbQueue().run([this] { (void)db().upsert_activity(activityRow(2, std::nullopt)); });
        dm_->reloadActivities();
        settle();
        QCOMPARE(testing::idsOf(dm_->activities()), QList<QUuid>{reloadsUuid(1)});
        QVERIFY(dm_->activities()[0].channel.has_value());                    // hydrated
        // The cache keeps the activities as read, and the channel is filled in on the way to the
        // published list.
        QVERIFY(!dm_->activityQueryCache().snapshot().value->at(0).channel);  // cached raw

        // An invalidation after a reload began: the next one reads storage again.
        dm_->reloadActivities();
        dm_->dbQueue().run([this] { dm_->activityQueryCache().invalidate(); });
        dm_->reloadActivities();
        settle();
        // The reload queued before the invalidation still gets the listing with one activity. Only
        // the one queued after it finds the cache empty, reads storage and sees activity 2.
        QCOMPARE(dm_->activities().size(), 2);
    }

    void withoutStorageTheListsAreEmpty() {
        QVERIFY(db().upsert_activity(activityRow(1, std::nullopt)).has_value());
        QVERIFY(db().upsert_activity_group(groupRow(10, 0, false)).has_value());
        dm_->reloadActivities();
        dm_->reloadActivityGroups();
        settle();
        QCOMPARE(dm_->activities().size(), 1);
        QCOMPARE(dm_->activityGroups().size(), 1);

        // Only the cache of activities is emptied; the one for groups keeps its listing. Both
        // lists must still end up empty, so a missing connection to storage counts for more than a
        // filled cache.
        dm_->activityQueryCache().invalidate();
        store_->service->disconnect();
        QSignalSpy spy(dm_.get(), &DataManager::published);
        dm_->reloadActivities();
        dm_->reloadActivityGroups();
        settle();
        // An emptied list is announced like any other result, so that views do not go on showing
        // the old items.
        QCOMPARE(spy.size(), 2);
        QVERIFY(dm_->activities().isEmpty());
        QVERIFY(dm_->activityGroups().isEmpty());
        // Neither read nor written.
        QVERIFY(!dm_->activityQueryCache().snapshot().value);
        // The groups cached before the disconnect are still there: the empty result was published
        // but not written over them.
        QVERIFY(dm_->activityGroupQueryCache().snapshot().value.has_value());
    }

    // Results are published in the order the reloads were started.
    void publishOrderOfReloads() {
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow, "t1")});
        QSignalSpy spy(dm_.get(), &DataManager::published);
        dm_->reloadActivityGroups();
        dm_->reloadThreads(std::nullopt);
        dm_->reloadActivities();
        dm_->reloadTouchedMessages({reloadsUuid(1)});
        settle();
        QList<DataManager::Collection> order;
        for (const auto& args : spy) {
            order.push_back(args[0].value<DataManager::Collection>());
        }
        using C = DataManager::Collection;
        // Four reloads give five announcements, because the reload of touched messages announces
        // messages and then threads. The order holds across different collections, as all of them
        // pass through the one queue.
        QCOMPARE(order,
                 (QList<C>{C::activityGroups, C::threads, C::activities, C::messages, C::threads}));
    }

    // A manager destroyed with reloads queued publishes nothing and leaves nothing running.
    void aDestroyedManagerPublishesNothing() {
        upsert({messageRow(1, kReloadsChannelA, kReloadsNow, "t1")});
        int published = 0;
        // The receiver outlives the manager, so an announcement made during or after the
        // destruction would still be counted.
        QObject counter;
        connect(dm_.get(), &DataManager::published, &counter, [&published] { ++published; });
        dm_->reloadTouchedMessages({reloadsUuid(1)});
        dm_->reloadThreads(std::nullopt);
        dm_->reloadActivities();
        dm_.reset();
        // Gives results that may still be waiting in the event loop the chance to be delivered
        // before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(published, 0);
    }

    // Each row: the stored groups as (number, sort order, status); whether a renumbering is
    // due; the sort orders afterwards in published order (deleted groups are not published).
    void repairActivityGroupSortOrders_data() {
        QTest::addColumn<QList<int>>("orders");
        QTest::addColumn<QList<bool>>("deleted");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("distinct: unchanged")
            << QList<int>{0, 2, 5} << QList<bool>{false, false, false} << QList<int>{0, 2, 5};
        // The two groups with order 1 do not clash, since the first of them is deleted and does
        // not count. The live orders 1 and 3 stay, gap included.
        QTest::newRow("a clash with a deleted group only: unchanged")
            << QList<int>{1, 1, 3} << QList<bool>{true, false, false} << QList<int>{1, 3};
        // The live orders are 1, 1 and 4, which become 0, 1 and 2. The second live group has its
        // final value already.
        QTest::newRow("a clash: live groups renumbered in order")
            << QList<int>{1, 1, 1, 4} << QList<bool>{false, true, false, false}
            << QList<int>{0, 1, 2};
    }
    // Stores the groups, loads them into the published list and then asks for the repair. The
    // outcome is checked in the list, in the announcements, in storage and again after a fresh
    // reload, because a repair that reached only the list would be undone by the next reload.
    void repairActivityGroupSortOrders() {
        QFETCH(QList<int>, orders);
        QFETCH(QList<bool>, deleted);
        QFETCH(QList<int>, expected);
        for (int i = 0; i < orders.size(); ++i) {
            QVERIFY(db().upsert_activity_group(
                            groupRow(10 + i, orders[i], false, deleted[i] ? "deleted" : "pending"))
                        .has_value());
        }
        dm_->reloadActivityGroups();
        settle();
        // Deleted groups are stored but not listed, so the count must equal the number of false
        // entries.
        QCOMPARE(testing::idsOf(dm_->activityGroups()).size(), deleted.count(false));
        // Both recorders start after the loading reload, so they hold what the repair caused and
        // nothing else.
        PostedChanges posted({changes::activityGroupsUpdated});
        QSignalSpy spy(dm_.get(), &DataManager::published);
        dm_->repairActivityGroupSortOrders();
        settle();

        QList<int> live;
        for (int i = 0; i < orders.size(); ++i) {
            if (!deleted[i]) {
                live.push_back(orders[i]);
            }
        }
        // Whether a repair is due follows from the row itself: the live orders in storage order
        // either equal the expected ones already or they do not. If they do, neither the list nor
        // the bus may report anything.
        const bool changed = live != expected;
        QCOMPARE(spy.size(), changed ? 1 : 0);
        QCOMPARE(posted.seen.size(), changed ? 1 : 0);
        QList<int> published;
        QSet<QUuid> renumbered;
        for (const ActivityGroup& g : dm_->activityGroups()) {
            published.push_back(static_cast<int>(g.sortOrder));
            // groupRow() sets the update time to 1, so a group that shows the fixed time was
            // rewritten by the repair. The ids gathered here must be the same ones that the posted
            // change names.
            if (g.updatedAt == Instant{kReloadsNow}) {
                renumbered.insert(g.id);
            }
        }
        QCOMPARE(published, expected);
        if (changed) {
            QCOMPARE(uuidSet(posted.seen[0], QStringLiteral("touchedIds")),
                     std::optional(renumbered));
        }
        // Storage holds the same, and a later reload does not bring the old order back.
        for (const ActivityGroup& g : dm_->activityGroups()) {
            const auto row = db().get_activity_group(text(g.id));
            QVERIFY(row.has_value());
            QCOMPARE(row->sort_order, g.sortOrder);
        }
        dm_->reloadActivityGroups();
        settle();
        published.clear();
        for (const ActivityGroup& g : dm_->activityGroups()) {
            published.push_back(static_cast<int>(g.sortOrder));
        }
        QCOMPARE(published, expected);
    }

    // Covers four cases at once: activities 1 and 2 in a live automatic group, 3 in a group that
    // is not automatic, and 4 in an automatic group that was deleted earlier. Only the first two
    // may lose their group.
    void removeAutoGroupedActivityGroups() {
        const QUuid autoGroup = reloadsUuid(10);
        const QUuid ownGroup = reloadsUuid(11);
        const QUuid goneAuto = reloadsUuid(12);
        QVERIFY(db().upsert_activity_groups({groupRow(10, 0, true), groupRow(11, 1, false),
                                             groupRow(12, 2, true, "deleted")})
                    .has_value());
        QVERIFY(db().upsert_activities({activityRow(1, autoGroup), activityRow(2, autoGroup),
                                        activityRow(3, ownGroup), activityRow(4, goneAuto)})
                    .has_value());
        dm_->reloadActivityGroups();
        dm_->reloadActivities();
        settle();
        PostedChanges posted({changes::activityGroupsUpdated, changes::activitiesUpdated});

        // The published lists change within this call, so they are checked before settle(). The
        // writes to storage and the posted changes are looked at only after it.
        dm_->removeAutoGroupedActivityGroups();
        // The deleted group was never published; its activity keeps its group id.
        QCOMPARE(testing::idsOf(dm_->activityGroups()), (QList<QUuid>{ownGroup}));
        for (const Activity& a : dm_->activities()) {
            const bool wasAuto = a.id == reloadsUuid(1) || a.id == reloadsUuid(2);
            QCOMPARE(a.groupId.has_value(), !wasAuto);
            QCOMPARE(a.groupSortOrder, wasAuto ? 0 : 7);
        }
        settle();

        const auto group = db().get_activity_group(text(autoGroup));
        // The removed group keeps its row in storage, with the status deleted and the fixed time
        // as its update time.
        QVERIFY(group.has_value());
        QCOMPARE(group->status, std::string("deleted"));
        QCOMPARE(group->updated_at, kReloadsNow);
        QCOMPARE(db().get_activity_group(text(ownGroup))->status, std::string("pending"));
        for (int n : {1, 2}) {
            const auto row = db().get_activity(text(reloadsUuid(n)));
            QVERIFY(row.has_value());
            // The group id has to be cleared in storage as well as in the list, or the next reload
            // would put both activities back into the removed group.
            QVERIFY(!row->group_id);
            QCOMPARE(row->group_sort_order, std::int64_t{0});
        }
        QCOMPARE(db().get_activity(text(reloadsUuid(3)))->group_id, std::optional(text(ownGroup)));
        QCOMPARE(db().get_activity(text(reloadsUuid(4)))->group_id, std::optional(text(goneAuto)));

        // One change per collection, groups first. Each names just the items that were altered:
        // group 10, and activities 1 and 2.
        QCOMPARE(posted.seen.size(), 2);
        QCOMPARE(posted.seen[0].name, changes::activityGroupsUpdated);
        QCOMPARE(uuidSet(posted.seen[0], QStringLiteral("touchedIds")),
                 std::optional(QSet<QUuid>{autoGroup}));
        QCOMPARE(posted.seen[1].name, changes::activitiesUpdated);
        QCOMPARE(uuidSet(posted.seen[1], QStringLiteral("touchedIds")),
                 std::optional(QSet<QUuid>{reloadsUuid(1), reloadsUuid(2)}));
        QVERIFY(isUserOriginated(posted.seen[1]));

        // The caches were emptied by the write: reloads show the stored state.
        dm_->reloadActivityGroups();
        dm_->reloadActivities();
        settle();
        QCOMPARE(testing::idsOf(dm_->activityGroups()), (QList<QUuid>{ownGroup}));
        for (const Activity& a : dm_->activities()) {
            QCOMPARE(a.groupId.has_value(), a.id == reloadsUuid(3) || a.id == reloadsUuid(4));
        }
        // Nothing left to remove: nothing published.
        QSignalSpy spy(dm_.get(), &DataManager::published);
        // Group 11 is not automatic and group 12 is not published, so this second call finds
        // nothing to do and must not announce an unchanged list.
        dm_->removeAutoGroupedActivityGroups();
        QCOMPARE(spy.size(), 0);
    }

    // A group that storage does not hold: it leaves the published list, the failure is
    // logged, and only the group's removal is announced (no activity was ungrouped).
    void removingAGroupStorageLacks() {
        ActivityGroup group;
        group.id = reloadsUuid(20);
        group.name = QStringLiteral("auto");
        group.isAutoGrouped = true;
        // The group is put into the published list without being stored, so the later write finds
        // no row to mark as deleted.
        dm_->publishActivityGroups({group});
        PostedChanges posted({changes::activityGroupsUpdated, changes::activitiesUpdated});
        testing::StoreLogCapture logs;
        dm_->removeAutoGroupedActivityGroups();
        settle();
        QVERIFY(dm_->activityGroups().isEmpty());
        // The failed write does not bring the group back, and its removal is still posted. No
        // change for activities follows, because none of them was in the group.
        QCOMPARE(posted.seen.size(), 1);
        QCOMPARE(posted.seen[0].name, changes::activityGroupsUpdated);
        QCOMPARE(logs.lines().size(), 1);
        // Only the beginning is compared, so the reason given after the colon may vary.
        QVERIFY(logs.lines()[0].startsWith(
            QStringLiteral("[LocalDataService] softDelete(ActivityGroup) failed: ")));
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop that settle() needs
// without a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(DataManagerReloadsTest)
#include "data_manager_reloads_test.moc"
