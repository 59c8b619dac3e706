#pragma once

// Which first-run screen is due after sign-in: a missing name, no working connection, channels
// of a working connection still to pick, the welcome not yet seen, or nothing left.

#include <QList>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "account/account_profile.hpp"
#include "appmodel/startup_state.hpp"
#include "cloud/api_error.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"

class QSettings;

namespace corvanta::desktop {

struct OnboardingWizardServices {
    // The signed-in user's profile: none when this device is not signed in (or the cloud
    // answered 401), the error otherwise.
    std::function<QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>>()>
        fetchAccountProfile;
    // The data manager's current lists, read as they stand (no reload).
    std::function<QList<Connection>()> connections;
    std::function<QList<Channel>()> channels;
    // The flags' store; the default settings when null.
    QSettings* settings = nullptr;
    std::function<void(const QString&)> log;
};

class OnboardingWizard : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kWelcomeShownKey = "didShowOnboardingWelcome";
    static constexpr const char* kPickChannelsCompletedKey = "didCompletePickChannelsStep";

    explicit OnboardingWizard(OnboardingWizardServices services, QObject* parent = nullptr);

    // The step last determined (`complete` at first); the model writes `complete` when it ends
    // onboarding or signs out.
    [[nodiscard]] OnboardingStep currentStep() const { return currentStep_; }
    void setCurrentStep(OnboardingStep step);

    // The first step that applies, also stored as the current step. Never fails: a failing
    // profile fetch is logged and skips the name check.
    QCoro::Task<OnboardingStep> evaluateStep();

    void markWelcomeShown();
    void markPickChannelsCompleted();

  signals:
    void currentStepChanged();

  private:
    [[nodiscard]] bool flag(const char* key) const;
    void setFlag(const char* key);

    OnboardingWizardServices services_;
    OnboardingStep currentStep_ = OnboardingStep::complete;
};

}  // namespace corvanta::desktop
