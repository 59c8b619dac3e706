#pragma once

// Shared by the data manager's tests: a data manager over a real account database in a scratch
// folder, the services around it recording what the lifecycle asked of them, and the rows an
// account starts with.

#include <sqlite3.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "data/account_services.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/activities/focus_rows.hpp"
#include "data/assist_rows.hpp"
#include "data/calendar_rows.hpp"
#include "data/channel_rows.hpp"
#include "data/connection_rows.hpp"
#include "data/contact_rows.hpp"
#include "data/data_manager.hpp"
#include "data/message_group_rows.hpp"
#include "data/message_rows.hpp"
#include "data/outbox_rows.hpp"
#include "data/sender_rows.hpp"
#include "data/thread_rows.hpp"
#include "data/triage_rows.hpp"
#include "models/uuid_text.hpp"
#include "store/core_bootstrap.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop::testing {

namespace core = corvanta_core;

inline QUuid idOf(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}
inline std::string coreId(int n) {
    return uuidLower(idOf(n)).toStdString();
}

// The ids of `records` (messages, threads, connections…), in their order.
inline QList<QUuid> idsOf(const auto& records) {
    QList<QUuid> out;
    for (const auto& record : records) {
        out.push_back(record.id);
    }
    return out;
}

inline const QUuid kUser = *parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));

// Ids of the seeded rows.
enum SeedId : int {
    kSource = 1,
    kConnection = 2,
    kChannelA = 3,  // enabled
    kChannelB = 4,
    kChannelC = 5,
    kMessage1 = 10,
    kMessage2 = 11,
    kOldMessage = 12,
    kActivity = 20,
    kGroup = 21,
    kContactZed = 30,
    kContactAnna = 31,
    kContactBob = 32,
    kFocusSession = 40,
    kWorkLog = 41,
    kMessageGroup = 50,
    kScheduledSend = 60,
};

inline double nowSeconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

inline core::Contact contactRow(int id, const char* firstName) {
    core::Contact c;
    c.id = coreId(id);
    c.first_name = firstName;
    c.created_at = 1;
    c.updated_at = 1;
    return c;
}

inline core::Message messageRow(int id, int channel, double timestamp) {
    core::Message m;
    m.id = coreId(id);
    m.channel_id = coreId(channel);
    m.key = coreId(channel) + ":" + std::to_string(id);
    m.thread_id = "t" + std::to_string(id);
    m.title = "Subject " + std::to_string(id);
    m.type = "email";
    m.status = "pending";
    m.timestamp = timestamp;
    m.created_at = timestamp;
    m.updated_at = timestamp;
    m.source_id = coreId(kSource);
    return m;
}

// The account every test starts from: one source, one connection with three channels (only A
// enabled), two recent messages and one 40 days old in channel A, an activity, an activity
// group, three contacts out of name order, a focus session, a work log and a message group.
inline void seedAccount(const core::StorageHandle& db) {
    const double now = nowSeconds();
    core::Source source;
    source.id = coreId(kSource);
    source.name = "Mail";
    source.slug = "mail";
    QVERIFY(db.upsert_source(source).has_value());
    core::Connection connection;
    connection.id = coreId(kConnection);
    connection.user_id = uuidLower(kUser).toStdString();
    connection.source_id = coreId(kSource);
    connection.name = "Work";
    QVERIFY(db.upsert_connection(connection).has_value());
    for (const auto& [id, enabled] :
         {std::pair{kChannelA, true}, std::pair{kChannelB, false}, std::pair{kChannelC, false}}) {
        core::Channel c;
        c.id = coreId(id);
        c.connection_id = coreId(kConnection);
        c.source_id = coreId(kSource);
        c.capability = "email";
        c.name = "channel " + std::to_string(id);
        c.external_id = c.name;
        c.enabled = enabled;
        c.state = R"({"sync":{"cursor":"abc"}})";
        c.last_sync_at = now - 60;
        c.created_at = 1;
        c.updated_at = 1;
        QVERIFY(db.upsert_channel(c).has_value());
    }
    QVERIFY(db.upsert_messages({messageRow(kMessage1, kChannelA, now - 3600),
                                messageRow(kMessage2, kChannelA, now - 7200),
                                messageRow(kOldMessage, kChannelA, now - 40 * 86400.0)})
                .has_value());
    core::Activity activity;
    activity.id = coreId(kActivity);
    activity.title = "Write the plan";
    activity.channel_id = coreId(kChannelA);
    activity.created_at = 1;
    activity.updated_at = 1;
    QVERIFY(db.upsert_activity(activity).has_value());
    core::ActivityGroup group;
    group.id = coreId(kGroup);
    group.name = "Week";
    group.created_at = 1;
    group.updated_at = 1;
    QVERIFY(db.upsert_activity_group(group).has_value());
    QVERIFY(db.upsert_contact(contactRow(kContactZed, "Zed")).has_value());
    QVERIFY(db.upsert_contact(contactRow(kContactAnna, "anna")).has_value());
    QVERIFY(db.upsert_contact(contactRow(kContactBob, "Bob")).has_value());
    core::FocusSession session;
    session.id = coreId(kFocusSession);
    session.started_at = now - 600;
    session.created_at = 1;
    session.updated_at = 1;
    QVERIFY(db.upsert_focus_session(session).has_value());
    core::WorkLog log;
    log.id = coreId(kWorkLog);
    log.activity_id = coreId(kActivity);
    log.created_at = 1;
    log.updated_at = 1;
    QVERIFY(db.upsert_work_log(log).has_value());
    core::MessageGroup messageGroup;
    messageGroup.id = coreId(kMessageGroup);
    messageGroup.source_id = coreId(kSource);
    messageGroup.title = "Trip";
    messageGroup.created_at = 1;
    messageGroup.updated_at = 1;
    QVERIFY(db.upsert_message_group(messageGroup).has_value());
}

