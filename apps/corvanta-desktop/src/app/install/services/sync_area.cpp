// The sync area: the sync service's dependencies, the connections' token lifecycle and the data
// manager's cloud calls.

#include "app/install/services/sync_area.hpp"

#include "app/composition.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <array>

#include "account/account_manager.hpp"
#include "account/app_time_pulse.hpp"
#include "account/authentication_service.hpp"
#include "assist/data/data_manager_scans.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "automation/automation_service.hpp"
#include "connections/cloud_api_bridge.hpp"
#include "connections/connection_service.hpp"
#include "data/calendar/calendar_actions.hpp"
#include "data/change_names.hpp"
#include "data/channel_rows.hpp"
#include "data/data_manager.hpp"
#include "data/entity_snapshots.hpp"
#include "focus/focus_session_controller.hpp"
#include "keys/encryption_service.hpp"
#include "live/change_center.hpp"
#include "log/app_log.hpp"
#include "notifications/messages/message_notifier.hpp"
#include "push/push_token_manager.hpp"
#include "shell/configuration_service.hpp"
#include "store/local_data_service.hpp"
#include "sync/queue/action_queue.hpp"
#include "sync/sync_service.hpp"
#include "sync/transfer/background_action_runner.hpp"
#include "sync/transfer/core_token_refresher.hpp"
#include "sync/wake_source.hpp"

namespace corvanta::desktop {

namespace {

// How long quitting waits for the sync engines, and then the shared pool's work, to end.
constexpr int kEngineStopTimeoutMs = 15000;

// A purpose key of the account as the core's engines take it.
std::expected<std::vector<std::uint8_t>, QString> engineKey(KeyPurpose purpose) {
    auto key = EncryptionService::shared().deriveKey(purpose);
    if (!key) {
        return std::unexpected(QString::fromStdString(key.error().display()));
    }
    const auto bytes = key->bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The cloud's address as the data layer reads it: the configuration's, read at each call.
class ConfiguredCloudAddress final : public CloudAddressSource {
  public:
    explicit ConfiguredCloudAddress(const ConfigurationService& configuration)
        : configuration_(configuration) {}
    QString apiUrl() const override { return configuration_.apiURL(); }

  private:
    const ConfigurationService& configuration_;
};

// The signed-in session as the data layer reads it, on the GUI thread.
class ManagedAccountSession final : public AccountSession {
  public:
    explicit ManagedAccountSession(AccountManager& account) : account_(account) {}
    std::optional<QString> userToken() const override { return account_.userToken(); }
    std::optional<QString> deviceToken() const override { return account_.deviceToken(); }
    QFuture<std::optional<QString>> getValidToken() override {
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        QFuture<std::optional<QString>> future = promise->future();
        promise->start();
        QCoro::Task<std::optional<QString>> token = account_.getValidToken();
        QCoro::connect(std::move(token), &account_, [promise](std::optional<QString> value) {
            promise->addResult(std::move(value));
            promise->finish();
        });
        return future;
    }

  private:
    AccountManager& account_;
};

}  // namespace

// What the sync service reaches, each over the area's service behind it.
struct SyncArea::Links {
    // The account manager's session and the stored credentials.
    class Session final : public SyncSession {
      public:
        // `refresher` is the area's, set before the engines start.
        Session(AccountManager& account, std::shared_ptr<AuthenticationService> credentials,
                const std::shared_ptr<CoreTokenRefresher>& refresher)
            : account_(account), credentials_(std::move(credentials)), refresher_(refresher) {}
        QString authLevel() override { return account_.authLevel(); }
        QCoro::Task<std::optional<QString>> validToken() override {
            return account_.getValidToken();
        }
        std::optional<QString> userToken() override { return account_.userToken(); }
        std::optional<QString> deviceToken() override { return account_.deviceToken(); }
        QMetaObject::Connection observeSession(QObject* context,
                                               std::function<void()> changed) override {
            return QObject::connect(&account_, &AccountManager::sessionChanged, context,
                                    std::move(changed));
        }
        std::optional<QString> storedDeviceToken() override { return credentials_->deviceToken(); }
        std::shared_ptr<corvanta_core::TokenRefresher> tokenRefresher() override {
            return refresher_;
        }
        void releaseTokenWaiters() override {
            if (refresher_) {
                refresher_->releaseWaiters();
            }
        }

      private:
        AccountManager& account_;
        const std::shared_ptr<AuthenticationService> credentials_;
        const std::shared_ptr<CoreTokenRefresher>& refresher_;
    };

