#pragma once

// The one holder of the core's storage handle for the open account. Opens the account's
// database through the core bootstrap, builds the activity write funnel over it, closes it, and
// runs the maintenance passes over whole tables. Every operation is called on the data
// manager's database queue (one thread at a time), never passes a core error up and logs what
// failed; `isConnected()` may be read from any thread.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "corvanta/activity_service.hpp"
#include "corvanta/ai_model_records.hpp"
#include "corvanta/assist_card_records.hpp"
#include "corvanta/cloud_records.hpp"
#include "corvanta/sender_stat_records.hpp"
#include "corvanta/storage_handle.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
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
#include "records/action.hpp"
#include "records/activity_group.hpp"
#include "records/activity_history.hpp"
#include "records/activity_item.hpp"
#include "records/activity_resource.hpp"
#include "store/contact_deletion_failure.hpp"
#include "store/core_bootstrap.hpp"
#include "store/date_interval.hpp"
#include "store/inbox_counts.hpp"
#include "store/message_label_catalog.hpp"
#include "store/search_maintenance_lane.hpp"

namespace corvanta::desktop {

// The error of the data operations that throw when no account database is open.
enum class LocalDataServiceError { databaseNotConnected };
// "The local account database is not connected."
QString describe(LocalDataServiceError error);

// Why the stored connections could not be refreshed from the cloud. Its text never holds a
// token.
struct RefreshConnectionsError {
    enum class Kind {
        // No account database is open.
        databaseNotConnected,
        // There is no bearer token to ask the cloud with; nothing was sent.
        missingAuthToken,
        // The cloud client failed; `cloud` holds its error as it came.
        cloud,
    };
    Kind kind = Kind::databaseNotConnected;
    std::optional<corvanta_core::ApiError> cloud;

    [[nodiscard]] QString display() const;
};
// A damaged account database: where its files were set aside (the database's file name with
// ".damaged-<yyyyMMdd-HHmmss>" added), or empty while the damaged file is still the open one
// (its reads fail; a reset sets it aside).
struct DatabaseDamage {
    QString setAsideAs;

    friend bool operator==(const DatabaseDamage&, const DatabaseDamage&) = default;
};

// What the person is told about the damage: the warning toast's text.
QString databaseDamageNotice(const DatabaseDamage& damage);
// What the person is told when the full-text index was found damaged and made again from the
// data.
QString searchIndexRepairedNotice();

// The account services started and stopped around an open database.
class AccountStorageEvents {
  public:
    virtual ~AccountStorageEvents() = default;
    // A database was opened. Main thread.
    virtual void storageOpened() = 0;
    // The database was let go (stops the local MCP server). Main thread.
    virtual void storageClosed() = 0;
    // Cancels the action queue's timers and withdraws the account's outbox notifications. A
    // worker thread.
    virtual void accountScopeClosed() = 0;
    // A write through the activity funnel queued a provider action: publish the queue status,
    // drain the provider engine and reschedule the queue's wake-up. A worker thread.
    virtual void providerActionQueued() = 0;
};

// What the person is told of an account database that cannot be used. Main thread.
class DatabaseProblemNotices {
  public:
    virtual ~DatabaseProblemNotices() = default;
    // The database was found damaged: at the open (it was set aside and a new one opened in its
    // place) or by a read of the open one. At most once per open.
    virtual void databaseDamaged(const DatabaseDamage& damage) = 0;
    // The account's database file is there but cannot be used as it is (see
    // `databaseFileProblem`); nothing of it was changed. With the sentence to tell the person.
    virtual void databaseUnusable(const QString& problem) = 0;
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

// Why the activity funnel wrote nothing: no database open, or the funnel's error as given.
using ActivityFunnelFailure = std::variant<LocalDataServiceError, corvanta_core::CoreActivityError>;
QString describe(const ActivityFunnelFailure& failure);
// A completion as stored: the activity's row and, for a repeating one, the completed
// occurrence; a row that does not convert is absent.
struct ActivityCompletionRows {
    std::optional<Activity> activity;
    std::optional<Activity> completedOccurrence;
};

class LocalDataService {
  public:
    struct Options {
        CorvantaCoreBootstrap::Options bootstrap;
        // Told after the call that triggered them has returned, the main thread's calls in the
        // order they were triggered; held until the last of them has run. None: not told.
        std::shared_ptr<AccountStorageEvents> storageEvents;
        std::shared_ptr<DatabaseProblemNotices> problemNotices;
        // Seconds since 1970; the system clock when empty.
        std::function<double()> now;
        // The user's time zone, in which all-day activities fall on their days; the system's
        // when not valid.
        QTimeZone timeZone;
        // The device token of the stored credentials, read under their lock and copied; none
        // when empty.
        std::function<std::optional<QString>()> deviceToken;
        // Marks search-index upkeep due after a successful write of activities, contacts or
        // messages; called on the writing thread, skipped when empty.
        std::function<void(const QList<SearchMaintenanceLane>&)> markSearchDirty;
        // Asked first where a damage error of the open database lies (the full-text index is
        // made from the data and can be made again; the data cannot). Its future gives true
        // once that was checked: a damaged index made again from the data, or damage found in
        // the data told through `noteDataDamage`; false when it could not tell, and the damage
        // is then the database's. Any thread. Empty: every damage error is the database's.
        std::function<QFuture<bool>(const QString& error)> placeDamage;
    };

