/*
 * Carries a data-layer request to the cloud client and hands the answer back through a QFuture. A
 * request starts as only a method, a path and perhaps a body; it is queued onto the context
 * object's thread, where a coroutine has the client build the real request, send it and read the
 * JSON with converted keys. Both sides share one promise, and failures travel as values in its
 * result.
 */
#include "connections/cloud_api_bridge.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>
#include <utility>

#include "cloud/cloud_json.hpp"

namespace corvanta::desktop {

namespace {

using BridgeAnswer = std::expected<QJsonValue, APIError>;

// Drops an underscore and upper-cases the character after it, so "expires_at" gives "expiresAt".
// Underscores at the start are kept ("_id" stays "_id"), a run of them inside counts as one, and
// one at the end disappears.
QString bridgeCamelKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    bool upper = false;
    for (const QChar c : key) {
        if (c == u'_' && !out.isEmpty()) {
            upper = true;
            continue;
        }
        out.append(upper ? c.toUpper() : c);
        upper = false;
    }
    return out;
}

// Whatever went wrong in the cloud client becomes kind `status`, so callers can tell these
// failures apart only by their text.
APIError bridgeError(const cloud::APIError& error) {
    // A client error carries the cloud's own message, which source error patterns match.
    return APIError{APIError::Kind::status, error.description()};
}

// The parameters are taken by value because the coroutine outlives the lambda that starts it;
// references would dangle after the first suspension.
QCoro::Task<> bridgeSend(std::shared_ptr<cloud::APIClient> client, HttpRequest placeholder,
                         std::shared_ptr<QPromise<BridgeAnswer>> promise) {
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> building =
        placeholder.body.isEmpty() ? client->makeRequest(placeholder.url.path(), placeholder.method)
                                   : client->makeRequest(placeholder.url.path(), placeholder.method,
                                                         cloud::JsonBody{placeholder.body});
    std::expected<HttpRequest, cloud::APIError> request = co_await std::move(building);
    if (!request) {
        promise->addResult(BridgeAnswer(std::unexpected(bridgeError(request.error()))));
        promise->finish();
        co_return;
    }
    cloud::ResponseType<QJsonValue> type;
    type.read = [](const QJsonValue& v) { return JsonResult<QJsonValue>(camelCaseKeys(v)); };
    type.sensitive = true;
    QCoro::Task<std::expected<QJsonValue, cloud::APIError>> sending =
        client->request(std::move(*request), type);
    const std::expected<QJsonValue, cloud::APIError> answer = co_await std::move(sending);
    if (answer) {
        promise->addResult(BridgeAnswer(*answer));
    } else {
        promise->addResult(BridgeAnswer(std::unexpected(bridgeError(answer.error()))));
    }
    promise->finish();
}

}  // namespace

QJsonValue camelCaseKeys(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The cloud writes its dates ("created_at", "expires_at", ...) as RFC 3339 text; the
            // data layer reads dates as seconds since 1970.
            if (it.key().endsWith(QLatin1String("_at")) && it.value().isString()) {
                // Text that does not read as a date is not dropped: it falls through and is stored
                // unchanged under the camelCase key.
                if (const auto date = cloud::readCloudDate(it.value())) {
                    out.insert(bridgeCamelKey(it.key()), date->secondsSince1970);
                    continue;
                }
            }
            out.insert(bridgeCamelKey(it.key()), camelCaseKeys(it.value()));
        }
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue item : value.toArray()) {
            out.append(camelCaseKeys(item));
        }
        return out;
    }
    return value;
}

CloudApiBridge::CloudApiBridge(std::shared_ptr<cloud::APIClient> client, QObject* context)
    : client_(std::move(client)), context_(context) {}

// This step always succeeds; trouble in building the real request shows up later, in the future
// that request() returns.
std::expected<HttpRequest, APIError> CloudApiBridge::makeRequest(const QString& path,
                                                                 const QByteArray& method) {
    HttpRequest request;
    request.method = method;
    request.url.setPath(path);
    return request;
}

QFuture<BridgeAnswer> CloudApiBridge::request(HttpRequest request) {
    auto promise = std::make_shared<QPromise<BridgeAnswer>>();
    QFuture<BridgeAnswer> future = promise->future();
    promise->start();
    // Without a client or a live context there is nowhere to run the call, so the future is
    // returned already finished, holding an error.
    if (!client_ || context_.isNull()) {
        promise->addResult(BridgeAnswer(std::unexpected(
            APIError{APIError::Kind::invalidURL, QStringLiteral("no cloud client")})));
        promise->finish();
        return future;
    }
    // Queued even when the caller is already on the context's thread, so sending starts only from
    // that thread's event loop. If the context is destroyed first, the lambda goes with its
    // promise, and Qt cancels the future without a result.
    QMetaObject::invokeMethod(
        context_.data(),
        [client = client_, request = std::move(request), promise]() mutable {
            QCoro::Task<> sending = bridgeSend(client, std::move(request), promise);
            (void)sending;  // runs on by itself
        },
        Qt::QueuedConnection);
    return future;
}

}  // namespace corvanta::desktop
