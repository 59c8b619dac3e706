#pragma once

// The settings cards: briefing, account and devices.

#include "pairing/pairing_screens.hpp"
#include "settings/cards/account_settings.hpp"
#include "settings/cards/briefing_settings.hpp"
#include "settings/cards/devices_settings.hpp"
#include "settings/cards/prefs_preference_store.hpp"

namespace corvanta::desktop {

class AccountArea;
class AccountManager;
class AccountServicesArea;
class AppDataModel;
class DataArea;
class ChannelRows;
class DataManager;
class WindowsArea;

// The account page's side of the application: the account manager's profile and deletion,
// the application model's session, the data manager's reset.
class AccountSettingsAppServices final : public AccountProfileService,
                                         public SignedInSession,
                                         public LocalDataReset {
  public:
    AccountSettingsAppServices(DataManager& data, std::shared_ptr<ChannelRows> channels,
                               AccountManager& account, AppDataModel& model)
        : data_(data), channels_(std::move(channels)), account_(account), model_(model) {}

    QCoro::Task<std::expected<std::optional<Account>, AuthError>> updateAccount(
        std::optional<QString> email, QString firstName, QString lastName) override;
    QCoro::Task<std::expected<AccountDeletionSchedule, AuthError>> requestAccountDeletion(
        QString emailConfirmation, std::optional<QString> reason) override;
    QCoro::Task<std::expected<void, AuthError>> cancelAccountDeletion() override;
    std::optional<Account> account() override;
    QCoro::Task<> refreshAccount() override;
    bool isLoggingOut() override;
    void setLoggingOut(bool loggingOut) override;
    QCoro::Task<> logout() override;
    QFuture<bool> resetLocalData() override;

  private:
    DataManager& data_;
    // The reference data's reload after a reset.
    std::shared_ptr<ChannelRows> channels_;
    AccountManager& account_;
    AppDataModel& model_;
};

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
    AccountSettingsAppServices accountServices_;

  public:
    BriefingSettingsController briefingSettings;
    AccountSettingsController accountSettings;
    DevicesSettingsController devicesSettings;

  private:
    // Pair New Device on the devices page: this device sends the key to a new one.
    HolderPairingController devicePairing_;
};

}  // namespace corvanta::desktop
