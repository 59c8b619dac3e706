// The workspace area: the sidebar, activity tracking, the workspace and its inbox screens.

#include "app/install/screens/workspace_area.hpp"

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
#include "ai/search/search_service.hpp"
#include "ai/tracking/tracking_data_host.hpp"
#include "app/manager_inbox_shortcuts.hpp"
#include "appmodel/app_data_model.hpp"
#include "appmodel/sync_error_center.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "commands/performer/menu_commands.hpp"
#include "commands/performer/shortcut_performer.hpp"
#include "data/data_manager.hpp"
#include "data/message_group_rows.hpp"
#include "data/message_rows.hpp"
#include "data/outbox_rows.hpp"
#include "data/sender_rows.hpp"
#include "filters/saved_view_store.hpp"
#include "focus/focus_session_controller.hpp"
#include "focus/pomodoro_controller.hpp"
#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_app_services.hpp"
#include "inbox/inbox_screens.hpp"
#include "log/app_log.hpp"
#include "messages/message_service.hpp"
#include "messages/message_undo_service.hpp"
#include "shell/window_manager.hpp"
#include "sync/sync_service.hpp"
#include "ui/app_controllers.hpp"
#include "workspace/sidebar.hpp"
#include "workspace/update_banner.hpp"
#include "workspace/workspace.hpp"

