/*
 * Runs cloud calls while the caller waits, so each future handed out here is already finished. The
 * address and session answer from plain fields that a test may change between calls. The client
 * takes neither from them: its own base and token must be set before a request is made.
 */
#pragma once

// Cloud services of the data layer for tests against the core's loopback cloud: a fixed
// address, a session with set tokens, and an API client that sends through the application's
// HTTP session and reads answers as the cloud client does (keys to camelCase).

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

#include "data/cloud_services.hpp"
#include "net/url_session.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop::testing {

class FixedConfiguration : public CloudAddressSource {
  public:
    [[nodiscard]] QString apiUrl() const override { return url; }
    QString url;
};

class FixedSession : public AccountSession {
  public:
    [[nodiscard]] std::optional<QString> userToken() const override { return user; }
    [[nodiscard]] std::optional<QString> deviceToken() const override { return device; }
    QFuture<std::optional<QString>> getValidToken() override {
        return QtFuture::makeReadyFuture(user);
    }
    std::optional<QString> user;
    std::optional<QString> device;
};

class LoopbackApiClient : public APIClient {
  public:
    // Never fails here. The base and the path are joined as they stand, so the slash between them
    // must be in exactly one of the two.
    std::expected<HttpRequest, APIError> makeRequest(const QString& path,
                                                     const QByteArray& method) override {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(base + path);
        request.headers.push_back({"Authorization", QByteArray("Bearer ") + userToken});
        return request;
    }
    QFuture<std::expected<QJsonValue, APIError>> request(HttpRequest request) override {
        using Result = std::expected<QJsonValue, APIError>;
        // Recorded before the send, so a request that fails in transport is in the list too.
        sent.push_back(request);
        auto response = UrlSession::shared().send(request);
        if (!response) {
            return QtFuture::makeReadyFuture(Result(
                std::unexpected(APIError{APIError::Kind::transport, response.error().message})));
        }
        // 204 passes, while 304 is answered as a failure with the text "status 304".
        if (response->status < 200 || response->status > 299) {
            return QtFuture::makeReadyFuture(Result(std::unexpected(APIError{
                APIError::Kind::status, QStringLiteral("status %1").arg(response->status)})));
        }
        const QJsonDocument doc = QJsonDocument::fromJson(response->body);
        // A body that is empty or not JSON gives a null document, whose object is empty, so it is
        // answered as {} and not as a decoding error.
        const QJsonValue body = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        return QtFuture::makeReadyFuture(Result(Conversions::camelCaseKeys(body)));
    }
    QString base;
    QByteArray userToken;
    QList<HttpRequest> sent;
};

}  // namespace corvanta::desktop::testing