    LocalDataService();
    explicit LocalDataService(Options options);
    LocalDataService(const LocalDataService&) = delete;
    LocalDataService& operator=(const LocalDataService&) = delete;
    ~LocalDataService();

    // Opens the account's database, replacing another open one. The outcome shows in `core()`.
    // A file the database engine calls damaged is set aside with its "-wal" and "-shm"
    // companions and a new database opened in its place.
    void connect(const std::optional<QUuid>& userId);

    // Whether a store error says the database file is damaged ("malformed", "not a database").
    static bool isDamageError(const QString& error);
    // What keeps an existing database file from being used as it is, for the person to read:
    // not a plain file (a link, a folder), another user's file, a file that cannot be written
    // (read-only, immutable). None when the file is absent or usable.
    static std::optional<QString> databaseFileProblem(const QString& path);
    // Why the last connect() left the account's database closed without touching it (the
    // file's problem, or the engine's error other than damage); none after an open.
    [[nodiscard]] std::optional<QString> openProblem() const;
    // Called with every store failure of the open database: a damage error goes to
    // `placeDamage` first, and is reported as the database's damage when that cannot place it.
    // The future gives true when it lay in the full-text index and that was made again (a write
    // that failed on it may go once more).
    static QFuture<bool> noteStoreFailure(const QString& error);
    // Damage found in the data itself (not in what is made from it): reports the damage.
    static void noteDataDamage(const QString& error);
    // Renames the database file and its "-wal" and "-shm" companions to
    // "<file>.damaged-<stamp>" (+ "-wal", "-shm"); the new name of the file, or empty when it
    // could not be moved.
    static QString setDamagedFilesAside(const QString& path, const QDateTime& when);
    // Whether the open database was found damaged since it was opened.
    [[nodiscard]] bool isDamaged() const { return damaged_.load(std::memory_order_acquire); }
    // Lets go of the handle and the activity funnel and forgets the user.
    void disconnect();
    // Logs that the core owns the schema; nothing else.
    void migrate();
    // Removes rows marked deleted whose last change is strictly before `olderThan`: messages,
    // contacts, contact notes, contact links and message groups.
    void purgeStaleDeletedRecords(Instant olderThan);
    // Deletes every row of the user's data tables (not the catalogue, connections, channels,
    // threads or the action queue). The deletions of replicated rows sync to the user's other
    // devices and delete the rows there too: the data manager's reset calls this only once the
    // core has emptied the replicated tables without recording a change.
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
    // The same read, a failure (no database open, or the store's error) told apart from an
    // empty answer; the failure is not logged here.
    std::expected<QList<Message>, QString> tryFetchMessages(const MessagesQueryScope& scope);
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
    // The inbox header counts (InboxThreadCounts::tally over every inbox message), from one
    // index of the core.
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

