#pragma once

#include <atomic>

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>
#include <QUuid>
#include <corvanta/activity_service.hpp>
#include <corvanta/ai_model_records.hpp>
#include <corvanta/cloud_records.hpp>
#include <corvanta/search_records.hpp>
#include <corvanta/storage_handle.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/account_fence.hpp"
#include "data/account_services.hpp"
#include "data/activities/activity_hooks.hpp"
#include "data/assist_queries.hpp"
#include "data/cloud_services.hpp"
#include "data/collection_query_cache.hpp"
#include "data/contact_write_back.hpp"
#include "data/database_queue.hpp"
#include "data/entity_snapshots.hpp"
#include "data/hydration_lookup.hpp"
#include "data/message_positions.hpp"
#include "data/provider_action_queue.hpp"
#include "data/provider_write_backs.hpp"
#include "data/resident_thread_key.hpp"
#include "data/thread_rows.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/capability.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/contact.hpp"
#include "models/contact_channel.hpp"
#include "models/contact_note.hpp"
#include "models/focus_session.hpp"
#include "models/inbox_thread_change.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"
#include "models/thread.hpp"
#include "models/work_log.hpp"
#include "records/action.hpp"
#include "records/activity_group.hpp"
#include "records/activity_history.hpp"
#include "records/activity_item.hpp"
#include "records/activity_resource.hpp"
#include "records/ai_model.hpp"
#include "store/contact_deletion_failure.hpp"
#include "store/core_bootstrap.hpp"
#include "store/date_interval.hpp"
#include "store/inbox_counts.hpp"
#include "store/message_label_catalog.hpp"
#include "store/search_maintenance_lane.hpp"

namespace corvanta::desktop {

// The one holder of the open account database (src/store/).
class LocalDataService;
class ChannelRows;

// The last error a channel shows while its sync finds the disk full.
QString channelStorageFullText();

// The application's observable cache of the signed-in account's data. The published
// collections change only on the thread the manager lives on (the GUI thread); the account
// database is touched only in blocks on the manager's database queue, one at a time, whose
// results come back to the GUI thread with queued calls.
class DataManager : public QObject {
    Q_OBJECT

  public:
    static constexpr auto kQueueName = "app.corvanta.datamanager.db";

    enum class Collection {
        messages,
        threads,
        activities,
        focusSessions,
        workLogs,
        sources,
        messageGroups,
        connections,
        channels,
        contacts,
        contactChannels,
        contactNotes,
        activityGroups,
        activityHistory,
    };
    Q_ENUM(Collection)

    // `localDataService` may be null while no store is wired in; it is shared with the
    // services that read through it on the database queue.
    explicit DataManager(std::shared_ptr<LocalDataService> localDataService,
                         QObject* parent = nullptr);
    ~DataManager() override;

    // Created on first use, on the GUI thread, over the local data service installed before
    // (none when nothing was installed).
    static DataManager& shared();
    // The application's one local data service for `shared()`; call once, before its first
    // use. False (and nothing changes) when the shared manager exists already.
    static bool installSharedLocalDataService(std::shared_ptr<LocalDataService> service);

    // The store itself, for the data layer and the composition root: the services and screens
    // read and write through the methods below (the layer check keeps the store's headers from
    // them).
    [[nodiscard]] LocalDataService* localDataService() const { return localDataService_.get(); }
    // The same, shared, for the data layer's row classes built over this manager.
    [[nodiscard]] const std::shared_ptr<LocalDataService>& sharedLocalDataService() const {
        return localDataService_;
    }
    // Whether a local data service is wired in.
    [[nodiscard]] bool hasLocalDataService() const { return localDataService_ != nullptr; }
    [[nodiscard]] DatabaseQueue& dbQueue() { return dbQueue_; }
    // The threads that read conversations (and the inbox search) beside the queue.
    [[nodiscard]] QThreadPool& conversationReads() { return *conversationReads_; }
    // The threads of the core's blocking cloud calls (the channel rows' calls), which isIdle()
    // counts.
    [[nodiscard]] QThreadPool& cloudCalls() { return *cloudPool_; }
    // Where such a read goes as the open stands now (thread_rows.hpp). Manager's thread only.
    [[nodiscard]] ConversationReadRoute conversationReadRoute() const;
    // Whether no database block, conversation read or cloud call is queued or under way. The
    // manager outlives the application's objects: quitting waits for this before the services
    // such work uses go.
    [[nodiscard]] bool isIdle();

    [[nodiscard]] const QList<Message>& messages() const { return messages_; }
    [[nodiscard]] const QList<Thread>& threads() const { return threads_; }
    [[nodiscard]] const QList<Activity>& activities() const { return activities_; }
    [[nodiscard]] const QList<FocusSession>& focusSessions() const { return focusSessions_; }
    [[nodiscard]] const QList<WorkLog>& workLogs() const { return workLogs_; }
    [[nodiscard]] const QList<Source>& sources() const { return sources_; }
    [[nodiscard]] const QList<MessageGroup>& messageGroups() const { return messageGroups_; }
    [[nodiscard]] const QList<Connection>& connections() const { return connections_; }
    [[nodiscard]] const QList<Channel>& channels() const { return channels_; }
    [[nodiscard]] const QList<Contact>& contacts() const { return contacts_; }
    [[nodiscard]] const QList<ContactChannel>& contactChannels() const { return contactChannels_; }
    [[nodiscard]] const QList<ContactNote>& contactNotes() const { return contactNotes_; }
    [[nodiscard]] const QList<ActivityGroup>& activityGroups() const { return activityGroups_; }
    [[nodiscard]] const QList<ActivityHistory>& activityHistory() const { return activityHistory_; }

