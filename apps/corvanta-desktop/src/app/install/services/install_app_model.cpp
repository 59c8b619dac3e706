// The application model and its start-up flow (StartupServices, filled in
// startup_services_over.cpp), the tray's assist rows and the assist tiles.

#include "app/composition.hpp"
#include "app/install/screens/tray_area.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "app/startup_steps.hpp"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QScopeGuard>

#include "account/account_manager.hpp"
#include "ai/app/ai_app_services.hpp"
#include "app/root_router_target.hpp"
#include "appmodel/app_data_model.hpp"
#include "appmodel/sync_error_center.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/data/assist_tiles_over.hpp"
#include "assist/tiles/assist_tiles_install.hpp"
#include "cloud/wrapped_key_client.hpp"
#include "data/data_manager.hpp"
#include "keys/encryption_bootstrap.hpp"
#include "keys/encryption_service.hpp"
#include "keys/master_key_store.hpp"
#include "live/scheduler.hpp"
#include "models/list_response.hpp"
#include "notifications/desktop_notifications.hpp"
#include "shell/app_log.hpp"
#include "shell/app_shell.hpp"
#include "shell/oauth_callbacks.hpp"
#include "shell/tray_assist_section.hpp"
#include "shell/tray_menu.hpp"
#include "shell/window_manager.hpp"
#include "startup/onboarding_wizard.hpp"
#include "sync/queue/action_queue.hpp"
#include "system/hotkey/palette_request.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

// Where a notification's answer takes the user: the application model's sections and views.
class ModelNotificationNavigation final : public NotificationNavigation {
  public:
    explicit ModelNotificationNavigation(AppDataModel& model) : model_(model) {}

    void showActivity(const Activity& activity) override {
        model_.navigate(ViewState::activity(activity));
    }
    void showThread(const MessageThread& thread) override {
        model_.navigate(ViewState::thread(thread));
    }
    void showToday() override { model_.setNavigationSection(NavigationSection::today); }
    void showScheduledMessages() override {
        model_.setNavigationSection(NavigationSection::workspace);
        model_.resetNavigation(ViewState::plain(ViewState::Kind::scheduledMessages));
    }
    void showAllMessages() override {
        model_.setNavigationSection(NavigationSection::workspace);
        model_.resetNavigation(ViewState::messageList(MessageFilter{}));
    }
    void setPendingReplyDraft(const PendingReplyDraft& draft) override {
        model_.setPendingReplyDraft(draft);
    }
    void showToast(const QString& text) override { model_.showToast(text); }

  private:
    AppDataModel& model_;
};

// The router's follow-ups: the model's toast, a new connection's channels synced at once, and
// the account's provider sign-in.
class ModelRouterFollowUps final : public RouterFollowUps {
  public:
    ModelRouterFollowUps(AppDataModel& model, const std::shared_ptr<ActionQueue>& actionQueue,
                         AccountManager& account)
        : model_(model), actionQueue_(actionQueue), account_(account) {}

    void requestSyncChannel(const QUuid& channelId, const QUuid& connectionId,
                            const QString& capability) override {
        if (const std::shared_ptr<ActionQueue> queue = actionQueue_) {
            (void)queue->requestSyncChannel(channelId, connectionId, capability, std::nullopt);
        } else {
            appLog("[CorvantaApp] No action queue to sync the new channel");
        }
    }
    void completeOAuthSignIn(const QString& provider, const QString& code, const QString& state,
                             OAuthBackend::Done done) override {
        QCoro::connect(account_.completeOAuth(provider, code, state), &account_,
                       [done = std::move(done)](const std::expected<void, AuthError>& completed) {
                           done(completed ? std::expected<void, QString>()
                                          : std::expected<void, QString>(
                                                std::unexpected(completed.error().description())));
                       });
    }
    void endOAuthSignIn(const QString& failure) override { account_.abandonOAuth(failure); }
    std::optional<QString> toastMessage() const override { return model_.toastMessage(); }
    void setToastMessage(const std::optional<QString>& text) override {
        model_.setToastMessage(text);
    }

  private:
    AppDataModel& model_;
    // The data area's slot: emptied at quit before this ends.
    const std::shared_ptr<ActionQueue>& actionQueue_;
    AccountManager& account_;
};

}  // namespace

