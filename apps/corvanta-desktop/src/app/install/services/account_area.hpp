#pragma once

// The session with the cloud account service and the master-key store; the account's local
// removal stops, clears and deletes what this process has of it.

#include <memory>

#include "account/account_cache_registry.hpp"
#include "account/account_manager.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class DataArea;
class HookReport;
class KeyDerivationService;
class SessionArea;
struct ApplicationOptions;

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
    AccountManager account;
};

}  // namespace corvanta::desktop
