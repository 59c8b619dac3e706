#pragma once

// The one holder of the core's storage handle for the open account. Opens the account's
// database through the core bootstrap, builds the activity write funnel over it, closes it, and
// runs the maintenance passes over whole tables. Every operation is called on the data
// manager's database queue (one thread at a time), never passes a core error up and logs what
// failed; `isConnected()` may be read from any thread.

#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "corvanta/activity_service.hpp"
#include "corvanta/storage_handle.hpp"
#include "models/activity.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/contact.hpp"
#include "models/contact_channel.hpp"
#include "models/contact_note.hpp"
#include "models/focus_session.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"
#include "models/query_scopes.hpp"
#include "models/thread.hpp"
#include "models/work_log.hpp"
#include "records/activity_group.hpp"
#include "records/activity_history.hpp"
#include "store/core_bootstrap.hpp"

namespace corvanta::desktop {

// The error of the data operations that throw when no account database is open.
enum class LocalDataServiceError { databaseNotConnected };
// "The local account database is not connected."
QString describe(LocalDataServiceError error);

// The account services the service starts and stops around an open database. Each runs after
// the call that triggered it has returned: `storageOpened` and `storageClosed` on the main
// thread, in the order they were triggered; `accountScopeClosed` and `providerActionQueued` on
// a worker thread. Empty hooks are skipped.
struct AccountServiceHooks {
    // A database was opened (starts the local MCP server when the user enabled it).
    std::function<void()> storageOpened;
    // The database was let go (stops the local MCP server).
    std::function<void()> storageClosed;
    // Cancels the action queue's timers and withdraws the account's outbox notifications.
    std::function<void()> accountScopeClosed;
    // A write through the activity funnel queued a provider action: publish the queue status,
    // drain the provider engine and reschedule the queue's wake-up.
    std::function<void()> providerActionQueued;
};

// The core's callback after the activity funnel queued a provider action: hands the work to a
// worker thread and returns at once.
class ActionQueueDrainNotifier : public corvanta_core::ActionQueueNotifier {
  public:
    explicit ActionQueueDrainNotifier(std::function<void()> wake) : wake_(std::move(wake)) {}
    void queued_provider_action() override;

  private:
    std::function<void()> wake_;
};

class LocalDataService {
  public:
    struct Options {
        CorvantaCoreBootstrap::Options bootstrap;
        AccountServiceHooks hooks;
        // Seconds since 1970; the system clock when empty.
        std::function<double()> now;
        // The user's time zone, in which all-day activities fall on their days; the system's
        // when not valid.
        QTimeZone timeZone;
    };

    LocalDataService();
    explicit LocalDataService(Options options);
    LocalDataService(const LocalDataService&) = delete;
    LocalDataService& operator=(const LocalDataService&) = delete;
    ~LocalDataService();

    // Opens the account's database, replacing another open one. The outcome shows in `core()`.
    void connect(const std::optional<QUuid>& userId);
    // Lets go of the handle and the activity funnel and forgets the user.
    void disconnect();
    // Logs that the core owns the schema; nothing else.
    void migrate();
    // Removes rows marked deleted whose last change is strictly before `olderThan`: messages,
    // contacts, contact notes, contact links and message groups.
    void purgeStaleDeletedRecords(Instant olderThan);
    // Deletes every row of the user's data tables (not the catalogue, connections, channels,
    // threads or the action queue).
    void clearUserDataTables();
    // Forgets the sync position of every channel.
    void resetChannelSyncState();
    // Forgets the sync position of the given channels.
    void resetSyncState(const QList<QUuid>& channelIds);
    // Deletes every message of the given channels.
    void clearMessages(const QList<QUuid>& channelIds);

    [[nodiscard]] const std::shared_ptr<corvanta_core::StorageHandle>& core() const {
        return core_;
    }
    [[nodiscard]] const std::shared_ptr<corvanta_core::CoreActivityService>& activityWriter()
        const {
        return activityWriter_;
    }
    [[nodiscard]] const std::optional<QUuid>& currentUserId() const { return currentUserId_; }
    // Whether a database is open; safe from any thread.
    [[nodiscard]] bool isConnected() const { return connected_.load(std::memory_order_acquire); }
    // The database path of the account, in the configured data folder.
    [[nodiscard]] QString databasePath(const QUuid& userId) const;

    // ---- whole tables
    // Every row of one table in the core's order, converted; rows that do not convert are left
    // out. Empty with no open database or when the core fails (logged). Defined for Activity,
    // ActivityGroup, Contact, FocusSession, WorkLog, ActivityHistory, ContactChannel and
    // ContactNote.
    template <class T>
    QList<T> fetchAll();

    // catalogue
    QList<Source> listSources();
    // channels and connections
    QList<Channel> listChannels();
    QList<Channel> listChannels(const QUuid& forConnectionId);
    QList<Connection> listConnections();
    // messages, threads and groups
    QList<Message> fetchRecentMessages(qint64 days);
    QList<Thread> fetchInboxThreads(const ThreadsQueryScope& scope);
    QList<MessageGroup> listMessageGroups();

    // The zone of the options, else the system's.
    [[nodiscard]] QTimeZone timeZone() const;

    // Successful opens in this process; never decreases.
    static std::int64_t storageOpenCount();

  private:
    [[nodiscard]] double now() const;
    void setCore(std::shared_ptr<corvanta_core::StorageHandle> core);

    Options options_;
    std::shared_ptr<corvanta_core::StorageHandle> core_;
    std::shared_ptr<corvanta_core::CoreActivityService> activityWriter_;
    std::optional<QUuid> currentUserId_;
    std::atomic<bool> connected_{false};
};

template <>
QList<Activity> LocalDataService::fetchAll<Activity>();
template <>
QList<ActivityGroup> LocalDataService::fetchAll<ActivityGroup>();
template <>
QList<Contact> LocalDataService::fetchAll<Contact>();
template <>
QList<FocusSession> LocalDataService::fetchAll<FocusSession>();
template <>
QList<WorkLog> LocalDataService::fetchAll<WorkLog>();
template <>
QList<ActivityHistory> LocalDataService::fetchAll<ActivityHistory>();
template <>
QList<ContactChannel> LocalDataService::fetchAll<ContactChannel>();
template <>
QList<ContactNote> LocalDataService::fetchAll<ContactNote>();

}  // namespace corvanta::desktop
