#pragma once

// The settings window and the pages it hosts.

#include <QSettings>
#include <memory>

#include "compose/signatures/signatures_section.hpp"
#include "keys/app_lock.hpp"
#include "live/change_center.hpp"
#include "settings/biometric_lock_preference.hpp"
#include "settings/settings_controller.hpp"
#include "settings/settings_pages.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AccountSettingsController;
class AppDataModel;
class AutomationSettings;
class BriefingSettingsController;
class DataArea;
class DesktopNotifications;
class DevicesSettingsController;
class RouterArea;
class SyncArea;
class WindowsArea;

class DesktopIndexService;
class MatchScanService;

// The settings window's side of the application: the services its switches drive, the model's
// text size and section, the notification service.
class SettingsAppServices final : public SettingsEffects,
                                  public SettingsViewState,
                                  public AlertSettings {
  public:
    SettingsAppServices(std::unique_ptr<MatchScanService>& matchScan,
                        DesktopIndexService& desktopIndex, DesktopNotifications& notifications,
                        AppDataModel& model)
        : matchScan_(matchScan),
          desktopIndex_(desktopIndex),
          notifications_(notifications),
          model_(model) {}

    void setMatchScanEnabled(bool on) override;
    void setDesktopIndexEnabled(bool on) override;
    void setWeekStart(int raw) override;
    void applyAppearance(const QString& appearance) override;
    double textSize() override;
    void setTextSize(double multiplier) override;
    int section() override;
    void setSection(int section) override;
    bool alertsSilenced() override;
    void refreshAlerts() override;
    bool canOpenNotificationSettings() override;
    void openNotificationSettings() override;

  private:
    // The sync area's scan, made and dropped with the account.
    std::unique_ptr<MatchScanService>& matchScan_;
    DesktopIndexService& desktopIndex_;
    DesktopNotifications& notifications_;
    AppDataModel& model_;
};

class SettingsArea {
  public:
    SettingsArea(DataArea& dataArea, AccountServicesArea& accountServices, SyncArea& syncArea,
                 WindowsArea& windowsArea, RouterArea& routerArea,
                 DesktopNotifications& notifications, AppDataModel& model,
                 BriefingSettingsController& briefingSettings,
                 AccountSettingsController& accountSettings,
                 DevicesSettingsController& devicesSettings);
    ~SettingsArea();
    SettingsArea(const SettingsArea&) = delete;
    SettingsArea& operator=(const SettingsArea&) = delete;

  private:
    SettingsAppServices appServices_;
    // The settings window's state over the user settings and the application's services.
    SettingsController settingsController_;
    // The privacy card's app-lock switch over the app lock's authenticator and its setting.
    const BiometricLockPreference appLockPreference_;
    BiometricLockSetting appLockSetting_;
    // The pages the window hosts from other areas (those not made here show a placeholder
    // until their controller is set).
    SettingsPages settingsPages_;
    // The signatures card of the general page follows the channel list (posted on any thread).
    QSettings signatureSettings_;
    SignaturesSectionController settingsSignatures_;
    const ChangeCenter::Token signaturesToken_;
    // The automations page: the rules, the ledger and the rule editor over the running service.
    std::unique_ptr<AutomationSettings> automationSettings_;
};

}  // namespace corvanta::desktop
