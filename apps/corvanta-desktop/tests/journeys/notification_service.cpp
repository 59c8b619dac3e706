/*
 * Runs a private D-Bus session bus and answers the desktop notification interface on it, so that a
 * journey can look at what was notified and respond as a person would. start() writes the bus
 * configuration, launches the daemon, points this process at it and only then takes the
 * notification name. Calls from the application arrive in Notify and CloseNotification, which keep
 * their record in shown_; find() searches that record. invoke(), reply() and dismiss() go the
 * other way, as signals sent by emitSignal() and tied to a notification by its id.
 */
#include "notification_service.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QStandardPaths>

#include "journey_support.hpp"

namespace corvanta::desktop::journey {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// A session bus that anyone of this user may use and own names on, and that starts no service
// of the machine's when a name is asked for.
QByteArray busConfig(const QString& socketFolder) {
    // With unix:dir= the daemon picks the socket's name itself, so start() has to read the address
    // it prints.
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC "
               "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir=") +
           socketFolder.toUtf8() +
           QByteArrayLiteral(
               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
}

}  // namespace

QStringList NotificationService::Shown::buttonTitles() const {
    QStringList out;
    // The list alternates key and title: {"open", "Open", "later", "Later"} gives "Open" and
    // "Later". A last key without a title is skipped.
    for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
        out << actions[i + 1];
    }
    return out;
}

// The key to hand to invoke() for a button's title; the first button wins when two share one.
std::optional<QString> NotificationService::Shown::actionKey(const QString& title) const {
    for (qsizetype i = 0; i + 1 < actions.size(); i += 2) {
        if (actions[i + 1] == title) {
            return actions[i];
        }
    }
    return std::nullopt;
}

// Also runs when start() gives up halfway, so daemon_ may still be null here.
NotificationService::~NotificationService() {
    QDBusConnection::disconnectFromBus(connectionName_);
    if (daemon_ && daemon_->state() != QProcess::NotRunning) {
        daemon_->terminate();
        if (!daemon_->waitForFinished(5000)) {
            daemon_->kill();
            daemon_->waitForFinished(2000);
        }
    }
    if (!configFile_.isEmpty()) {
        QFile::remove(configFile_);
    }
}

std::expected<std::unique_ptr<NotificationService>, QString> NotificationService::start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        return std::unexpected(QStringLiteral("dbus-daemon is not installed"));
    }
    // From here on, an early return destroys the half-built service, which stops the daemon and
    // removes the file.
    std::unique_ptr<NotificationService> service(new NotificationService);
    service->configFile_ = folders().root + QStringLiteral("/session-bus.conf");
    QFile config(service->configFile_);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        config.write(busConfig(folders().root)) < 0) {
        return std::unexpected(QStringLiteral("cannot write ") + service->configFile_);
    }
    // Flushes the buffered text, so that the daemon reads a complete file.
    config.close();
    service->daemon_ = std::make_unique<QProcess>();
    QProcess& daemon = *service->daemon_;
    // Keeps error output out of the line read below as the address.
    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // Without --nofork the daemon would detach and the destructor could not stop it through
    // daemon_.
    daemon.start(program, {QStringLiteral("--config-file=") + service->configFile_,
                           QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(5000)) {
        return std::unexpected(QStringLiteral("dbus-daemon did not start: ") +
                               daemon.errorString());
    }
    if (!waitUntil([&daemon] { return daemon.canReadLine(); }, 10000)) {
        return std::unexpected(QStringLiteral("dbus-daemon printed no address: ") +
                               QString::fromUtf8(daemon.readAllStandardError()));
    }
    const QByteArray address = daemon.readLine().trimmed();
    // Must come before the first sessionBus() call: Qt opens that shared connection once, from
    // this variable, and keeps it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (!QDBusConnection::sessionBus().isConnected()) {
        return std::unexpected(
            QStringLiteral("this process's session bus was made before the private one started"));
    }
    // A connection apart from sessionBus(), so that calls made there travel through the daemon as
    // they would to another program.
    service->connectionName_ = QStringLiteral("journey-notification-service");
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromUtf8(address), service->connectionName_);
    // The object is registered before the name is taken, so whoever sees the name finds the object
    // behind it.
    if (!bus.isConnected() ||
        !bus.registerObject(QString::fromLatin1(kPath), service.get(),
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QString::fromLatin1(kService))) {
        return std::unexpected(QStringLiteral("cannot serve notifications on the private bus: ") +
                               bus.lastError().message());
    }
    return service;
}

std::optional<NotificationService::Shown> NotificationService::find(
    const std::function<bool(const Shown&)>& match) const {
    // Newest first: of two open notifications that match, the later is returned.
    for (qsizetype i = shown_.size() - 1; i >= 0; --i) {
        if (!shown_[i].closed && match(shown_[i])) {
            return shown_[i];
        }
    }
    return std::nullopt;
}

// Leaves the notification open; closing it takes dismiss() or CloseNotification().
void NotificationService::invoke(uint id, const QString& actionKey) {
    emitSignal(QStringLiteral("ActionInvoked"), {id, actionKey});
}

void NotificationService::reply(uint id, const QString& text) {
    emitSignal(QStringLiteral("NotificationReplied"), {id, text});
}

void NotificationService::dismiss(uint id) {
    for (Shown& s : shown_) {
        if (s.id == id) {
            s.closed = true;
        }
    }
    // Reason 2 of the notification specification: dismissed by the user.
    emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

QStringList NotificationService::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("inline-reply"),
            QStringLiteral("persistence")};
}

uint NotificationService::Notify(const QString&, uint replacesId, const QString&,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap& hints, int) {
    // A replacement keeps its id: replacing 4 closes the old entry 4 and appends a new one, also
    // 4. So an id may occur several times in shown_, but at most once open.
    const uint id = replacesId != 0 ? replacesId : nextId_++;
    for (Shown& s : shown_) {
        if (s.id == id) {
            s.closed = true;
        }
    }
    shown_.append({id, summary, body, actions, hints, false});
    return id;
}

void NotificationService::CloseNotification(uint id) {
    for (Shown& s : shown_) {
        // An unknown or already closed id sends no signal, so a closing is not announced twice.
        if (s.id == id && !s.closed) {
            s.closed = true;
            emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
        }
    }
}

// Qt sends the returned name as the first output value, followed by the three references in order.
QString NotificationService::GetServerInformation(QString& vendor, QString& version,
                                                  QString& specVersion) {
    vendor = QStringLiteral("Corvanta journeys");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("journey-notifications");
}

void NotificationService::emitSignal(const QString& name, const QVariantList& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), name);
    signal.setArguments(arguments);
    // Sent on the connection that owns the service name, since listeners match signals by their
    // sender.
    QDBusConnection(connectionName_).send(signal);
}

}  // namespace corvanta::desktop::journey

#include "moc_notification_service.cpp"
