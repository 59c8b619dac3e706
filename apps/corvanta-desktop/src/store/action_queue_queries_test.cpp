/*
 * Checks how the local data service reads and changes the action queue, against a real database
 * file made new for each test. A test usually seeds rows straight through the core storage handle,
 * calls the service, then reads the rows back through the same handle, so the service's own reads
 * are not trusted to prove its writes. Time comes from a settable clock that the service is given
 * as a callback, which makes limits such as "due now" or "5 s ahead" exact. Some tests damage the
 * database through a second raw connection and compare the captured log lines. The outcomes told
 * apart are no database (empty answers, no log), a failing store (empty answers, mostly with one
 * log line) and a call that matches no row.
 */
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/provider_sync_sources.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;

// The payload test carries this type in a data column, which addColumn and QFETCH handle through
// Qt's meta-type system. The macro has to stand outside any namespace, hence its place above the
// anonymous one.
Q_DECLARE_METATYPE(std::optional<std::string>)
namespace core = corvanta_core;

namespace {

const QUuid kUser = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
// The hex letters make letter case matter: rows are expected to hold this id in lower case, while
// the log line for a refused payload is expected to show it in upper case.
const QUuid kAction = *parseUuid(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
const QUuid kEntity = *parseUuid(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid kChannel = *parseUuid(QStringLiteral("a0a0a0a0-0000-4000-8000-000000000001"));
const QUuid kConnection = *parseUuid(QStringLiteral("c0c0c0c0-0000-4000-8000-000000000001"));
// Seconds, as a double. The fractions added to it in this file (0.25, 0.5, 1.25, 3.5) are exact in
// binary at this size, so times can be compared with plain equality after a trip through the
// database.
constexpr double kNow = 1'800'000'000.0;
constexpr double kDay = 86'400.0;

// Both timestamps lie 100 s before kNow, so a changed updated_at shows that a call wrote the row.
// The lane, retries and scheduled time keep the struct's defaults; tests that need another lane
// set queue themselves, and the default one must count as user work.
core::ActionQueueEntry row(const std::string& id, const std::string& type = "archive",
                           const std::string& status = "queued",
                           const std::string& entity = "message") {
    core::ActionQueueEntry e;
    e.id = id;
    e.action_type = type;
    e.entity_type = entity;
    e.status = status;
    e.created_at = kNow - 100;
    e.updated_at = kNow - 100;
    return e;
}

// The channel, connection and payload hold recognisable old values, so an edit test can tell
// replaced fields from untouched ones. With zero retries and status "queued" the entry counts as
// unattempted until a test changes that.
core::ActionQueueEntry scheduledSend(const std::string& id, double at) {
    auto e = row(id, "send");
    e.channel_id = "old-channel";
    e.connection_id = "old-connection";
    e.payload = R"({"subject":"old"})";
    e.scheduled_for = at;
    return e;
}

// Keeps the list's order, so comparing the result checks the sorting as well as the membership.
QStringList idsOf(const QList<core::ActionQueueEntry>& entries) {
    QStringList ids;
    for (const auto& e : entries) {
        ids.push_back(QString::fromStdString(e.id));
    }
    return ids;
}

AnyMap payloadOf(const QString& subject) {
    return AnyMap{{QStringLiteral("subject"), AnyCodable(QJsonValue(subject))}};
}

}  // namespace

// Qt Test runs each private slot as a test, with init before and cleanup after it, and once per
// row where a slot of the same name ending in _data supplies rows. The helpers above the slots
// section are therefore not run as tests. One object serves the whole run, so whatever init does
// not reset carries over to the next test.
class ActionQueueQueriesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Atomic because the race test has two threads inside the service, and both may ask for the
    // time. It is declared before service_, so it outlives the service whose clock callback reads
    // it.
    std::atomic<double> now_{kNow};
    std::unique_ptr<LocalDataService> service_;

    // Dereferences the handle without a check, so it may be used only while the service is
    // connected; the test that disconnects stays away from put and stored for that reason.
    const core::StorageHandle& db() { return *service_->core(); }

    // An upsert: putting an id again replaces the row, which several tests use to restore or alter
    // an entry. A failed QVERIFY2 returns from this helper only; the failure is recorded, but the
    // calling test runs on.
    void put(const core::ActionQueueEntry& e) {
        auto done = db().upsert_action_queue_entry(e);
        QVERIFY2(done.has_value(), done ? "" : done.error().display().c_str());
    }
    void put(std::initializer_list<core::ActionQueueEntry> entries) {
        for (const auto& e : entries) {
            put(e);
        }
    }
    // A missing row and a failed read both give nullopt, so "not stored" is only meaningful while
    // the table itself can be read.
    std::optional<core::ActionQueueEntry> stored(const std::string& id) {
        auto found = db().find_action_queue_entry(id);
        return found ? *found : std::nullopt;
    }

    // Runs SQL on the account database through a connection of its own (to break the store).
    bool sql(const char* statement) {
        testing::RawDatabase raw(service_->databasePath(kUser),
                                 testing::RawDatabase::Extension::none);
        return raw.exec(QString::fromUtf8(statement));
    }

  private slots:
    // A fresh account database for every test.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Earlier tests move the clock forward, and the fixture object is shared, so it has to be
        // set back here.
        now_ = kNow;
        LocalDataService::Options o;
        // The temporary directory starts out empty and nothing here creates Data, so connecting
        // has to work from a path that does not exist yet.
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        // The callback reads now_ on each call instead of copying it, so a test shifts the
        // service's time by simply assigning to now_.
        o.now = [this] { return now_.load(); };
        service_ = std::make_unique<LocalDataService>(std::move(o));
        service_->connect(kUser);
        QVERIFY(service_->isConnected());
    }
    void cleanup() {
        // The service goes first so that it has let go of the database before QTemporaryDir
        // deletes the tree; some platforms refuse to remove files that are still open.
        service_.reset();
        dir_.reset();
    }

