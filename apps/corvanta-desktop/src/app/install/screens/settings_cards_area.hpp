#pragma once

// The settings cards: briefing, account and devices.

#include "pairing/pairing_screens.hpp"
#include "settings/cards/account_settings.hpp"
#include "settings/cards/briefing_settings.hpp"
#include "settings/cards/devices_settings.hpp"
#include "settings/cards/prefs_preference_store.hpp"

namespace corvanta::desktop {

class AccountArea;
class AccountServicesArea;
class AppDataModel;
class DataArea;
class WindowsArea;

class SettingsCardsArea {
  public:
    // `pairing` is what the devices page's pairing is given.
    SettingsCardsArea(DataArea& dataArea, AccountServicesArea& accountServices,
                      AccountArea& accountArea, WindowsArea& windowsArea, AppDataModel& model,
                      PairingScreenServices pairing);
    ~SettingsCardsArea();
    SettingsCardsArea(const SettingsCardsArea&) = delete;
    SettingsCardsArea& operator=(const SettingsCardsArea&) = delete;

  private:
    // The settings window's preference table, so that the briefing rows' writes reach its
    // listeners.
    PrefsPreferenceStore settingsPrefs_;

  public:
    BriefingSettingsController briefingSettings;
    AccountSettingsController accountSettings;
    DevicesSettingsController devicesSettings;

  private:
    // Pair New Device on the devices page: this device sends the key to a new one.
    HolderPairingController devicePairing_;
};

}  // namespace corvanta::desktop