// What the services were asked, in order; safe from any thread.
class Events {
  public:
    void add(const QString& event) {
        QMutexLocker lock(&mutex_);
        events_.push_back(event);
    }
    std::function<void()> record(const QString& event) {
        return [this, event] { add(event); };
    }
    QStringList seen() const {
        QMutexLocker lock(&mutex_);
        return events_;
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        events_.clear();
    }

  private:
    mutable QMutex mutex_;
    QStringList events_;
};

// A future finished from the event loop after `ms`, doing `atFinish` when it finishes: a service
// that takes a moment to stop. Once `owner` is gone it neither finishes nor does anything (a
// test's services may go before a stop that a teardown started).
inline QFuture<void> finishLater(const QObject* owner, int ms, std::function<void()> atFinish) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QTimer::singleShot(ms, owner, [promise, atFinish = std::move(atFinish)] {
        atFinish();
        promise->finish();
    });
    return promise->future();
}

// Whether `f` finishes within 20 s, events running meanwhile.
template <class T>
bool finishes(const QFuture<T>& f) {
    return QTest::qWaitFor([&] { return f.isFinished(); }, 20000);
}

// The result of `f` once it has finished; the test fails when it takes more than 20 s.
template <class T>
T awaited(const QFuture<T>& f) {
    [&] { QVERIFY(finishes(f)); }();
    return f.result();
}
inline void awaited(const QFuture<void>& f) {
    QVERIFY(finishes(f));
}

// A new account database of `kUser` as the store makes it, made once per test program and
// copied for every later account that a test seeds: the schema, its indexes and the replicated
// tables' clocks and triggers are most of what making an account costs a test. The copy holds no
// site id, so the replicated-table extension gives it one of its own at its first open, as it
// does a new file: two accounts of one program never take each other's changes for their own.
class NewAccountDatabase {
  public:
    // Puts a copy at `path`, in a private folder made as the store makes it. False (nothing
    // written) when there is no template; the store then makes the database itself.
    static bool copyTo(const QString& path) {
        const QString& source = instance().file_;
        if (source.isEmpty() ||
            !CorvantaCoreBootstrap::ensurePrivateDirectory(QFileInfo(path).absolutePath()) ||
            !QFile::copy(source, path)) {
            return false;
        }
        return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Makes the template now, if it is not made yet: before a test listens to the store's log.
    static void prepare() { (void)instance(); }

  private:
    NewAccountDatabase() {
        if (!dir_.isValid()) {
            return;
        }
        // Opened as the store opens an account's database, but not through a service: the
        // process's count of opens, which the data manager's account fence reads, stays as it is.
        CorvantaCoreBootstrap::Options o;
        o.dataDirectory = dir_.path() + QStringLiteral("/Data");
        o.resourceDirectories = {dir_.path() + QStringLiteral("/resources")};
        if (auto opened = CorvantaCoreBootstrap::open(kUser, o); !opened || !*opened) {
            return;
        }
        // The last connection's close has folded the journal into the file.
        const QString file = CorvantaCoreBootstrap::databasePath(o.dataDirectory, kUser);
        if (QFile::exists(file + QStringLiteral("-wal")) || !forgetSiteId(file)) {
            return;
        }
        file_ = file;
    }
    static NewAccountDatabase& instance() {
        static NewAccountDatabase made;
        return made;
    }
    static bool forgetSiteId(const QString& file) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE,
                                  nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "DELETE FROM \"__crsql_sites\" WHERE ordinal = 0", nullptr,
                               nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_changes(db) == 1;
        ok = sqlite3_close(db) == SQLITE_OK && ok;
        return ok && !QFile::exists(file + QStringLiteral("-wal"));
    }

