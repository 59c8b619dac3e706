#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "store/core_bootstrap.hpp"

namespace corvanta::desktop {

namespace {

constexpr int kSingleInstanceTimeoutMs = 3000;
// How often a launch that found the lock held looks for the running instance's socket again.
constexpr int kSocketReturnPollMs = 20;

using Action = SingleInstance::Request::Action;

// The action's text on the socket; an instance that does not know a text opens its window.
constexpr std::pair<Action, const char*> kSingleInstanceActions[] = {
    {Action::palette, "palette"},
    {Action::quickAdd, "quickAdd"},
    {Action::quickCapture, "quickCapture"}};

QByteArray singleInstanceEncode(const SingleInstance::Request& request) {
    QJsonObject o;
    if (request.url) {
        o.insert(QStringLiteral("url"), request.url->toString(QUrl::FullyEncoded));
    }
    o.insert(QStringLiteral("activationToken"), request.activationToken);
    for (const auto& [action, name] : kSingleInstanceActions) {
        if (action == request.action) {
            o.insert(QStringLiteral("action"), QString::fromLatin1(name));
        }
    }
    if (request.action == Action::quickAdd) {
        o.insert(QStringLiteral("text"), request.text);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray singleInstanceEncodeAnswer(const SingleInstance::Answer& answer) {
    QJsonObject o;
    o.insert(QStringLiteral("answer"), answer.text);
    o.insert(QStringLiteral("failed"), answer.failed);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<SingleInstance::Answer> singleInstanceDecodeAnswer(const QByteArray& line) {
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject() || !doc.object().value(u"answer").isString()) {
        return std::nullopt;
    }
    return SingleInstance::Answer{doc.object().value(u"answer").toString(),
                                  doc.object().value(u"failed").toBool()};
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
    const QString action = o.value(u"action").toString();
    for (const auto& [known, name] : kSingleInstanceActions) {
        if (action == QLatin1StringView(name)) {
            request.action = known;
        }
    }
    if (request.action == Action::quickAdd) {
        request.text = o.value(u"text").toString();
        // The command line refuses a longer line; a client that sends one anyway is ignored.
        if (request.text.size() > SingleInstance::kMaxQuickAddChars) {
            return std::nullopt;
        }
    }
    return request;
}

}  // namespace

std::expected<SingleInstance::Request, SingleInstanceError> SingleInstance::requestFromArguments(
    const QStringList& arguments) {
    Request request;
    int actions = 0;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == u"--palette" || a == u"--quick-capture") {
            request.action = a == u"--palette" ? Action::palette : Action::quickCapture;
            ++actions;
        } else if (a == u"--quick-add") {
            request.action = Action::quickAdd;
            ++actions;
            request.text = arguments.mid(i + 1).join(u' ');
            if (request.text.trimmed().isEmpty()) {
                return std::unexpected(
                    SingleInstanceError{QStringLiteral("--quick-add needs the text to add.")});
            }
            if (request.text.size() > kMaxQuickAddChars) {
                return std::unexpected(
                    SingleInstanceError{QStringLiteral("--quick-add takes at most %1 characters.")
                                            .arg(kMaxQuickAddChars)});
            }
            break;
        } else if (!request.url && !a.startsWith(u'-')) {
            const QUrl url(a, QUrl::StrictMode);
            if (url.isValid() && !url.scheme().isEmpty()) {
                request.url = url;
            }
        }
    }
    if (actions > 1) {
        return std::unexpected(SingleInstanceError{
            QStringLiteral("Give only one of --palette, --quick-add and --quick-capture.")});
    }
    return request;
}

SingleInstance::SingleInstance(QString socketPath, QString lockPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), lockPath_(std::move(lockPath)) {}

SingleInstance::~SingleInstance() {
    watcher_.reset();
    server_.reset();
    // Held until exit: the descriptor (close-on-exec) closes with the process.
    if (lockFd_ >= 0 && !lockHeldUntilExit_) {
        ::close(lockFd_);
    }
}

QString SingleInstance::defaultLockPath() {
    return QDir(CorvantaCoreBootstrap::dataDirectory())
        .filePath(QStringLiteral("corvanta-desktop.lock"));
}

std::expected<bool, SingleInstance::LockProblem> SingleInstance::takeLock() {
    if (lockPath_.isEmpty() || lockFd_ >= 0) {
        return true;
    }
    const QString folder = QFileInfo(lockPath_).absolutePath();
    const QString untouched = QStringLiteral("Nothing was opened or changed.");
    if (!CorvantaCoreBootstrap::ensurePrivateDirectory(folder)) {
        return std::unexpected(LockProblem{
            QStringLiteral("%1 is not a private folder of this user's").arg(folder),
            QStringLiteral("Corvanta keeps your data in %1, which is not a private folder of "
                           "yours: it is a link, belongs to another user or others may open "
                           "it. %2 Make it a folder of your own that only you can open (or move "
                           "it away, and Corvanta makes a new one), then try again.")
                .arg(folder, untouched)});
    }
    const QString removeIt = QStringLiteral(
                                 " %1 Remove that file (Corvanta makes it again), "
                                 "then try again.")
                                 .arg(untouched);
    // The lock is only as good as the file it is held on: a link (to a file of someone else's,
    // or one that changes) or anything but a plain file of this user's is refused, never
    // followed, so that two instances cannot each lock a different file for the same data.
    const int fd = ::open(QFile::encodeName(lockPath_).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int why = errno;
        if (why == ELOOP) {
            return std::unexpected(LockProblem{
                QStringLiteral("the lock file %1 is a link, not a file of its own").arg(lockPath_),
                QStringLiteral("Corvanta cannot lock your data: its lock file %1 is a link, not "
                               "a file of its own.")
                        .arg(lockPath_) +
                    removeIt});
        }
        const QString reason = QString::fromLocal8Bit(std::strerror(why));
        return std::unexpected(LockProblem{
            QStringLiteral("the lock file %1 cannot be opened: %2").arg(lockPath_, reason),
            QStringLiteral("Corvanta cannot lock your data: its lock file %1 cannot be opened "
                           "(%2).")
                    .arg(lockPath_, reason) +
                removeIt});
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return std::unexpected(LockProblem{
            QStringLiteral("the lock file %1 is not a plain file of this user's").arg(lockPath_),
            QStringLiteral("Corvanta cannot lock your data: its lock file %1 is not a plain file "
                           "of yours.")
                    .arg(lockPath_) +
                removeIt});
    }
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) {
            return false;
        }
        const QString reason = QString::fromLocal8Bit(std::strerror(why));
        return std::unexpected(LockProblem{
            QStringLiteral("the lock file %1 cannot be locked: %2").arg(lockPath_, reason),
            QStringLiteral("Corvanta cannot lock your data: its lock file %1 cannot be locked "
                           "(%2).")
                    .arg(lockPath_, reason) +
                removeIt});
    }
    lockFd_ = fd;
    return true;
}