namespace corvanta::desktop {

namespace {

// Wires the workspace's objects to the data, sync, account and AI services and hands them to the
// QML engine's controllers. Three helpers fill the environments of the tracker, the sidebar and
// the workspace; the constructor then joins these members and adds the inbox screens. Control
// later flows back through callbacks: a sidebar drop reaches the tracker, a tracked thread reaches
// the message service, and an inbox visit runs the options factory. The environments hold plain
// pointers and references, so the areas passed in must outlive this one. Services that may not
// exist yet are looked up at the moment of use.
ActivityTracker::Environment workspaceTrackerEnvironment(
    DataManager& data, std::shared_ptr<MessageRows> messages, std::shared_ptr<ThreadRows> threads,
    std::shared_ptr<MessageGroupRows> messageGroups, AppDataModel& model,
    std::unique_ptr<MessageService>& messageService, AiAppServices& aiServices) {
    ActivityTracker::Environment trackerEnvironment;
    trackerEnvironment.host = trackingHostOver(
        {&data, &model,
         [&messageService](const MessageThread& thread, TrackingOrigin origin) {
             // The capture refers to the owning pointer, not to the service, so a service made or
             // dropped after this environment is built is noticed here. While there is none, the
             // event is not recorded.
             if (!messageService) {
                 return;
             }
             // Translates the tracker's origin into the triage one. Anything other than the two
             // user origins falls through to keyboard, so a newly added origin would count as
             // keyboard until it gets its own branch. The inbox's bulk tracking below, for
             // example, arrives as userBulk and is recorded as userBulk.
             messageService->recordTrackEvent(
                 thread, origin == TrackingOrigin::userSingle ? TriageOrigin::userSingle
                         : origin == TrackingOrigin::userBulk ? TriageOrigin::userBulk
                                                              : TriageOrigin::keyboard);
         },
         std::move(messages), std::move(threads), std::move(messageGroups)});
    // The enrichment service is fetched when the callback runs, not now; only the reference to the
    // AI services has to stay valid for as long as the tracker.
    trackerEnvironment.enqueuePendingEnrichment = [&aiServices] {
        aiServices.enrichment().enqueuePendingEnrichment();
    };
    trackerEnvironment.now = appWallClock;
    return trackerEnvironment;
}

// Takes the rows by reference and stores their addresses, so unlike the tracker's environment it
// shares no ownership of them: the data area has to keep the rows while the sidebar lives.
SidebarEnvironment workspaceSidebarEnvironment(
    AppDataModel& model, DataManager& data, ActivityRows& activityRows, FocusRows& focusRows,
    OutboxRows& outbox, ThreadRows& threads, MessageGroupRows& messageGroups,
    AppTimePulse& timePulse, AppFocusSessionController& focusSessions, SidebarDrops& drops) {
    const auto wallClock = appWallClock;
    SidebarEnvironment sidebarEnvironment;
    sidebarEnvironment.model = &model;
    sidebarEnvironment.dataManager = &data;
    sidebarEnvironment.activityRows = &activityRows;
    sidebarEnvironment.focusRows = &focusRows;
    sidebarEnvironment.outboxRows = &outbox;
    sidebarEnvironment.threadRows = &threads;
    sidebarEnvironment.messageGroupRows = &messageGroups;
    sidebarEnvironment.timePulse = &timePulse;
    sidebarEnvironment.clock = wallClock;
    sidebarEnvironment.log = [](const QString& line) { appLogText(line); };
    sidebarEnvironment.focus = &focusSessions;
    // Drops land in the area's own adapter, which forwards them to the tracker.
    sidebarEnvironment.drops = &drops;
    return sidebarEnvironment;
}

// Starts from the standard environment over the data manager, then sets what that call is not
// given: the undo chip, the clock and the log. The message and thread rows are moved in as shared
// pointers.
WorkspaceEnvironment workspaceEnvironmentOver(AppDataModel& model, DataManager& data,
                                              std::shared_ptr<MessageRows> messages,
                                              std::shared_ptr<ThreadRows> threads,
                                              UndoSource& undoChip) {
    WorkspaceEnvironment workspaceEnvironment = WorkspaceEnvironment::overDataManager(
        &model, &data, std::move(messages), std::move(threads));
    // Only the address is kept. The chip is a member declared before the workspace, so it is built
    // earlier and destroyed later.
    workspaceEnvironment.undo = &undoChip;
    workspaceEnvironment.clock = appWallClock;
    workspaceEnvironment.log = [](const QString& line) { appLogText(line); };
    return workspaceEnvironment;
}

}  // namespace

// Members are built in the order the header declares them, whatever the order of this list: the
// tracker, the drops over it, the sidebar that takes the drops, and so on to the inbox screens.
// Moving a declaration there changes construction and teardown here. The row pointers and the time
// pulse are dereferenced in the list, so they must already be set.
WorkspaceArea::WorkspaceArea(DataArea& dataArea, AccountServicesArea& accountServices,
                             SyncArea& syncArea, WindowsArea& windowsArea,
                             AppFocusSessionController& focusSessions,
                             AppPomodoroController& pomodoro,
                             std::unique_ptr<MessageService>& messageService,
                             AiAppServices& aiServices, AppDataModel& model)
    : tracker(workspaceTrackerEnvironment(dataArea.data, dataArea.messageRows, dataArea.threadRows,
                                          dataArea.messageGroupRows, model, messageService,
                                          aiServices)),
      sidebar_(workspaceSidebarEnvironment(model, dataArea.data, *dataArea.activityRows,
                                           *dataArea.focusRows, *dataArea.outboxRows,
                                           *dataArea.threadRows, *dataArea.messageGroupRows,
                                           *syncArea.timePulse, focusSessions, sidebarDrops_)),
      activityTimer_({&focusSessions, &pomodoro, appWallClock}),
      updateBanner_(packageUpdates_),
      undoChip_(accountServices.messageUndo),
      workspace(workspaceEnvironmentOver(model, dataArea.data, dataArea.messageRows,
                                         dataArea.threadRows, undoChip_)),
      inboxScreens_(
          [&data = dataArea.data, senders = dataArea.senderRows, threadRows = dataArea.threadRows,
           messageRows = dataArea.messageRows, &model, &savedViews = accountServices.savedViews,
           &messageService, &search = dataArea.search, &tracker = tracker,
           &timePulse = *syncArea.timePulse, wallClock = appWallClock] {
              // Runs when the inbox screens need options for a controller, long after this
              // constructor has returned. The sender, thread and message rows are captured as
              // shared pointers and stay alive with the factory; the rest is held by reference.
              // The adapters are new on each run, so two visits do not share them.
              InboxController::Options o;
              o.data = std::make_shared<DataManagerInboxSource>(&data, threadRows, messageRows);
              InboxSearchEnvironment searchEnvironment;
              searchEnvironment.dataManager = &data;
              searchEnvironment.threads = threadRows;
              // Asked through a function because the storage changes with the account: the search
              // service is attached when one opens and detached when it is removed. A binding
              // stored once would go on naming the old storage.
              searchEnvironment.binding = [&search] {
                  const SearchService::StorageBinding b = search.storageBinding();
                  return InboxSearchBinding{b.storage, b.indexReady};
              };
              // The failure goes to the search service, which owns the index, and its answer is
              // handed back to the inbox search.
              searchEnvironment.searchFailed = [&search](const std::string& error) {
                  return search.noteSearchFailure(error);
              };
              o.search = std::make_shared<ScopedInboxCorpusSearch>(std::move(searchEnvironment));
              // Yields null while there is no message service, so the actions object has to be
              // given the lookup rather than a pointer taken now.
              o.actions = std::make_shared<MessageServiceInboxActions>(
                  [&messageService] { return messageService.get(); });
              o.now = wallClock;
              // The minute clock: relative times, counts, the snoozed summary and snoozes that
              // ran out move with it, and the sweep's undo window is checked on each tick.
              o.timePulse = &timePulse;
              bindAppModel(o, &model);
              o.savedViews = std::make_shared<SavedViewStoreViews>(&savedViews);
              o.sweeps = std::make_shared<SenderRowsInboxSweeps>(senders);
              o.shortcuts =
                  std::make_shared<ManagerInboxShortcuts>(KeyboardShortcutsManager::shared());
              // A bulk tracking shows no notice per conversation: the "Mark as Done too?" alert,
              // which names the count, is its feedback.
              o.trackAsActivity = [&tracker](const QList<MessageThread>& threads, auto done) {
                  // The single results are dropped, and the whole input list goes to the callback
                  // once the loop is through. Three threads mean three tracking calls and then one
                  // callback with all three; an empty list goes straight to the callback.
                  for (const MessageThread& thread : threads) {
                      (void)tracker.trackAsActivity(thread, false, std::nullopt,
                                                    TrackingOrigin::userBulk);
                  }
                  done(threads);
              };
              return o;
          },
          [this] {
              // Reads the route at the time of the call. A route that is not a message list has no
              // filter value, and the default filter stands in for it.
              const MessageFilter* f = workspace.route().messageFilterValue();
              return f != nullptr ? *f : MessageFilter{};
          }) {
    auto& savedViews = accountServices.savedViews;
    // A reference to the sync area's own pointer. The callbacks below capture it by reference and
    // so reach that pointer itself, which stays valid after this constructor returns and shows
    // whether a service exists at that moment.
    auto& sync = syncArea.sync;
    auto& engine = windowsArea.engine;
    followShownActivity(activityTimer_, model, sidebar_);
    inboxScreens_.setAppModel(&model);
    // Back in front after a suspend: the shown inbox checks its sweep's undo window against
    // the boot clock at once.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &inboxScreens_,
                     [this](Qt::ApplicationState state) {
                         // Other state changes, such as going inactive, are ignored. The inbox
                         // screens are the connection's context object, so the connection ends
                         // with them and the captured area is not used afterwards.
                         if (state == Qt::ApplicationActive) {
                             inboxScreens_.applicationActivated();
                         }
                     });
    inboxScreens_.setSyncErrors(&SyncErrorCenter::shared(), [&sync] {
        // Does nothing while there is no sync service.
        if (sync) {
            sync->startIfIdle();
        }
    });
    // Without a sync service the catch-up counts as complete, so the inbox does not wait for
    // something that cannot arrive. The second callback subscribes to changes only if a service
    // exists when it is called, and the connection ends with the given context.
    inboxScreens_.followInitialCatchup(
        [&sync] { return !sync || sync->hasCompletedInitialCatchup(); },
        [&sync](QObject* context, std::function<void()> changed) {
            if (sync) {
                QObject::connect(sync.get(), &SyncService::initialCatchupChanged, context,
                                 std::move(changed));
            }
        });
    // Registered last, once the wiring above is done, so QML finds the controllers connected. The
    // saved views belong to the account services area; the other five are members here.
    AppControllers::of(engine).set(sidebar_);
    AppControllers::of(engine).set(activityTimer_);
    AppControllers::of(engine).set(savedViews);
    AppControllers::of(engine).set(updateBanner_);
    AppControllers::of(engine).set(workspace);
    AppControllers::of(engine).set(inboxScreens_);
}

// Members go in reverse order of declaration: the inbox screens first, whose factory refers to the
// tracker, and the tracker last.
WorkspaceArea::~WorkspaceArea() = default;

}  // namespace corvanta::desktop
