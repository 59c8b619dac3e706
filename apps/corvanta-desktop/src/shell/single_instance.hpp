#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <expected>
#include <memory>
#include <optional>

namespace corvanta::desktop {

struct SingleInstanceError {
    QString message;
};

// One running application per user session. The first launch listens on a local socket in
// the user's runtime folder; a later launch hands its URL and activation token to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role { primary, forwarded };

    // A forwarded request: the URL opened (none for a plain second launch) and the
    // activation token the launcher gave the second process (empty when none).
    struct Request {
        std::optional<QUrl> url;
        QString activationToken;
    };

    static constexpr int kMaxRequestBytes = 64 * 1024;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/corvanta-desktop.socket". The folder must be set, be a folder owned by
    // this user and be private (0700); there is no fallback elsewhere.
    static std::expected<QString, SingleInstanceError> defaultSocketPath();

    // Listens when no other instance answers (removing a socket file left by a crash);
    // otherwise sends `request` to the running instance, waits for its answer and returns
    // forwarded. Blocks for at most a few seconds.
    std::expected<Role, SingleInstanceError> start(const Request& request);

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
    void acceptConnections();

    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::SingleInstance::Request)