bool SingleInstance::socketPathFits(const QString& path) {
    // A local socket's address holds the path and its terminating zero.
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un{}.sun_path));
}

namespace {

// "corvanta-desktop-<uid>" in `base`, taken only when it is a real folder (no link), this
// user's and 0700; made so when missing. One that anyone else made first is refused, never
// used or changed.
std::expected<QString, SingleInstanceError> privateSocketFolderIn(const QString& base) {
    const QString folder =
        QDir(base).filePath(QStringLiteral("corvanta-desktop-%1").arg(::getuid()));
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(
            SingleInstanceError{QStringLiteral("%1 could not be made: %2")
                                    .arg(folder, QString::fromLocal8Bit(std::strerror(errno)))});
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        return std::unexpected(SingleInstanceError{
            QStringLiteral("%1 is not a private folder of this user").arg(folder)});
    }
    return folder;
}

}  // namespace

std::expected<QString, SingleInstanceError> SingleInstance::defaultSocketPath() {
    const QString socketName = QStringLiteral("corvanta-desktop.socket");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    QString why;
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid() && (st.st_mode & 0077) == 0) {
        const QString inRuntime = QDir(QFile::decodeName(runtime)).filePath(socketName);
        if (socketPathFits(inRuntime)) {
            return inRuntime;
        }
        why = QStringLiteral("the socket path in XDG_RUNTIME_DIR is too long");
    } else {
        why = QStringLiteral("XDG_RUNTIME_DIR is not usable");
    }
    // No usable runtime folder (su -, many SSH logins, containers, a runtime folder too deep
    // for a socket's address): a folder of this user's in the temporary folder, named by the
    // user id so that every launch of this user finds it; /tmp itself when the temporary
    // folder is too deep as well.
    QStringList bases{QDir::tempPath()};
    if (QDir::tempPath() != u"/tmp") {
        bases.append(QStringLiteral("/tmp"));
    }
    for (const QString& base : std::as_const(bases)) {
        const QString path = QDir(base).filePath(
            QStringLiteral("corvanta-desktop-%1/").arg(::getuid()) + socketName);
        if (!socketPathFits(path)) {
            continue;
        }
        const auto folder = privateSocketFolderIn(base);
        if (!folder) {
            return std::unexpected(
                SingleInstanceError{why + QStringLiteral(" and ") + folder.error().message});
        }
        return QDir(*folder).filePath(socketName);
    }
    return std::unexpected(SingleInstanceError{
        why + QStringLiteral(" and no folder for the socket has a path short enough")});
}

