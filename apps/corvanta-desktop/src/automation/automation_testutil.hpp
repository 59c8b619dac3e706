#pragma once

// The automation tests' account: a real account database in a scratch folder with one mail
// connection and channel, messages from a few senders, and an automation service over it whose
// time, timers, action-queue wake and snooze wake-ups are recorded.

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "automation/automation_service.hpp"
#include "corvanta/automation_rules.hpp"
#include "corvanta/storage_handle.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing {

namespace core = corvanta_core;

// Pads `n` with zeros to twelve decimal digits, so 3 gives 00000000-0000-4000-8000-000000000003. A
// number of more than twelve digits or a negative one would not give a well-formed UUID, and the
// result is dereferenced unchecked.
inline QUuid automationId(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}
inline std::string automationCoreId(int n) {
    return uuidLower(automationId(n)).toStdString();
}

// Opens the database and writes source 1, connection 2 and channel 3, in that order because each
// row names the ids of the ones before it. A failed open ends the test process through `qFatal`,
// so callers get a usable handle.
inline std::shared_ptr<core::StorageHandle> openScratchAccount(const QString& path) {
    auto opened = core::StorageHandle::open(path.toStdString());
    if (!opened) {
        qFatal("cannot open the scratch account: %s", opened.error().display().c_str());
    }
    // The first star unwraps the result, the second the shared pointer inside it.
    const auto& db = **opened;
    core::Source source;
    source.id = automationCoreId(1);
    source.name = "Mail";
    source.slug = "google";
    (void)db.upsert_source(source);
    core::Connection connection;
    connection.id = automationCoreId(2);
    connection.user_id = "user";
    connection.source_id = source.id;
    connection.name = "Work";
    connection.status = "active";
    (void)db.upsert_connection(connection);
    core::Channel channel;
    channel.id = automationCoreId(3);
    channel.connection_id = connection.id;
    channel.source_id = source.id;
    channel.capability = "email";
    channel.name = "me@corp.example";
    channel.external_id = "me@corp.example";
    channel.enabled = true;
    channel.created_at = 1;
    channel.updated_at = 1;
    (void)db.upsert_channel(channel);
    return *opened;
}

// A message of the scratch channel from `sender`, `age` seconds old.
inline core::Message automationMessage(int id, const std::string& sender, double now, double age) {
    core::Message m;
    m.id = automationCoreId(id);
    m.channel_id = automationCoreId(3);
    // Ids feed the key and thread too: id 10 ends the key in ":x10" and gives thread "t10", so
    // distinct ids make distinct messages in separate threads.
    m.key = automationCoreId(3) + ":x" + std::to_string(id);
    m.thread_id = "t" + std::to_string(id);
    m.title = "Subject " + std::to_string(id);
    m.type = "email";
    m.status = "pending";
    m.sender = sender;
    // With `now` 1000 and `age` 60 the message is stamped 940; a negative age puts it in the
    // future.
    m.timestamp = now - age;
    m.created_at = now - age;
    m.updated_at = now - age;
    m.source_id = automationCoreId(1);
    return m;
}

// Only fills in the draft; nothing is stored until it goes to `createRule`. `conditions` and
// `params` are taken as ready JSON text.
inline core::AutomationRuleDraft automationDraft(int id, const std::string& conditions,
                                                 const std::string& action,
                                                 const std::string& params, double createdAt) {
    core::AutomationRuleDraft d;
    d.id = automationCoreId(id);
    d.name = "Rule " + std::to_string(id);
    d.conditions = conditions;
    d.action = action;
    d.action_params = params;
    d.enabled = true;
    d.source = "manual";
    d.created_at = createdAt;
    return d;
}

// The address is pasted into the JSON as it is, so it must hold no quote or backslash.
inline std::string senderConditions(const std::string& address) {
    return R"({"v":1,"all":[{"field":"sender_email","op":"equals","value":")" + address + R"("}]})";
}

