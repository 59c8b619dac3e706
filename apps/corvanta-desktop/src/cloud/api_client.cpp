/*
 * Builds credentialed requests, sends them on a small thread pool and turns the answers into
 * values or APIErrors. A call normally runs makeRequest(), then request(), which hands over to
 * perform(). There transport failures are retried with growing waits, while an HTTP answer goes
 * through validateResponse(), which logs failures and may start a forced removal. A plain 401 on
 * the first send can lead to one token refresh and one resend. The coroutines continue on the
 * caller's thread; only the blocking send runs on the pool.
 */
#include "cloud/api_client.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>

namespace corvanta::desktop::cloud {

Q_LOGGING_CATEGORY(lcCloudApp, "app")

namespace {

const QString kRedactedBody = QStringLiteral("<redacted: sensitive endpoint>");
const QByteArray kAuthorizationHeader = "Authorization";
const QByteArray kDeviceHeader = "X-Corvanta-Device";

// Sets a header in its place (appended when new), or removes it for no value.
void setRequestHeader(HttpRequest& request, const QByteArray& name,
                      const std::optional<QString>& value) {
    // HTTP header names are case-insensitive, so a hand-built "authorization" is matched too.
    const auto same = [&name](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    };
    if (!value) {
        // Removal takes out every match, whereas setting a value below changes the first one only.
        request.headers.removeIf(same);
        return;
    }
    const auto at = std::find_if(request.headers.begin(), request.headers.end(), same);
    if (at == request.headers.end()) {
        request.headers.append({name, value->toUtf8()});
    } else {
        at->second = value->toUtf8();
    }
}

// Gives the first matching header, or nothing when it is absent. perform() uses it to tell the
// account which Authorization value was rejected.
std::optional<QString> requestHeaderValue(const HttpRequest& request, const QByteArray& name) {
    for (const auto& [n, v] : request.headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            return QString::fromUtf8(v);
        }
    }
    return std::nullopt;
}

// Only the path is logged, so query values stay out of the log. A request without a usable URL is
// logged as "unknown".
QString requestLogPath(const HttpRequest& request) {
    if (request.url.isEmpty() || !request.url.isValid()) {
        return QStringLiteral("unknown");
    }
    return request.url.path(QUrl::FullyDecoded);
}

// Matches by prefix, so "/account/me" and "/connections/c1" are both covered.
bool isRedactedPath(const QString& path) {
    return path.startsWith(QLatin1String("/account")) || path.startsWith(QLatin1String("/oauth")) ||
           path.startsWith(QLatin1String("/connections"));
}

// The first `limit` bytes, cut back to the start of a UTF-8 sequence.
QByteArray cutLoggedBody(const QByteArray& bytes, qsizetype limit) {
    // Needs more than `limit` bytes, since the byte at `limit` is read. Bytes of the form 10xxxxxx
    // continue a character: if the byte at 4096 is one and the byte at 4095 starts the character,
    // the cut moves back to 4095 and drops the character whole.
    qsizetype end = limit;
    while (end > 0 && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80) {
        --end;
    }
    return bytes.left(end);
}

}  // namespace

QString forcedRemovalReasonText(ForcedRemovalReason reason) {
    switch (reason) {
        case ForcedRemovalReason::deviceRemoved:
            return QStringLiteral("device_removed");
        case ForcedRemovalReason::accountDeleted:
            return QStringLiteral("account_deleted");
        // Leaves the switch for the final return, which also covers a value outside the
        // enumerators.
        case ForcedRemovalReason::deviceCredentialRejected:
            break;
    }
    return QStringLiteral("device_credential_rejected");
}

ResponseType<EmptyResponse> emptyResponse() {
    return ResponseType<EmptyResponse>{
        [](const QJsonValue&) -> JsonResult<EmptyResponse> { return EmptyResponse{}; }, false};
}

bool mayCarryCredentials(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == u"https") {
        return true;
    }
    if (url.scheme() != u"http") {
        return false;
    }
    if (url.host() == u"localhost") {
        return true;
    }
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

// Fills in the send, wait and log functions, so later code calls them without a check. The account
// and apiUrl may stay empty and are tested where they are used.
APIClient::APIClient(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.send) {
        deps_.send = [](const HttpRequest& r) { return UrlSession::shared().send(r); };
    }
    if (!deps_.wait) {
        deps_.wait = [](std::chrono::milliseconds d) -> QCoro::Task<> {
            return QCoro::sleepFor(d);
        };
    }
    if (!deps_.log) {
        deps_.log = [](const QString& line) { qCInfo(lcCloudApp).noquote() << line; };
    }
    // Sends block on the network: a few threads, never the caller's.
    pool_.setMaxThreadCount(4);
    pool_.setObjectName(QStringLiteral("cloud-requests"));
}