std::expected<SingleInstance::Role, SingleInstanceError> SingleInstance::start(
    const Request& request) {
    auto forwarded = forward(request);
    if (forwarded) {
        return Role::forwarded;
    }
    const auto locked = takeLock();
    if (!locked) {
        // Without the lock nothing stops a second instance from opening the same databases.
        return std::unexpected(SingleInstanceError{
            QStringLiteral("Corvanta cannot hold its lock (%1).").arg(locked.error().detail), false,
            true, locked.error().advice});
    }
    if (!*locked) {
        // The holder of the lock runs on this account. Its socket may have been removed: it
        // listens again as soon as it notices, and then takes the request.
        QDeadlineTimer deadline(kSingleInstanceTimeoutMs);
        while (!forwarded && forwarded.error().nobodyListening && !deadline.hasExpired()) {
            QThread::msleep(kSocketReturnPollMs);
            forwarded = forward(request);
        }
        if (forwarded) {
            return Role::forwarded;
        }
        return std::unexpected(SingleInstanceError{
            QStringLiteral("Corvanta is already running on this account but does not answer (%1); "
                           "quit it before starting another.")
                .arg(forwarded.error().message),
            true});
    }
    if (!forwarded.error().nobodyListening) {
        // A running instance that does not answer keeps its socket.
        return std::unexpected(SingleInstanceError{forwarded.error().message});
    }
    // Nobody answered: a socket file left behind is stale.
    if (!listen()) {
        // Another instance may have won the race meanwhile.
        const QString why = server_->errorString();
        server_.reset();
        if (forward(request)) {
            return Role::forwarded;
        }
        return std::unexpected(SingleInstanceError{why});
    }
    if (!lockPath_.isEmpty()) {
        // Holding the lock, this instance is the one to answer at the path: a temp cleaner may
        // remove the file, so it listens again when it is gone.
        watcher_ = std::make_unique<QFileSystemWatcher>(QStringList{socketPath_});
        connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this,
                &SingleInstance::socketPathChanged);
    }
    return Role::primary;
}

bool SingleInstance::listen() {
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this,
            [this, server = server_.get()] { acceptConnections(server); });
    return true;
}

void SingleInstance::socketPathChanged() {
    if (server_ == nullptr || QFileInfo::exists(socketPath_)) {
        return;
    }
    // Closed before the new one listens: closing removes whatever file is at the path. The
    // connections it accepted are this instance's and are served on.
    QLocalServer* old = server_.release();
    old->close();
    old->deleteLater();
    if (listen()) {
        // The watch was on the file removed, which the old server kept alive until now: watch
        // the new one instead, or the next removal goes unnoticed.
        watcher_->removePath(socketPath_);
        watcher_->addPath(socketPath_);
    } else {
        server_.reset();
    }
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
    // An answer may follow before the instance hangs up; an older instance sends none.
    forwardedAnswer_.reset();
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
           socket.waitForReadyRead(kSingleInstanceTimeoutMs)) {
    }
    if (socket.canReadLine()) {
        forwardedAnswer_ = singleInstanceDecodeAnswer(socket.readLine(kMaxRequestBytes));
    }
    return {};
}

void SingleInstance::acceptConnections(QLocalServer* server) {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        // Its own, not the server's: a server replaced after its file was removed takes no
        // request half-read along with it.
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that has not sent its whole request in time is closed, and the oldest
        // such one makes room when too many are open, so that none keeps a later launch out.
        waiting_.append(socket);
        connect(socket, &QObject::destroyed, this,
                [this] { waiting_.removeIf([](const auto& s) { return s.isNull(); }); });
        while (waiting_.size() > kMaxWaitingConnections) {
            const QPointer<QLocalSocket> oldest = waiting_.takeFirst();
            if (oldest) {
                oldest->abort();
                oldest->deleteLater();
            }
        }
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [this, socket] {
            waiting_.removeAll(socket);
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(kRequestDeadlineMs);
        auto serve = [this, socket, deadline] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes) {
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
            // One request a connection: whatever follows its line is not read.
            disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
            deadline->stop();
            waiting_.removeAll(socket);
            const auto request = singleInstanceDecode(socket->readLine(kMaxRequestBytes));
            socket->write("ok\n");
            // The answer may come later (a quick add is stored first); a connection the second
            // launch closed meanwhile hears nothing.
            auto reply = [socket = QPointer<QLocalSocket>(socket)](std::optional<Answer> answer) {
                if (!socket) {
                    return;
                }
                if (answer) {
                    socket->write(singleInstanceEncodeAnswer(*answer));
                }
                socket->flush();
                socket->disconnectFromServer();
            };
            if (request && answerer_) {
                answerer_(*request, std::move(reply));
            } else {
                reply(std::nullopt);
            }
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

#include "moc_single_instance.cpp"