    // ---- whole tables
    // Every row of one table in the core's order, converted; rows that do not convert are left
    // out. Empty with no open database or when the core fails (logged). Defined for Activity,
    // ActivityGroup, Contact, FocusSession, WorkLog, ActivityHistory, ContactChannel and
    // ContactNote.
    template <class T>
    QList<T> fetchAll();
    // Every activity as fetchAll<Activity>() reads them, a failure (no database open, or the
    // store's error, logged as there) told apart from an empty table.
    std::expected<QList<Activity>, QString> tryFetchAllActivities();

    // ---- activity-group writes (store/activity_group_writes.cpp)
    // Ungroups the stored activities of the group (no group, position 0) in one transaction,
    // then marks the group deleted, stamped with the service's clock. The activities go first:
    // a failure in between leaves a live group that the next removal finds again, never
    // activities filed under a deleted group. The ids of the ungrouped activities; nothing
    // (logged) when the core fails or the group is not stored, nothing silently when no
    // database is open.
    std::optional<QSet<QUuid>> deleteActivityGroup(const QUuid& groupId);
    // ---- activities, resources, checklist items and contacts
    // The reads give the core's order (activities by start, resources by creation, items by
    // position, each then by id), leave out rows that do not convert, and are empty with no
    // open database or when the core fails (logged).
    // Every activity overlapping `interval`: starting at or before its end and ending at or
    // after its start, of any type and status.
    QList<Activity> fetchActivities(const DateInterval& interval);
    // The resources of one activity.
    QList<ActivityResource> fetchActivityResources(const QUuid& activityId);
    // The message resources pointing at any of `messageIds`, in one core call; none without ids.
    QList<ActivityResource> fetchActivityResourcesForMessages(const QList<QUuid>& messageIds);
    // The conversation resources pointing at `threadId`.
    QList<ActivityResource> fetchActivityResourcesForThread(const QUuid& threadId);
    // One activity's checklist.
    QList<ActivityItem> fetchActivityItems(const QUuid& activityId);
    // Swaps the activity's whole checklist for `items` (in their order) in one core transaction.
    // False, with nothing changed, when no database is open or the core refuses (logged), as it
    // does when an item belongs to another activity.
    bool replaceActivityItems(const QUuid& activityId, const QList<ActivityItem>& items);
    // The contact's active channel links, primary first, then earliest created.
    QList<ContactChannel> fetchContactChannels(const QUuid& contactId);
    // Deletes the contacts in one core transaction: their channel links and notes are marked
    // deleted at `now` and, when `enqueueProviderDelete`, one provider "delete_contact" action is
    // queued per active link on a live channel. Gives the number of actions queued. On failure
    // nothing is deleted and the failure is handed back, not logged.
    [[nodiscard]] std::expected<qsizetype, ContactDeletionFailure> deleteContacts(
        const QList<QUuid>& contactIds, bool enqueueProviderDelete, Instant now);
    // ---- user action queue and scheduled sends (store/action_queue_queries.cpp)
    // Entries are the core's rows, unchanged. Entry ids given as text go to the core as they
    // are; ids given as UUIDs go as lower-case text. Without an open database every answer is
    // empty, 0, false or `unavailable`, and nothing is logged.

