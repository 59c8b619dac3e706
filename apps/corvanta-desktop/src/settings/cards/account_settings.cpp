/*
 * Drives the account settings page: profile edits, local reset, logout, and scheduling or
 * cancelling account deletion. `account_` is a copy of the session's account; the edit fields are
 * separate and are filled from it by appear(), so they can be compared with it to detect changes.
 * The longer operations follow one pattern: a guard refuses a second start, a flag is set and
 * announced, a coroutine or future does the work, and the flag is cleared when it ends. After a
 * successful profile or deletion request the account is fetched again before the flag drops, so
 * the page does not become idle on old values.
 */
#include "settings/cards/account_settings.hpp"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include "data/deliver_when_done.hpp"
#include "models/display/bidi_text.hpp"
#include "models/display/time_of_day.hpp"

namespace corvanta::desktop {

namespace {

const QString kResetFailed = QStringLiteral(
    "Couldn't reset the local data: it is still in use, so nothing was removed. Quit and reopen "
    "Corvanta, then try again.");
// Has the same opening as the failures reported by runSaveProfile(), so both kinds read alike in
// the error message.
const QString kInvalidEmail =
    QStringLiteral("Failed to save profile: Enter a valid email address.");

}  // namespace

// A rough check for typing slips, not a full address grammar. It wants one @, no white space,
// something before the @, and a domain with a dot that is neither first, last nor doubled.
bool isPlausibleEmail(const QString& email) {
    if (email.isEmpty() || email.count(u'@') != 1) {
        return false;
    }
    for (const QChar c : email) {
        if (c.isSpace()) {
            return false;
        }
    }
    const qsizetype at = email.indexOf(u'@');
    const QString local = email.left(at);
    const QString domain = email.mid(at + 1);
    const qsizetype dot = domain.indexOf(u'.');
    return !local.isEmpty() && dot > 0 && !domain.endsWith(u'.') && !domain.contains(u".."_qs);
}

AccountSettingsController::AccountSettingsController(AccountSettingsServices services,
                                                     QObject* parent)
    : SettingsPageController(parent), services_(std::move(services)) {
    if (services_.session != nullptr) {
        account_ = services_.session->account();
    }
}

QString AccountSettingsController::accountEmail() const {
    return account_ ? withoutBidiControls(account_->email) : QString();
}

// With an account, exactly one of this section and the pending-deletion banner shows; without one,
// neither does.
bool AccountSettingsController::showDeletionSection() const {
    return account_ && !account_->isPendingDeletion();
}

bool AccountSettingsController::showPendingDeletionBanner() const {
    return account_ && account_->isPendingDeletion();
}

QString AccountSettingsController::purgeText() const {
    if (!account_ || !account_->scheduledPurgeAt) {
        return {};
    }
    // The timestamp is in seconds with a fraction and Qt wants whole milliseconds: 1.5 becomes
    // 1500. The result is in local time, so the date and time shown are the user's own.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(account_->scheduledPurgeAt->secondsSince1970 * 1000.0));
    const QLocale locale;
    const QString date =
        locale.toString(when.date(), QLocale::LongFormat) + u' ' + timeOfDayText(when.time());
    return QStringLiteral("We'll permanently remove your account on ") + date +
           QStringLiteral(". Cancel here if this wasn't you.");
}

QString AccountSettingsController::versionText() const {
    return services_.version.isEmpty() ? QStringLiteral("1.0.0") : services_.version;
}

QString AccountSettingsController::storedEmail() const {
    return account_ ? account_->email : QString();
}

// The fields show the account's values without bidirectional controls, and compare with them.
QString AccountSettingsController::shownEmail() const {
    return withoutBidiControls(storedEmail());
}
QString AccountSettingsController::shownFirstName() const {
    return account_ ? withoutBidiControls(account_->firstName.value_or(QString())) : QString();
}
QString AccountSettingsController::shownLastName() const {
    return account_ ? withoutBidiControls(account_->lastName.value_or(QString())) : QString();
}

// Fills the fields from the account copy, which discards unsaved edits. Call it when the page is
// made; until then the fields are empty and would count as changes against an account that has
// values.
void AccountSettingsController::appear() {
    email_ = shownEmail();
    firstName_ = shownFirstName();
    lastName_ = shownLastName();
    // The logout card, the deletion section and the banner start afresh each time the page is
    // made; a deletion request still running keeps its form until it answers.
    showLogoutConfirmation_ = false;
    if (!deletionSubmitting_) {
        deletionExpanded_ = false;
        deletionEmailInput_.clear();
        deletionReasonInput_.clear();
        deletionError_.clear();
    }
    if (!cancellingDeletion_) {
        cancelDeletionError_.clear();
    }
    emit stateChanged();
}

// Takes the session's current account but leaves the edit fields alone, so text being typed
// survives an update from elsewhere.
void AccountSettingsController::accountChanged() {
    account_ = services_.session != nullptr ? services_.session->account() : std::nullopt;
    emit stateChanged();
}

void AccountSettingsController::setShowResetConfirmation(bool on) {
    // Only opening is refused during a reset; closing the card is possible at any time.
    if (on && isResetting_) {
        return;
    }
    showResetConfirmation_ = on;
    emit stateChanged();
}

void AccountSettingsController::confirmReset() {
    // The card closes even when a reset is already running, which is why the early return below
    // still announces the change.
    showResetConfirmation_ = false;
    if (isResetting_) {
        emit stateChanged();
        return;
    }
    isResetting_ = true;
    resetError_.clear();
    emit stateChanged();
    startReset();
}

void AccountSettingsController::startReset() {
    // Without a reset service the future is ready with false, so the user gets the failure message
    // through the same path as a real failure.
    QFuture<bool> reset = services_.reset != nullptr ? services_.reset->resetLocalData()
                                                     : QtFuture::makeReadyFuture(false);
    QPointer<AccountSettingsController> self(this);
    // Shared by the normal and the cancelled end, so the working flag is cleared either way. The
    // reset can outlast the page, hence the QPointer.
    const auto finish = [self](bool done) {
        if (!self) {
            return;
        }
        self->isResetting_ = false;
        if (!done) {
            self->resetError_ = kResetFailed;
        }
        emit self->stateChanged();
    };
    // A cancelled reset gives no answer: it did not finish.
    thenOn(this, reset, finish).onCanceled(this, [finish] { finish(false); });
}

void AccountSettingsController::setEmail(const QString& v) {
    email_ = v;
    emit stateChanged();
}
void AccountSettingsController::setFirstName(const QString& v) {
    firstName_ = v;
    emit stateChanged();
}
void AccountSettingsController::setLastName(const QString& v) {
    lastName_ = v;
    emit stateChanged();
}

// Compares with the shown values, not the stored ones: an address stored with bidirectional
// controls would otherwise differ from its own field before the user typed anything.
bool AccountSettingsController::hasProfileChanges() const {
    return email_ != shownEmail() || firstName_ != shownFirstName() || lastName_ != shownLastName();
}

bool AccountSettingsController::canSaveProfile() const {
    return account_.has_value() && hasProfileChanges() && !isSavingProfile_;
}

void AccountSettingsController::setShowProfileError(bool on) {
    showProfileError_ = on;
    emit stateChanged();
}

void AccountSettingsController::saveProfile() {
    if (!canSaveProfile()) {
        return;
    }
    // The address is sent trimmed, and only when it changed; the names go as typed.
    const QString trimmed = email_.trimmed();
    std::optional<QString> email;
    // An unset `email` means the address is not being changed. So an account whose stored address
    // fails the plausibility check can still save a new name.
    if (trimmed != shownEmail()) {
        if (!isPlausibleEmail(trimmed)) {
            profileErrorMessage_ = kInvalidEmail;
            showProfileError_ = true;
            emit stateChanged();
            return;
        }
        email = trimmed;
    }
    isSavingProfile_ = true;
    emit stateChanged();
    auto task = runSaveProfile(std::move(email), firstName_, lastName_);
    // A QCoro task starts running at the call and continues when its Task object is destroyed, so
    // the result can be dropped.
    Q_UNUSED(task);
}

// The parameters are taken by value because the coroutine outlives the call that started it.
// `this` may be destroyed at each co_await, so `self` is checked after it before a member is
// touched.
QCoro::Task<> AccountSettingsController::runSaveProfile(std::optional<QString> email, QString first,
                                                        QString last) {
    QPointer<AccountSettingsController> self(this);
    auto updating =
        services_.profile->updateAccount(std::move(email), std::move(first), std::move(last));
    const auto updated = co_await std::move(updating);
    if (!self) {
        co_return;
    }
    if (updated) {
        // The account is read again before the flag drops. Once it holds the saved values, the
        // fields match them and the save button turns off by itself.
        auto refreshing = refreshAccountNow();
        co_await std::move(refreshing);
        if (!self) {
            co_return;
        }
    } else {
        profileErrorMessage_ =
            QStringLiteral("Failed to save profile: ") + updated.error().description();
        showProfileError_ = true;
    }
    isSavingProfile_ = false;
    emit stateChanged();
}

void AccountSettingsController::setShowLogoutConfirmation(bool on) {
    showLogoutConfirmation_ = on;
    emit stateChanged();
}

void AccountSettingsController::confirmLogout() {
    showLogoutConfirmation_ = false;
    emit stateChanged();
    if (services_.session == nullptr || services_.session->isLoggingOut()) {
        return;
    }
    // Set on the session before the logout starts, so another confirmation is turned away by the
    // check above, even from a different controller that uses the same session.
    services_.session->setLoggingOut(true);
    auto task = runLogout();
    Q_UNUSED(task);
}

QCoro::Task<> AccountSettingsController::runLogout() {
    QPointer<AccountSettingsController> self(this);
    // A count and not a flag, so the end of one logout does not hide another that is still running
    // from busy().
    ++logoutsRunning_;
    auto out = services_.session->logout();
    co_await std::move(out);
    if (self) {
        --logoutsRunning_;
    }
}

void AccountSettingsController::setDeletionEmailInput(const QString& v) {
    deletionEmailInput_ = v;
    emit stateChanged();
}
void AccountSettingsController::setDeletionReasonInput(const QString& v) {
    deletionReasonInput_ = v;
    emit stateChanged();
}

// Opening and closing both clear the form, so no confirmation typed earlier is waiting when it
// opens again.
void AccountSettingsController::setDeletionExpanded(bool on) {
    deletionExpanded_ = on;
    deletionEmailInput_.clear();
    deletionReasonInput_.clear();
    deletionError_.clear();
    emit stateChanged();
}

void AccountSettingsController::submitDeletion() {
    if (deletionSubmitting_ || !account_) {
        return;
    }
    const QString typed = deletionEmailInput_.trimmed().toLower();
    if (typed.isEmpty()) {
        deletionError_ = QStringLiteral("Please type your email to confirm.");
        emit stateChanged();
        return;
    }
    if (typed != account_->email.toLower()) {
        deletionError_ = QStringLiteral("That doesn't match the email on your account.");
        emit stateChanged();
        return;
    }
    deletionError_.clear();
    deletionSubmitting_ = true;
    emit stateChanged();
    // The confirmation goes as typed; the account manager trims the reason.
    std::optional<QString> reason;
    // An empty field is sent as no reason at all, not as an empty text.
    if (!deletionReasonInput_.isEmpty()) {
        reason = deletionReasonInput_;
    }
    auto task = runDeletion(deletionEmailInput_, std::move(reason));
    Q_UNUSED(task);
}

QCoro::Task<> AccountSettingsController::runDeletion(QString emailConfirmation,
                                                     std::optional<QString> reason) {
    QPointer<AccountSettingsController> self(this);
    auto requesting =
        services_.profile->requestAccountDeletion(std::move(emailConfirmation), std::move(reason));
    const auto scheduled = co_await std::move(requesting);
    if (!self) {
        co_return;
    }
    // On failure the form stays open with its text, so the user can read the error and try again
    // without retyping.
    if (!scheduled) {
        deletionError_ =
            QStringLiteral("Failed to schedule deletion: ") + scheduled.error().description();
        deletionSubmitting_ = false;
        emit stateChanged();
        co_return;
    }
    // The form closes only after the account has been read again. Once that copy shows the pending
    // deletion, the banner takes the section's place.
    auto refreshing = refreshAccountNow();
    co_await std::move(refreshing);
    if (!self) {
        co_return;
    }
    deletionExpanded_ = false;
    deletionEmailInput_.clear();
    deletionReasonInput_.clear();
    deletionError_.clear();
    deletionSubmitting_ = false;
    emit stateChanged();
}

void AccountSettingsController::cancelDeletion() {
    if (cancellingDeletion_) {
        return;
    }
    cancelDeletionError_.clear();
    cancellingDeletion_ = true;
    emit stateChanged();
    auto task = runCancelDeletion();
    Q_UNUSED(task);
}

// Ends in one of two ways: a failure keeps the account as it is and sets the banner's error, a
// success reads the account again so the banner can go.
QCoro::Task<> AccountSettingsController::runCancelDeletion() {
    QPointer<AccountSettingsController> self(this);
    auto cancelling = services_.profile->cancelAccountDeletion();
    const auto cancelled = co_await std::move(cancelling);
    if (!self) {
        co_return;
    }
    if (!cancelled) {
        cancelDeletionError_ =
            QStringLiteral("Couldn't cancel: ") + cancelled.error().description();
        cancellingDeletion_ = false;
        emit stateChanged();
        co_return;
    }
    auto refreshing = refreshAccountNow();
    co_await std::move(refreshing);
    if (!self) {
        co_return;
    }
    cancellingDeletion_ = false;
    emit stateChanged();
}

// Replaces `account_` but emits nothing; the callers emit once they have also cleared their own
// flags, so the view sees both changes together. Without a session the account becomes empty.
// Callers must check their own QPointer afterwards, since the controller may be gone by then.
QCoro::Task<> AccountSettingsController::refreshAccountNow() {
    QPointer<AccountSettingsController> self(this);
    if (services_.session == nullptr) {
        account_.reset();
        co_return;
    }
    auto refreshing = services_.session->refreshAccount();
    co_await std::move(refreshing);
    if (!self) {
        co_return;
    }
    account_ = services_.session->account();
}

// True while any operation started here is unfinished. A new operation with its own flag has to be
// added to this list, or the page counts as idle while it runs.
bool AccountSettingsController::busy() const {
    return isResetting_ || isSavingProfile_ || deletionSubmitting_ || cancellingDeletion_ ||
           logoutsRunning_ > 0;
}

}  // namespace corvanta::desktop

#include "moc_account_settings.cpp"
