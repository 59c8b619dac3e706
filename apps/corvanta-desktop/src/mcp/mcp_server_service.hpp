#pragma once

// The application's owner of the account's local MCP server: it starts the server with the
// user's setting and the account database, stops it at the user's request, at quit and when
// the database closes, answers the server's session, approval and change callbacks, and
// publishes what the MCP screens show. It never reports a failure to its caller: an operation
// either succeeds or leaves a user-facing sentence in `lastError`.
//
// GUI thread only, except the three callback objects, which the server calls on its own
// threads. Stopping the server waits for its threads (as long as a running tool call), so it
// runs on a worker of the service; a start asked for meanwhile waits until that stop is done.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "corvanta/mcp_bridge.hpp"
#include "mcp/mcp_server.hpp"

namespace corvanta::desktop {

// The application behind the MCP service; GUI thread.
class McpHost {
  public:
    virtual ~McpHost() = default;
    // A new server over the open account's storage; null while no account database is open.
    virtual std::shared_ptr<McpServer> openServer() = 0;
    // Activates the application and brings the main window forward (opening it when it is
    // closed).
    virtual void raiseMainWindow() = 0;
    // The sync service's data-change intake.
    virtual void receiveDataChanges(std::vector<corvanta_core::EntityChange> changes) = 0;
};

class McpServerService;

// The three reads of the session check, each taken under its own lock by its owner. Called on
// the server's thread.
class McpSessionState {
  public:
    virtual ~McpSessionState() = default;
    // The stored credentials hold a user token.
    virtual bool hasUserToken() = 0;
    // The stored credentials hold a user identifier.
    virtual bool hasUserId() = 0;
    // The encryption service holds the account's master key.
    virtual bool hasMasterKey() = 0;
};

// Answers the server's question before every tool call, on the server's thread: signed in and
// unlocked. Reads the three values one after the other (never holding one lock while taking
// the next), caches nothing and never touches the service or waits for the GUI thread.
class McpAppSessionProvider final : public corvanta_core::McpSessionProvider {
  public:
    // None: never active.
    explicit McpAppSessionProvider(std::shared_ptr<McpSessionState> session)
        : session_(std::move(session)) {}
    bool is_active() override;

  private:
    std::shared_ptr<McpSessionState> session_;
};

// Where the approval and change callbacks hand their work: the service on the GUI thread,
// while it exists. The service detaches itself when it goes.
struct McpCallbackRelay {
    std::mutex mutex;
    McpServerService* target = nullptr;
};

class McpAppApprovalHandler final : public corvanta_core::McpApprovalHandler {
  public:
    explicit McpAppApprovalHandler(std::shared_ptr<McpCallbackRelay> relay)
        : relay_(std::move(relay)) {}
    // Posts a copy of the client to the service and returns.
    void approval_requested(const corvanta_core::McpClient& client) override;

  private:
    std::shared_ptr<McpCallbackRelay> relay_;
};

class McpAppChangeHandler final : public corvanta_core::McpChangeHandler {
  public:
    explicit McpAppChangeHandler(std::shared_ptr<McpCallbackRelay> relay)
        : relay_(std::move(relay)) {}
    // Posts the changes to the service, which hands them to the sync intake, and returns.
    void data_changed(std::vector<corvanta_core::EntityChange> changes) override;

