// The account area: the account manager's local removal and the master-key store.

#include "app/install/services/account_area.hpp"

#include "app/application.hpp"
#include "app/hook_tables.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/session_area.hpp"

#include <QSettings>

#include "account/account_manager.hpp"
#include "account/authentication_service.hpp"
#include "account/sync_key_manager.hpp"
#include "ai/search/search_service.hpp"
#include "assist/dismissed_card_store.hpp"
#include "data/data_manager.hpp"
#include "keys/encryption_service.hpp"
#include "keys/key_exchange.hpp"
#include "keys/master_key_store.hpp"
#include "keys/secret_store.hpp"
#include "log/app_log.hpp"
#include "mailrender/email_render_caches.hpp"
#include "messages/scheduled_send.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "shell/configuration_service.hpp"
#include "sync/sync_service.hpp"
#include "thread/mail_web_views.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

// Builds the account manager with its master-key store and defines what removing an account from
// this device does. The removal has two parts: AccountRemovalOver stops sync and deletes keys,
// preferences, database files and checkpoints, while the cache registry holds one callback per
// cache to empty. AccountArea creates the registry and the key store first, then the removal
// steps, then the manager that uses them all. Later areas add their cache steps to the same
// registry, and a check at the end of start-up lists which are set.
std::shared_ptr<KeyDerivationService> masterKeyStore(const ApplicationOptions& options,
                                                     SessionArea& session) {
    KeyDerivationService::Dependencies keyStoreDeps;
    keyStoreDeps.environmentName = [&configuration = session.configuration] {
        return configuration.environment();
    };
    keyStoreDeps.signedInUserId = [credentials = session.credentials] {
        return credentials->userId();
    };
    keyStoreDeps.clearEncryptionKeys = [] { EncryptionService::shared().clearKeys(); };
    keyStoreDeps.keyring = session.keyring;
    keyStoreDeps.developmentBuild = options.developmentBuild;
    return std::make_shared<KeyDerivationService>(std::move(keyStoreDeps));
}

// The configured cloud's address and the system's version and names.
class ConfiguredAccountEnvironment final : public SystemAccountEnvironment {
  public:
    // Keeps a reference, so the configuration must outlive the account manager that shares this
    // object.
    explicit ConfiguredAccountEnvironment(ConfigurationService& configuration)
        : configuration_(configuration) {}
    // Asked of the configuration on each call, so a changed address counts from the next call on.
    QString apiUrl() override { return configuration_.apiURL(); }

  private:
    ConfigurationService& configuration_;
};

// Besides filling the dependencies, this sets the process-wide URL opener and registers cache
// steps, so it is meant to run once, while the area is being built.
AccountManager::Dependencies accountDependencies(
    SessionArea& session, DataArea& dataArea, AccountServicesArea& accountServices,
    AccountRemovalSteps& removalSteps, const std::shared_ptr<AccountCacheRegistry>& caches) {
    auto& configuration = session.configuration;
    const auto& credentials = session.credentials;
    auto& search = dataArea.search;

    // The session with the cloud account service; its local removal stops, clears and deletes
    // what this process has of the account.
    AccountManager::Dependencies accountDeps;
    // A plain pointer: the manager does not own the steps.
    accountDeps.removal.steps = &removalSteps;
    accountDeps.credentials = credentials;
    accountDeps.environment = std::make_shared<ConfiguredAccountEnvironment>(configuration);
    // Read once, here. The manager and the URL opener below get the same answer, so both agree on
    // whether plain HTTP to this machine is allowed; a later change of the setting reaches neither
    // through this code.
    accountDeps.allowLoopbackHttp = configuration.allowsLoopbackHttp();
    UrlOpener::shared().setAllowsLoopbackHttp(configuration.allowsLoopbackHttp());
    accountDeps.log = [](const QString& line) { appLogText(line); };
    // The registry is shared, not copied, so steps that later areas set through the area's public
    // reference are seen by the manager too.
    accountDeps.removal.caches = caches;
    // The search index lets go of the account's storage; a pairing's pending key pair goes.
    // The digest and the notifications are the application model's area's steps.
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::search,
                                    [&search] { return search.detach(); });
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::keyExchange, [] {
        // Finishes before it returns, hence the ready future: the removal has nothing left to wait
        // for.
        KeyExchangeService::clearAllPendingKeyPairs();
        return QtFuture::makeReadyFuture();
    });
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::meetingReminders,
                                    [&accountServices] {
                                        // Looked up when the removal runs, because the
                                        // notifications area attaches the reminders only after
                                        // this area is built and detaches them again at teardown.
                                        // With none attached the step does nothing.
                                        if (MeetingReminderService* const meetingReminders =
                                                accountServices.attachedMeetingReminders()) {
                                            meetingReminders->signOut();
                                        }
                                        // A default-built future, which Qt treats as already
                                        // finished and cancelled, so waiting on it returns at
                                        // once.
                                        return QFuture<void>();
                                    });
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::scheduledEdit, [] {
        ScheduledSendSnapshot::removeAllEditFolders();
        return QFuture<void>();
    });
    // The rendered mail of the account: both render caches, then the pooled web views blanked
    // and the mail profile's cookies and cache removed.
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::emailContent, [] {
        EmailContentCache::shared().removeAll();
        return QtFuture::makeReadyFuture();
    });
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::renderMetrics, [] {
        EmailRenderMetricsCache::shared().removeAll();
        return QtFuture::makeReadyFuture();
    });
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::webContent, [] {
        // There may be no pooled views, in which case nothing needs purging. Otherwise the purge's
        // own future is passed on, so its end can be awaited.
        MailWebViews* views = MailWebViews::shared();
        return views != nullptr ? views->purgeAccountContent() : QtFuture::makeReadyFuture();
    });
    return accountDeps;
}

}  // namespace

