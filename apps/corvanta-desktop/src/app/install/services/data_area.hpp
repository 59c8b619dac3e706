#pragma once

// The one local data service and data manager, the search service bound to the open account's
// storage and the action queue on its own thread.

#include <atomic>
#include <memory>
#include <optional>

#include "ai/search/search_service.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

class ActionQueue;
class AppDataModel;
class DataManager;
class DeliveryOutboxNotices;
class EmbedModelStore;
class ActivityRows;
class FocusRows;
class HookReport;
class CalendarRows;
class ChannelRows;
class ConnectionRows;
class ContactRows;
class McpServerService;
class MessageGroupRows;
class MessageRows;
class AssistRows;
class OutboxRows;
class SenderRows;
class ThreadRows;
class TriageRows;
class SessionArea;
class WakeWatcher;
struct ApplicationOptions;

class DataArea {
  public:
    DataArea(const ApplicationOptions& options, SessionArea& session, HookReport& hooks);
    ~DataArea();
    DataArea(const DataArea&) = delete;
    DataArea& operator=(const DataArea&) = delete;

    // The data manager is the process's and outlives the areas: its database blocks and cloud
    // calls under way end here, while the search service, the MCP server and the other objects
    // such work reaches still exist (not as the process ends, after them).
    void stopWork();

    // The windows area's MCP server, which the account database's opening starts and its
    // closing resets while attached.
    void attachMcpServer(McpServerService& server);
    void detachMcpServer();
    [[nodiscard]] McpServerService* attachedMcpServer() const;

    // A damaged database is told on screen, not only in the log, while the model is attached.
    void attachNotices(AppDataModel& model);
    void detachNotices();

  private:
    // The action queue as the local data service's hooks reach it: set once the queue runs,
    // empty before and after.
    const std::shared_ptr<std::atomic<std::shared_ptr<ActionQueue>>> actionQueueSlot_;
    // The sentence-embedding model's store: the account database opens with the embedder when
    // the model's files are there, and the search service has them fetched when they are not.
    const std::shared_ptr<EmbedModelStore> embedModels_;
    // Where the damaged database's notice goes; the local data service outlives this area.
    const std::shared_ptr<AppDataModel*> notices_;

  public:
    // The one search service: bound to the open account's storage, unbound before it closes.
    SearchService search;

  private:
    // The local MCP server follows the account database. The local data service outlives this
    // area, and a close it reports while quitting can arrive after the area has gone: its hooks
    // reach the server only while it is attached.
    const std::shared_ptr<McpServerService*> mcpHolder_;

  public:
    // The one local data service and data manager; nothing else opens the account database.
    DataManager& data;
    // The outbox's rows over the data manager's store.
    const std::shared_ptr<OutboxRows> outboxRows;
    // The triage events' and sender rules' rows over the data manager's store.
    const std::shared_ptr<TriageRows> triageRows;
    // The senders' rows (sweeps, command centre, standing rules) over the data manager's store.
    const std::shared_ptr<SenderRows> senderRows;
    // The assist rows (cards, suggestions, synced preferences) over the data manager's store.
    const std::shared_ptr<AssistRows> assistRows;
    // The stored conversations' reads beside the published threads.
    const std::shared_ptr<ThreadRows> threadRows;
    // The stored messages' reads.
    const std::shared_ptr<MessageRows> messageRows;
    // The stored contacts with their links and notes, and their cross-links.
    const std::shared_ptr<ContactRows> contactRows;
    // The message groups, stored and published.
    const std::shared_ptr<MessageGroupRows> messageGroupRows;
    // The connections' stored rows and tokens, their teardown and writes.
    const std::shared_ptr<ConnectionRows> connectionRows;
    // The channels' cloud calls and reconciliation, and the reference-data refresh.
    const std::shared_ptr<ChannelRows> channelRows;
    // The calendar: its channels, events' provider actions and provider calendars.
    const std::shared_ptr<CalendarRows> calendarRows;
    // The focus sessions' writes.
    const std::shared_ptr<FocusRows> focusRows;
    // The activities' edits.
    const std::shared_ptr<ActivityRows> activityRows;
    const std::shared_ptr<DeliveryOutboxNotices> outboxNotices;
    // The action queue on its own thread; its store calls are blocks on the database queue.
    std::shared_ptr<ActionQueue> actionQueue;

  private:
    std::unique_ptr<WakeWatcher> queueWake_;
    ChangeCenter::Token clockMoved_ = 0;
};

}  // namespace corvanta::desktop
