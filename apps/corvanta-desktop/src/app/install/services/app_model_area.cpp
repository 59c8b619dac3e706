// The application model's area: the model over the start-up flow, and what reaches it from the
// tray, the router, the notifications and the saved views.

#include "app/install/services/app_model_area.hpp"

#include "app/app_clock.hpp"
#include "app/install/screens/tray_area.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QCoreApplication>
#include <QQmlApplicationEngine>

#include "account/account_manager.hpp"
#include "ai/app/ai_app_services.hpp"
#include "appmodel/sync_error_center.hpp"
#include "assist/tiles/assist_tiles_install.hpp"
#include "cloud/wrapped_key_client.hpp"
#include "data/data_manager.hpp"
#include "keys/encryption_service.hpp"
#include "keys/master_key_store.hpp"
#include "live/scheduler.hpp"
#include "log/app_log.hpp"
#include "notifications/desktop_notifications.hpp"
#include "notifications/notification_scheme.hpp"
#include "shell/app_shell.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window_manager.hpp"
#include "sync/queue/action_queue.hpp"
#include "system/hotkey/palette_request.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

// The model's environment over the start-up flow's services. The shell finishes its launch and
// the tray shows before the model is made.
AppModelEnvironment launchedModelEnvironment(DataManager& data, Scheduler& scheduler,
                                             StartupServices& startupServices, AppShell& shell,
                                             TrayMenu& tray) {
    const auto wallClock = appWallClock;
    AppModelEnvironment modelEnv;
    modelEnv.scheduler = &scheduler;
    modelEnv.channels = [&data] { return data.channels(); };
    modelEnv.log = [](const QString& line) { appLogText(line); };
    modelEnv.wallClock = wallClock;
    modelEnv.syncErrors = &SyncErrorCenter::shared();
    modelEnv.appVersion = QCoreApplication::applicationVersion();
    modelEnv.releaseNotesBaseUrl =
        QStringLiteral(CORVANTA_PRODUCT_SITE_URL) + QStringLiteral("/release-notes/");
    modelEnv.startup = &startupServices;

    shell.didFinishLaunching();
    tray.show();
    return modelEnv;
}

}  // namespace

QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>>
AppOnboardingAccountState::fetchAccountProfile() {
    return account_.fetchAccountProfile();
}

QList<Connection> AppOnboardingAccountState::connections() {
    return data_.connections();
}

QList<Channel> AppOnboardingAccountState::channels() {
    return data_.channels();
}

void ModelNotificationNavigation::showActivity(const Activity& activity) {
    model_.navigate(ViewState::activity(activity));
}

void ModelNotificationNavigation::showThread(const MessageThread& thread) {
    model_.navigate(ViewState::thread(thread));
}

void ModelNotificationNavigation::showToday() {
    model_.setNavigationSection(NavigationSection::today);
}

void ModelNotificationNavigation::showScheduledMessages() {
    model_.setNavigationSection(NavigationSection::workspace);
    model_.resetNavigation(ViewState::plain(ViewState::Kind::scheduledMessages));
}

void ModelNotificationNavigation::showAllMessages() {
    model_.setNavigationSection(NavigationSection::workspace);
    model_.resetNavigation(ViewState::messageList(MessageFilter{}));
}

void ModelNotificationNavigation::setPendingReplyDraft(const PendingReplyDraft& draft) {
    model_.setPendingReplyDraft(draft);
}

void ModelNotificationNavigation::showToast(const QString& text) {
    model_.showToast(text);
}

void ModelRouterFollowUps::requestSyncChannel(const QUuid& channelId, const QUuid& connectionId,
                                              const QString& capability) {
    if (const std::shared_ptr<ActionQueue> queue = actionQueue_) {
        (void)queue->requestSyncChannel(channelId, connectionId, capability, std::nullopt);
    } else {
        appLog("[CorvantaApp] No action queue to sync the new channel");
    }
}

void ModelRouterFollowUps::completeOAuthSignIn(const QString& provider, const QString& code,
                                               const QString& state, OAuthBackend::Done done) {
    QCoro::connect(account_.completeOAuth(provider, code, state), &account_,
                   [done = std::move(done)](const std::expected<void, AuthError>& completed) {
                       done(completed ? std::expected<void, QString>()
                                      : std::expected<void, QString>(
                                            std::unexpected(completed.error().description())));
                   });
}

void ModelRouterFollowUps::endOAuthSignIn(const QString& failure) {
    account_.abandonOAuth(failure);
}

std::optional<QString> ModelRouterFollowUps::toastMessage() const {
    return model_.toastMessage();
}

void ModelRouterFollowUps::setToastMessage(const std::optional<QString>& text) {
    model_.setToastMessage(text);
}

void ModelMessageListOpener::openMessageList(const MessageFilter& filter) {
    model_.resetNavigation(ViewState::messageList(filter));
}