    QTemporaryDir dir_;
    QString file_;
};

class Account;

// Every service around the account, recording into the account's events: what the data
// manager's lifecycle asked of them, in order. A test that needs one service to do more
// overrides it.
class RecordingServices : public AccountServices,
                          public AccountBoundState,
                          public ContactWriteBack {
  public:
    explicit RecordingServices(Account& account) : account_(account) {}
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    [[nodiscard]] AccountLifecycleServices lifecycle() {
        return {.services = *this, .state = *this, .writeBack = *this};
    }

    void resetAssistDeck() override { add(QStringLiteral("reset assist deck")); }
    void resetWeeklyReview() override { add(QStringLiteral("reset weekly review")); }
    void resetCommitmentScan() override { add(QStringLiteral("reset commitment scan")); }
    void resetSavedViews() override { add(QStringLiteral("reset saved views")); }
    void resetMessageUndo() override { add(QStringLiteral("reset undo")); }

    std::optional<QUuid> storedUserId() override;
    void migrateLegacyDrafts() override { add(QStringLiteral("migrate drafts")); }
    // Named apart when the manager has not yet taken the open database as its account: the
    // server's storage would then be read by waiting on the queue.
    void startMcpServer() override;
    QFuture<void> cleanUpOldFailedActions() override {
        if (holdCleanUp) {
            heldCleanUp = std::make_shared<QPromise<void>>();
            heldCleanUp->start();
            return heldCleanUp->future();
        }
        return finishLater(&alive_, 5, [this] { add(QStringLiteral("action queue cleaned")); });
    }
    // While set, the action queue's tidying waits until `heldCleanUp` is finished.
    bool holdCleanUp = false;
    std::shared_ptr<QPromise<void>> heldCleanUp;
    void attachSearch(std::shared_ptr<core::StorageHandle> storage) override;
    void startMeetingReminders(DataManager& manager) override;
    void startMatchScan() override { add(QStringLiteral("start match scan")); }
    void setDesktopIndexDataManager(DataManager* manager) override {
        add(manager ? QStringLiteral("index attached") : QStringLiteral("index detached"));
    }
    bool desktopIndexingEnabled() override;
    void desktopIndexStartObserving() override { add(QStringLiteral("index observing")); }
    void desktopIndexScheduleReindex() override { add(QStringLiteral("index reindex")); }
    void startHealthMonitor() override { add(QStringLiteral("start health monitor")); }
    void stopAutomation() override { add(QStringLiteral("stop automation")); }
    void stopMatchScan() override { add(QStringLiteral("stop match scan")); }
    void desktopIndexStop() override { add(QStringLiteral("index stop")); }
    void clearEncryptionKeys() override { add(QStringLiteral("clear keys")); }
    QFuture<void> desktopIndexClear() override {
        add(QStringLiteral("index clear"));
        return QFuture<void>();
    }
    QFuture<void> stopSyncEngines() override;
    QFuture<void> detachSearch() override;
    QFuture<void> stopMcpServer() override {
        add(QStringLiteral("mcp stopped"));
        return QFuture<void>();
    }
    void resumeAfterReset() override { add(QStringLiteral("resume after reset")); }
    void resetSyncCursors() override { add(QStringLiteral("sync cursors reset")); }
    void applyWriteBackResult(const QUuid& contact, const QUuid& channel,
                              const std::optional<QString>& etag) override {
        add(QStringLiteral("write-back %1 %2 %3")
                .arg(uuidLower(contact), uuidLower(channel),
                     etag.value_or(QStringLiteral("(none)"))));
    }

  protected:
    void add(const QString& event);
    Account& account_;
    // The context of the stops that finish later: they end with these services.
    QObject alive_;
};

