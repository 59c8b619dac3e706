// The tray popup beside the icon and the tray's label.

#include "app/composition.hpp"
#include "app/install/screens/tray_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "account/app_time_pulse.hpp"
#include "appmodel/app_data_model.hpp"
#include "appmodel/app_health_monitor.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "data/data_manager.hpp"
#include "filters/saved_view_store.hpp"
#include "focus/focus_session_controller.hpp"
#include "live/change_center.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window_manager.hpp"
#include "tray/tray_data.hpp"
#include "tray/tray_popup.hpp"
#include "tray/tray_window.hpp"

namespace corvanta::desktop {

AreaScope installTrayPopupArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& commandRegistry = ctx.accountServices->commandRegistry;
    auto& savedViews = ctx.accountServices->savedViews;
    auto& assistDeck = ctx.accountServices->assistDeck;
    auto& assistActions = ctx.accountServices->assistActions;
    auto& healthMonitor = ctx.accountServices->healthMonitor;
    auto& timePulse = *ctx.syncArea->timePulse;
    auto& engine = ctx.windowsArea->engine;
    auto& backend = ctx.windowsArea->backend;
    auto& windows = ctx.windowsArea->windows;
    auto& tray = ctx.trayArea->tray;
    auto& focusSessions = *ctx.focusSessions;
    auto& model = *ctx.model;
    auto& shortcutsManager = *ctx.shortcutsManager;

    // The tray popup beside the icon, its label (tooltip and attention dot), and the menu's
    // quick add and settings. Its actions raise the main window first; its timer is this
    // device's focus session.
    FocusSessionController* trayFocus = &focusSessions;
    TrayPopup trayPopup({
        .timer = trayFocus,
        .startSession =
            [&focusSessions](const std::optional<QUuid>& id) { focusSessions.startSession(id); },
        .openMainWindow = [&windows] { windows.activateMainWindow(); },
        .quickAdd =
            [&backend] {
                backend.activateApplication();
                postOpenCommandPalette();
            },
        .quit = [app = ctx.app] { (void)app->quit(); },
        .showSection = [&model](NavigationSection s) { model.setNavigationSection(s); },
        .selectActivity = [&model](const Activity& a) { model.setSelectedActivity(a); },
        .navigate = [&model](const ViewState& v) { model.navigate(v); },
        .commands = &commandRegistry,
        .shortcutText = [&shortcutsManager](const Command& c) -> QString {
            if (!c.shortcutAction) {
                return {};
            }
            const std::optional<AppKeyboardShortcut> s =
                shortcutsManager.shortcut(*c.shortcutAction);
            return s ? AppKeyboardShortcut::displayText(s->key, s->modifiers) : QString();
        },
        .openSavedView = [&savedViews](const QUuid& id) { savedViews.open(id); },
        .post =
            [](const QString& name, const QVariantMap& info) {
                ChangeCenter::shared().post({name, info, {}});
            },
        .loadActivities = trayActivitiesLoader(data, ctx.alive),
        .loadInbox = trayInboxLoader(data, ctx.alive),
        .queryOptions = {},
        .now =
            [&timePulse] {
                return Instant{static_cast<double>(timePulse.now().toMSecsSinceEpoch()) / 1000.0};
            },
        .calendar = {},
        .deck = &assistDeck,
        .assistActions = &assistActions,
    });
    QObject::connect(&timePulse, &AppTimePulse::nowChanged, &trayPopup, &TrayPopup::pulse);
    TrayPopupWindow trayWindow(engine, trayPopup);
    // The popup shows the account's day: until start-up is ready (signed out, onboarding) the
    // icon brings the start-up window forward instead, and the popup goes when the account does.
    tray.setPopup([&trayWindow, &windows](const QRect& icon) {
        if (windows.isReady()) {
            trayWindow.toggle(icon);
        } else {
            windows.activateMainWindow();
        }
    });
    const auto hidePopup = [&trayWindow] {
        if (trayWindow.window() != nullptr) {
            trayWindow.window()->hide();
        }
    };
    QObject::connect(&windows, &WindowManager::phaseChanged, &trayWindow, [&windows, hidePopup] {
        if (!windows.isReady()) {
            hidePopup();
        }
    });
    QObject::connect(&windows, &WindowManager::applicationHidden, &trayWindow, hidePopup);
    QObject::connect(&tray, &TrayMenu::quickAddRequested, &trayPopup, &TrayPopup::openQuickAdd);
    QObject::connect(&tray, &TrayMenu::settingsRequested, &trayPopup, &TrayPopup::openSettings);
    TrayLabel trayLabel(trayFocus, [&healthMonitor] { return healthMonitor.issueCount(); });
    QObject::connect(&healthMonitor, &AppHealthMonitor::issuesChanged, &trayLabel,
                     &TrayLabel::refresh);
    QObject::connect(&trayLabel, &TrayLabel::changed, &tray, &TrayMenu::setLabel);

    // ---- gives
    ctx.trayWindow = &trayWindow;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
