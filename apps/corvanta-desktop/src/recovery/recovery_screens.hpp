#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "cloud/wrapped_key_client.hpp"
#include "keys/secret_bytes.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Makes the module "Corvanta.Recovery" (and "Corvanta.Ui") known to an engine.
void installRecoveryScreens(QQmlEngine& engine);

// The text file a new recovery code is saved to: nine lines joined by line feeds, the last
// without one (300 bytes of UTF-8 for a 24-character code).
QByteArray recoveryCodeFileText(const QString& displayForm);

// The controller of the screen that shows a new account's recovery code once. The screen sees
// the code's display form and `confirm()`; the master key stays here and goes, with the code,
// only to the confirm action.
class RecoveryCodeSetupController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the recovery screens make it")
    Q_PROPERTY(QString displayCode READ displayCode CONSTANT)
    Q_PROPERTY(bool didCopy READ didCopy NOTIFY stateChanged)
    Q_PROPERTY(bool didDownload READ didDownload NOTIFY stateChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QUrl proposedFile READ proposedFile CONSTANT)
    Q_PROPERTY(QUrl proposedFolder READ proposedFolder CONSTANT)

  public:
    // Completes the set-up with the key and the normalized code; its outcome replaces the screen.
    using ConfirmAction = std::function<void(SecretBytes masterKey, QString recoveryCode)>;

    static constexpr int kCopiedMs = 1500;
    static constexpr const char* kSaveFailed =
        "Couldn't save the file. Try copying the code instead.";

    RecoveryCodeSetupController(SecretBytes masterKey, QString recoveryCode, ConfirmAction confirm,
                                QObject* parent = nullptr);

    [[nodiscard]] QString displayCode() const;
    [[nodiscard]] bool didCopy() const { return didCopy_; }
    [[nodiscard]] bool didDownload() const { return didDownload_; }
    [[nodiscard]] bool isWorking() const { return isWorking_; }
    [[nodiscard]] QString errorMessage() const { return errorMessage_; }
    // Where the save dialog proposes to write the file: "Corvanta Recovery Code.txt" in the
    // user's documents folder when that folder exists, else in the home folder.
    [[nodiscard]] static QUrl proposedFile();
    // The folder of proposedFile, where the dialog opens.
    [[nodiscard]] static QUrl proposedFolder();

    // Puts the display form on the clipboard, marked for password managers and clipboard
    // histories as a secret; "Copied" for 1.5 s after each copy.
    Q_INVOKABLE void copyCode();
    // Writes the file to a local path chosen by the user, atomically, readable by the user only.
    // A failure shows kSaveFailed and logs the path and the reason (never the code).
    Q_INVOKABLE bool saveToFile(const QUrl& location);
    // Hands key and code to the confirm action once; later calls do nothing.
    Q_INVOKABLE void confirm();

  signals:
    void stateChanged();

  private:
    SecretBytes masterKey_;
    QString recoveryCode_;
    ConfirmAction confirm_;
    bool didCopy_ = false;
    bool didDownload_ = false;
    bool isWorking_ = false;
    QString errorMessage_;
};

// The controller of the screen that unlocks this device with the recovery code.
class RecoveryUnlockController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the recovery screens make it")
    Q_PROPERTY(bool hasRecoveryCode READ hasRecoveryCode CONSTANT)
    Q_PROPERTY(QString typedCode READ typedCode WRITE setTypedCode NOTIFY stateChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)

  public:
    // Unlocks with the text as typed; calls `done` once, with the error's text on failure.
    using SubmitAction = std::function<void(
        QString typedCode, std::function<void(std::optional<QString> error)> done)>;

    RecoveryUnlockController(QList<cloud::WrappedKeySummary> methods, SubmitAction submit,
                             QObject* parent = nullptr);

    [[nodiscard]] bool hasRecoveryCode() const { return hasRecoveryCode_; }
    [[nodiscard]] QString typedCode() const { return typedCode_; }
    void setTypedCode(const QString& text);
    [[nodiscard]] bool isWorking() const { return isWorking_; }
    [[nodiscard]] QString errorMessage() const { return errorMessage_; }
    // Not working, a recovery-code copy exists and the typed text is a valid code.
    [[nodiscard]] bool canSubmit() const;

    // The Unlock button and Return: nothing unless `canSubmit`.
    Q_INVOKABLE void submit();

  signals:
    void stateChanged();

  private:
    bool hasRecoveryCode_ = false;
    SubmitAction submit_;
    QString typedCode_;
    bool isWorking_ = false;
    QString errorMessage_;
};

}  // namespace corvanta::desktop