    // The data manager's open account, the encryption service's keys and the configured relay.
    class Store final : public SyncAccountStore {
      public:
        Store(const SyncArea& area, ConfigurationService& configuration)
            : area_(area), configuration_(configuration) {}
        std::shared_ptr<corvanta_core::StorageHandle> storage() override {
            return area_.accountStorage();
        }
        std::expected<std::vector<std::uint8_t>, QString> syncKey() override {
            return engineKey(KeyPurpose::sync);
        }
        std::expected<std::vector<std::uint8_t>, QString> oauthKey() override {
            return engineKey(KeyPurpose::oauth);
        }
        void clearEncryptionKeys() override { EncryptionService::shared().clearKeys(); }
        QString grpcUrl() override { return configuration_.grpcURL(); }
        QFuture<void> repairPendingSweepThreads() override {
            DataManager& data = area_.dataArea_.data;
            return data.dbQueue().run([service = data.localDataService()] {
                if (service != nullptr) {
                    service->repairPendingSweepThreads();
                }
            });
        }
        bool isOwnActivityWriter() const override {
            return area_.dataArea_.data.dbQueue().isCurrent();
        }

      private:
        const SyncArea& area_;
        ConfigurationService& configuration_;
    };

    // The data manager's connections, refreshed and watched through the channel rows.
    class Connections final : public SyncConnections {
      public:
        Connections(DataManager& data, ChannelRows& channels) : data_(data), channels_(channels) {}
        QFuture<std::expected<void, QString>> reconcileConnections() override {
            return channels_.fetchConnections().then(
                [](const std::expected<QList<Connection>, CloudCallError>& fetched)
                    -> std::expected<void, QString> {
                    if (!fetched) {
                        return std::unexpected(fetched.error().display());
                    }
                    return {};
                });
        }
        QList<Connection> connections() override { return data_.connections(); }
        QFuture<void> registerWebhooks(const Connection& connection) override {
            return channels_.registerWebhooks(connection);
        }
        void noteChannelStorageFull(const QUuid& channelId) override {
            data_.noteChannelStorageFull(channelId);
        }

      private:
        DataManager& data_;
        ChannelRows& channels_;
    };

    // The account services' scans, automation and new-message notifier while attached, and the
    // calendar's deletion settlements.
    class Followers final : public SyncFollowers {
      public:
        explicit Followers(AccountServicesArea& accountServices)
            : accountServices_(accountServices) {}
        void startCommitmentScan() override {
            if (CommitmentScanService* const scan = accountServices_.attachedCommitmentScan()) {
                scan->start();
            }
        }
        void startAutomation() override {
            if (const auto& automation = accountServices_.attachedAutomation()) {
                automation->start();
            }
        }
        // The leave-by reminders are not started with the engines in this application.
        void startTravelTime() override {}
        void cancelCalendarDeletionSettlements() override {
            CalendarDeletionSettlementMonitor::shared().cancelAll();
        }
        void messagesChanged() override {
            if (MessageNotifier* const notifier = accountServices_.attachedMessageNotifier()) {
                notifier->noteMessagesChanged();
            }
        }
        void armMessageNotifier() override {
            if (MessageNotifier* const notifier = accountServices_.attachedMessageNotifier()) {
                notifier->arm();
            }
        }
        void resetMessageNotifier() override {
            if (MessageNotifier* const notifier = accountServices_.attachedMessageNotifier()) {
                notifier->reset();
            }
        }

      private:
        AccountServicesArea& accountServices_;
    };

