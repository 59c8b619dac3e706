/*
 * Runs the two recovery-code screens: one shows a new code to copy or save before confirming, the
 * other takes a typed code and unlocks with it. The controllers do no key work themselves; each
 * hands its values to an action given at construction. State lives in plain members announced
 * through the single signal `stateChanged`, and `isWorking_` is set before the action runs, so a
 * second start is refused.
 */
#include "recovery/recovery_screens.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include "keys/recovery_code.hpp"

namespace corvanta::desktop {

QByteArray recoveryCodeFileText(const QString& displayForm) {
    const QStringList lines{
        QStringLiteral("Corvanta Recovery Code"),
        QStringLiteral("======================"),
        QString(),
        displayForm,
        QString(),
        QStringLiteral("If you lose access to your signed-in devices, this code is how you get"),
        QStringLiteral(
            "your encrypted data back. Keep it somewhere safe and private \u2014 anyone"),
        QStringLiteral("with it can decrypt your data, and Corvanta cannot recover or reset it"),
        QStringLiteral("for you."),
    };
    // The dash is one character but three bytes in UTF-8, so the file is two bytes larger than the
    // text is long: 300 against 298 for a 24-character code with its dashes.
    return lines.join(u'\n').toUtf8();
}

RecoveryCodeSetupController::RecoveryCodeSetupController(SecretBytes masterKey,
                                                         QString recoveryCode,
                                                         ConfirmAction confirm, QObject* parent)
    : QObject(parent),
      masterKey_(std::move(masterKey)),
      recoveryCode_(std::move(recoveryCode)),
      confirm_(std::move(confirm)) {}

QString RecoveryCodeSetupController::displayCode() const {
    return RecoveryCode::displayForm(recoveryCode_);
}

void RecoveryCodeSetupController::copyCode() {
    auto* data = new QMimeData();
    data->setText(displayCode());
    // Clipboard managers keep no history of data marked so.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership of `data`, so nothing deletes it here. Text and hint are both
    // set before, so they arrive together.
    QGuiApplication::clipboard()->setMimeData(data);
    didCopy_ = true;
    emit stateChanged();
    // Each copy ends "Copied" after its own 1.5 s, so an earlier copy's end may come first.
    QTimer::singleShot(kCopiedMs, this, [this] {
        didCopy_ = false;
        emit stateChanged();
    });
}

bool RecoveryCodeSetupController::saveToFile(const QUrl& location) {
    bool saved = false;
    if (location.isLocalFile()) {
        QSaveFile file(location.toLocalFile());
        // Permissions are narrowed before the write, so the code is not first written under wider
        // ones. A failed step skips commit(), and QSaveFile then drops its temporary file and
        // leaves an existing target as it was.
        saved = file.open(QIODevice::WriteOnly) &&
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                file.write(recoveryCodeFileText(displayCode())) >= 0 && file.commit();
    }
    if (saved) {
        didDownload_ = true;
        errorMessage_.clear();
    } else {
        errorMessage_ = QString::fromLatin1(kSaveFailed);
    }
    emit stateChanged();
    return saved;
}

void RecoveryCodeSetupController::confirm() {
    if (isWorking_) {
        return;
    }
    errorMessage_.clear();
    isWorking_ = true;
    emit stateChanged();
    if (confirm_) {
        // The action gets the undashed code, and nothing is touched after the call because the
        // outcome may replace the screen. The flag stays set, which is what makes a second
        // confirm() return early.
        confirm_(masterKey_, recoveryCode_);
    }
}

RecoveryUnlockController::RecoveryUnlockController(QList<cloud::WrappedKeySummary> methods,
                                                   SubmitAction submit, QObject* parent)
    : QObject(parent), submit_(std::move(submit)) {
    hasRecoveryCode_ =
        std::any_of(methods.cbegin(), methods.cend(), [](const cloud::WrappedKeySummary& m) {
            return m.kind == cloud::WrappedKeyKind::recoveryCode;
        });
}

void RecoveryUnlockController::setTypedCode(const QString& text) {
    if (text == typedCode_) {
        return;
    }
    typedCode_ = text;
    emit stateChanged();
}

bool RecoveryUnlockController::canSubmit() const {
    return !isWorking_ && hasRecoveryCode_ && RecoveryCode::validate(typedCode_).has_value();
}

void RecoveryUnlockController::submit() {
    if (!canSubmit()) {
        return;
    }
    errorMessage_.clear();
    isWorking_ = true;
    emit stateChanged();
    QPointer<RecoveryUnlockController> self(this);
    // The action may answer at once or later: the flag is already set for the first case, and the
    // QPointer covers a controller destroyed before the second.
    submit_(typedCode_, [self](std::optional<QString> error) {
        if (!self) {
            return;
        }
        if (error) {
            self->errorMessage_ = *error;
        }
        self->isWorking_ = false;
        emit self->stateChanged();
    });
}

}  // namespace corvanta::desktop
