/*
 * Runs the sign-in form as a state machine that QML reads through properties. A submit sets its
 * busy flag, clears the error, emits stateChanged and starts a coroutine, which awaits the account
 * call, then writes back the step, error and flag and emits again. The return handlers and
 * startProviderSignIn hold back a second request by those flags; submitEmail, submitPassword and
 * submitTwoFactorCode leave that check to their caller. Changes on the account side come in
 * through accountStateChanged and providerSignInFailed, whatever step is showing.
 */
#include "signin/sign_in_screen.hpp"

#include <QPointer>
#include <QSettings>

#include "signin/sign_in_providers.hpp"

namespace corvanta::desktop {

namespace {

// For answers that cannot follow an email check; the password step shows kSignInFailed for answers
// that do not fit it.
const QString kSignInUnexpected = QStringLiteral("Unexpected response from server");
const QString kSignInFailed = QStringLiteral("Authentication failed");

}  // namespace

// The names pair with those currentStep returns, so both must change together. Case counts:
// "login" gives the login step, "Login" gives nullopt, which runEmailCheck reports as an
// unexpected answer.
std::optional<SignInController::Step> signInStepFromAction(const QString& action) {
    using S = SignInController::Step;
    if (action == QLatin1String("connect")) {
        return S::connect;
    }
    if (action == QLatin1String("login")) {
        return S::login;
    }
    if (action == QLatin1String("register")) {
        return S::registerAccount;
    }
    if (action == QLatin1String("twoFactor")) {
        return S::twoFactor;
    }
    return std::nullopt;
}

// The texts present now count as already seen, so accountStateChanged reacts to later changes
// alone; a block message that exists already shows through resetForm. The account is held by
// reference and must outlive the controller.
SignInController::SignInController(SignInAccount& account, SignInServices services, QObject* parent)
    : QObject(parent),
      account_(account),
      services_(std::move(services)),
      seenChallenge_(account_.pendingTwoFactorChallenge()),
      seenBlockMessage_(account_.deviceRegistrationBlockMessage()) {}

void SignInController::setEmail(const QString& text) {
    // The address is fixed from its submit on: while it is checked and on the steps after it,
    // an edit (a key that reached the hidden field) is undone, so that the address shown and
    // the one the password goes with stay the checked one.
    if (isCheckingEmail_ || step_ != Step::connect) {
        // Emitted although email_ is unchanged, so that a bound field reads the checked address
        // again.
        if (email_ != text) {
            emit stateChanged();
        }
        return;
    }
    if (email_ != text) {
        email_ = text;
        emit stateChanged();
    }
}

void SignInController::setPassword(const QString& text) {
    if (password_ != text) {
        password_ = text;
        emit stateChanged();
    }
}

void SignInController::setTwoFactorCode(const QString& text) {
    if (twoFactorCode_ != text) {
        twoFactorCode_ = text;
        emit stateChanged();
    }
}

// There is no default case, so a compiler can warn when Step grows; until it has its own case, a
// new value would read as "twoFactor".
QString SignInController::currentStep() const {
    switch (step_) {
        case Step::connect:
            return QStringLiteral("connect");
        case Step::login:
            return QStringLiteral("login");
        case Step::registerAccount:
            return QStringLiteral("register");
        case Step::twoFactor:
            break;
    }
    return QStringLiteral("twoFactor");
}

// The callback is optional, and calling an empty std::function would throw.
void SignInController::log(const QString& line) const {
    if (services_.log) {
        services_.log(line);
    }
}

// A request still running is not cancelled: its answer applies to the fresh form. The signal for
// the new state goes out before focusEmail, so the address step is current when focus is
// requested.
void SignInController::resetForm() {
    email_.clear();
    password_.clear();
    errorMessage_ = account_.deviceRegistrationBlockMessage();
    step_ = Step::connect;
    isLoading_ = false;
    isCheckingEmail_ = false;
    oauthInFlight_ = false;
    showMoreOptions_ = false;
    emit stateChanged();
    emit focusEmail();
}

namespace {

// The "logo" key is left out when a source has none, so a reader must allow for its absence.
QVariantList providerEntries(const QList<Source>& sources) {
    QVariantList out;
    for (const Source& source : sources) {
        QVariantMap entry{{QStringLiteral("id"), source.id.toString(QUuid::WithoutBraces)},
                          {QStringLiteral("name"), source.name},
                          {QStringLiteral("slug"), source.slug}};
        if (source.logo) {
            entry.insert(QStringLiteral("logo"),
                         QVariantMap{{QStringLiteral("format"), source.logo->format},
                                     {QStringLiteral("content"), source.logo->content}});
        }
        out.append(entry);
    }
    return out;
}

}  // namespace

// Worked out again on each read and not cached; QML learns of new sources through
// providersChanged.
QVariantList SignInController::primaryProviders() const {
    return providerEntries(signInProviders(account_.authenticationSources()).primary);
}

QVariantList SignInController::secondaryProviders() const {
    return providerEntries(signInProviders(account_.authenticationSources()).secondary);
}

void SignInController::toggleMoreOptions() {
    showMoreOptions_ = !showMoreOptions_;
    emit stateChanged();
}

// The flag is set before the coroutine starts, because a QCoro task runs at once up to its first
// suspension. Dropping the task object does not stop it.
void SignInController::startProviderSignIn(const QString& slug) {
    if (oauthInFlight_) {
        return;
    }
    oauthInFlight_ = true;
    errorMessage_.reset();
    emit stateChanged();
    auto task = runProviderSignIn(slug);
    Q_UNUSED(task);
}

// The slug is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle after the first suspension.
QCoro::Task<> SignInController::runProviderSignIn(QString slug) {
    QPointer<SignInController> self(this);
    QCoro::Task<std::expected<QString, AuthError>> starting = account_.startOAuth(slug);
    const std::expected<QString, AuthError> page = co_await std::move(starting);
    // The controller may be destroyed during the wait. The QPointer is then null, and no member
    // may be touched.
    if (!self) {
        co_return;
    }
    if (!page) {
        providerSignInFailed(page.error().description());
        co_return;
    }
    // The buttons stay disabled after a start until the screen next comes into view.
    const QUrl address(*page, QUrl::StrictMode);
    if (address.isValid() && services_.openUrl) {
        services_.openUrl(address);
    }
}

void SignInController::providerSignInFailed(const QString& description) {
    errorMessage_ = description;
    oauthInFlight_ = false;
    emit stateChanged();
    emit providerFailed();
}

// An address that is empty is sent too. The flag must be set before runEmailCheck: an answer that
// is ready at once finishes the whole check inside this call, and a flag set afterwards would stay
// on.
void SignInController::submitEmail() {
    isCheckingEmail_ = true;
    errorMessage_.reset();
    emit stateChanged();
    auto task = runEmailCheck(email_);
    Q_UNUSED(task);
}

void SignInController::returnInEmail() {
    if (!isCheckingEmail_) {
        submitEmail();
    }
}

// True means the key is used up. Backspace is handled first, because its text is a control
// character that the loop below refuses, and it is used up even with nothing to delete, so it
// cannot reach the address. Return carries "\r" and gives false.
bool SignInController::keyWhileChecking(int key, const QString& text) {
    if (!isCheckingEmail_) {
        return false;
    }
    if (key == Qt::Key_Backspace) {
        if (!password_.isEmpty()) {
            password_.chop(1);
            emit stateChanged();
        }
        return true;
    }
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return false;
        }
    }
    // Typed ahead for the password: held until its field shows.
    password_ += text;
    emit stateChanged();
    return true;
}

