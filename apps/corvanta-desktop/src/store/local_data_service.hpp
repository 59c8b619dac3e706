#pragma once

// The one holder of the core's storage handle for the open account. Opens the account's
// database through the core bootstrap, builds the activity write funnel over it, closes it, and
// runs the maintenance passes over whole tables. Every operation is called on the data
// manager's database queue (one thread at a time), never passes a core error up and logs what
// failed; `isConnected()` may be read from any thread.

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "corvanta/activity_service.hpp"
#include "corvanta/storage_handle.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"
#include "models/query_scopes.hpp"
#include "models/thread.hpp"
#include "store/core_bootstrap.hpp"
#include "store/inbox_counts.hpp"
#include "store/message_label_catalog.hpp"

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

    // ---- messages, threads, groups and inbox counts --------------------------------------
    // Without a database, or when the store fails (one log line), each gives its empty
    // answer. Limits and offsets reach the store clamped to 0 ... 4294967295.

    // The non-deleted messages of the last `days` days (by the service's clock), newest first.
    QList<Message> fetchRecentMessages(qint64 days);
    // Newest first; a scope that narrows nothing gets at most 1000. Deleted messages only for a
    // scope that names the status.
    QList<Message> fetchMessages(const MessagesQueryScope& scope);
    // The stored ones of `ids`, without bodies, in one read; none read for an empty set.
    QList<Message> fetchMessagesLightweight(const QSet<QUuid>& ids);
    // The non-deleted messages of one conversation, oldest first. Without a channel the id is
    // the stored thread id; with one it is the provider conversation id within that channel.
    QList<Message> fetchConversationMessages(const QString& conversationId,
                                             const std::optional<QUuid>& channelId);
    qint64 unreadMessageCount(const std::optional<QUuid>& channelId,
                              const std::optional<Message::Status>& status);
    qint64 totalMessageCount();
    // Newest first, never deleted threads; without their relations.
    QList<Thread> fetchInboxThreads(const ThreadsQueryScope& scope);
    InboxThreadCounts inboxThreadCounts(Instant now);
    // The active groups, with their members' messages (bodies left out).
    QList<MessageGroup> listMessageGroups();
    // The member ids in member order; ids that are no UUID left out.
    QList<QUuid> listMessageGroupMembers(const QString& groupId);
    // The group when it is stored and active.
    std::optional<MessageGroup> fetchMessageGroup(const QUuid& id);
    // Writes the group row and makes its `messageIds`, in their order, the whole membership,
    // in one transaction; false (after a log line) when nothing could be written.
    bool upsertMessageGroup(const MessageGroup& group);
    std::expected<MessageLabelCatalog, MessageLabelCatalogError> fetchMessageLabelCatalog(
        const QUuid& channelId);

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

}  // namespace corvanta::desktop
