/*
 * Turns the model's start-up state into what QML shows and passes the user's answers back.
 * rebuild() runs at construction, on each startupStateChanged and when a profile account is set;
 * it drops the previous form controller and makes the one the state calls for. The state getters
 * read the model when called, and stateChanged tells QML to read them again. Form callbacks hold
 * guarded pointers, since a form may outlive the screen or the model. Onboarding steps end in
 * advanceOnboarding() or completeOnboarding(); an unlock runs through submitUnlock().
 */
#include "startup/startup_screen.hpp"

#include <QQmlEngine>
#include <QSettings>
#include <mutex>

#include "pairing/pairing_screens.hpp"
#include "recovery/recovery_screens.hpp"
#include "signin/sign_in_providers.hpp"
#include "signin/sign_in_screen.hpp"
#include "startup/onboarding_wizard.hpp"

void qml_register_types_Corvanta_Startup();

namespace corvanta::desktop {

namespace {

// Backs payloadState(). A kind not listed here counts as having no payload, so a new state that
// carries a value must be added by hand.
bool startupHasPayload(StartupState::Kind kind) {
    using K = StartupState::Kind;
    return kind == K::onboarding || kind == K::encryptionFirstTimeSetup ||
           kind == K::encryptionUnlock || kind == K::encryptionError;
}

}  // namespace

void installStartupScreens(QQmlEngine& engine) {
    // The type registration is process-wide and runs once, however many engines are set up; the
    // three calls after it run for each engine.
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Startup(); });
    installRecoveryScreens(engine);
    installPairingScreens(engine);
    installSignInScreens(engine);
}

QString startupPhaseKey(const StartupState& state) {
    QString name = startupStateKindName(state.kind());
    if (state.kind() == StartupState::Kind::onboarding) {
        return name + QLatin1Char('.') + onboardingStepName(state.onboardingStep());
    }
    return name;
}

StartupScreenController::StartupScreenController(AppDataModel& model, UnlockAction unlock,
                                                 FinishAction finish, LogFunction log,
                                                 QObject* parent)
    : QObject(parent),
      model_(&model),
      unlock_(std::move(unlock)),
      finish_(std::move(finish)),
      log_(std::move(log)) {
    connect(&model, &AppDataModel::startupStateChanged, this, &StartupScreenController::rebuild);
    // The model may already be in a state that needs a form, and no signal would announce it. No
    // profile account is set yet, so the profile step gets its form later, from
    // setProfileAccount().
    rebuild();
}

StartupScreenController::~StartupScreenController() = default;

QString StartupScreenController::phaseKey() const {
    return model_ ? startupPhaseKey(model_->startupState()) : QString();
}

// An absent line and an empty one both read as an empty string here; hasLoaderLine() tells them
// apart.
QString StartupScreenController::loaderText() const {
    return model_ ? model_->startupState().loaderText().value_or(QString()) : QString();
}

bool StartupScreenController::hasLoaderLine() const {
    return model_ && model_->startupState().loaderText().has_value();
}

bool StartupScreenController::payloadState() const {
    return model_ && startupHasPayload(model_->startupState().kind());
}

QString StartupScreenController::errorMessage() const {
    return model_ ? model_->startupState().errorMessage() : QString();
}

QString StartupScreenController::onboardingStep() const {
    return model_ ? onboardingStepName(model_->startupState().onboardingStep()) : QString();
}

RecoveryCodeSetupController* StartupScreenController::recoverySetup() const {
    return setup_.get();
}

RecoveryUnlockController* StartupScreenController::recoveryUnlock() const {
    return unlockScreen_.get();
}

// Emits without a rebuild, so a recovery or profile form already on screen keeps its controller.
void StartupScreenController::setSignIn(SignInController* controller) {
    signIn_ = controller;
    emit stateChanged();
}

void StartupScreenController::setPairing(NewDevicePairingController* controller) {
    pairing_ = controller;
    emit stateChanged();
}

SetupProfileController* StartupScreenController::setupProfile() const {
    return profile_.get();
}

// The profile form can be built only once an account is known, so this rebuilds in case the
// profile step is already showing.
void StartupScreenController::setProfileAccount(ProfileAccount& account) {
    profileAccount_ = &account;
    rebuild();
}

void StartupScreenController::completeOnboarding() {
    if (model_) {
        model_->completeOnboarding();
    }
}

bool StartupScreenController::showGoogleConnectionPrompt() const {
    const QString key = QStringLiteral("onboardingSignInOrigin");
    const QVariant origin = settings_ ? settings_->value(key) : QSettings().value(key);
    return origin.toString() == QLatin1String("google");
}