    // Publishing: GUI thread only; each emits `published` for its collection. Publishing
    // channels or connections rebuilds the hydration lookup before the signal.
    void publishMessages(QList<Message> v);
    void publishThreads(QList<Thread> v);
    void publishActivities(QList<Activity> v);
    void publishFocusSessions(QList<FocusSession> v);
    void publishWorkLogs(QList<WorkLog> v);
    void publishSources(QList<Source> v);
    void publishMessageGroups(QList<MessageGroup> v);
    void publishConnections(QList<Connection> v);
    // Also shows the channels whose sync found the disk full (noteChannelStorageFull) with that
    // error until a sync of theirs succeeds.
    void publishChannels(QList<Channel> v);
    void publishContacts(QList<Contact> v);
    // A sync of the channel could not store what it fetched: the disk is full. Its row cannot
    // record the error, so the channel shows it from here (as its last error, which the
    // connection's row and the status line read) until its next successful sync; the sync is
    // repeated later. GUI thread.
    void noteChannelStorageFull(const QUuid& channelId);
    void publishContactChannels(QList<ContactChannel> v);
    void publishContactNotes(QList<ContactNote> v);
    void publishActivityGroups(QList<ActivityGroup> v);
    void publishActivityHistory(QList<ActivityHistory> v);

    // The capabilities of every published source in order, the first of each slug kept.
    [[nodiscard]] QList<Capability> allCapabilities() const;
    // Each connection whose source slug matches a published source takes that source's
    // capabilities and categories; the rest of its source, and unmatched connections, stay.
    [[nodiscard]] QList<Connection> withCatalogueSources(QList<Connection> connections) const;

    // Rebuilds the lookup from the published channels and connections. GUI thread.
    void rebuildHydrationLookup();
    // A copy taken under the lookup's lock; any thread.
    [[nodiscard]] HydrationLookup hydrationLookup() const;
    // The slot itself, for blocks of the database queue, which drains before it goes.
    [[nodiscard]] const HydrationLookupSlot& hydrationLookupSlot() const { return lookup_; }

    [[nodiscard]] CollectionQueryCache<QList<Activity>>& activityQueryCache() {
        return activityQueryCache_;
    }
    [[nodiscard]] CollectionQueryCache<QList<ActivityGroup>>& activityGroupQueryCache() {
        return activityGroupQueryCache_;
    }
    [[nodiscard]] CollectionQueryCache<QList<Contact>>& contactQueryCache() {
        return contactQueryCache_;
    }

    // ---- collection loading and refresh (data/data_manager_reloads.cpp)
    // Each is called on the manager's thread and returns at once. The storage step runs on the
    // database queue and does nothing once the manager is gone; the result comes back to the
    // manager's thread, where it is published. Results are published in the order the reloads
    // were started.

    // Re-reads the touched messages (without bodies) and the threads of their conversations,
    // and merges them into the messages published when the read ends: a touched message that
    // is gone or deleted leaves, one older than 30 days comes in only when already published,
    // a new one is appended. The same read, with the newest of those threads in summary form
    // while anything follows them, is then handed on as inboxThreadsChanged. `threadIds`
    // names threads changed with the messages: those the read of the conversations does not
    // bring are re-read by id in the same block and merged as reloadThreads(ids) does.
    void reloadTouchedMessages(const QSet<QUuid>& ids, const QSet<QUuid>& threadIds = {});
    // With ids: re-reads those threads and merges them. Without ids, or with none: publishes
    // the newest 1000 threads in storage order.
    void reloadThreads(const std::optional<QSet<QUuid>>& touchedIds);
    // Drops the published threads whose conversation is in `replacing` (and stale copies of
    // the fresh rows), adds `fresh`, and publishes the newest 1000 in thread order.
    void mergeThreads(QList<Thread> fresh, const QSet<ResidentThreadKey>& replacing);
    // Publish the stored activities (hydrated) and activity groups, read through their caches.
    void reloadActivities();
    void reloadActivityGroups();
    // The group repairs that follow a load are repairActivityGroupSortOrders() and
    // removeAutoGroupedActivityGroups() (below, with the other group operations).
    // The time of the reloads' 30-day cut-off and of the group repairs' stamps; the system
    // clock unless set. Set before the first reload.
    void setClock(std::function<Instant()> now);
    // The current time by that clock.
    [[nodiscard]] Instant now() const;
    // The clock as set (empty: the system's), for work that reads the time elsewhere.
    [[nodiscard]] std::function<Instant()> clock() const { return clock_; }

    // ---- change observers and secondary reloads, account lifecycle
    // The services the lifecycle starts, stops and resets, attached before the first startup
    // (their areas are made after this manager) and in force until the next attach; they must
    // outlive that use. None attached: the lifecycle starts, stops and resets none.
    void attachAccountServices(const AccountLifecycleServices& services);
    // Lets go of them: the lifecycle starts, stops and resets none until the next attach.
    void detachAccountServices();

