/*
 * Works out which onboarding screen is due and remembers it as the current step. An evaluation
 * awaits the account's profile, then reads connections, channels and two stored flags, and stops
 * at the first rule that yields a step. The mark methods set those flags, so a later evaluation
 * passes over the screen; they leave the current step as it is until then.
 */
#include "startup/onboarding_wizard.hpp"

#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QUuid>
#include <utility>

namespace corvanta::desktop {

OnboardingWizard::OnboardingWizard(OnboardingAccountState& account, QSettings* settings,
                                   std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), account_(account), settings_(settings), log_(std::move(log)) {}

void OnboardingWizard::setCurrentStep(OnboardingStep step) {
    // The signal goes out even when the step is unchanged, so listeners may hear the same step
    // twice.
    currentStep_ = step;
    emit currentStepChanged();
}

bool OnboardingWizard::flag(const char* key) const {
    const QString name = QString::fromLatin1(key);
    // A key never written reads as false, meaning that screen is still due.
    return settings_ ? settings_->value(name, false).toBool()
                     : QSettings().value(name, false).toBool();
}

void OnboardingWizard::setFlag(const char* key) {
    const QString name = QString::fromLatin1(key);
    if (settings_) {
        settings_->setValue(name, true);
    } else {
        QSettings().setValue(name, true);
    }
}

void OnboardingWizard::markWelcomeShown() {
    setFlag(kWelcomeShownKey);
}

void OnboardingWizard::markPickChannelsCompleted() {
    setFlag(kPickChannelsCompletedKey);
}

QCoro::Task<OnboardingStep> OnboardingWizard::evaluateStep() {
    std::optional<OnboardingStep> step;
    // The fetch may outlast the wizard (quitting mid-onboarding): then nothing of it is read.
    const QPointer<OnboardingWizard> alive(this);
    QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>> fetching =
        account_.fetchAccountProfile();
    const std::expected<std::optional<Account>, cloud::APIError> fetched =
        co_await std::move(fetching);
    // After the await the wizard may be gone, so this test must come before any member is touched.
    // The returned step is then neither stored nor signalled.
    if (!alive) {
        co_return OnboardingStep::complete;
    }
    if (!fetched) {
        if (log_) {
            log_(QStringLiteral("[OnboardingWizard] Failed to fetch account: ") +
                 fetched.error().description());
        }
    } else if (const std::optional<Account>& account = *fetched) {
        // Names are not trimmed: blanks count as a name.
        const auto missing = [](const std::optional<QString>& name) {
            return !name || name->isEmpty();
        };
        if (missing(account->firstName) || missing(account->lastName)) {
            step = OnboardingStep::setupProfile;
        }
    }
    if (!step) {
        // Read after the fetch, so a change that landed meanwhile is seen.
        QSet<QUuid> active;
        for (const Connection& connection : account_.connections()) {
            // The match is case-sensitive: "Active" does not count.
            if (!connection.status || *connection.status == QLatin1String("active")) {
                active.insert(connection.id);
            }
        }
        if (active.isEmpty()) {
            step = OnboardingStep::addConnection;
        } else if (!flag(kPickChannelsCompletedKey)) {
            // With no channel on an active connection there is nothing to pick, so the step stays
            // unset and the welcome rule decides.
            for (const Channel& channel : account_.channels()) {
                if (active.contains(channel.connectionId)) {
                    step = OnboardingStep::pickChannels;
                    break;
                }
            }
        }
    }
    if (!step) {
        step = flag(kWelcomeShownKey) ? OnboardingStep::complete : OnboardingStep::welcome;
    }
    setCurrentStep(*step);
    co_return *step;
}

}  // namespace corvanta::desktop

#include "moc_onboarding_wizard.cpp"
