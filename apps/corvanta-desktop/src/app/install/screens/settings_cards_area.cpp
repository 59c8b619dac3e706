// The settings cards' area: the briefing rows, the account cards and the devices page.

#include "app/install/screens/settings_cards_area.hpp"

#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QCoreApplication>
#include <QQmlApplicationEngine>

#include "account/account_manager.hpp"
#include "appmodel/app_data_model.hpp"
#include "assist/assist_deck_model.hpp"
#include "data/data_manager.hpp"
#include "settings/cards/settings_cards.hpp"
#include "settings/prefs.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

AccountSettingsServices appAccountSettingsServices(DataManager& data, AccountManager& account,
                                                   AppDataModel& model) {
    AccountSettingsServices accountSettingsServices;
    accountSettingsServices.account = [&model] { return model.account(); };
    accountSettingsServices.updateAccount = [&account](std::optional<QString> email, QString first,
                                                       QString last) {
        return account.updateAccount(std::move(email), std::move(first), std::move(last));
    };
    accountSettingsServices.refreshAccount = [&model] { return model.refreshAccount(); };
    accountSettingsServices.resetLocalData = [&data] { return data.reset(); };
    accountSettingsServices.isLoggingOut = [&model] { return model.isLoggingOut(); };
    accountSettingsServices.setLoggingOut = [&model](bool on) { model.setLoggingOut(on); };
    accountSettingsServices.logout = [&model] { return model.signOut(); };
    accountSettingsServices.requestAccountDeletion = [&account](QString confirmation,
                                                                std::optional<QString> reason) {
        return account.requestAccountDeletion(std::move(confirmation), std::move(reason));
    };
    accountSettingsServices.cancelAccountDeletion = [&account] {
        return account.cancelAccountDeletion();
    };
    accountSettingsServices.version = QCoreApplication::applicationVersion();
    return accountSettingsServices;
}

}  // namespace

// The settings pages of "Corvanta.SettingsCards": the briefing rows over the settings window's
// preference table (so their writes reach its listeners), the account cards and the devices
// page.
SettingsCardsArea::SettingsCardsArea(DataArea& dataArea, AccountServicesArea& accountServices,
                                     AccountArea& accountArea, WindowsArea& windowsArea,
                                     AppDataModel& model, PairingScreenServices pairing)
    : settingsPrefs_(Prefs::shared()),
      briefingSettings(
          settingsPrefs_,
          {.query = [&data = dataArea.data](
                        const QString& ns) { return data.querySyncedPreferences(ns); },
           .save = [&data = dataArea.data](
                       const QString& ns, const QString& key,
                       const QString& value) { return data.saveSyncedPreference(ns, key, value); },
           .refreshAssistDeck =
               [&assistDeck = accountServices.assistDeck] { assistDeck.scheduleRefresh(); }}),
      accountSettings(appAccountSettingsServices(dataArea.data, accountArea.account, model)),
      devicesSettings(
          {.listDevices = [&account = accountArea.account] { return account.listDevices(); },
           .deactivateDevice =
               [&account = accountArea.account](QUuid id) { return account.deactivateDevice(id); },
           .now = {}}),
      devicePairing_(std::move(pairing)) {
    auto& engine = windowsArea.engine;
    installSettingsCards(engine);
    QObject::connect(&model, &AppDataModel::accountChanged, &accountSettings,
                     &AccountSettingsController::accountChanged);
    devicesSettings.setPairing(&devicePairing_);
}

SettingsCardsArea::~SettingsCardsArea() = default;

}  // namespace corvanta::desktop
