#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "account/account_manager.hpp"
#include "account/auth_error.hpp"
#include "models/catalogue.hpp"

class QSettings;

namespace corvanta::desktop {

// What the sign-in screen asks of the account side.
class SignInAccount {
  public:
    virtual ~SignInAccount() = default;
    [[nodiscard]] virtual QCoro::Task<std::expected<ConnectResponse, AuthError>> checkEmail(
        QString email) = 0;
    [[nodiscard]] virtual QCoro::Task<std::expected<ConnectResponse, AuthError>> signIn(
        QString email, QString password) = 0;
    [[nodiscard]] virtual QCoro::Task<std::expected<void, AuthError>> verifyTwoFactor(
        QString challenge, QString code) = 0;
    // The account manager's observable texts; the screen reacts to their changes only.
    [[nodiscard]] virtual std::optional<QString> pendingTwoFactorChallenge() = 0;
    [[nodiscard]] virtual std::optional<QString> deviceRegistrationBlockMessage() = 0;
    // The provider's authorization page for a slug (the account manager keeps the proof key).
    [[nodiscard]] virtual QCoro::Task<std::expected<QString, AuthError>> startOAuth(
        QString slug) = 0;
    // The sources offered for sign-in, in the application model's order.
    [[nodiscard]] virtual QList<Source> authenticationSources() = 0;
};

// What the sign-in screen needs around the account side.
struct SignInServices {
    std::function<void(const QString&)> log;
    // Opens a web address in the browser (through the one URL opener).
    std::function<void(const QUrl&)> openUrl;
    // The web panel the password reset goes to.
    QString webPanelBaseUrl;
    // Where "onboardingSignInOrigin" is written; the default settings when null.
    QSettings* settings = nullptr;
};

// The controller of the sign-in screen: the address first; the cloud's answer picks the next
// step (password of an existing account, a new password, a two-step code). Answers apply to
// whatever step shows when they arrive.
class SignInController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's sign-in area makes it")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY stateChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY stateChanged)
    Q_PROPERTY(QString twoFactorCode READ twoFactorCode WRITE setTwoFactorCode NOTIFY stateChanged)
    Q_PROPERTY(QString currentStep READ currentStep NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isCheckingEmail READ isCheckingEmail NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // The provider section: the first row, the rest behind "More sign-in options", each entry
    // { id, name, slug, logo }.
    Q_PROPERTY(QVariantList primaryProviders READ primaryProviders NOTIFY providersChanged)
    Q_PROPERTY(QVariantList secondaryProviders READ secondaryProviders NOTIFY providersChanged)
    Q_PROPERTY(bool oauthInFlight READ oauthInFlight NOTIFY stateChanged)
    Q_PROPERTY(bool showMoreOptions READ showMoreOptions NOTIFY stateChanged)

  public:
    enum class Step { connect, login, registerAccount, twoFactor };

    SignInController(SignInAccount& account, SignInServices services, QObject* parent = nullptr);

    [[nodiscard]] QString email() const { return email_; }
    void setEmail(const QString& text);
    [[nodiscard]] QString password() const { return password_; }
    void setPassword(const QString& text);
    [[nodiscard]] QString twoFactorCode() const { return twoFactorCode_; }
    void setTwoFactorCode(const QString& text);
    // The step's raw value: "connect", "login", "register" or "twoFactor".
    [[nodiscard]] QString currentStep() const;
    [[nodiscard]] Step step() const { return step_; }
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool isCheckingEmail() const { return isCheckingEmail_; }
    [[nodiscard]] QString errorMessage() const { return errorMessage_.value_or(QString()); }
    [[nodiscard]] QString twoFactorChallenge() const { return twoFactorChallenge_; }
    [[nodiscard]] QVariantList primaryProviders() const;
    [[nodiscard]] QVariantList secondaryProviders() const;
    [[nodiscard]] bool oauthInFlight() const { return oauthInFlight_; }
    [[nodiscard]] bool showMoreOptions() const { return showMoreOptions_; }

    // The screen came into view: empty form, the block message if any, the address step.
    Q_INVOKABLE void resetForm();
    Q_INVOKABLE void submitEmail();
    Q_INVOKABLE void submitPassword();
    Q_INVOKABLE void submitTwoFactorCode();
    // Return in a field: the submit, unless that step's request is still running.
    Q_INVOKABLE void returnInEmail();
    Q_INVOKABLE void returnInPassword();
    Q_INVOKABLE void returnInTwoFactorCode();
    // A key in the address field while its check runs: Backspace and printable text edit the
    // password typed ahead (shown once the password step opens), never the address. False for
    // the keys it leaves alone, and for every key when no check runs.
    Q_INVOKABLE bool keyWhileChecking(int key, const QString& text);
    Q_INVOKABLE void changeEmail();
    Q_INVOKABLE void openPasswordReset();
    // A provider button: the provider's page in the browser. Ignored while a start runs and
    // after a successful one, until the screen next comes into view.
    Q_INVOKABLE void startProviderSignIn(const QString& slug);
    Q_INVOKABLE void toggleMoreOptions();

    // The application model's sign-in sources changed.
    void authenticationSourcesChanged() { emit providersChanged(); }

    // The account manager's state changed: a new challenge opens the code step, a new block
    // message replaces the error.
    void accountStateChanged();
    // The provider sign-in came back without signing in: its failure shows and the provider
    // buttons can be pressed again.
    void providerSignInFailed(const QString& description);

  signals:
    void stateChanged();
    void providersChanged();
    // Keyboard focus to the e-mail or the password field.
    void focusEmail();
    void focusPassword();
    // A provider sign-in failed: its message, under the buttons, should be brought into view.
    void providerFailed();

  private:
    QCoro::Task<> runEmailCheck(QString email);
    QCoro::Task<> runSignIn(QString email, QString password);
    QCoro::Task<> runVerify(QString challenge, QString code);
    QCoro::Task<> runProviderSignIn(QString slug);
    void log(const QString& line) const;

    SignInAccount& account_;
    SignInServices services_;
    QString email_;
    QString password_;
    QString twoFactorCode_;
    QString twoFactorChallenge_;
    Step step_ = Step::connect;
    bool isLoading_ = false;
    bool isCheckingEmail_ = false;
    bool oauthInFlight_ = false;
    bool showMoreOptions_ = false;
    std::optional<QString> errorMessage_;
    std::optional<QString> seenChallenge_;
    std::optional<QString> seenBlockMessage_;
};

// The step a cloud action names, by exact comparison with the raw values.
[[nodiscard]] std::optional<SignInController::Step> signInStepFromAction(const QString& action);

}  // namespace corvanta::desktop
