// The workspace: the sidebar, activity tracking, the inbox screens and the keyboard shortcuts.

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "account/app_time_pulse.hpp"
#include "ai/app/ai_app_services.hpp"
#include "ai/enrichment/activity_tracking.hpp"
#include "ai/enrichment/tracking_data_host.hpp"
#include "ai/search/search_service.hpp"
#include "app/manager_inbox_shortcuts.hpp"
#include "appmodel/app_data_model.hpp"
#include "appmodel/sync_error_center.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "commands/menu_commands.hpp"
#include "commands/shortcut_performer.hpp"
#include "data/data_manager.hpp"
#include "filters/saved_view_store.hpp"
#include "focus/focus_session_controller.hpp"
#include "focus/pomodoro_controller.hpp"
#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_app_services.hpp"
#include "inbox/inbox_screens.hpp"
#include "messages/message_service.hpp"
#include "messages/message_undo_service.hpp"
#include "shell/app_log.hpp"
#include "shell/window_manager.hpp"
#include "sync/sync_service.hpp"
#include "ui/app_controllers.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/update_banner.hpp"
#include "workspace/workspace.hpp"

namespace corvanta::desktop {

namespace {

// The workspace's undo chip over the message undo service's offered action.
class MessageUndoChipSource final : public UndoSource {
  public:
    explicit MessageUndoChipSource(MessageUndoService& undo) : undo_(undo) {
        QObject::connect(&undo_, &MessageUndoService::undoableChanged, this, &UndoSource::changed);
    }
    [[nodiscard]] std::optional<QString> undoableId() const override {
        const std::optional<MessageUndoableAction>& action = undo_.undoable();
        return action ? std::optional<QString>(action->id.toString(QUuid::WithoutBraces))
                      : std::nullopt;
    }
    [[nodiscard]] QString undoableTitle() const override {
        const std::optional<MessageUndoableAction>& action = undo_.undoable();
        return action ? action->label : QString();
    }
    void undoLast() override { undo_.undoLast(); }

