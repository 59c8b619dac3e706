#pragma once

// The token lifecycle of the user's provider connections: reading and storing the sealed token
// blob of a connection row, uploading it to the cloud's copy, and handing out tokens that are
// not about to expire, refreshed first at the provider's https token endpoint (public client
// only) or through the cloud. Terminal refresh failures mark the connection
// "needs_reconnection"; a stored refresh marks it "active".
//
// Refreshes are single-flight per connection: a caller that asks while a call for the same
// connection runs gets that call's answer, so one expired token never makes two requests (the
// losing refresh would spend a rotated refresh token and mark a good connection for
// reconnection). Uploads are queued per connection: one in flight, the latest blob waiting
// behind it replaces any older waiting one.

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "connections/oauth_token_blob.hpp"
#include "corvanta/oauth_tokens.hpp"
#include "data/cloud_services.hpp"
#include "models/catalogue.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class EncryptionService;

// What the service reads and writes of the account's connection rows. Calls may block; the
// service makes them off the GUI thread.
class ConnectionTokenRows {
  public:
    virtual ~ConnectionTokenRows() = default;
    // The row's `tokens` text; none without a database, a row or a blob.
    virtual std::optional<QString> tokenBlob(const QUuid& id) = 0;
    // Sets the row's blob; with `markCompleted` also the status "oauth_completed".
    virtual void writeTokens(const QUuid& id, const QString& blob, bool markCompleted) = 0;
    virtual void setStatus(const QUuid& id, const QString& status) = 0;
    // Whether an account database is open to store tokens in.
    virtual bool storageOpen() = 0;
};

// A refresh-token grant at a provider's token endpoint (blocking).
using DirectTokenRefresh =
    std::function<std::expected<corvanta_core::OAuthRefreshResult, corvanta_core::ApiError>(
        const std::string& tokenUrl, const std::string& clientId, const std::string& refreshToken)>;

// What the service keeps across runs: the ids whose token upload has not succeeded yet (never
// the blobs), and the authorisations started on this device and when (seconds since 1970), so
// that a callback after a restart is still taken within the hour. Any thread may call it.
class ConnectionServiceMemory {
  public:
    virtual ~ConnectionServiceMemory() = default;
    [[nodiscard]] virtual QStringList pendingUploads() = 0;
    virtual void setPendingUploads(const QStringList& ids) = 0;
    [[nodiscard]] virtual QHash<QUuid, double> initiated() = 0;
    virtual void setInitiated(const QHash<QUuid, double>& initiated) = 0;
};

// The user settings' "connections/pendingTokenUploads" and "connections/initiated".
class SettingsConnectionServiceMemory final : public ConnectionServiceMemory {
  public:
    QStringList pendingUploads() override;
    void setPendingUploads(const QStringList& ids) override;
    QHash<QUuid, double> initiated() override;
    void setInitiated(const QHash<QUuid, double>& initiated) override;
};

struct ConnectionServiceParts {
    EncryptionService* encryption = nullptr;  // required; outlives the service
    std::shared_ptr<ConnectionTokenRows> rows;
    std::shared_ptr<APIClient> apiClient;
    // `corvanta_core::refresh_oauth_token` when empty.
    DirectTokenRefresh directRefresh;
    // The system clock when empty.
    std::function<Instant()> now;
    // Runs `work` after `delay` (an upload's retry), never on the GUI thread; when empty, a timer
    // on the application's thread that hands the work to the pool.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> schedule;
    // What is kept across runs; the user settings (SettingsConnectionServiceMemory) when null.
    std::shared_ptr<ConnectionServiceMemory> memory;
    // Whether the provider's authorisation page may be plain http to a loopback host (the
    // development cloud's consent page); the build's own setting (development builds only) when
    // empty.
    std::optional<bool> allowLoopbackHttp;
    // How long a request to the cloud may go unanswered before it counts as failed.
    std::chrono::milliseconds answerDeadline{std::chrono::seconds(90)};
};

