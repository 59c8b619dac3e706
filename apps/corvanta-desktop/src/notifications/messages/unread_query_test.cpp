/*
 * Drives the unread read against a scratch account database in a temporary directory, and the
 * sync-state check against literal JSON texts. The database tests share one order of calls: seed
 * through the storage handle, run `startup` to its end, `settle`, then read. `unreadReadFrom`
 * turns the callback's answer into a return value, so a test can compare reads made before and
 * after it changes the database. The data-driven slots take their rows from the `_data` slot of
 * the same name.
 */
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "data/data_testutil.hpp"
#include "notifications/messages/unread_query.hpp"
#include "store/raw_database_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Runs the event loop until the callback has stored an answer, for at most 20 s. It gives failures
// back as values, so callers test `has_value()` for both outcomes.
UnreadRead unreadReadFrom(MessageRows& messages, QObject* receiver) {
    std::optional<UnreadRead> answer;
    fetchUnreadInbound(messages, receiver,
                       [&answer](UnreadRead read) { answer = std::move(read); });
    // QVERIFY leaves its function with a plain `return;`, which this function's return type does
    // not allow, so it sits in a void lambda. A timeout marks the test as failed, but control
    // still goes on to the next line.
    [&] { QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 20000)); }();
    // After a timeout the optional is empty, and the caller gets an error instead of an access to
    // a missing value.
    return answer.value_or(UnreadRead(std::unexpected(QStringLiteral("no answer"))));
}

}  // namespace

// The unread read over a real scratch account: closed is a failure, not an empty inbox; the
// channels whose first sync the core recorded as completed come with it.
class UnreadQueryTest : public QObject {
    Q_OBJECT

