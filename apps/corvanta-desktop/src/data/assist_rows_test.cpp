/*
 * Tests the assist rows, and the contact cross-links beside them, against a seeded account that is
 * opened afresh for each test. Each test seeds its rows before the account starts, makes its calls
 * through the account's members and waits for their futures before comparing. The account switches
 * are made by reconnecting the store in a block on the database queue, so that their order against
 * other blocks is known.
 */
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

constexpr const char* kAssistNamespace = "assist.dismissal";

// Only the id, source key and status vary, since the tests turn on how the key is split and which
// status is stored.
corvanta_core::AssistSuggestion assistCommitment(const char* id, const std::string& sourceKey,
                                                 const char* status) {
    corvanta_core::AssistSuggestion s;
    s.id = id;
    s.kind = "commitment";
    s.source_key = sourceKey;
    s.title = "Send the deck";
    s.created_at = 1;
    s.status = status;
    return s;
}

corvanta_core::Activity assistLinkedTask(int id, const char* status, const char* type) {
    corvanta_core::Activity a;
    a.id = coreId(id);
    a.title = "Follow up";
    a.type = type;
    a.status = status;
    a.created_at = 1;
    a.updated_at = 1;
    return a;
}

// Ties an activity to a message; queryCommitmentSource follows these links from the conversation
// back to its tasks.
corvanta_core::ActivityResource assistMessageResource(int id, int activity, int message) {
    corvanta_core::ActivityResource r;
    r.id = coreId(id);
    r.activity_id = coreId(activity);
    r.resource_type = "message";
    r.resource_id = coreId(message);
    r.created_at = 1;
    r.updated_at = 1;
    return r;
}

}  // namespace

class AssistRowsTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    testing::Account& started(
        const std::function<void(const corvanta_core::StorageHandle&)>& more = {}) {
        // The extra rows are seeded after the common ones and before the account starts, so they
        // are in the database by the first query.
        account_->seed([&more](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            if (more) {
                more(db);
            }
        });
        startAccount();
        return *account_;
    }

    AccountFence currentFence() {
        // The capture runs on the database queue, after the blocks already queued there, and
        // runSync brings the fence back to this thread.
        return account_->dm->dbQueue().runSync(
            [s = account_->service] { return AccountFence::capture(s.get()); });
    }

  private slots:
    // Qt Test calls init and cleanup around each test function, and around each data row of one,
    // so no rows carry over.
    void init() { openAccount(); }
    void cleanup() { closeAccount(); }

    // One preference per key, the later write kept; a delete leaves its tombstone in the list;
    // a value that is no JSON is refused by the core and only logged.
    void syncedPreferences() {
        testing::Account& a = started();
        const QString ns = QString::fromLatin1(kAssistNamespace);
        testing::awaited(
            a.assist->saveSyncedPreference(ns, QStringLiteral("card-1"), QStringLiteral("1")));
        testing::awaited(
            a.assist->saveSyncedPreference(ns, QStringLiteral("card-1"), QStringLiteral("2")));
        testing::awaited(a.assist->saveSyncedPreference(ns, QStringLiteral("card-2"),
                                                        QStringLiteral("not json")));
        auto prefs = testing::awaited(a.assist->querySyncedPreferences(ns));
        // One row proves two things: the second save of card-1 replaced the first, and the refused
        // card-2 left nothing behind.
        QCOMPARE(prefs.size(), 1);
        QCOMPARE(prefs.front().value, "2");

        testing::awaited(a.assist->deleteSyncedPreference(ns, QStringLiteral("card-1")));
        prefs = testing::awaited(a.assist->querySyncedPreferences(ns));
        // The count stays at 1 after the delete because the row is kept with its status changed,
        // and the query does not filter by status.
        QCOMPARE(prefs.size(), 1);
        QCOMPARE(prefs.front().status, "deleted");
    }

    // Work begun for one account answers empty and writes nothing once another is open; a
    // write given no account keeps to the open the manager was told of, while a read given none
    // still answers from the open database.
    void expectedAccountFencesAnotherAccount() {
        testing::Account& a = started();
        const QString ns = QString::fromLatin1(kAssistNamespace);
        testing::awaited(
            a.assist->saveSyncedPreference(ns, QStringLiteral("card-1"), QStringLiteral("1")));
        // Must be taken before the reconnect below, as it stands for work begun under the earlier
        // open.
        const AccountFence stale = currentFence();
        // The store is reconnected behind the manager's back, so the manager's own fence still
        // names the earlier open. card-1 is still found afterwards, so even a new open of the same
        // data counts as another account.
        a.dm->dbQueue().runSync([s = a.service] {
            s->disconnect();
            s->connect(kUser);
        });
        QVERIFY(testing::awaited(a.assist->querySyncedPreferences(ns, stale)).isEmpty());
        QVERIFY(testing::awaited(a.assist->queryAssistCards({}, stale)).isEmpty());
        testing::awaited(a.assist->saveSyncedPreference(ns, QStringLiteral("card-9"),
                                                        QStringLiteral("1"), stale));
        // No account is expected here, so the write is measured against the manager's fence, which
        // is out of date by now, and is dropped. The delete after it meets the same check.
        testing::awaited(
            a.assist->saveSyncedPreference(ns, QStringLiteral("card-8"), QStringLiteral("1")));
        testing::awaited(a.assist->deleteSyncedPreference(ns, QStringLiteral("card-1")));
        const auto prefs = testing::awaited(a.assist->querySyncedPreferences(ns));
        // Only card-1 is left and still active: neither card-9 nor card-8 was written, and the
        // delete did not take effect.
        QCOMPARE(prefs.size(), 1);
        QCOMPARE(prefs.front().key, "card-1");
        QCOMPARE(prefs.front().status, "active");
        // A fence taken after the reconnect is admitted, so the empty answers above came from the
        // stale fence and not from a broken store.
        QCOMPARE(testing::awaited(a.assist->querySyncedPreferences(ns, currentFence())).size(), 1);
    }

    // Qt Test runs commitmentSources once for each row here. The two rows that are found differ in
    // suffix and in status, which shows that neither an open status nor a certain suffix is
    // needed.
    void commitmentSources_data() {
        QTest::addColumn<QString>("suggestion");
        QTest::addColumn<bool>("found");
        QTest::newRow("identifier and suffix") << QStringLiteral("s-open") << true;
        QTest::newRow("already resolved") << QStringLiteral("s-done") << true;
        // Cutting at the last colon leaves the id followed by ":a", which does not parse as a
        // UUID.
        QTest::newRow("suffix with a colon") << QStringLiteral("s-colons") << false;
        // The last colon is at position 0, so there is no id in front of it to read.
        QTest::newRow("starts with a colon") << QStringLiteral("s-leading") << false;
        QTest::newRow("unknown") << QStringLiteral("s-none") << false;
    }
    // The conversation of the promise, its priority and the open task tracking it; the key is
    // read up to its last colon only.
    void commitmentSources() {
        QFETCH(QString, suggestion);
        QFETCH(bool, found);
        testing::Account& a = started([](const corvanta_core::StorageHandle& db) {
            // The suggestions name kMessage1, while the high priority is set on kMessage2 in the
            // same thread, so the check below relies on the whole conversation being looked at.
            auto urgent = messageRow(kMessage2, kChannelA, nowSeconds() - 100);
            urgent.thread_id = "t10";
            urgent.priority = "high";
            QVERIFY(db.upsert_messages({urgent}).has_value());
            const std::string id = coreId(kMessage1);
            for (const auto& s : {assistCommitment("s-open", id + ":commitment", "open"),
                                  assistCommitment("s-done", id + ":x", "done"),
                                  assistCommitment("s-colons", id + ":a:b", "open"),
                                  assistCommitment("s-leading", ":" + id, "open")}) {
                QVERIFY(db.insert_assist_suggestion(s).has_value());
            }
            // Of the three linked activities, 60 is a task but completed, 61 is ready but an
            // event, and 62 is both a task and open, so only 62 may be returned.
            QVERIFY(db.upsert_activity(assistLinkedTask(60, "completed", "task")).has_value());
            QVERIFY(db.upsert_activity(assistLinkedTask(61, "ready", "event")).has_value());
            QVERIFY(db.upsert_activity(assistLinkedTask(62, "ready", "task")).has_value());
            for (const auto& r : {assistMessageResource(70, 60, kMessage1),
                                  assistMessageResource(71, 61, kMessage2),
                                  assistMessageResource(72, 62, kMessage2)}) {
                QVERIFY(db.upsert_activity_resource(r).has_value());
            }
        });
        const auto source = testing::awaited(a.assist->queryCommitmentSource(suggestion));
        QCOMPARE(source.has_value(), found);
        // The rows that expect no source stop here, because the checks below read through the
        // optional.
        if (!found) {
            return;
        }
        QCOMPARE(source->thread.conversationExternalId, QStringLiteral("t10"));
        QCOMPARE(source->thread.messages.size(), 2);
        QCOMPARE(source->thread.loadState, MessageThread::LoadState::complete);
        QVERIFY(source->isHighPriority);
        QVERIFY(source->existingOpenTask);
        QCOMPARE(source->existingOpenTask->id, idOf(62));
        // The channel is filled in by the lookup, so its presence shows that the messages were
        // hydrated.
        QVERIFY(source->thread.messages.front().channel.has_value());
    }

    // An answer to a suggestion goes to the account open when it was given.
    void suggestionStatus() {
        testing::Account& a = started([](const corvanta_core::StorageHandle& db) {
            QVERIFY(
                db.insert_assist_suggestion(assistCommitment("s-1", "k:1", "open")).has_value());
        });
        // The answer is found by the suggestion's id alone; the source key "k:1" names no message
        // and is not looked at.
        testing::awaited(
            a.assist->setAssistSuggestionStatus(QStringLiteral("s-1"), QStringLiteral("done")));
        a.write([](const corvanta_core::StorageHandle& db) {
            QCOMPARE(db.list_assist_suggestions("done")->size(), 1u);
        });
    }

    // Cross-links ask nothing for no identities or no rows, and give the messages of an
    // identity otherwise.
    void contactCrossLinks() {
        testing::Account& a = started([](const corvanta_core::StorageHandle& db) {
            auto m = messageRow(kMessage1, kChannelA, nowSeconds() - 100);
            // The sender holds a display name and an address, while the queries below ask for the
            // bare address.
            m.sender = "Ann <ann@x.org>";
            QVERIFY(db.upsert_messages({m}).has_value());
        });
        QCOMPARE(testing::awaited(a.contacts->queryContactCrossLinks({}, 6)).messages.size(), 0);
        QCOMPARE(
            testing::awaited(a.contacts->queryContactCrossLinks({QStringLiteral("ann@x.org")}, 0))
                .messages.size(),
            0);
        // The same identity as above with room for 200 rows gives the one message, so the empty
        // answer before it came from the limit of 0.
        const auto links = testing::awaited(
            a.contacts->queryContactCrossLinks({QStringLiteral("ann@x.org")}, 200));
        QCOMPARE(links.messages.size(), 1);
        QCOMPARE(links.messages.front().id, idOf(kMessage1));
        QVERIFY(links.messages.front().channel.has_value());

        // The account switches after the reads and before the answer reaches this thread. A
        // read that finished before the query returned was answered on this thread already,
        // before any switch, so that try shows nothing and another is made.
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto late = a.contacts->queryContactCrossLinks({QStringLiteral("ann@x.org")}, 6);
            // This must be read before the switch: once the query has finished on its own, its
            // answer was given under the old account and says nothing about a late one.
            const bool answeredAlready = late.isFinished();
            // Waits until the query's block and then the reconnect have run. This thread has not
            // gone back to its event loop meanwhile, so the answer is still on its way when the
            // account changes.
            a.dm->dbQueue().runSync([s = a.service] {
                s->disconnect();
                s->connect(kUser);
            });
            if (!answeredAlready) {
                // The message was there to be read, so an empty answer means the result was
                // dropped on arrival because of the switch.
                QCOMPARE(testing::awaited(late).messages.size(), 0);
                return;
            }
        }
        // Twenty tries without a late answer prove nothing either way, so the test is skipped
        // rather than passed or failed.
        QSKIP("every query was answered before the account could switch");
    }
};

// Runs the tests with a core application and no GUI; its event loop is what brings the queue's
// answers back to this thread.
QTEST_GUILESS_MAIN(AssistRowsTest)
#include "assist_rows_test.moc"