  private:
    std::shared_ptr<McpCallbackRelay> relay_;
};

class McpServerService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's one MCP service")
    Q_PROPERTY(bool running READ isRunning NOTIFY changed)
    // Empty when there is none.
    Q_PROPERTY(QString connectCommand READ connectCommandText NOTIFY changed)
    Q_PROPERTY(QString httpUrl READ httpUrlText NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)
    // Rows for the screens, in the service's order (newest first); see `clientRow`.
    Q_PROPERTY(QVariantList clients READ clientRows NOTIFY changed)
    // The newest 50 of the held entries; see `auditRow`.
    Q_PROPERTY(QVariantList auditEntries READ auditRows NOTIFY changed)
    Q_PROPERTY(bool hasAuditEntries READ hasAuditEntries NOTIFY changed)
    // The waiting client's row; empty when none.
    Q_PROPERTY(QVariantMap pendingApproval READ pendingApprovalRow NOTIFY changed)
    Q_PROPERTY(bool hasPendingApproval READ hasPendingApproval NOTIFY changed)
    // The stored setting "mcpHttpCompatibilityEnabled".
    Q_PROPERTY(bool httpCompatibilityEnabled READ httpCompatibilityEnabled NOTIFY changed)

  public:
    static constexpr auto kServerEnabledKey = "mcpServerEnabled";
    static constexpr auto kHttpCompatibilityKey = "mcpHttpCompatibilityEnabled";
    static constexpr auto kStillStarting = "Corvanta is still starting up. Try again in a moment.";
    // The service holds this many audit entries; the settings pane shows the first 50.
    static constexpr std::int64_t kAuditLimit = 200;
    static constexpr int kAuditRowsShown = 50;

    struct Options {
        // The servers, the main window and the data-change intake; none: no server starts.
        // Outlives the service.
        McpHost* host = nullptr;
        // The session check's reads, held by the server's callback; none: no tool call is
        // answered.
        std::shared_ptr<McpSessionState> session;
        // 1 = Sunday ... 7 = Saturday; the system locale's when empty.
        std::function<int()> firstWeekday;
        // Seconds since 1970, for the "Last used" texts; the system clock when empty.
        std::function<double()> now;
        // The settings file of the two settings (INI); the application's settings when empty.
        QString settingsFile;
        // One log line; qInfo when empty.
        std::function<void(const QString&)> log;
    };

    explicit McpServerService(Options options, QObject* parent = nullptr);
    ~McpServerService() override;

    // ---- lifecycle
    // Starts the server when the setting "mcpServerEnabled" is on and it is not running.
    Q_INVOKABLE void startIfEnabled();
    // Starts the server in the mode the settings ask for; stores "mcpServerEnabled" on.
    Q_INVOKABLE void start();
    // The user's stop: stores "mcpServerEnabled" off.
    Q_INVOKABLE void stop();
    // At quit: stops, keeping the setting.
    void shutdown();
    // The account database closes: stops, drops the server and the account's lists. The
    // future finishes once the server has stopped and let go of the account's storage.
    QFuture<void> reset();
    // Stores the setting and restarts a running server in the new mode.
    Q_INVOKABLE void setHttpCompatibility(bool enabled);

    // ---- the account's clients and log
    Q_INVOKABLE void refresh();
    void handleApprovalRequest(const corvanta_core::McpClient& client);
    [[nodiscard]] std::vector<corvanta_core::McpScopeInfo> availableScopes();
    // Scope lists are sorted ascending (and made unique) before they reach the core.
    void approve(const QString& clientId, QStringList scopes);
    void setScopes(const QString& clientId, QStringList scopes);
    void revoke(const QString& clientId);
    // The token is handed to the caller only: never logged, never kept here.
    std::optional<corvanta_core::McpMintedClient> mintHttpToken(const QString& displayName,
                                                                QStringList scopes);
    Q_INVOKABLE void clearAudit();

    // ---- for the screens
    // {id, disclosure, title (the disclosure with its first character upper-cased)}.
    Q_INVOKABLE QVariantList scopeRows();
    Q_INVOKABLE void approveClient(const QString& clientId, const QStringList& scopes) {
        approve(clientId, scopes);
    }
    Q_INVOKABLE void setClientScopes(const QString& clientId, const QStringList& scopes) {
        setScopes(clientId, scopes);
    }
    Q_INVOKABLE void revokeClient(const QString& clientId) { revoke(clientId); }
    // {id, token, endpoint ("" without one)}; empty when nothing was minted.
    Q_INVOKABLE QVariantMap mintToken(const QString& displayName, const QStringList& scopes);
    // Shows the approval sheet for that listed client (the settings pane's "Review").
    Q_INVOKABLE void review(const QString& clientId);
    // Replaces the clipboard's content with `text`.
    Q_INVOKABLE void copyToClipboard(const QString& text);

