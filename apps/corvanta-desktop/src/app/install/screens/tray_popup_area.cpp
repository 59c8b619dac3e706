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
#include "data/message_rows.hpp"
#include "filters/saved_view_store.hpp"
#include "focus/focus_session_controller.hpp"
#include "live/change_center.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window_manager.hpp"
#include "tray/tray_data.hpp"
#include "tray/tray_popup.hpp"
#include "tray/tray_window.hpp"

namespace corvanta::desktop {

void TrayAppTargets::open() {
    windows_.activateMainWindow();
}

// The application is brought forward before the palette is requested, since the request may come
// from the popup while another application has the focus.
void TrayAppTargets::openCommandPalette() {
    backend_.activateApplication();
    postOpenCommandPalette();
}

void TrayAppTargets::showSection(NavigationSection section) {
    model_.setNavigationSection(section);
}

void TrayAppTargets::selectActivity(const Activity& activity) {
    model_.setSelectedActivity(activity);
}

void TrayAppTargets::navigate(const ViewState& view) {
    model_.navigate(view);
}

void TrayAppTargets::openSavedView(const QUuid& id) {
    savedViews_.open(id);
}

// Goes through the shared change centre, so whoever observes it there gets the name and the
// values; the third field is left empty.
void TrayAppTargets::post(const QString& name, const QVariantMap& userInfo) {
    ChangeCenter::shared().post({name, userInfo, {}});
}

void TrayAppTargets::quit() {
    (void)app_.quit();
}

namespace {

TrayPopup::Environment trayPopupEnvironment(DataManager& data, MessageRows& messages,
                                            ThreadRows& threads,
                                            AccountServicesArea& accountServices,
                                            AppTimePulse& timePulse, TrayAppTargets& targets,
                                            AppFocusSessionController& focusSessions,
                                            KeyboardShortcutsManager& shortcutsManager,
                                            QObject& alive) {
    // `targets` fills two roles, the main window and the application. The environment keeps plain
    // pointers and references, so everything passed in must outlive the popup; targets_ does
    // because the header declares it before trayPopup_.
    return TrayPopup::Environment{
        .timer = &focusSessions,
        .window = &targets,
        .application = &targets,
        .commands = &accountServices.commandRegistry,
        .shortcutText = [&shortcutsManager](const Command& c) -> QString {
            // A command with no shortcut action shows no shortcut text.
            if (!c.shortcutAction) {
                return {};
            }
            // Looked up at each call, so a rebound shortcut shows its new keys. An action with no
            // keys bound gives an empty optional and, below, an empty string.
            const std::optional<AppKeyboardShortcut> s =
                shortcutsManager.shortcut(*c.shortcutAction);
            return s ? AppKeyboardShortcut::displayText(s->key, s->modifiers) : QString();
        },
        .loadActivities = trayActivitiesLoader(data, &alive),
        .loadInbox = trayInboxLoader(threads, messages, &alive),
        .queryOptions = {},
        .now =
            [&timePulse] {
                // The popup's time comes from the shared pulse, not straight from the system
                // clock, so it agrees with the pulse's other users. Milliseconds become fractional
                // seconds: 2500 gives 2.5.
                return Instant{static_cast<double>(timePulse.now().toMSecsSinceEpoch()) / 1000.0};
            },
        .calendar = {},
        .deck = &accountServices.assistDeck,
        .assistActions = &accountServices.assistActions,
    };
}

}  // namespace

// Construction follows the header's order: targets_ first, then trayPopup_ over it, then the
// window over the popup. Destruction runs the other way, so the window goes before the popup it
// shows.
TrayPopupArea::TrayPopupArea(DataArea& dataArea, AccountServicesArea& accountServices,
                             SyncArea& syncArea, WindowsArea& windowsArea, TrayArea& trayArea,
                             AppFocusSessionController& focusSessions, AppDataModel& model,
                             KeyboardShortcutsManager& shortcutsManager, Application& app,
                             QObject& alive)
    : tray_(trayArea.tray),
      targets_(windowsArea.windows, windowsArea.backend, model, accountServices.savedViews, app),
      trayPopup_(trayPopupEnvironment(dataArea.data, *dataArea.messageRows, *dataArea.threadRows,
                                      accountServices, *syncArea.timePulse, targets_, focusSessions,
                                      shortcutsManager, alive)),
      trayWindow(windowsArea.engine, trayPopup_),
      trayLabel_(&focusSessions, [&healthMonitor = accountServices.healthMonitor] {
          // The count is read at each call, so a refresh of the label picks up the current number
          // of issues.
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
        // Readiness is tested at each click, so the same callback serves before sign-in, during
        // the account's session and after it ends.
        if (windows.isReady()) {
            trayWindow.toggle(icon);
        } else {
            windows.activateMainWindow();
        }
    });
    // Shared by the two connections below. The window pointer can be null, in which case there is
    // nothing to hide. It uses `this`, which is why both connections have trayWindow, a member of
    // this area, as their context.
    const auto hidePopup = [this] {
        if (trayWindow.window() != nullptr) {
            trayWindow.window()->hide();
        }
    };
    // phaseChanged also fires on the way to ready, so the phase is tested and an open popup stays
    // open unless readiness was lost.
    QObject::connect(&windows, &WindowManager::phaseChanged, &trayWindow, [&windows, hidePopup] {
        if (!windows.isReady()) {
            hidePopup();
        }
    });
    // Hiding the application takes the popup with it whatever the phase, so no test is made here.
    QObject::connect(&windows, &WindowManager::applicationHidden, &trayWindow, hidePopup);
    QObject::connect(&tray, &TrayMenu::quickAddRequested, &trayPopup_, &TrayPopup::openQuickAdd);
    QObject::connect(&tray, &TrayMenu::settingsRequested, &trayPopup_, &TrayPopup::openSettings);
    // First step of the label's path: a change of issues refreshes the label, which reads the
    // count again. The connection below then carries the label's own change to the tray icon.
    QObject::connect(&healthMonitor, &AppHealthMonitor::issuesChanged, &trayLabel_,
                     &TrayLabel::refresh);
    QObject::connect(&trayLabel_, &TrayLabel::changed, &tray, &TrayMenu::setLabel);
}

// The tray's callback refers to trayWindow, a member here, so it is replaced by an empty one
// before the members are destroyed. The signal connections need no such step: Qt drops them when
// trayPopup_, trayWindow or trayLabel_ is destroyed.
TrayPopupArea::~TrayPopupArea() {
    // The icon outlives this area: a click from here on opens nothing.
    tray_.setPopup({});
}

}  // namespace corvanta::desktop
