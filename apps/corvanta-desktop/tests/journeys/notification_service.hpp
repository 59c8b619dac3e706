#pragma once

// The desktop's notification service for a journey: a private session bus of this run (its own
// dbus-daemon, with no services it could start on its own) and org.freedesktop.Notifications on
// it, serving what the application posts and answering as a person does on a notification:
// clicking it, choosing one of its buttons, typing a reply into its field, closing it.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::desktop::journey {

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    // One notification the application showed, as the service received it.
    struct Shown {
        uint id = 0;
        QString summary;
        QString body;
        // The action keys and titles, in pairs.
        QStringList actions;
        QVariantMap hints;
        bool closed = false;
        // The titles of its buttons ("default" is the click on the notification itself).
        [[nodiscard]] QStringList buttonTitles() const;
        [[nodiscard]] std::optional<QString> actionKey(const QString& title) const;
    };

    ~NotificationService() override;
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Starts the bus, points this process's session bus at it and takes the service's name.
    // Call it before the application object exists: the process's session bus connection is
    // made at its first use and kept. Why it could not, else.
    [[nodiscard]] static std::expected<std::unique_ptr<NotificationService>, QString> start();

    [[nodiscard]] QList<Shown> shown() const { return shown_; }
    // The last shown notification (still on the screen) that `match` accepts, if any.
    [[nodiscard]] std::optional<Shown> find(const std::function<bool(const Shown&)>& match) const;

    // A click on the notification ("default") or on one of its buttons, by key.
    void invoke(uint id, const QString& actionKey);
    // Text typed into the notification's reply field and sent.
    void reply(uint id, const QString& text);
    // Closed by the person (dismissed).
    void dismiss(uint id);

  public slots:
    // The service's interface.
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

  private:
    NotificationService() = default;
    void emitSignal(const QString& name, const QVariantList& arguments);

    std::unique_ptr<QProcess> daemon_;
    QString configFile_;
    QString connectionName_;
    QList<Shown> shown_;
    uint nextId_ = 1;
};

}  // namespace corvanta::desktop::journey