    // Replaces the observers in force by the data manager's fourteen change observers. The
    // list changes on the manager's thread only: called from another thread, the call moves
    // there.
    void registerNotificationObservers();
    // Removes every observer in force; from another thread, the call moves to the manager's.
    void removeNotificationObservers();
    // Whether a posted change of the messages is one the messages' observer reads as touched
    // messages and hands on as inboxThreadsChanged: a change from sync naming its messages.
    [[nodiscard]] static bool readsAsTouchedMessages(const ChangeNotification& notification);
    // True while the observers are in force; any thread, for as long as it is held.
    [[nodiscard]] std::shared_ptr<const std::atomic<bool>> observingChanges() const {
        return observingChanges_;
    }
    // A completed contact write-back of the action queue: its entity tag goes to the link.
    void handleActionQueueActionCompleted(const ChangeNotification& notification);

    // With touched ids, reloads those messages; without (or with none), reloads the recent
    // messages and the inbox threads. GUI thread.
    void reloadMessages(const std::optional<QSet<QUuid>>& touchedIds);
    // Each reads one collection on the database queue and publishes it on the manager's
    // thread; any thread (they only queue work).
    void reloadContacts();
    void reloadChannels();
    void reloadConnections();
    void reloadMessageGroups();
    void reloadFocusSessions();
    void reloadWorkLogs();
    void reloadActivityHistory();
    void reloadContactChannels();
    void reloadContactNotes();

    // The lifecycle runs on the manager's thread; each step's database work is a block on the
    // database queue, and the returned future finishes when the whole operation has.
    //
    // Opens the database of the stored credentials' user; when it opened, loads, observes,
    // tidies the action queue and starts the account services.
    QFuture<void> startup();
    // Of the last open (startup or connectDatabase): finishes once its collections are loaded
    // and published (or nothing opened), before the action queue is tidied and the account
    // services start; and once the whole open has ended. Finished when none was asked for.
    [[nodiscard]] QFuture<void> accountLoaded() const { return accountLoaded_; }
    [[nodiscard]] QFuture<void> accountStarted() const { return accountStarted_; }
    // As startup() for `userId`, after resetting the account-bound state of the services.
    QFuture<void> connectDatabase(const QUuid& userId);
    // Reads every collection (two queue blocks) and publishes them, then announces them.
    QFuture<void> load();
    // Starts the services that need an open database; nothing when none is open.
    void startAccountServices();
    // Stops those services, removes the observers and closes the database (queued, not
    // awaited). The account's other holders of the storage handle (the sync engines, the search
    // upkeep, the MCP server) are stopped too; the next open of an account waits until they have
    // let go, so no writer of the closed session still writes the file it opens. The collections
    // stay until clearInMemoryState().
    void tearDownForSignOut();
    // Stops the services and every other holder of the storage handle, closes the database,
    // confirms that the handle is gone, then removes the account's database files. True when
    // none of the three files is left.
    QFuture<bool> destroyAccountSnapshot(const QUuid& userId);
    // Empties the account's collections (not sources, connections, channels), the query
    // caches and the hydration lookup.
    void clearInMemoryState();
    // Starts the open account's data over: closes every holder of the handle, has the core
    // empty the replicated tables of the closed database without recording a change (on the
    // queue), reopens it, deletes its messages and message groups, forgets the channels' sync
    // positions and reloads. The connections, channels, catalogue, threads and action queue
    // stay; no deletion reaches the user's other devices, which give the replicated rows back.
    // The reference data is then reloaded through `channels` while they exist (a failure is
    // only logged). True when the data was cleared.
    QFuture<bool> reset(const std::shared_ptr<ChannelRows>& channels);
    // Forgets one connection's messages and sync positions, then reloads.
    QFuture<void> resetConnection(const QUuid& connectionId);

    // ==== messages: batch commits, local-write posts, reads by id, thread references
    // (data/data_manager_messages.cpp)

    // Where committed messages are announced to the user's other devices; set before the
    // first commit. None: no snapshots.
    void setEntitySnapshots(std::shared_ptr<EntitySnapshotQueue> snapshots);
    [[nodiscard]] bool hasEntitySnapshots() const { return snapshots_ != nullptr; }

    // Stamps every message of the batch with one update time, fills a missing source id from
    // its source, hydrates it, and puts it in place of the published message of the same id
    // (messages not published are not added). The staged batch, in batch order. GUI thread.
    QList<Message> stageMessageBatch(const QList<Message>& batch);
    // Stages the batch, then writes it on the database queue: only while `expected` (when
    // given) is still the open account. On success posts "data.messages.updated" and queues a
    // device-sync snapshot per message. True when written (or the batch was empty); a failure
    // leaves the staged values published. GUI thread.
    QFuture<bool> applyMessageBatchDurably(const QList<Message>& batch,
                                           const std::optional<AccountFence>& expected);
    // Stages the batch, then commits it with its provider actions in one transaction (an empty
    // batch commits the actions alone); on failure publishes `rollback` again exactly as
    // given, with no notification. True when committed, or when there was nothing to write.
    // GUI thread.
    QFuture<bool> applyMessageBatchWithActions(const QList<Message>& batch,
                                               const QList<Action>& actions,
                                               const QList<Message>& rollback);

