// The settings window and the pages it hosts.

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QScopeGuard>
#include <QSettings>

#include "appmodel/app_data_model.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "automation/automation_screens.hpp"
#include "automation/automation_service.hpp"
#include "automation/automation_settings.hpp"
#include "calendar/screen/week_start_setting.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "compose/signatures/signatures_section.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "keys/app_lock.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "mcp/mcp_server_service.hpp"
#include "notifications/desktop_notifications.hpp"
#include "settings/biometric_lock_preference.hpp"
#include "settings/cards/account_settings.hpp"
#include "settings/cards/briefing_settings.hpp"
#include "settings/cards/devices_settings.hpp"
#include "settings/prefs.hpp"
#include "settings/settings_controller.hpp"
#include "settings/settings_pages.hpp"
#include "settings/settings_screens.hpp"
#include "system/hotkey/global_hotkey_service.hpp"
#include "system/search/desktop_index.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

AreaScope installSettingsArea(AppContext& ctx) {
    // ---- needs
    auto& mcp = ctx.windowsArea->mcp;
    auto& data = ctx.dataArea->data;
    auto& matchScan = ctx.syncArea->matchScan;
    auto& automation = ctx.accountServices->attachedAutomation();
    auto& desktopIndex = ctx.accountServices->desktopIndex;
    auto& engine = ctx.windowsArea->engine;
    auto& appLockAuthenticator = ctx.windowsArea->appLockAuthenticator;
    auto& scheduler = ctx.routerArea->scheduler;
    auto& notifications = *ctx.notifications;
    auto& model = *ctx.model;
    auto& briefingSettings = *ctx.briefingSettings;
    auto& accountSettings = *ctx.accountSettings;
    auto& devicesSettings = *ctx.devicesSettings;

    // The settings window ("Corvanta.Settings"): its state over the user settings and the
    // application's services, and the pages it hosts from other areas (those not made here
    // show a placeholder until their controller is set).
    installSettingsScreens(engine);
    SettingsController::Services settingsServices;
    settingsServices.hotkeys = &GlobalHotkeyService::shared();
    settingsServices.setMatchScanEnabled = [&matchScan](bool on) {
        if (matchScan) {
            matchScan->setEnabled(on);
        }
    };
    settingsServices.setDesktopIndexEnabled = [&desktopIndex](bool on) {
        desktopIndex.setEnabled(on);
    };
    settingsServices.setWeekStart = [](int raw) {
        if (const auto preference = weekStartFromRaw(raw)) {
            WeekStartSetting::shared().set(*preference);
        }
    };
    settingsServices.textSize = [&model] { return model.textSizeMultiplier(); };
    settingsServices.setTextSize = [&model](double value) { model.setTextSizeMultiplier(value); };
    settingsServices.alertsSilenced = [&notifications] {
        return notifications.notifier().alertsSilenced();
    };
    settingsServices.refreshAlerts = [&notifications] {
        notifications.notifier().refreshCapabilities();
    };
    settingsServices.appLockAvailable = [appLockAuthenticator] {
        return appLockAuthenticator->isAvailable();
    };
    settingsServices.section = [&model] { return model.settingsSectionValue(); };
    settingsServices.setSection = [&model](int value) { model.setSettingsSectionValue(value); };
    SettingsController settingsController(std::move(settingsServices));
    QObject::connect(&model, &AppDataModel::settingsSectionChanged, &settingsController,
                     &SettingsController::sectionChanged);
    QObject::connect(&model, &AppDataModel::textSizeMultiplierChanged, &settingsController,
                     &SettingsController::textSizeChanged);
    // The privacy card's app-lock switch over the app lock's authenticator and its setting.
    const BiometricLockPreference appLockPreference = biometricLockPreference(Prefs::shared());
    BiometricLockSetting appLockSetting(appLockAuthenticator, appLockPreference.load,
                                        appLockPreference.store);
    SettingsPages settingsPages;
    settingsPages.setShortcuts(&KeyboardShortcutsManager::shared());
    settingsPages.setMcp(mcp.get());
    // The signatures card of the general page follows the channel list (posted on any thread).
    QSettings signatureSettings;
    SignaturesSectionController settingsSignatures(
        {[&data] { return data.channels(); }, &signatureSettings});
    const ChangeCenter::Token signaturesToken = ChangeCenter::shared().observe(
        changes::channelsUpdated, [&settingsSignatures](const ChangeNotification&) {
            QMetaObject::invokeMethod(
                &settingsSignatures,
                [&settingsSignatures] { settingsSignatures.channelsUpdated(); },
                Qt::QueuedConnection);
        });
    const auto signaturesGone =
        qScopeGuard([signaturesToken] { ChangeCenter::shared().remove(signaturesToken); });
    settingsPages.setSignatures(&settingsSignatures);
    settingsPages.setBriefing(&briefingSettings);
    settingsPages.setAccount(&accountSettings);
    settingsPages.setDevices(&devicesSettings);
    settingsPages.setAppLock(&appLockSetting);
    // The automations page: the rules, the ledger and the rule editor over the running service.
    std::unique_ptr<AutomationSettings> automationSettings;
    installAutomationScreens(engine);
    if (automation) {
        AutomationSettings::Sources automationSources;
        automationSources.senderRules = [&data] { return data.querySenderRules(); };
        automationSources.editor.channels = [&data] { return data.channels(); };
        automationSources.editor.labels = [&data](const QUuid& channelId) {
            return data.queryMessageLabelCatalog(channelId).then(
                [](const std::expected<MessageLabelCatalog, MessageLabelCatalogError>& catalog) {
                    return catalog ? catalog->labels : QList<MessageLabel>{};
                });
        };
        automationSources.editor.scheduler = &scheduler;
        automationSources.editor.changes = &ChangeCenter::shared();
        automationSources.changes = &ChangeCenter::shared();
        automationSettings =
            std::make_unique<AutomationSettings>(automation, std::move(automationSources));
        settingsPages.setAutomations(automationSettings.get());
    }
    AppControllers::of(engine).set(AppControllers::SettingsController, &settingsController);
    AppControllers::of(engine).set(AppControllers::SettingsPages, &settingsPages);
    co_await untilTeardown();
    settingsPages.setAutomations(nullptr);
    automationSettings.reset();
}

}  // namespace corvanta::desktop
