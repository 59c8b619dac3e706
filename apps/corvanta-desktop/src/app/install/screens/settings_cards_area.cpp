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
#include "data/assist_rows.hpp"
#include "data/data_manager.hpp"
#include "settings/cards/settings_cards.hpp"
#include "settings/prefs.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

// Gives the account, briefing and devices cards their way into the application.
// AccountSettingsAppServices sends profile changes and deletion requests to the account manager,
// session questions to the application model and the local reset to the data manager.
// SettingsCardsArea builds the three public controllers over these forwards and over small
// lambdas, then links them to the model and to pairing. Other areas can reach the controllers as
// public members.
QCoro::Task<std::expected<std::optional<Account>, AuthError>>
AccountSettingsAppServices::updateAccount(std::optional<QString> email, QString firstName,
                                          QString lastName) {
    // The arguments are taken by value and moved on, and the manager's task is returned as it is:
    // this method awaits nothing and leaves errors to the caller.
    return account_.updateAccount(std::move(email), std::move(firstName), std::move(lastName));
}

QCoro::Task<std::expected<AccountDeletionSchedule, AuthError>>
AccountSettingsAppServices::requestAccountDeletion(QString emailConfirmation,
                                                   std::optional<QString> reason) {
    return account_.requestAccountDeletion(std::move(emailConfirmation), std::move(reason));
}

QCoro::Task<std::expected<void, AuthError>> AccountSettingsAppServices::cancelAccountDeletion() {
    return account_.cancelAccountDeletion();
}

std::optional<Account> AccountSettingsAppServices::account() {
    // Read from the model rather than the account manager, so the card shows the account the rest
    // of the application is showing.
    return model_.account();
}

QCoro::Task<> AccountSettingsAppServices::refreshAccount() {
    return model_.refreshAccount();
}

bool AccountSettingsAppServices::isLoggingOut() {
    return model_.isLoggingOut();
}

void AccountSettingsAppServices::setLoggingOut(bool loggingOut) {
    // The flag is kept in the model, not in this adapter, so other users of the model see the same
    // logout state.
    model_.setLoggingOut(loggingOut);
}

QCoro::Task<> AccountSettingsAppServices::logout() {
    // Sign-out goes through the application model, not directly through the account manager that
    // handles the other account requests.
    return model_.signOut();
}

QFuture<bool> AccountSettingsAppServices::resetLocalData() {
    // The channel rows are passed along with the reset; channels_ is a shared pointer, so this
    // adapter keeps them alive for it.
    return data_.reset(channels_);
}

// The settings pages of "Corvanta.SettingsCards": the briefing rows over the settings window's
// preference table (so their writes reach its listeners), the account cards and the devices
// page.
SettingsCardsArea::SettingsCardsArea(DataArea& dataArea, AccountServicesArea& accountServices,
                                     AccountArea& accountArea, WindowsArea& windowsArea,
                                     AppDataModel& model, PairingScreenServices pairing)
    : settingsPrefs_(Prefs::shared()),
      accountServices_(dataArea.data, dataArea.channelRows, accountArea.account, model),
      briefingSettings(
          settingsPrefs_,
          {.query = [&assist = *dataArea.assistRows](
                        const QString& ns) { return assist.querySyncedPreferences(ns); },
           .save =
               [&assist = *dataArea.assistRows](const QString& ns, const QString& key,
                                                const QString& value) {
                   // The namespace and key go through unchanged, so a saved value is found again
                   // by a query for the same namespace.
                   return assist.saveSyncedPreference(ns, key, value);
               },
           .refreshAssistDeck =
               [&assistDeck = accountServices.assistDeck] { assistDeck.scheduleRefresh(); }}),
      accountSettings({.session = &accountServices_,
                       .profile = &accountServices_,
                       .reset = &accountServices_,
                       .version = QCoreApplication::applicationVersion()}),
      devicesSettings(
          {.listDevices = [&account = accountArea.account] { return account.listDevices(); },
           .deactivateDevice =
               [&account = accountArea.account](QUuid id) { return account.deactivateDevice(id); },
           .now = {}}),
      devicePairing_(std::move(pairing)) {
    auto& engine = windowsArea.engine;
    installSettingsCards(engine);
    // The account card reads the account through account() when asked, so it needs this signal to
    // learn that the model holds a different one.
    QObject::connect(&model, &AppDataModel::accountChanged, &accountSettings,
                     &AccountSettingsController::accountChanged);
    // devicePairing_ is declared after devicesSettings and so does not exist yet when that
    // controller is initialised; its address is handed over here, once both are built.
    devicesSettings.setPairing(&devicePairing_);
}

SettingsCardsArea::~SettingsCardsArea() = default;

}  // namespace corvanta::desktop