class ProviderConnectionService final
    : public ConnectionService,
      public std::enable_shared_from_this<ProviderConnectionService> {
  public:
    using TokensOutcome = std::expected<OAuthTokens, TokenStorageError>;

    static std::shared_ptr<ProviderConnectionService> create(ConnectionServiceParts parts);
    explicit ProviderConnectionService(ConnectionServiceParts parts);

    QFuture<std::expected<OAuthTokens, TokenError>> getValidTokens(const QUuid& connectionId,
                                                                   const Source& source) override;
    // The same with the typed error; runs on the shared thread pool.
    QFuture<TokensOutcome> validTokens(const QUuid& connectionId, const Source& source);

    // The stored tokens; none without a row or a blob.
    [[nodiscard]] std::expected<std::optional<OAuthTokens>, TokenStorageError> getTokens(
        const QUuid& connectionId);
    // Seals and writes the tokens, then queues their upload; the blob written.
    [[nodiscard]] std::expected<QString, TokenStorageError> storeTokens(const OAuthTokens& tokens,
                                                                        const QUuid& connectionId,
                                                                        bool markCompleted);

    // How long a started authorisation may come back to this process.
    static constexpr double kInitiationWindowSeconds = 3600.0;

    // Starts an authorisation for the source: the provider's page to open (https with a host
    // only). The connection id the cloud answers is remembered as initiated here.
    QFuture<std::expected<QUrl, QString>> initiateConnection(
        const QString& sourceSlug, const std::optional<QString>& loginHint);
    // Remembers an authorisation started here by another caller (a reconnect from the channel
    // manager), so that its callback is accepted within the hour.
    void authorizationStarted(const QUuid& connectionId);
    // Whether a callback for the connection may be exchanged now: keys ready and storage open.
    // A callback arriving earlier is kept by its caller until this holds.
    [[nodiscard]] bool readyToExchange();
    // Has the cloud exchange the single-use code (only for a connection this process initiated
    // in the last hour), stores the tokens as "oauth_completed" and waits for their upload (that
    // connection's alone: another connection's failing upload does not hold it up).
    QFuture<std::expected<void, QString>> exchangeCode(const QString& code, const QString& state,
                                                       const QUuid& connectionId);

    // Queues `blob` for the cloud's copy of the connection's tokens.
    void uploadEncryptedTokens(const QString& blob, const QUuid& connectionId);
    // Resolves once no upload of any connection is queued, running or waiting for a retry.
    QFuture<void> uploadsSettled() override;
    // Resolves once no upload of this connection is queued, running or waiting for a retry.
    QFuture<void> uploadSettled(const QUuid& connectionId);
    // The ids kept pending in settings: their last upload did not succeed.
    QSet<QUuid> tokensAwaitingUpload() override;
    // Uploads again the stored blob of every connection whose upload did not succeed before.
    void resumePendingUploads();

    // A failed upload is tried again after 1 s, 2 s, 4 s, ... up to this many sends in all; the
    // retry sends the connection's blob stored by then.
    static constexpr int kMaxUploadSends = 6;

  private:
    // The cloud's answer to a POST, taken on the thread that delivers it (no thread waits for
    // it); fails when none came within `answerDeadline`.
    QFuture<std::expected<QJsonValue, QString>> postJson(const QString& path,
                                                         const QByteArray& body);
    // Each calls `done` once with the outcome, later when it waits on the cloud.
    using TokensDone = std::function<void(TokensOutcome)>;
    void validTokensNow(const QUuid& connectionId, const Source& source, const TokensDone& done);
    void refreshAccessToken(const QUuid& connectionId, const QString& refreshToken,
                            const Source& source, const TokensDone& done);
    void refreshViaServer(const QUuid& connectionId, const QString& refreshToken,
                          const Source& source, const TokensDone& done);
    void handleRefreshFailure(const TokenStorageError& error, const QUuid& connectionId,
                              const Source& source);
    void sendUpload(const QUuid& connectionId, const QString& blob);
    void uploadFinished(const QUuid& connectionId, bool succeeded);
    void retryUpload(const QUuid& connectionId);
    void markUploadPending(const QUuid& connectionId, bool pending);
    [[nodiscard]] Instant now() const;

    ConnectionServiceParts parts_;
    // Guards every member below; never held across a call out.
    std::mutex mutex_;
    QHash<QUuid, QFuture<TokensOutcome>> running_;
    struct UploadSlot {
        std::optional<QString> waiting;  // the latest blob behind the one in flight
        int failures = 0;
    };
    QHash<QUuid, UploadSlot> uploads_;  // present: in flight or waiting for a retry
    QList<std::shared_ptr<QPromise<void>>> settledWaiters_;
    QHash<QUuid, QList<std::shared_ptr<QPromise<void>>>> connectionWaiters_;
    // Guards initiated_ and its saving; taken alone.
    std::mutex initiatedMutex_;
    QHash<QUuid, double> initiated_;  // connection id -> when its authorisation started
    // Serialises the pending-upload list's read-modify-write; taken alone.
    std::mutex pendingMutex_;
};

}  // namespace corvanta::desktop

namespace corvanta::desktop {

class ConnectionRows;
class DataManager;

// The rows of the data manager's open account: reads and token writes as blocking calls on its
// database queue (through `connections`), status changes through the connections' rows (which
// publish them) on the manager's thread.
std::shared_ptr<ConnectionTokenRows> makeDataManagerTokenRows(
    DataManager& manager, std::shared_ptr<ConnectionRows> connections);

}  // namespace corvanta::desktop