AppModelArea::AppModelArea(SessionArea& session, DataArea& dataArea,
                           AccountServicesArea& accountServices, AccountArea& accountArea,
                           SyncArea& syncArea, WindowsArea& windowsArea, TrayArea& trayArea,
                           RouterArea& routerArea, DesktopNotifications& notifications,
                           AppFocusSessionController& focusSessions, AppShell& shell,
                           AiAppServices& aiServices)
    : dataArea_(dataArea),
      accountServices_(accountServices),
      caches_(accountArea.caches),
      trayArea_(trayArea),
      target_(routerArea.target),
      notifications_(notifications),
      // The application model runs the start-up flow (startup_services_over.cpp): the
      // pipeline, the gates and the ready phase. Onboarding screens, sync, AI and the briefing
      // join as their services land.
      encryptionBootstrap(
          {std::make_shared<cloud::WrappedKeyClient>(accountArea.account.api()),
           accountArea.masterKeys,
           [](const SecretBytes& key) { EncryptionService::shared().setMasterKey(key); }}),
      onboardingAccount_(dataArea.data, accountArea.account),
      onboardingWizard_(onboardingAccount_, nullptr, [](const QString& line) { appLogText(line); }),
      startupServices_(session, dataArea, accountServices, syncArea, accountArea, notifications,
                       focusSessions, aiServices, encryptionBootstrap, onboardingWizard_),
      model(launchedModelEnvironment(dataArea.data, routerArea.scheduler, startupServices_, shell,
                                     trayArea.tray)),
      // The tray's "Needs attention" rows open the main window on the Today view.
      trayAssist_({.deck = &accountServices.assistDeck,
                   .actions = &accountServices.assistActions,
                   .openToday =
                       [&windows = windowsArea.windows, &model = model] {
                           windows.activateMainWindow();
                           model.setNavigationSection(NavigationSection::today);
                       }}),
      messageListOpener_(model),
      routerFollowUps_(model, dataArea.actionQueue, accountArea.account),
      notificationNavigation_(model),
      // The assist card tiles and the actions behind them, for the Today screen to place.
      assistTiles(&dataArea.data, dataArea.contactRows, dataArea.threadRows, dataArea.calendarRows,
                  &model, &aiServices.ai(), &accountServices.assistDeck,
                  &accountServices.assistActions) {
    auto& data = dataArea.data;
    auto& engine = windowsArea.engine;
    // The account's local removal: the digest, then the reminders', snoozes' and every other
    // notification of the account; in place before the event loop turns again, which the
    // model's pipeline (and so a pending forced removal) waits for.
    caches_.set(AccountCacheRegistry::Step::dailyDigest, [&aiServices] {
        aiServices.digest().reset();
        return QtFuture::makeReadyFuture();
    });
    const auto removeWithPrefix = [&notifications](const QString& prefix) {
        return [&notifications, prefix] {
            notifications.delivery().removePendingNotifications(prefix);
            notifications.delivery().removeDeliveredNotifications(prefix);
            return QtFuture::makeReadyFuture();
        };
    };
    caches_.set(AccountCacheRegistry::Step::reminderNotifications,
                removeWithPrefix(notification_scheme::kReminderPrefix));
    caches_.set(AccountCacheRegistry::Step::snoozeNotifications,
                removeWithPrefix(notification_scheme::kSnoozePrefix));
    caches_.set(AccountCacheRegistry::Step::allNotifications, removeWithPrefix(QString()));

    showCommandPaletteOnRequest(windowsArea.windows, model);
    // A new connection's channels, found after the connection itself, move onboarding on. An
    // activity written or read again reaches the routes that carry it, so the detail made
    // again, the Activity menu and its shortcut see the activity as it is now.
    QObject::connect(&data, &DataManager::published, &model,
                     [&model = model, &data](DataManager::Collection collection) {
                         if (collection == DataManager::Collection::channels) {
                             model.channelsChangedDuringOnboarding();
                         } else if (collection == DataManager::Collection::activities) {
                             model.refreshActivityRoutes(data.activities());
                         }
                     });
    trayArea.tray.setAssistSection(&trayAssist_);
    accountServices.attachMessageListOpener(messageListOpener_);
    // Connection links open the model's connections section while the model exists; the
    // callbacks' toasts are the model's, a new connection's channels sync at once.
    target_.attach(model, routerFollowUps_);
    // Answers to notifications and the tray's unread conversations navigate the model.
    notifications.router().setNavigation(&notificationNavigation_);
    trayArea.attachOpenThread([&model = model](const MessageThread& thread) {
        model.navigate(ViewState::thread(thread));
    });
    // A damaged database's notice is the model's toast while the model exists.
    dataArea.attachNotices(model);
    installAssistTiles(engine);
    AppControllers::of(engine).set(assistTiles.controller());
}

AppModelArea::~AppModelArea() {
    // The registry outlives this area: its steps over the digest and the notifications go first.
    for (const auto step : {AccountCacheRegistry::Step::dailyDigest,
                            AccountCacheRegistry::Step::reminderNotifications,
                            AccountCacheRegistry::Step::snoozeNotifications,
                            AccountCacheRegistry::Step::allNotifications}) {
        caches_.set(step, {});
    }
    dataArea_.detachNotices();
    trayArea_.detachOpenThread();
    notifications_.router().setNavigation(nullptr);
    target_.detach();
    accountServices_.detachMessageListOpener();
}

void AppModelArea::stopWork() {
    model.stopStartupRetries();
    startupServices_.stopWork();
}

}  // namespace corvanta::desktop