    // Stores the action as a new queue row; true when stored.
    bool insertAction(const Action& action);
    // The failed user actions of the provider lane (no channel syncs), latest change first.
    QList<corvanta_core::ActionQueueEntry> failedUserActions();
    // The completed sends of the provider lane, latest change first.
    QList<corvanta_core::ActionQueueEntry> completedSendReceipts();
    // The sends waiting for their scheduled time and never attempted, earliest first.
    QList<corvanta_core::ActionQueueEntry> outboxScheduledSends();
    // The channels whose calendar deletion is queued or running.
    QSet<QUuid> pendingCalendarDeletionChannelIds();
    // Queued-and-due plus running provider work, channel work left out; never negative.
    qint64 pendingUserActionCount();
    // The earliest scheduled time of a queued provider action still in the future.
    std::optional<Instant> nextScheduledActionDate();
    DurableActionQueueLookup lookupAction(const QUuid& id);
    // Remove the entry only while it is queued and was never attempted; true when removed.
    bool cancelScheduledSend(const QString& id);
    bool cancelActionIfUnattempted(const QUuid& id);
    // The same, answering the removed entry (none when nothing was removed).
    std::optional<corvanta_core::ActionQueueEntry> takeBackActionIfUnattempted(const QUuid& id);
    // Makes an unattempted scheduled send due at once; true when released.
    bool sendScheduledNow(const QString& id);
    // Gives a scheduled send a new channel, connection, payload and time, in one conditional
    // write: only while it is an unattempted send whose stored time, and the new one, are more
    // than 5 s away. A send cancelled, released or claimed meanwhile is never brought back.
    bool updateScheduledSend(const QString& id, const QUuid& channelId, const QUuid& connectionId,
                             const AnyMap& payload, const std::optional<Instant>& scheduledFor);
    // Queues a failed user action again with a fresh retry budget; only a failed user action
    // is touched. True when requeued.
    bool retryFailedUserAction(const QString& id);
    // Requeues every failed user action; the number requeued.
    int retryFailedUserActions();
    // Deletes the entry only while it is a failed user action.
    void discardFailedUserAction(const QString& id);
    // Deletes every failed user action; the number deleted.
    int discardFailedUserActions();
    // Puts entries left in "processing" by an attempt that is no longer alive (its claim has
    // expired) back in the queue, counting that attempt; a live claim is left alone.
    void resetProcessingActions();
    // Deletes failed entries of every lane last changed more than `olderThanDays` days ago;
    // the number deleted.
    int cleanupOldFailedActions(int olderThanDays);
    // The channels with a channel sync of the provider lane that is queued and due or running,
    // each counted once (by the entry's channel, else its entity).
    qint64 providerSyncChannelCount();
    // Makes sure the background job is pending without resetting the retries of one that is;
    // true when the durable state changed. False when the payload cannot be written, with no
    // database open or when the core fails (both logged).
    bool ensureBackgroundAction(const Action& action);
    // Asks the core for the channel's one live sync entry at the service's clock; true when the
    // core answered (whether it created an entry or flagged a running one), false when it failed
    // (logged) or no database is open. When the core failed because the disk is full,
    // `storageFull` (if given) is set.
    bool requestSyncChannel(const QUuid& channelId, const std::optional<QUuid>& connectionId,
                            const QString& capability, const std::optional<QString>& changeType,
                            bool* storageFull = nullptr);
    // The last error recorded on the entry; nothing when it has none or cannot be read.
    std::optional<QString> actionLastError(const QUuid& id);
    // Finishes the thread work that committed sweeps and undos left pending; a failure is
    // logged.
    void repairPendingSweepThreads();

    // The zone of the options, else the system's.
    [[nodiscard]] QTimeZone timeZone() const;

    // Successful opens in this process; never decreases.
    static std::int64_t storageOpenCount();

    // ---- catalogue (catalogue_queries.cpp) ------------------------------------------------------
    // Each call rereads the catalogue tables; a core failure is logged and gives an empty answer
    // (for a failed grouping, sources without capabilities or categories).

    // Every source in the core's order, with its capabilities and categories.
    QList<Source> listSources();
    // The same read, a failure (no database open, or the store's error) told apart from an
    // empty catalogue; not logged here.
    std::expected<QList<Source>, QString> tryListSources();
    // Each source's capabilities, with that source's configuration of each, by capability id.
    QHash<QUuid, QList<Capability>> capabilitiesBySource();
    // Each source's categories, by category id.
    QHash<QUuid, QList<Category>> categoriesBySource();

    // ---- channels and connections (channel_queries.cpp) -----------------------------------------
    // Reads log a core failure and give an empty answer; writes log their outcome. Tokens are
    // never logged.