    // The application's own writes, announced on the GUI thread after the caller returns with
    // {"origin": "user", "touchedIds": ...}. Any thread.
    void postActivitiesUpdated(const QUuid& activityId);
    void postActivityGroupsUpdated(const QUuid& groupId);
    // Nothing for an empty set.
    void postContactsUpdated(const QSet<QUuid>& contactIds);
    // The post of a written batch by its type: activities, activity groups, messages (with
    // "touchedChannelIds" when any message has a channel) and contacts; none for history.
    static void postBatchWritten(const QList<Activity>& batch);
    static void postBatchWritten(const QList<ActivityGroup>& batch);
    static void postBatchWritten(const QList<Message>& batch);
    static void postBatchWritten(const QList<Contact>& batch);
    static void postBatchWritten(const QList<ActivityHistory>& batch);
    // Writes a non-empty batch on the database queue, then posts it when the write succeeded
    // and the manager still exists. Activity, ActivityGroup, ActivityHistory and Contact.
    template <class T>
    void persistBatchInBackground(const QList<T>& batch);
    // Puts the history entry in place of the one of equal id (or appends it), latest first.
    void publishHistoryEntry(const ActivityHistory& entry);
    // Puts the contacts in place of the published ones of the same id (others are not added),
    // then persists the whole list, announced after the write. GUI thread.
    void publishContactUpdates(const QList<Contact>& contacts);
    // Writes the resources on the database queue, then on the GUI thread announces the
    // activity and calls `completion`, whatever the writes gave. With `expected`, nothing is
    // written (nor announced) unless that is still the open account; `completion` is called.
    void writeActivityResourcesInBackground(
        const QList<ActivityResource>& resources, const QUuid& activityId,
        std::function<void()> completion,
        const std::optional<AccountFence>& expected = std::nullopt);

    // Thread references of activities. GUI thread.
    // A new resource pointing at the conversation: at the thread row when `threadId` is given,
    // else at its latest message; anchored at the latest message, stamped by the manager's
    // clock. Any thread.
    [[nodiscard]] ActivityResource threadReferenceResource(
        const MessageThread& thread, const QUuid& activityId,
        const std::optional<QUuid>& threadId) const;
    // Links the conversation to the activity once, in one block on the queue; true when a
    // stored thread row was found: its own row, else a published thread with its conversation
    // key on an agreeing channel, else the row of its latest message.
    QFuture<bool> linkThread(const MessageThread& thread, const QUuid& toActivity);
    // The published activities linked to the conversation's messages and to its stored thread
    // row (found as linkThread finds it): one block on the database queue, answered on
    // this thread with the activities published by then.
    QFuture<ConversationActivities> queryConversationActivities(const MessageThread& thread);

    // ==== database-queue queries (data/data_manager_queries.cpp)
    // Each runs one block on the database queue and returns the future that block finishes
    // exactly once; once the manager is gone the block answers the neutral value (empty,
    // absent, 0, false) without reading. Any thread unless told.

    QFuture<QList<ActivityItem>> queryActivityItems(const QUuid& activityId);
    QFuture<QList<ActivityResource>> queryActivityResources(const QUuid& activityId);
    // Not hydrated.
    QFuture<std::optional<Activity>> queryActivity(const QUuid& id);
    // The cached model catalogue, in its order.
    QFuture<QList<AIModel>> queryCachedAIModels();

    // ---- account fences
    // The account database open as the manager's thread last saw it: what work started here
    // checks, on the database queue, before it writes or answers. Empty while none is open.
    [[nodiscard]] const AccountFence& accountFence() const { return openAccount_; }

    // ==== catalogue views and collection queries =============================================
    // (data_manager_catalogue.cpp, data_manager_collection_queries.cpp; the channels' cloud
    // calls and reconciliation are the channel rows', data/channel_rows.hpp)

    // -- filtered views of the published catalogue; manager's thread, published order. An
    // absent id set restricts nothing, a present one (even empty) keeps only its members; slugs
    // of records are lower-cased before they are compared with the caller's set.
    [[nodiscard]] QList<Channel> channels(const std::optional<QSet<QUuid>>& ids,
                                          const std::optional<QSet<QUuid>>& connectionIds) const;
    [[nodiscard]] QList<Connection> connections(const std::optional<QSet<QUuid>>& ids,
                                                const QSet<QString>& excludingSourceSlugs) const;
    [[nodiscard]] QList<Source> sources(const std::optional<QSet<QUuid>>& ids,
                                        bool requiringAuthentication, bool applyingHiddenSlugs,
                                        const QSet<QString>& excludingSlugs) const;
    [[nodiscard]] QList<Capability> capabilities(const QSet<QString>& excludingSlugs) const;
    // The channels of `from` that belong to the connection; with ids to preserve, those of them
    // present in `current` take their `enabled` from there (the first entry of a repeated id).
    [[nodiscard]] static QList<Channel> connectionChannels(const QList<Channel>& from,
                                                           const QUuid& connectionId,
                                                           const QList<Channel>& current,
                                                           const QSet<QUuid>& preservingEnabledFor);

    // -- queries on the database queue. Each is one block holding the manager weakly; the
    // future finishes once with the answer, the neutral one (empty, absent, 0) when the
    // manager is gone or no database is open.

