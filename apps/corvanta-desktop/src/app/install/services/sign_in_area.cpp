// The sign-in area: the start-up screen over the application model, with sign-in, the profile
// step, the unlock screen's pairing and the onboarding screens.

#include "app/install/services/sign_in_area.hpp"

#include "app/install/services/account_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/router_area.hpp"
#include "app/install/services/session_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>
#include <QUrlQuery>

#include "account/account_manager.hpp"
#include "appmodel/app_data_model.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "keys/encryption_bootstrap.hpp"
#include "log/app_log.hpp"
#include "shell/configuration_service.hpp"
#include "shell/oauth_callbacks.hpp"
#include "ui/app_controllers.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

// A provider sign-in's page; its state is registered so that the callback is taken.
QCoro::Task<std::expected<QString, AuthError>> appStartProviderSignIn(AccountManager* account,
                                                                      OAuthFlowRegistry* flows,
                                                                      QString slug) {
    // The slug is taken by value and the other two as pointers, because the coroutine goes on
    // after its caller's statement has ended. The account manager and the flow registry must live
    // until the task finishes.
    QCoro::Task<std::expected<QString, AuthError>> starting =
        account->startOAuth(std::move(slug), std::nullopt);
    std::expected<QString, AuthError> page = co_await std::move(starting);
    if (page) {
        // The state is read out of the page's own address. It is fully decoded, so state=a%2Bb is
        // registered as "a+b", the plain value and not its escaped form.
        const QString state =
            QUrlQuery(QUrl(*page)).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        // A page without a state is still returned, but no flow is begun for it. Registration
        // comes before the page reaches the caller, so the flow is known before anyone can open
        // the page.
        if (!state.isEmpty()) {
            flows->begin(OAuthFlowRegistry::Flow::signIn, state);
        }
    }
    // An error from startOAuth passes through unchanged, and nothing has been registered in that
    // case.
    co_return page;
}

SignInServices appSignInServices(ConfigurationService& configuration) {
    SignInServices signInServices;
    signInServices.log = [](const QString& line) { appLogText(line); };
    signInServices.openUrl = [](const QUrl& address) { UrlOpener::shared().open(address); };
    // Only the localhost environment gets the development panel; every other environment gets the
    // release one. The choice is made once, when the services are built, and does not follow a
    // later change of environment.
    signInServices.webPanelBaseUrl =
        configuration.environment() == QLatin1String(ConfigurationService::Environment::localhost)
            ? QStringLiteral(CORVANTA_DEV_WEB_PANEL_URL)
            : QStringLiteral(CORVANTA_WEB_PANEL_URL);
    return signInServices;
}

// The channel rows are shared, so these services keep them alive, while the data manager is a
// plain pointer that must outlive the screens.
PickChannelsServices appPickChannelsServices(DataManager& data,
                                             std::shared_ptr<ChannelRows> channels,
                                             AccountManager& account) {
    PickChannelsServices pickChannelsServices;
    pickChannelsServices.dataManager = &data;
    pickChannelsServices.channels = std::move(channels);
    pickChannelsServices.api = account.api();
    return pickChannelsServices;
}

WelcomeServices appWelcomeServices(DataManager& data, std::shared_ptr<MessageRows> messages) {
    WelcomeServices welcomeServices;
    // The closure holds a share of the message rows and queries them on each call, so the count is
    // current whenever it is asked for. The connections closure below holds the data manager by
    // reference only.
    welcomeServices.messageCount = [messages = std::move(messages)] {
        return messages->queryMessageCount();
    };
    welcomeServices.connections = [&data] { return data.connections(std::nullopt, {}); };
    return welcomeServices;
}

}  // namespace

// The same connect call as signIn, but without a password.
QCoro::Task<std::expected<ConnectResponse, AuthError>> SignInAppAccount::checkEmail(QString email) {
    return account_.connect(std::move(email));
}

QCoro::Task<std::expected<ConnectResponse, AuthError>> SignInAppAccount::signIn(QString email,
                                                                                QString password) {
    return account_.connect(std::move(email), std::move(password));
}

QCoro::Task<std::expected<void, AuthError>> SignInAppAccount::verifyTwoFactor(QString challenge,
                                                                              QString code) {
    return account_.verifyTwoFactor(std::move(challenge), std::move(code));
}

std::optional<QString> SignInAppAccount::pendingTwoFactorChallenge() {
    return account_.pendingTwoFactorChallenge();
}

std::optional<QString> SignInAppAccount::deviceRegistrationBlockMessage() {
    return account_.deviceRegistrationBlockMessage();
}

// Goes through the helper above and not straight to the account, because the callback is taken
// only for a flow whose state has been registered.
QCoro::Task<std::expected<QString, AuthError>> SignInAppAccount::startOAuth(QString slug) {
    return appStartProviderSignIn(&account_, &flows_, std::move(slug));
}

QList<Source> SignInAppAccount::authenticationSources() {
    return model_.authenticationSources();
}

// Reads the model's account, not the account manager. With nobody signed in both names are
// nullopt; otherwise the pair holds copies, so it stays valid when the account changes.
std::pair<std::optional<QString>, std::optional<QString>> ProfileAppAccount::names() {
    const std::optional<Account>& signedIn = model_.account();
    return signedIn ? std::pair(signedIn->firstName, signedIn->lastName)
                    : std::pair<std::optional<QString>, std::optional<QString>>();
}