    void withoutADatabaseEveryAnswerIsEmpty() {
        // Being disconnected is an ordinary state and not an error: the calls below give their
        // empty answers and the log stays blank. The test with the dropped table covers the
        // opposite case, where similar answers come with a log line.
        service_->disconnect();
        testing::StoreLogCapture logs;
        LocalDataService& s = *service_;
        QVERIFY(!s.insertAction(Action{}));
        QVERIFY(s.failedUserActions().isEmpty());
        QVERIFY(s.completedSendReceipts().isEmpty());
        QVERIFY(s.outboxScheduledSends().isEmpty());
        QVERIFY(s.pendingCalendarDeletionChannelIds().isEmpty());
        QCOMPARE(s.pendingUserActionCount(), qint64(0));
        QVERIFY(!s.nextScheduledActionDate());
        // The answer is "unavailable" and not "absent", so a caller cannot take a closed database
        // as proof that the action has left the queue.
        QCOMPARE(s.lookupAction(kAction), DurableActionQueueLookup::unavailable());
        QVERIFY(!s.cancelScheduledSend(QStringLiteral("x")));
        QVERIFY(!s.cancelActionIfUnattempted(kAction));
        QVERIFY(!s.sendScheduledNow(QStringLiteral("x")));
        QVERIFY(!s.updateScheduledSend(QStringLiteral("x"), kChannel, kConnection, {},
                                       Instant{kNow + 3600}));
        QVERIFY(!s.retryFailedUserAction(QStringLiteral("x")));
        QCOMPARE(s.retryFailedUserActions(), 0);
        s.discardFailedUserAction(QStringLiteral("x"));
        QCOMPARE(s.discardFailedUserActions(), 0);
        s.resetProcessingActions();
        QCOMPARE(s.cleanupOldFailedActions(30), 0);
        QCOMPARE(s.providerSyncChannelCount(), qint64(0));
        QVERIFY(!s.ensureBackgroundAction(Action{}));
        QVERIFY(
            !s.requestSyncChannel(kChannel, kConnection, QStringLiteral("email"), std::nullopt));
        QVERIFY(!s.actionLastError(kAction));
        s.repairPendingSweepThreads();
        QVERIFY(s.listAiModels().isEmpty());
        QVERIFY(logs.lines().isEmpty());
    }