// A data manager over an account database in `root`, with every service recording into
// `events`. The search service holds the storage handle from its attach to its detach, as the
// real one does.
class Account {
  public:
    explicit Account(const QString& root) : root_(root) {
        service = std::make_shared<LocalDataService>(options());
        dm = std::make_unique<DataManager>(service);
        outbox = OutboxRows::over(*dm);
        triage = TriageRows::over(*dm);
        senders = SenderRows::over(*dm);
        assist = AssistRows::over(*dm);
        threads = ThreadRows::over(*dm);
        messages = MessageRows::over(*dm);
        contacts = ContactRows::over(*dm);
        messageGroups = MessageGroupRows::over(*dm);
        connections = ConnectionRows::over(*dm);
        channels = ChannelRows::over(*dm);
        calendar = CalendarRows::over(*dm);
        focus = FocusRows::over(*dm);
        activities = ActivityRows::over(*dm);
        recorder = std::make_unique<RecordingServices>(*this);
        attachRecorder();
    }
    ~Account() {
        outbox.reset();
        triage.reset();
        senders.reset();
        assist.reset();
        threads.reset();
        messages.reset();
        contacts.reset();
        messageGroups.reset();
        connections.reset();
        channels.reset();
        calendar.reset();
        focus.reset();
        dm.reset();
    }
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    LocalDataService::Options options() const {
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = root_ + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {root_ + QStringLiteral("/resources")};
        o.placeDamage = [slot = damagePlacer_](const QString& error) {
            return *slot ? (*slot)(error) : QtFuture::makeReadyFuture(false);
        };
        return o;
    }
    // Where the account's services ask where a damage error lies (as the search service's
    // audit answers); unset, nothing can tell and the damage is the database's.
    void placeDamageWith(std::function<QFuture<bool>(const QString&)> place) {
        *damagePlacer_ = std::move(place);
    }

    [[nodiscard]] QString databasePath() const { return service->databasePath(kUser); }

    // Writes through a service of its own, while the data manager's is not open. A new
    // account's database starts as a copy of the one the program made first.
    void seed(const std::function<void(const core::StorageHandle&)>& write) {
        if (!QFile::exists(databasePath())) {
            (void)NewAccountDatabase::copyTo(databasePath());
        }
        LocalDataService writer(options());
        writer.connect(kUser);
        QVERIFY(writer.core() != nullptr);
        write(*writer.core());
        writer.disconnect();
    }

    // Runs `write` on the data manager's queue against its open database, and waits.
    void write(const std::function<void(const core::StorageHandle&)>& write) {
        dm->dbQueue()
            .run([this, write] {
                if (service->core()) {
                    write(*service->core());
                }
            })
            .waitForFinished();
    }

    // The data manager's services become the account's own recorder again.
    void attachRecorder() { dm->attachAccountServices(recorder->lifecycle()); }

    Events events;
    std::optional<QUuid> storedUser = kUser;
    bool indexingEnabled = false;
    bool searchKeepsHandle = false;
    std::shared_ptr<core::StorageHandle> searchHandle;
    // When set, what the search's detach does and the future it answers (instead of letting go
    // of the handle a moment later).
    std::function<QFuture<void>()> searchDetach;

