#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace corvanta::desktop {

// The signed-in account the profile form of onboarding reads and writes.
class ProfileAccount {
  public:
    virtual ~ProfileAccount() = default;
    // The account's first and last name, as far as known.
    virtual std::pair<std::optional<QString>, std::optional<QString>> names() = 0;
    // Stores the names (no e-mail change); the error's description on failure.
    virtual QCoro::Task<std::expected<void, QString>> updateNames(QString firstName,
                                                                  QString lastName) = 0;
    // Reloads the account profile into the model.
    virtual QCoro::Task<> refresh() = 0;
};

// The name form of the first-run profile step.
class SetupProfileController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the start-up screen makes it")
    Q_PROPERTY(QString firstName READ firstName WRITE setFirstName NOTIFY stateChanged)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY stateChanged)

  public:
    // `onComplete`: the step is done (the wizard is asked again).
    SetupProfileController(ProfileAccount& account, std::function<void()> onComplete,
                           QObject* parent = nullptr);

    [[nodiscard]] QString firstName() const { return firstName_; }
    void setFirstName(const QString& text);
    [[nodiscard]] QString lastName() const { return lastName_; }
    void setLastName(const QString& text);
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] QString errorMessage() const { return errorMessage_.value_or(QString()); }
    // Both names, trimmed, are non-empty.
    [[nodiscard]] bool canContinue() const;

    // The form appeared: empty fields take the account's names (typed text is kept); the focus
    // goes to the first empty name.
    Q_INVOKABLE void prefillFromAccount();
    // Return in the first-name field moves on to the last name.
    Q_INVOKABLE void returnInFirstName();
    Q_INVOKABLE void saveProfile();

  signals:
    void stateChanged();
    // "firstName" or "lastName".
    void focusField(const QString& field);

  private:
    QCoro::Task<> runSave();

    ProfileAccount& account_;
    std::function<void()> onComplete_;
    QString firstName_;
    QString lastName_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};

}  // namespace corvanta::desktop