    // ---- published state
    [[nodiscard]] bool isRunning() const { return running_; }
    [[nodiscard]] const std::optional<QString>& connectCommand() const { return connectCommand_; }
    [[nodiscard]] const std::optional<QString>& httpUrl() const { return httpUrl_; }
    [[nodiscard]] const std::vector<corvanta_core::McpClient>& clients() const { return clients_; }
    [[nodiscard]] const std::vector<corvanta_core::McpAuditEntry>& auditEntries() const {
        return audit_;
    }
    [[nodiscard]] const std::optional<corvanta_core::McpClient>& pendingApproval() const {
        return pending_;
    }
    [[nodiscard]] const std::optional<QString>& lastError() const { return lastError_; }
    [[nodiscard]] bool httpCompatibilityEnabled() const;
    [[nodiscard]] bool serverEnabled() const;
    // A server exists (created on the first operation that needs one).
    [[nodiscard]] bool attached() const { return server_ != nullptr; }

    // The row maps the screens read.
    [[nodiscard]] QVariantMap clientRow(const corvanta_core::McpClient& client) const;
    [[nodiscard]] static QVariantMap auditRow(const corvanta_core::McpAuditEntry& entry);

  signals:
    void changed();

  private:
    friend class McpAppApprovalHandler;
    friend class McpAppChangeHandler;

    std::shared_ptr<McpServer> obtainServer();
    // Takes the server's threads down on the worker; the future finishes after the bookkeeping
    // on the GUI thread, with the server let go of.
    QFuture<void> stopOffThread(std::shared_ptr<McpServer> server);
    void stopListening();
    void setError(const corvanta_core::CoreMcpError& error);
    void writeSetting(const char* key, bool value);
    [[nodiscard]] bool readSetting(const char* key) const;
    void log(const QString& line) const;
    [[nodiscard]] QString connectCommandText() const { return connectCommand_.value_or(QString()); }
    [[nodiscard]] QString httpUrlText() const { return httpUrl_.value_or(QString()); }
    [[nodiscard]] QString lastErrorText() const { return lastError_.value_or(QString()); }
    [[nodiscard]] QVariantList clientRows() const;
    [[nodiscard]] QVariantList auditRows() const;
    [[nodiscard]] bool hasAuditEntries() const { return !audit_.empty(); }
    [[nodiscard]] QVariantMap pendingApprovalRow() const;
    [[nodiscard]] bool hasPendingApproval() const { return pending_.has_value(); }

    Options options_;
    std::shared_ptr<McpCallbackRelay> relay_;
    std::shared_ptr<McpAppSessionProvider> session_;
    std::shared_ptr<McpAppApprovalHandler> approvals_;
    std::shared_ptr<McpAppChangeHandler> changes_;

    bool running_ = false;
    std::optional<QString> connectCommand_;
    std::optional<QString> httpUrl_;
    std::vector<corvanta_core::McpClient> clients_;
    std::vector<corvanta_core::McpAuditEntry> audit_;
    std::optional<corvanta_core::McpClient> pending_;
    std::optional<QString> lastError_;
    std::shared_ptr<McpServer> server_;

    // Moves at every reset; callbacks and stops of an earlier account are dropped.
    std::atomic<std::uint64_t> generation_ = 0;
    int stopsInFlight_ = 0;
    // A start was asked for while a stop was on its way; it runs when the last one is done.
    bool startQueued_ = false;
    // One thread: stops run in the order they were asked for.
    QThreadPool stopPool_;
};

}  // namespace corvanta::desktop