    // Read through their caches.
    QFuture<QList<Activity>> queryActivities();
    // The same read, a failed read of storage told apart from no activities (and not cached);
    // no open database still answers none.
    QFuture<std::expected<QList<Activity>, QString>> tryQueryActivities();
    QFuture<QList<ActivityGroup>> queryActivityGroups();
    QFuture<QList<FocusSession>> queryFocusSessions();
    // The first published activity with the id; any thread that may read the published lists.
    [[nodiscard]] std::optional<Activity> activity(const QUuid& id) const;

    // ==== activities, activity groups, checklists ===========================================
    // (data_manager_activities.cpp, data_manager_activity_groups.cpp,
    // data_manager_checklists.cpp; the focus sessions' writes are data/activities/focus_rows.hpp)
    //
    // GUI thread unless told. Every write, synchronous or not, is a block on the database queue
    // (the synchronous ones wait for theirs), so writes reach storage in the order they were
    // made. The posts of these writes are queued on the GUI thread with {"origin": "user",
    // "touchedIds": ...}.

    // The focus session, snooze wake-ups, start corrections and calendar of the activity
    // operations, attached before the first of them and in force until the next attach or
    // detach; they must outlive that use. None attached: no focus session or wake-up is told,
    // no correction offered, and completions take the system's calendar.
    void attachActivityHooks(ActivityHooks& hooks);
    void detachActivityHooks();
    // The hooks attached, if any.
    [[nodiscard]] ActivityHooks* activityHooks() const { return activityHooks_; }

    // -- the activity write funnel (its writes without waiting are ActivityRows')
    // The signed-in user's id in lower case, else 36 zeros with hyphens.
    [[nodiscard]] QString activityActorId() const;
    // Puts the activity in place of the first published one of its id, else at the end.
    void upsertPublishedActivity(const Activity& activity);
    // Hydrates the activity, then publishes it as upsertPublishedActivity does.
    void publishHydratedActivity(const Activity& activity);
    // True when the stored row agrees with `expected` on status, start, end, recurrence rule and
    // snooze time; answered after every write queued before the call.
    QFuture<bool> awaitActivityPersistence(const Activity& expected);
    // Run by every activity write's block once it has written: the cached listing goes, and a
    // reload whose listing was read before the write reads again instead of publishing it.
    struct ActivityWriteMark {
        CollectionQueryCache<QList<Activity>>* cache;
        std::atomic<quint64>* count;
        void operator()() const {
            cache->invalidate();
            count->fetch_add(1, std::memory_order_acq_rel);
        }
    };
    [[nodiscard]] ActivityWriteMark activityWriteMark() {
        return {&activityQueryCache_, &localActivityWrites_};
    }

    // -- activity operations
    // Publishes the reminder-normalised activity at once, then writes it in the background;
    // the stored row replaces the published one and is posted.
    void saveActivityOptimistically(const Activity& activity);
    // Deletes the stored row in a block on the database queue without waiting for it; once
    // it is gone, unpublishes the activity with its history and work logs, detaches its focus
    // sessions and posts it; with no account database open, at once. A row that stays stored
    // stays published. True once the deletion is under way (its outcome is not waited for).
    bool deleteActivity(const QUuid& id);
    // Moves the activity into the target group's list (none: the ungrouped ones) at
    // `max(0, min(index, count))`, renumbers that list 0, 1, 2, ... and writes all of it in
    // the background. The list it left keeps its gap.
    void moveActivity(const QUuid& id, const std::optional<QUuid>& toGroup, qint64 index);
    // One past the largest position in the group (none: the ungrouped ones); 0 when empty.
    [[nodiscard]] qint64 nextGroupSortOrder(const std::optional<QUuid>& inGroup) const;
    void scheduleSnoozeWake(const Activity& activity, Instant until);
    void cancelSnoozeWake(const Activity& activity);

    // -- activity groups
    // Appended after the last position, stored and posted.
    ActivityGroup createActivityGroup(const QString& name, bool isAutoGrouped,
                                      const std::optional<QString>& groupingKey);
    // The user's group from then on (no longer automatic).
    void renameActivityGroup(const QUuid& id, const QString& name);
    // Unpublishes the group and marks it deleted, then ungroups its activities.
    void deleteActivityGroup(const QUuid& id);
    // When live groups share a position, numbers the live groups 0, 1, ... by name
    // (locale-aware, case-insensitive, stable) and stores those whose position changed.
    void repairActivityGroupSortOrders();
    // Deletes every live automatically made group with deleteActivityGroup.
    void removeAutoGroupedActivityGroups();
    // Places the group before `anchor` (at the end with none, or when the anchor is not
    // among the others), numbers the list 0, 1, 2, ... and stores only the groups whose
    // position changed, as the user's.
    void moveActivityGroup(const QUuid& id, const std::optional<QUuid>& before);
    // Places the group before or after another one.
    void moveActivityGroup(const QUuid& id, const QUuid& relativeTo, bool after);
    // One step among the live groups, towards the end or the start.
    void moveActivityGroup(const QUuid& id, bool forward);

