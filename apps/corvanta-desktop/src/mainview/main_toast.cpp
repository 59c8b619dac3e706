/*
 * Turns the model's single toast into what the strip shows and decides when it offers the Outbox
 * action. The model owns the text; the controller remembers only the last Outbox text it raised
 * and compares the two. Model changes pass through toastChanged(), which drops that memory once
 * another text shows.
 */
#include "mainview/main_toast.hpp"

#include <QQmlEngine>
#include <QTextBoundaryFinder>
#include <mutex>

#include "ui/theme.hpp"

// The function is generated at global scope by the QML type registration, so this declaration has
// to stay outside the namespace to link.
void qml_register_types_Corvanta_Main();

namespace corvanta::desktop {

namespace {

const QString kMainToastWarningSign = QStringLiteral("\u26A0\uFE0F");

}  // namespace

void installMainScreens(QQmlEngine& engine) {
    // Lives as long as the process: the types are registered once however many engines come, while
    // installUi() runs for each engine.
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Main(); });
    installUi(engine);
}

bool isWarningToast(const QString& text) {
    return text.startsWith(kMainToastWarningSign);
}

QString toastDisplayText(const QString& text) {
    if (!isWarningToast(text)) {
        return text;
    }
    // The sign and its variation selector form one grapheme: drop it whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // For the sign followed by " a" the first boundary is 2, as U+26A0 and U+FE0F take one UTF-16
    // unit each. A result of -1 leaves no text.
    const qsizetype next = graphemes.toNextBoundary();
    QString rest = text.mid(next < 0 ? text.size() : next);
    qsizetype start = 0;
    while (start < rest.size() && (rest[start] == u' ' || rest[start] == u'\t')) {
        ++start;
    }
    qsizetype end = rest.size();
    while (end > start && (rest[end - 1] == u' ' || rest[end - 1] == u'\t')) {
        --end;
    }
    return rest.mid(start, end - start);
}

MainToastController::MainToastController(AppDataModel& model, QObject* parent)
    : QObject(parent), model_(&model) {
    connect(&model, &AppDataModel::toastMessageChanged, this, &MainToastController::toastChanged);
}

bool MainToastController::shown() const {
    return model_ && model_->toastMessage().has_value();
}

QString MainToastController::message() const {
    return model_ ? model_->toastMessage().value_or(QString()) : QString();
}

bool MainToastController::hasAction() const {
    // Two empty optionals compare equal, so without the has_value() test an absent toast would
    // offer the action.
    return model_ && model_->toastMessage().has_value() &&
           model_->toastMessage() == outboundFailureToast_;
}

void MainToastController::toastChanged() {
    // Once anything else shows, the Outbox action is gone for good.
    if (model_ && model_->toastMessage() != outboundFailureToast_) {
        outboundFailureToast_.reset();
    }
    emit changed();
}

void MainToastController::raiseOutbox(const QVariantMap& userInfo, const QString& fallback) {
    const QVariant value = userInfo.value(QStringLiteral("message"));
    const QString text = value.typeId() == QMetaType::QString ? value.toString() : fallback;
    const QString toast = kMainToastWarningSign + QLatin1Char(' ') + text;
    // Set before the model is told, so a toastChanged() run during setToastMessage() already finds
    // the texts equal and keeps the action.
    outboundFailureToast_ = toast;
    if (model_) {
        model_->setToastMessage(toast);
    }
    // Raising a text that already shows can bring the action back without changing the model's
    // toast, so the signal is sent here as well.
    emit changed();
}

void MainToastController::handleOutboundSendFailed(const QVariantMap& userInfo) {
    raiseOutbox(userInfo, QString::fromUtf8(kSendFailedDefault));
}

void MainToastController::handleOutboundThreadingWarning(const QVariantMap& userInfo) {
    raiseOutbox(userInfo, QString::fromUtf8(kThreadingWarningDefault));
}

void MainToastController::dismiss(const QString& text) {
    if (model_ && model_->toastMessage() == text) {
        model_->setToastMessage(std::nullopt);
    }
}

void MainToastController::openOutbox() {
    if (model_) {
        model_->setNavigationSection(NavigationSection::workspace);
        model_->resetNavigation(ViewState::plain(ViewState::Kind::scheduledMessages));
    }
}

}  // namespace corvanta::desktop

#include "moc_main_toast.cpp"
