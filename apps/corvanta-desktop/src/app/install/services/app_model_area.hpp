#pragma once

// The application model and its start-up flow (StartupServices, implemented in
// startup_services_over.cpp), the tray's assist rows and the assist tiles.

#include <memory>

#include "app/install/services/account_services_area.hpp"
#include "app/root_router_target.hpp"
#include "app/startup_steps.hpp"
#include "appmodel/app_data_model.hpp"
#include "assist/tiles/assist_tiles_over.hpp"
#include "keys/encryption_bootstrap.hpp"
#include "notifications/response_router.hpp"
#include "shell/tray_assist_section.hpp"
#include "startup/onboarding_wizard.hpp"

namespace corvanta::desktop {

class AccountArea;
class AccountCacheRegistry;
class AccountManager;
class ActionQueue;
class AiAppServices;
class AppFocusSessionController;
class AppShell;
class DataArea;
class DataManager;
class DesktopNotifications;
class RouterArea;
class SessionArea;
class SyncArea;
class TrayArea;
class WindowsArea;

// Where a notification's answer takes the user: the application model's sections and views.
class ModelNotificationNavigation final : public NotificationNavigation {
  public:
    explicit ModelNotificationNavigation(AppDataModel& model) : model_(model) {}

    void showActivity(const Activity& activity) override;
    void showThread(const MessageThread& thread) override;
    void showToday() override;
    void showScheduledMessages() override;
    void showAllMessages() override;
    void setPendingReplyDraft(const PendingReplyDraft& draft) override;
    void showToast(const QString& text) override;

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
                            const QString& capability) override;
    void completeOAuthSignIn(const QString& provider, const QString& code, const QString& state,
                             OAuthBackend::Done done) override;
    void endOAuthSignIn(const QString& failure) override;
    std::optional<QString> toastMessage() const override;
    void setToastMessage(const std::optional<QString>& text) override;

  private:
    AppDataModel& model_;
    // The data area's slot: emptied at quit before this ends.
    const std::shared_ptr<ActionQueue>& actionQueue_;
    AccountManager& account_;
};

// A saved view or a palette command opens its message list as the model's navigation root.
class ModelMessageListOpener final : public MessageListOpener {
  public:
    explicit ModelMessageListOpener(AppDataModel& model) : model_(model) {}

    void openMessageList(const MessageFilter& filter) override;

  private:
    AppDataModel& model_;
};

// The onboarding wizard's reads: the account manager's profile fetch and the data manager's
// lists.
class AppOnboardingAccountState final : public OnboardingAccountState {
  public:
    AppOnboardingAccountState(DataManager& data, AccountManager& account)
        : data_(data), account_(account) {}

    QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>> fetchAccountProfile()
        override;
    QList<Connection> connections() override;
    QList<Channel> channels() override;

  private:
    DataManager& data_;
    AccountManager& account_;
};

class AppModelArea {
  public:
    AppModelArea(SessionArea& session, DataArea& dataArea, AccountServicesArea& accountServices,
                 AccountArea& accountArea, SyncArea& syncArea, WindowsArea& windowsArea,
                 TrayArea& trayArea, RouterArea& routerArea, DesktopNotifications& notifications,
                 AppFocusSessionController& focusSessions, AppShell& shell,
                 AiAppServices& aiServices);
    ~AppModelArea();
    AppModelArea(const AppModelArea&) = delete;
    AppModelArea& operator=(const AppModelArea&) = delete;

    // A start-up routine waiting to try the cloud again ends before the areas go, not after;
    // one that resumes once quitting has begun ends there.
    void stopWork();

  private:
    DataArea& dataArea_;
    AccountServicesArea& accountServices_;
    AccountCacheRegistry& caches_;
    TrayArea& trayArea_;
    RootRouterTarget& target_;
    DesktopNotifications& notifications_;

  public:
    EncryptionBootstrap encryptionBootstrap;

  private:
    AppOnboardingAccountState onboardingAccount_;
    OnboardingWizard onboardingWizard_;
    AppStartupServices startupServices_;

  public:
    // The model runs the start-up flow: the pipeline, the gates and the ready phase.
    AppDataModel model;

  private:
    // The tray's "Needs attention" rows.
    TrayAssistSection trayAssist_;
    ModelMessageListOpener messageListOpener_;
    ModelRouterFollowUps routerFollowUps_;
    ModelNotificationNavigation notificationNavigation_;

  public:
    // The assist card tiles and the actions behind them, for the Today screen to place.
    AssistTiles assistTiles;
};

}  // namespace corvanta::desktop