QCoro::Task<> SignInController::runEmailCheck(QString email) {
    QPointer<SignInController> self(this);
    log(QStringLiteral("[AuthContent] Checking email availability"));
    auto checking = account_.checkEmail(email);
    const std::expected<ConnectResponse, AuthError> answer = co_await std::move(checking);
    if (!self) {
        co_return;
    }
    bool toPassword = false;
    if (!answer) {
        log(QStringLiteral("[AuthContent] Error checking email: ") + answer.error().description());
        errorMessage_ = answer.error().description();
    } else {
        using Status = ConnectResponse::Status;
        switch (answer->status) {
            case Status::authenticated:
                log(QStringLiteral(
                    "[AuthContent] Unexpected authenticated response for email check"));
                break;
            case Status::passwordRequired:
                if (const auto next = signInStepFromAction(answer->action)) {
                    // The form may have been reset and edited during the check, so the address is
                    // restored from the coroutine's own copy along with the step.
                    step_ = *next;
                    // The password step is for the address that was checked.
                    email_ = email;
                    toPassword = step_ == Step::login || step_ == Step::registerAccount;
                } else {
                    log(QStringLiteral("[AuthContent] Unknown action: ") + answer->action);
                    errorMessage_ = kSignInUnexpected;
                }
                break;
            case Status::oauthRedirect:
                log(QStringLiteral(
                    "[AuthContent] Unexpected oauth_redirect response for email check"));
                errorMessage_ = kSignInUnexpected;
                break;
            case Status::twoFactorRequired:
                errorMessage_ = kSignInUnexpected;
                break;
        }
    }
    isCheckingEmail_ = false;
    // Tested on the step and not on the answer, so a failed check, an unknown action and a
    // challenge that opened the code step meanwhile all end here.
    if (step_ != Step::login && step_ != Step::registerAccount) {
        // What was typed ahead for a password that is not asked for is dropped, never kept.
        password_.clear();
    }
    emit stateChanged();
    if (toPassword) {
        // At once, in the same pass: a key typed next goes to the password field.
        emit focusPassword();
    }
}