    std::shared_ptr<LocalDataService> service;
    std::unique_ptr<RecordingServices> recorder;
    std::unique_ptr<DataManager> dm;
    // The outbox's rows over `dm`.
    std::shared_ptr<OutboxRows> outbox;
    // The triage events' and sender rules' rows over `dm`.
    std::shared_ptr<TriageRows> triage;
    // The senders' rows over `dm`.
    std::shared_ptr<SenderRows> senders;
    // The assist rows over `dm`.
    std::shared_ptr<AssistRows> assist;
    // The stored conversations' reads over `dm`.
    std::shared_ptr<ThreadRows> threads;
    // The stored messages' reads over `dm`.
    std::shared_ptr<MessageRows> messages;
    // The stored contacts' reads and writes over `dm`.
    std::shared_ptr<ContactRows> contacts;
    // The message groups' rows over `dm`.
    std::shared_ptr<MessageGroupRows> messageGroups;
    // The connections' rows over `dm`.
    std::shared_ptr<ConnectionRows> connections;
    // The channels' rows (cloud calls, reconciliation) over `dm`.
    std::shared_ptr<ChannelRows> channels;
    // The calendar's rows over `dm`.
    std::shared_ptr<CalendarRows> calendar;
    // The focus sessions' writes over `dm`.
    std::shared_ptr<FocusRows> focus;
    std::shared_ptr<ActivityRows> activities;

  private:
    QString root_;
    std::shared_ptr<std::function<QFuture<bool>(const QString&)>> damagePlacer_ =
        std::make_shared<std::function<QFuture<bool>(const QString&)>>();
};

inline void RecordingServices::add(const QString& event) {
    account_.events.add(event);
}

inline std::optional<QUuid> RecordingServices::storedUserId() {
    return account_.storedUser;
}

inline void RecordingServices::attachSearch(std::shared_ptr<core::StorageHandle> storage) {
    account_.searchHandle = std::move(storage);
    add(QStringLiteral("attach search"));
}

inline void RecordingServices::startMeetingReminders(DataManager& manager) {
    add(&manager == account_.dm.get() ? QStringLiteral("start reminders")
                                      : QStringLiteral("start reminders: wrong manager"));
}

inline void RecordingServices::startMcpServer() {
    add(account_.dm->accountFence().isSet()
            ? QStringLiteral("start mcp")
            : QStringLiteral("start mcp before the manager holds the account"));
}

inline bool RecordingServices::desktopIndexingEnabled() {
    return account_.indexingEnabled;
}

inline QFuture<void> RecordingServices::stopSyncEngines() {
    return finishLater(&alive_, 20, [this] {
        add(QFile::exists(account_.databasePath())
                ? QStringLiteral("sync engines stopped, file present")
                : QStringLiteral("sync engines stopped, file gone"));
    });
}

inline QFuture<void> RecordingServices::detachSearch() {
    if (account_.searchDetach) {
        return account_.searchDetach();
    }
    return finishLater(&alive_, 5, [this] {
        if (!account_.searchKeepsHandle) {
            account_.searchHandle.reset();
        }
        add(QStringLiteral("search detached"));
    });
}

// Holds the data manager's queue from its construction to its destruction.
class QueueHold {
  public:
    explicit QueueHold(DataManager& dm) {
        dm.dbQueue().run([gate = gate_] { gate->acquire(); });
    }
    ~QueueHold() { gate_->release(); }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;

  private:
    // Shared with the block, which may still be returning from its wait when this is gone.
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
};

// Holds the data manager's queue, as an open or a long write does, until it goes or `ms` have
// passed, whichever comes first: a caller that waits behind it waits that long (a GUI-thread
// call that still waits on the queue shows as a call that takes `ms`, not as a hang).
class TimedQueueHold {
  public:
    TimedQueueHold(DataManager& dm, int ms) {
        auto gate = gate_;
        dm.dbQueue().run([gate] { gate->acquire(); });
        releaser_ = std::thread([this, gate, ms] {
            std::unique_lock lock(mutex_);
            (void)ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
            gate->release();
        });
    }
    ~TimedQueueHold() { release(); }
    // Lets the queue go on now.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        if (releaser_.joinable()) {
            releaser_.join();
        }
    }
    TimedQueueHold(const TimedQueueHold&) = delete;
    TimedQueueHold& operator=(const TimedQueueHold&) = delete;

  private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread releaser_;
};

// Holds every thread of the data manager's conversation reads from its construction to its
// destruction, so a read asked meanwhile starts only after it.
class ReadsHold {
  public:
    explicit ReadsHold(DataManager& dm) {
        QThreadPool& pool = dm.conversationReads();
        const int threads = pool.maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            pool.start([gate = gate_, started = started_] {
                started->release();
                gate->acquire();
            });
        }
        started_->acquire(threads);
        count_ = threads;
    }
    ~ReadsHold() { gate_->release(count_); }
    ReadsHold(const ReadsHold&) = delete;
    ReadsHold& operator=(const ReadsHold&) = delete;

  private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> started_ = std::make_shared<QSemaphore>();
    int count_ = 0;
};

