// The settings cards' installer, over its area (settings_cards_area.hpp), and what both pairing
// screens are given.

#include "app/composition.hpp"
#include "app/install/screens/settings_cards_area.hpp"
#include "app/install/services/account_area.hpp"

#include "account/account_manager.hpp"
#include "account/sync_key_manager.hpp"
#include "keys/encryption_service.hpp"
#include "keys/master_key_store.hpp"
#include "pairing/pairing_screens.hpp"
#include "shell/app_log.hpp"

namespace corvanta::desktop {

PairingScreenServices appPairingScreenServices(AppContext& ctx) {
    // Copied out of the context so that the store and load callbacks share ownership of the key
    // service and do not reach through ctx later.
    const std::shared_ptr<KeyDerivationService> masterKeys = ctx.accountArea->masterKeys;
    PairingScreenServices services;
    services.account = &ctx.accountArea->account;
    services.keys = &SyncKeyManager::shared();
    // Hands the key to the shared encryption service only; keeping it is the separate
    // storeMasterKey call, whose result goes back to the caller.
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
    SettingsCardsArea area(*ctx.dataArea, *ctx.accountServices, *ctx.accountArea, *ctx.windowsArea,
                           *ctx.model, appPairingScreenServices(ctx));
    // These point into the area, which lives in this coroutine's frame, so they hold only while it
    // is suspended below. They must be set before that wait, and installSettingsArea, which
    // dereferences all three, must run after this.
    ctx.briefingSettings = &area.briefingSettings;
    ctx.accountSettings = &area.accountSettings;
    ctx.devicesSettings = &area.devicesSettings;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