    // -- checklists
    // Replaces the activity's whole checklist; true (and posted) when stored.
    QFuture<bool> replaceActivityItems(const QUuid& activityId, const QList<ActivityItem>& items);
    // Stores the items in one transaction in the background, then posts them.
    void upsertActivityItems(const QList<ActivityItem>& items);
    // Store or delete one item in the background; nothing is posted.
    void saveActivityItem(const ActivityItem& item);
    void deleteActivityItem(const QUuid& id);
    // ==== contacts ===========================================================================
    // (data_manager_contacts.cpp, data_manager_contact_merge.cpp; the calendar's are
    // data/calendar_rows.hpp). GUI thread unless told.

    // Where provider write-backs are queued. Set before the first write-back; without a queue
    // nothing is handed over.
    void setProviderActionQueue(std::shared_ptr<ProviderActionQueue> queue);
    // The provider write-backs of the contacts, shared with the calendar's rows.
    [[nodiscard]] const std::shared_ptr<ProviderWriteBacks>& providerWriteBacks() const {
        return writeBacks_;
    }
    // -- contacts: save, own addresses, notes and links
    // None of these waits for the database queue: the record is stored there, and what follows
    // the store runs on this thread when the queue answers (answers come in call order).
    //
    // Stores the contact, then puts it in place of the published one (else at the end) and
    // posts the change; `done` hears whether it was stored, after that. Nothing is published
    // when it could not be stored.
    void saveContact(const Contact& contact, std::function<void(bool stored)> done = {});
    // The lower-cased bare addresses of the "email" channels.
    [[nodiscard]] QSet<QString> ownEmailAddresses() const;
    [[nodiscard]] QList<ContactChannel> contactChannels(const QUuid& forContactId) const;
    [[nodiscard]] QList<ContactNote> contactNotes(const QUuid& forContactId) const;
    // Store the record, then put it in place of the published one (else at the end).
    void saveContactChannel(const ContactChannel& link);
    void saveContactNote(const ContactNote& note);

    // -- contacts: creation, deletion and provider write-back
    // The enabled "contacts" channels, in published order.
    [[nodiscard]] QList<Channel> contactSyncChannels() const;
    // The only contacts channel, none when there are none or several.
    [[nodiscard]] std::optional<Channel> defaultContactChannel() const;
    [[nodiscard]] std::optional<Channel> resolveContactChannel(
        const std::optional<ContactCreateTarget>& target) const;
    // The connection's name, with " · " and the channel's own name when that differs.
    [[nodiscard]] QString contactChannelDisplayName(const Channel& channel) const;
    // Saves the contact and, once it is stored and on a resolved contacts channel, queues its
    // creation there; `done` hears whether it was stored.
    void createContact(const Contact& contact,
                       const std::optional<ContactCreateTarget>& target = std::nullopt,
                       std::function<void(bool stored)> done = {});
    // Saves the contact and, once stored, queues an update on every active link's published
    // channel; `done` hears whether it was stored.
    void updateContact(const Contact& contact, std::function<void(bool stored)> done = {});
    // Archives the published contacts of the ids in one background batch and queues their
    // updates once their links are read (on the queue, without waiting).
    void archiveContacts(const QList<QUuid>& ids);
    // Deletes the contacts (each id once) with their links and notes in one transaction,
    // with a provider deletion per active link when asked; on success they leave the published
    // list and the change is posted. The queue is woken only when actions were written.
    QFuture<std::expected<void, ContactDeletionFailure>> deleteContacts(const QList<QUuid>& ids,
                                                                        bool enqueueProviderDelete);
    // Merges `secondaryId` into `survivor` in one core transaction: the secondary's notes (and,
    // with `moveLinks`, its links) go to the survivor, the survivor is stored with an update
    // write-back per link on a published channel (moved links included) carrying what the
    // merge changed against the contact that link's provider holds (none when nothing did),
    // and the secondary is
    // deleted, with its provider deletions unless its links moved. On success the published
    // contacts, notes and links follow, the change is posted and the queue woken; on failure
    // nothing is stored and the core's error text is handed back.
    QFuture<std::expected<ContactMergeCommit, QString>> mergeContacts(const Contact& survivor,
                                                                      const QUuid& secondaryId,
                                                                      bool moveLinks);
    // The provider write-back of the contact on the channel, not yet handed to the queue: its
    // entity is the whole contact.
    [[nodiscard]] Action contactWriteBackAction(ActionType type, const Contact& contact,
                                                const Channel& channel,
                                                const std::optional<ContactChannel>& link) const;
    // Records a completed write-back on the contact's active link to the channel, once the
    // links are read.
    void applyWriteBackResult(const QUuid& contactId, const QUuid& channelId,
                              const std::optional<QString>& etag);
    void queueContactWriteBack(ActionType type, const Contact& contact, const Channel& channel,
                               const std::optional<ContactChannel>& link);
    // An update write-back per link on a published channel.
    void queueContactUpdates(const Contact& contact, const QList<ContactChannel>& links);

    // ==== the account's rows the services and screens read and write
    // (data/manager/data_manager_account_rows.cpp). Each is one block on the database queue;
    // the waiting ones (not returning a future) may be called from any thread but a block of
    // the queue.