    // Every channel that is not deleted, disabled ones included, by name then id.
    QList<Channel> listChannels();
    QList<Channel> listChannels(const QUuid& forConnectionId);
    // Every connection whose source is in the catalogue, each with its source.
    QList<Connection> listConnections();
    // The same reads of every channel and every connection, a failure (no database open, or
    // the store's error, for connections also that of their sources) told apart from none;
    // not logged here.
    std::expected<QList<Channel>, QString> tryListChannels();
    std::expected<QList<Connection>, QString> tryListConnections();
    // The row as a connection with its source from `sources`; nothing (and a line naming the
    // row and its source) when it does not convert.
    std::optional<Connection> connection(const corvanta_core::Connection& row,
                                         const QMap<QUuid, Source>& sources);
    // Writes the channel; a stored row keeps its status and the documents the model could not
    // read.
    void insertChannel(const Channel& channel);
    // Writes the connection; a stored row keeps its provider data.
    void insertConnection(const Connection& connection);
    // Guarded single-statement writes; every other column keeps its value. The status is not
    // written over a "deleted" or "disconnected" row, tokens only while the status is none,
    // "active" or "needs_reconnection"; a completed authorisation stores "active" with its
    // tokens and lifts a disconnect. A row left alone (or missing) is logged, not written.
    // True when the row took the status.
    bool setConnectionStatus(const QUuid& id, const QString& status);
    void setConnectionTokens(const QUuid& id, const QString& tokens);
    void completeConnectionOAuth(const QUuid& id, const QString& tokens);
    // Freezes the connection (its data stays, its credential goes); whether the core did it.
    bool disconnectConnection(const QUuid& id);
    // Destroys the connection and what its channels imported; whether the core did it.
    bool deleteConnection(const QUuid& id);
    // Deletes the channel row; a core failure is logged. Nothing without a database.
    void deleteChannel(const QUuid& id);
    // Makes the stored connections agree with the cloud's list. Blocks for the whole request.
    [[nodiscard]] std::expected<void, RefreshConnectionsError> refreshConnections(
        const QString& baseUrl, const QString& authToken);

    // ---- conversation reads of the thread queries (thread_message_queries.cpp) ------------------
    // Deleted messages never; drafts only with `includeDrafts`. A core failure is logged.

    // The newest message of the conversation (by its effective conversation id), within the
    // channel when one is given.
    std::optional<Message> fetchLatestMessageForThread(const std::optional<QUuid>& channelId,
                                                       const QString& externalId,
                                                       bool includeDrafts);
    // The messages of the conversations within the channel (any channel when none), newest
    // first; nothing read for no ids.
    QList<Message> fetchMessagesForThreads(const std::optional<QUuid>& channelId,
                                           const QList<QString>& externalIds, bool includeDrafts);
    // The stored message unless it is deleted; nothing, without a line, when it cannot be read.
    std::optional<Message> fetchLiveMessage(const QUuid& id);
    // The stored thread row; nothing, without a line, when it cannot be read.
    std::optional<Thread> fetchThreadRow(const QUuid& id);

    // The same reads over a storage handle that the caller holds, on any thread: the handle's
    // reads run on its read connections beside the writer, so a read the user waits for need
    // not queue behind the database queue's writes. Failures are logged as the methods above
    // log them.
    static std::optional<Message> readLiveMessage(const corvanta_core::StorageHandle& core,
                                                  const QUuid& id);
    // The live ones of the ids, in the order asked, without bodies; ids that cannot be read,
    // deleted messages and rows the conversion drops are left out.
    static QList<Message> readLiveMessagesWithoutBodies(const corvanta_core::StorageHandle& core,
                                                        const QList<QUuid>& ids);
    static std::optional<Thread> readThreadRow(const corvanta_core::StorageHandle& core,
                                               const QUuid& id);
    static QList<Message> readConversationMessages(const corvanta_core::StorageHandle& core,
                                                   const QString& conversationId,
                                                   const std::optional<QUuid>& channelId);
    static QList<Thread> readInboxThreads(const corvanta_core::StorageHandle& core,
                                          const ThreadsQueryScope& scope);
    static QList<Message> readMessagesForThreads(const corvanta_core::StorageHandle& core,
                                                 const std::optional<QUuid>& channelId,
                                                 const QList<QString>& externalIds,
                                                 bool includeDrafts);

