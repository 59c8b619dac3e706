// The settings area: the settings window's controller and the pages it hosts.

#include "app/install/screens/settings_area.hpp"

#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QMetaObject>
#include <QQmlApplicationEngine>

#include "appmodel/app_data_model.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "automation/automation_service.hpp"
#include "automation/ui/automation_screens.hpp"
#include "automation/ui/automation_settings.hpp"
#include "calendar/screen/week_start_setting.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "data/sender_rows.hpp"
#include "live/queued_observer.hpp"
#include "live/scheduler.hpp"
#include "mcp/mcp_server_service.hpp"
#include "notifications/desktop_notifications.hpp"
#include "settings/biometric_lock_preference.hpp"
#include "settings/cards/account_settings.hpp"
#include "settings/cards/briefing_settings.hpp"
#include "settings/cards/devices_settings.hpp"
#include "settings/prefs.hpp"
#include "settings/settings_screens.hpp"
#include "system/hotkey/global_hotkey_service.hpp"
#include "system/search/desktop_index.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

// Connects the settings window to the running application: SettingsAppServices carries out what
// the switches ask for, and SettingsArea builds the controllers and hands them to the QML engine.
// Text size and section are kept in the application model, so writes go there and the model's
// change signals lead back to the settings controller. Pages owned by other areas are passed in as
// borrowed pointers. The signatures card and the automations page need an ordered teardown, which
// the destructor performs.
void SettingsAppServices::setMatchScanEnabled(bool on) {
    // matchScan_ refers to the sync area's own pointer, so each call sees the scan that exists at
    // that moment. With none there, the call does nothing.
    if (matchScan_) {
        matchScan_->setEnabled(on);
    }
}

void SettingsAppServices::setDesktopIndexEnabled(bool on) {
    desktopIndex_.setEnabled(on);
}

void SettingsAppServices::setWeekStart(int raw) {
    // A raw number that maps to no preference leaves the current week start unchanged.
    if (const auto preference = weekStartFromRaw(raw)) {
        WeekStartSetting::shared().set(*preference);
    }
}

void SettingsAppServices::applyAppearance(const QString& appearance) {
    applyAppearanceToTheme(appearance);
}

double SettingsAppServices::textSize() {
    return model_.textSizeMultiplier();
}

void SettingsAppServices::setTextSize(double multiplier) {
    model_.setTextSizeMultiplier(multiplier);
}

int SettingsAppServices::section() {
    return model_.settingsSectionValue();
}

void SettingsAppServices::setSection(int section) {
    model_.setSettingsSectionValue(section);
}

bool SettingsAppServices::alertsSilenced() {
    // Asked of the notifier on each call; nothing is cached here, so refreshAlerts() only has to
    // refresh the notifier.
    return notifications_.notifier().alertsSilenced();
}

void SettingsAppServices::refreshAlerts() {
    notifications_.notifier().refreshCapabilities();
}

// The freedesktop notification protocol names no settings page of the desktop's to open: the
// banner offers no button.
bool SettingsAppServices::canOpenNotificationSettings() {
    return false;
}

// Does nothing, in keeping with canOpenNotificationSettings() answering false; the interface still
// requires the method.
void SettingsAppServices::openNotificationSettings() {}

namespace {

// One appServices object serves as effects, view and alerts. The struct holds plain pointers and
// owns nothing, and appLock is null when the windows area has no authenticator.
SettingsController::Services appSettingsServices(SettingsAppServices& appServices,
                                                 BiometricAuthenticating* appLock) {
    SettingsController::Services services;
    services.hotkeys = &GlobalHotkeyService::shared();
    services.effects = &appServices;
    services.view = &appServices;
    services.alerts = &appServices;
    services.appLock = appLock;
    return services;
}

}  // namespace

