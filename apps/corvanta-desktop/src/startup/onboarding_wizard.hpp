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

// What the wizard reads of the signed-in account and its data.
class OnboardingAccountState {
  public:
    virtual ~OnboardingAccountState() = default;
    // The signed-in user's profile: none when this device is not signed in (or the cloud
    // answered 401), the error otherwise.
    virtual QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>>
    fetchAccountProfile() = 0;
    // The current lists, read as they stand (no reload).
    virtual QList<Connection> connections() = 0;
    virtual QList<Channel> channels() = 0;
};

class OnboardingWizard : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kWelcomeShownKey = "didShowOnboardingWelcome";
    static constexpr const char* kPickChannelsCompletedKey = "didCompletePickChannelsStep";

    // `account` outlives the wizard; `settings` is the flags' store, the default settings when
    // null; `log` hears a failed profile fetch.
    OnboardingWizard(OnboardingAccountState& account, QSettings* settings,
                     std::function<void(const QString&)> log, QObject* parent = nullptr);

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

    OnboardingAccountState& account_;
    QSettings* settings_ = nullptr;
    std::function<void(const QString&)> log_;
    OnboardingStep currentStep_ = OnboardingStep::complete;
};

}  // namespace corvanta::desktop