// Lets queued blocks and the calls they queued back run: a few rounds of events and an empty
// block on the queue.
inline void settle(DataManager& dm) {
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents();
        dm.dbQueue().run([] {}).waitForFinished();
        QCoreApplication::processEvents();
    }
}

// Saves the activity through the account's activity rows and waits for the store's answer, as
// a test's set-up may (the application never waits): whether it was stored.
inline bool savedAndStored(Account& account, const Activity& activity) {
    std::optional<bool> stored;
    account.activities->saveActivity(
        activity, [&stored](const std::optional<Activity>& row) { stored = row.has_value(); });
    if (!QTest::qWaitFor([&stored] { return stored.has_value(); }, 20000)) {
        qWarning("an activity save did not answer");
        return false;
    }
    return *stored;
}

// A scratch folder and an account in it, as a data test makes them: a test class derives from
// this beside QObject, calls `openAccount()` from `init()` (or `initTestCase()` for one account
// across its functions) and `closeAccount()` from the matching cleanup, after letting go of
// whatever it built over the account.
class AccountFixture {
  protected:
    void openAccount() {
        NewAccountDatabase::prepare();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        account_ = std::make_unique<Account>(dir_->path());
    }
    // Starts the data manager over what was seeded, and waits until the account is open and
    // the calls its opening queued have run.
    void startAccount() {
        QVERIFY(finishes(account_->dm->startup()));
        settle(*account_->dm);
    }
    void closeAccount() {
        account_.reset();
        dir_.reset();
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Account> account_;
};

// A scratch account database of `user` whose clock stands at `now`, open straight over the
// store with no data manager: a test stores what it needs through `db()` and starts its own
// data manager over `service`. A test lets go of that data manager before the store.
class BareStore {
    // Declared first: the folder goes after the service over it.
    QTemporaryDir dir_;

  public:
    BareStore(const QUuid& user, double now) {
        QVERIFY(dir_.isValid());
        LocalDataService::Options options;
        options.bootstrap.dataDirectory = dir_.path() + QStringLiteral("/Data");
        options.bootstrap.resourceDirectories = {dir_.path() + QStringLiteral("/resources")};
        options.now = [now] { return now; };
        service = std::make_shared<LocalDataService>(std::move(options));
        service->connect(user);
        QVERIFY(service->isConnected());
    }
    ~BareStore() { service->disconnect(); }
    BareStore(const BareStore&) = delete;
    BareStore& operator=(const BareStore&) = delete;

    [[nodiscard]] const core::StorageHandle& db() const { return *service->core(); }

    // The "Mail" source.
    void storeMailSource(const QUuid& id) const {
        core::Source source;
        source.id = text(id);
        source.name = "Mail";
        source.slug = "mail";
        QVERIFY(db().upsert_source(source).has_value());
    }
    void storeConnection(const QUuid& id, const QUuid& user, const QUuid& source,
                         const std::string& name) const {
        core::Connection connection;
        connection.id = text(id);
        connection.user_id = text(user);
        connection.source_id = text(source);
        connection.name = name;
        QVERIFY(db().upsert_connection(connection).has_value());
    }
    // An e-mail channel named by its id, as is its external id.
    void storeEmailChannel(const QUuid& id, const QUuid& connection, const QUuid& source) const {
        core::Channel channel;
        channel.id = text(id);
        channel.connection_id = text(connection);
        channel.source_id = text(source);
        channel.capability = "email";
        channel.name = channel.external_id = text(id);
        QVERIFY(db().upsert_channel(channel).has_value());
    }

    std::shared_ptr<LocalDataService> service;

  private:
    static std::string text(const QUuid& id) { return uuidLower(id).toStdString(); }
};

// Stores the channels in the open account, then publishes them after those already published.
inline void storeAndPublishChannels(Account& account, const QList<Channel>& channels) {
    account.dm->dbQueue().runSync([s = account.service, channels] {
        for (const Channel& c : channels) {
            s->insertChannel(c);
        }
    });
    QList<Channel> published = account.dm->channels();
    published.append(channels);
    account.dm->publishChannels(published);
}

}  // namespace corvanta::desktop::testing
