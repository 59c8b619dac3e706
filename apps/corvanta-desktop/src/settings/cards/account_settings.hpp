#pragma once

// The account page's cards: the reset of the local data, the profile, logout, the version row
// and the account deletion section with its pending-deletion banner. The page reaches the
// account, the data manager and the application model only through the services given here.

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <expected>
#include <optional>

#include "account/account_profile.hpp"
#include "account/auth_error.hpp"
#include "settings/settings_page_controller.hpp"

namespace corvanta::desktop {

// The cloud account's profile and deletion.
class AccountProfileService {
  public:
    virtual ~AccountProfileService() = default;
    [[nodiscard]] virtual QCoro::Task<std::expected<std::optional<Account>, AuthError>>
    updateAccount(std::optional<QString> email, QString firstName, QString lastName) = 0;
    [[nodiscard]] virtual QCoro::Task<std::expected<AccountDeletionSchedule, AuthError>>
    requestAccountDeletion(QString emailConfirmation, std::optional<QString> reason) = 0;
    [[nodiscard]] virtual QCoro::Task<std::expected<void, AuthError>> cancelAccountDeletion() = 0;
};

// The signed-in session as the application model holds it.
class SignedInSession {
  public:
    virtual ~SignedInSession() = default;
    // The signed-in account; none while signed out. Read again on accountChanged().
    [[nodiscard]] virtual std::optional<Account> account() = 0;
    // Reads the account again.
    [[nodiscard]] virtual QCoro::Task<> refreshAccount() = 0;
    // The logout guard and the logout.
    [[nodiscard]] virtual bool isLoggingOut() = 0;
    virtual void setLoggingOut(bool loggingOut) = 0;
    [[nodiscard]] virtual QCoro::Task<> logout() = 0;
};

// Starting the local data over.
class LocalDataReset {
  public:
    virtual ~LocalDataReset() = default;
    // True when the local data was started over.
    [[nodiscard]] virtual QFuture<bool> resetLocalData() = 0;
};

struct AccountSettingsServices {
    // Without a session there is no account and no logout.
    SignedInSession* session = nullptr;
    // Needed to save the profile and to schedule or cancel the deletion.
    AccountProfileService* profile = nullptr;
    // Without it a reset fails.
    LocalDataReset* reset = nullptr;
    // The application's version; "1.0.0" when empty.
    QString version;
};

// A plausible address: one "@" between a non-empty local part and a domain with an inner dot,
// no white space.
[[nodiscard]] bool isPlausibleEmail(const QString& email);

class AccountSettingsController : public corvanta::desktop::SettingsPageController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's settings area makes it")
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY stateChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY stateChanged)
    Q_PROPERTY(bool showDeletionSection READ showDeletionSection NOTIFY stateChanged)
    Q_PROPERTY(bool showPendingDeletionBanner READ showPendingDeletionBanner NOTIFY stateChanged)
    Q_PROPERTY(QString purgeText READ purgeText NOTIFY stateChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    // Reset.
    Q_PROPERTY(bool showResetConfirmation READ showResetConfirmation WRITE setShowResetConfirmation
                   NOTIFY stateChanged)
    Q_PROPERTY(bool isResetting READ isResetting NOTIFY stateChanged)
    Q_PROPERTY(QString resetError READ resetError NOTIFY stateChanged)
    // Profile.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY stateChanged)
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY stateChanged)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY stateChanged)
    Q_PROPERTY(bool hasProfileChanges READ hasProfileChanges NOTIFY stateChanged)
    Q_PROPERTY(bool canSaveProfile READ canSaveProfile NOTIFY stateChanged)
    Q_PROPERTY(bool isSavingProfile READ isSavingProfile NOTIFY stateChanged)
    Q_PROPERTY(
        bool showProfileError READ showProfileError WRITE setShowProfileError NOTIFY stateChanged)
    Q_PROPERTY(QString profileErrorMessage READ profileErrorMessage NOTIFY stateChanged)
    // Logout.
    Q_PROPERTY(bool showLogoutConfirmation READ showLogoutConfirmation WRITE
                   setShowLogoutConfirmation NOTIFY stateChanged)
    // Deletion section.
    Q_PROPERTY(bool deletionExpanded READ deletionExpanded NOTIFY stateChanged)
    Q_PROPERTY(QString deletionEmailInput READ deletionEmailInput WRITE setDeletionEmailInput NOTIFY
                   stateChanged)
    Q_PROPERTY(QString deletionReasonInput READ deletionReasonInput WRITE setDeletionReasonInput
                   NOTIFY stateChanged)
    Q_PROPERTY(bool deletionSubmitting READ deletionSubmitting NOTIFY stateChanged)
    Q_PROPERTY(QString deletionError READ deletionError NOTIFY stateChanged)
    // Pending-deletion banner.
    Q_PROPERTY(bool cancellingDeletion READ cancellingDeletion NOTIFY stateChanged)
    Q_PROPERTY(QString cancelDeletionError READ cancelDeletionError NOTIFY stateChanged)

  public:
    explicit AccountSettingsController(AccountSettingsServices services, QObject* parent = nullptr);

    [[nodiscard]] bool hasAccount() const { return account_.has_value(); }
    [[nodiscard]] QString accountEmail() const;
    [[nodiscard]] bool showDeletionSection() const;
    [[nodiscard]] bool showPendingDeletionBanner() const;
    // "We'll permanently remove your account on <date>. Cancel here if this wasn't you.", empty
    // without a purge date.
    [[nodiscard]] QString purgeText() const;
    [[nodiscard]] QString versionText() const;

    [[nodiscard]] bool showResetConfirmation() const { return showResetConfirmation_; }
    void setShowResetConfirmation(bool on);
    [[nodiscard]] bool isResetting() const { return isResetting_; }
    [[nodiscard]] QString resetError() const { return resetError_; }

    [[nodiscard]] QString email() const { return email_; }
    [[nodiscard]] QString firstName() const { return firstName_; }
    [[nodiscard]] QString lastName() const { return lastName_; }
    void setEmail(const QString& v);
    void setFirstName(const QString& v);
    void setLastName(const QString& v);
    // Whether a field differs from the account's value (plain equality: case and blanks count).
    [[nodiscard]] bool hasProfileChanges() const;
    // Only with an account, a change, and no save running.
    [[nodiscard]] bool canSaveProfile() const;
    [[nodiscard]] bool isSavingProfile() const { return isSavingProfile_; }
    [[nodiscard]] bool showProfileError() const { return showProfileError_; }
    void setShowProfileError(bool on);
    [[nodiscard]] QString profileErrorMessage() const { return profileErrorMessage_; }

    [[nodiscard]] bool showLogoutConfirmation() const { return showLogoutConfirmation_; }
    void setShowLogoutConfirmation(bool on);

    [[nodiscard]] bool deletionExpanded() const { return deletionExpanded_; }
    [[nodiscard]] QString deletionEmailInput() const { return deletionEmailInput_; }
    [[nodiscard]] QString deletionReasonInput() const { return deletionReasonInput_; }
    void setDeletionEmailInput(const QString& v);
    void setDeletionReasonInput(const QString& v);
    [[nodiscard]] bool deletionSubmitting() const { return deletionSubmitting_; }
    [[nodiscard]] QString deletionError() const { return deletionError_; }
    [[nodiscard]] bool cancellingDeletion() const { return cancellingDeletion_; }
    [[nodiscard]] QString cancelDeletionError() const { return cancelDeletionError_; }

    // The page is shown: the profile fields take the account's values; the logout
    // confirmation, the deletion form and the banner's error start afresh.
    Q_INVOKABLE void appear();
    // The account was read again.
    Q_INVOKABLE void accountChanged();

    // "Reset" in the confirmation: one reset at a time; a reset the data manager could not do
    // shows resetError.
    Q_INVOKABLE void confirmReset();
    Q_INVOKABLE void saveProfile();
    // "Log Out" in the confirmation: starts logout once.
    Q_INVOKABLE void confirmLogout();
    Q_INVOKABLE void setDeletionExpanded(bool on);
    Q_INVOKABLE void submitDeletion();
    Q_INVOKABLE void cancelDeletion();

    // Running tasks, for tests that wait on them.
    [[nodiscard]] bool busy() const;

  signals:
    void stateChanged();

  private:
    void startReset();
    QCoro::Task<> runSaveProfile(std::optional<QString> email, QString first, QString last);
    QCoro::Task<> runLogout();
    QCoro::Task<> runDeletion(QString emailConfirmation, std::optional<QString> reason);
    QCoro::Task<> runCancelDeletion();
    // Has the application read the account again, then takes it over.
    QCoro::Task<> refreshAccountNow();
    [[nodiscard]] QString storedEmail() const;
    [[nodiscard]] QString shownEmail() const;
    [[nodiscard]] QString shownFirstName() const;
    [[nodiscard]] QString shownLastName() const;

    AccountSettingsServices services_;
    std::optional<Account> account_;
    bool showResetConfirmation_ = false;
    bool isResetting_ = false;
    QString resetError_;
    QString email_;
    QString firstName_;
    QString lastName_;
    bool isSavingProfile_ = false;
    bool showProfileError_ = false;
    QString profileErrorMessage_;
    bool showLogoutConfirmation_ = false;
    int logoutsRunning_ = 0;
    bool deletionExpanded_ = false;
    QString deletionEmailInput_;
    QString deletionReasonInput_;
    bool deletionSubmitting_ = false;
    QString deletionError_;
    bool cancellingDeletion_ = false;
    QString cancelDeletionError_;
};

}  // namespace corvanta::desktop