void StartupScreenController::advanceOnboarding() {
    if (model_) {
        // A dropped task runs on to its end, whether or not this screen is still shown.
        auto task = model_->advanceOnboarding();
        Q_UNUSED(task);
    }
}

void StartupScreenController::connectionAdded() {
    advanceOnboarding();
}

void StartupScreenController::connectionManagerDismissed() {
    completeOnboarding();
}

void StartupScreenController::pickChannelsCompleted() {
    advanceOnboarding();
}

void StartupScreenController::pickChannelsSkipped() {
    const QString key = QString::fromLatin1(OnboardingWizard::kPickChannelsCompletedKey);
    // The flag is stored before onboarding ends, so whatever runs on completion already finds it
    // set.
    if (settings_) {
        settings_->setValue(key, true);
    } else {
        QSettings().setValue(key, true);
    }
    completeOnboarding();
}

void StartupScreenController::welcomeCompleted() {
    advanceOnboarding();
}

void StartupScreenController::appeared() {
    if (log_) {
        log_(QStringLiteral("[Startup] 🪟 StartupView.onAppear (state: %1)").arg(phaseKey()));
    }
}

void StartupScreenController::retryEncryption() {
    if (model_) {
        // A dropped task runs on to its end; the screen returns at once.
        auto task = model_->retryAfterStartupError();
        Q_UNUSED(task);
    }
}

// At most one of the three form controllers exists afterwards, and a form of the same kind is made
// afresh, not kept.
void StartupScreenController::rebuild() {
    // A controller the screen still shows is released on a later turn, after QML let go of it.
    if (setup_) {
        // release() empties the member first, so the getter returns null and the unique_ptr cannot
        // delete the object a second time. Deleting at once could destroy a controller whose own
        // callback led to this rebuild.
        setup_.release()->deleteLater();
    }
    if (unlockScreen_) {
        unlockScreen_.release()->deleteLater();
    }
    if (profile_) {
        profile_.release()->deleteLater();
    }
    if (model_) {
        const StartupState& state = model_->startupState();
        if (state.kind() == StartupState::Kind::onboarding &&
            state.onboardingStep() == OnboardingStep::setupProfile) {
            if (profileAccount_) {
                QPointer<StartupScreenController> self(this);
                profile_ = std::make_unique<SetupProfileController>(*profileAccount_, [self] {
                    if (self) {
                        self->advanceOnboarding();
                    }
                });
            }
        } else if (state.kind() == StartupState::Kind::encryptionFirstTimeSetup) {
            // Confirming needs just the model, so the callback guards that and not the screen.
            QPointer<AppDataModel> model = model_;
            setup_ = std::make_unique<RecoveryCodeSetupController>(
                state.masterKey(), state.recoveryCode(), [model](SecretBytes key, QString code) {
                    if (model) {
                        auto task = model->confirmEncryptionSetup(std::move(key), std::move(code));
                        Q_UNUSED(task);
                    }
                });
        } else if (state.kind() == StartupState::Kind::encryptionUnlock) {
            QPointer<StartupScreenController> self(this);
            unlockScreen_ = std::make_unique<RecoveryUnlockController>(
                state.unlockMethods(),
                [self](QString code, std::function<void(std::optional<QString>)> done) {
                    // The form gets an answer through done even when the screen is gone or no
                    // unlock action was given.
                    if (!self || !self->unlock_) {
                        done(QStringLiteral("Unlock is not available."));
                        return;
                    }
                    auto task = self->submitUnlock(std::move(code), std::move(done));
                    Q_UNUSED(task);
                });
        }
    }
    emit stateChanged();
}

// Awaits the unlock and reports through done: the error's text on failure, nullopt on success. A
// failed unlock stops there, so finish_ runs only after success.
QCoro::Task<> StartupScreenController::submitUnlock(
    QString code, std::function<void(std::optional<QString>)> done) {
    QPointer<StartupScreenController> self(this);
    auto unlocking = unlock_(std::move(code));
    const std::expected<void, QString> result = co_await std::move(unlocking);
    if (!result) {
        done(result.error());
        co_return;
    }
    // The form hears of the success first, because finishing start-up may change the state and
    // replace that form.
    done(std::nullopt);
    // The screen may have been destroyed while the unlock was awaited, so members are reached only
    // through the guarded pointer from here on.
    if (self && self->finish_) {
        auto finishing = self->finish_();
        co_await std::move(finishing);
    }
}

}  // namespace corvanta::desktop

#include "moc_startup_screen.cpp"
