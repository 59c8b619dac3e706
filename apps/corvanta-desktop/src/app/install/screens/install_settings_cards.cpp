// The settings cards: briefing, account and devices.

#include "app/composition.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "account/account_manager.hpp"
#include "account/sync_key_manager.hpp"
#include "appmodel/app_data_model.hpp"
#include "assist/assist_deck_model.hpp"
#include "data/data_manager.hpp"
#include "keys/encryption_service.hpp"
#include "keys/master_key_store.hpp"
#include "pairing/pairing_screens.hpp"
#include "settings/cards/account_settings.hpp"
#include "settings/cards/briefing_settings.hpp"
#include "settings/cards/devices_settings.hpp"
#include "settings/cards/prefs_preference_store.hpp"
#include "settings/cards/settings_cards.hpp"
#include "settings/prefs.hpp"
#include "shell/app_log.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

PairingScreenServices appPairingScreenServices(AppContext& ctx) {
    const std::shared_ptr<KeyDerivationService> masterKeys = ctx.accountArea->masterKeys;
    PairingScreenServices services;
    services.account = &ctx.accountArea->account;
    services.keys = &SyncKeyManager::shared();
    services.setMasterKey = [](const SecretBytes& key) {
        EncryptionService::shared().setMasterKey(key);
    };
    services.storeMasterKey = [masterKeys](const SecretBytes& key) {
        return masterKeys->storeMasterKey(key);
    };
    services.loadMasterKey = [masterKeys] { return masterKeys->loadMasterKey(); };
    services.log = [](const QString& line) { appLogText(line); };
    return services;
}

AreaScope installSettingsCardsArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& assistDeck = ctx.accountServices->assistDeck;
    auto& account = ctx.accountArea->account;
    auto& engine = ctx.windowsArea->engine;
    auto& model = *ctx.model;

    // The settings pages of "Corvanta.SettingsCards": the briefing rows over the settings
    // window's preference table (so their writes reach its listeners), the account cards and
    // the devices page.
    installSettingsCards(engine);
    PrefsPreferenceStore settingsPrefs(Prefs::shared());
    BriefingSettingsController briefingSettings(
        settingsPrefs,
        {.query = [&data](const QString& ns) { return data.querySyncedPreferences(ns); },
         .save = [&data](
                     const QString& ns, const QString& key,
                     const QString& value) { return data.saveSyncedPreference(ns, key, value); },
         .refreshAssistDeck = [&assistDeck] { assistDeck.scheduleRefresh(); }});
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
    AccountSettingsController accountSettings(std::move(accountSettingsServices));
    QObject::connect(&model, &AppDataModel::accountChanged, &accountSettings,
                     &AccountSettingsController::accountChanged);
    DevicesSettingsController devicesSettings(
        {.listDevices = [&account] { return account.listDevices(); },
         .deactivateDevice = [&account](QUuid id) { return account.deactivateDevice(id); },
         .now = {}});
    // Pair New Device on the devices page: this device sends the key to a new one.
    HolderPairingController devicePairing(appPairingScreenServices(ctx));
    devicesSettings.setPairing(&devicePairing);
    AppControllers::of(engine).set(AppControllers::BriefingSettingsController, &briefingSettings);
    AppControllers::of(engine).set(AppControllers::AccountSettingsController, &accountSettings);
    AppControllers::of(engine).set(AppControllers::DevicesSettingsController, &devicesSettings);

    // ---- gives
    ctx.briefingSettings = &briefingSettings;
    ctx.accountSettings = &accountSettings;
    ctx.devicesSettings = &devicesSettings;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
