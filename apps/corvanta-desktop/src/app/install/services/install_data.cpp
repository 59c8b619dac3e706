// The one local data service and data manager, the search service bound to the open account's
// storage and the action queue on its own thread.

#include "app/composition.hpp"
#include "app/hook_tables.hpp"

#include <QDBusConnection>
#include <QDateTime>
#include <QGuiApplication>

#include "account/authentication_service.hpp"
#include "ai/app/app_embed_models.hpp"
#include "ai/search/desktop_idle_source.hpp"
#include "ai/search/search_service.hpp"
#include "appmodel/app_data_model.hpp"
#include "data/data_manager.hpp"
#include "live/change_center.hpp"
#include "mcp/mcp_server_service.hpp"
#include "notifications/wake_watcher.hpp"
#include "shell/app_log.hpp"
#include "store/local_data_service.hpp"
#include "sync/queue/action_queue.hpp"
#include "sync/queue/outbox_announcements.hpp"

namespace corvanta::desktop {

namespace {
// How long quitting waits for the data manager's work under way.
constexpr int kDataIdleTimeoutMs = 15000;
}  // namespace

AreaScope installDataArea(AppContext& ctx) {
    // ---- needs
    auto& credentials = *ctx.credentials;

    // The one local data service and data manager; nothing else opens the account database.
    // The store's hooks reach the action queue, made once the data manager exists, through a
    // slot filled before any database opens.
    const auto actionQueueSlot = std::make_shared<std::atomic<std::shared_ptr<ActionQueue>>>();
    LocalDataService::Options localOptions;
    // The queue's entries (a scheduled send among them) fall due by the services' present.
    localOptions.now = [] { return appWallClock().secondsSince1970; };
    localOptions.deviceToken = [credentials] { return credentials->deviceToken(); };
    // The sentence-embedding model's store: the account database opens with the embedder when
    // the model's files are there, and the search service has them fetched when they are not.
    const std::shared_ptr<EmbedModelStore> embedModels = makeAppEmbedModelStore();
    localOptions.bootstrap.installedModelFiles =
        [store = std::weak_ptr(embedModels)]() -> std::optional<EmbeddingModelFiles> {
        const auto held = store.lock();
        return held ? held->localPathsIfPresent() : std::nullopt;
    };
    // The one search service: bound to the open account's storage, unbound before it closes.
    SearchService::Options searchOptions;
    searchOptions.embedModels = embedModelSourceOver(embedModels);
    searchOptions.changes = &ChangeCenter::shared();
    // Index maintenance runs while the user is away from the computer.
    searchOptions.idle =
        ctx.options.searchIdle
            ? ctx.options.searchIdle
            : std::make_shared<DesktopIdleSource>(
                  DesktopIdleSource::Buses{QDBusConnection::sessionBus(),
                                           QDBusConnection::systemBus()},
                  [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    SearchService search(std::move(searchOptions));
    localOptions.markSearchDirty = [&search](const QList<SearchMaintenanceLane>& lanes) {
        search.markDirty(SearchMaintenanceLanes(lanes.cbegin(), lanes.cend()));
    };
    // The local MCP server follows the account database (made with the windows, below). The
    // local data service outlives this area, and a close it reports while quitting can arrive
    // after the area has gone: its hooks reach the server only while the area holds it.
    const auto mcpHolder = std::make_shared<std::unique_ptr<McpServerService>>();
    std::unique_ptr<McpServerService>& mcp = *mcpHolder;
    const std::weak_ptr<std::unique_ptr<McpServerService>> mcpWhileHeld = mcpHolder;
    localOptions.hooks.storageOpened = [mcpWhileHeld] {
        if (const auto held = mcpWhileHeld.lock(); held && *held) {
            (*held)->startIfEnabled();
        }
    };
    localOptions.hooks.storageClosed = [mcpWhileHeld] {
        if (const auto held = mcpWhileHeld.lock(); held && *held) {
            (void)(*held)->reset();
        }
    };
    localOptions.hooks.accountScopeClosed = [actionQueueSlot] {
        if (const auto queue = actionQueueSlot->load()) {
            queue->resetAccountScope();
        }
    };
    localOptions.hooks.providerActionQueued = [actionQueueSlot] {
        if (const auto queue = actionQueueSlot->load()) {
            queue->wakeAfterQueuedActions(appWallClock());
        }
    };
    // A damaged database is told on screen, not only in the log.
    localOptions.hooks.databaseDamaged = [&ctx](const DatabaseDamage& damage) {
        if (ctx.model != nullptr) {
            ctx.model->setToastMessage(databaseDamageNotice(damage));
        }
    };
    DataManager::installSharedLocalDataService(
        std::make_shared<LocalDataService>(std::move(localOptions)));
    DataManager& data = DataManager::shared();
    // The action queue on its own thread; its store calls are blocks on the database queue.
    const auto outboxNotices = std::make_shared<DeliveryOutboxNotices>();
    ActionQueue::Options queueOptions;
    queueOptions.store = [&data](const std::function<void(LocalDataService*)>& block) {
        LocalDataService* service = data.localDataService();
        data.dbQueue().runSync([&block, service] { block(service); });
    };
    queueOptions.now = appWallClock;
    queueOptions.notices = outboxNotices;
    queueOptions.log = [](const QString& line) { appLogText(line); };
    auto actionQueue = ActionQueue::startOnOwnThread(std::move(queueOptions));
    actionQueueSlot->store(actionQueue);
    data.setProviderActionQueue(actionQueue);
    // The queue's wake-up for a scheduled row runs on the steady clock, which stops while the
    // machine sleeps: after a wake, a clock set or a zone change, and when tests move the
    // present forward, what fell due by then goes now.
    const auto dueNow = [actionQueueSlot] {
        if (const auto queue = actionQueueSlot->load()) {
            (void)queue->wakeAfterQueuedActions(appWallClock());
        }
    };
    const WakeWatcher queueWake(QDBusConnection::systemBus(), dueNow);
    const ChangeCenter::Token clockMoved = ChangeCenter::shared().observe(
        QString::fromLatin1(kAppWallClockMoved), [dueNow](const ChangeNotification&) { dueNow(); });

    // The data manager is the process's and outlives the areas: its database blocks and cloud
    // calls under way end before they go, while the search service, the MCP server and the other
    // objects such work reaches still exist (not as the process ends, after them).
    ctx.beforeTeardown.append([&data] {
        if (!waitTurningEvents([&data] { return data.isIdle(); }, kDataIdleTimeoutMs)) {
            appLog(QStringLiteral("[DataManager] Database or cloud work still under way at quit"));
        }
    });

    // ---- gives
    ctx.search = &search;
    ctx.mcp = &mcp;
    ctx.data = &data;
    ctx.hooks.noteAtEnd(QStringLiteral("DataManager"), [&data] {
        return HookTable{{"entitySnapshots", data.hasEntitySnapshots()}};
    });
    ctx.actionQueue = &actionQueue;
    ctx.outboxNotices = &outboxNotices;
    co_await untilTeardown();
    // A model download under way ends now rather than holding up the search service's end.
    embedModels->stop();
    // The queue's thread ends while the application and the data manager's queue still exist.
    ChangeCenter::shared().remove(clockMoved);
    actionQueueSlot->store(nullptr);
    data.setProviderActionQueue(nullptr);
    actionQueue.reset();
}

}  // namespace corvanta::desktop
