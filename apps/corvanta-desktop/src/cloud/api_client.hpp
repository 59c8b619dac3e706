#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "cloud/api_error.hpp"
#include "cloud/cloud_json.hpp"
#include "models/json_fields.hpp"
#include "net/url_session.hpp"

namespace corvanta::desktop::cloud {

// Why the account's data is being removed from this device.
enum class ForcedRemovalReason { deviceRemoved, accountDeleted, deviceCredentialRejected };
QString forcedRemovalReasonText(ForcedRemovalReason reason);

// What the client asks of the account service. Every call is made on the thread that runs the
// client's coroutines (the GUI thread in the application).
class AccountAccess {
  public:
    virtual ~AccountAccess() = default;
    // The user's access token, refreshed first when missing or about to expire; none when
    // signed out.
    virtual QCoro::Task<std::optional<QString>> getValidToken() = 0;
    // The credential the cloud issued when this device was registered.
    [[nodiscard]] virtual std::optional<QString> deviceToken() const = 0;
    // This device's identifier once registered.
    [[nodiscard]] virtual std::optional<QUuid> deviceId() const = 0;
    // "device", "account" or "anonymous".
    [[nodiscard]] virtual QString authLevel() const = 0;
    // Renews the access token unless `authorization` (the header a rejected request carried)
    // already differs from the current one; true when the request may be sent again.
    virtual QCoro::Task<bool> refreshAccessTokenIfStale(std::optional<QString> authorization) = 0;
    // Starts the destructive local removal and returns at once; the account service runs it
    // once however often it is started.
    virtual void startForcedRemoval(ForcedRemovalReason reason) = 0;
};

// How the answer of one call is read.
template <class T>
struct ResponseType {
    std::function<JsonResult<T>(const QJsonValue&)> read;
    // The body may carry provider tokens: it never reaches the log, whatever the path.
    bool sensitive = false;
};

// The answer of calls whose body is not used: any 2xx body, an empty one included.
ResponseType<EmptyResponse> emptyResponse();

// The application's one client of the cloud's REST API: builds requests with the session's
// credentials, sends them off the calling thread with retries on transport failures and one
// session refresh, validates each answer and reads it as the caller's type. No request follows
// a redirect (a 3xx comes back as `unknown`), and credentials go only over https or to a
// loopback address.
class APIClient {
  public:
    static constexpr int kMaxSends = 3;
    static constexpr std::chrono::seconds kTimeout{60};
    static constexpr qsizetype kMaxLoggedBody = 4096;

    // Everything the client uses; empty members take the application's own.
    struct Dependencies {
        // The cloud's base address (scheme, host and port), read for every request.
        std::function<QString()> apiUrl;
        std::shared_ptr<AccountAccess> account;
        // Sends one request and blocks; run on the client's pool. `UrlSession::shared()`.
        std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)> send;
        // Waits before a retry. A timer on the calling thread.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
        // One log line. The category "app".
        std::function<void(const QString&)> log;
    };

    explicit APIClient(Dependencies dependencies);
    ~APIClient();
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;

    // A request for the configured address followed by `path`, with the session's credentials
    // and a 60 s time-out; an empty query list adds no query.
    [[nodiscard]] QCoro::Task<std::expected<HttpRequest, APIError>> makeRequest(
        QString path, QByteArray method, QList<QPair<QString, QString>> queryItems = {});
    // The same with a JSON body (`jsonBody`, or `orderedJsonObject` to keep the members'
    // order).
    [[nodiscard]] QCoro::Task<std::expected<HttpRequest, APIError>> makeRequest(QString path,
                                                                                QByteArray method,
                                                                                JsonBody body);
    // A copy whose "Authorization" and "X-Corvanta-Device" headers are set from the current
    // credentials, or removed when there are none.
    [[nodiscard]] QCoro::Task<HttpRequest> reauthorize(HttpRequest request);

    // Sends the request and reads the answer as T.
    template <class T>
    [[nodiscard]] QCoro::Task<std::expected<T, APIError>> request(HttpRequest request,
                                                                  ResponseType<T> type) {
        std::optional<T> value;
        const std::function<std::optional<QString>(const QJsonValue&)> read =
            [&value, &type](const QJsonValue& json) -> std::optional<QString> {
            auto decoded = type.read(json);
            if (!decoded) {
                return decoded.error().message;
            }
            value = std::move(*decoded);
            return std::nullopt;
        };
        auto sent = co_await perform(std::move(request), read, type.sensitive, false);
        if (!sent) {
            co_return std::unexpected(std::move(sent.error()));
        }
        co_return std::move(*value);
    }
    [[nodiscard]] QCoro::Task<std::expected<EmptyResponse, APIError>> request(
        HttpRequest request, ResponseType<EmptyResponse> type);

    // One answer checked by status and read by `read` (which says what failed, or nothing).
    // Logs the failures; public for the tests of the status table.
    [[nodiscard]] std::expected<void, APIError> validateResponse(
        const HttpResponse& response, const HttpRequest& request,
        const std::function<std::optional<QString>(const QJsonValue&)>& read, bool sensitive,
        bool acceptsAnyBody);

    // True for "device_invalid", "device_deactivated" and "account_deleted".
    static bool isForcedRemovalErrorCode(const std::optional<QString>& code);
    void triggerForcedRemoval(const QString& code);

  private:
    QCoro::Task<std::expected<void, APIError>> perform(
        HttpRequest request, std::function<std::optional<QString>(const QJsonValue&)> read,
        bool sensitive, bool acceptsAnyBody);
    QCoro::Task<std::expected<HttpResponse, HttpError>> sendOffThread(HttpRequest request);
    QCoro::Task<void> setCredentials(HttpRequest& request);
    APIError unauthorizedError(const QByteArray& body);
    QString bodyText(const QString& path, const QByteArray& body, bool sensitive) const;

    Dependencies deps_;
    QThreadPool pool_;
};

// Whether credentials may travel to this address: https anywhere, http only to a loopback
// host.
bool mayCarryCredentials(const QUrl& url);

}  // namespace corvanta::desktop::cloud