AccountRemovalOver::AccountRemovalOver(AccountServicesArea& accountServices, DataManager& data,
                                       ConfigurationService& configuration,
                                       std::shared_ptr<KeyDerivationService> masterKeys)
    : accountServices_(accountServices),
      data_(data),
      configuration_(configuration),
      masterKeys_(std::move(masterKeys)) {}

// Looks up the sync service at the time of the removal; with none attached there are no engines to
// stop and an empty future is returned.
QFuture<void> AccountRemovalOver::stopSync() {
    SyncService* sync = accountServices_.attachedSync();
    if (sync == nullptr) {
        return QFuture<void>();
    }
    // The logout comes before the future is taken, and that future tells when the engines are
    // released, not merely when the logout was requested. A caller that goes on to delete the
    // database files has to wait for it.
    sync->handleLogout();
    return sync->enginesReleased();
}

// The user is named by the caller, so this does not depend on who is signed in at that moment.
void AccountRemovalOver::deleteStoredKeys(const QUuid& user) {
    masterKeys_->removeKeys(user);
}

void AccountRemovalOver::removeUserPreferences(const QUuid& user) {
    // The default constructor uses the application's organization and name, so these must be set
    // before the removal runs. Only the user's dismissed-card map is removed; other settings stay.
    QSettings settings;
    removeDismissedCardMap(user, settings);
}

void AccountRemovalOver::clearSyncKey() {
    SyncKeyManager::shared().clear();
}

// Empties the same process-wide key holder as the callback given to the master-key store above.
void AccountRemovalOver::clearEncryptionKeys() {
    EncryptionService::shared().clearKeys();
}

QFuture<bool> AccountRemovalOver::destroyAccountSnapshot(const QUuid& user) {
    return data_.destroyAccountSnapshot(user);
}

// Zeroes all three checkpoints, one more than the account services' resetSyncCursors, which leaves
// the extracted database version alone. Without this the next account on this device would find
// the removed account's positions in the configuration.
void AccountRemovalOver::resetSyncCheckpoints() {
    configuration_.setLastSyncTimestamp(0);
    configuration_.setLastChangesetVersion(0);
    configuration_.setLastExtractedDbVersion(0);
}

// The order of the members in the header matters: the public reference binds to the registry made
// just before it, and the removal steps take a copy of the master-key pointer, so both must exist
// first.
AccountArea::AccountArea(const ApplicationOptions& options, SessionArea& session,
                         DataArea& dataArea, AccountServicesArea& accountServices,
                         HookReport& hooks)
    : caches_(std::make_shared<AccountCacheRegistry>()),
      caches(*caches_),
      masterKeys(masterKeyStore(options, session)),
      removal_(accountServices, dataArea.data, session.configuration, masterKeys),
      account(accountDependencies(session, dataArea, accountServices, removal_, caches_)) {
    // Every cache step is filled by the end of start-up.
    hooks.noteAtEnd(QStringLiteral("AccountCacheRegistry"), [registry = caches_] {
        // Filled when the report asks for it, not now, since later areas have yet to set their
        // steps. The captured shared pointer keeps the registry alive until then.
        HookTable table;
        for (std::size_t i = 0; i < AccountCacheRegistry::kStepCount; ++i) {
            // Relies on the steps being numbered from 0 without gaps up to the count: with a count
            // of 3, the loop visits steps 0, 1 and 2.
            const auto step = static_cast<AccountCacheRegistry::Step>(i);
            table.append({AccountCacheRegistry::name(step), registry->isSet(step)});
        }
        return table;
    });
}

// The manager is destroyed first, then the removal steps it points to, then this area's hold on
// the key store and the registry.
AccountArea::~AccountArea() = default;

}  // namespace corvanta::desktop
