// The tray popup area: the popup window over the tray icon and the label of the tray.

#include "app/install/screens/tray_popup_area.hpp"

#include "app/application.hpp"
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

namespace {

TrayPopup::Environment trayPopupEnvironment(DataManager& data, AccountServicesArea& accountServices,
                                            AppTimePulse& timePulse, WindowsArea& windowsArea,
                                            AppFocusSessionController& focusSessions,
                                            AppDataModel& model,
                                            KeyboardShortcutsManager& shortcutsManager,
                                            Application& app, QObject& alive) {
    auto& commandRegistry = accountServices.commandRegistry;
    auto& savedViews = accountServices.savedViews;
    auto& assistDeck = accountServices.assistDeck;
    auto& assistActions = accountServices.assistActions;
    auto& backend = windowsArea.backend;
    auto& windows = windowsArea.windows;
    FocusSessionController* trayFocus = &focusSessions;
    return TrayPopup::Environment{
        .timer = trayFocus,
        .startSession =
            [&focusSessions](const std::optional<QUuid>& id) { focusSessions.startSession(id); },
        .openMainWindow = [&windows] { windows.activateMainWindow(); },
        .quickAdd =
            [&backend] {
                backend.activateApplication();
                postOpenCommandPalette();
            },
        .quit = [&app] { (void)app.quit(); },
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
        .loadActivities = trayActivitiesLoader(data, &alive),
        .loadInbox = trayInboxLoader(data, &alive),
        .queryOptions = {},
        .now =
            [&timePulse] {
                return Instant{static_cast<double>(timePulse.now().toMSecsSinceEpoch()) / 1000.0};
            },
        .calendar = {},
        .deck = &assistDeck,
        .assistActions = &assistActions,
    };
}

}  // namespace

TrayPopupArea::TrayPopupArea(DataArea& dataArea, AccountServicesArea& accountServices,
                             SyncArea& syncArea, WindowsArea& windowsArea, TrayArea& trayArea,
                             AppFocusSessionController& focusSessions, AppDataModel& model,
                             KeyboardShortcutsManager& shortcutsManager, Application& app,
                             QObject& alive)
    : tray_(trayArea.tray),
      trayPopup_(trayPopupEnvironment(dataArea.data, accountServices, *syncArea.timePulse,
                                      windowsArea, focusSessions, model, shortcutsManager, app,
                                      alive)),
      trayWindow(windowsArea.engine, trayPopup_),
      trayLabel_(&focusSessions, [&healthMonitor = accountServices.healthMonitor] {
          return healthMonitor.issueCount();
      }) {
    auto& healthMonitor = accountServices.healthMonitor;
    auto& timePulse = *syncArea.timePulse;
    auto& windows = windowsArea.windows;
    auto& tray = trayArea.tray;
    QObject::connect(&timePulse, &AppTimePulse::nowChanged, &trayPopup_, &TrayPopup::pulse);
    // The popup shows the account's day: until start-up is ready (signed out, onboarding) the
    // icon brings the start-up window forward instead, and the popup goes when the account does.
    tray.setPopup([&trayWindow = trayWindow, &windows](const QRect& icon) {
        if (windows.isReady()) {
            trayWindow.toggle(icon);
        } else {
            windows.activateMainWindow();
        }
    });
    const auto hidePopup = [this] {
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
    QObject::connect(&tray, &TrayMenu::quickAddRequested, &trayPopup_, &TrayPopup::openQuickAdd);
    QObject::connect(&tray, &TrayMenu::settingsRequested, &trayPopup_, &TrayPopup::openSettings);
    QObject::connect(&healthMonitor, &AppHealthMonitor::issuesChanged, &trayLabel_,
                     &TrayLabel::refresh);
    QObject::connect(&trayLabel_, &TrayLabel::changed, &tray, &TrayMenu::setLabel);
}

TrayPopupArea::~TrayPopupArea() {
    // The icon outlives this area: a click from here on opens nothing.
    tray_.setPopup({});
}

}  // namespace corvanta::desktop
