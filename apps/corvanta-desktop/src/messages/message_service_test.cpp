/*
 * Drives message triage, triage events, undo and inverse provider actions through a real account
 * database, with fakes for the provider queue, the failure reports, the snooze wake-ups and the
 * scheduler. The fakes write their calls into one shared recorder, so a test can compare the order
 * of effects (queue wake, snooze wake-up, undo offer, report) as a plain list of lines, while log
 * lines go to a second recorder. A usual test seeds and starts the account, performs a gesture,
 * settles the database queue, then compares the stored rows, the published messages and the
 * recorded steps. Undo tests also wire the undo service to the same account, because it starts
 * each test without services.
 */
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <corvanta/storage_handle.hpp>
#include <corvanta/triage_records.hpp>
#include <memory>
#include <optional>

#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/provider_action_queue.hpp"
#include "live/scheduler.hpp"
#include "messages/message_service.hpp"
#include "messages/message_service_testutil.hpp"
#include "messages/message_undo_service.hpp"
#include "messages/provider_queue_testutil.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Every clock the fixture installs returns this value: the data manager's, the message service's
// and the undo service's. That makes the expected texts constant, such as "wake at 1800000000",
// and lets snooze times be written as offsets, with kStamp + 3600 showing as 3600.
constexpr double kStamp = 1'800'000'000.0;

// The account that the switch tests move to while a write is still waiting. The parse result is
// dereferenced unchecked, so the literal has to stay a valid UUID.
const QUuid kOtherUser = *parseUuid(QStringLiteral("11111111-2222-4333-8444-555555555555"));

// Lines and reports in arrival order; the triage-event writer logs from the database queue.
using MessageServiceRecorder = MessageLines;

// The queue's wake, recording how many provider rows were stored when it came.
class RecordingQueue : public ReadyProviderQueue {
  public:
    // The recorder is held by reference and the row counter is called at wake time, so both the
    // fixture's recorder and its account must still be there whenever a wake arrives.
    explicit RecordingQueue(std::function<int()> storedActions, MessageServiceRecorder& steps)
        : storedActions_(std::move(storedActions)), steps_(steps) {}

    // The stored rows are counted at the moment of the wake, which turns the order of commit and
    // wake into something a test can compare: a wake that came before the commit would read "with
    // 0 stored" instead of "with 2 stored".
    QFuture<void> wakeAfterQueuedActions(Instant now) override {
        // The fixed format with no decimals prints 1800000000; the default number format would
        // switch to an exponent for a value this large.
        steps_.add(QStringLiteral("wake at %1 with %2 stored")
                       .arg(now.secondsSince1970, 0, 'f', 0)
                       .arg(storedActions_()));
        // An already finished future is the normal answer, so whatever follows a wake is not
        // delayed by it.
        if (!holdWakes) {
            return QtFuture::makeReadyFuture();
        }
        // Each held wake keeps its own promise here, since a QPromise that is destroyed unfinished
        // cancels its future. The shared pointer is there because a QPromise can be moved but not
        // copied, while the list holds copyable elements.
        held_.push_back(std::make_shared<QPromise<void>>());
        held_.last()->start();
        return held_.last()->future();
    }

    // While set, a wake stays unfinished until the queue goes, as when the queue's thread is
    // busy with a channel sync.
    bool holdWakes = false;

  private:
    // Supplied by the fixture; reads the action queue of the account that is open when it is
    // called.
    std::function<int()> storedActions_;
    MessageServiceRecorder& steps_;
    // Filled while holdWakes is set and never finished, so these futures end by cancellation when
    // the queue object is destroyed in cleanup.
    QList<std::shared_ptr<QPromise<void>>> held_;
};

// The undo's queue: each wake is a "nudge".
class NudgeQueue : public ReadyProviderQueue {
  public:
    explicit NudgeQueue(MessageServiceRecorder& steps) : steps_(steps) {}
    // Leaves out the time and the row count, so the undo's wake reads differently from the message
    // service's "wake at ..." line when both are recorded in the same list.
    QFuture<void> wakeAfterQueuedActions(Instant) override {
        steps_.add(QStringLiteral("nudge"));
        return QtFuture::makeReadyFuture();
    }

  private:
    MessageServiceRecorder& steps_;
};

// Builds a message in memory without storing or publishing it. Its key has the form
// "channel:identifier", here the lower-case id of channel A, a colon and "ext-" plus the number,
// so the identifier sent to a provider would be "ext-" plus that number. Passing no sender gives a
// message that yields no triage event.
Message messageServiceMessage(int id, std::optional<QString> sender) {
    Message m;
    m.id = idOf(id);
    m.channelId = idOf(kChannelA);
    m.key = uuidLower(idOf(kChannelA)) + QStringLiteral(":ext-") + QString::number(id);
    m.sender = std::move(sender);
    return m;
}

}  // namespace

// Test tables carry their column values as meta types, so the types used with addColumn and QFETCH
// are declared here, outside any namespace as the macro requires.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(MessageUndoVerb)
Q_DECLARE_METATYPE(Message::Status)
Q_DECLARE_METATYPE(TriageOrigin)

class MessageServiceTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    MessageServiceRecorder steps_;
    // Kept apart from steps_, so that a log line cannot disturb the compared order of steps and a
    // test can demand that nothing was logged.
    MessageServiceRecorder logs_;
    // This and the next two fakes take steps_ by reference in their initialisers, so steps_ has to
    // stay declared above them: members are built in declaration order.
    FakeMessageFailures failures_{steps_};
    NudgeQueue nudges_{steps_};
    FakeSnoozeWakes wakes_{steps_};
    // The objects from here on are rebuilt by init for each test function and each data row, so
    // undo stacks, timers and held wakes do not carry over.
    std::unique_ptr<RecordingQueue> queue_;
    std::unique_ptr<ManualScheduler> scheduler_;
    // Built before the service, which receives a pointer to it, and given its own services later
    // by the tests that actually undo something.
    std::unique_ptr<MessageUndoService> undo_;
    std::unique_ptr<MessageService> service_;

    // Seeds the account before starting it, so that the seeded channels, connections and messages
    // are there when the account publishes its contents. Tests that work on values alone, such as
    // the event rule and the undo labels, skip it.
    testing::Account& started() {
        account_->seed(&seedAccount);
        account_->dm->setClock([] { return Instant{kStamp}; });
        startAccount();
        return *account_;
    }

    // Reads the action queue of the account open at the call, which after a switch is the new one;
    // undoAcrossAnAccountSwitch reads the old account by its own handle for that reason. A listing
    // that fails reads as an empty list.
    QList<corvanta_core::ActionQueueEntry> storedActions() {
        QList<corvanta_core::ActionQueueEntry> rows;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto listed = db.list_action_queue({})) {
                rows = QList<corvanta_core::ActionQueueEntry>(listed->begin(), listed->end());
            }
        });
        return rows;
    }
    // Reads the status from the database row, whereas published() reads the data manager's list in
    // memory. Tests compare both, since a rolled-back or undone change has to show in each of
    // them. A message without a row gives "(none)", which matches no real status.
    QString storedStatus(int n) {
        QString status = QStringLiteral("(none)");
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto row = db.get_message(coreId(n))) {
                status = QString::fromStdString(row->status);
            }
        });
        return status;
    }
    // The stored id of the provider write that a gesture queued, in the lower-case text form the
    // queue table uses. A test sets it before calling setForwardStatus, and uses it afterwards to
    // tell the original write from the inverse ones.
    std::string forward_;
    // Sets the status and retries of the forward provider write `forward_`.
    void setForwardStatus(const char* status, qint64 retries) {
        account_->write([&](const corvanta_core::StorageHandle& db) {
            // An entry that no longer exists is left absent rather than created again, so calling
            // this after a withdrawal does not bring the write back.
            auto row = db.get_action_queue_entry(forward_);
            if (!row) {
                return;
            }
            // Status and retries are set together because the undo looks at both: "queued" with 0
            // retries was never attempted and can be withdrawn, while "queued" with 1 retry may
            // have reached the provider and has to be reversed.
            row->status = status;
            row->retries = retries;
            QVERIFY(db.upsert_action_queue_entry(*row).has_value());
        });
    }
    // Wires the undo service to the same account, message service and recorders as the rest of the
    // fixture, but to the nudge queue instead of the recording one. `onPause` stands for whatever
    // happens in the world while the undo waits for a provider write to settle; it may be empty.
    MessageUndoService::Services undoServices(std::function<void()> onPause) {
        MessageUndoService::Services s;
        s.dataManager = account_->dm.get();
        s.outboxRows = account_->outbox.get();
        s.triageRows = account_->triage.get();
        s.messages = service_.get();
        s.queue = &nudges_;
        // No time passes in a test: each sleep returns a finished future at once, and a sleep of
        // the settling length first runs `onPause`. Other delays are let through without calling
        // it, so a test counting pauses counts just the settling ones.
        s.sleep = [onPause](std::chrono::milliseconds delay) {
            if (delay == MessageUndoService::kSettlePause && onPause) {
                onPause();
            }
            return QtFuture::makeReadyFuture();
        };
        s.failures = &failures_;
        s.log = [this](const QString& line) { logs_.add(line); };
        s.now = [] { return Instant{kStamp}; };
        return s;
    }
    // The fence is taken on the database queue, in turn with the blocks that open and close
    // accounts there, so it captures one settled state.
    static AccountFence fenceOf(testing::Account& a) {
        AccountFence fence;
        a.dm->dbQueue().runSync([&] { fence = AccountFence::capture(a.service.get()); });
        return fence;
    }
    // Gives a copy of the message as the data manager shows it now; changing the copy changes
    // nothing in the account. When the message is not in the list the result is a default message
    // with a null id, which triagePath checks before going on.
    Message published(int n) const {
        for (const Message& m : account_->dm->messages()) {
            if (m.id == idOf(n)) {
                return m;
            }
        }
        return {};
    }
    // Refuses every `statement` ("INSERT", "UPDATE") on `table` from now on.
    void refuse(const char* statement, const char* table) {
        // Opens a second connection straight to the account's file. The refusal stays in force
        // after this connection is gone, so the service's own statements meet it. A failing
        // QVERIFY here leaves this helper, not the test that called it.
        RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
        QVERIFY(db.isOpen());
        QVERIFY2(db.refuse(QLatin1String(statement), QLatin1String(table)),
                 qPrintable(db.lastError()));
    }
    // Used on "action_queue" to make a triage commit fail. The message rows belong to the same
    // transaction, so their unchanged status afterwards shows that nothing was half stored.
    void refuseInserts(const char* table) { refuse("INSERT", table); }
    // One gesture of the tables on both messages (a favourite acts on the first); "empty"
    // snoozes no message, and an unknown gesture asks for a status change by another action.
    void perform(const QString& gesture, const QList<Message>& both, TriageOrigin origin,
                 const MessageService::TriageDone& done = {}) {
        // One hour after the fixed clock, which the expected steps and events show as 3600.
        const Instant until{kStamp + 3600};
        if (gesture == QLatin1String("favorite") || gesture == QLatin1String("unfavorite")) {
            // The direction comes from the message's own flag, so "unfavorite" works only when the
            // caller has marked the message as a favourite beforehand. `done` is not passed on for
            // these two gestures, so a test that needs the answer has to use another one.
            service_->toggleFavorite(both.first(), origin);
        } else if (gesture == QLatin1String("unfavorite both")) {
            service_->unfavorite(both, origin, done);
        } else if (gesture == QLatin1String("archive")) {
            // For the three status gestures the gesture's name doubles as the verb written into
            // the triage event, so these names reach the stored rows.
            service_->changeStatus(both, Message::Status::archived, gesture, ActionType::archive,
                                   origin, done);
        } else if (gesture == QLatin1String("trash")) {
            service_->changeStatus(both, Message::Status::deleted, gesture, ActionType::trash,
                                   origin, done);
        } else if (gesture == QLatin1String("unarchive")) {
            service_->changeStatus(both, Message::Status::pending, gesture, ActionType::unarchive,
                                   origin, done);
        } else if (gesture == QLatin1String("read") || gesture == QLatin1String("unread")) {
            // Both messages are handed over whatever their read state; picking out the ones that
            // really change is left to the service.
            service_->markRead(both, gesture == QLatin1String("read"), origin, done);
        } else if (gesture == QLatin1String("snooze")) {
            service_->snooze(both, until, origin, done);
        } else if (gesture == QLatin1String("unsnooze")) {
            service_->unsnooze(both, origin, done);
        } else if (gesture == QLatin1String("untrash")) {
            service_->untrash(both, origin, done);
        } else if (gesture == QLatin1String("empty")) {
            service_->snooze({}, until, origin, done);
        } else {
            // Reached by any name not listed above, including a misspelt one, so a typing error in
            // a table shows up as "changeStatus ignored" rather than as an unknown gesture.
            service_->changeStatus(both, Message::Status::archived, QStringLiteral("read"),
                                   ActionType::markRead, origin, done);
        }
    }
    QStringList reports() const {
        QStringList out;
        for (const QString& line : steps_.lines()) {
            if (line.startsWith(QLatin1String("report "))) {
                out.push_back(line);
            }
        }
        return out;
    }

  private slots:
    // Runs before each test function and each data row. The recorders are members that live as
    // long as the fixture, so they are emptied here, while the service, the undo, the scheduler
    // and the queue are created anew.
    void init() {
        openAccount();
        steps_.clear();
        logs_.clear();
        // The counter asks the database anew at each wake instead of remembering a number, and so
        // reports what is committed at that moment.
        queue_ = std::make_unique<RecordingQueue>([this] { return int(storedActions().size()); },
                                                  steps_);
        MessageService::Options options;
        options.dataManager = account_->dm.get();
        options.messageRows = account_->messages.get();
        options.outboxRows = account_->outbox.get();
        options.triageRows = account_->triage.get();
        options.queue = queue_.get();
        // The service may log from the database queue's thread and even after it has gone, so the
        // callback writes into a recorder that belongs to the fixture and outlives it.
        options.log = [this](const QString& line) { logs_.add(line); };
        options.now = [] { return Instant{kStamp}; };
        scheduler_ = std::make_unique<ManualScheduler>();
        undo_ = std::make_unique<MessageUndoService>(*scheduler_);
        // Turns each change of the undo chip into a step: "offered Archived 2 messages" when an
        // action is on offer, "offered nothing" when the chip goes. A chip that changed twice
        // would leave two lines.
        connect(undo_.get(), &MessageUndoService::undoableChanged, this, [this] {
            steps_.add(QStringLiteral("offered ") +
                       (undo_->undoable() ? undo_->undoable()->label : QStringLiteral("nothing")));
        });
        options.undo = undo_.get();
        // Names the messages "1" and "2" in the wake-up steps; every id other than the first
        // message's reads as "2".
        wakes_.nameOf = [](const QUuid& id) {
            return id == idOf(kMessage1) ? QStringLiteral("1") : QStringLiteral("2");
        };
        // Wake-up times are written relative to this, so a wake-up at kStamp + 3600 is recorded as
        // "at 3600".
        wakes_.origin = kStamp;
        // Made last, since the options already have to hold the pointers to the account's parts,
        // the queue and the undo when they are handed over.
        service_ = std::make_unique<MessageService>(options, failures_, wakes_);
    }
    // Takes things down in the reverse order of dependence: the service first, as it points to the
    // undo, the queue and the account's parts, then the undo before the scheduler it was given by
    // reference. The queue goes last because its counter reads the account and its held wakes end
    // only with it.
    void cleanup() {
        service_.reset();
        undo_.reset();
        scheduler_.reset();
        closeAccount();
        queue_.reset();
    }

    // One batch through the triage path: refused whole (nothing written, one "Skipping" line
    // per failing change, one report) or committed, then woken, then completed with one
    // reference per queued action; a failed commit is reported and never completed.
    void triagePath_data() {
        // "breakage" names the one thing triagePath spoils before the call, "status" what both
        // stored messages must read afterwards, "logged" the exact log lines and "steps" the exact
        // order of wake, completion and report.
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QStringList>("steps");

        // The same report serves every route failure; the log line is what tells the causes apart.
        const QString unavailable = QStringLiteral(
            "report Messages: That change wasn't saved because its connected account is "
            "unavailable.");
        // Two messages with one change each: both rows are stored before the wake, and the
        // completion with its 2 references comes after it.
        QTest::newRow("all routable")
            << QString() << QStringLiteral("archived") << QStringList()
            << QStringList{QStringLiteral("wake at 1800000000 with 2 stored"),
                           QStringLiteral("completion 2")};
        QTest::newRow("no channel")
            << QStringLiteral("no channel") << QStringLiteral("pending")
            << QStringList{QStringLiteral(
                   "[MessageService] Skipping archive — message has no channelId")}
            << QStringList{unavailable};
        // Both messages are in the channel whose connection is gone: one line each, naming
        // the channel's connection.
        const QString noConnection =
            QStringLiteral(
                "[MessageService] Skipping archive — no local connection for "
                "connectionId ") +
            uuidUpper(idOf(77));
        QTest::newRow("missing connection")
            << QStringLiteral("missing connection") << QStringLiteral("pending")
            << QStringList{noConnection, noConnection} << QStringList{unavailable};
        QTest::newRow("unknown channel")
            << QStringLiteral("unknown channel") << QStringLiteral("pending")
            << QStringList{QStringLiteral("[MessageService] Skipping archive — no local channel "
                                          "for channelId ") +
                           uuidUpper(idOf(78)) +
                           QStringLiteral(". Run channel discovery for the connection first.")}
            << QStringList{unavailable};
        QTest::newRow("key without identifier")
            << QStringLiteral("bad key") << QStringLiteral("pending")
            << QStringList{QStringLiteral("[MessageService] Skipping archive — could not parse "
                                          "externalId from message key 'nil'")}
            << QStringList{unavailable};
        // The provider change names the second message while the batch holds just the first. The
        // first one has a valid route, and it still has to stay "pending".
        QTest::newRow("message not in the batch")
            << QStringLiteral("not in batch") << QStringLiteral("pending")
            << QStringList{QStringLiteral("[MessageService] Skipping archive — message ") +
                           uuidUpper(idOf(kMessage2)) + QStringLiteral(" is not in the batch")}
            << QStringList{unavailable};
        // Here the routes are complete, so no "Skipping" line is expected; the failure appears
        // only when the transaction runs.
        QTest::newRow("failing commit")
            << QStringLiteral("failing commit") << QStringLiteral("pending") << QStringList()
            << QStringList{QStringLiteral("report Messages: That change couldn't be saved. "
                                          "Nothing was sent to the provider.")};
    }
    void triagePath() {
        QFETCH(QString, breakage);
        QFETCH(QString, status);
        QFETCH(QStringList, logged);
        QFETCH(QStringList, steps);
        testing::Account& a = started();

        // The state before the change, which the service puts back in memory when the commit
        // fails.
        QList<Message> snapshots{published(kMessage1), published(kMessage2)};
        // Guards against published() having found nothing, in which case the later checks would
        // compare default messages.
        QVERIFY(!snapshots[0].id.isNull() && !snapshots[1].id.isNull());
        QList<Message> messages = snapshots;
        for (Message& m : messages) {
            m.status = Message::Status::archived;
        }
        // The changes hold their own copies of the messages. The breakages below alter the copy
        // inside the second change and leave `messages` intact, so the refusal must come from the
        // route of the change itself.
        QList<ProviderChange> changes{{messages[0], ActionType::archive},
                                      {messages[1], ActionType::archive}};
        if (breakage == QLatin1String("no channel")) {
            changes[1].first.channelId.reset();
        } else if (breakage == QLatin1String("missing connection")) {
            QList<Channel> channels = a.dm->channels();
            for (Channel& c : channels) {
                if (c.id == idOf(kChannelA)) {
                    // No connection has this id. Both seeded messages are in channel A, so both
                    // changes lose their route with this one edit.
                    c.connectionId = idOf(77);
                }
            }
            a.dm->publishChannels(channels);
        } else if (breakage == QLatin1String("unknown channel")) {
            changes[1].first.channelId = idOf(78);
        } else if (breakage == QLatin1String("bad key")) {
            changes[1].first.key.reset();
        } else if (breakage == QLatin1String("not in batch")) {
            messages.removeLast();
        } else if (breakage == QLatin1String("failing commit")) {
            // Set just before the call, after the account has been seeded, so that it hits the
            // rows this change queues.
            refuseInserts("action_queue");
        }

        // Stays empty unless the completion runs, which separates a refused or failed change from
        // one completed with no references.
        std::optional<QList<MessageProviderActionReference>> completed;
        service_->performTriage(messages, changes, snapshots,
                                [&](QList<MessageProviderActionReference> refs) {
                                    steps_.add(QStringLiteral("completion %1").arg(refs.size()));
                                    completed = refs;
                                });
        settle(*a.dm);

        QCOMPARE(logs_.lines(), logged);
        QCOMPARE(steps_.lines(), steps);
        QCOMPARE(storedStatus(kMessage1), status);
        QCOMPARE(storedStatus(kMessage2), status);
        const auto rows = storedActions();
        // The refused and failed cases end here: no action may be stored, and the message in
        // memory must be back at its old status as well as the one in the database.
        if (!completed) {
            QVERIFY(rows.isEmpty());
            QCOMPARE(published(kMessage1).status, Message::Status::pending);
            return;
        }
        // The references follow the changes and name the stored rows.
        QCOMPARE(completed->size(), 2);
        QCOMPARE(rows.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const MessageProviderActionReference& ref = (*completed)[i];
            QCOMPARE(ref.messageId, changes[i].first.id);
            QCOMPARE(ref.actionType, ActionType::archive);
            QCOMPARE(ref.channelId, idOf(kChannelA));
            QCOMPARE(ref.connectionId, idOf(kConnection));
            QVERIFY(!ref.isGoogle);
            // Looks the row up by the reference's id instead of by position, so the check does not
            // depend on the order in which the queue is listed.
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
                return r.id == uuidLower(ref.id).toStdString();
            });
            QVERIFY(row != rows.end());
            QCOMPARE(row->action_type, std::string("archive"));
            QCOMPARE(row->entity_id,
                     std::optional<std::string>(
                         coreId(changes[i].first.id == idOf(kMessage1) ? kMessage1 : kMessage2)));
            QCOMPARE(row->connection_id, std::optional<std::string>(coreId(kConnection)));
            // The payload carries only the identifier taken from the message's key, which for the
            // seeded messages is their number, so the first row reads {"externalId":"..."} with
            // the value of kMessage1.
            QCOMPARE(QString::fromStdString(row->payload),
                     QStringLiteral("{\"externalId\":\"%1\"}").arg(i == 0 ? kMessage1 : kMessage2));
            QCOMPARE(row->status, std::string("queued"));
            QCOMPARE(row->max_retries, 3);
        }
    }

    // A change nothing at the provider mirrors commits the messages alone, wakes nothing and
    // completes with no references.
    void triageWithoutProviderChangesCompletesEmpty() {
        // A snooze time is a purely local change, so it stands in here for any change without
        // provider actions.
        testing::Account& a = started();
        Message before = published(kMessage1);
        Message snoozed = before;
        snoozed.snoozedUntil = Instant{kStamp + 3600};
        // An optional count tells "completed with 0 references" from "never completed"; a plain
        // number starting at 0 could not.
        std::optional<qsizetype> completed;
        service_->performTriage(
            {snoozed}, {}, {before},
            [&](QList<MessageProviderActionReference> refs) { completed = refs.size(); });
        settle(*a.dm);
        QCOMPARE(completed, std::optional<qsizetype>(0));
        // An empty list means no wake: with nothing queued the provider queue is left alone.
        QVERIFY(steps_.lines().isEmpty());
        QVERIFY(storedActions().isEmpty());
    }

    // Google by the message's own source slug (exactly), else by its channel's connection.
    void googleMessages() {
        testing::Account& a = started();
        Message m = published(kMessage1);
        // The seeded connection is not a Google one and the message names no source that is, so
        // both ways of the rule answer no.
        QVERIFY(!service_->isGoogleMessage(m));
        Source google;
        google.slug = QStringLiteral("google");
        m.source = google;
        QVERIFY(service_->isGoogleMessage(m));
        Source upper;
        // The slug is compared with its case. "Google" therefore does not count, and the
        // connection, still another provider at this point, does not help either.
        upper.slug = QStringLiteral("Google");
        m.source = upper;
        QVERIFY(!service_->isGoogleMessage(m));
        QList<Connection> connections = a.dm->connections();
        QVERIFY(!connections.isEmpty());
        for (Connection& c : connections) {
            c.source.slug = QStringLiteral("google");
        }
        a.dm->publishConnections(connections);
        // The message still carries the slug "Google" that did not match. The answer is now yes
        // because the connection's slug matches: a source of its own does not stop the look at the
        // connection.
        QVERIFY(service_->isGoogleMessage(m));
        // Without a channel there is no connection to look at, and the message's own slug does not
        // match, so the answer is no again.
        m.channelId.reset();
        QVERIFY(!service_->isGoogleMessage(m));
    }

    void triageEventRule_data() {
        // An empty "email" column means that no event may be made at all.
        QTest::addColumn<std::optional<QString>>("sender");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("domain");
        QTest::newRow("display name, upper case, blank before >")
            << std::optional<QString>(QStringLiteral("Ann Lee <ANN@Example.ORG >"))
            << QStringLiteral("ann@example.org") << QStringLiteral("example.org");
        // With the brackets the wrong way round nothing is cut out. The whole text is trimmed and
        // put in lower case, and the domain runs from the at sign to the end, hence "b.com <y".
        QTest::newRow("> before <")
            << std::optional<QString>(QStringLiteral("  x> Bob@b.com <y "))
            << QStringLiteral("x> bob@b.com <y") << QStringLiteral("b.com <y");
        // Without an at sign the whole text serves as both address and domain.
        QTest::newRow("no at sign") << std::optional<QString>(QStringLiteral("postmaster"))
                                    << QStringLiteral("postmaster") << QStringLiteral("postmaster");
        // Line breaks and tabs count as blanks too, so nothing is left as an address and the
        // result is the same as for an absent sender.
        QTest::newRow("blanks only")
            << std::optional<QString>(QStringLiteral(" \n\t ")) << QString() << QString();
        QTest::newRow("absent") << std::optional<QString>() << QString() << QString();
    }
    void triageEventRule() {
        QFETCH(std::optional<QString>, sender);
        QFETCH(QString, email);
        QFETCH(QString, domain);
        const Message m = messageServiceMessage(kMessage1, sender);
        const auto event =
            MessageService::triageEvent(m, QStringLiteral("archive"), TriageOrigin::keyboard, true,
                                        std::nullopt, Instant{kStamp});
        // Decides whether there is an event before its fields are looked at; the rows without an
        // address end just below.
        QCOMPARE(event.has_value(), !email.isEmpty());
        if (!event) {
            return;
        }
        QCOMPARE(QString::fromStdString(event->sender_email), email);
        QCOMPARE(QString::fromStdString(event->sender_domain), domain);
        // The message's id and the event's own id are written in upper case, unlike the channel's,
        // which has the form of the core tables. A reader matching events to message rows has to
        // allow for that.
        QCOMPARE(QString::fromStdString(event->message_id), uuidUpper(idOf(kMessage1)));
        QCOMPARE(QString::fromStdString(event->id), QString::fromStdString(event->id).toUpper());
        QCOMPARE(event->channel_id, coreId(kChannelA));
        QCOMPARE(event->origin, std::string("keyboard"));
        QCOMPARE(event->occurred_at, kStamp);
        QCOMPARE(event->snooze_until, std::optional<double>());
    }

    // The conversation: the thread id, else the key's identifier (colons kept), else the id.
    void triageEventConversationAndOrigins() {
        // Walks one message down the list of conversation keys by removing the better one each
        // time: first the thread id, then the key's identifier, and at the end the message's own
        // id.
        Message m = messageServiceMessage(kMessage1, QStringLiteral("a@b.c"));
        m.threadId = QStringLiteral("thread-9");
        auto event = MessageService::triageEvent(m, QStringLiteral("snooze"), TriageOrigin::rule,
                                                 false, Instant{kStamp + 60}, Instant{kStamp});
        QVERIFY(event);
        QCOMPARE(event->conversation_key, std::string("thread-9"));
        QCOMPARE(event->snooze_until, std::optional<double>(kStamp + 60));
        // An empty thread id counts as none, so the key is used. It is split at its first colon,
        // and "chan:a:b" gives "a:b".
        m.threadId = QString();
        m.key = QStringLiteral("chan:a:b");
        event = MessageService::triageEvent(m, QStringLiteral("read"), TriageOrigin::rule, false,
                                            std::nullopt, Instant{kStamp});
        QCOMPARE(event->conversation_key, std::string("a:b"));
        // The key has a colon but nothing behind it, which leaves no identifier, so the message's
        // id takes its place.
        m.key = QStringLiteral("chan:");
        event = MessageService::triageEvent(m, QStringLiteral("read"), TriageOrigin::rule, false,
                                            std::nullopt, Instant{kStamp});
        QCOMPARE(event->conversation_key, coreId(kMessage1));
        // The sender is still valid here; the missing channel alone is enough for there to be no
        // event.
        m.channelId.reset();
        QVERIFY(!MessageService::triageEvent(m, QStringLiteral("read"), TriageOrigin::rule, false,
                                             std::nullopt, Instant{kStamp}));

        // These texts are stored with the events, so changing one would split the old rows from
        // the new ones. The list is written out by hand and has to be extended together with the
        // enum.
        for (const auto& [origin, text] : {std::pair{TriageOrigin::userSingle, "user_single"},
                                           std::pair{TriageOrigin::userBulk, "user_bulk"},
                                           std::pair{TriageOrigin::threadOpen, "thread_open"},
                                           std::pair{TriageOrigin::rule, "rule"},
                                           std::pair{TriageOrigin::notification, "notification"},
                                           std::pair{TriageOrigin::keyboard, "keyboard"}}) {
            QCOMPARE(toText(origin), QLatin1String(text));
        }
    }

    // Events land in the account open at the call; when another database was opened before
    // the queued write runs, they are dropped rather than written into it.
    void triageEventsStayWithTheirAccount() {
        testing::Account& a = started();
        // The event is built once and recorded twice below, so whether it is stored depends on the
        // account and not on its content.
        const auto event = MessageService::triageEvent(
            messageServiceMessage(kMessage1, QStringLiteral("a@b.c")), QStringLiteral("archive"),
            TriageOrigin::userBulk, true, std::nullopt, Instant{kStamp});
        QVERIFY(event);
        auto countEvents = [&] {
            // Starts at -1 so that a failed read cannot pass for an account without events.
            qsizetype count = -1;
            a.write([&](const corvanta_core::StorageHandle& db) {
                if (auto rows = db.recent_triage_events_for_bridge(0)) {
                    count = qsizetype(rows->size());
                }
            });
            return count;
        };

        service_->recordTriageEvents({*event});
        settle(*a.dm);
        QCOMPARE(countEvents(), 1);

        {
            // While this object lives, blocks sent to the database queue wait. The write below
            // therefore runs only after the switch that follows it.
            QueueHold hold(*a.dm);
            service_->recordTriageEvents({*event});
            // The switch the queued write must not follow: the queue is held, so nothing else
            // touches the service meanwhile.
            a.service->connect(kOtherUser);
            // Makes sure the other account is really open; otherwise finding no events in it
            // further down would prove nothing.
            QVERIFY(a.service->core() != nullptr);
        }
        settle(*a.dm);
        // Counts in the other account, the open one by now: the waiting write did not follow the
        // switch.
        QCOMPARE(countEvents(), 0);
        a.dm->dbQueue().runSync([&] { a.service->connect(kUser); });
        // Back in the first account there is still just the event from before the switch. The
        // second was dropped, not kept for later, and without a log line.
        QCOMPARE(countEvents(), 1);
        QVERIFY(logs_.lines().isEmpty());
    }

    // Each gesture over the two seeded messages (the first unread, the second read): what it
    // queues, the events it logs, and the undo it offers (none for thread opens and rules),
    // in the order queue wake, snooze wake-ups, undo.
    void triageOperations_data() {
        // The events are written as "verb origin read state", with the read state from before the
        // gesture, and "steps" is the full list, so an undo offer that should not be there fails
        // the row.
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<TriageOrigin>("origin");
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("steps");

        const QString wake2 = QStringLiteral("wake at 1800000000 with 2 stored");
        // A toggle acts on the first message alone, hence one queued action, one event and "1
        // message" in the label.
        QTest::newRow("favorite, single")
            << QStringLiteral("favorite") << TriageOrigin::userSingle
            << QStringList{QStringLiteral("favorite")}
            << QStringList{QStringLiteral("favorite user_single unread")}
            << QStringList{QStringLiteral("wake at 1800000000 with 1 stored"),
                           QStringLiteral("offered Pinned 1 message")};
        QTest::newRow("unfavorite, single")
            << QStringLiteral("unfavorite") << TriageOrigin::userSingle
            << QStringList{QStringLiteral("unfavorite")}
            << QStringList{QStringLiteral("unfavorite user_single unread")}
            << QStringList{QStringLiteral("wake at 1800000000 with 1 stored"),
                           QStringLiteral("offered Unpinned 1 message")};
        // Both favourites cleared in one change, with one undo.
        QTest::newRow("unfavorite, both at once")
            << QStringLiteral("unfavorite both") << TriageOrigin::userSingle
            << QStringList{QStringLiteral("unfavorite"), QStringLiteral("unfavorite")}
            << QStringList{QStringLiteral("unfavorite user_single unread"),
                           QStringLiteral("unfavorite user_single read")}
            << QStringList{wake2, QStringLiteral("offered Unpinned 2 messages")};
        QTest::newRow("archive, bulk")
            << QStringLiteral("archive") << TriageOrigin::userBulk
            << QStringList{QStringLiteral("archive"), QStringLiteral("archive")}
            << QStringList{QStringLiteral("archive user_bulk unread"),
                           QStringLiteral("archive user_bulk read")}
            << QStringList{wake2, QStringLiteral("offered Archived 2 messages")};
        QTest::newRow("trash, keyboard")
            << QStringLiteral("trash") << TriageOrigin::keyboard
            << QStringList{QStringLiteral("trash"), QStringLiteral("trash")}
            << QStringList{QStringLiteral("trash keyboard unread"),
                           QStringLiteral("trash keyboard read")}
            << QStringList{wake2, QStringLiteral("offered Deleted 2 messages")};
        // A rule's change is queued and logged like any other; the missing "offered" line is what
        // marks it as not undoable.
        QTest::newRow("unarchive, rule")
            << QStringLiteral("unarchive") << TriageOrigin::rule
            << QStringList{QStringLiteral("unarchive"), QStringLiteral("unarchive")}
            << QStringList{QStringLiteral("unarchive rule unread"),
                           QStringLiteral("unarchive rule read")}
            << QStringList{wake2};
        // The second message is already read and so gets no action and no event. Thread opens
        // offer no undo, so the queue wake is the only step.
        QTest::newRow("read, thread open: only the unread one")
            << QStringLiteral("read") << TriageOrigin::threadOpen
            << QStringList{QStringLiteral("mark_read")}
            << QStringList{QStringLiteral("read thread_open unread")}
            << QStringList{QStringLiteral("wake at 1800000000 with 1 stored")};
        // The mirror case: the first message is unread already, so only the second one changes,
        // and its event says "read" because that is what it was.
        QTest::newRow("unread, notification: only the read one")
            << QStringLiteral("unread") << TriageOrigin::notification
            << QStringList{QStringLiteral("mark_unread")}
            << QStringList{QStringLiteral("unread notification read")}
            << QStringList{QStringLiteral("wake at 1800000000 with 1 stored"),
                           QStringLiteral("offered Marked 1 unread")};
        // Snoozing has no counterpart at the provider: nothing is queued, so the queue is not
        // woken, and the local wake-ups are scheduled before the undo is offered.
        QTest::newRow("snooze, bulk")
            << QStringLiteral("snooze") << TriageOrigin::userBulk << QStringList()
            << QStringList{QStringLiteral("snooze user_bulk unread until 3600"),
                           QStringLiteral("snooze user_bulk read until 3600")}
            << QStringList{QStringLiteral("wake-up of 1 at 3600"),
                           QStringLiteral("wake-up of 2 at 3600"),
                           QStringLiteral("offered Snoozed 2 messages")};
        QTest::newRow("unsnooze, bulk")
            << QStringLiteral("unsnooze") << TriageOrigin::userBulk << QStringList()
            << QStringList{QStringLiteral("unsnooze user_bulk unread"),
                           QStringLiteral("unsnooze user_bulk read")}
            << QStringList{QStringLiteral("wake-up of 1 withdrawn"),
                           QStringLiteral("wake-up of 2 withdrawn"),
                           QStringLiteral("offered Unsnoozed 2 messages")};
        // The seeded account is not a Google one, so each message needs a single "untrash";
        // googleUntrashQueuesInterleavedPairs covers the pair.
        QTest::newRow("untrash, bulk: no events")
            << QStringLiteral("untrash") << TriageOrigin::userBulk
            << QStringList{QStringLiteral("untrash"), QStringLiteral("untrash")} << QStringList()
            << QStringList{wake2, QStringLiteral("offered Restored 2 to Inbox")};
        QTest::newRow("status change by another action: ignored")
            << QStringLiteral("mark read as a status") << TriageOrigin::userBulk << QStringList()
            << QStringList() << QStringList();
    }
    void triageOperations() {
        QFETCH(QString, gesture);
        QFETCH(TriageOrigin, origin);
        QFETCH(QStringList, queued);
        QFETCH(QStringList, events);
        QFETCH(QStringList, steps);
        testing::Account& a = started();
        Message m1 = published(kMessage1);
        Message m2 = published(kMessage2);
        // A message without a sender address yields no event, so both get one: one with a display
        // name, one as a bare address.
        m1.sender = QStringLiteral("Ann <ann@example.org>");
        m2.sender = QStringLiteral("bob@example.org");
        // The two read states differ on purpose, so that the read gestures have one message to
        // change and one to leave out.
        m1.isRead = false;
        m2.isRead = true;
        // The prefix covers both "unfavorite" and "unfavorite both"; the second message is a
        // favourite in the latter only.
        m1.isFavorited = gesture.startsWith(QLatin1String("unfavorite"));
        m2.isFavorited = gesture == QLatin1String("unfavorite both");
        // Moved to the inbox from out of it.
        if (gesture == QLatin1String("unarchive")) {
            m1.status = Message::Status::archived;
            m2.status = Message::Status::archived;
        }
        const QList<Message> both{m1, m2};

        perform(gesture, both, origin);
        settle(*a.dm);

        QStringList types;
        for (const auto& row : storedActions()) {
            types.push_back(QString::fromStdString(row.action_type));
        }
        QCOMPARE(types, queued);
        QStringList logged;
        a.write([&](const corvanta_core::StorageHandle& db) {
            for (const auto& e : db.recent_triage_events_for_bridge(0).value_or(
                     std::vector<corvanta_core::TriageEvent>{})) {
                QString line = QString::fromStdString(e.verb + " " + e.origin) +
                               (e.was_unread ? QStringLiteral(" unread") : QStringLiteral(" read"));
                // Written as seconds after the fixed clock, so kStamp + 3600 reads "until 3600".
                if (e.snooze_until) {
                    line += QStringLiteral(" until %1").arg(*e.snooze_until - kStamp);
                }
                logged.push_back(line);
            }
        });
        QCOMPARE(logged, events);
        QCOMPARE(steps_.lines(), steps);
        // The one row without steps is the ignored status change, and its log line proves that it
        // was turned down rather than lost.
        if (steps.isEmpty()) {
            QCOMPARE(logs_.lines(),
                     QStringList{QStringLiteral(
                         "[MessageService] changeStatus ignored for action mark_read")});
        }
        // The undo entry keeps the messages as they were and the references of what was queued.
        if (undo_->undoable()) {
            const MessageUndoableAction& action = *undo_->undoable();
            // One gesture makes one stack entry, however many messages it covers, and the chip
            // shows that same entry.
            QCOMPARE(undo_->stack(), QList<MessageUndoableAction>{action});
            // There is one reference per queued action, so a snooze is undoable with none.
            QCOMPARE(action.providerActions.size(), queued.size());
            QVERIFY(!action.snapshots.isEmpty());
            // The entry must hold the state from before the gesture. An "unfavorite" row expects
            // the flag still set here, since the undo writes the snapshot back.
            QCOMPARE(action.snapshots.first().isFavorited, m1.isFavorited);
            QCOMPARE(action.snapshots.first().status, m1.status);
        } else {
            // Covers the thread open, the rule and the ignored change: without a chip there must
            // not be a hidden stack entry either.
            QVERIFY(undo_->stack().isEmpty());
        }
    }

    // Each gesture answers its caller once whether the change was stored: after the commit and
    // its undo offer, or false when the change was refused (no route), its commit failed, or the
    // status change is not one the service makes. Nothing to change counts as stored.
    void triageAnswers_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<bool>("stored");

        QTest::newRow("archive") << QStringLiteral("archive") << QString() << true;
        // One message without a route is enough for the answer to be false for both.
        QTest::newRow("archive without a route")
            << QStringLiteral("archive") << QStringLiteral("no route") << false;
        QTest::newRow("archive, failing commit")
            << QStringLiteral("archive") << QStringLiteral("failing commit") << false;
        QTest::newRow("trash") << QStringLiteral("trash") << QString() << true;
        QTest::newRow("untrash, failing commit")
            << QStringLiteral("untrash") << QStringLiteral("failing commit") << false;
        QTest::newRow("read") << QStringLiteral("read") << QString() << true;
        // Both messages are read already, so there is no commit at all, and yet the caller hears
        // true, because nothing it asked for is missing.
        QTest::newRow("read, nothing to change")
            << QStringLiteral("read") << QStringLiteral("all read") << true;
        QTest::newRow("snooze") << QStringLiteral("snooze") << QString() << true;
        // A snooze queues no provider action, so refusing the action queue would not make it fail;
        // the write of the message itself is refused instead.
        QTest::newRow("snooze, failing message write")
            << QStringLiteral("snooze") << QStringLiteral("failing message write") << false;
        QTest::newRow("unsnooze, failing message write")
            << QStringLiteral("unsnooze") << QStringLiteral("failing message write") << false;
        QTest::newRow("status change by another action")
            << QStringLiteral("mark read as a status") << QString() << false;
        QTest::newRow("empty list") << QStringLiteral("empty") << QString() << true;
    }
    void triageAnswers() {
        QFETCH(QString, gesture);
        QFETCH(QString, breakage);
        QFETCH(bool, stored);
        testing::Account& a = started();
        Message m1 = published(kMessage1);
        Message m2 = published(kMessage2);
        m1.isRead = false;
        // Both messages are unread in every row except "all read", where both are read.
        m2.isRead = breakage == QLatin1String("all read");
        if (breakage == QLatin1String("all read")) {
            m1.isRead = true;
        } else if (breakage == QLatin1String("no route")) {
            m2.channelId.reset();
        } else if (breakage == QLatin1String("failing commit")) {
            refuseInserts("action_queue");
        } else if (breakage == QLatin1String("failing message write")) {
            // Inserts and updates are both refused, so the write fails whichever of the two
            // statements stores the message.
            refuse("INSERT", "message");
            refuse("UPDATE", "message");
        }
        const QList<Message> both{m1, m2};

        // A list and not a flag, so that a second answer for the same gesture would be noticed.
        QList<bool> answers;
        bool offeredAtAnswer = false;
        const auto done = [&](bool committed) {
            answers.push_back(committed);
            // Looks at the undo while the answer is being given; checked after settling it could
            // not show which came first.
            offeredAtAnswer = undo_->undoable().has_value();
        };
        perform(gesture, both, TriageOrigin::userBulk, done);
        settle(*a.dm);

        QCOMPARE(answers, QList<bool>{stored});
        // A stored change has offered its undo before it answers; a failed one offers none.
        const bool changed =
            stored && gesture != QLatin1String("empty") && breakage != QLatin1String("all read");
        // An offer is expected only where something was really changed. The empty list and the
        // messages already read are answered with true but offer nothing.
        QCOMPARE(offeredAtAnswer, changed);
        // A refused or failed gesture leaves no queued action, and the published message has
        // neither a new status nor a snooze time.
        if (!stored) {
            QVERIFY(storedActions().isEmpty());
            QCOMPARE(published(kMessage1).status, Message::Status::pending);
            QVERIFY(!published(kMessage1).snoozedUntil.has_value());
        }
    }

    // A Google message leaves the provider's trash and goes back to its inbox: untrash then
    // unarchive, message by message. An empty list does nothing at all.
    void googleUntrashQueuesInterleavedPairs() {
        testing::Account& a = started();
        QList<Connection> connections = a.dm->connections();
        for (Connection& c : connections) {
            c.source.slug = QStringLiteral("google");
        }
        a.dm->publishConnections(connections);
        // Must leave no trace; the single stack entry and the four rows at the end both belong to
        // the call after it.
        service_->untrash({}, TriageOrigin::userBulk);
        service_->untrash({published(kMessage1), published(kMessage2)}, TriageOrigin::userBulk);
        settle(*a.dm);
        QVERIFY(undo_->undoable());
        QList<std::pair<QUuid, ActionType>> order;
        // The order is read from the references, which follow the order of the provider changes.
        // The pairs must not be sorted by type: each message has both of its actions before the
        // next one starts.
        for (const auto& ref : undo_->undoable()->providerActions) {
            order.push_back({ref.messageId, ref.actionType});
            QVERIFY(ref.isGoogle);
        }
        const QList<std::pair<QUuid, ActionType>> expected{
            {idOf(kMessage1), ActionType::untrash},
            {idOf(kMessage1), ActionType::unarchive},
            {idOf(kMessage2), ActionType::untrash},
            {idOf(kMessage2), ActionType::unarchive}};
        QCOMPARE(order, expected);
        QCOMPARE(storedActions().size(), 4);
        QCOMPARE(undo_->stack().size(), 1);
    }

    // The stack keeps the newest ten; the chip lasts 8 s from the latest offer; a reset
    // forgets everything.
    void undoStackAndChip() {
        // Records the ids 101 to 112, eleven of them at time 0 and the last at 5000 ms. It works
        // on memory and the manual scheduler alone, so no account is started.
        for (int i = 1; i <= 12; ++i) {
            MessageUndoableAction action;
            action.id = idOf(100 + i);
            action.verb = MessageUndoVerb::archive;
            action.label = undoLabel(MessageUndoVerb::archive, i);
            if (i == 12) {
                scheduler_->advanceTo(std::chrono::milliseconds(5000));
            }
            undo_->record(action);
        }
        QCOMPARE(undo_->stack().size(), 10);
        // Twelve entries went in and ten remain, so 101 and 102 are gone and 103 is now the
        // oldest. The newest is at the end of the list.
        QCOMPARE(undo_->stack().first().id, idOf(103));
        QCOMPARE(undo_->stack().last().id, idOf(112));
        QCOMPARE(undo_->undoable()->label, QStringLiteral("Archived 12 messages"));
        // The last offer came at 5000 ms, so the chip ends at 5000 + 8000 = 13000. Had the timer
        // kept running from the first offer, the chip would have gone at 8000 already.
        scheduler_->advanceTo(std::chrono::milliseconds(12999));
        QVERIFY(undo_->undoable());
        scheduler_->advanceTo(std::chrono::milliseconds(13000));
        QVERIFY(!undo_->undoable());
        // The end of the chip takes nothing off the stack.
        QCOMPARE(undo_->stack().size(), 10);

        undo_->offer(undo_->stack().last());
        undo_->reset();
        QVERIFY(!undo_->undoable());
        QVERIFY(undo_->stack().isEmpty());
        // The counter goes up with a reset, which lets work begun before it be recognised as
        // outdated.
        QCOMPARE(undo_->generation(), quint64(1));
        // Moves past the end of the time started by the last offer, so a timer left over from it
        // would have fired; the chip must stay away.
        scheduler_->advanceTo(std::chrono::milliseconds(30000));
        QVERIFY(!undo_->undoable());
    }

    // Two changes while the queue's thread is busy: each is on the undo stack once stored, and
    // the undo takes back the newer one, not the older.
    void undoTakesTheNewestChangeWhileTheQueueIsBusy() {
        testing::Account& a = started();
        // From here on the futures of the wakes do not finish. Recording the undo must not wait
        // for them, or neither change would reach the stack.
        queue_->holdWakes = true;
        // Two separate gestures, each settled before the next begins, so the stack's order is the
        // order in which they were stored.
        for (const int id : {kMessage1, kMessage2}) {
            service_->changeStatus({published(id)}, Message::Status::archived,
                                   QStringLiteral("archive"), ActionType::archive,
                                   TriageOrigin::userBulk);
            settle(*a.dm);
        }
        QCOMPARE(undo_->stack().size(), 2);
        QCOMPARE(undo_->stack().last().snapshots.first().id, idOf(kMessage2));
        QVERIFY(undo_->undoable());
        QCOMPARE(undo_->undoable()->id, undo_->stack().last().id);

        // Given only now, since the two changes need no undo services; the pause callback does
        // nothing because no provider write is in progress.
        undo_->setServices(undoServices([] {}));
        undo_->undoLast();
        // The undo works asynchronously and returns at once, so the test waits for its visible
        // result before it settles the queue and reads the database.
        QVERIFY(QTest::qWaitFor(
            [&] { return published(kMessage2).status == Message::Status::pending; }, 20000));
        settle(*a.dm);
        QCOMPARE(storedStatus(kMessage2), QStringLiteral("pending"));
        QCOMPARE(published(kMessage1).status, Message::Status::archived);
        QCOMPARE(storedStatus(kMessage1), QStringLiteral("archived"));
    }

    // An undo asked for right after a change, before the change is stored: the older change's
    // chip goes at the gesture, and the undo waits for the newer change and takes back that
    // one, or nothing when the newer change could not be stored; the older stays as it is.
    void undoAskedBeforeTheChangeIsStored_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored") << true;
        QTest::newRow("not stored") << false;
    }
    void undoAskedBeforeTheChangeIsStored() {
        QFETCH(bool, stored);
        testing::Account& a = started();
        undo_->setServices(undoServices([] {}));
        service_->changeStatus({published(kMessage1)}, Message::Status::archived,
                               QStringLiteral("archive"), ActionType::archive,
                               TriageOrigin::userBulk);
        settle(*a.dm);
        QCOMPARE(undo_->stack().size(), 1);
        QVERIFY(undo_->undoable());
        const QUuid older = undo_->stack().first().id;
        // Set only after the first change is stored, so the refusal hits the second change alone.
        if (!stored) {
            refuseInserts("action_queue");
        }
        steps_.clear();

        service_->changeStatus({published(kMessage2)}, Message::Status::archived,
                               QStringLiteral("archive"), ActionType::archive,
                               TriageOrigin::userBulk);
        // There is no settling between the change and these checks, so they see the time between
        // the gesture and its commit: the older change's chip is gone already.
        QVERIFY(!undo_->undoable());
        undo_->undoLast();
        // The undo asked for just now has not touched the older entry; it waits for the outcome of
        // the newer change.
        QCOMPARE(undo_->stack().size(), 1);
        settle(*a.dm);
        // Only a stored change gives the undo something to take back and so ends in a nudge. In
        // the other case there is no such step to wait for.
        if (stored) {
            QVERIFY(QTest::qWaitFor(
                [&] { return steps_.lines().contains(QStringLiteral("nudge")); }, 20000));
            settle(*a.dm);
        }

        // Both rows expect the same here for different reasons: the stored change was undone, the
        // refused one never took hold.
        QCOMPARE(storedStatus(kMessage2), QStringLiteral("pending"));
        QCOMPARE(published(kMessage2).status, Message::Status::pending);
        QCOMPARE(storedStatus(kMessage1), QStringLiteral("archived"));
        QCOMPARE(published(kMessage1).status, Message::Status::archived);
        QCOMPARE(undo_->stack().size(), 1);
        // The remaining entry is the older change and not a leftover of the newer one.
        QCOMPARE(undo_->stack().first().id, older);
        QVERIFY(!undo_->undoable());
        // The newer change's chip is never offered: it was taken back as it was stored.
        QVERIFY(!steps_.lines().contains(QStringLiteral("offered Archived 1 message")));
    }

    void undoLabels() {
        // Every verb appears at least once. Only a count of 1 takes the singular, so 0 reads "0
        // messages". Taking a message out of the archive and out of the trash both say "Restored",
        // and only the latter adds "to Inbox".
        const QList<std::tuple<MessageUndoVerb, int, QString>> cases{
            {MessageUndoVerb::archive, 1, QStringLiteral("Archived 1 message")},
            {MessageUndoVerb::archive, 0, QStringLiteral("Archived 0 messages")},
            {MessageUndoVerb::unarchive, 3, QStringLiteral("Restored 3 messages")},
            {MessageUndoVerb::restore, 1, QStringLiteral("Restored 1 to Inbox")},
            {MessageUndoVerb::trash, 2, QStringLiteral("Deleted 2 messages")},
            {MessageUndoVerb::favorite, 1, QStringLiteral("Pinned 1 message")},
            {MessageUndoVerb::unfavorite, 1, QStringLiteral("Unpinned 1 message")},
            {MessageUndoVerb::markRead, 1, QStringLiteral("Marked 1 read")},
            {MessageUndoVerb::markUnread, 4, QStringLiteral("Marked 4 unread")},
            {MessageUndoVerb::snooze, 3, QStringLiteral("Snoozed 3 messages")},
            {MessageUndoVerb::unsnooze, 1, QStringLiteral("Unsnoozed 1 message")},
        };
        for (const auto& [verb, count, label] : cases) {
            QCOMPARE(undoLabel(verb, count), label);
        }
    }

    // Undoing an archive (or a trash on a Google inbox message) by the state its provider
    // write reached: the message comes back locally; a write never attempted is withdrawn;
    // any other is reversed, a failed one dropped from the failures; the queue is nudged.
    void undoLast_data() {
        // "entry" is the state the provider write is put in before the undo, "forwardKept" whether
        // that row is still stored afterwards, "inverse" the actions queued to reverse it and
        // "pauses" how often the undo had to wait.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("trash");
        QTest::addColumn<bool>("forwardKept");
        QTest::addColumn<QStringList>("inverse");
        QTest::addColumn<int>("pauses");

        const QStringList unarchive{QStringLiteral("unarchive")};
        // The provider has not heard of the change, so removing the queued row is the whole undo
        // and no inverse is needed.
        QTest::newRow("queued, never attempted")
            << QStringLiteral("queued") << false << false << QStringList() << 0;
        // One attempt may have reached the provider even though the row is queued again. The row
        // is removed and an inverse queued as well, which covers both outcomes.
        QTest::newRow("queued, attempted once")
            << QStringLiteral("queued, retries 1") << false << false << unarchive << 0;
        // A write in progress can be neither withdrawn nor judged yet. The undo waits once, finds
        // it completed, keeps the row and queues the inverse.
        QTest::newRow("processing, then completed")
            << QStringLiteral("processing") << false << true << unarchive << 1;
        // The store refuses the withdrawal until the first pause: every look pauses first.
        QTest::newRow("queued, withdrawal refused once")
            << QStringLiteral("queued, refused") << false << false << QStringList() << 1;
        QTest::newRow("failed") << QStringLiteral("failed") << false << false << unarchive << 0;
        // With no row to look at, nothing shows that the provider was left untouched, so the
        // change is reversed.
        QTest::newRow("absent") << QStringLiteral("absent") << false << false << unarchive << 0;
        QTest::newRow("trash completed on a Google inbox message")
            << QStringLiteral("completed") << true << true
            << QStringList{QStringLiteral("untrash"), QStringLiteral("unarchive")} << 0;
    }
    void undoLast() {
        QFETCH(QString, entry);
        QFETCH(bool, trash);
        QFETCH(bool, forwardKept);
        QFETCH(QStringList, inverse);
        QFETCH(int, pauses);
        testing::Account& a = started();
        if (trash) {
            QList<Connection> connections = a.dm->connections();
            for (Connection& c : connections) {
                c.source.slug = QStringLiteral("google");
            }
            a.dm->publishConnections(connections);
        }
        int slept = 0;
        const bool refused = entry == QLatin1String("queued, refused");
        // The first pause also changes what the undo finds at its next look: either the obstacle
        // to the withdrawal goes, or the write in progress becomes completed.
        undo_->setServices(undoServices([&] {
            ++slept;
            if (refused) {
                RawDatabase db(a.databasePath(), RawDatabase::Extension::none);
                QVERIFY(db.exec(QStringLiteral("DROP TRIGGER refuse_withdrawal")));
            } else {
                setForwardStatus("completed", 0);
            }
        }));
        // The verb "x" ends up in the triage event only; what the undo does follows from the
        // action type.
        service_->changeStatus({published(kMessage1)},
                               trash ? Message::Status::deleted : Message::Status::archived,
                               QStringLiteral("x"), trash ? ActionType::trash : ActionType::archive,
                               TriageOrigin::userBulk);
        settle(*a.dm);
        QCOMPARE(undo_->stack().size(), 1);
        forward_ = uuidLower(undo_->stack().first().providerActions.first().id).toStdString();
        if (entry == QLatin1String("absent")) {
            a.write([&](const corvanta_core::StorageHandle& db) {
                QVERIFY(db.delete_action_queue_entry(forward_).has_value());
            });
        } else if (entry == QLatin1String("queued, retries 1")) {
            setForwardStatus("queued", 1);
        } else if (refused) {
            // The trigger becomes part of the database file and therefore stops deletes from the
            // service's connection too, until the pause callback drops it.
            RawDatabase db(a.databasePath(), RawDatabase::Extension::none);
            QVERIFY(db.exec(QStringLiteral(
                "CREATE TRIGGER refuse_withdrawal BEFORE DELETE ON action_queue BEGIN "
                "SELECT RAISE(ABORT, 'refused by the test'); END")));
        } else if (entry != QLatin1String("queued")) {
            // For the remaining rows the entry's text is itself the status to store: "processing",
            // "failed" or "completed".
            setForwardStatus(entry.toLatin1().constData(), 1);
        }
        // Drops the steps of the change itself, so that the list compared at the end belongs to
        // the undo alone.
        steps_.clear();

        undo_->undoLast();
        // The chip and the stack entry go within the call, before any database work, so a second
        // undo in quick succession cannot take the same entry.
        QVERIFY(!undo_->undoable());
        QVERIFY(undo_->stack().isEmpty());
        // The nudge is the undo's last step, so waiting for it covers the restored message and the
        // inverse writes before it.
        QVERIFY(QTest::qWaitFor([&] { return steps_.lines().contains(QStringLiteral("nudge")); },
                                20000));
        settle(*a.dm);

        QCOMPARE(storedStatus(kMessage1), QStringLiteral("pending"));
        QCOMPARE(published(kMessage1).status, Message::Status::pending);
        QStringList stored;
        bool kept = false;
        for (const auto& row : storedActions()) {
            if (row.id == forward_) {
                kept = true;
            } else {
                stored.push_back(QString::fromStdString(row.action_type));
            }
        }
        // Both lists are sorted because only the set of inverse actions matters here; their order
        // is checked in compensation.
        stored.sort();
        inverse.sort();
        QCOMPARE(kept, forwardKept);
        QCOMPARE(stored, inverse);
        QCOMPARE(slept, pauses);
        // The chip goes at once; one nudge at the end.
        QCOMPARE(steps_.lines(),
                 (QStringList{QStringLiteral("offered nothing"), QStringLiteral("nudge")}));
        QVERIFY(logs_.lines().isEmpty());
    }

    // A conversation whose second message is already where the change takes it (for an
    // archive, the account's own reply, never in the inbox): only the first is changed and
    // written to the provider, and the undo, once the provider has the change, writes back only
    // the first; the second keeps its place at the provider throughout.
    void aStatusChangeLeavesTheMessagesAlreadyThere_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<Message::Status>("to");
        QTest::addColumn<QString>("forward");
        QTest::addColumn<QString>("inverse");
        QTest::newRow("archive") << QStringLiteral("archive") << Message::Status::archived
                                 << QStringLiteral("archive") << QStringLiteral("unarchive");
        QTest::newRow("trash") << QStringLiteral("trash") << Message::Status::deleted
                               << QStringLiteral("trash") << QStringLiteral("untrash");
        QTest::newRow("unarchive") << QStringLiteral("unarchive") << Message::Status::pending
                                   << QStringLiteral("unarchive") << QStringLiteral("archive");
    }
    void aStatusChangeLeavesTheMessagesAlreadyThere() {
        QFETCH(QString, gesture);
        QFETCH(Message::Status, to);
        QFETCH(QString, forward);
        QFETCH(QString, inverse);
        testing::Account& a = started();
        undo_->setServices(undoServices({}));
        Message moving = published(kMessage1);
        Message there = published(kMessage2);
        // The first message is put where the gesture will move it from, the second where it would
        // end up. Only these copies are changed, and the service goes by the messages it is given.
        moving.status =
            to == Message::Status::pending ? Message::Status::archived : Message::Status::pending;
        there.status = to;

        perform(gesture, {moving, there}, TriageOrigin::userSingle);
        settle(*a.dm);
        const auto rows = storedActions();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(QString::fromStdString(rows.first().action_type), forward);
        QCOMPARE(rows.first().entity_id, std::optional<std::string>(coreId(kMessage1)));
        QVERIFY(undo_->undoable());
        // The second message is missing from the snapshots too, so the undo has no state of it to
        // write back.
        QCOMPARE(undo_->undoable()->snapshots.size(), 1);
        QCOMPARE(undo_->undoable()->snapshots.first().id, idOf(kMessage1));

        forward_ = rows.first().id;
        // Marked as done at the provider, so the undo has to queue an inverse; a write still
        // waiting would simply be withdrawn and the test would see nothing.
        setForwardStatus("completed", 0);
        steps_.clear();
        undo_->undoLast();
        QVERIFY(QTest::qWaitFor([&] { return steps_.lines().contains(QStringLiteral("nudge")); },
                                20000));
        settle(*a.dm);
        QStringList written;
        for (const auto& row : storedActions()) {
            if (row.id != forward_) {
                // Includes the message's id, so an inverse queued for the wrong message would fail
                // and not just a wrong type.
                written.push_back(QString::fromStdString(row.action_type) + u' ' +
                                  QString::fromStdString(row.entity_id.value_or("")));
            }
        }
        QCOMPARE(written, QStringList{inverse + u' ' + QString::fromStdString(coreId(kMessage1))});
    }

    // The account changes while the undo waits for a processing provider write: the inverse
    // write still lands in the account the undo started in, the new account gets nothing and
    // the queue (now the new account's) is not nudged.
    void undoAcrossAnAccountSwitch() {
        testing::Account& a = started();
        // Holds the first account's database open after the switch. The inverse write needs a live
        // handle to it, and the test reads its rows through this one.
        std::shared_ptr<corvanta_core::StorageHandle> accountA;
        a.dm->dbQueue().runSync([&] { accountA = a.service->core(); });
        bool switched = false;
        // The switch happens inside the first pause, with the undo already under way. The flag
        // keeps later pauses from connecting again.
        undo_->setServices(undoServices([&] {
            if (!switched) {
                switched = true;
                a.dm->dbQueue().runSync([&] { a.service->connect(kOtherUser); });
            }
        }));
        service_->changeStatus({published(kMessage1)}, Message::Status::archived,
                               QStringLiteral("archive"), ActionType::archive,
                               TriageOrigin::userBulk);
        settle(*a.dm);
        forward_ = uuidLower(undo_->stack().first().providerActions.first().id).toStdString();
        // A write in progress is what makes the undo pause at all; nothing in this test ever
        // completes it.
        setForwardStatus("processing", 0);
        steps_.clear();

        // Read from A itself, on the queue: it is no longer the open one. The processing
        // forward write stays; the inverse one joins it.
        auto rowsInA = [&] {
            qsizetype count = -1;
            a.dm->dbQueue().runSync([&] {
                if (auto rows = accountA->list_action_queue({})) {
                    count = qsizetype(rows->size());
                }
            });
            return count;
        };
        undo_->undoLast();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Settles on each round, since the undo goes on through blocks on the database
                // queue and the count is meaningful only after they have run.
                settle(*a.dm);
                return switched && rowsInA() == 2;
            },
            20000));
        settle(*a.dm);
        // This reads the account that is open now, the other user's, which must not receive a row.
        QVERIFY(storedActions().isEmpty());
        // The chip went when the undo began, and no nudge follows, although the inverse write was
        // stored.
        QCOMPARE(steps_.lines(), QStringList{QStringLiteral("offered nothing")});
        QVERIFY(logs_.lines().isEmpty());
    }

    // With no account open the action comes back to the stack and the chip; a reset during
    // the undo keeps it from coming back after a failed restore.
    void undoWithoutAnOpenAccount() {
        testing::Account& a = started();
        undo_->setServices(undoServices({}));
        service_->changeStatus({published(kMessage1)}, Message::Status::archived,
                               QStringLiteral("archive"), ActionType::archive,
                               TriageOrigin::userBulk);
        settle(*a.dm);
        // Copied before the undo takes the entry away, so that what comes back can be compared
        // with it as a whole.
        const MessageUndoableAction action = *undo_->undoable();
        a.dm->dbQueue().runSync([&] { a.service->disconnect(); });
        undo_->undoLast();
        // The chip goes at the call and returns once the restore has failed, so its return is the
        // sign to wait for.
        QVERIFY(QTest::qWaitFor([&] { return undo_->undoable().has_value(); }, 20000));
        QCOMPARE(*undo_->undoable(), action);
        QCOMPARE(undo_->stack(), QList<MessageUndoableAction>{action});
    }

    // Tracking a conversation logs "track" about its newest message only, with that
    // message's read state and no snooze time; a newest message without a sender logs nothing.
    void trackEventUsesTheNewestMessage() {
        testing::Account& a = started();
        MessageThread thread;
        // The older message has a usable sender and is read, which makes a wrong choice visible:
        // its address and the missing "unread" would both show in the line.
        Message older = messageServiceMessage(kMessage2, QStringLiteral("old@example.org"));
        older.timestamp = Instant{kStamp - 100};
        older.isRead = true;
        Message newest = messageServiceMessage(kMessage1, QStringLiteral("new@example.org"));
        newest.timestamp = Instant{kStamp};
        thread.messages = {older, newest};
        thread.loadState = MessageThread::LoadState::complete;
        service_->recordTrackEvent(thread, TriageOrigin::keyboard);
        // Only the newest message loses its sender. The second call must log nothing rather than
        // fall back to the older message, which still has one.
        thread.messages.last().sender.reset();
        service_->recordTrackEvent(thread, TriageOrigin::keyboard);
        settle(*a.dm);
        QStringList logged;
        a.write([&](const corvanta_core::StorageHandle& db) {
            for (const auto& e : db.recent_triage_events_for_bridge(0).value_or(
                     std::vector<corvanta_core::TriageEvent>{})) {
                logged.push_back(
                    QString::fromStdString(e.verb + " " + e.sender_email + " " + e.origin) +
                    (e.was_unread ? QStringLiteral(" unread") : QString()) +
                    (e.snooze_until ? QStringLiteral(" snoozed") : QString()));
            }
        });
        // One line for two calls: the first gave the event of the unread newest message, the
        // second none.
        QCOMPARE(logged, QStringList{QStringLiteral("track new@example.org keyboard unread")});
    }

    void compensation_data() {
        QTest::addColumn<MessageUndoVerb>("verb");
        QTest::addColumn<bool>("isGoogle");
        QTest::addColumn<Message::Status>("status");
        QTest::addColumn<QStringList>("types");
        using S = Message::Status;
        QTest::newRow("archive") << MessageUndoVerb::archive << false << S::archived
                                 << QStringList{QStringLiteral("unarchive")};
        QTest::newRow("unarchive") << MessageUndoVerb::unarchive << false << S::pending
                                   << QStringList{QStringLiteral("archive")};
        // The message was in the inbox before it went to the trash. On Google leaving the trash
        // does not bring it back there, so a second action follows, and the order counts.
        QTest::newRow("trash, Google, in inbox")
            << MessageUndoVerb::trash << true << S::pending
            << QStringList{QStringLiteral("untrash"), QStringLiteral("unarchive")};
        // It was archived before the trash, so taking it out of the trash already restores its old
        // place; an "unarchive" would wrongly put it in the inbox.
        QTest::newRow("trash, Google, archived") << MessageUndoVerb::trash << true << S::archived
                                                 << QStringList{QStringLiteral("untrash")};
        QTest::newRow("trash, other, in inbox") << MessageUndoVerb::trash << false << S::pending
                                                << QStringList{QStringLiteral("untrash")};
        QTest::newRow("restore") << MessageUndoVerb::restore << false << S::deleted
                                 << QStringList{QStringLiteral("trash")};
        QTest::newRow("favorite") << MessageUndoVerb::favorite << false << S::pending
                                  << QStringList{QStringLiteral("unfavorite")};
        QTest::newRow("unfavorite") << MessageUndoVerb::unfavorite << false << S::pending
                                    << QStringList{QStringLiteral("favorite")};
        QTest::newRow("markRead") << MessageUndoVerb::markRead << false << S::pending
                                  << QStringList{QStringLiteral("mark_unread")};
        QTest::newRow("markUnread") << MessageUndoVerb::markUnread << false << S::pending
                                    << QStringList{QStringLiteral("mark_read")};
        // Snoozing never reached the provider, so there is nothing to reverse; the Google flag
        // makes no difference.
        QTest::newRow("snooze") << MessageUndoVerb::snooze << true << S::pending << QStringList();
        QTest::newRow("unsnooze") << MessageUndoVerb::unsnooze << false << S::pending
                                  << QStringList();
    }
    // The inverse actions of one undone message, queued in order in one write, routed by the
    // reference (not the snapshot's own channel), with the key's identifier as payload.
    void compensation() {
        QFETCH(MessageUndoVerb, verb);
        QFETCH(bool, isGoogle);
        QFETCH(Message::Status, status);
        QFETCH(QStringList, types);
        testing::Account& a = started();
        Message snapshot = messageServiceMessage(kMessage1, std::nullopt);
        // The identifier is everything behind the first colon, so its own colons must survive into
        // the payload.
        snapshot.key = QStringLiteral("chan:id:with:colons");
        snapshot.status = status;
        // Deliberately another channel than the reference's. The rows must name channel A, where
        // the original write went, even if the message has since been moved.
        snapshot.channelId = idOf(kChannelB);
        // The action type is "archive" in every row of the table, so the inverse has to follow
        // from the verb and not from the reference.
        const MessageProviderActionReference ref{
            idOf(90),        idOf(kMessage1),   ActionType::archive,
            idOf(kChannelA), idOf(kConnection), isGoogle};
        std::optional<bool> answer;
        service_->enqueueCompensation(snapshot, verb, ref, fenceOf(a),
                                      [&](bool ok) { answer = ok; });
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
        // Also true for the snooze rows: having nothing to queue counts as success.
        QVERIFY(*answer);

        auto rows = storedActions();
        std::sort(rows.begin(), rows.end(),
                  [](const auto& l, const auto& r) { return l.created_at < r.created_at; });
        QStringList stored;
        for (const auto& row : rows) {
            stored.push_back(QString::fromStdString(row.action_type));
            QCOMPARE(row.entity_id, std::optional<std::string>(coreId(kMessage1)));
            QCOMPARE(row.channel_id, std::optional<std::string>(coreId(kChannelA)));
            QCOMPARE(row.connection_id, std::optional<std::string>(coreId(kConnection)));
            QCOMPARE(row.payload, std::string(R"({"externalId":"id:with:colons"})"));
            QCOMPARE(row.status, std::string("queued"));
            QCOMPARE(row.retries, 0);
            QCOMPARE(row.queue, std::string("provider"));
        }
        // The stored types are compared without their order; the order is checked below on the
        // list the actions are queued from.
        QCOMPARE(QSet<QString>(stored.begin(), stored.end()),
                 QSet<QString>(types.begin(), types.end()));
        // A set hides duplicates and the loop below indexes both lists, so their lengths are
        // compared first.
        QCOMPARE(compensatingActionTypes(verb, isGoogle, status).size(), types.size());
        for (qsizetype i = 0; i < types.size(); ++i) {
            QCOMPARE(toText(compensatingActionTypes(verb, isGoogle, status)[i]), types[i]);
        }
        QVERIFY(steps_.lines().isEmpty());
    }

    // No identifier in the snapshot's key, a failing write: false and nothing queued.
    void compensationFailures() {
        testing::Account& a = started();
        const MessageProviderActionReference ref{
            idOf(90),        idOf(kMessage1),   ActionType::archive,
            idOf(kChannelA), idOf(kConnection), false};
        // An absent key and a key that ends at its colon both leave no identifier to send to the
        // provider, so neither may be queued.
        for (const std::optional<QString>& key :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("chan:"))}) {
            Message snapshot = messageServiceMessage(kMessage1, std::nullopt);
            snapshot.key = key;
            std::optional<bool> answer;
            service_->enqueueCompensation(snapshot, MessageUndoVerb::archive, ref, fenceOf(a),
                                          [&](bool ok) { answer = ok; });
            QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
            QVERIFY(!*answer);
        }
        // From here the snapshot is a good one, so the false answer below comes from the failed
        // write alone.
        refuseInserts("action_queue");
        std::optional<bool> answer;
        service_->enqueueCompensation(messageServiceMessage(kMessage1, std::nullopt),
                                      MessageUndoVerb::archive, ref, fenceOf(a),
                                      [&](bool ok) { answer = ok; });
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
        QVERIFY(!*answer);
        QVERIFY(storedActions().isEmpty());
    }

    // An undo taken in account A whose write runs after the switch to B lands in A while A's
    // database is still held elsewhere; B gets nothing. Once nothing holds A, nothing is
    // written and the answer is false.
    void compensationLandsInTheAccountItCameFrom() {
        testing::Account& a = started();
        std::shared_ptr<corvanta_core::StorageHandle> accountA;
        AccountFence fence;
        // The handle and the fence are taken in one block, so both are sure to belong to the first
        // account.
        a.dm->dbQueue().runSync([&] {
            accountA = a.service->core();
            fence = AccountFence::capture(a.service.get());
        });
        QVERIFY(accountA);
        const MessageProviderActionReference ref{
            idOf(90),        idOf(kMessage1),   ActionType::archive,
            idOf(kChannelA), idOf(kConnection), false};
        // The held case has to come first, because the handle given up in the second round is not
        // taken again.
        for (const bool held : {true, false}) {
            if (!held) {
                accountA.reset();
                // The fixture has its own hold on the same database, so this one must go as well
                // before the handle counts as gone.
                a.searchHandle.reset();
            }
            std::optional<bool> answer;
            {
                // Keeps the write waiting while the account is switched below, so that it runs
                // with the other account open.
                QueueHold hold(*a.dm);
                service_->enqueueCompensation(messageServiceMessage(kMessage1, std::nullopt),
                                              MessageUndoVerb::archive, ref, fence,
                                              [&](bool ok) { answer = ok; });
                a.service->connect(kOtherUser);
            }
            QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
            // True while something still holds the first account's database, false once nothing
            // does: the fence alone does not keep it alive.
            QCOMPARE(*answer, held);
            QVERIFY(storedActions().isEmpty());
            a.dm->dbQueue().runSync([&] { a.service->connect(kUser); });
            // The count is 1 in both rounds: the first round stored the row and the second added
            // none.
            QCOMPARE(storedActions().size(), 1);
        }
    }
};

// Runs the tests with a core application and no GUI, which still gives the event loop that the
// futures need. The generated file is included after it because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(MessageServiceTest)
#include "message_service_test.moc"