APIClient::~APIClient() {
    // Blocks until the sends already on the pool have returned, so a slow request can delay
    // destruction.
    pool_.waitForDone();
}

QCoro::Task<void> APIClient::setCredentials(HttpRequest& request) {
    std::optional<QString> token;
    std::optional<QString> device;
    // Without an account both values stay empty, and the calls below then remove both headers
    // instead of leaving old ones in place. The device token is read after the await, once any
    // token refresh has finished.
    if (deps_.account) {
        token = co_await deps_.account->getValidToken();
        device = deps_.account->deviceToken();
    }
    setRequestHeader(
        request, kAuthorizationHeader,
        token ? std::optional<QString>(QStringLiteral("Bearer ") + *token) : std::nullopt);
    setRequestHeader(request, kDeviceHeader, device);
}

QCoro::Task<std::expected<HttpRequest, APIError>> APIClient::makeRequest(
    QString path, QByteArray method, QList<QPair<QString, QString>> queryItems) {
    const QString base = deps_.apiUrl ? deps_.apiUrl() : QString();
    // Strict parsing rejects a malformed address instead of repairing it. With an empty base,
    // "/account/me" still parses as a relative URL, but it has no host and fails the credential
    // check.
    QUrl url(base + path, QUrl::StrictMode);
    // The address must be one credentials may go to, since every request carries them.
    if (!url.isValid() || !mayCarryCredentials(url)) {
        co_return std::unexpected(APIError::invalidURL());
    }
    if (!queryItems.isEmpty()) {
        QUrlQuery query;
        query.setQueryItems(queryItems);
        // setQuery() replaces a query already present in `path`; with an empty list that query is
        // left alone.
        url.setQuery(query);
    }
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.timeout = kTimeout;
    request.followRedirects = false;
    // Runs before Content-Type is appended, which puts the credential headers first. reauthorize()
    // later replaces them in those places.
    co_await setCredentials(request);
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    co_return request;
}

QCoro::Task<std::expected<HttpRequest, APIError>> APIClient::makeRequest(QString path,
                                                                         QByteArray method,
                                                                         JsonBody body) {
    // The spelled-out list type selects the query overload; this one then only adds the body to
    // what it built.
    auto built =
        co_await makeRequest(std::move(path), std::move(method), QList<QPair<QString, QString>>{});
    if (!built) {
        co_return built;
    }
    built->body = std::move(body.text);
    co_return built;
}

QCoro::Task<HttpRequest> APIClient::reauthorize(HttpRequest request) {
    co_await setCredentials(request);
    co_return request;
}

QCoro::Task<std::expected<EmptyResponse, APIError>> APIClient::request(
    HttpRequest request, ResponseType<EmptyResponse> type) {
    // Never called: acceptsAnyBody is true below, so a 2xx answer succeeds before its body is
    // parsed. It only fills the parameter that perform() expects.
    const std::function<std::optional<QString>(const QJsonValue&)> read =
        [](const QJsonValue&) -> std::optional<QString> { return std::nullopt; };
    auto sent = co_await perform(std::move(request), read, type.sensitive, true);
    if (!sent) {
        co_return std::unexpected(std::move(sent.error()));
    }
    co_return EmptyResponse{};
}

QCoro::Task<std::expected<HttpResponse, HttpError>> APIClient::sendOffThread(HttpRequest request) {
    // The task gets its own copies of the send function and the request, so the pool thread does
    // not touch this coroutine's state. Awaiting the future suspends the caller without blocking
    // its event loop.
    auto send = deps_.send;
    QFuture<std::expected<HttpResponse, HttpError>> future =
        QtConcurrent::run(&pool_, [send, request = std::move(request)] { return send(request); });
    co_return co_await future;
}

