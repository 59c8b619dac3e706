// The keyboard shortcuts and the menu bar: one performer of shortcut actions, and the key
// monitor's hooks once start-up is ready.

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "ai/enrichment/activity_tracking.hpp"
#include "appmodel/app_data_model.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "commands/menu_commands.hpp"
#include "commands/shortcut_performer.hpp"
#include "data/data_manager.hpp"
#include "live/change_center.hpp"
#include "messages/message_service.hpp"
#include "messages/message_undo_service.hpp"
#include "shell/window_manager.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

AreaScope installShortcutsArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& messageUndo = ctx.accountServices->messageUndo;
    auto& engine = ctx.windowsArea->engine;
    auto& windows = ctx.windowsArea->windows;
    auto& messageService = *ctx.messageService;
    auto& model = *ctx.model;
    auto& tracker = *ctx.tracker;
    const auto wallClock = appWallClock;

    // Keyboard chords and the menu bar end in one performer of shortcut actions.
    ShortcutPerformerServices performerServices;
    performerServices.now = wallClock;
    performerServices.markRead = [&messageService](const Message& m, bool read) {
        if (messageService) {
            messageService->markRead({m}, read, TriageOrigin::keyboard);
        }
    };
    performerServices.changeStatus = [&messageService](const Message& m, Message::Status to,
                                                       const QString& action) {
        if (messageService) {
            messageService->changeStatus(
                {m}, to, action,
                to == Message::Status::deleted ? ActionType::trash : ActionType::archive,
                TriageOrigin::keyboard);
        }
    };
    performerServices.trackAsActivity = [&tracker](const MessageThread& thread) {
        (void)tracker.trackAsActivity(thread, true, std::nullopt, TrackingOrigin::keyboard);
    };
    performerServices.activities = [&data] { return data.activities(); };
    performerServices.saveActivity = [&data](const Activity& a) { return data.saveActivity(a); };
    performerServices.completeActivity = [&data](const Activity& a, Instant at) {
        (void)data.completeActivity(a, at);
    };
    performerServices.raiseMainWindow = [&windows] { windows.activateMainWindow(); };
    ShortcutPerformer shortcutPerformer(&model, std::move(performerServices));
    // "createActivity" (the palette's and the tray's create rows, Ask's "Create task") opens a
    // new undated task for review, as the New Activity shortcut does.
    const ChangeCenter::Token createActivityAnswer = ChangeCenter::shared().observe(
        QStringLiteral("createActivity"), [&shortcutPerformer](const ChangeNotification&) {
            shortcutPerformer.perform(ShortcutAction::newActivity);
        });
    KeyboardShortcutsManager& shortcutsManager = KeyboardShortcutsManager::shared();
    MenuCommands menuCommands(
        &model, &shortcutPerformer, &messageUndo, &shortcutsManager, [&model] {
            model.showToast(
                QStringLiteral("Corvanta is updated by your system's package manager."));
        });
    menuCommands.setHideApplication([&windows] { windows.hideApplication(); });
    menuCommands.setQuitApplication([app = ctx.app] { (void)app->quit(); });
    AppControllers::of(engine).set(AppControllers::MenuCommands, &menuCommands);

    // The key monitor reaches the performer once the main window's content is ready.
    const auto installShortcutHooks = [&model, &shortcutsManager, &shortcutPerformer] {
        if (shortcutsManager.isMonitoring() ||
            appStartupPhase(model.startupState().kind()) != StartupPhase::ready) {
            return;
        }
        ShortcutManagerHooks managerHooks = shortcutManagerHooks(
            &model, [&shortcutPerformer](ShortcutAction a) { shortcutPerformer.perform(a); });
        shortcutsManager.setIsTriageContextActive(std::move(managerHooks.isTriageContextActive));
        shortcutsManager.setIsShortcutDispatchSuspended(
            std::move(managerHooks.isShortcutDispatchSuspended));
        shortcutsManager.setOnAction(std::move(managerHooks.onAction));
        shortcutsManager.startMonitoring();
    };
    QObject::connect(&model, &AppDataModel::startupStateChanged, &model, installShortcutHooks);
    installShortcutHooks();

    // ---- gives
    ctx.shortcutsManager = &shortcutsManager;
    co_await untilTeardown();
    ChangeCenter::shared().remove(createActivityAnswer);
    // The performer goes with this scope; the shared manager stays.
    shortcutsManager.setOnAction({});
    shortcutsManager.setIsTriageContextActive({});
    shortcutsManager.setIsShortcutDispatchSuspended({});
}

}  // namespace corvanta::desktop
