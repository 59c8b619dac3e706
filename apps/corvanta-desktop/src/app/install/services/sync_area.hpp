#pragma once

// The account's sync machinery, the provider connections' token lifecycle and the data manager's
// cloud calls; then the stored session loads.

#include <QElapsedTimer>
#include <QFuture>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "account/app_time_pulse.hpp"
#include "live/change_center.hpp"

namespace corvanta_core {
class StorageHandle;
}

namespace corvanta::desktop {

class AccountArea;
class AccountServicesArea;
class CoreTokenRefresher;
class DataArea;
class DataManager;
class MatchScanService;
class ProviderConnectionService;
class SessionArea;
class SyncService;

// The open account's storage handle, as the sync engines and the MCP server take it. On the data
// manager's thread (the GUI thread) it is the handle of the open the manager last recorded, or none
// while an open is still on its way: that thread never waits on the database queue for it (the
// queue may be opening the account for seconds), and the sync starts once the open has ended. Any
// other thread asks the queue.
std::shared_ptr<corvanta_core::StorageHandle> accountStorageOf(DataManager& data);

class SyncArea {
  public:
    SyncArea(SessionArea& session, DataArea& dataArea, AccountServicesArea& accountServices,
             AccountArea& accountArea);
    ~SyncArea();
    SyncArea(const SyncArea&) = delete;
    SyncArea& operator=(const SyncArea&) = delete;

    // The engines end while the account, the connections and the data manager's services they
    // call still exist: a provider engine waiting for a token refresh is answered at once, and
    // the threads that retire them (and the token work on the shared pool) are waited for with
    // this thread's loop turning, which some of their calls need. Left to the sync service's
    // destructor they would run on once the account has gone, and the shared pool, waited for
    // as the process ends, would wait on this thread for good.
    void stopWork();

    // The open account's storage handle (accountStorageOf); none without an account.
    const std::function<std::shared_ptr<corvanta_core::StorageHandle>()> accountStorage;
    // The same, answered through the returned future without waiting for the queue: the form
    // for the GUI thread, which the queue may keep waiting for seconds.
    const std::function<QFuture<std::shared_ptr<corvanta_core::StorageHandle>>()>
        accountStorageLater;

  private:
    DataArea& dataArea_;
    AccountServicesArea& accountServices_;
    // What the sync service reaches (the session, the store, the connections, the services
    // started with it); made before it, gone after it.
    struct Links;
    std::unique_ptr<Links> links_;

  public:
    // The connection suggestions' scan over the account's cloud client.
    std::unique_ptr<MatchScanService> matchScan;
    // The connection token lifecycle: the open account's rows, the cloud through the account's
    // client on this (GUI) thread.
    std::shared_ptr<ProviderConnectionService> connectionService;

  private:
    // One refresher for the provider engines of this run; sign-out answers its waiting calls.
    std::shared_ptr<CoreTokenRefresher> tokenRefresher_;
    // The change bus is the process's: its observers go with this area.
    std::array<ChangeCenter::Token, 2> observers_{};

  public:
    std::unique_ptr<SyncService> sync;

  private:
    QElapsedTimer activationClock_;

  public:
    std::optional<AccountActivation> activation;
    // The one clock of the views that show times relative to the present.
    std::optional<AppTimePulse> timePulse;
};

}  // namespace corvanta::desktop