// Stores the rule through the core's checks; false (with the core's text printed) when it was
// refused or not written.
inline bool createRule(const core::StorageHandle& db, const core::AutomationRuleDraft& draft) {
    // Two outcomes count as refusal: an error from the core, and a success holding false, which
    // means an identical rule is already there.
    const auto created = core::create_automation_rule(db, draft);
    if (!created || !*created) {
        qWarning("rule not created: %s",
                 created ? "an identical rule exists" : created.error().display().c_str());
        return false;
    }
    return true;
}

// Its callbacks capture `this` and `Targets` keeps a reference to it, so it has to stay at one
// address and outlive any work the service still does.
class AutomationAccount {
    // The account's storage, queue wakes and snooze wake-ups, written down on the account.
    class Targets final : public AutomationTargets {
      public:
        explicit Targets(AutomationAccount& account) : a_(account) {}
        // Read from `current` at each call, so a test can swap or clear the account the service
        // sees while `db` still reaches the database.
        std::shared_ptr<core::StorageHandle> currentStorage() override { return a_.current; }
        QFuture<void> wakeActionQueue(Instant) override {
            ++a_.queueWakes;
            return QtFuture::makeReadyFuture();
        }
        QFuture<void> scheduleSnoozeWake(const QUuid& id, const QString& title, Instant until,
                                         Instant) override {
            a_.wakes << QStringLiteral("schedule %1 %2 %3")
                            .arg(uuidLower(id), title)
                            .arg(until.secondsSince1970, 0, 'f', 0);
            // Runs after the wake is recorded and before the future is returned, which lets a test
            // change state in the middle of a scheduling call.
            if (a_.duringSchedule) {
                a_.duringSchedule();
            }
            return QtFuture::makeReadyFuture();
        }
        void cancelSnoozeWake(const QUuid& id) override {
            a_.wakes << QStringLiteral("cancel %1").arg(uuidLower(id));
        }

      private:
        AutomationAccount& a_;
    };

  public:
    explicit AutomationAccount(ChangeCenter* changes = nullptr) {
        db = openScratchAccount(dir.filePath(QStringLiteral("a.db")));
        current = db;
        AutomationServiceOptions options;
        options.targets = std::make_shared<Targets>(*this);
        options.scheduler = &scheduler;
        // The clock is looked up at each call: setting `fixedNow` freezes it and resetting it
        // returns to real time.
        options.now = [this] { return fixedNow ? *fixedNow : Instant{realNow()}; };
        options.calendar = [] { return Calendar::current(); };
        options.log = [this](const QString& line) { logs << line; };
        options.passStarted = [this](bool force) { passes << force; };
        options.changes = changes;
        service = AutomationService::create(std::move(options));
        QObject::connect(service.get(), &AutomationService::stateChanged, [this] { ++published; });
    }

    static double realNow() {
        return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    }

    // Holds the storage queue until `release`.
    void holdQueue() {
        (void)service->onAutomationQueue([this] { gate.acquire(); });
    }
    // Gives one permit, which lets one held block through. A release made before the hold is kept
    // by the semaphore, so that block would not wait.
    void release() { gate.release(); }

    // Lets queued calls and the storage queue's answers run until the service is idle.
    void settle() {
        // Twenty rounds of 5 ms give queued calls about 100 ms to start work before idleness is
        // tested; an idle check made at once could pass before the work had begun.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
        // On a timeout this marks the test failed and returns from `settle`, not from the calling
        // test.
        QTRY_VERIFY(!service->isRunning() && service->pendingStorageBlocks() == 0);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    std::optional<std::string> state(const char* key) const {
        // Nothing means the key has no stored value. The read itself is expected to succeed, since
        // the result is dereferenced unchecked.
        return *db->get_automation_state(key);
    }

    QTemporaryDir dir;
    std::shared_ptr<core::StorageHandle> db;
    std::shared_ptr<core::StorageHandle> current;
    ManualScheduler scheduler;
    std::optional<Instant> fixedNow;
    QStringList logs;
    QStringList wakes;
    QList<bool> passes;
    int queueWakes = 0;
    int published = 0;
    std::function<void()> duringSchedule;
    QSemaphore gate;
    // Members are destroyed in reverse order, so being last releases this reference first, while
    // the scheduler, lists and gate used by the callbacks still exist.
    std::shared_ptr<AutomationService> service;
};

}  // namespace corvanta::desktop::testing
