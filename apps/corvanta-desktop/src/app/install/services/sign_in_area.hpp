#pragma once

// The start-up screen: sign-in, the profile step and the onboarding screens.

#include <memory>

#include "app/install/screens/connections_area.hpp"
#include "connections/screen/connections_screen.hpp"
#include "onboarding/onboarding_screens.hpp"
#include "pairing/pairing_screens.hpp"
#include "signin/sign_in_screen.hpp"
#include "startup/startup_screen.hpp"

namespace corvanta::desktop {

class AccountArea;
class AccountManager;
class AppDataModel;
class OAuthFlowRegistry;
class DataArea;
class EncryptionBootstrap;
class RouterArea;
class SessionArea;
class WindowsArea;

// The sign-in screen's account side: the account manager, the OAuth flows it registers and
// the application model's sources.
class SignInAppAccount final : public SignInAccount {
  public:
    SignInAppAccount(AccountManager& account, OAuthFlowRegistry& flows, AppDataModel& model)
        : account_(account), flows_(flows), model_(model) {}

    QCoro::Task<std::expected<ConnectResponse, AuthError>> checkEmail(QString email) override;
    QCoro::Task<std::expected<ConnectResponse, AuthError>> signIn(QString email,
                                                                  QString password) override;
    QCoro::Task<std::expected<void, AuthError>> verifyTwoFactor(QString challenge,
                                                                QString code) override;
    std::optional<QString> pendingTwoFactorChallenge() override;
    std::optional<QString> deviceRegistrationBlockMessage() override;
    QCoro::Task<std::expected<QString, AuthError>> startOAuth(QString slug) override;
    QList<Source> authenticationSources() override;

  private:
    AccountManager& account_;
    OAuthFlowRegistry& flows_;
    AppDataModel& model_;
};

// The profile step's account: the names the application model holds, their update through the
// account manager and the model's reload.
class ProfileAppAccount final : public ProfileAccount {
  public:
    ProfileAppAccount(AccountManager& account, AppDataModel& model)
        : account_(account), model_(model) {}

    std::pair<std::optional<QString>, std::optional<QString>> names() override;
    QCoro::Task<std::expected<void, QString>> updateNames(QString firstName,
                                                          QString lastName) override;
    QCoro::Task<> refresh() override;

  private:
    AccountManager& account_;
    AppDataModel& model_;
};

// The first-run screens' endings: the start-up screen goes on (or ends onboarding).
class StartupOnboardingEndings final : public OnboardingStepEndings {
  public:
    explicit StartupOnboardingEndings(StartupScreenController& startup) : startup_(startup) {}

    void pickChannelsCompleted() override { startup_.pickChannelsCompleted(); }
    void pickChannelsSkipped() override { startup_.pickChannelsSkipped(); }
    void welcomeCompleted() override { startup_.welcomeCompleted(); }

  private:
    StartupScreenController& startup_;
};

class SignInArea {
  public:
    // `pairing` is what the unlock screen's pairing is given, `connections` what the provider
    // step's connections screens are.
    SignInArea(SessionArea& session, DataArea& dataArea, AccountArea& accountArea,
               WindowsArea& windowsArea, RouterArea& routerArea,
               EncryptionBootstrap& encryptionBootstrap, AppDataModel& model,
               PairingScreenServices pairing, std::unique_ptr<ConnectionsAppServices> connections);
    ~SignInArea();
    SignInArea(const SignInArea&) = delete;
    SignInArea& operator=(const SignInArea&) = delete;

  private:
    // Before the start-up screen, whose profile form reaches it.
    ProfileAppAccount profileAccount_;
    StartupScreenController startupScreen_;
    // The unlock screen's pairing with another device: the key it receives is stored, and the
    // encryption check that follows finds it and goes on with the start-up.
    NewDevicePairingController unlockPairing_;
    SignInAppAccount signInAccount_;
    SignInController signIn_;
    StartupOnboardingEndings onboardingEndings_;
    // The channel picker and the welcome of the first run, shown by the start-up screen.
    OnboardingScreens onboardingScreens_;
    // The provider step: the catalogue with "Skip for Now"; a new connection moves on.
    std::unique_ptr<ConnectionsAppServices> connections_;
    ConnectionsScreenMaker onboardingConnections_;
};

}  // namespace corvanta::desktop