    // A job for the wrong lane, a sweep repair over a broken journal and a catalogue that
    // cannot be read: one line each.
    void failedMaintenanceCallsAreLogged() {
        // Five service calls yield three lines. The first repair runs on an intact journal and the
        // first listing on an existing table, and both stay silent; only the refused job, the
        // repair after its table is dropped and the listing after its table is dropped are logged,
        // in that order.
        testing::StoreLogCapture logs;
        service_->repairPendingSweepThreads();
        Action job;
        job.id = kAction;
        job.actionType = ActionType::enrichActivity;
        job.entityType = QStringLiteral("activity");
        job.queue = QStringLiteral("provider");
        QVERIFY(!service_->ensureBackgroundAction(job));
        QVERIFY(sql("DROP TABLE sweep_journal"));
        service_->repairPendingSweepThreads();
        QVERIFY(service_->listAiModels().isEmpty());
        QVERIFY(sql("DROP TABLE ai_model"));
        QVERIFY(service_->listAiModels().isEmpty());
        const QStringList lines = logs.lines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(
            QStringLiteral("[LocalDataService] ensureBackgroundAction failed: ")));
        QVERIFY(lines[1].startsWith(
            QStringLiteral("[LocalDataService] pending sweep thread repair failed: ")));
        QVERIFY(lines[2].startsWith(QStringLiteral("[LocalDataService] listAiModels failed: ")));
    }

    void anInsertedActionBecomesOneRow() {
        Action a;
        a.id = kAction;
        a.actionType = ActionType::modifyLabels;
        a.entityType = QStringLiteral("message");
        a.entityId = kEntity;
        a.channelId = kChannel;
        a.connectionId = kConnection;
        // The payload mixes a list and a number, so the stored text shows that both keep their
        // JSON types: 2 is written as a bare number and not as a string.
        a.payload = AnyMap{{QStringLiteral("add"), AnyCodable(QJsonArray{"INBOX"})},
                           {QStringLiteral("n"), AnyCodable(QJsonValue(2))}};
        a.status = ActionStatus::queued;
        a.retries = 1;
        a.maxRetries = 5;
        a.scheduledFor = Instant{kNow + 30.5};
        a.createdAt = Instant{kNow - 1.25};
        a.updatedAt = Instant{kNow};
        a.queue = QStringLiteral("provider");
        QVERIFY(service_->insertAction(a));

        // The whole entry is compared, so the fields left unset here, such as last_error and
        // error_class, are checked too: the insert must leave them at their defaults. The ids are
        // in lower case although kAction was parsed from upper case.
        core::ActionQueueEntry expected;
        expected.id = "abcdef01-2345-4678-9abc-def012345678";
        expected.action_type = "modify_labels";
        expected.entity_type = "message";
        expected.entity_id = "11111111-2222-4333-8444-555555555555";
        expected.channel_id = "a0a0a0a0-0000-4000-8000-000000000001";
        expected.connection_id = "c0c0c0c0-0000-4000-8000-000000000001";
        expected.payload = R"({"add":["INBOX"],"n":2})";
        expected.status = "queued";
        expected.retries = 1;
        expected.max_retries = 5;
        expected.scheduled_for = kNow + 30.5;
        expected.created_at = kNow - 1.25;
        expected.updated_at = kNow;
        expected.queue = "provider";
        QCOMPARE(stored(expected.id), std::optional<core::ActionQueueEntry>(expected));
    }

    // An empty payload is the empty object; one that JSON cannot hold is refused, never
    // written as "{}" (a send would lose its recipients).
    void aPayloadIsWrittenAsJsonOrRefused_data() {
        QTest::addColumn<AnyMap>("payload");
        // The expected JSON text; nullopt means that the conversion must refuse the payload.
        QTest::addColumn<std::optional<std::string>>("stored");
        const auto one = [](const QJsonValue& v) {
            return AnyMap{{QStringLiteral("k"), AnyCodable(v)}};
        };
        QTest::newRow("empty") << AnyMap{} << std::optional<std::string>("{}");
        QTest::newRow("nested") << one(QJsonObject{{"a", QJsonArray{1, true, QJsonValue()}}})
                                << std::optional<std::string>(R"({"k":{"a":[1,true,null]}})");
        // JSON has no notation for NaN, and Qt's own writer would turn it into null without an
        // error, so the conversion has to catch it before writing.
        QTest::newRow("not a number") << one(std::nan("")) << std::optional<std::string>();
        // The bad number sits inside a list, so looking only at the top-level values would miss
        // it.
        QTest::newRow("infinite in a list")
            << one(QJsonArray{1, std::numeric_limits<double>::infinity()})
            << std::optional<std::string>();
    }
    void aPayloadIsWrittenAsJsonOrRefused() {
        QFETCH(AnyMap, payload);
        // Inside this test the name means the expected text and hides the fixture's stored()
        // helper.
        QFETCH(std::optional<std::string>, stored);
        Action a;
        a.id = kAction;
        a.payload = payload;
        // Calls the conversion directly, so this test touches no row; the next one shows that the
        // service's inserts respect the refusal.
        const auto entry = Conversions::coreActionQueueEntry(a);
        QCOMPARE(entry.has_value(), stored.has_value());
        if (entry) {
            QCOMPARE(entry->payload, *stored);
            QVERIFY(!entry->last_error && !entry->error_class);
            // Ids and times that the action does not have must stay unset. An all-zero UUID or a
            // time of 0 in their place would look like a real value to the queries.
            QVERIFY(!entry->entity_id && !entry->channel_id && !entry->scheduled_for);
        }
    }

    void anActionWhosePayloadCannotBeWrittenIsNotStored() {
        Action a;
        a.id = kAction;
        a.actionType = ActionType::send;
        a.entityType = QStringLiteral("message");
        a.payload = AnyMap{{QStringLiteral("recipients"), AnyCodable(QJsonArray{"a@example.com"})},
                           {QStringLiteral("weight"), AnyCodable(QJsonValue(std::nan("")))}};
        // The single and the bulk insert must both refuse, leave the queue empty and log the same
        // reason under their own operation name. The message gives the action's type and id but
        // none of the payload, so the recipient address does not reach the log.
        testing::StoreLogCapture logs;
        QVERIFY(!service_->insertAction(a));
        QVERIFY(!service_->insertActions({a}));
        QVERIFY(db().list_action_queue({})->empty());
        const QString line = QStringLiteral(
            " failed: the payload of the send action ABCDEF01-2345-4678-9ABC-DEF012345678 cannot "
            "be written as JSON");
        QCOMPARE(logs.lines(),
                 (QStringList{QStringLiteral("[LocalDataService] insertAction") + line,
                              QStringLiteral("[LocalDataService] insertActions") + line}));
    }

    void listsKeepTheirEntriesInTheirOrder() {
        // The thirteen rows are put in together, so each list also has to pass over the rows meant
        // for the others. The failed list leaves out f-sync (channel work) and f-job (background
        // lane); the receipts leave out r-archive because it is not a send.
        auto failedOld = row("f-old", "archive", "failed");
        failedOld.updated_at = kNow - 50;
        auto failedNew = row("f-new", "trash", "failed");
        failedNew.updated_at = kNow - 10;
        auto failedTie = row("f-tie", "send", "failed");
        failedTie.updated_at = kNow - 10;
        auto failedSync = row("f-sync", "sync_channel", "failed", "channel");
        auto failedJob = row("f-job", "enrich_activity", "failed", "activity");
        failedJob.queue = "background";
        auto receiptOld = row("r-old", "send", "completed");
        receiptOld.updated_at = kNow - 40;
        auto receiptNew = row("r-new", "send", "completed");
        receiptNew.updated_at = kNow - 20;
        auto doneArchive = row("r-archive", "archive", "completed");
        auto late = scheduledSend("s-late", kNow + 600);
        auto early = scheduledSend("s-early", kNow + 60);
        auto overdue = scheduledSend("s-overdue", kNow - 5);
        auto tried = scheduledSend("s-tried", kNow + 30);
        // One attempt is enough to drop a send from the outbox list, although it is still queued
        // with a time ahead. s-now is missing there for another reason: it has no scheduled time.
        // The other three come earliest first, at -5, +60 and +600 s.
        tried.retries = 1;
        auto unscheduled = row("s-now", "send");
        put({failedOld, failedNew, failedTie, failedSync, failedJob, receiptOld, receiptNew,
             doneArchive, late, early, overdue, tried, unscheduled});

        // Equal update times keep the store's order (by id: "f-new" before "f-tie").
        QCOMPARE(idsOf(service_->failedUserActions()), (QStringList{"f-new", "f-tie", "f-old"}));
        QCOMPARE(idsOf(service_->completedSendReceipts()), (QStringList{"r-new", "r-old"}));
        // A send past its time that no processor has claimed yet is still listed.
        QCOMPARE(idsOf(service_->outboxScheduledSends()),
                 (QStringList{"s-overdue", "s-early", "s-late"}));
    }

    void pendingCalendarDeletionsByChannel() {
        // Only queued and processing deletions in the provider lane count. Of the eight rows two
        // remain: failed and completed ones are over, "calendar-7" is no UUID, one row has no
        // channel, one sits in the background lane and one creates a calendar.
        const auto deletion = [](const std::string& id, const std::string& status,
                                 std::optional<std::string> channel) {
            auto e = row(id, "delete_calendar", status, "calendar");
            e.channel_id = std::move(channel);
            return e;
        };
        auto otherLane = deletion("d-bg", "queued", "b0b0b0b0-0000-4000-8000-000000000002");
        otherLane.queue = "background";
        auto creation = deletion("c", "queued", "c1c1c1c1-0000-4000-8000-000000000003");
        creation.action_type = "create_calendar";
        put({deletion("d-queued", "queued", uuidLower(kChannel).toStdString()),
             deletion("d-running", "processing", "D2D2D2D2-0000-4000-8000-000000000004"),
             deletion("d-failed", "failed", "e3e3e3e3-0000-4000-8000-000000000005"),
             deletion("d-done", "completed", "f4f4f4f4-0000-4000-8000-000000000006"),
             deletion("d-bad", "queued", "calendar-7"), deletion("d-none", "queued", std::nullopt),
             otherLane, creation});
        QCOMPARE(service_->pendingCalendarDeletionChannelIds(),
                 (QSet<QUuid>{kChannel,
                              *parseUuid(QStringLiteral("d2d2d2d2-0000-4000-8000-000000000004"))}));
    }

    void pendingWorkLeavesOutChannelWork() {
        // The four that count are m1, m2, m-due-now and m-running. An entry scheduled for exactly
        // the current time is already due, one 60 s ahead is not, and channel syncs, background
        // jobs and failed entries are left out.
        auto future = row("m-future");
        future.scheduled_for = kNow + 60;
        auto dueNow = row("m-due-now");
        dueNow.scheduled_for = kNow;
        auto job = row("job", "enrich_activity", "queued", "activity");
        job.queue = "background";
        put({row("m1"), row("m2"), dueNow, row("m-running", "archive", "processing"),
             row("ch-queued", "sync_channel", "queued", "channel"),
             row("ch-running", "sync_channel", "processing", "channel"), future, job,
             row("m-failed", "archive", "failed")});
        QCOMPARE(service_->pendingUserActionCount(), qint64(4));
    }

    // Provider syncs count once per connection (else channel, else entry); work that is not a
    // due or running channel sync of the provider lane never counts.
    void providerSyncSourcesCountEachConnectionOnce() {
        const auto sync = [](const std::string& id, const std::string& status) {
            return row(id, "sync_channel", status, "channel");
        };
        auto queued = sync("a-queued", "queued");
        queued.connection_id = "conn-a";
        queued.channel_id = "chan-1";
        // Shares the connection of a-queued but names another channel, so the two count as one
        // source; counting by channel would give 2 in the first check below.
        auto running = sync("a-running", "processing");
        running.connection_id = "conn-a";
        running.channel_id = "chan-2";
        auto byChannel = sync("by-channel", "queued");
        byChannel.channel_id = "chan-3";
        auto byId = sync("by-id", "processing");
        auto future = sync("future", "queued");
        future.connection_id = "conn-b";
        future.scheduled_for = kNow + 60;
        auto otherType = row("other-type", "refresh_channel", "queued", "channel");
        otherType.connection_id = "conn-c";
        auto otherEntity = row("other-entity", "sync_channel", "queued", "message");
        otherEntity.connection_id = "conn-d";
        auto otherLane = sync("other-lane", "queued");
        otherLane.connection_id = "conn-e";
        otherLane.queue = "background";
        auto failed = sync("failed", "failed");
        failed.connection_id = "conn-f";
        // A null handle is accepted and counts as no sources, the same answer as an empty queue
        // gives.
        QCOMPARE(providerSyncSourceCount(nullptr, kNow), qint64(0));
        QCOMPARE(providerSyncSourceCount(service_->core().get(), kNow), qint64(0));
        put({queued, running, future, otherType, otherEntity, otherLane, failed});
        QCOMPARE(providerSyncSourceCount(service_->core().get(), kNow), qint64(1));
        // by-channel has no connection and counts through its channel, by-id has neither and
        // counts through its own id, so the total goes from 1 to 3.
        put({byChannel, byId});
        QCOMPARE(providerSyncSourceCount(service_->core().get(), kNow), qint64(3));
    }

    void theNextWakeUpIsTheEarliestFutureTime() {
        // Only queued entries of the provider lane with a time strictly after now can set the
        // wake-up. Past and at-now are due already and give no date, and an entry without a time
        // has nothing to wait for.
        QVERIFY(!service_->nextScheduledActionDate());
        auto past = row("past");
        past.scheduled_for = kNow - 1;
        auto atNow = row("at-now");
        atNow.scheduled_for = kNow;
        auto later = row("later");
        later.scheduled_for = kNow + 300;
        auto soon = row("soon");
        soon.scheduled_for = kNow + 20.5;
        auto runningSoon = row("running", "archive", "processing");
        // This claimed entry at +1 s and the background job at +2 s both come before the right
        // answer at +20.5 s, so letting either of them in would change the result.
        runningSoon.scheduled_for = kNow + 1;
        auto job = row("job", "enrich_activity", "queued", "activity");
        job.queue = "background";
        job.scheduled_for = kNow + 2;
        put({past, atNow, row("unscheduled")});
        QVERIFY(!service_->nextScheduledActionDate());
        put({later, soon, runningSoon, job});
        QCOMPARE(service_->nextScheduledActionDate(), std::optional<Instant>(Instant{kNow + 20.5}));
    }

    void lookupReportsWhatTheQueueHolds() {
        auto entry = row(uuidLower(kAction).toStdString(), "send", "processing");
        entry.updated_at = kNow - 3.5;
        put(entry);
        QCOMPARE(
            service_->lookupAction(kAction),
            DurableActionQueueLookup::present({ActionStatus::processing, Instant{kNow - 3.5}}));
        QCOMPARE(service_->lookupAction(kEntity), DurableActionQueueLookup::absent());
        // A status that the service does not know makes the lookup "unavailable": the row exists,
        // so "absent" would be wrong, and there is no valid status to report as present.
        entry.status = "paused";
        put(entry);
        QCOMPARE(service_->lookupAction(kAction), DurableActionQueueLookup::unavailable());
    }

    void cancelAndSendNowTouchOnlyUnattemptedEntries() {
        auto claimed = scheduledSend("claimed", kNow + 60);
        claimed.status = "processing";
        auto tried = scheduledSend("tried", kNow + 60);
        tried.retries = 1;
        put({scheduledSend("waiting", kNow + 60), scheduledSend("overdue", kNow - 5), claimed,
             tried, row(uuidLower(kAction).toStdString())});

        // Cancelling deletes the row, which is why the second call finds nothing and answers
        // false. Being overdue does not prevent it; a claim or an earlier attempt does, and the
        // claimed row must then be left exactly as it was.
        QVERIFY(service_->cancelScheduledSend(QStringLiteral("overdue")));
        QVERIFY(!stored("overdue"));
        QVERIFY(!service_->cancelScheduledSend(QStringLiteral("overdue")));
        QVERIFY(!service_->cancelScheduledSend(QStringLiteral("claimed")));
        QCOMPARE(stored("claimed"), std::optional<core::ActionQueueEntry>(claimed));
        QVERIFY(!service_->cancelScheduledSend(QStringLiteral("tried")));
        // Works on a plain queued action without a scheduled time. It is looked up by QUuid, so
        // the row's id has to be the lower-case text for the two to meet.
        QVERIFY(service_->cancelActionIfUnattempted(kAction));
        QVERIFY(!stored(uuidLower(kAction).toStdString()));

        // The clock moves on so that the update time written by the release differs from anything
        // seeded.
        now_ = kNow + 1;
        QVERIFY(!service_->sendScheduledNow(QStringLiteral("tried")));
        QVERIFY(!service_->sendScheduledNow(QStringLiteral("claimed")));
        QVERIFY(service_->sendScheduledNow(QStringLiteral("waiting")));
        const auto released = stored("waiting");
        // The row stays in the queue and only loses its scheduled time, which makes it due at once
        // for whoever processes the queue.
        QVERIFY(released && !released->scheduled_for);
        QCOMPARE(released->updated_at, kNow + 1);
        // Without a scheduled time there is nothing to release.
        QVERIFY(!service_->sendScheduledNow(QStringLiteral("waiting")));
    }

    void aScheduledSendIsEditedOnlyWhileStillAhead_data() {
        QTest::addColumn<double>("storedAt");
        QTest::addColumn<std::optional<Instant>>("newTime");
        QTest::addColumn<AnyMap>("payload");
        QTest::addColumn<QString>("storedStatus");
        QTest::addColumn<int>("storedRetries");
        QTest::addColumn<bool>("edited");
        // Except for the row that spoils it, the payload is valid, so each refused case fails for
        // a single reason. The limit is strict and holds for both times: the stored and the new
        // one must be more than 5 s ahead, so 5 s is refused and 5.5 s is accepted.
        const AnyMap fine = payloadOf(QStringLiteral("new"));
        const auto at = [](double t) { return std::optional<Instant>(Instant{t}); };
        QTest::newRow("ahead") << kNow + 60 << at(kNow + 3600) << fine << "queued" << 0 << true;
        QTest::newRow("new time 5 s away")
            << kNow + 60 << at(kNow + 5) << fine << "queued" << 0 << false;
        QTest::newRow("new time just past 5 s")
            << kNow + 60 << at(kNow + 5.5) << fine << "queued" << 0 << true;
        QTest::newRow("stored time 5 s away")
            << kNow + 5 << at(kNow + 3600) << fine << "queued" << 0 << false;
        QTest::newRow("no new time")
            << kNow + 60 << std::optional<Instant>() << fine << "queued" << 0 << false;
        QTest::newRow("payload not writable")
            << kNow + 60 << at(kNow + 3600)
            << AnyMap{{QStringLiteral("n"), AnyCodable(QJsonValue(std::nan("")))}} << "queued" << 0
            << false;
        QTest::newRow("claimed") << kNow + 60 << at(kNow + 3600) << fine << "processing" << 0
                                 << false;
        QTest::newRow("tried once")
            << kNow + 60 << at(kNow + 3600) << fine << "queued" << 1 << false;
    }
    void aScheduledSendIsEditedOnlyWhileStillAhead() {
        QFETCH(double, storedAt);
        QFETCH(std::optional<Instant>, newTime);
        QFETCH(AnyMap, payload);
        QFETCH(QString, storedStatus);
        QFETCH(int, storedRetries);
        QFETCH(bool, edited);
        // Both times count from the call's own clock, a quarter second on.
        now_ = kNow + 0.25;
        // Shifting all the times by the same 0.25 s keeps the distances of the data rows. For "new
        // time 5 s away" the new time is kNow + 5.25 and the clock kNow + 0.25, exactly 5 s and so
        // refused; measured from the kNow that init set it would be 5.25 s and pass.
        if (newTime) {
            newTime->secondsSince1970 += 0.25;
        }
        auto send = scheduledSend("s", storedAt + 0.25);
        send.status = storedStatus.toStdString();
        send.retries = storedRetries;
        // These two have unusual values so that the final comparison shows an edit leaving the
        // retry limit and the last error alone.
        send.max_retries = 7;
        send.last_error = "earlier";
        put(send);
        QCOMPARE(service_->updateScheduledSend(QStringLiteral("s"), kChannel, kConnection, payload,
                                               newTime),
                 edited);
        // Starts as the seeded row, so a refused edit must leave every field as it was, updated_at
        // included.
        auto expected = send;
        if (edited) {
            expected.channel_id = uuidLower(kChannel).toStdString();
            expected.connection_id = uuidLower(kConnection).toStdString();
            expected.payload = R"({"subject":"new"})";
            expected.scheduled_for = newTime->secondsSince1970;
            expected.updated_at = kNow + 0.25;
        }
        QCOMPARE(stored("s"), std::optional<core::ActionQueueEntry>(expected));
    }

    // A cancel or send-now racing an edit always wins: once it has answered true, the send is
    // gone or due at once, whatever the edit does around it.
    void anEditNeverUndoesACancelOrSendNow() {
        constexpr int kRounds = 150;
        int edits = 0;
        for (int round = 0; round < kRounds; ++round) {
            const std::string id = "race-" + std::to_string(round);
            put(scheduledSend(id, kNow + 3600));
            const bool cancel = round % 2 == 0;
            // A starting gate: each side adds one and spins until both have arrived, so the two
            // calls begin as close together as the scheduler allows. Without it the thread's
            // start-up time would let the edit come first nearly always.
            std::atomic<int> ready{0};
            // A plain bool is enough, because it is read only after join, which makes the thread's
            // write visible here.
            bool other = false;
            std::thread rival([&] {
                ++ready;
                while (ready.load() < 2) {
                }
                other = cancel ? service_->cancelScheduledSend(QString::fromStdString(id))
                               : service_->sendScheduledNow(QString::fromStdString(id));
            });
            ++ready;
            while (ready.load() < 2) {
            }
            const bool edit = service_->updateScheduledSend(
                QString::fromStdString(id), kChannel, kConnection,
                payloadOf(QStringLiteral("edit")), Instant{kNow + 7200});
            // No check may return from the test before this point: destroying a std::thread that
            // is still joinable ends the program. The results are therefore verified only after
            // the join.
            rival.join();
            edits += edit ? 1 : 0;
            // The rival must succeed in either order. If the edit came first, the send is still
            // queued, unattempted and scheduled, so it can be cancelled or released; if the rival
            // came first, the edit finds no row or no scheduled time and must not bring either
            // back.
            QVERIFY(other);
            const auto after = stored(id);
            if (other && cancel) {
                QVERIFY2(!after, id.c_str());
            } else if (other) {
                QVERIFY2(after && !after->scheduled_for, id.c_str());
            }
        }
        // Reported and not checked, since the share of rounds won by the edit depends on the
        // machine's thread scheduling.
        qInfo("edits that came first: %d of %d", edits, kRounds);
    }

    void retryAndDiscardTouchOnlyFailedUserActions() {
        auto failed = row("failed", "archive", "failed");
        failed.retries = 3;
        failed.max_retries = 3;
        failed.scheduled_for = kNow - 30;
        failed.last_error = "boom";
        failed.error_class = "permanent";
        auto failedSync = row("failed-sync", "sync_channel", "failed", "channel");
        auto failedJob = row("failed-job", "enrich_activity", "failed", "activity");
        failedJob.queue = "background";
        // None of these may be touched by retry or discard: two have failed but are channel or
        // background work, and three are user actions that have not failed.
        const core::ActionQueueEntry others[] = {
            failedSync,
            failedJob,
            row("queued"),
            row("running", "send", "processing"),
            row("done", "send", "completed"),
        };
        put(failed);
        for (const auto& e : others) {
            put(e);
        }

        // With the clock moved, even a write that only refreshed updated_at would show in the
        // comparison of the other rows.
        now_ = kNow + 2;
        for (const auto& e : others) {
            const QString id = QString::fromStdString(e.id);
            QVERIFY2(!service_->retryFailedUserAction(id), qPrintable(id));
            service_->discardFailedUserAction(id);
            QCOMPARE(stored(e.id), std::optional<core::ActionQueueEntry>(e));
        }
        QVERIFY(!service_->retryFailedUserAction(QStringLiteral("missing")));

        QVERIFY(service_->retryFailedUserAction(QStringLiteral("failed")));
        // A retry starts the entry afresh: retries go from 3 back to 0, so the limit of 3 no
        // longer blocks it, and the old scheduled time is cleared. The last error, its class and
        // the limit itself stay. A second retry answers false because the entry is now queued.
        auto requeued = failed;
        requeued.status = "queued";
        requeued.retries = 0;
        requeued.scheduled_for.reset();
        requeued.updated_at = kNow + 2;
        QCOMPARE(stored("failed"), std::optional<core::ActionQueueEntry>(requeued));
        QVERIFY(!service_->retryFailedUserAction(QStringLiteral("failed")));

        put(failed);
        service_->discardFailedUserAction(QStringLiteral("failed"));
        QVERIFY(!stored("failed"));
    }

    void retryAndDiscardAllTakeEveryFailedUserAction() {
        auto second = row("failed-2", "send", "failed");
        second.retries = 2;
        const core::ActionQueueEntry failed[] = {row("failed-1", "archive", "failed"), second};
        auto failedJob = row("failed-job", "enrich_activity", "failed", "activity");
        failedJob.queue = "background";
        // Both passes should count exactly two. The failed sync and the failed job must survive
        // them, as must the running send.
        put({failed[0], failed[1], row("failed-sync", "sync_channel", "failed", "channel"),
             failedJob, row("running", "send", "processing")});

        QCOMPARE(service_->retryFailedUserActions(), 2);
        for (const auto& e : failed) {
            const auto after = stored(e.id);
            QVERIFY(after && after->status == "queued" && after->retries == 0);
        }
        QCOMPARE(stored("failed-sync")->status, std::string("failed"));
        QCOMPARE(stored("failed-job")->status, std::string("failed"));
        // The first pass left no failed user action behind, so the second has nothing to do. The
        // two rows are then put back as failed to give the discard pass its work.
        QCOMPARE(service_->retryFailedUserActions(), 0);

        put({failed[0], failed[1]});
        QCOMPARE(service_->discardFailedUserActions(), 2);
        QVERIFY(!stored("failed-1") && !stored("failed-2"));
        QVERIFY(stored("failed-sync") && stored("failed-job") && stored("running"));
    }

    // Provider claims this process never made were left by one that has ended (only one works
    // on the account's data at a time): they go back to the queue at once, however fresh. The
    // claims of this process's own drains stay until they expire (the core's queue tests);
    // background jobs go back once their lease has run out.
    void requeuingTakesBackClaimsOfAnEndedProcess() {
        const auto processing = [](const std::string& id, double claimedAt,
                                   const std::string& lane = "provider") {
            auto e = row(id, "send", "processing");
            e.queue = lane;
            e.retries = 2;
            e.scheduled_for = kNow - 1000;
            e.updated_at = claimedAt;
            return e;
        };
        // The four provider claims are 10 s, 299 s, 300 s and a day old, and all must go back, so
        // age plays no part for them. The three background jobs share one update time, 5000 s ago,
        // so only their leases can tell them apart.
        put({processing("live", kNow - 10), processing("just-live", kNow - 299),
             processing("expired", kNow - 300), processing("long-gone", kNow - 86'400),
             processing("job-live", kNow - 5000, "background"),
             processing("job-expired", kNow - 5000, "background"),
             processing("job-unleased", kNow - 5000, "background"), row("waiting")});
        // Measured from kNow, the first lease was claimed 500 s ago and still holds, and the
        // second 900 s ago and has run out. job-unleased gets no lease row, and that counts as run
        // out too.
        QVERIFY(
            sql("INSERT INTO background_action_lease (action_id, owner, claimed_at) VALUES "
                "('job-live', 'worker-1', 1799999500), "
                "('job-expired', 'worker-2', 1799999100)"));

        service_->resetProcessingActions();

        struct Expect {
            const char* id;
            const char* status;
            std::int64_t retries;
        };
        // Taking back a claim costs an attempt: retries go from 2 to 3. The leased job and the
        // entry that was only waiting keep their counts.
        const Expect expected[] = {
            {"live", "queued", 3},         {"just-live", "queued", 3},
            {"expired", "queued", 3},      {"long-gone", "queued", 3},
            {"job-live", "processing", 2}, {"job-expired", "queued", 3},
            {"job-unleased", "queued", 3}, {"waiting", "queued", 0},
        };
        for (const auto& e : expected) {
            const auto after = stored(e.id);
            QVERIFY2(after, e.id);
            QCOMPARE(after->status, std::string(e.status));
            QCOMPARE(after->retries, e.retries);
        }
        const auto requeued = stored("expired");
        QCOMPARE(requeued->updated_at, kNow);
        // The scheduled time survives the requeue. It is already past, so the entry is due again
        // at once.
        QCOMPARE(requeued->scheduled_for, std::optional<double>(kNow - 1000));
        QCOMPARE(stored("live")->updated_at, kNow);
        QCOMPARE(stored("job-live")->updated_at, kNow - 5000);
    }

    void oldFailuresOfEveryKindAreCleanedUp() {
        const auto failedAt = [](const std::string& id, double age, const std::string& type,
                                 const std::string& lane = "provider") {
            auto e = row(id, type, "failed");
            e.queue = lane;
            e.updated_at = kNow - age;
            return e;
        };
        // Old, but not failed: age alone must not get an entry deleted.
        auto oldQueued = row("old-queued");
        oldQueued.updated_at = kNow - 40 * kDay;
        put({failedAt("31-days", 31 * kDay, "archive"), failedAt("29-days", 29 * kDay, "archive"),
             failedAt("at-cutoff", 30 * kDay, "archive"),
             failedAt("old-sync", 60 * kDay, "sync_channel"),
             failedAt("old-job", 60 * kDay, "enrich_activity", "background"),
             failedAt("refused", 60 * kDay, "send"), oldQueued});
        // The trigger makes SQLite reject the deletion of this single row. The cleanup must carry
        // on past it, so the count is 3 (31-days, old-sync, old-job) and not 4. at-cutoff is kept
        // because an entry must be older than 30 days, not exactly that old.
        QVERIFY(
            sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON action_queue WHEN OLD.id = "
                "'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        testing::StoreLogCapture logs;

        QCOMPARE(service_->cleanupOldFailedActions(30), 3);
        for (const char* gone : {"31-days", "old-sync", "old-job"}) {
            QVERIFY2(!stored(gone), gone);
        }
        for (const char* kept : {"29-days", "at-cutoff", "refused", "old-queued"}) {
            QVERIFY2(stored(kept), kept);
        }
        // A failed deletion is skipped without a line.
        QVERIFY(logs.lines().isEmpty());
    }

    void aFailingStoreLogsAndGivesTheEmptyAnswer() {
        put({row("a"), row("f", "archive", "failed")});
        // The table is dropped behind the service's back through the second connection, so the
        // service still counts as connected and its statements fail only when they run.
        QVERIFY(sql("DROP TABLE action_queue"));
        testing::StoreLogCapture logs;
        LocalDataService& s = *service_;

        struct Case {
            const char* operation;
            // Tells whether the call gave its empty answer. The calls that return nothing just
            // report true, so for them only the log line is checked.
            std::function<bool()> emptyAnswer;
        };
        const Case cases[] = {
            {"insertAction", [&] { return !s.insertAction(Action{}); }},
            {"failedUserActions", [&] { return s.failedUserActions().isEmpty(); }},
            {"completedSendReceipts", [&] { return s.completedSendReceipts().isEmpty(); }},
            {"outboxScheduledSends", [&] { return s.outboxScheduledSends().isEmpty(); }},
            {"pendingCalendarDeletionChannelIds",
             [&] { return s.pendingCalendarDeletionChannelIds().isEmpty(); }},
            {"lookupAction",
             [&] { return s.lookupAction(kAction) == DurableActionQueueLookup::unavailable(); }},
            {"cancelScheduledSend", [&] { return !s.cancelScheduledSend("a"); }},
            {"cancelActionIfUnattempted", [&] { return !s.cancelActionIfUnattempted(kAction); }},
            {"sendScheduledNow", [&] { return !s.sendScheduledNow("a"); }},
            {"updateScheduledSend",
             [&] {
                 return !s.updateScheduledSend("a", kChannel, kConnection, {},
                                               Instant{kNow + 3600});
             }},
            {"retryFailedUserAction", [&] { return !s.retryFailedUserAction("f"); }},
            {"discardFailedUserAction",
             [&] {
                 s.discardFailedUserAction("f");
                 return true;
             }},
            {"resetProcessingActions",
             [&] {
                 s.resetProcessingActions();
                 return true;
             }},
            {"cleanupOldFailedActions", [&] { return s.cleanupOldFailedActions(30) == 0; }},
        };
        for (const auto& c : cases) {
            // Cleared for each case, so the single line found afterwards can only come from the
            // call under test.
            logs.clear();
            QVERIFY2(c.emptyAnswer(), c.operation);
            const QStringList lines = logs.lines();
            QCOMPARE(lines.size(), qsizetype(1));
            const QString prefix =
                QStringLiteral("[LocalDataService] %1 failed: ").arg(c.operation);
            // The line must be longer than the prefix: a reason has to follow the operation's
            // name.
            QVERIFY2(lines.front().startsWith(prefix) && lines.front().size() > prefix.size(),
                     qPrintable(lines.front()));
        }

        // The bulk passes log their list's failure once and do nothing; the counts and the
        // wake-up time fail silently.
        logs.clear();
        QCOMPARE(s.retryFailedUserActions(), 0);
        QCOMPARE(s.discardFailedUserActions(), 0);
        QCOMPARE(s.pendingUserActionCount(), qint64(0));
        QVERIFY(!s.nextScheduledActionDate());
        const QStringList lines = logs.lines();
        // Four calls leave two lines, and both name failedUserActions because retrying or
        // discarding everything begins with reading that list.
        QCOMPARE(lines.size(), qsizetype(2));
        QVERIFY(lines[0].startsWith("[LocalDataService] failedUserActions failed: "));
        QVERIFY(lines[1].startsWith("[LocalDataService] failedUserActions failed: "));
    }
};

QTEST_GUILESS_MAIN(ActionQueueQueriesTest)
#include "action_queue_queries_test.moc"
