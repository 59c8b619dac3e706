#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "appmodel/app_data_model.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Makes the module "Corvanta.Main" (and "Corvanta.Ui") known to an engine.
void installMainScreens(QQmlEngine& engine);

// The toast text as shown: a warning ("⚠️" first) without its sign, spaces and tabs trimmed at
// both ends; any other text unchanged.
[[nodiscard]] bool isWarningToast(const QString& text);
[[nodiscard]] QString toastDisplayText(const QString& text);

// The main window's toast strip over the model's one toast: the Outbox's warnings carry "Open
// Outbox" while they are the toast shown; a close button hides only its own text.
class MainToastController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MainToastController)
    QML_UNCREATABLE("the main view makes it")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString displayText READ displayText NOTIFY changed)
    Q_PROPERTY(bool warning READ warning NOTIFY changed)
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY changed)

  public:
    static constexpr const char* kSendFailedDefault =
        "A message was not sent. Open the Outbox to retry.";
    static constexpr const char* kThreadingWarningDefault =
        "Your reply was sent, but it was placed in a new conversation.";

    explicit MainToastController(AppDataModel& model, QObject* parent = nullptr);

    [[nodiscard]] bool shown() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString displayText() const { return toastDisplayText(message()); }
    [[nodiscard]] bool warning() const { return isWarningToast(message()); }
    // "Open Outbox": the toast shown is the last Outbox toast raised.
    [[nodiscard]] bool hasAction() const;

    // The Outbox's "OutboundSendFailed" and "OutboundThreadingWarning" with their user
    // information ("message"); no timer: the toast stays until closed or replaced.
    void handleOutboundSendFailed(const QVariantMap& userInfo);
    void handleOutboundThreadingWarning(const QVariantMap& userInfo);

    // The close button of the toast showing `text`: hides it only while it still shows.
    Q_INVOKABLE void dismiss(const QString& text);
    // The workspace's scheduled messages; the toast stays.
    Q_INVOKABLE void openOutbox();

  signals:
    void changed();

  private:
    void raiseOutbox(const QVariantMap& userInfo, const QString& fallback);
    void toastChanged();

    QPointer<AppDataModel> model_;
    std::optional<QString> outboundFailureToast_;
};

}  // namespace corvanta::desktop
