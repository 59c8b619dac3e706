// The session with the cloud account service and the master-key store; the account's local
// removal stops, clears and deletes what this process has of it.

#include "app/composition.hpp"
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
#include "mailrender/email_render_caches.hpp"
#include "messages/scheduled_send.hpp"
#include "notifications/reminders/meeting_reminders.hpp"
#include "shell/app_log.hpp"
#include "shell/configuration_service.hpp"
#include "sync/sync_service.hpp"
#include "thread/mail_web_views.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

AreaScope installAccountArea(AppContext& ctx) {
    // ---- needs
    auto& configuration = ctx.session->configuration;
    auto& keyring = ctx.session->keyring;
    auto& credentials = ctx.session->credentials;
    auto& data = ctx.dataArea->data;
    auto& meetingReminders = ctx.accountServices->meetingReminders;
    auto& sync = ctx.accountServices->sync;
    auto& search = ctx.dataArea->search;

    // The session with the cloud account service; its local removal stops, clears and deletes
    // what this process has of the account.
    AccountManager::Dependencies accountDeps;
    accountDeps.removal.stopSync = [&sync] {
        if (!sync) {
            return QFuture<void>();
        }
        sync->handleLogout();
        return sync->enginesReleased();
    };
    accountDeps.credentials = credentials;
    accountDeps.apiUrl = [&configuration] { return configuration.apiURL(); };
    accountDeps.allowLoopbackHttp = configuration.allowsLoopbackHttp();
    UrlOpener::shared().setAllowsLoopbackHttp(configuration.allowsLoopbackHttp());
    accountDeps.log = [](const QString& line) { appLogText(line); };
    accountDeps.removal.caches = std::make_shared<AccountCacheRegistry>();
    // The search index lets go of the account's storage; a pairing's pending key pair goes.
    // The digest and the notifications are the application model's area's steps.
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::search,
                                    [&search] { return search.detach(); });
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::keyExchange, [] {
        KeyExchangeService::clearAllPendingKeyPairs();
        return QtFuture::makeReadyFuture();
    });
    accountDeps.removal.caches->set(AccountCacheRegistry::Step::meetingReminders,
                                    [&meetingReminders] {
                                        if (meetingReminders) {
                                            meetingReminders->signOut();
                                        }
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
        MailWebViews* views = MailWebViews::shared();
        return views != nullptr ? views->purgeAccountContent() : QtFuture::makeReadyFuture();
    });
    // The master-key store whose items of the removed user go with the removal.
    KeyDerivationService::Dependencies keyStoreDeps;
    keyStoreDeps.environmentName = [&configuration] { return configuration.environment(); };
    keyStoreDeps.signedInUserId = [credentials] { return credentials->userId(); };
    keyStoreDeps.clearEncryptionKeys = [] { EncryptionService::shared().clearKeys(); };
    keyStoreDeps.keyring = keyring;
    keyStoreDeps.developmentBuild = ctx.options.developmentBuild;
    const auto masterKeys = std::make_shared<KeyDerivationService>(std::move(keyStoreDeps));
    accountDeps.removal.deleteStoredKeys = [masterKeys](const QUuid& user) {
        masterKeys->removeKeys(user);
    };
    accountDeps.removal.removeUserPreferences = [](const QUuid& user) {
        QSettings settings;
        removeDismissedCardMap(user, settings);
    };
    accountDeps.removal.clearSyncKey = [] { SyncKeyManager::shared().clear(); };
    accountDeps.removal.clearEncryptionKeys = [] { EncryptionService::shared().clearKeys(); };
    accountDeps.removal.destroyAccountSnapshot = [&data](const QUuid& user) {
        return data.destroyAccountSnapshot(user);
    };
    accountDeps.removal.resetSyncCheckpoints = [&configuration] {
        configuration.setLastSyncTimestamp(0);
        configuration.setLastChangesetVersion(0);
        configuration.setLastExtractedDbVersion(0);
    };
    const std::shared_ptr<AccountCacheRegistry> accountCaches = accountDeps.removal.caches;
    AccountManager account(std::move(accountDeps));

    // ---- gives
    ctx.account = &account;
    ctx.accountCaches = accountCaches.get();
    // Every cache step is filled by the end of start-up.
    ctx.hooks.noteAtEnd(QStringLiteral("AccountCacheRegistry"), [accountCaches] {
        HookTable table;
        for (std::size_t i = 0; i < AccountCacheRegistry::kStepCount; ++i) {
            const auto step = static_cast<AccountCacheRegistry::Step>(i);
            table.append({AccountCacheRegistry::name(step), accountCaches->isSet(step)});
        }
        return table;
    });
    ctx.masterKeys = &masterKeys;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