QCoro::Task<std::expected<void, APIError>> APIClient::perform(
    HttpRequest request, std::function<std::optional<QString>(const QJsonValue&)> read,
    bool sensitive, bool acceptsAnyBody) {
    // Counts the transport failures that led to another send. It sets the length of the wait and,
    // after the loop, shows whether the answer came from the first send.
    int attempt = 0;
    std::expected<void, APIError> outcome;
    for (;;) {
        // Checked here as well as in makeRequest(), because a caller can pass a request it filled
        // in by hand.
        if (!mayCarryCredentials(request.url)) {
            co_return std::unexpected(APIError::invalidURL());
        }
        // A redirect would carry the credentials elsewhere: it is answered as it stands.
        request.followRedirects = false;
        auto sent = co_await sendOffThread(request);
        if (sent) {
            // A send that succeeded without a positive status is no HTTP answer; it ends the call
            // without a retry or a log line.
            if (sent->status <= 0) {
                co_return std::unexpected(APIError::invalidResponse());
            }
            // Any HTTP answer ends the loop, so a 500 is not sent again; only transport failures
            // are retried.
            outcome = validateResponse(*sent, request, read, sensitive, acceptsAnyBody);
            break;
        }
        const QString description = sent.error().message;
        if (attempt + 1 < kMaxSends) {
            deps_.log(QStringLiteral("[APIClient] Network error on attempt %1/%2: %3")
                          .arg(attempt + 1)
                          .arg(kMaxSends)
                          .arg(description));
            // The wait doubles: 1 s after the first failure, 2 s after the second. The third
            // failure reaches kMaxSends and ends the call without waiting.
            const int seconds = 1 << attempt;
            deps_.log(QStringLiteral("[APIClient] Retrying in %1 seconds...")
                          .arg(QString::number(static_cast<double>(seconds), 'f', 1)));
            co_await deps_.wait(std::chrono::seconds(seconds));
            ++attempt;
            continue;
        }
        deps_.log(QStringLiteral("[APIClient] Network error after %1 attempts: %2")
                      .arg(kMaxSends)
                      .arg(description));
        co_return std::unexpected(APIError::networkError(sent.error()));
    }
    // Only a plain `unauthorized` goes on to the refresh. A 401 with a recognised device code has
    // become a clientError in unauthorizedError() and returns here.
    if (outcome || outcome.error().kind != APIErrorKind::unauthorized) {
        co_return outcome;
    }

    // A 401 without a device code: the session may be renewed once, for the first send only.
    const QString path = request.url.isEmpty() ? QString() : request.url.path();
    const QString level = deps_.account ? deps_.account->authLevel() : QStringLiteral("anonymous");
    // The device list path is exempt from the level check, so a session without device level can
    // still be renewed for it. The comparison is exact: "/account/devices/abc" is not exempt.
    if (level != u"device" && path != u"/account/devices") {
        deps_.log(
            QStringLiteral("[APIClient] Skipping token refresh for %1 \u2014 auth level is '%2'")
                .arg(path, level));
        co_return std::unexpected(APIError::unauthorized());
    }
    // After a transport retry `attempt` is above 0 and the 401 is final, even if a refresh might
    // have helped.
    if (attempt != 0 || !deps_.account) {
        co_return std::unexpected(APIError::unauthorized());
    }
    // Passing the rejected header lets the account see whether the token has already been replaced
    // since this request was built.
    const bool refreshed = co_await deps_.account->refreshAccessTokenIfStale(
        requestHeaderValue(request, kAuthorizationHeader));
    if (!refreshed) {
        co_return std::unexpected(APIError::unauthorized());
    }
    HttpRequest second = co_await reauthorize(request);
    if (!mayCarryCredentials(second.url)) {
        co_return std::unexpected(APIError::invalidURL());
    }
    // The resend happens once, outside the retry loop. A failure here is reported as `transport`,
    // not `networkError`, and a second 401 is returned as it is, so no refresh loop can form.
    auto resent = co_await sendOffThread(second);
    if (!resent) {
        co_return std::unexpected(APIError::transport(resent.error()));
    }
    if (resent->status <= 0) {
        co_return std::unexpected(APIError::invalidResponse());
    }
    co_return validateResponse(*resent, second, read, sensitive, acceptsAnyBody);
}

QString APIClient::bodyText(const QString& path, const QByteArray& body, bool sensitive) const {
    // Tested before the body is decoded or cut, so no part of a sensitive answer gets into the log
    // text.
    if (sensitive || isRedactedPath(path)) {
        return kRedactedBody;
    }
    const bool cut = body.size() > kMaxLoggedBody;
    const QByteArray shown = cut ? cutLoggedBody(body, kMaxLoggedBody) : body;
    // Stateless decoding reports an incomplete character at the end as an error. That is why the
    // cut must fall on a character boundary: half a character would replace the whole text with
    // the failure note.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens on conversion to QString, so this must come before hasError().
    QString text = decoder.decode(shown);
    if (decoder.hasError()) {
        return QStringLiteral("<unable to decode response>");
    }
    if (cut) {
        text += QStringLiteral("\u2026");
    }
    return text;
}