AreaScope installAppModelArea(AppContext& ctx) {
    // ---- needs
    auto& dataArea = *ctx.dataArea;
    auto& data = dataArea.data;
    auto& openMessageList = ctx.accountServices->openMessageList;
    auto& assistDeck = ctx.accountServices->assistDeck;
    auto& assistActions = ctx.accountServices->assistActions;
    auto& masterKeys = ctx.accountArea->masterKeys;
    auto& account = ctx.accountArea->account;
    auto& engine = ctx.windowsArea->engine;
    auto& windows = ctx.windowsArea->windows;
    auto& trayArea = *ctx.trayArea;
    auto& tray = trayArea.tray;
    auto& target = ctx.routerArea->target;
    auto& scheduler = ctx.routerArea->scheduler;
    auto& notifications = *ctx.notifications;
    auto& shell = *ctx.shell;
    auto& aiServices = *ctx.aiServices;
    auto& actionQueue = dataArea.actionQueue;
    const auto wallClock = appWallClock;

    // The application model runs the start-up flow (startup_services_over.cpp): the pipeline,
    // the gates and the ready phase. Onboarding screens, sync, AI and the briefing join as their
    // services land.
    auto keysClient = std::make_shared<cloud::WrappedKeyClient>(account.api());
    EncryptionBootstrap encryptionBootstrap({keysClient, masterKeys, [](const SecretBytes& key) {
                                                 EncryptionService::shared().setMasterKey(key);
                                             }});
    AppModelEnvironment modelEnv;
    modelEnv.scheduler = &scheduler;
    modelEnv.channels = [&data] { return data.channels(); };
    modelEnv.log = [](const QString& line) { appLogText(line); };
    modelEnv.wallClock = wallClock;
    modelEnv.syncErrors = &SyncErrorCenter::shared();
    modelEnv.appVersion = QCoreApplication::applicationVersion();
    modelEnv.releaseNotesBaseUrl =
        QStringLiteral(CORVANTA_PRODUCT_SITE_URL) + QStringLiteral("/release-notes/");
    OnboardingWizardServices wizardServices;
    wizardServices.fetchAccountProfile = [&account] { return account.fetchAccountProfile(); };
    wizardServices.connections = [&data] { return data.connections(); };
    wizardServices.channels = [&data] { return data.channels(); };
    wizardServices.log = [](const QString& line) { appLogText(line); };
    OnboardingWizard onboardingWizard(std::move(wizardServices));
    // The account's local removal: the digest, then the reminders', snoozes' and every other
    // notification of the account.
    AccountCacheRegistry& caches = ctx.accountArea->caches;
    caches.set(AccountCacheRegistry::Step::dailyDigest, [&aiServices] {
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
    caches.set(AccountCacheRegistry::Step::reminderNotifications,
               removeWithPrefix(notification_scheme::kReminderPrefix));
    caches.set(AccountCacheRegistry::Step::snoozeNotifications,
               removeWithPrefix(notification_scheme::kSnoozePrefix));
    caches.set(AccountCacheRegistry::Step::allNotifications, removeWithPrefix(QString()));
    AppStartupServices startupServices(ctx, encryptionBootstrap, onboardingWizard);
    modelEnv.startup = &startupServices;

    shell.didFinishLaunching();
    tray.show();
    AppDataModel model(std::move(modelEnv));
    showCommandPaletteOnRequest(windows, model);
    // A new connection's channels, found after the connection itself, move onboarding on. An
    // activity written or read again reaches the routes that carry it, so the detail made
    // again, the Activity menu and its shortcut see the activity as it is now.
    QObject::connect(&data, &DataManager::published, &model,
                     [&model, &data](DataManager::Collection collection) {
                         if (collection == DataManager::Collection::channels) {
                             model.channelsChangedDuringOnboarding();
                         } else if (collection == DataManager::Collection::activities) {
                             model.refreshActivityRoutes(data.activities());
                         }
                     });
    // The tray's "Needs attention" rows open the main window on the Today view.
    TrayAssistSection trayAssist(
        {.deck = &assistDeck, .actions = &assistActions, .openToday = [&windows, &model] {
             windows.activateMainWindow();
             model.setNavigationSection(NavigationSection::today);
         }});
    tray.setAssistSection(&trayAssist);
    *openMessageList = [&model](const MessageFilter& f) {
        model.resetNavigation(ViewState::messageList(f));
    };
    const auto storeNavigationGone = qScopeGuard([openMessageList] { *openMessageList = {}; });
    // Connection links open the model's connections section while the model exists; the
    // callbacks' toasts are the model's, a new connection's channels sync at once.
    ModelRouterFollowUps routerFollowUps(model, actionQueue, account);
    target.attach(model, routerFollowUps);
    const auto modelGone = qScopeGuard([&target] { target.detach(); });
    // Answers to notifications and the tray's unread conversations navigate the model.
    ModelNotificationNavigation notificationNavigation(model);
    notifications.router().setNavigation(&notificationNavigation);
    const auto navigationGone =
        qScopeGuard([&notifications] { notifications.router().setNavigation(nullptr); });
    trayArea.attachOpenThread(
        [&model](const MessageThread& thread) { model.navigate(ViewState::thread(thread)); });
    const auto trayThreadGone = qScopeGuard([&trayArea] { trayArea.detachOpenThread(); });
    AppControllers::of(engine).set(AppControllers::AppModel, &model);
    // A damaged database's notice is the model's toast while the model exists.
    dataArea.attachNotices(model);
    const auto noticesGone = qScopeGuard([&dataArea] { dataArea.detachNotices(); });
    // The assist card tiles and the actions behind them, for the Today screen to place.
    AssistTiles assistTiles(&data, &model, &aiServices.ai(), &assistDeck, &assistActions);
    installAssistTiles(engine);
    AppControllers::of(engine).set(AppControllers::AssistTiles, &assistTiles.controller());

    // A start-up routine waiting to try the cloud again ends before the areas go, not after.
    ctx.beforeTeardown.append([&model] { model.stopStartupRetries(); });

    // ---- gives
    ctx.encryptionBootstrap = &encryptionBootstrap;
    ctx.model = &model;
    ctx.assistTiles = &assistTiles;
    co_await untilTeardown();
    // The registry outlives this area: its steps over the digest and the notifications go first.
    for (const auto step : {AccountCacheRegistry::Step::dailyDigest,
                            AccountCacheRegistry::Step::reminderNotifications,
                            AccountCacheRegistry::Step::snoozeNotifications,
                            AccountCacheRegistry::Step::allNotifications}) {
        caches.set(step, {});
    }
}

}  // namespace corvanta::desktop