// The settings window ("Corvanta.Settings"): its state over the user settings and the
// application's services, and the pages it hosts from other areas.
SettingsArea::SettingsArea(DataArea& dataArea, AccountServicesArea& accountServices,
                           SyncArea& syncArea, WindowsArea& windowsArea, RouterArea& routerArea,
                           DesktopNotifications& notifications, AppDataModel& model,
                           BriefingSettingsController& briefingSettings,
                           AccountSettingsController& accountSettings,
                           DevicesSettingsController& devicesSettings)
    : appServices_(syncArea.matchScan, accountServices.desktopIndex, notifications, model),
      settingsController_(
          appSettingsServices(appServices_, windowsArea.appLockAuthenticator.get())),
      appLockPreference_(biometricLockPreference(Prefs::shared())),
      appLockSetting_(windowsArea.appLockAuthenticator, appLockPreference_.load,
                      appLockPreference_.store),
      settingsSignatures_(
          {[&data = dataArea.data] { return data.channels(); }, &signatureSettings_}),
      signaturesToken_(observeQueued(
          ChangeCenter::shared(), changes::channelsUpdated, &settingsSignatures_,
          [this](const ChangeNotification&) { settingsSignatures_.channelsUpdated(); })) {
    auto& data = dataArea.data;
    const auto& automation = accountServices.attachedAutomation();
    auto& engine = windowsArea.engine;
    installSettingsScreens(engine);
    // The section can be changed in the model without going through this window, so the controller
    // has to be told from the model's signal rather than from its own setter. The text size below
    // follows the same path.
    QObject::connect(&model, &AppDataModel::settingsSectionChanged, &settingsController_,
                     &SettingsController::sectionChanged);
    QObject::connect(&model, &AppDataModel::textSizeMultiplierChanged, &settingsController_,
                     &SettingsController::textSizeChanged);
    settingsPages_.setShortcuts(&KeyboardShortcutsManager::shared());
    // A borrowed pointer, null if the windows area holds no MCP service at this moment.
    settingsPages_.setMcp(windowsArea.mcp.get());
    settingsPages_.setSignatures(&settingsSignatures_);
    settingsPages_.setBriefing(&briefingSettings);
    settingsPages_.setAccount(&accountSettings);
    settingsPages_.setDevices(&devicesSettings);
    settingsPages_.setAppLock(&appLockSetting_);
    installAutomationScreens(engine);
    // Without an attached automation service no AutomationSettings is made, and setAutomations()
    // is not called during construction.
    if (automation) {
        AutomationSettings::Sources automationSources;
        // These sources are called later, not here, so they capture the long-lived row objects and
        // the data manager by reference instead of copying results. Those objects must outlive
        // automationSettings_.
        automationSources.senderRules = [&senders = *dataArea.senderRows] {
            return senders.querySenderRules();
        };
        automationSources.editor.channels = [&data] { return data.channels(); };
        automationSources.editor.labels = [&messages =
                                               *dataArea.messageRows](const QUuid& channelId) {
            // A failed catalog query becomes an empty list, so the editor gets no error to handle:
            // a catalog with three labels yields those three, an error yields none.
            return messages.queryMessageLabelCatalog(channelId).then(
                [](const std::expected<MessageLabelCatalog, MessageLabelCatalogError>& catalog) {
                    return catalog ? catalog->labels : QList<MessageLabel>{};
                });
        };
        automationSources.editor.scheduler = &routerArea.scheduler;
        automationSources.editor.changes = &ChangeCenter::shared();
        automationSources.changes = &ChangeCenter::shared();
        automationSettings_ =
            std::make_unique<AutomationSettings>(automation, std::move(automationSources));
        // settingsPages_ only borrows the page's controller; automationSettings_ keeps the
        // ownership, which is why the destructor clears this pointer first.
        settingsPages_.setAutomations(automationSettings_.get());
    }
    // Registered last, once the pages have received their controllers, so QML does not find them
    // half filled.
    AppControllers::of(engine).set(settingsController_);
    AppControllers::of(engine).set(settingsPages_);
}

SettingsArea::~SettingsArea() {
    // The pages must let go of the automations before the object is destroyed. Left to member
    // order, automationSettings_ would go first, being declared after settingsPages_, and the
    // pages would briefly hold a dangling pointer.
    settingsPages_.setAutomations(nullptr);
    automationSettings_.reset();
    // The observer's callback uses this object's settingsSignatures_, so it is removed while that
    // member is still alive.
    ChangeCenter::shared().remove(signaturesToken_);
}

}  // namespace corvanta::desktop
