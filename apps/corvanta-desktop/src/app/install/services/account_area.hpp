#pragma once

// The session with the cloud account service and the master-key store; the account's local
// removal stops, clears and deletes what this process has of it.

#include <memory>

#include "account/account_cache_registry.hpp"
#include "account/account_manager.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class ConfigurationService;
class DataArea;
class DataManager;
class HookReport;
class KeyDerivationService;
class SessionArea;
struct ApplicationOptions;

// What the account's local removal stops, deletes and resets: the attached sync, the
// master-key store's items of the user, the user's preferences, the key holders, the account's
// database files and the sync checkpoints.
class AccountRemovalOver final : public AccountRemovalSteps {
  public:
    AccountRemovalOver(AccountServicesArea& accountServices, DataManager& data,
                       ConfigurationService& configuration,
                       std::shared_ptr<KeyDerivationService> masterKeys);

    QFuture<void> stopSync() override;
    void deleteStoredKeys(const QUuid& user) override;
    void removeUserPreferences(const QUuid& user) override;
    void clearSyncKey() override;
    void clearEncryptionKeys() override;
    QFuture<bool> destroyAccountSnapshot(const QUuid& user) override;
    void resetSyncCheckpoints() override;

  private:
    AccountServicesArea& accountServices_;
    DataManager& data_;
    ConfigurationService& configuration_;
    const std::shared_ptr<KeyDerivationService> masterKeys_;
};

class AccountArea {
  public:
    AccountArea(const ApplicationOptions& options, SessionArea& session, DataArea& dataArea,
                AccountServicesArea& accountServices, HookReport& hooks);
    ~AccountArea();
    AccountArea(const AccountArea&) = delete;
    AccountArea& operator=(const AccountArea&) = delete;

  private:
    const std::shared_ptr<AccountCacheRegistry> caches_;

  public:
    // The caches the account's local removal empties; later areas set their own steps.
    AccountCacheRegistry& caches;
    // The master-key store whose items of the removed user go with the removal.
    const std::shared_ptr<KeyDerivationService> masterKeys;

  private:
    // Outlives the manager.
    AccountRemovalOver removal_;

  public:
    AccountManager account;
};

}  // namespace corvanta::desktop
