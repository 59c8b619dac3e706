#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "appmodel/app_data_model.hpp"
#include "pairing/pairing_screens.hpp"
#include "signin/sign_in_screen.hpp"
#include "startup/setup_profile.hpp"

class QQmlEngine;
class QSettings;

namespace corvanta::desktop {

class RecoveryCodeSetupController;
class RecoveryUnlockController;

// Makes the module "Corvanta.Startup" (with "Corvanta.Recovery" and "Corvanta.Ui") known to an
// engine.
void installStartupScreens(QQmlEngine& engine);

// Names the content the start-up screen shows for a state: the case name, with the onboarding
// step after a full stop ("onboarding.welcome"). Never a payload.
[[nodiscard]] QString startupPhaseKey(const StartupState& state);

// The controller of the start-up screen: mirrors the model's start-up state as the phase, the
// loader line and the layout group, builds the recovery screens' controllers for their states
// and hands the answers back to the model.
class StartupScreenController : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("recovery/recovery_screens.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("the application's sign-in area makes it")
    Q_PROPERTY(QString phaseKey READ phaseKey NOTIFY stateChanged)
    Q_PROPERTY(QString loaderText READ loaderText NOTIFY stateChanged)
    Q_PROPERTY(bool hasLoaderLine READ hasLoaderLine NOTIFY stateChanged)
    Q_PROPERTY(bool payloadState READ payloadState NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString onboardingStep READ onboardingStep NOTIFY stateChanged)
    Q_PROPERTY(corvanta::desktop::RecoveryCodeSetupController* recoverySetup READ recoverySetup
                   NOTIFY stateChanged)
    Q_PROPERTY(corvanta::desktop::RecoveryUnlockController* recoveryUnlock READ recoveryUnlock
                   NOTIFY stateChanged)
    Q_PROPERTY(corvanta::desktop::SignInController* signIn READ signIn NOTIFY stateChanged)
    Q_PROPERTY(
        corvanta::desktop::NewDevicePairingController* pairing READ pairing NOTIFY stateChanged)
    Q_PROPERTY(corvanta::desktop::SetupProfileController* setupProfile READ setupProfile NOTIFY
                   stateChanged)
    Q_PROPERTY(bool showGoogleConnectionPrompt READ showGoogleConnectionPrompt NOTIFY stateChanged)

  public:
    // Unlocks this device with a typed recovery code; the error's text on failure.
    using UnlockAction = std::function<QCoro::Task<std::expected<void, QString>>(QString)>;
    // After a successful unlock: finishes start-up (the model moves on to `ready`).
    using FinishAction = std::function<QCoro::Task<>()>;
    using LogFunction = std::function<void(const QString&)>;

    StartupScreenController(AppDataModel& model, UnlockAction unlock, FinishAction finish,
                            LogFunction log, QObject* parent = nullptr);
    ~StartupScreenController() override;

    [[nodiscard]] QString phaseKey() const;
    [[nodiscard]] QString loaderText() const;
    [[nodiscard]] bool hasLoaderLine() const;
    // The states that carry a value (onboarding and the three encryption screens) get the small
    // logo.
    [[nodiscard]] bool payloadState() const;
    [[nodiscard]] QString errorMessage() const;
    [[nodiscard]] QString onboardingStep() const;
    [[nodiscard]] RecoveryCodeSetupController* recoverySetup() const;
    [[nodiscard]] RecoveryUnlockController* recoveryUnlock() const;
    // The sign-in screen's controller, shown while signed out; none: an empty content.
    [[nodiscard]] SignInController* signIn() const { return signIn_; }
    void setSignIn(SignInController* controller);
    // The unlock screen's pairing with another device; none: the screen offers only the code.
    [[nodiscard]] NewDevicePairingController* pairing() const { return pairing_; }
    void setPairing(NewDevicePairingController* controller);
    // The profile step's form, built while that step shows over this account (none without
    // one). The account outlives the screen.
    [[nodiscard]] SetupProfileController* setupProfile() const;
    void setProfileAccount(ProfileAccount& account);

    // The screen was first shown: logs its phase, never the state's payload.
    Q_INVOKABLE void appeared();
    // "Try again" of the error screen and the set-up screen's cancel: checks encryption again.
    Q_INVOKABLE void retryEncryption();
    // The onboarding step `complete` appeared: onboarding ends and start-up goes on.
    Q_INVOKABLE void completeOnboarding();

    // The add-connection step's banner: only for a user who signed in with Google (the stored
    // "onboardingSignInOrigin" is exactly "google").
    [[nodiscard]] bool showGoogleConnectionPrompt() const;
    // The onboarding steps' endings: finishing a step asks the wizard again; dismissing the
    // connection manager or skipping the channel choice ends onboarding at once.
    Q_INVOKABLE void connectionAdded();
    Q_INVOKABLE void connectionManagerDismissed();
    Q_INVOKABLE void pickChannelsCompleted();
    Q_INVOKABLE void pickChannelsSkipped();
    Q_INVOKABLE void welcomeCompleted();
    // Where the onboarding flags live; the default settings when null.
    void setSettings(QSettings* settings) { settings_ = settings; }

  signals:
    void stateChanged();

  private:
    void rebuild();
    void advanceOnboarding();
    QCoro::Task<> submitUnlock(QString code, std::function<void(std::optional<QString>)> done);

    QPointer<AppDataModel> model_;
    UnlockAction unlock_;
    FinishAction finish_;
    LogFunction log_;
    std::unique_ptr<RecoveryCodeSetupController> setup_;
    std::unique_ptr<RecoveryUnlockController> unlockScreen_;
    QPointer<SignInController> signIn_;
    QPointer<NewDevicePairingController> pairing_;
    ProfileAccount* profileAccount_ = nullptr;
    std::unique_ptr<SetupProfileController> profile_;
    QSettings* settings_ = nullptr;
};

}  // namespace corvanta::desktop