    // ---- typed record writes (store/record_writes.cpp)
    // None passes a core error up: with no database open each does nothing and gives its
    // neutral answer silently; a core failure logs "[LocalDataService] <operation>(<Type>)
    // failed: <error>" and gives the neutral answer. A successful write of activities or
    // contacts marks the embeddings lane of the search upkeep due, one of messages the message
    // bodies and embeddings.

    // Defined for Activity, ActivityGroup, ActivityItem, ActivityResource, Contact,
    // ContactChannel, ContactNote, FocusSession and WorkLog.
    template <class T>
    void insert(const T& record);
    // All or nothing, in one transaction, for Activity, ActivityGroup, ActivityItem, Contact
    // and Message; ActivityHistory and ActivityResource are written one row at a time, a
    // failing row logged and skipped, and answer true once a database was open. True for an
    // empty list without any call; false with no database open or when the core failed.
    template <class T>
    bool insertBatch(const QList<T>& records);
    // Marks the row deleted in place, stamped with the service's clock. ActivityGroup only.
    template <class T>
    void softDelete(const QUuid& id);
    // Removes the row (an activity with its children). Activity, ActivityItem and
    // ActivityResource. False when no database is open or the core refused (logged).
    template <class T>
    bool hardDelete(const QUuid& id);

    // ---- message commits and the model catalogue (store/message_commits.cpp)
    // The messages and the provider actions that carry them out, in one transaction: both are
    // stored or neither. False with no database open (silently) or when the core refused
    // (logged). An empty message list writes nothing, the actions included.
    bool upsertMessagesWithActions(const QList<Message>& messages, const QList<Action>& actions);
    // Stores the actions as new queue rows in one transaction. False with no database open
    // (silently) or when the core refused (logged).
    bool insertActions(const QList<Action>& actions);
    // The cached catalogue of downloadable models; empty with no database open or when the
    // core fails (logged).
    QList<corvanta_core::AiModel> listAiModels();

    // ---- thread references (store/thread_references.cpp)
    // The stored thread row of the message's conversation; nothing with no database open, on a
    // core failure, or when the conversation has no row.
    std::optional<Thread> thread(const QUuid& forMessageId);
    // The thread a conversation resource points at: the row it names, else the row of the
    // anchor message its metadata names. Nothing for a resource of another type.
    std::optional<Thread> thread(const ActivityResource& referencedBy);

    // ==== activity funnel and message-group writes (store/activity_funnel.cpp,
    // store/message_group_writes.cpp)
    // Each waits for the core; none logs: the caller tells what failed.

    // Writes the activity through the one activity funnel (created or updated, as storage has
    // it) as `actor` at `nowMillis`; the row as stored, converted (nothing when it does not
    // convert).
    [[nodiscard]] std::expected<std::optional<Activity>, ActivityFunnelFailure> upsertActivity(
        const Activity& activity, const QString& actor, std::int64_t nowMillis);
    // Completes the stored activity through the funnel on `calendar` (a repeating one moves to
    // its next occurrence and may leave a completed occurrence row).
    [[nodiscard]] std::expected<ActivityCompletionRows, ActivityFunnelFailure> completeActivity(
        const QUuid& id, const QString& actor, std::int64_t nowMillis, const Calendar& calendar);
    // Adds the messages the group lacks after its members; the whole membership in position
    // order (ids that are no UUID left out).
    [[nodiscard]] std::expected<QList<QUuid>, MessageGroupFailure> addMessagesToGroup(
        const QUuid& groupId, const QList<QUuid>& messageIds);
    // Writes the group row, then adds its `messageIds`; the membership as addMessagesToGroup
    // gives it. When adding fails the row stays.
    [[nodiscard]] std::expected<QList<QUuid>, MessageGroupFailure> createMessageGroupWithMembers(
        const MessageGroup& group);
    // ---- sender command centre and assist deck (store/sender_queries.cpp)
    // Reads give the core's records in its order; with no database open each answers empty,
    // and a core failure is logged and answers empty.

