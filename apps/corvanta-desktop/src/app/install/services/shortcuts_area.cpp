// The shortcuts area: the performer of shortcut actions, the menu bar's commands and the key
// monitor's hooks.

#include "app/install/services/shortcuts_area.hpp"

#include "app/app_clock.hpp"
#include "app/application.hpp"
#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>

#include "ai/enrichment/activity_tracking.hpp"
#include "appmodel/app_data_model.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/data_manager.hpp"
#include "messages/message_service.hpp"
#include "messages/message_undo_service.hpp"
#include "shell/window_manager.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

// messageService_ refers to the messages area's own pointer, so each call sees the service that
// exists at that moment. While there is none the key press has no effect and no error is reported.
void ShortcutAppTargets::markRead(const Message& message, bool read) {
    if (messageService_) {
        messageService_->markRead({message}, read, TriageOrigin::keyboard);
    }
}

// The action type follows from the target status alone: deleted is passed as trash, and any other
// status as archive. The action name is handed through unchanged from the caller.
void ShortcutAppTargets::changeStatus(const Message& message, Message::Status to,
                                      const QString& actionName) {
    if (messageService_) {
        messageService_->changeStatus(
            {message}, to, actionName,
            to == Message::Status::deleted ? ActionType::trash : ActionType::archive,
            TriageOrigin::keyboard);
    }
}

void ShortcutAppTargets::trackAsActivity(const MessageThread& thread) {
    (void)tracker_.trackAsActivity(thread, true, std::nullopt, TrackingOrigin::keyboard);
}

QList<Activity> ShortcutAppTargets::activities() {
    return data_.activities();
}

// The store answers with the saved row or with nothing, and the caller learns only which: a row
// becomes true, nullopt becomes false. done is moved into the callback so that it survives this
// call.
void ShortcutAppTargets::saveActivity(const Activity& activity, std::function<void(bool)> done) {
    activityRows_.saveActivity(activity, [done = std::move(done)](std::optional<Activity> stored) {
        done(stored.has_value());
    });
}

void ShortcutAppTargets::completeActivity(const Activity& activity, Instant at,
                                          std::function<void(Activity)> done) {
    activityRows_.completeActivity(activity, at, std::move(done));
}

void ShortcutAppTargets::raiseMainWindow() {
    windows_.activateMainWindow();
}

namespace {

// One object stands behind the three interfaces. The services hold plain pointers to it, so the
// targets must outlive the performer; ShortcutsArea ensures this by declaring targets_ ahead of
// shortcutPerformer_.
ShortcutPerformerServices appPerformerServices(ShortcutAppTargets& targets) {
    ShortcutPerformerServices services;
    services.now = appWallClock;
    services.messages = &targets;
    services.activities = &targets;
    services.window = &targets;
    return services;
}

}  // namespace

// The members build on one another in header order: the performer needs targets_, the observer
// needs the performer, and menuCommands_ takes the addresses of both the performer and the shared
// manager. Moving a declaration in the header can therefore break this constructor.
ShortcutsArea::ShortcutsArea(DataArea& dataArea, AccountServicesArea& accountServices,
                             WindowsArea& windowsArea,
                             std::unique_ptr<MessageService>& messageService, AppDataModel& model,
                             ActivityTracker& tracker, Application& app)
    : targets_(dataArea.data, *dataArea.activityRows, windowsArea.windows, messageService, tracker),
      shortcutPerformer_(&model, appPerformerServices(targets_)),
      createActivityAnswer_(ChangeCenter::shared().observe(QStringLiteral("createActivity"),
                                                           [this](const ChangeNotification&) {
                                                               shortcutPerformer_.perform(
                                                                   ShortcutAction::newActivity);
                                                           })),
      shortcutsManager(KeyboardShortcutsManager::shared()),
      menuCommands_(
          &model, &shortcutPerformer_, &accountServices.messageUndo, &shortcutsManager, [&model] {
              model.showToast(
                  QStringLiteral("Corvanta is updated by your system's package manager."));
          }) {
    auto& windows = windowsArea.windows;
    menuCommands_.setHideApplication([&windows] { windows.hideApplication(); });
    menuCommands_.setQuitApplication([&app] { (void)app.quit(); });
    // Handed to the engine's controllers only after the hide and quit handlers are set, so the
    // menu is complete when QML gets it.
    AppControllers::of(windowsArea.engine).set(menuCommands_);

    // The key monitor reaches the performer once the main window's content is ready. The
    // connection goes with this area (its menu commands), which the model outlives.
    const auto installShortcutHooks = [this, &model] {
        // Lets the installation happen once: before ready it returns and waits for the next
        // start-up change, and once the manager is monitoring, later changes stop here and leave
        // the hooks alone.
        if (shortcutsManager.isMonitoring() ||
            appStartupPhase(model.startupState().kind()) != StartupPhase::ready) {
            return;
        }
        ShortcutManagerHooks managerHooks = shortcutManagerHooks(
            &model, [this](ShortcutAction a) { shortcutPerformer_.perform(a); });
        // All three hooks are in place before monitoring starts, so the first key event already
        // finds the context checks as well as the action.
        shortcutsManager.setIsTriageContextActive(std::move(managerHooks.isTriageContextActive));
        shortcutsManager.setIsShortcutDispatchSuspended(
            std::move(managerHooks.isShortcutDispatchSuspended));
        shortcutsManager.setOnAction(std::move(managerHooks.onAction));
        shortcutsManager.startMonitoring();
    };
    QObject::connect(&model, &AppDataModel::startupStateChanged, &menuCommands_,
                     installShortcutHooks);
    // Start-up may already be ready when this area is made, and then no further signal need come.
    // The direct call covers that case; otherwise it returns at the guard and the connection does
    // the work.
    installShortcutHooks();
}

ShortcutsArea::~ShortcutsArea() {
    // This body runs before any member is destroyed, so the observer, which captures this, is
    // removed while the performer it calls still exists. Left registered, a later "createActivity"
    // would reach freed memory.
    ChangeCenter::shared().remove(createActivityAnswer_);
    // The performer goes with this area; the shared manager stays.
    shortcutsManager.setOnAction({});
    // The two context checks are cleared along with the action, so the process-wide manager keeps
    // none of the callbacks this area gave it.
    shortcutsManager.setIsTriageContextActive({});
    shortcutsManager.setIsShortcutDispatchSuspended({});
}

}  // namespace corvanta::desktop