// The coroutine gets copies, so a later changeEmail, which clears password_, does not alter the
// request under way.
void SignInController::submitPassword() {
    isLoading_ = true;
    errorMessage_.reset();
    emit stateChanged();
    auto task = runSignIn(email_, password_);
    Q_UNUSED(task);
}

void SignInController::returnInPassword() {
    if (!isLoading_) {
        submitPassword();
    }
}

QCoro::Task<> SignInController::runSignIn(QString email, QString password) {
    QPointer<SignInController> self(this);
    auto signingIn = account_.signIn(std::move(email), std::move(password));
    const std::expected<ConnectResponse, AuthError> answer = co_await std::move(signingIn);
    if (!self) {
        co_return;
    }
    if (!answer) {
        errorMessage_ = answer.error().description();
        isLoading_ = false;
        emit stateChanged();
        co_return;
    }
    using Status = ConnectResponse::Status;
    switch (answer->status) {
        case Status::authenticated: {
            log(QStringLiteral("[AuthContent] Authentication successful"));
            QSettings defaults;
            // QSettings cannot be copied, so a reference picks between the given store and the
            // local default one.
            QSettings& settings = services_.settings ? *services_.settings : defaults;
            settings.setValue(QStringLiteral("onboardingSignInOrigin"), QStringLiteral("generic"));
            // Still loading until the session replaces the screen.
            co_return;
        }
        case Status::twoFactorRequired:
            twoFactorChallenge_ = answer->challenge;
            // A code typed for an earlier challenge must not be sent with the new one.
            twoFactorCode_.clear();
            step_ = Step::twoFactor;
            break;
        case Status::passwordRequired:
            log(QStringLiteral("[AuthContent] Unexpected password_required: ") + answer->action);
            errorMessage_ = kSignInFailed;
            break;
        case Status::oauthRedirect:
            log(QStringLiteral("[AuthContent] Unexpected oauth_redirect for password auth"));
            errorMessage_ = kSignInFailed;
            break;
    }
    isLoading_ = false;
    emit stateChanged();
}

void SignInController::submitTwoFactorCode() {
    isLoading_ = true;
    errorMessage_.reset();
    emit stateChanged();
    auto task = runVerify(twoFactorChallenge_, twoFactorCode_);
    Q_UNUSED(task);
}

void SignInController::returnInTwoFactorCode() {
    if (!isLoading_) {
        submitTwoFactorCode();
    }
}

// A failure keeps the step, challenge and code, so the user can correct the code and submit again.
QCoro::Task<> SignInController::runVerify(QString challenge, QString code) {
    QPointer<SignInController> self(this);
    auto verifying = account_.verifyTwoFactor(std::move(challenge), std::move(code));
    const std::expected<void, AuthError> answer = co_await std::move(verifying);
    if (!self || answer) {
        // A success publishes the session; the screen stays as it is until replaced.
        co_return;
    }
    errorMessage_ = answer.error().description();
    isLoading_ = false;
    emit stateChanged();
}

// Going back to the connect step is what lets setEmail accept edits again; the address itself is
// kept.
void SignInController::changeEmail() {
    step_ = Step::connect;
    password_.clear();
    errorMessage_.reset();
    emit stateChanged();
}

void SignInController::openPasswordReset() {
    const QUrl url(services_.webPanelBaseUrl + QStringLiteral("/forgot-password"),
                   QUrl::StrictMode);
    // The scheme test catches an empty base: "/forgot-password" alone is a valid relative URL, yet
    // no page a browser could open.
    if (!url.isValid() || url.scheme().isEmpty()) {
        log(QStringLiteral("[StartupAuthentication] Failed to build password-reset URL"));
        return;
    }
    if (services_.openUrl) {
        services_.openUrl(url);
    }
}

// Compares with the last seen texts, so repeated calls with the same state do nothing. A text that
// goes away is recorded without touching the form, and the same text coming back later counts as
// new.
void SignInController::accountStateChanged() {
    const std::optional<QString> challenge = account_.pendingTwoFactorChallenge();
    const std::optional<QString> block = account_.deviceRegistrationBlockMessage();
    bool changed = false;
    if (challenge != seenChallenge_) {
        seenChallenge_ = challenge;
        if (challenge) {
            twoFactorChallenge_ = *challenge;
            step_ = Step::twoFactor;
            // A sign-in may have been loading; returnInTwoFactorCode would ignore Return while the
            // flag is on.
            isLoading_ = false;
            changed = true;
        }
    }
    if (block != seenBlockMessage_) {
        seenBlockMessage_ = block;
        if (block) {
            errorMessage_ = block;
            changed = true;
        }
    }
    if (changed) {
        emit stateChanged();
    }
}

}  // namespace corvanta::desktop

#include "moc_sign_in_screen.cpp"
