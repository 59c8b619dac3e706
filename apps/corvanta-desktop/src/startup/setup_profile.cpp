/*
 * Holds the state behind the name form and runs its save as a coroutine. saveProfile() guards and
 * marks the start, then runSave() stores the trimmed names, reloads the account and reports
 * completion. isLoading_ spans the whole run and keeps a second save out.
 */
#include "startup/setup_profile.hpp"

#include <QPointer>

namespace corvanta::desktop {

SetupProfileController::SetupProfileController(ProfileAccount& account,
                                               std::function<void()> onComplete, QObject* parent)
    : QObject(parent), account_(account), onComplete_(std::move(onComplete)) {}

void SetupProfileController::setFirstName(const QString& text) {
    if (firstName_ != text) {
        firstName_ = text;
        emit stateChanged();
    }
}

void SetupProfileController::setLastName(const QString& text) {
    if (lastName_ != text) {
        lastName_ = text;
        emit stateChanged();
    }
}

bool SetupProfileController::canContinue() const {
    return !firstName_.trimmed().isEmpty() && !lastName_.trimmed().isEmpty();
}

void SetupProfileController::prefillFromAccount() {
    const auto names = account_.names();
    if (firstName_.isEmpty()) {
        firstName_ = names.first.value_or(QString());
    }
    if (lastName_.isEmpty()) {
        lastName_ = names.second.value_or(QString());
    }
    emit stateChanged();
    // With both names filled, say Ada and Lovelace, the focus still goes to the last name.
    emit focusField(firstName_.trimmed().isEmpty() ? QStringLiteral("firstName")
                                                   : QStringLiteral("lastName"));
}

void SetupProfileController::returnInFirstName() {
    emit focusField(QStringLiteral("lastName"));
}

void SetupProfileController::saveProfile() {
    if (!canContinue() || isLoading_) {
        return;
    }
    // Set before runSave(), which starts at once and may finish before it returns; setting it
    // afterwards could leave the form loading for good.
    isLoading_ = true;
    errorMessage_.reset();
    emit stateChanged();
    auto task = runSave();
    Q_UNUSED(task);
}

QCoro::Task<> SetupProfileController::runSave() {
    // The form can be destroyed while a co_await is pending, so members are touched after one only
    // once self has been checked.
    QPointer<SetupProfileController> self(this);
    auto updating = account_.updateNames(firstName_.trimmed(), lastName_.trimmed());
    const std::expected<void, QString> updated = co_await std::move(updating);
    if (!self) {
        co_return;
    }
    if (!updated) {
        errorMessage_ = updated.error();
        isLoading_ = false;
        emit stateChanged();
        co_return;
    }
    auto refreshing = account_.refresh();
    co_await std::move(refreshing);
    if (!self) {
        co_return;
    }
    isLoading_ = false;
    emit stateChanged();
    // Runs last, with isLoading_ already false, so the callback finds the form at rest.
    if (onComplete_) {
        onComplete_();
    }
}

}  // namespace corvanta::desktop

#include "moc_setup_profile.cpp"
