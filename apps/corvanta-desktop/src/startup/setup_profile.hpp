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

// What the profile form of onboarding needs around it.
struct SetupProfileServices {
    // The signed-in account's first and last name, as far as known.
    std::function<std::pair<std::optional<QString>, std::optional<QString>>()> accountNames;
    // Stores the names (no e-mail change); the error's description on failure.
    std::function<QCoro::Task<std::expected<void, QString>>(QString firstName, QString lastName)>
        updateAccount;
    // Reloads the account profile into the model.
    std::function<QCoro::Task<>()> refreshAccount;
    // The step is done (the wizard is asked again).
    std::function<void()> onComplete;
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
    explicit SetupProfileController(SetupProfileServices services, QObject* parent = nullptr);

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

    SetupProfileServices services_;
    QString firstName_;
    QString lastName_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
};

}  // namespace corvanta::desktop