    // The open account: its storage generation (which every open bumps; any thread), and, inside
    // a block of the database queue, its storage handle (null when none is open), that handle
    // while `fence` is still the open account (else null), and its user.
    [[nodiscard]] static std::int64_t storageGeneration();
    [[nodiscard]] std::shared_ptr<corvanta_core::StorageHandle> openStorage() const;
    [[nodiscard]] std::shared_ptr<corvanta_core::StorageHandle> storageWhileOpen(
        const AccountFence& fence) const;
    [[nodiscard]] std::optional<QUuid> openAccountUserId() const;
    // The zone the store reads stored times in (the system's unless the store was given one);
    // any thread.
    [[nodiscard]] QTimeZone storageTimeZone() const;
    // The open account, taken on the queue; whether `fence` still holds it.
    QFuture<AccountFence> queryOpenAccount();
    QFuture<bool> queryAccountStillOpen(const AccountFence& fence);
    // Whether an account database is open; waits, so never on the GUI thread.
    bool isStorageOpen();

    // Queues the work log's write. Nothing with no database open.
    void storeWorkLog(const WorkLog& log);
    // Stores the catalogue row into the open account (while it is the one this thread saw
    // open), on the queue. The core's error text, or that no account is open.
    QFuture<std::expected<void, QString>> storeAIModel(const corvanta_core::AiModel& row);
    // Writes the activity through the funnel as `actor` at `nowMillis`, only into `fence`'s
    // open: "Local storage is not ready yet." with none open or no fence, "The active account
    // changed." once another is open, else the funnel's failure; the row as stored.
    using ActivityInAccount = std::expected<std::optional<Activity>, QString>;
    QFuture<ActivityInAccount> storeActivityInAccount(const Activity& activity,
                                                      const AccountFence& fence,
                                                      const QString& actor, std::int64_t nowMillis);
    // The same write, its end told to `done` on `receiver`'s thread as
    // DatabaseQueue::run(receiver, ...) tells it.
    void storeActivityInAccount(const Activity& activity, const AccountFence& fence,
                                const QString& actor, std::int64_t nowMillis, QObject* receiver,
                                std::function<void(const QFuture<ActivityInAccount>&)> done);

    // The channels whose calendar deletion is still pending, read on the queue; `done` hears on
    // `receiver`'s thread as DatabaseQueue::run(receiver, ...) tells it.
    void queryPendingCalendarDeletionChannelIds(
        QObject* receiver, std::function<void(const QFuture<QSet<QUuid>>&)> done);

    // -- reads inside a block of the database queue (the caller's block)
    // The stored activities within the range; none when no database is connected or another
    // was opened since `generation`.
    [[nodiscard]] std::optional<QList<Activity>> storedActivitiesIn(const DateInterval& range,
                                                                    std::int64_t generation) const;

    // -- provider actions not yet attempted, taken back (an undone merge's)
    struct UnattemptedActionsTaken {
        // Whether any of the updates had gone out already (or could not be cancelled).
        bool updatesSent = false;
        // The deletions taken back, in the order asked.
        QList<corvanta_core::ActionQueueEntry> deletions;
    };
    // Cancels the updates and takes back the deletions that were not attempted, in one block;
    // `done` hears on `receiver`'s thread as DatabaseQueue::run(receiver, ...) tells it.
    void takeBackUnattemptedActions(
        const QList<QUuid>& updateIds, const QList<QUuid>& deleteIds, QObject* receiver,
        std::function<void(const QFuture<UnattemptedActionsTaken>&)> done);

    // -- stored rows by id; each waits, and answers none (empty) with no service wired in
    // An activity's checklist and the messages of its source: the conversation of its first
    // thread resource, else its message resources (unless deleted), in one block; never on the
    // GUI thread.
    struct ActivitySourceRows {
        QList<ActivityItem> items;
        QList<Message> messages;
    };
    ActivitySourceRows activitySourceRows(const QUuid& activityId);

  signals:
    void published(corvanta::desktop::DataManager::Collection collection);
    // The inbox rows a change of touched messages left, read with them (see
    // reloadTouchedMessages); sent after the threads are published.
    void inboxThreadsChanged(const corvanta::desktop::InboxThreadChange& change);

  private:
    // The published activities the resources belong to, latest start first.
    [[nodiscard]] QList<Activity> publishedActivitiesOf(
        const QList<ActivityResource>& resources) const;
    // The conversation's thread row as linkThread finds it without reading storage: its
    // own row, else a published thread of its key on an agreeing channel.
    [[nodiscard]] std::optional<QUuid> publishedThreadId(const MessageThread& thread,
                                                         const Message& latest) const;
    void assertOwnThread() const;
    void setLookup(HydrationLookup lookup);
    // Publishes the messages list with some of its messages replaced in place by messages of
    // the same ids, keeping the positions index.
    void publishReplacedMessages(QList<Message> v);