    // The ranked senders of the last 90 days.
    QList<corvanta_core::SenderStat> fetchSenderStats();
    // Newest first.
    QList<corvanta_core::SenderRule> listSenderRules();
    std::optional<corvanta_core::SenderUnsubscribeTarget> senderUnsubscribeTarget(
        const QString& senderEmail);
    // Stores the receipt and its archive rule at the service's clock.
    void recordSenderUnsubscribed(const QString& senderEmail);
    QList<corvanta_core::AssistCard> fetchAssistCards(const QList<QString>& dismissedKeys);
    // Leaves the tombstone of the preference, stamped with the service's clock.
    void deleteSyncedPreference(const QString& nameSpace, const QString& key);
    // The source key of the suggestion, looked for among the open, then the done, then the
    // dismissed suggestions.
    std::optional<QString> assistSuggestionSourceKey(const QString& id);

  private:
    [[nodiscard]] double now() const;
    void markSearchDirty(const QList<SearchMaintenanceLane>& lanes) const;
    // The messages as core rows, each keeping the columns of its stored row that the model
    // does not carry; the stored rows are read in one go. Needs an open database.
    [[nodiscard]] corvanta_core::StorageResult<std::vector<corvanta_core::Message>> coreMessageRows(
        const QList<Message>& messages) const;
    void setCore(std::shared_ptr<corvanta_core::StorageHandle> core);
    // Every stored connection whose source is among `sources`. Needs an open database.
    std::expected<QList<Connection>, QString> connectionsOver(QList<Source> sources);

    Options options_;
    std::shared_ptr<corvanta_core::StorageHandle> core_;
    std::shared_ptr<corvanta_core::CoreActivityService> activityWriter_;
    std::optional<QUuid> currentUserId_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> damaged_{false};
    mutable std::mutex openProblemMutex_;
    std::optional<QString> openProblem_;  // guarded by openProblemMutex_
    void reportDamage(const DatabaseDamage& damage);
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

template <>
void LocalDataService::insert<Activity>(const Activity&);
template <>
void LocalDataService::insert<ActivityGroup>(const ActivityGroup&);
template <>
void LocalDataService::insert<ActivityItem>(const ActivityItem&);
template <>
void LocalDataService::insert<ActivityResource>(const ActivityResource&);
template <>
void LocalDataService::insert<Contact>(const Contact&);
template <>
void LocalDataService::insert<ContactChannel>(const ContactChannel&);
template <>
void LocalDataService::insert<ContactNote>(const ContactNote&);
template <>
void LocalDataService::insert<FocusSession>(const FocusSession&);
template <>
void LocalDataService::insert<WorkLog>(const WorkLog&);
template <>
bool LocalDataService::insertBatch<Activity>(const QList<Activity>&);
template <>
bool LocalDataService::insertBatch<ActivityGroup>(const QList<ActivityGroup>&);
template <>
bool LocalDataService::insertBatch<ActivityItem>(const QList<ActivityItem>&);
template <>
bool LocalDataService::insertBatch<Contact>(const QList<Contact>&);
template <>
bool LocalDataService::insertBatch<Message>(const QList<Message>&);
template <>
bool LocalDataService::insertBatch<ActivityHistory>(const QList<ActivityHistory>&);
template <>
bool LocalDataService::insertBatch<ActivityResource>(const QList<ActivityResource>&);
template <>
void LocalDataService::softDelete<ActivityGroup>(const QUuid&);
template <>
bool LocalDataService::hardDelete<Activity>(const QUuid&);
template <>
bool LocalDataService::hardDelete<ActivityItem>(const QUuid&);
template <>
bool LocalDataService::hardDelete<ActivityResource>(const QUuid&);

}  // namespace corvanta::desktop
