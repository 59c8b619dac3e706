#pragma once

// The services the data manager's channel and catalogue operations ask for tokens, the cloud's
// address and cloud requests. Each is an interface; the application's own services implement
// them, tests record what was asked.

#include <QByteArray>
#include <QFuture>
#include <QJsonValue>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanta/cloud_api.hpp"
#include "corvanta/cloud_records.hpp"
#include "corvanta/storage_handle.hpp"
#include "models/catalogue.hpp"
#include "models/instant.hpp"
#include "net/url_session.hpp"

namespace corvanta::desktop {

// A connection's provider tokens as the connection service hands them out. The access token is
// passed on to the core or the cloud and never logged; this type has no debug form.
struct OAuthTokens {
    QString accessToken;
    std::optional<QString> refreshToken;
    QString tokenType;
    std::optional<Instant> expiresAt;
    std::optional<QString> scope;
};

// Why the connection service gave no tokens; `message` is its user-facing text.
struct TokenError {
    QString message;
};

class ConnectionService {
  public:
    virtual ~ConnectionService() = default;
    // The connection's tokens, refreshed first when expired.
    virtual QFuture<std::expected<OAuthTokens, TokenError>> getValidTokens(
        const QUuid& connectionId, const Source& source) = 0;
    // Resolves once every token upload queued so far has settled, so that the cloud's copy of
    // each blob is the latest stored one; connections are loaded from the cloud only after it.
    virtual QFuture<void> uploadsSettled() { return QtFuture::makeReadyFuture(); }
    // The connections whose stored blob has not reached the cloud's copy (an upload that kept
    // failing); a load from the cloud keeps their local blobs.
    virtual QSet<QUuid> tokensAwaitingUpload() { return {}; }
};

// Where the cloud address comes from: the configuration service, in the application.
class CloudAddressSource {
  public:
    virtual ~CloudAddressSource() = default;
    // The cloud's base address of the current configuration.
    [[nodiscard]] virtual QString apiUrl() const = 0;
};

// The signed-in session: read on the GUI thread.
class AccountSession {
  public:
    virtual ~AccountSession() = default;
    [[nodiscard]] virtual std::optional<QString> userToken() const = 0;
    [[nodiscard]] virtual std::optional<QString> deviceToken() const = 0;
    // The user token, refreshed first when missing or about to expire; none when there is none.
    virtual QFuture<std::optional<QString>> getValidToken() = 0;
};

// Why a request to the cloud through the client failed.
struct APIError {
    enum class Kind { invalidURL, transport, status, decoding };
    Kind kind = Kind::transport;
    QString message;
};

// The application's client of the cloud's REST API.
class APIClient {
  public:
    virtual ~APIClient() = default;
    // A request to the configured cloud for `path`, with the session's headers.
    [[nodiscard]] virtual std::expected<HttpRequest, APIError> makeRequest(
        const QString& path, const QByteArray& method) = 0;
    // Sends the request (with the client's retries and session refresh) and answers the JSON
    // body of a successful response as its decoder reads it: object keys in camelCase, dates as
    // seconds since 1970.
    virtual QFuture<std::expected<QJsonValue, APIError>> request(HttpRequest request) = 0;
};

// The device token of the stored credentials, read under their lock; none when there is none.
using DeviceTokenReader = std::function<std::optional<QString>()>;

// Makes the core's cloud client for one call.
using CloudApiFactory = std::function<std::shared_ptr<corvanta_core::CorvantaApi>(
    std::shared_ptr<corvanta_core::StorageHandle> storage, const std::string& baseUrl,
    const std::string& authToken, const std::optional<std::string>& deviceToken)>;

// What the channel operations use; an absent service makes the operations that need it fail
// (or, where they cannot fail, do nothing).
struct CloudServices {
    std::shared_ptr<ConnectionService> connections;
    std::shared_ptr<CloudAddressSource> configuration;
    std::shared_ptr<AccountSession> account;
    std::shared_ptr<APIClient> apiClient;
    DeviceTokenReader credentialsDeviceToken;
    // `corvanta_core::CorvantaApi::create` when empty.
    CloudApiFactory makeApi;
    // Tokens go only to https addresses; tests set this to reach a loopback http server.
    bool allowLoopbackHttp = false;
};

// Why a channel or catalogue operation failed.
struct CloudCallError {
    enum class Kind {
        // The connection service gave no tokens (`message`).
        token,
        // No account database is open.
        databaseNotConnected,
        // The cloud address is not https; nothing was sent.
        insecureAddress,
        // The core's cloud client failed (`api`).
        api,
        // The application's cloud client failed (`message`).
        request,
        // A service the operation needs is not set.
        unavailable,
    };
    Kind kind = Kind::unavailable;
    QString message;
    std::optional<corvanta_core::ApiError> api;

    [[nodiscard]] QString display() const;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::OAuthTokens)