std::expected<void, APIError> APIClient::validateResponse(
    const HttpResponse& response, const HttpRequest& request,
    const std::function<std::optional<QString>(const QJsonValue&)>& read, bool sensitive,
    bool acceptsAnyBody) {
    const int status = response.status;
    const QString path = requestLogPath(request);
    const auto logFailure = [&](const QString& first) {
        deps_.log(first);
        deps_.log(QStringLiteral("[APIClient] Raw response: ") +
                  bodyText(path, response.body, sensitive));
    };
    if (status >= 200 && status <= 299) {
        // Returns before parsing, so a 204 with no body or a 200 with plain text succeeds.
        if (acceptsAnyBody) {
            return {};
        }
        std::optional<QString> why;
        auto json = parseJsonBody(response.body);
        if (!json) {
            why = json.error().message;
        } else {
            why = read(*json);
        }
        // An empty `why` means the body parsed and `read` accepted it. Otherwise the reason goes
        // into the error, while the log gets the path and the body.
        if (!why) {
            return {};
        }
        logFailure(QStringLiteral("[APIClient] Decoding error for ") + path);
        return std::unexpected(APIError::decodingError(*why));
    }
    // 404 and 401 are handled before the general 4xx range. A 404 body is logged but not searched
    // for an error code.
    if (status == 404) {
        logFailure(QStringLiteral("[APIClient] 404 Not Found for ") + path);
        return std::unexpected(APIError::notFound());
    }
    if (status == 401) {
        logFailure(QStringLiteral("[APIClient] 401 Unauthorized for ") + path);
        return std::unexpected(unauthorizedError(response.body));
    }
    if (status >= 400 && status <= 499) {
        logFailure(QStringLiteral("[APIClient] Client error %1 for %2").arg(status).arg(path));
        auto json = parseJsonBody(response.body);
        auto body = json ? readErrorResponse(*json) : std::unexpected(json.error());
        // A body without a readable message falls back to the status text: {"code":"x"} with 422
        // gives "Client error: 422" and no code.
        if (!body) {
            return std::unexpected(APIError::clientError(
                QStringLiteral("Client error: %1").arg(status), std::nullopt, status));
        }
        if (isForcedRemovalErrorCode(body->code)) {
            triggerForcedRemoval(*body->code);
        }
        return std::unexpected(APIError::clientError(body->message, body->code, status));
    }
    if (status >= 500 && status <= 599) {
        logFailure(QStringLiteral("[APIClient] Server error %1 for %2").arg(status).arg(path));
        return std::unexpected(APIError::serverError(status));
    }
    // Reached by statuses outside 200 to 299 and 400 to 599, such as a 302 that was not followed.
    logFailure(QStringLiteral("[APIClient] Unknown error %1 for %2").arg(status).arg(path));
    return std::unexpected(APIError::unknown(status));
}

// Sorts a 401 into two outcomes. `unauthorized` lets perform() try a refresh; a clientError is
// final and carries the server's message and code. Unreadable bodies, missing codes and unlisted
// codes all count as `unauthorized`.
APIError APIClient::unauthorizedError(const QByteArray& body) {
    auto json = parseJsonBody(body);
    auto error = json ? readErrorResponse(*json) : std::unexpected(json.error());
    if (!error || !error->code) {
        return APIError::unauthorized();
    }
    if (isForcedRemovalErrorCode(error->code)) {
        triggerForcedRemoval(*error->code);
        return APIError::clientError(error->message, error->code, 401);
    }
    if (*error->code == u"device_registration_required") {
        return APIError::clientError(error->message, error->code, 401);
    }
    return APIError::unauthorized();
}

bool APIClient::isForcedRemovalErrorCode(const std::optional<QString>& code) {
    return code && (*code == u"device_invalid" || *code == u"device_deactivated" ||
                    *code == u"account_deleted");
}

// Does nothing without an account. Both device codes map to the same reason; only
// "account_deleted" has its own.
void APIClient::triggerForcedRemoval(const QString& code) {
    if (!deps_.account) {
        return;
    }
    deps_.account->startForcedRemoval(code == u"account_deleted"
                                          ? ForcedRemovalReason::accountDeleted
                                          : ForcedRemovalReason::deviceCredentialRejected);
}

}  // namespace corvanta::desktop::cloud