    // Lifecycle helpers (data_manager_lifecycle.cpp, data_manager_observers.cpp).
    void runOnOwnThread(std::function<void()> fn);
    // The message and thread changes observed and not yet read: one change of sync names the
    // new message and its thread under two names, and the two are read together, once, by the
    // call the first of them queued (readObservedInboxChanges).
    struct ObservedInboxChanges {
        // Every message, or every thread, is to be read again.
        bool allMessages = false;
        bool allThreads = false;
        QSet<QUuid> messageIds;
        QSet<QUuid> threadIds;
        // Whether the call that reads them is queued.
        bool queued = false;
    };
    // From the observers, on the posting thread.
    void observeInboxChange(bool messages, const std::optional<QSet<QUuid>>& ids);
    void readObservedInboxChanges();
    void dropNotificationObservers();
    [[nodiscard]] bool isDatabaseOpen() const;
    QFuture<void> openAndStart(const std::optional<QUuid>& userId);
    void openNowAndStart(const std::optional<QUuid>& userId,
                         const std::shared_ptr<QPromise<void>>& loaded,
                         const std::shared_ptr<QPromise<void>>& promise);
    void stopServicesForSignOut();
    void resetAccountBoundState();
    QFuture<void> stopStorageHolders();
    template <class T, class Read, class Publish>
    void reloadOnQueue(Read read, Publish publish);
    // Whether reads go beside the queue: an open is reported here and no other is on its way.
    [[nodiscard]] bool readsBesideQueue() const { return openAccount_.isSet() && opening_ == 0; }
    static std::unique_ptr<QThreadPool> makeConversationReadPool();
    static std::unique_ptr<QThreadPool> makeCloudPool();

    std::shared_ptr<LocalDataService> localDataService_;

    QList<Message> messages_;
    // Where each message of `messages_` stands; forgotten whenever another list is published.
    MessagePositions messagePositions_;
    QList<Thread> threads_;
    QList<Activity> activities_;
    QList<FocusSession> focusSessions_;
    QList<WorkLog> workLogs_;
    QList<Source> sources_;
    QList<MessageGroup> messageGroups_;
    QList<Connection> connections_;
    QList<Channel> channels_;
    // The channels whose sync found the disk full, each with the last success it had then.
    QHash<QUuid, std::optional<double>> storageFullChannels_;
    QList<Contact> contacts_;
    QList<ContactChannel> contactChannels_;
    QList<ContactNote> contactNotes_;
    QList<ActivityGroup> activityGroups_;
    QList<ActivityHistory> activityHistory_;

    HydrationLookupSlot lookup_;

    CollectionQueryCache<QList<Activity>> activityQueryCache_;
    // Activity writes of this application, counted on the database queue when they land.
    std::atomic<quint64> localActivityWrites_{0};
    CollectionQueryCache<QList<ActivityGroup>> activityGroupQueryCache_;
    CollectionQueryCache<QList<Contact>> contactQueryCache_;

    // Read on the manager's thread; the storage steps take a copy.
    std::function<Instant()> clock_;
    AccountServices* services_ = nullptr;
    AccountBoundState* accountState_ = nullptr;
    ContactWriteBack* writeBack_ = nullptr;
    // The tokens of the observers in force, in registration order; manager's thread only.
    QList<ChangeCenter::Token> notificationObservers_;
    std::mutex observedInboxMutex_;
    ObservedInboxChanges observedInbox_;
    // Whether they are in force, for readers on any thread.
    std::shared_ptr<std::atomic<bool>> observingChanges_ =
        std::make_shared<std::atomic<bool>>(false);
    // The last open, for the services started over it and the fences of work started on the
    // manager's thread; never a holder of the handle itself.
    AccountFence openAccount_;
    // The opens queued and not yet reported; manager's thread only.
    int opening_ = 0;
    // Finishes once the holders of the storage handle that the last sign-out stopped have let
    // go of it; manager's thread only.
    QFuture<void> signOutHoldersStopped_;
    // The last open's two ends (accountLoaded, accountStarted); manager's thread only.
    QFuture<void> accountLoaded_ = QtFuture::makeReadyFuture();
    QFuture<void> accountStarted_ = QtFuture::makeReadyFuture();
    // Signed out and no open queued since: the store may still be open for the holders that
    // are stopping, but it is no one's to read any more. Manager's thread only.
    bool signedOut_ = false;

    // Read on the database queue by the commit blocks, which take a copy when queued.
    std::shared_ptr<EntitySnapshotQueue> snapshots_;

    // The core's blocking cloud calls. Before the queue, so that it outlives it: a queue block
    // that ends while the queue drains may still hand its continuation to the pool, and the
    // pool's tasks use only what they captured.
    std::unique_ptr<QThreadPool> cloudPool_ = makeCloudPool();
    // The conversation reads' threads; before the queue for the same reason. The reset's and
    // the forced wipe's queue blocks wait for it, so that no read holds the handle as they
    // check that it is gone.
    std::unique_ptr<QThreadPool> conversationReads_ = makeConversationReadPool();

    // Last, so that it drains (every queued block runs) before the state above is destroyed.
    DatabaseQueue dbQueue_{QString::fromLatin1(kQueueName)};

    // ==== activity operations' state (data_manager_activities.cpp); GUI thread only
    ActivityHooks* activityHooks_ = nullptr;
    // ==== contacts: state (GUI thread only)
    std::shared_ptr<ProviderWriteBacks> writeBacks_ =
        std::make_shared<ProviderWriteBacks>([this] { return now(); });
};

// Runs `work` in one block on the shared data manager's database queue. The future is finished
// exactly once, by that block; resume on the caller's thread with `thenOn(context, ...)`
// (data/deliver_when_done.hpp). The work does its own error handling.
template <class F>
auto onDatabaseQueue(F work) {
    return DataManager::shared().dbQueue().run(std::move(work));
}

}  // namespace corvanta::desktop