  private:
    MessageUndoService& undo_;
};

}  // namespace

AreaScope installWorkspaceArea(AppContext& ctx) {
    // ---- needs
    auto& search = ctx.dataArea->search;
    auto& data = ctx.dataArea->data;
    auto& savedViews = ctx.accountServices->savedViews;
    auto& sync = ctx.syncArea->sync;
    auto& messageUndo = ctx.accountServices->messageUndo;
    auto& timePulse = *ctx.syncArea->timePulse;
    auto& engine = ctx.windowsArea->engine;
    auto& focusSessions = *ctx.focusSessions;
    auto& pomodoro = *ctx.pomodoro;
    auto& messageService = *ctx.messageService;
    auto& aiServices = *ctx.aiServices;
    auto& model = *ctx.model;
    const auto wallClock = appWallClock;

    // The workspace: the sidebar beside the sections and the workspace section's routed detail.
    // Updates come from the package manager, so the sidebar's update banner stays hidden.
    SidebarEnvironment sidebarEnvironment;
    sidebarEnvironment.model = &model;
    sidebarEnvironment.dataManager = &data;
    sidebarEnvironment.timePulse = &timePulse;
    sidebarEnvironment.clock = wallClock;
    sidebarEnvironment.log = [](const QString& line) { appLogText(line); };
    sidebarEnvironment.focus = &focusSessions;
    // Drops of conversations and messages track them as activities or link them to one.
    ActivityTracker::Environment trackerEnvironment;
    trackerEnvironment.host = trackingHostOver(
        {&data, &model, [&messageService](const MessageThread& thread, TrackingOrigin origin) {
             if (!messageService) {
                 return;
             }
             messageService->recordTrackEvent(
                 thread, origin == TrackingOrigin::userSingle ? TriageOrigin::userSingle
                         : origin == TrackingOrigin::userBulk ? TriageOrigin::userBulk
                                                              : TriageOrigin::keyboard);
         }});
    trackerEnvironment.enqueuePendingEnrichment = [&aiServices] {
        aiServices.enrichment().enqueuePendingEnrichment();
    };
    trackerEnvironment.now = wallClock;
    ActivityTracker tracker(std::move(trackerEnvironment));
    sidebarEnvironment.trackDroppedThreads = [&tracker](const QStringList& ids,
                                                        const std::optional<QUuid>& group) {
        (void)tracker.trackDroppedConversations(ids, group);
    };
    sidebarEnvironment.trackDroppedMessages = [&tracker](const QList<QUuid>& ids,
                                                         const std::optional<QUuid>& group) {
        (void)tracker.trackDroppedMessages(ids, group);
    };
    sidebarEnvironment.linkDroppedThreads = [&tracker](const QStringList& ids, const Activity& a) {
        (void)tracker.linkDroppedConversations(ids, a);
    };
    sidebarEnvironment.linkDroppedMessages = [&tracker](const QList<QUuid>& ids,
                                                        const Activity& a) {
        (void)tracker.linkDroppedMessages(ids, a);
    };
    Sidebar sidebar(std::move(sidebarEnvironment));
    // The clock row's timer: a new Pomodoro starts on the activity the main window shows, as
    // stored now (its title typed since it was opened); the sidebar's activities name the
    // session's activity.
    ActivityTimerController activityTimer({&focusSessions, &pomodoro, wallClock});
    const auto followActivities = [&activityTimer, &model, &sidebar] {
        std::optional<Activity> shown = model.selectedActivity();
        if (shown) {
            for (const Activity& a : sidebar.activities()) {
                if (a.id == shown->id) {
                    shown = a;
                    break;
                }
            }
        }
        activityTimer.setActivities(sidebar.activities());
        activityTimer.setSelectedActivity(std::move(shown));
    };
    followActivities();
    QObject::connect(&model, &AppDataModel::viewChanged, &activityTimer, followActivities);
    QObject::connect(&sidebar, &Sidebar::sectionsChanged, &activityTimer, followActivities);
    PackageManagedUpdates packageUpdates;
    UpdateBanner updateBanner(packageUpdates, [](const QString& line) { appLogText(line); });
    WorkspaceEnvironment workspaceEnvironment =
        WorkspaceEnvironment::overDataManager(&model, &data);
    MessageUndoChipSource undoChip(messageUndo);
    workspaceEnvironment.undo = &undoChip;
    workspaceEnvironment.clock = wallClock;
    workspaceEnvironment.log = [](const QString& line) { appLogText(line); };
    Workspace workspace(std::move(workspaceEnvironment));
    // The inbox of the workspace's message-list route, made fresh for each visit.
    InboxScreens inboxScreens(
        [&data, &model, &savedViews, &messageService, &search, &tracker, &timePulse, wallClock] {
            InboxController::Options o;
            o.data = std::make_shared<DataManagerInboxSource>(&data);
            InboxSearchEnvironment searchEnvironment;
            searchEnvironment.dataManager = &data;
            searchEnvironment.binding = [&search] {
                const SearchService::StorageBinding b = search.storageBinding();
                return InboxSearchBinding{b.storage, b.indexReady};
            };
            o.search = std::make_shared<ScopedInboxCorpusSearch>(std::move(searchEnvironment));
            o.actions = std::make_shared<MessageServiceInboxActions>(
                [&messageService] { return messageService.get(); });
            o.now = wallClock;
            // The minute clock: relative times, counts, the snoozed summary and snoozes that
            // ran out move with it, and the sweep's undo window is checked on each tick.
            o.timePulse = &timePulse;
            bindAppModel(o, &model);
            o.savedViews = std::make_shared<SavedViewStoreViews>(&savedViews);
            o.sweeps = std::make_shared<DataManagerInboxSweeps>(&data);
            o.shortcuts =
                std::make_shared<ManagerInboxShortcuts>(KeyboardShortcutsManager::shared());
            // A bulk tracking shows no notice per conversation: the "Mark as Done too?" alert,
            // which names the count, is its feedback.
            o.trackAsActivity = [&tracker](const QList<MessageThread>& threads, auto done) {
                for (const MessageThread& thread : threads) {
                    (void)tracker.trackAsActivity(thread, false, std::nullopt,
                                                  TrackingOrigin::userBulk);
                }
                done(threads);
            };
            return o;
        },
        [&workspace] {
            const MessageFilter* f = workspace.route().messageFilterValue();
            return f != nullptr ? *f : MessageFilter{};
        });
    inboxScreens.setAppModel(&model);
    // Back in front after a suspend: the shown inbox checks its sweep's undo window against
    // the boot clock at once.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &inboxScreens,
                     [&inboxScreens](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             inboxScreens.applicationActivated();
                         }
                     });
    inboxScreens.setSyncErrors(&SyncErrorCenter::shared(), [&sync] {
        if (sync) {
            sync->startIfIdle();
        }
    });
    inboxScreens.followInitialCatchup(
        [&sync] { return !sync || sync->hasCompletedInitialCatchup(); },
        [&sync](QObject* context, std::function<void()> changed) {
            if (sync) {
                QObject::connect(sync.get(), &SyncService::initialCatchupChanged, context,
                                 std::move(changed));
            }
        });
    AppControllers::of(engine).set(AppControllers::WorkspaceSidebar, &sidebar);
    AppControllers::of(engine).set(AppControllers::WorkspaceActivityTimer, &activityTimer);
    AppControllers::of(engine).set(AppControllers::AppTimePulse, &timePulse);
    AppControllers::of(engine).set(AppControllers::SavedViewStore, &savedViews);
    AppControllers::of(engine).set(AppControllers::WorkspaceUpdateBanner, &updateBanner);
    AppControllers::of(engine).set(AppControllers::WorkspaceController, &workspace);
    AppControllers::of(engine).set(AppControllers::InboxScreens, &inboxScreens);

    // ---- gives
    ctx.tracker = &tracker;
    ctx.workspace = &workspace;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