QCoro::Task<std::expected<void, QString>> ProfileAppAccount::updateNames(QString firstName,
                                                                         QString lastName) {
    QCoro::Task<std::expected<std::optional<Account>, AuthError>> updating =
        account_.updateAccount(std::nullopt, std::move(firstName), std::move(lastName));
    const std::expected<std::optional<Account>, AuthError> updated = co_await std::move(updating);
    // The screen wants a text for its error, so the AuthError is reduced to its description. On
    // success the account that came back is dropped: names() reads the model, which refresh()
    // brings up to date.
    if (!updated) {
        co_return std::unexpected(updated.error().description());
    }
    co_return std::expected<void, QString>();
}

QCoro::Task<> ProfileAppAccount::refresh() {
    return model_.refreshAccount();
}

// The two account adapters put the account manager, the model and the OAuth flows behind the small
// interfaces that the controllers use. Apart from the moved-in pairing and connection services,
// most of what is passed here is held by reference, so the other areas, the bootstrap and the
// model must outlive this one.
SignInArea::SignInArea(SessionArea& session, DataArea& dataArea, AccountArea& accountArea,
                       WindowsArea& windowsArea, RouterArea& routerArea,
                       EncryptionBootstrap& encryptionBootstrap, AppDataModel& model,
                       PairingScreenServices pairing,
                       std::unique_ptr<ConnectionsAppServices> connections)
    : profileAccount_(accountArea.account, model),
      startupScreen_(
          model,
          [&encryptionBootstrap](QString code) -> QCoro::Task<std::expected<void, QString>> {
              // The captured reference is used only before the co_await. A capture lives in the
              // closure object and not in the coroutine's frame, so reading it after the
              // suspension would require the closure to be still alive; the code parameter, by
              // contrast, belongs to the frame.
              QCoro::Task<EncryptionBootstrapResult<void>> unlocking =
                  encryptionBootstrap.unlock(std::move(code));
              const EncryptionBootstrapResult<void> unlocked = co_await std::move(unlocking);
              // A failed unlock becomes its description, which the start-up screen receives as the
              // error; success carries no value.
              if (!unlocked) {
                  co_return std::unexpected(unlocked.error().description());
              }
              co_return std::expected<void, QString>();
          },
          [&model] { return model.onReady(); }, [](const QString& line) { appLogText(line); }),
      unlockPairing_(std::move(pairing), [this] { startupScreen_.retryEncryption(); }),
      signInAccount_(accountArea.account, routerArea.oauthFlows, model),
      signIn_(signInAccount_, appSignInServices(session.configuration)),
      onboardingEndings_(startupScreen_),
      onboardingScreens_(
          appPickChannelsServices(dataArea.data, dataArea.channelRows, accountArea.account),
          appWelcomeServices(dataArea.data, dataArea.messageRows), &onboardingEndings_),
      connections_(std::move(connections)),
      onboardingConnections_([this] { return connections_->services(); }) {
    auto& account = accountArea.account;
    auto& engine = windowsArea.engine;
    // The link runs both ways: the screen gets the pairing here, and the pairing's callback, given
    // at its construction, makes the screen retry the encryption. Both are members, so neither
    // outlives the area.
    startupScreen_.setPairing(&unlockPairing_);
    // The sign-in controller keeps no watch of its own here: this and the next two connections
    // tell it of new authentication sources, a changed session and a failed provider sign-in. It
    // is the receiver in all three, so they end when it is destroyed.
    QObject::connect(&model, &AppDataModel::authenticationSourcesChanged, &signIn_,
                     [this] { signIn_.authenticationSourcesChanged(); });
    QObject::connect(&account, &AccountManager::sessionChanged, &signIn_,
                     &SignInController::accountStateChanged);
    QObject::connect(&account, &AccountManager::oauthSignInFailed, &signIn_,
                     &SignInController::providerSignInFailed);
    // Sign-in and the profile account are attached before the screen is handed to the engine at
    // the end, since QML may use it from that moment on.
    startupScreen_.setSignIn(&signIn_);
    startupScreen_.setProfileAccount(profileAccount_);
    installOnboardingScreens(engine);
    // Builds a new connection manager on each call, for the owner passed in. Its two endings
    // differ: dismissal reports connectionManagerDismissed to the start-up screen, and a finished
    // connection reports connectionAdded. The services are fetched from connections_ through the
    // closure given at construction.
    onboardingScreens_.setAddConnection([this](QObject* owner) {
        return onboardingConnections_.make(
            ConnectionManagerMode::addConnection,
            [this] { startupScreen_.connectionManagerDismissed(); },
            [this] { startupScreen_.connectionAdded(); }, owner);
    });
    AppControllers::of(engine).set(onboardingScreens_);
    // Last: the splash window loads the start-up screen as soon as this is set, handing it the
    // onboarding screens as they are then.
    AppControllers::of(engine).set(startupScreen_);
}

SignInArea::~SignInArea() = default;

}  // namespace corvanta::desktop
