// The start-up screen: sign-in, the profile step and the onboarding screens.

#include "app/composition.hpp"
#include "app/install/services/account_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrlQuery>

#include "account/account_manager.hpp"
#include "appmodel/app_data_model.hpp"
#include "connections/connections_screen.hpp"
#include "data/data_manager.hpp"
#include "keys/encryption_bootstrap.hpp"
#include "onboarding/onboarding_screens.hpp"
#include "pairing/pairing_screens.hpp"
#include "shell/app_log.hpp"
#include "shell/configuration_service.hpp"
#include "shell/oauth_callbacks.hpp"
#include "signin/sign_in_screen.hpp"
#include "startup/startup_screen.hpp"
#include "ui/app_controllers.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

// A provider sign-in's page; its state is registered so that the callback is taken.
QCoro::Task<std::expected<QString, AuthError>> appStartProviderSignIn(AccountManager* account,
                                                                      OAuthFlowRegistry* flows,
                                                                      QString slug) {
    QCoro::Task<std::expected<QString, AuthError>> starting =
        account->startOAuth(std::move(slug), std::nullopt);
    std::expected<QString, AuthError> page = co_await std::move(starting);
    if (page) {
        const QString state =
            QUrlQuery(QUrl(*page)).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (!state.isEmpty()) {
            flows->begin(OAuthFlowRegistry::Flow::signIn, state);
        }
    }
    co_return page;
}

}  // namespace

AreaScope installSignInArea(AppContext& ctx) {
    // ---- needs
    auto& configuration = ctx.session->configuration;
    auto& data = ctx.dataArea->data;
    auto& account = ctx.accountArea->account;
    auto& engine = ctx.windowsArea->engine;
    auto& encryptionBootstrap = *ctx.encryptionBootstrap;
    auto& model = *ctx.model;
    auto& flows = ctx.routerArea->oauthFlows;

    StartupScreenController startupScreen(
        model,
        [&encryptionBootstrap](QString code) -> QCoro::Task<std::expected<void, QString>> {
            QCoro::Task<EncryptionBootstrapResult<void>> unlocking =
                encryptionBootstrap.unlock(std::move(code));
            const EncryptionBootstrapResult<void> unlocked = co_await std::move(unlocking);
            if (!unlocked) {
                co_return std::unexpected(unlocked.error().description());
            }
            co_return std::expected<void, QString>();
        },
        [&model] { return model.onReady(); }, [](const QString& line) { appLogText(line); });
    // The unlock screen's pairing with another device: the key it receives is stored, and the
    // encryption check that follows finds it and goes on with the start-up.
    NewDevicePairingController unlockPairing(appPairingScreenServices(ctx),
                                             [&startupScreen] { startupScreen.retryEncryption(); });
    startupScreen.setPairing(&unlockPairing);
    SignInServices signInServices;
    signInServices.checkEmail = [&account](QString email) {
        return account.connect(std::move(email));
    };
    signInServices.signIn = [&account](QString email, QString password) {
        return account.connect(std::move(email), std::move(password));
    };
    signInServices.verifyTwoFactor = [&account](QString challenge, QString code) {
        return account.verifyTwoFactor(std::move(challenge), std::move(code));
    };
    signInServices.pendingTwoFactorChallenge = [&account] {
        return account.pendingTwoFactorChallenge();
    };
    signInServices.deviceRegistrationBlockMessage = [&account] {
        return account.deviceRegistrationBlockMessage();
    };
    signInServices.log = [](const QString& line) { appLogText(line); };
    signInServices.openUrl = [](const QUrl& address) { UrlOpener::shared().open(address); };
    signInServices.webPanelBaseUrl =
        configuration.environment() == QLatin1String(ConfigurationService::Environment::localhost)
            ? QStringLiteral(CORVANTA_DEV_WEB_PANEL_URL)
            : QStringLiteral(CORVANTA_WEB_PANEL_URL);
    signInServices.authenticationSources = [&model] { return model.authenticationSources(); };
    signInServices.startOAuth = [&account, &flows](QString slug) {
        return appStartProviderSignIn(&account, &flows, std::move(slug));
    };
    SignInController signIn(std::move(signInServices));
    QObject::connect(&model, &AppDataModel::authenticationSourcesChanged, &signIn,
                     [&signIn] { signIn.authenticationSourcesChanged(); });
    QObject::connect(&account, &AccountManager::sessionChanged, &signIn,
                     &SignInController::accountStateChanged);
    QObject::connect(&account, &AccountManager::oauthSignInFailed, &signIn,
                     &SignInController::providerSignInFailed);
    startupScreen.setSignIn(&signIn);
    SetupProfileServices profileServices;
    profileServices.accountNames = [&model] {
        const std::optional<Account>& signedIn = model.account();
        return signedIn ? std::pair(signedIn->firstName, signedIn->lastName)
                        : std::pair<std::optional<QString>, std::optional<QString>>();
    };
    profileServices.updateAccount =
        [&account](QString firstName,
                   QString lastName) -> QCoro::Task<std::expected<void, QString>> {
        QCoro::Task<std::expected<std::optional<Account>, AuthError>> updating =
            account.updateAccount(std::nullopt, std::move(firstName), std::move(lastName));
        const std::expected<std::optional<Account>, AuthError> updated =
            co_await std::move(updating);
        if (!updated) {
            co_return std::unexpected(updated.error().description());
        }
        co_return std::expected<void, QString>();
    };
    profileServices.refreshAccount = [&model] { return model.refreshAccount(); };
    startupScreen.setProfileServices(std::move(profileServices));
    // The channel picker and the welcome of the first run, shown by the start-up screen.
    installOnboardingScreens(engine);
    PickChannelsServices pickChannelsServices;
    pickChannelsServices.dataManager = &data;
    pickChannelsServices.api = account.api();
    WelcomeServices welcomeServices;
    welcomeServices.messageCount = [&data] { return data.queryMessageCount(); };
    welcomeServices.connections = [&data] { return data.connections(std::nullopt, {}); };
    OnboardingScreens onboardingScreens(
        std::move(pickChannelsServices), std::move(welcomeServices),
        {[&startupScreen] { startupScreen.pickChannelsCompleted(); },
         [&startupScreen] { startupScreen.pickChannelsSkipped(); },
         [&startupScreen] { startupScreen.welcomeCompleted(); }});
    // The provider step: the catalogue with "Skip for Now"; a new connection moves on.
    ConnectionsScreenMaker onboardingConnections(
        [services = appConnectionsScreenServices(ctx)] { return services; });
    onboardingScreens.setAddConnection([&onboardingConnections, &startupScreen](QObject* owner) {
        return onboardingConnections.make(
            ConnectionManagerMode::addConnection,
            [&startupScreen] { startupScreen.connectionManagerDismissed(); },
            [&startupScreen] { startupScreen.connectionAdded(); }, owner);
    });
    AppControllers::of(engine).set(AppControllers::OnboardingScreens, &onboardingScreens);
    // Last: the splash window loads the start-up screen as soon as this is set, handing it the
    // onboarding screens as they are then.
    AppControllers::of(engine).set(AppControllers::StartupController, &startupScreen);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
