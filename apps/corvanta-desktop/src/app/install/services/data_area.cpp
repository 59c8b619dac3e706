// The data area: the local data service's hooks, the search service and the action queue.

#include "app/install/services/data_area.hpp"

#include <QDBusConnection>
#include <QDateTime>
#include <QGuiApplication>

#include "account/authentication_service.hpp"
#include "ai/app/app_embed_models.hpp"
#include "ai/search/desktop_idle_source.hpp"
#include "app/app_clock.hpp"
#include "app/application.hpp"
#include "app/composition.hpp"
#include "app/hook_tables.hpp"
#include "app/install/services/session_area.hpp"
#include "appmodel/app_data_model.hpp"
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
#include "data/store_action_queue_rows.hpp"
#include "data/thread_rows.hpp"
#include "data/triage_rows.hpp"
#include "log/app_log.hpp"
#include "mcp/mcp_server_service.hpp"
#include "notifications/wake_watcher.hpp"
#include "store/local_data_service.hpp"
#include "sync/queue/action_queue.hpp"
#include "sync/queue/outbox_announcements.hpp"

namespace corvanta::desktop {

namespace {

// How long quitting waits for the data manager's work under way.
constexpr int kDataIdleTimeoutMs = 15000;

SearchService::Options searchOptions(const ApplicationOptions& options,
                                     const std::shared_ptr<EmbedModelStore>& embedModels,
                                     std::weak_ptr<AppDataModel*> notices) {
    SearchService::Options search;
    search.indexDamageRepaired = [notices = std::move(notices)] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [notices] {
            if (const auto held = notices.lock(); held && *held != nullptr) {
                (*held)->setToastMessage(searchIndexRepairedNotice());
            }
        });
    };
    // Damage a search met outside the full-text index is the open database's.
    search.databaseDamaged = [](const QString& error) { LocalDataService::noteDataDamage(error); };
    search.embedModels = embedModelSourceOver(embedModels);
    search.reranker = makeAppSearchReranker();
    search.changes = &ChangeCenter::shared();
    // Index maintenance runs while the user is away from the computer.
    search.idle =
        options.searchIdle
            ? options.searchIdle
            : std::make_shared<DesktopIdleSource>(
                  DesktopIdleSource::Buses{QDBusConnection::sessionBus(),
                                           QDBusConnection::systemBus()},
                  [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    return search;
}

struct LocalDataReach {
    std::shared_ptr<AuthenticationService> credentials;
    std::shared_ptr<EmbedModelStore> embedModels;
    SearchService* search = nullptr;
    std::weak_ptr<McpServerService*> mcp;
    std::shared_ptr<std::atomic<std::shared_ptr<ActionQueue>>> actionQueue;
    std::weak_ptr<AppDataModel*> notices;
};

// The local MCP server and the action queue around the open database. Both may be gone
// already: the data service is the process's and outlives the areas.
class AccountStorageFollowers final : public AccountStorageEvents {
  public:
    AccountStorageFollowers(std::weak_ptr<McpServerService*> mcp,
                            std::shared_ptr<std::atomic<std::shared_ptr<ActionQueue>>> queue)
        : mcp_(std::move(mcp)), queue_(std::move(queue)) {}
    // The account services start the server once the account is signed in, not at the open.
    void storageOpened() override {}
    void storageClosed() override {
        if (const auto held = mcp_.lock(); held && *held != nullptr) {
            (void)(*held)->reset();
        }
    }
    void accountScopeClosed() override {
        if (const auto queue = queue_->load()) {
            queue->resetAccountScope();
        }
    }
    void providerActionQueued() override {
        if (const auto queue = queue_->load()) {
            queue->wakeAfterQueuedActions(appWallClock());
        }
    }

  private:
    std::weak_ptr<McpServerService*> mcp_;
    std::shared_ptr<std::atomic<std::shared_ptr<ActionQueue>>> queue_;
};

// The damaged or unusable database told as the application's toast, while its model is there.
class DatabaseProblemToasts final : public DatabaseProblemNotices {
  public:
    explicit DatabaseProblemToasts(std::weak_ptr<AppDataModel*> model) : model_(std::move(model)) {}
    void databaseDamaged(const DatabaseDamage& damage) override {
        toast(databaseDamageNotice(damage));
    }
    void databaseUnusable(const QString& problem) override {
        toast(QStringLiteral("\u26A0\uFE0F Your data on this computer cannot be opened: ") +
              problem);
    }

  private:
    void toast(const QString& text) {
        if (const auto held = model_.lock(); held && *held != nullptr) {
            (*held)->setToastMessage(text);
        }
    }
    std::weak_ptr<AppDataModel*> model_;
};

// Installs the process's local data service over what it reaches and returns the data manager.
DataManager& installLocalData(const LocalDataReach& reach) {
    LocalDataService::Options local;
    // The queue's entries (a scheduled send among them) fall due by the services' present.
    local.now = [] { return appWallClock().secondsSince1970; };
    local.deviceToken = [credentials = reach.credentials] { return credentials->deviceToken(); };
    local.bootstrap.installedModelFiles =
        [store = std::weak_ptr(reach.embedModels)]() -> std::optional<EmbeddingModelFiles> {
        const auto held = store.lock();
        return held ? held->localPathsIfPresent() : std::nullopt;
    };
    local.markSearchDirty = [search = reach.search](const QList<SearchMaintenanceLane>& lanes) {
        search->markDirty(SearchMaintenanceLanes(lanes.cbegin(), lanes.cend()));
    };
    // A write's damage may lie in the full-text index, which the search service's audit tells
    // from damage in the data and makes again.
    local.placeDamage = [search = reach.search](const QString& error) {
        return search->noteSearchFailure(error.toStdString());
    };
    local.storageEvents = std::make_shared<AccountStorageFollowers>(reach.mcp, reach.actionQueue);
    local.problemNotices = std::make_shared<DatabaseProblemToasts>(reach.notices);
    DataManager::installSharedLocalDataService(
        std::make_shared<LocalDataService>(std::move(local)));
    return DataManager::shared();
}

// The application's main thread, which also tells the data manager of a full disk.
class QueueMainThread final : public ApplicationQueueMainThread {
  public:
    explicit QueueMainThread(DataManager& data) : data_(data) {}
    void channelStorageFull(const QUuid& channelId) override {
        data_.noteChannelStorageFull(channelId);
    }

  private:
    DataManager& data_;
};

std::shared_ptr<ActionQueue> startActionQueue(DataManager& data,
                                              std::shared_ptr<DeliveryOutboxNotices> notices) {
    ActionQueue::Options options;
    options.now = appWallClock;
    options.notices = std::move(notices);
    options.log = [](const QString& line) { appLogText(line); };
    options.mainThread = std::make_shared<QueueMainThread>(data);
    return ActionQueue::startOnOwnThread(StoreActionQueueRows::over(data), std::move(options));
}

}  // namespace

DataArea::DataArea(const ApplicationOptions& options, SessionArea& session, HookReport& hooks)
    : actionQueueSlot_(std::make_shared<std::atomic<std::shared_ptr<ActionQueue>>>()),
      embedModels_(makeAppEmbedModelStore()),
      notices_(std::make_shared<AppDataModel*>(nullptr)),
      search(searchOptions(options, embedModels_, notices_)),
      mcpHolder_(std::make_shared<McpServerService*>(nullptr)),
      data(installLocalData({.credentials = session.credentials,
                             .embedModels = embedModels_,
                             .search = &search,
                             .mcp = mcpHolder_,
                             .actionQueue = actionQueueSlot_,
                             .notices = notices_})),
      outboxRows(OutboxRows::over(data)),
      triageRows(TriageRows::over(data)),
      senderRows(SenderRows::over(data)),
      assistRows(AssistRows::over(data)),
      threadRows(ThreadRows::over(data)),
      messageRows(MessageRows::over(data)),
      contactRows(ContactRows::over(data)),
      messageGroupRows(MessageGroupRows::over(data)),
      connectionRows(ConnectionRows::over(data)),
      channelRows(ChannelRows::over(data)),
      calendarRows(CalendarRows::over(data)),
      focusRows(FocusRows::over(data)),
      activityRows(ActivityRows::over(data)),
      outboxNotices(std::make_shared<DeliveryOutboxNotices>()),
      actionQueue(startActionQueue(data, outboxNotices)) {
    actionQueueSlot_->store(actionQueue);
    data.setProviderActionQueue(actionQueue);
    // The queue's wake-up for a scheduled row runs on the steady clock, which stops while the
    // machine sleeps: after a wake, a clock set or a zone change, and when tests move the
    // present forward, what fell due by then goes now.
    const auto dueNow = [slot = actionQueueSlot_] {
        if (const auto queue = slot->load()) {
            (void)queue->wakeAfterQueuedActions(appWallClock());
        }
    };
    queueWake_ = std::make_unique<WakeWatcher>(QDBusConnection::systemBus(), dueNow);
    clockMoved_ = ChangeCenter::shared().observe(QString::fromLatin1(kAppWallClockMoved),
                                                 [dueNow](const ChangeNotification&) { dueNow(); });
    hooks.noteAtEnd(QStringLiteral("DataManager"), [&manager = data] {
        return HookTable{{"entitySnapshots", manager.hasEntitySnapshots()}};
    });
}

DataArea::~DataArea() {
    // A model download under way ends now rather than holding up the search service's end.
    embedModels_->stop();
    // The queue's thread ends while the application and the data manager's queue still exist.
    ChangeCenter::shared().remove(clockMoved_);
    actionQueueSlot_->store(nullptr);
    data.setProviderActionQueue(nullptr);
    actionQueue.reset();
    queueWake_.reset();
    *notices_ = nullptr;
    *mcpHolder_ = nullptr;
}

void DataArea::stopWork() {
    if (!waitTurningEvents([this] { return data.isIdle(); }, kDataIdleTimeoutMs)) {
        appLog(QStringLiteral("[DataManager] Database or cloud work still under way at quit"));
    }
}

void DataArea::attachMcpServer(McpServerService& server) {
    *mcpHolder_ = &server;
}

void DataArea::detachMcpServer() {
    *mcpHolder_ = nullptr;
}

McpServerService* DataArea::attachedMcpServer() const {
    return *mcpHolder_;
}

void DataArea::attachNotices(AppDataModel& model) {
    *notices_ = &model;
}

void DataArea::detachNotices() {
    *notices_ = nullptr;
    *mcpHolder_ = nullptr;
}

}  // namespace corvanta::desktop
