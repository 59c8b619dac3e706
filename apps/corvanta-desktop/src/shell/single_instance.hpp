#pragma once

#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::desktop {

struct SingleInstanceError {
    QString message;
    // Another instance holds the account's lock: this launch must not run beside it.
    bool anotherInstance = false;
    // The lock cannot be held (its file is a link, not this user's, or cannot be opened): this
    // launch must not run either, since nothing would keep a second one off its databases.
    bool lockUnusable = false;
    // With `lockUnusable`: what is wrong in words for the person, and what to do about it.
    QString advice;
};

// One running application per user session. The first launch takes the account's lock (a file
// beside its databases, held with flock for as long as it runs) and listens on a local socket
// in a private folder of the user's; a later launch hands its URL and activation token to it
// and exits. When the socket file is removed under it, the running instance listens again; a
// launch that finds the lock held but nobody answering is refused.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role { primary, forwarded };

    // A forwarded request: the URL opened (none for a plain second launch), the activation
    // token the launcher gave the second process (empty when none), and what its command line
    // asked for.
    struct Request {
        enum class Action { open, palette, quickAdd, quickCapture };

        std::optional<QUrl> url;
        QString activationToken;
        Action action = Action::open;
        // The line to add, for quickAdd.
        QString text;
    };

    // The running instance's reply to a request that answers (a quick add's sentence).
    struct Answer {
        QString text;
        bool failed = false;

        friend bool operator==(const Answer&, const Answer&) = default;
    };
    // Hears a forwarded request and calls `reply` once, at once or later, with its answer (none
    // for a request that answers nothing); the connection stays open until then.
    using Reply = std::function<void(std::optional<Answer>)>;
    using Answerer = std::function<void(const Request&, Reply reply)>;
    // Adds a quick add's line; `answered` hears, once it is stored or refused, its sentence
    // and whether it failed.
    using QuickAddAnswer =
        std::function<void(const QString& text, std::function<void(Answer)> answered)>;

    // The request of a command line (program name first): "--palette", "--quick-capture", or
    // "--quick-add" with the rest of the line as the text, and the first argument that reads as
    // a URL with a scheme. Other options are left to Qt and ignored. Fails for "--quick-add"
    // without text or with more than kMaxQuickAddChars, and for more than one of the three.
    [[nodiscard]] static std::expected<Request, SingleInstanceError> requestFromArguments(
        const QStringList& arguments);

    static constexpr int kMaxRequestBytes = 64 * 1024;
    // A quick add's line, so that its request stays well inside the byte limit.
    static constexpr int kMaxQuickAddChars = 8000;
    // A connection's request must arrive whole within this time, and at most this many
    // connections may be waiting for theirs; beyond it the oldest is closed.
    static constexpr int kRequestDeadlineMs = 5000;
    static constexpr int kMaxWaitingConnections = 8;

    // Without `lockPath` no lock is taken.
    explicit SingleInstance(QString socketPath, QString lockPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/corvanta-desktop.socket" when that folder is set, this user's and
    // private (0700) and the path fits a socket's address; otherwise "corvanta-desktop.socket"
    // in "corvanta-desktop-<uid>" of the temporary folder (of /tmp when that path is too long
    // as well), made 0700 when missing and refused unless it is a private folder of this user
    // (not a link).
    static std::expected<QString, SingleInstanceError> defaultSocketPath();
    // Whether a local socket can listen at `path` (its bytes fit the address).
    static bool socketPathFits(const QString& path);
    // "corvanta-desktop.lock" in the folder of the account databases.
    static QString defaultLockPath();

    // Listens when no other instance answers and the lock is free (removing a socket file left
    // by a crash); otherwise sends `request` to the running instance, waits for its answer and
    // returns forwarded. Fails with `anotherInstance` when the lock is held but the holder does
    // not take the request, with `lockUnusable` when the lock cannot be held at all. Blocks for
    // at most a few seconds.
    std::expected<Role, SingleInstanceError> start(const Request& request);

    // Primary: the account's lock stays held until the process ends, also after this object
    // is gone, so that no later launch opens the databases while this process still winds
    // down.
    void holdLockUntilExit() { lockHeldUntilExit_ = true; }

    // Primary: called for each forwarded request once it is acknowledged; the answer it
    // replies travels back to the second launch. Requests keep arriving through `requested` as
    // well.
    void setAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }
    // Forwarded: what the running instance answered, when it answered anything.
    [[nodiscard]] const std::optional<Answer>& forwardedAnswer() const { return forwardedAnswer_; }

  signals:
    // A later launch asked this instance to come forward, with its URL when it had one.
    void requested(const corvanta::desktop::SingleInstance::Request& request);

  private:
    struct ForwardError {
        QString message;
        // No instance listens (no socket, or a stale one).
        bool nobodyListening = false;
    };
    std::expected<void, ForwardError> forward(const Request& request);
    // Takes the lock (true), or finds it held by another instance (false); fails, saying why,
    // when the lock file cannot be held: a link or anything but a plain file of this user's, a
    // folder that is not private, a file that cannot be opened.
    struct LockProblem {
        QString detail;
        QString advice;
    };
    std::expected<bool, LockProblem> takeLock();
    bool listen();
    // Listens again when the socket file was removed.
    void socketPathChanged();
    void acceptConnections(QLocalServer* server);

    QString socketPath_;
    QString lockPath_;
    int lockFd_ = -1;
    bool lockHeldUntilExit_ = false;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    Answerer answerer_;
    std::optional<Answer> forwardedAnswer_;
    // Accepted connections whose request has not arrived whole, oldest first.
    QList<QPointer<QLocalSocket>> waiting_;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::SingleInstance::Request)
