#pragma once

#include <QDebug>
#include <QList>
#include <QString>
#include <optional>

#include "cloud/wrapped_key_client.hpp"
#include "keys/secret_bytes.hpp"

namespace corvanta::desktop {

// The first-run steps of the onboarding wizard; only `complete` lets the account through.
enum class OnboardingStep { complete, setupProfile, addConnection, pickChannels, welcome };

[[nodiscard]] QString onboardingStepName(OnboardingStep step);

// The start-up phase that decides the top-level screen. The first-time setup state holds the
// new master key for the confirmation step; the key never leaves C++ (QML reads the recovery
// code only) and is wiped when the state is replaced or dropped.
class StartupState {
  public:
    enum class Kind {
        onboarding,
        encryptionFirstTimeSetup,
        encryptionUnlock,
        encryptionError,
        starting,
        loadingConfiguration,
        initializingDatabase,
        checkingAuthentication,
        loadingAuthSources,
        loadingReferenceData,
        unauthenticated,
        encryptionChecking,
        connectingSyncService,
        ready
    };

    StartupState() = default;
    // A state without a value; a kind that carries one gets its empty value.
    StartupState(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)

    static StartupState onboarding(OnboardingStep step);
    static StartupState encryptionFirstTimeSetup(SecretBytes masterKey, QString recoveryCode);
    static StartupState encryptionUnlock(QList<cloud::WrappedKeySummary> methods);
    static StartupState encryptionError(QString message);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] OnboardingStep onboardingStep() const { return step_; }
    [[nodiscard]] const SecretBytes& masterKey() const { return masterKey_; }
    [[nodiscard]] const QString& recoveryCode() const { return recoveryCode_; }
    [[nodiscard]] const QList<cloud::WrappedKeySummary>& unlockMethods() const { return methods_; }
    [[nodiscard]] const QString& errorMessage() const { return message_; }

    // The loader's status line; none for the states that carry values, `unauthenticated` and
    // `ready`.
    [[nodiscard]] std::optional<QString> loaderText() const;

    friend bool operator==(const StartupState& a, const StartupState& b);

  private:
    Kind kind_ = Kind::starting;
    OnboardingStep step_ = OnboardingStep::complete;
    SecretBytes masterKey_;
    QString recoveryCode_;
    QList<cloud::WrappedKeySummary> methods_;
    QString message_;
};

[[nodiscard]] QString startupStateKindName(StartupState::Kind kind);

// Names the case and its step or message; the key and the recovery code print as "<redacted>".
QDebug operator<<(QDebug debug, const StartupState& state);

}  // namespace corvanta::desktop
