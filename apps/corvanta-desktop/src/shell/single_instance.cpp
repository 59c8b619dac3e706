#include "shell/single_instance.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

namespace corvanta::desktop {

namespace {

constexpr int kSingleInstanceTimeoutMs = 3000;

QByteArray singleInstanceEncode(const SingleInstance::Request& request) {
    QJsonObject o;
    if (request.url) {
        o.insert(QStringLiteral("url"), request.url->toString(QUrl::FullyEncoded));
    }
    o.insert(QStringLiteral("activationToken"), request.activationToken);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<SingleInstance::Request> singleInstanceDecode(const QByteArray& line) {
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    SingleInstance::Request request;
    const QJsonObject o = doc.object();
    if (o.value(u"url").isString()) {
        const QUrl url(o.value(u"url").toString(), QUrl::StrictMode);
        if (url.isValid()) {
            request.url = url;
        }
    }
    request.activationToken = o.value(u"activationToken").toString();
    return request;
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

std::expected<QString, SingleInstanceError> SingleInstance::defaultSocketPath() {
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    if (dir.isEmpty()) {
        return std::unexpected(SingleInstanceError{QStringLiteral("XDG_RUNTIME_DIR is not set")});
    }
    struct stat st {};
    if (::stat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        return std::unexpected(SingleInstanceError{
            QStringLiteral("XDG_RUNTIME_DIR is not a private folder of this user")});
    }
    return QDir(QFile::decodeName(dir)).filePath(QStringLiteral("corvanta-desktop.socket"));
}

std::expected<SingleInstance::Role, SingleInstanceError> SingleInstance::start(
    const Request& request) {
    auto forwarded = forward(request);
    if (forwarded) {
        return Role::forwarded;
    }
    if (!forwarded.error().nobodyListening) {
        // A running instance that does not answer keeps its socket.
        return std::unexpected(SingleInstanceError{forwarded.error().message});
    }
    // Nobody answered: a socket file left behind is stale.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Another instance may have won the race meanwhile.
        const QString why = server_->errorString();
        server_.reset();
        if (forward(request)) {
            return Role::forwarded;
        }
        return std::unexpected(SingleInstanceError{why});
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::primary;
}

std::expected<void, SingleInstance::ForwardError> SingleInstance::forward(const Request& request) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kSingleInstanceTimeoutMs)) {
        const bool nobody = socket.error() == QLocalSocket::ServerNotFoundError ||
                            socket.error() == QLocalSocket::ConnectionRefusedError;
        return std::unexpected(ForwardError{socket.errorString(), nobody});
    }
    socket.write(singleInstanceEncode(request));
    if (!socket.waitForBytesWritten(kSingleInstanceTimeoutMs)) {
        return std::unexpected(ForwardError{socket.errorString(), false});
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kSingleInstanceTimeoutMs)) {
            return std::unexpected(ForwardError{socket.errorString(), false});
        }
    }
    if (socket.readLine().trimmed() != "ok") {
        return std::unexpected(ForwardError{QStringLiteral("unexpected answer"), false});
    }
    return {};
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto serve = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes) {
                    socket->abort();
                }
                return;
            }
            const auto request = singleInstanceDecode(socket->readLine(kMaxRequestBytes));
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (request) {
                emit requested(*request);
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, serve);
        // The request may have arrived with the connection, before readyRead was connected.
        if (socket->canReadLine()) {
            serve();
        }
    }
}

}  // namespace corvanta::desktop