    Session session;
    Store store;
    Connections connections;
    Followers followers;
    // The match scan's sources and connections.
    DataManagerScanCatalogue scanCatalogue;
};

std::shared_ptr<corvanta_core::StorageHandle> accountStorageOf(DataManager& data) {
    if (QThread::currentThread() == data.thread()) {
        return data.accountFence().isSet() ? data.accountFence().handle().lock() : nullptr;
    }
    return data.dbQueue().runSync([service = data.localDataService()] {
        return service != nullptr ? service->core()
                                  : std::shared_ptr<corvanta_core::StorageHandle>();
    });
}

SyncArea::SyncArea(SessionArea& session, DataArea& dataArea, AccountServicesArea& accountServices,
                   AccountArea& accountArea)
    : accountStorage([&data = dataArea.data] { return accountStorageOf(data); }),
      accountStorageLater([&data = dataArea.data] {
          return data.dbQueue().run([service = data.localDataService()] {
              return service != nullptr ? service->core()
                                        : std::shared_ptr<corvanta_core::StorageHandle>();
          });
      }),
      dataArea_(dataArea),
      accountServices_(accountServices) {
    auto& configuration = session.configuration;
    const auto& credentials = session.credentials;
    auto& data = dataArea.data;
    auto& actionQueue = dataArea.actionQueue;
    auto& account = accountArea.account;

    links_ = std::make_unique<Links>(
        Links{.session = {account, credentials, tokenRefresher_},
              .store = {*this, configuration},
              .connections = Links::Connections(data, *dataArea.channelRows),
              .followers = Links::Followers(accountServices),
              .scanCatalogue = DataManagerScanCatalogue(data)});
    SyncServiceDependencies syncDeps;
    syncDeps.session = &links_->session;
    syncDeps.store = &links_->store;
    syncDeps.connections = &links_->connections;
    syncDeps.followers = &links_->followers;
    const auto coreEngines = std::make_shared<CoreSyncEngines>(
        configuration.allowsLoopbackHttp(), [] { return appWallClock().secondsSince1970; });
    syncDeps.engines = coreEngines;
    syncDeps.activityWrites = coreEngines;
    syncDeps.wake = std::make_shared<LogindWakeSource>(QDBusConnection::systemBus());
    // The data manager announces the activity writes it makes on its queue itself.
    syncDeps.queue = actionQueue;
    // The connection token lifecycle: the open account's rows, the cloud through the account's
    // client on this (GUI) thread.
    ConnectionServiceParts connectionParts;
    connectionParts.encryption = &EncryptionService::shared();
    connectionParts.rows = makeDataManagerTokenRows(data, dataArea.connectionRows);
    const auto cloudBridge = std::make_shared<CloudApiBridge>(account.api(), &data);
    matchScan = makeMatchScan(&data, links_->scanCatalogue, account.api());
    connectionParts.apiClient = cloudBridge;
    connectionParts.allowLoopbackHttp = configuration.allowsLoopbackHttp();
    connectionService = ProviderConnectionService::create(std::move(connectionParts));
    // The data manager's channel, connection and catalogue calls to the cloud.
    CloudServices cloudServices;
    cloudServices.connections = connectionService;
    cloudServices.configuration = std::make_shared<ConfiguredCloudAddress>(configuration);
    cloudServices.account = std::make_shared<ManagedAccountSession>(account);
    cloudServices.apiClient = cloudBridge;
    cloudServices.credentialsDeviceToken = [credentials] { return credentials->deviceToken(); };
    // Only a development build talks to the development cloud, over plain http on loopback.
    cloudServices.allowLoopbackHttp = configuration.allowsLoopbackHttp();
    dataArea.channelRows->setCloudServices(std::move(cloudServices));
    // One refresher for the provider engines of this run; sign-out answers its waiting calls.
    tokenRefresher_ = CoreTokenRefresher::create(
        connectionService, makeDataManagerRefresherConnections(dataArea.connectionRows));
    syncDeps.backgroundHandler = BackgroundActionRunner::shared();
    // Token uploads that did not reach the cloud in an earlier run go once the connections are
    // loaded (off this thread: reading a blob waits on the database queue).
    observers_ = {
        ChangeCenter::shared().observe(
            changes::connectionsUpdated,
            [connectionService = connectionService](const ChangeNotification&) {
                QThreadPool::globalInstance()->start(
                    [connectionService] { connectionService->resumePendingUploads(); });
            }),
        // Sign-out answers the core's waiting token refreshes at once.
        ChangeCenter::shared().observe(
            changes::loggedOut,
            [tokenRefresher = tokenRefresher_](const ChangeNotification&) {
                tokenRefresher->releaseWaiters();
            }),
    };
    sync = std::make_unique<SyncService>(std::move(syncDeps));
    // Messages are whole-row entities of device sync: each committed message batch asks the
    // running engine for a snapshot of every message it wrote, for the account's other devices.
    data.setEntitySnapshots(std::make_shared<SyncEngineSnapshotQueue>(sync->syncEngineSource()));
    // The push-token manager reads this device's identifier from the stored credentials.
    PushTokenManager::installDeviceIdSource([credentials] { return credentials->deviceId(); });
    accountServices.attachSync(*sync, *matchScan);
    account.loadStoredSession();
    activationClock_.start();
    activation.emplace([&account] { return account.deviceTrustHeartbeat(); },
                       [this] { return activationClock_.elapsed(); });
    timePulse.emplace(std::function<QDateTime()>{},
                      [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
}

SyncArea::~SyncArea() {
    auto& data = dataArea_.data;
    for (const ChangeCenter::Token token : observers_) {
        ChangeCenter::shared().remove(token);
    }
    accountServices_.detachSync();
    sync.reset();
    data.setEntitySnapshots(nullptr);
    matchScan.reset();
    // The channel rows (the data area's) outlive this area: a cloud call still in flight at quit
    // must find no address, session or client of the areas going now.
    dataArea_.channelRows->setCloudServices({});
}

void SyncArea::stopWork() {
    tokenRefresher_->releaseWaiters();
    if (sync) {
        const QFuture<void> released = sync->stopSyncEngines();
        if (!waitTurningEvents([&released] { return released.isFinished(); },
                               kEngineStopTimeoutMs)) {
            appLog(QStringLiteral("[SyncService] The sync engines did not stop within %1 ms")
                       .arg(kEngineStopTimeoutMs));
        }
    }
    if (!waitTurningEvents([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; },
                           kEngineStopTimeoutMs)) {
        appLog(QStringLiteral("[SyncService] Work on the shared thread pool did not end "
                              "within %1 ms")
                   .arg(kEngineStopTimeoutMs));
    }
}

}  // namespace corvanta::desktop