  private slots:
    void readsPendingUnreadWithSlugs() {
        QTemporaryDir dir;
        QObject receiver;
        testing::Account account(dir.path());
        // Read before `startup` has run, so no account database is open yet.
        const auto closed = unreadReadFrom(*account.messages, &receiver);
        QVERIFY(!closed.has_value());
        QCOMPARE(closed.error(), "The local account database is not connected.");

        // Three rows join those of `seedAccount`, one for each rule: 13 is already read and 14 is
        // archived, so both must stay out, while 15 is unread and must come back.
        account.seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            auto read = messageRow(13, kChannelA, nowSeconds() - 50);
            read.is_read = true;
            auto archived = messageRow(14, kChannelA, nowSeconds() - 40);
            archived.status = "archived";
            auto fromAnn = messageRow(15, kChannelA, nowSeconds() - 30);
            // A sender with name and address together, and an empty title, to exercise the texts
            // the snapshot derives from them.
            fromAnn.sender = "Ann Lee <ann@example.com>";
            fromAnn.title = "";
            QVERIFY(db.upsert_messages({read, archived, fromAnn}).has_value());
            // Channel B's first sync is over (as the core's sync records it); A's never ran.
            core::Channel b;
            b.id = coreId(kChannelB);
            b.connection_id = coreId(kConnection);
            b.source_id = coreId(kSource);
            b.capability = "email";
            b.name = "channel B";
            b.external_id = b.name;
            b.state =
                R"({"sync":{"strategies":{"full":{"status":"completed",)"
                R"("completedAt":"2026-12-29T08:00:00+00:00"},"changes":{"status":"in_progress"}}}})";
            b.created_at = 1;
            b.updated_at = 1;
            QVERIFY(db.upsert_channel(b).has_value());
        });
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*account.dm);

        const auto open = unreadReadFrom(*account.messages, &receiver);
        QVERIFY(open.has_value());
        QSet<QUuid> ids;
        for (const auto& s : open->unread) {
            ids.insert(s.id);
            QCOMPARE(s.providerSlug, std::optional<QString>("mail"));
        }
        // Compared as a set, so the order of the snapshots does not matter. 13 and 14 are missing
        // from it.
        QCOMPARE(ids, (QSet<QUuid>{idOf(kMessage1), idOf(kMessage2), idOf(kOldMessage), idOf(15)}));
        // The compare above leaves the test on a mismatch, so 15 is known to be present and the
        // iterator can be dereferenced.
        const auto ann = std::find_if(open->unread.begin(), open->unread.end(),
                                      [](const UnreadSnapshot& s) { return s.id == idOf(15); });
        // The display name is cut from the sender text, while `senderEmail` carries that text
        // whole.
        QCOMPARE(ann->senderDisplay, "Ann Lee");
        QCOMPARE(ann->senderEmail, std::optional<QString>("Ann Lee <ann@example.com>"));
        QCOMPARE(ann->title, "New message");
        QCOMPARE(ann->channelId, std::optional<QUuid>(idOf(kChannelA)));
        QCOMPARE(open->caughtUpChannels, QSet<QUuid>{idOf(kChannelB)});
    }

    // A channel's first sync is over once its state records a completed strategy, whichever
    // side wrote the dates.
    void syncStateCompletion_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("completed");
        // A null QString stands for an absent state; the test slot turns it into `nullopt`.
        QTest::newRow("no state") << QString() << false;
        // Text that does not parse gives an empty document, so the lookup finds no strategies and
        // the answer is false.
        QTest::newRow("not JSON") << "{" << false;
        QTest::newRow("no strategy yet") << R"({"sync": {"strategies": {}}})" << false;
        QTest::newRow("first sync running")
            << R"({"sync": {"strategies": {"full": {"status": "in_progress",)"
               R"( "startedAt": "2026-12-29T08:00:00+00:00"}}}})"
            << false;
        QTest::newRow("first sync failed")
            << R"({"sync": {"strategies": {"full": {"status": "failed"}}}})" << false;
        QTest::newRow("done, dates as the core writes them")
            << R"({"sync": {"strategies": {"full": {"status": "completed",)"
               R"( "completedAt": "2026-12-29T08:00:00+00:00"},)"
               R"( "changes": {"status": "in_progress"}}}})"
            << true;
        // `completedAt` is a number here and a text in the row before. Both give true, since the
        // dates are not looked at.
        QTest::newRow("done, dates as the channel model writes them")
            << R"({"sync": {"strategies": {"full": {"status": "completed", "completedAt": 1.5}}}})"
            << true;
        // One completed strategy is enough: "changes" makes this true although "full" is still
        // pending.
        QTest::newRow("a refresh done, the first sync to run again")
            << R"({"sync": {"strategies": {"full": {"status": "pending"},)"
               R"( "changes": {"status": "completed"}}}})"
            << true;
    }
    void syncStateCompletion() {
        QFETCH(QString, state);
        QFETCH(bool, completed);
        const std::optional<std::string> text =
            state.isNull() ? std::nullopt : std::optional(state.toStdString());
        QCOMPARE(syncStateRecordsCompletion(text), completed);
    }

    // A failed read of the sources, the connections or the channels fails the read too:
    // answered, every message would pass for one of no source.
    void failedSourceListsFailTheRead_data() {
        QTest::addColumn<QString>("table");
        // Each name serves as the row's tag and as the table whose column is renamed.
        for (const char* table : {"source", "connection", "channel"}) {
            QTest::newRow(table) << QString::fromLatin1(table);
        }
    }
    void failedSourceListsFailTheRead() {
        QFETCH(QString, table);
        QTemporaryDir dir;
        QObject receiver;
        testing::Account account(dir.path());
        account.seed([](const corvanta_core::StorageHandle& db) { seedAccount(db); });
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*account.dm);
        // The same read succeeds first, so the failure below comes from the rename and not from
        // the seed or the startup.
        QVERIFY(unreadReadFrom(*account.messages, &receiver).has_value());

        // A second connection to the same database file, opened while the account stays open.
        // Renaming the column keeps the rows but breaks statements that ask for `name`.
        RawDatabase raw(account.databasePath(), RawDatabase::Extension::none);
        QVERIFY(raw.isOpen());
        QVERIFY2(raw.exec("ALTER TABLE " + table + " RENAME COLUMN name TO name_away"),
                 qPrintable(raw.lastError()));
        const auto failed = unreadReadFrom(*account.messages, &receiver);
        QVERIFY(!failed.has_value());
        // The error has to mention the column. The "no answer" text of a timeout does not contain
        // "name", so it cannot pass for the expected failure.
        QVERIFY2(failed.error().contains("name"), qPrintable(failed.error()));
    }
};

QTEST_GUILESS_MAIN(UnreadQueryTest)
#include "unread_query_test.moc"
